// The test control dialog "Test Control": one button that starts a test when the device runs
// none and stops the running one, optionally setting the device's clock to the PC's time first.
//
// The button acts only on a status just read: it is enabled after a successful status read (the
// dialog's at show, or the window's just before it, and after a press) and disabled after a failed
// one or once the link has closed (reopen to retry), so a stale status image can never turn a stop
// into a start that erases a running test. A failed set-time, start/stop or status read is shown in
// the "Error" box with its reason; the order of the exchanges is set-time, start/stop, status read,
// and a failure skips the rest. Every failed exchange (the silent read at show too) is then told to
// the main window, so that a device that is gone shows as a lost link.
#pragma once

#include "vcl/vcl.h"

class Kvan;
class KyException;

namespace kestrivane11 {

using namespace vcl;

class TControlDlg : public TForm {
public:
    TButton* OKBtn;
    TButton* CancelBtn;
    TBevel* Bevel1;
    TButton* TestButton;
    TMemo* WarningMemo;
    TCheckBox* SetTimeCB;

    Kvan* Device = nullptr;  // never owned

    explicit TControlDlg(TComponent* Owner);
    void SetDevice(Kvan* device) { Device = device; }
    // The window has just read the device's status: the next showing acts on it without reading it
    // again.
    void StatusJustRead() { m_statusJustRead = true; }
    // The link has closed: nothing the dialog offers can reach the device, and the button waits
    // for a reopen over a new link.
    void LinkClosed();
    // Whether the device accepted a start during this showing (the window then drops a held log
    // of another test).
    bool StartedTest() const { return m_startedTest; }
    // What this showing leaves known of the device's test, for the Status page: nothing (no status
    // read and no start or stop succeeded), the status image as the dialog read it last (the
    // device's present status), or a start or stop the device accepted with no successful status
    // read after it.
    enum class Known { Nothing, Status, Started, Stopped };
    Known WhatIsKnown() const { return m_known; }

    void FormShow(TObject* Sender);
    void TestButtonClick(TObject* Sender);

private:
    void BuildForm();
    // Reads the status table; false after a failure (reported when report is set).
    bool ReadStatus(bool report);
    // "Stop Test" while the status image says a test runs, else "Start Test".
    void ShowCaption();
    // Tells the main window of a failed exchange (after its box, if any).
    void DeviceFailed(const KyException& e);

    bool m_startedTest = false;
    Known m_known = Known::Nothing;
    bool m_statusJustRead = false;
};

extern TControlDlg* ControlDlg;

}  // namespace kestrivane11
