// The calibration dialog "Calibration", shared by both 1.1 programs: the offset calibration, the
// slope calibrations of the low range (reference in µA) and the high range (reference in mA),
// locked behind "Enable Slope Calibration?" at each showing, and the revert to the factory
// calibration. Each command runs at once on the GUI thread through the facade, which opens the
// link for the call when it is closed.
//
// References are sent in nA, rounded to the nearest (123.4567 µA is 123457 nA). A calibration the
// device refuses is said in the "Error" box, as a failure of the exchange is (with its text); the
// button's caption comes back either way. A reference field that is empty, or holds a value
// outside its range (100 to 500 µA, 1 to 100 mA), is refused in the "Error" box and nothing is
// sent: the field keeps what was typed, never a value the user did not give. A failed exchange is
// then handed to OnDeviceFailure, where the program set one.
//
// The dialog follows the program's link (EnableDeviceButtons): while the window shows it closed,
// the commands and the slope lock are greyed and a command that reaches its handler all the same
// sends nothing, since the facade would open a closed link for the call.
#pragma once

#include <functional>

#include "vcl/vcl.h"

class Kvan;
class KyException;

namespace forms11 {

using namespace vcl;

class TCalDialog : public TForm {
public:
    TButton* OKBtn;
    TBevel* Bevel1;
    TButton* OffsetCalButton;
    TLabel* Label1;
    TButton* LowCalButton;
    TLabel* Label2;
    TrEditNum* LowEdit;
    TLabel* Label4;
    TButton* HighCalButton;
    TLabel* Label3;
    TrEditNum* HighEdit;
    TLabel* Label5;
    TButton* FactoryCalButton;
    TLabel* Label6;
    TMemo* Memo1;
    TCheckBox* EnableCB;

    Kvan* Device = nullptr;  // never owned
    // Told of a command's failed exchange after its "Error" box (the main program shows a link
    // that is gone as lost); none by default.
    std::function<void(const KyException&)> OnDeviceFailure;

    explicit TCalDialog(TComponent* Owner);
    // The facade whose calibration operations the buttons call.
    void SetDevice(Kvan* device) { Device = device; }
    // The program's link opened or closed: the device commands follow it (usable as built).
    void EnableDeviceButtons(bool enable);

    void FormShow(TObject* Sender);
    void EnableCBClick(TObject* Sender);
    void OffsetCalButtonClick(TObject* Sender);
    void LowCalButtonClick(TObject* Sender);
    void HighCalButtonClick(TObject* Sender);
    void FactoryCalButtonClick(TObject* Sender);

private:
    void BuildForm();
    void ShowError(const KyException& e);
    // A facade to call, over a link the program shows open.
    bool DeviceReachable() const { return Device && m_linkOpen; }
    // A command's exchange failed: the "Error" box, then OnDeviceFailure.
    void DeviceFailed(const KyException& e);
    // Runs one calibration: "Calibrating. . ." while it runs, the refusal or failure in the
    // "Error" box, then the caption it ends with.
    void Calibrate(TButton* button, const QString& caption, const QString& rejected,
                   const std::function<bool()>& run);
    // Whether the reference field holds a number from minimum to maximum; says so in the "Error"
    // box when it does not.
    bool ReferenceAccepted(const TrEditNum* edit, double minimum, double maximum);

    bool m_linkOpen = true;
};

extern TCalDialog* CalDialog;

}  // namespace forms11
