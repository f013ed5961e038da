// The calibration dialog "Calibration", shared by both 1.1 programs: the offset calibration, the
// slope calibrations of the low range (reference in µA) and the high range (reference in mA),
// locked behind "Enable Slope Calibration?" at each showing, and the revert to the factory
// calibration. Each command runs at once on the GUI thread through the facade, which opens the
// link for the call when it is closed.
//
// References are sent in nA, rounded to the nearest and held within the signed 32-bit range
// (123.4567 µA is 123457 nA). A calibration the device refuses is said in the "Error" box, as a
// failure of the exchange is (with its text); the button's caption comes back either way. An
// emptied reference field is refused in the "Error" box and nothing is sent (never 0 nA).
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

    explicit TCalDialog(TComponent* Owner);
    // The facade whose calibration operations the buttons call.
    void SetDevice(Kvan* device) { Device = device; }

    void FormShow(TObject* Sender);
    void EnableCBClick(TObject* Sender);
    void OffsetCalButtonClick(TObject* Sender);
    void LowCalButtonClick(TObject* Sender);
    void HighCalButtonClick(TObject* Sender);
    void FactoryCalButtonClick(TObject* Sender);

private:
    void BuildForm();
    void ShowError(const KyException& e);
    // Runs one calibration: "Calibrating. . ." while it runs, the refusal or failure in the
    // "Error" box, then the caption it ends with.
    void Calibrate(TButton* button, const QString& caption, const QString& rejected,
                   const std::function<bool()>& run);
    // Whether the reference field holds a number; says so in the "Error" box when it does not.
    bool ReferenceGiven(const TrEditNum* edit);
};

extern TCalDialog* CalDialog;

}  // namespace forms11
