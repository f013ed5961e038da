#include "main_form.h"

#include <QTimer>

#include "about_box.h"
#include "cal_dialog.h"
#include "device/errors.h"
#include "identification.h"
#include "kvan/kvan.h"
#include "log_read_thread.h"
#include "test_config_dlg.h"
#include "upgrade_dlg.h"

namespace kestrivane11 {

using forms11::AboutBox;
using forms11::CalDialog;
using forms11::TestConfigDlg;

TSDIAppForm* SDIAppForm = nullptr;

TSDIAppForm::TSDIAppForm(TComponent* Owner) : TForm(Owner, QStringLiteral("TSDIAppForm")) {
    BuildForm();
    EventFilterCB->SetItemIndex(0);
    Device = new Kvan;
    // The configuration a session starts with, until one is read, loaded or typed: the values the
    // test configuration dialog was always opened with (quiescent 1 uA, threshold 20 uA,
    // consumption 0.1 uA*sec, filter 50 usec), now held, so that its Write sends what it shows.
    TestConfig& config = Device->GetData()->mt304.Image();
    config.current_threshold = 20000;
    config.current_threshold_low = 10500;
    config.consumption_threshold = 100;
    config.filter_time = 50;
    config.start_hold = kDefaultStartHold;
    config.noise_floor = kDefaultNoiseFloor;
    LogThread = nullptr;
    Settings = new AppSettings(AppSettings::Form::Main11);
    Settings->Load();
    const std::string type = Settings->GetConnectionType();
    ConnectionTypeCB->SetItemIndex(ConnectionTypeIndex(type));
    // First run: no stored type. The combo shows USB, so USB is what Connect uses; nobody chose it,
    // so Save writes it only where the file still holds no type, never over another program's.
    if (type.empty())
        Settings->StartWithConnectionType("USB");

    static const char* const kSummaryTitles[] = {"Index", "Description", "Num Occurances",
                                                 "Total Consumption", "Percentage of total consumption"};
    for (int c = 0; c < 5; ++c)
        EventSummaryGrid->SetCells(c, 0, QString::fromLatin1(kSummaryTitles[c]));
    EventSummaryGrid->SetCells(1, 1, QStringLiteral("Uncategorized"));
    for (int r = 1; r <= 17; ++r)
        EventSummaryGrid->SetCells(0, r, QString::number(r - 1));

    static const char* const kEventTitles[] = {"Index",    "Category", "Time",
                                               "Duration", "Total",    "Peak Value"};
    for (int c = 0; c < 6; ++c)
        EventListGrid->SetCells(c, 0, QString::fromLatin1(kEventTitles[c]));

    Connected = 0;
    EventRangeSelectCB->SetVisible(false);

    static const char* const kRowTitles[] = {
        "Description",     "Num Occurances",   "Min Time Between", "Max Time Between", "Avg Time Between",
        "Min Duration",    "Max Duration",     "Avg Duration",     "Min Consumption",  "Max Consumption",
        "Avg Consumption", "Min Peak Current", "Max Peak Current", "Avg Peak Current"};
    for (int r = 0; r < 14; ++r)
        SummaryGrid->SetCells(0, r, QString::fromLatin1(kRowTitles[r]));

    FillConnectionList();
    EnableCommands(false);
}

TSDIAppForm::~TSDIAppForm() {
    delete LogThread;  // waits for a read still running; the other forms may be gone already
    delete Settings;
    delete Device;
}

void TSDIAppForm::EnableCommands(bool enable) {
    enable = enable && !WorkerRunning();
    Network1->SetEnabled(enable);
    UpdateButton->SetEnabled(enable);
    ReadEventsButton->SetEnabled(enable);
    TestMenu->SetEnabled(enable);
    UpgradeItem->SetEnabled(enable);
    Calibration1->SetEnabled(enable);
}

void TSDIAppForm::FileExit1Execute(TObject*) {
    Close();
}

void TSDIAppForm::HelpAbout1Execute(TObject*) {
    AboutBox->ShowModal();
}

void TSDIAppForm::FormShow(TObject*) {
    TestConfigDlg->SetDevice(Device);
    TestConfigDlg->EnableDeviceButtons(false);
    CalDialog->SetDevice(Device);
    CalDialog->EnableDeviceButtons(false);
    // A device command of the shared dialogs that finds the device gone shows the link as lost.
    const auto failed = [this](const KyException& e) { OnDeviceCommandFailed(e); };
    TestConfigDlg->OnDeviceFailure = failed;
    CalDialog->OnDeviceFailure = failed;
    // Its Read or Write makes the images the device's: the pages follow them at once. Its Read
    // brings with the configuration what else the test held needs of the device's.
    TestConfigDlg->OnDeviceTransfer = [this] { OnConfigTransferred(); };
    TestConfigDlg->ReadDevicesConfiguration = [this] { return ReadDevicesTest(DeviceRead::Editor); };
}

void TSDIAppForm::FormCloseQuery(TObject*, bool& CanClose) {
    // The facade must outlive the firmware upgrade's worker. No user's close comes while it runs
    // (its dialog is modal and ends only after the worker); a close from code is refused.
    if (UpgradeDlg && UpgradeDlg->Upgrading()) {
        CanClose = false;
        return;
    }
    // Ending on a signal nobody is there to answer: the close goes on, as after OK.
    if (TestConfigDlg->IsModified() && !m_endingOnSignal)
        CanClose = MayDropConfigEdits(QStringLiteral("close"));
}

bool TSDIAppForm::MayDropConfigEdits(const QString& action) {
    if (!TestConfigDlg->IsModified())
        return true;
    return Application->MessageBox(QStringLiteral("Local test configurations have not been saved or "
                                                  "written to the device. \nIgnore these changes and %1?")
                                       .arg(action),
                                   QStringLiteral("Unsaved Changes"), MB_OKCANCEL) == IDOK;
}

void TSDIAppForm::FormClose(TObject*, TCloseAction&) {
    // A settings store that cannot be written is reported; the facade and the settings go all the
    // same, so the program still ends cleanly.
    try {
        if (Settings)
            Settings->Save();
    } catch (const std::exception& e) {
        Application->MessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK);
    }
    delete Settings;
    Settings = nullptr;
    EndLogRead();
    delete Device;
    Device = nullptr;
}

void TSDIAppForm::EndOnSignal() {
    if (m_endingOnSignal)
        return;
    m_endingOnSignal = true;
    // Also answers the boxes and file dialogs open now: the handlers under them go on to their end.
    vcl::SetUnattended(true);
    if (LogThread)
        LogThread->Terminate();
    ScheduleEndingStep();
}

void TSDIAppForm::ScheduleEndingStep() {
    // Never in the event pass that answered the boxes: their loops and handlers return first.
    constexpr int kStepMs = 50;
    QTimer::singleShot(kStepMs, Peer(), [this] { Invoke(this, [this] { EndingStep(); }); });
}

void TSDIAppForm::EndingStep() {
    if (Application->Terminated())
        return;
    // The window closes only once no dialog is open: the handler that showed one still runs under
    // it and uses the facade the close frees. An upgrade in progress is waited for, and the
    // event-log read until its last report has been taken.
    const bool waiting = (UpgradeDlg && UpgradeDlg->Upgrading()) || LogThread;
    if (!waiting && !Application->ModalForms().empty())
        Application->ModalForms().back()->Close();
    else if (!waiting)
        Close();
    if (!Application->Terminated())
        ScheduleEndingStep();
}

void TSDIAppForm::FormPaint(TObject*) {
    StatusBar->SetHeight(StatusBar->Canvas->TextHeight(QStringLiteral("1000")) + 12);
    const int width = StatusBar->Width();
    StatusBar->Panels->Items(0)->SetWidth(int(width * 0.3));
    StatusBar->Panels->Items(1)->SetWidth(int(width * 0.2));
    StatusBar->Panels->Items(2)->SetWidth(int(width * 0.2));
    StatusBar->Panels->Items(3)->SetWidth(int(width * 0.05));
}

void TSDIAppForm::ConnectionTypeCBChange(TObject*) {
    Settings->SetConnectionType(ToAnsi(ConnectionTypeCB->Text()));
    FillConnectionList();
}

void TSDIAppForm::ConnectButtonClick(TObject*) {
    if (Connected == 1)
        Disconnect();
    else
        Connect();
}

}  // namespace kestrivane11
