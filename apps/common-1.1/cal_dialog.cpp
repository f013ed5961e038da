/*
 * Builds and runs the calibration dialog. BuildForm lays out the controls and binds the handlers
 * last. FormShow relocks the two slope buttons at each showing, and EnableCBClick reopens them
 * only while both the link flag and the checkbox are set. Each command handler first checks
 * DeviceReachable, and the slope handlers also validate their reference field. Calibrate then runs
 * the facade call inside a caption swap and reports a refusal or a KyException. Failures go
 * through DeviceFailed, which shows the error and then calls OnDeviceFailure when one is set.
 */
#include "cal_dialog.h"

#include <cstdint>
#include <limits>

#include "appcommon/numeric_input.h"
#include "device/errors.h"
#include "form_build.h"
#include "kvan/kvan.h"
#include "shared_forms.h"

namespace forms11 {
namespace {

// A reference typed in µA or mA, in nA.
int32_t Nanoamperes(const TrEditNum* edit, double factor) {
    // The factor is nA per field unit: 1000 for µA and 1000000 for mA. After ReferenceAccepted,
    // the largest value sent is 100 mA, which is 100000000 nA and well inside int32's range.
    return static_cast<int32_t>(kyapp::ToUnits(static_cast<double>(edit->Value()), factor,
                                               std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
}

// One refusal text is shared by both slope ranges; the offset command has its own.
const QString kRangeRejected = QStringLiteral("Calibration rejected.  Check Reference current");

// The references each range takes, in the field's unit (µA, mA).
constexpr double kLowMinimum = 100;
// The bounds are inclusive (ReferenceAccepted tests >= and <=) and match the ranges the memo
// states.
constexpr double kLowMaximum = 500;
constexpr double kHighMinimum = 1;
constexpr double kHighMaximum = 100;

}  // namespace

TCalDialog* CalDialog = nullptr;

TCalDialog::TCalDialog(TComponent* Owner) : TForm(Owner, QStringLiteral("TCalDialog")) {
    BuildForm();
}

void TCalDialog::BuildForm() {
    SetCaption(QStringLiteral("Calibration"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(516);
    SetClientHeight(333);
    SetColor(clBtnFace);

    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 419, 317);
    Bevel1->SetShape(bsFrame);
    OKBtn = AddButton(this, this, "OKBtn", 433, 8, 75, QStringLiteral("OK"), 0);
    OKBtn->SetDefault(true);
    OKBtn->SetModalResult(mrOk);
    OffsetCalButton = AddButton(this, this, "OffsetCalButton", 24, 32, 105, QStringLiteral("Offset Cal"), 1);
    Label1 = AddLabel(this, this, "Label1", 135, 37,
                      QStringLiteral("NOTE: Cable must be disconnected from current Input!"));
    LowCalButton = AddButton(this, this, "LowCalButton", 24, 72, 105, QStringLiteral("Cal Low Range"), 2);
    Label2 = AddLabel(this, this, "Label2", 135, 77, QStringLiteral("Reference Current:"));
    LowEdit = New<TrEditNum>(this, this, QStringLiteral("LowEdit"));
    LowEdit->SetBounds(248, 74, 65, 21);
    // The reference fields set no limits, so they keep what was typed when they lose the focus:
    // the buttons refuse a reference out of range with a message instead.
    LowEdit->SetKind(enFloat);
    // The defaults, 250 µA and 10 mA below, lie inside their ranges, so an untouched field is
    // accepted.
    LowEdit->SetValue(250);
    LowEdit->SetTabOrder(7);
    Label4 = AddLabel(this, this, "Label4", 319, 77, QStringLiteral("uA"));
    HighCalButton = AddButton(this, this, "HighCalButton", 24, 112, 105, QStringLiteral("High Range Cal"), 3);
    Label3 = AddLabel(this, this, "Label3", 135, 117, QStringLiteral("Reference Current:"));
    HighEdit = New<TrEditNum>(this, this, QStringLiteral("HighEdit"));
    HighEdit->SetBounds(248, 114, 65, 21);
    HighEdit->SetKind(enFloat);
    HighEdit->SetValue(10);
    HighEdit->SetTabOrder(8);
    Label5 = AddLabel(this, this, "Label5", 319, 117, QStringLiteral("mA"));
    FactoryCalButton =
        AddButton(this, this, "FactoryCalButton", 24, 152, 105, QStringLiteral("Revert to Factory"), 4);
    Label6 = AddLabel(this, this, "Label6", 135, 157,
                      QStringLiteral("Reverts to factory cal in case invalid calibration is done."));
    Memo1 = New<TMemo>(this, this, QStringLiteral("Memo1"));
    Memo1->SetBounds(24, 192, 375, 89);
    Memo1->SetReadOnly(true);
    Memo1->SetColor(clBtnFace);
    Memo1->SetTabOrder(5);
    Memo1->Lines->Add(
        QStringLiteral("NOTE: Under normal circumstances, only the offset needs to be calibrated. "));
    Memo1->Lines->Add(
        QStringLiteral("The low range needs to be calibrated with a reference current between "));
    Memo1->Lines->Add(QStringLiteral("100 and 500 uA"));
    Memo1->Lines->Add(QStringLiteral("The high range needs to be calibrated from 1mA to 100mA"));
    EnableCB = New<TCheckBox>(this, this, QStringLiteral("EnableCB"));
    EnableCB->SetBounds(144, 296, 161, 17);
    EnableCB->SetCaption(QStringLiteral("Enable Slope Calibration?"));
    EnableCB->SetTabOrder(6);

    // Bindings last: building the form raises no event.
    OnShow = Bind(this, &TCalDialog::FormShow);
    EnableCB->OnClick = Bind(this, &TCalDialog::EnableCBClick);
    OffsetCalButton->OnClick = Bind(this, &TCalDialog::OffsetCalButtonClick);
    LowCalButton->OnClick = Bind(this, &TCalDialog::LowCalButtonClick);
    HighCalButton->OnClick = Bind(this, &TCalDialog::HighCalButtonClick);
    FactoryCalButton->OnClick = Bind(this, &TCalDialog::FactoryCalButtonClick);
}

// Unchecking the box at each showing means slope calibration has to be enabled again every time
// the dialog opens, whatever the link's state.
void TCalDialog::FormShow(TObject*) {
    LowCalButton->SetEnabled(false);
    HighCalButton->SetEnabled(false);
    EnableCB->SetChecked(false);
}

// Both slope buttons need an open link and a checked box. Either one alone leaves them greyed.
void TCalDialog::EnableCBClick(TObject*) {
    LowCalButton->SetEnabled(m_linkOpen && EnableCB->Checked());
    HighCalButton->SetEnabled(m_linkOpen && EnableCB->Checked());
}

// Calling EnableCBClick lets the slope buttons follow the new link state together with the box. OK
// stays enabled in every case.
void TCalDialog::EnableDeviceButtons(bool enable) {
    m_linkOpen = enable;
    OffsetCalButton->SetEnabled(enable);
    FactoryCalButton->SetEnabled(enable);
    EnableCB->SetEnabled(enable);
    EnableCBClick(EnableCB);
}

void TCalDialog::Calibrate(TButton* button, const QString& caption, const QString& rejected,
                           const std::function<bool()>& run) {
    // This is the offset command's only reachability check. The slope handlers check before
    // validating too, so a closed link shows no reference error.
    if (!DeviceReachable())
        return;
    button->SetCaption(QStringLiteral("Calibrating. . ."));
    // The call below blocks the GUI thread. Without this repaint the new caption would not be
    // drawn until the call returned.
    button->Repaint();
    try {
        // A false result means the device refused; the caption is restored afterwards in either
        // case.
        if (!run())
            Application->MessageBox(rejected, QStringLiteral("Error"), MB_OKCANCEL);
    } catch (const KyException& e) {
        DeviceFailed(e);
    }
    button->SetCaption(caption);
}

void TCalDialog::OffsetCalButtonClick(TObject*) {
    Calibrate(OffsetCalButton, QStringLiteral("Offset Cal"),
              QStringLiteral("Calibration rejected.  Verify that current cable is disconnected."),
              [this] { return Device->CalibrateOffset(); });
}

bool TCalDialog::ReferenceAccepted(const TrEditNum* edit, double minimum, double maximum) {
    // An empty field is refused before Value is read, so it is never taken as a number.
    if (!edit->HoldsNumber()) {
        Application->MessageBox(QStringLiteral("Reference Current field cannot be empty."),
                                QStringLiteral("Error"), MB_OKCANCEL);
        return false;
    }
    const long double value = edit->Value();
    // For example, 99.9 in LowEdit fails the test and shows "between 100 and 500".
    if (value >= minimum && value <= maximum)
        return true;
    Application->MessageBox(
        QStringLiteral("Reference current must be a number between %1 and %2").arg(minimum).arg(maximum),
        QStringLiteral("Error"), MB_OKCANCEL);
    return false;
}

void TCalDialog::LowCalButtonClick(TObject*) {
    // Reachability is checked first, so a closed link shows no message. The reference is then
    // validated before anything is sent.
    if (!DeviceReachable() || !ReferenceAccepted(LowEdit, kLowMinimum, kLowMaximum))
        return;
    Calibrate(LowCalButton, QStringLiteral("Low Range Cal"), kRangeRejected,
              [this] { return Device->CalibrateCurrentLow(Nanoamperes(LowEdit, 1000.0)); });
}

void TCalDialog::HighCalButtonClick(TObject*) {
    if (!DeviceReachable() || !ReferenceAccepted(HighEdit, kHighMinimum, kHighMaximum))
        return;
    Calibrate(HighCalButton, QStringLiteral("High Range Cal"), kRangeRejected,
              [this] { return Device->CalibrateCurrentHigh(Nanoamperes(HighEdit, 1000000.0)); });
}

// The revert reports only failures. Its result is not read, and its button caption does not
// change.
void TCalDialog::FactoryCalButtonClick(TObject*) {
    if (!DeviceReachable())
        return;
    try {
        Device->RevertCalibration();
    } catch (const KyException& e) {
        DeviceFailed(e);
    }
}

void TCalDialog::ShowError(const KyException& e) {
    ShowErrorBox(e);
}

void TCalDialog::DeviceFailed(const KyException& e) {
    // The error box is shown before the callback runs.
    ShowError(e);
    if (OnDeviceFailure)
        OnDeviceFailure(e);
}

}  // namespace forms11
