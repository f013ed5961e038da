// The main window's dialog commands (Config, Control and Help menus) and the hold on the link
// while a worker uses it.
#include "cal_dialog.h"
#include "control_dlg.h"
#include "gen_config_dlg.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "test_config_dlg.h"
#include "upgrade_dlg.h"

namespace kestrivane11 {

using forms11::CalDialog;
using forms11::TestConfigDlg;

void TSDIAppForm::Network1Click(TObject*) {
    GenConfigDlg->SetDevice(Device);
    GenConfigDlg->ShowModal();
}

void TSDIAppForm::est1Click(TObject*) {
    TestConfigDlg->ClearCategoryFields();
    TestConfigDlg->ShowModal();
    // The pages name what they show by the tables as they are now, edits kept with OK included.
    FollowConfigTables();
}

void TSDIAppForm::Calibration1Click(TObject*) {
    CalDialog->ShowModal();
}

void TSDIAppForm::TestMenuClick(TObject*) {
    // The dialog acts on the device's status, read now as Update reads it, asking as it asks, so
    // that the status never stands beside another test's configuration or log; a Cancel, or a
    // status that cannot be read (said once), opens no dialog. After each start or stop the device
    // took, the dialog has the status read the same way: the pages and the status bar follow it.
    if (!ReadDevicesTest(DeviceRead::Update))
        return;
    ControlDlg->SetDevice(Device);
    ControlDlg->ShowModal();
}

void TSDIAppForm::TestCommandSent(HeldTest::Command command, HeldTest::Answer answer) {
    m_held.TestCommandSent(command, answer);
    if (answer == HeldTest::Answer::Taken)
        ShowTestRunning(command == HeldTest::Command::Start ? QStringLiteral("True")
                                                            : QStringLiteral("False"));
}

bool TSDIAppForm::ReadStatusForTestControl() {
    return ReadDevicesTest(DeviceRead::Update);
}

void TSDIAppForm::UpgradeDeviceClick(TObject*) {
    UpgradeDlg->SetDevice(Device);
    UpgradeDlg->ShowModal();
}

}  // namespace kestrivane11
