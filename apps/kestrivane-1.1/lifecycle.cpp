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
    // Edits kept are not the device's; the pages name what they show by the tables as they are now.
    NoteConfigEdits();
    FollowConfigTables();
}

void TSDIAppForm::Calibration1Click(TObject*) {
    CalDialog->ShowModal();
}

void TSDIAppForm::TestMenuClick(TObject*) {
    // The dialog reads the device's status into the image the pages show: a status held of
    // another test (a loaded file's, or one read over a link since closed) gives way to the
    // device's test first, as at Update, so that the status it reads never stands beside another
    // test's configuration or log. The configuration being edited stays (no question: the dialog
    // only reads the status). A status that cannot be read leaves nothing to act on.
    if (!m_linkedTest && !ReadDevicesStatus(UnwrittenConfig::Keep))
        return;
    ControlDlg->SetDevice(Device);
    ControlDlg->ShowModal();
    // A new test: the log held from the earlier one no longer belongs to the status.
    if (ControlDlg->StartedTest())
        DropHeldLog();
    // A link lost meanwhile shows the running state as unknown.
    if (Connected != 1)
        return;
    // The Status page shows what the dialog left known of the device's test: the status it read
    // last, whole (as an Update would), or, when the device accepted a start or stop and no read
    // followed, what that means: after a start, a test that runs and no figure of the last one.
    // With nothing known the page keeps what it showed.
    switch (ControlDlg->WhatIsKnown()) {
        case TControlDlg::Known::Status:
        case TControlDlg::Known::Started:
            ShowStatus();
            break;
        case TControlDlg::Known::Stopped:
            ShowTestRunning(QStringLiteral("False"));
            break;
        case TControlDlg::Known::Nothing:
            break;
    }
}

void TSDIAppForm::UpgradeDeviceClick(TObject*) {
    UpgradeDlg->SetDevice(Device);
    UpgradeDlg->ShowModal();
}

}  // namespace kestrivane11
