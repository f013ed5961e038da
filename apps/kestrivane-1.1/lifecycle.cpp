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
    // The dialog acts on the device's status, read into the image the pages show. Where the test
    // held is not the device's current one (a loaded file's, one read over a link since closed),
    // or its configuration is to be read, the window reads them first as Update does, asking as
    // it asks, so that the status never stands beside another test's configuration or log; the
    // dialog then acts on that status without reading it again. A Cancel, or a status that cannot
    // be read, leaves nothing to act on: the dialog does not open.
    if (!m_held.IsDevicesCurrentTest() || m_held.ConfigToBeRead()) {
        if (!ReadDevicesTest(DeviceRead::Update))
            return;
        ControlDlg->StatusJustRead();
    }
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
