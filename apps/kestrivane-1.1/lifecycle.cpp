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
}

void TSDIAppForm::Calibration1Click(TObject*) {
    CalDialog->ShowModal();
}

void TSDIAppForm::TestMenuClick(TObject*) {
    ControlDlg->SetDevice(Device);
    ControlDlg->ShowModal();
    // A new test: the log held from an earlier one (read or loaded) no longer belongs to the status.
    if (ControlDlg->StartedTest())
        DropHeldLog();
    // What the dialog read last; the Status page follows with the next status update. A link
    // lost meanwhile keeps "Test Running: Unknown".
    if (Connected != 1)
        return;
    const bool running = Device->GetData()->mt302.Image().test_running != 0;
    StatusBar->Panels->Items(2)->SetText(running ? QStringLiteral("Test Running: True")
                                                 : QStringLiteral("Test Running: False"));
}

void TSDIAppForm::UpgradeDeviceClick(TObject*) {
    UpgradeDlg->SetDevice(Device);
    UpgradeDlg->ShowModal();
}

}  // namespace kestrivane11
