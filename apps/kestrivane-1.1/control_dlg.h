// The test control dialog "Test Control": one button that starts a test when the device runs
// none and stops the running one, optionally setting the device's clock to the PC's time first.
//
// The main window reads the device's status before it shows the dialog (a status that cannot be
// read opens none) and again after each start or stop the device took, as Update reads it: the
// pages show it, and a read that fails puts back the test held and says so once. The button acts
// only on a status just read: it is disabled after a failed read, after a start or stop whose
// answer does not tell whether the device took it (the device may run a test the image does not
// show), and once the link has closed (reopen to retry), so a stale status image can never turn a
// stop into a start that erases a running test. A refused or failed set-time or start/stop is shown
// in the "Error" box with its reason; the order of the exchanges is set-time, start/stop, status
// read, and a failure skips the rest. Every failed exchange is then told to the main window, so
// that a device that is gone shows as a lost link.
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
    // The link has closed: nothing the dialog offers can reach the device, and the button waits
    // for a reopen over a new link.
    void LinkClosed();

    void FormShow(TObject* Sender);
    void TestButtonClick(TObject* Sender);

private:
    void BuildForm();
    // "Stop Test" while the status image says a test runs, else "Start Test".
    void ShowCaption();
    // Tells the main window of a failed exchange (after its box).
    void DeviceFailed(const KyException& e);
};

extern TControlDlg* ControlDlg;

}  // namespace kestrivane11
