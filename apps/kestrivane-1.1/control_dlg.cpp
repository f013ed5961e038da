#include "control_dlg.h"

#include <ctime>

#include "device/errors.h"
#include "form_build.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "shared_forms.h"

namespace kestrivane11 {

TControlDlg* ControlDlg = nullptr;

TControlDlg::TControlDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TControlDlg")) {
    BuildForm();
}

void TControlDlg::BuildForm() {
    SetCaption(QStringLiteral("Test Control"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(353);
    SetClientHeight(163);
    SetColor(clBtnFace);

    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 257, 145);
    Bevel1->SetShape(bsFrame);
    forms11::AddOkCancel(this, 271, OKBtn, CancelBtn);
    TestButton = forms11::AddButton(this, this, "TestButton", 48, 111, 75, QStringLiteral("Start Test"), 2);
    // A press acts on the caption the user saw: a stop never turns into a start that erases the
    // stopped test's log, nor a start into a stop.
    TestButton->GuardPresses();
    WarningMemo = New<TMemo>(this, this, QStringLiteral("WarningMemo"));
    WarningMemo->SetBounds(40, 25, 185, 80);
    WarningMemo->SetReadOnly(true);
    WarningMemo->SetColor(clBtnFace);
    WarningMemo->SetTabOrder(3);
    WarningMemo->Lines->Add(QStringLiteral("Starting a test will erase all log and "));
    WarningMemo->Lines->Add(QStringLiteral("status data from the previous test.  "));
    WarningMemo->Lines->Add(QStringLiteral("If you wish to save this data, "));
    WarningMemo->Lines->Add(QStringLiteral("please close this dialog and go to "));
    WarningMemo->Lines->Add(QStringLiteral("File->Save Data."));
    SetTimeCB = New<TCheckBox>(this, this, QStringLiteral("SetTimeCB"));
    SetTimeCB->SetBounds(160, 115, 97, 17);
    SetTimeCB->SetCaption(QStringLiteral("Set Time"));
    SetTimeCB->SetChecked(true);
    SetTimeCB->SetTabOrder(4);

    // Bindings last: building the form raises no event.
    OnShow = Bind(this, &TControlDlg::FormShow);
    TestButton->OnClick = Bind(this, &TControlDlg::TestButtonClick);
}

void TControlDlg::DeviceFailed(const KyException& e) {
    if (SDIAppForm)
        SDIAppForm->OnDeviceCommandFailed(e);
}

void TControlDlg::ShowCaption() {
    const bool running = Device && Device->GetData()->mt302.Image().test_running != 0;
    TestButton->SetCaption(running ? QStringLiteral("Stop Test") : QStringLiteral("Start Test"));
}

void TControlDlg::FormShow(TObject*) {
    // The window has just read the device's status: the button acts on it.
    TestButton->SetEnabled(Device != nullptr);
    ShowCaption();
}

void TControlDlg::LinkClosed() {
    TestButton->SetEnabled(false);
}

void TControlDlg::TestButtonClick(TObject*) {
    if (!Device || !SDIAppForm)
        return;
    using Answer = HeldTest::Answer;
    using Command = HeldTest::Command;
    KvanData& data = *Device->GetData();
    const Command command = data.mt302.Image().test_running == 0 ? Command::Start : Command::Stop;
    data.mf304.SetRequest(data.mt302.Image().test_running);
    bool sent = false;
    try {
        if (SetTimeCB->Checked()) {
            data.mf111.SetRequest(static_cast<uint32_t>(std::time(nullptr)));
            data.mf111.Execute();
        }
        sent = true;
        data.mf304.Execute();
    } catch (const KyException& e) {
        // A refusal is the device's word: its test is as it was, and the same offer stands. Any
        // other failure does not tell whether the device took the command: the button waits for
        // the status to be read again (a reopen).
        const bool refused = IsDeviceRefusal(e);
        if (sent) {
            SDIAppForm->TestCommandSent(command, refused ? Answer::Refused : Answer::Unknown);
            if (!refused)
                TestButton->SetEnabled(false);
        }
        forms11::ShowErrorBox(e);
        ShowCaption();
        DeviceFailed(e);
        return;
    }
    SDIAppForm->TestCommandSent(command, Answer::Taken);
    if (!SDIAppForm->ReadStatusForTestControl()) {
        // The status held is as before the press; the button says what the device now does, and
        // waits for a status read.
        TestButton->SetEnabled(false);
        TestButton->SetCaption(command == Command::Start ? QStringLiteral("Stop Test")
                                                         : QStringLiteral("Start Test"));
        return;
    }
    ShowCaption();
}

}  // namespace kestrivane11
