// The main window's dialog commands (Config, Control and Help menus) and the hold on the link
// while a worker uses it.
#include "cal_dialog.h"
#include "control_dlg.h"
#include "gen_config_dlg.h"
#include "main_form.h"
#include "test_config_dlg.h"
#include "testdata/kvan.h"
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
    // What the dialog read last; the Status page follows with the next status update.
    const bool running = Device->GetData()->mt302.Image().test_running != 0;
    StatusBar->Panels->Items(2)->SetText(running ? QStringLiteral("Test Running: True")
                                                 : QStringLiteral("Test Running: False"));
}

void TSDIAppForm::UpgradeDeviceClick(TObject*) {
    UpgradeDlg->SetDevice(Device);
    UpgradeDlg->ShowModal();
}

void TSDIAppForm::SetWorkerRunning(Worker worker, bool running) {
    const unsigned before = m_workers;
    if (running)
        m_workers |= worker;
    else
        m_workers &= ~unsigned(worker);
    if ((before == 0) == (m_workers == 0))
        return;
    if (m_workers != 0) {
        m_heldControls.clear();
        for (TControl* control :
             std::initializer_list<TControl*>{UpdateButton, ReadEventsButton, ConnectButton, ConnectionTypeCB,
                                              ConnectionCB, EventFilterCB, EventRangeSelectCB}) {
            m_heldControls.emplace_back(control, control->Enabled());
            control->SetEnabled(false);
        }
        m_heldItems.clear();
        for (TMenuItem* item :
             {Network1, TestMenu, UpgradeItem, Calibration1, LoadData1, SaveData1, ExportToCSV1}) {
            m_heldItems.emplace_back(item, item->Enabled());
            item->SetEnabled(false);
        }
        m_heldDeviceButtons = TestConfigDlg->DeviceButtonsEnabled();
        TestConfigDlg->EnableDeviceButtons(false);
        // The auto refresh keeps its state; no tick reaches the link meanwhile.
        m_heldTimer = UpdateTimer->Enabled();
        UpdateTimer->SetEnabled(false);
        return;
    }
    for (const auto& [control, enabled] : m_heldControls)
        control->SetEnabled(enabled);
    for (const auto& [item, enabled] : m_heldItems)
        item->SetEnabled(enabled);
    TestConfigDlg->EnableDeviceButtons(m_heldDeviceButtons);
    UpdateTimer->SetEnabled(m_heldTimer);
}

}  // namespace kestrivane11
