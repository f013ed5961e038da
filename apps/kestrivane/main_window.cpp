#include "main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "app_settings.h"
#include "appcommon/about.h"
#include "appcommon/config_editor.h"
#include "appcommon/dialogs.h"
#include "appcommon/look.h"
#include "appcommon/termination.h"
#include "config_page.h"
#include "connection.h"
#include "device/errors.h"
#include "device_page.h"
#include "event_page.h"
#include "events_read_dialog.h"
#include "extended_tab_widget.h"
#include "kvan/kvan.h"
#include "pc_test_engine.h"
#include "status.h"

// The page icons are drawn at build time into the program's resources.
static void InitMainWindowResources() {
    Q_INIT_RESOURCE(kestrivane_images);
}

namespace kestrivane {
namespace {

// How often a close looks at what it waits for.
constexpr int kCloseWatchMs = 20;
// A close that waits only for the settings shows its box after this long.
constexpr int kCloseBoxDelayMs = 300;
// How often an end asked for by a signal looks whether the modal jobs are over.
constexpr int kEndRetryMs = 20;

QString Tr(const char* text) {
    return QCoreApplication::translate("MainWindow", text);
}

QString ExceptionText(const std::exception& e) {
    if (const auto* ky = dynamic_cast<const KyException*>(&e))
        return QString::fromUtf8(ky->What().c_str());
    return QString::fromUtf8(e.what());
}

void ShowError(const QString& text) {
    kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Error"), text);
}

// The folder of a path the file dialog returned: the text before its last "/".
QString FolderOf(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(CreatePcTestEngine, parent) {}

MainWindow::MainWindow(const EngineFactory& makeEngine, QWidget* parent)
    : QMainWindow(parent), m_kvan(new Kvan), m_form(new Form) {
    InitMainWindowResources();
    m_processingMode = 0;
    ApplyLook();
    BuildForm();

    auto* modes = new QActionGroup(this);
    modes->setExclusive(true);
    m_modeMenu = m_form->menuBar->addMenu(QStringLiteral("Mode"));
    m_remoteAction = m_modeMenu->addAction(QStringLiteral("Remote Processing"));
    m_remoteAction->setCheckable(true);
    m_remoteAction->setChecked(true);
    modes->addAction(m_remoteAction);
    connect(m_remoteAction, &QAction::triggered, this, &MainWindow::on_setRemoteProcessing);
    m_pcAction = m_modeMenu->addAction(QStringLiteral("PC Processing"));
    m_pcAction->setCheckable(true);
    m_pcAction->setChecked(false);
    modes->addAction(m_pcAction);
    connect(m_pcAction, &QAction::triggered, this, &MainWindow::on_setPCProcessing);

    QMenu* help = m_form->menuBar->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &MainWindow::on_actionAbout_triggered);

    m_settings = new AppSettings;
    m_settings->Load();

    m_processing = makeEngine(m_kvan, this);

    m_connection = new Connection(m_settings, this);
    m_connection->SetKvan(m_kvan);
    m_form->etWidget->SetupSideBar(m_connection);
    connect(m_connection, &Connection::Connected, this, &MainWindow::OnConnected);
    connect(m_connection, &Connection::Disconnected, this, &MainWindow::OnDisconnected);

    m_configPage = new ConfigPage(m_kvan, m_settings, this);
    m_status = new Status(m_kvan, m_processing.get(), m_held, this);
    m_eventPage = new EventPage(m_kvan, m_processing.get(), this);
    m_devicePage = new DevicePage(m_kvan, this);
    connect(m_status, &Status::PcTestRunningChanged, this, &MainWindow::OnPcTestRunningChanged);
    m_held.SetEditsMark([this] { return m_configPage->HasUnsavedChanges(); });
    m_status->SetConfigReader([this] { return ReadDeviceConfig(); });
    connect(m_form->etWidget, &ExtendedTabWidget::currentIndexChanged, m_status, &Status::OnPageChange);
    // The held status, configuration and log are shown, saved and exported together: they must be
    // one test's.
    connect(m_status, &Status::DeviceStatusRead, this, &MainWindow::OnDeviceStatusRead);
    connect(m_configPage, &ConfigPage::ConfigurationReadFromDevice, this,
            &MainWindow::OnConfigurationReadFromDevice);
    // What was written is the device's configuration: the device's status may stand beside it.
    connect(m_configPage, &ConfigPage::ConfigurationWrittenToDevice, this,
            [this] { m_held.ConfigFromDevice(); });
    // A PC Processing test runs with the configuration the Config page shows, or does not start;
    // it replaces the test data held.
    m_status->SetStartGuard([this] {
        return m_configPage->CheckGeneralNumbers() &&
               MayDropTestData(Tr("Start Test?"), Tr("start a new test"));
    });
    // A log read replaces the test's log, and also the configuration images: it asks before it
    // discards unsaved test data or edits, and the Config page then shows what a write would send,
    // with nothing unsaved.
    m_eventPage->SetReadGuard([this] {
        return MayDropTestData(Tr("Read Events?"), Tr("read events")) &&
               MayDiscardConfigEdits(
                   Tr("Read Events?"),
                   Tr("You have unsaved changes.  Do you want to discard and read events?"));
    });
    // In Remote Processing mode a connect reads the device's status over the held one.
    m_connection->SetConnectGuard([this] {
        if (m_processingMode != 0 || !m_held.OnNoDisk())
            return true;
        // The status read at connect replaces the test's status: its log goes with it, so that no
        // file mixes two tests.
        return MayDropTestData(Tr("Connect?"), Tr("connect"));
    });
    // A log read brings the device's configuration and status with it: the pages show that test.
    connect(m_eventPage, &EventPage::LogReadFromDevice, this, [this] {
        m_held.TestRead(m_kvan->GetData()->mt302.Image().test_running != 0);
        try {
            m_configPage->ShowReadConfiguration();
            m_status->ShowReadStatus();
        } catch (...) {
        }
    });
    connect(m_processing.get(), &PcTestEngine::TestFinished, this, [this] {
        NoteTestOutcome();
        OnPcTestRunningChanged(false);
        if (m_checkLink)
            CheckLink();
    });
    // A device that is gone ("Status Read Failed", "Errors reading events", a failed "Read from
    // Device", "Error In Transfer") shows as a lost link, so that Connect is offered instead of every
    // command failing.
    connect(m_status, &Status::DeviceCommandFailed, this, &MainWindow::OnDeviceCommandFailed);
    connect(m_configPage, &ConfigPage::DeviceCommandFailed, this, &MainWindow::OnDeviceCommandFailed);
    connect(m_eventPage, &EventPage::DeviceCommandFailed, this, &MainWindow::OnDeviceCommandFailed);
    connect(m_devicePage, &DevicePage::DeviceCommandFailed, this, &MainWindow::OnDeviceCommandFailed);
    connect(m_processing.get(), &PcTestEngine::TestFailed, this, &MainWindow::OnPcTestFailed);
    // An event made into a category: the Config page's editor takes it, and its page is shown.
    connect(m_eventPage, &EventPage::AddCategoryFromEvent, this, [this](int durationUs, double chargeUAs) {
        try {
            m_configPage->AddCategoryFromEvent(durationUs, chargeUAs);
            m_form->etWidget->setCurrentIndex(2);
        } catch (...) {
        }
    });

    m_status->setObjectName(QStringLiteral("StatusWidget"));
    m_status->setStyleSheet(
        QStringLiteral("#StatusWidget {margin-top:200px;border-top: 10px solid yellow;}"));

    m_form->etWidget->addPage(m_status, QIcon(QStringLiteral(":/images/home-icon.png")),
                              QStringLiteral("  Status"), QStringLiteral("#CCC"));
    m_form->etWidget->addPage(m_eventPage, QIcon(QStringLiteral(":/images/list-with-dots.png")),
                              QStringLiteral("  Events"), QStringLiteral("#00AFFF"));
    m_form->etWidget->addPage(m_configPage, QIcon(QStringLiteral(":/images/white-cogwheel.png")),
                              QStringLiteral("  Config"), QStringLiteral("#FF7400"));
    m_form->etWidget->addPage(m_devicePage, QIcon(QStringLiteral(":/images/hard-drive.png")),
                              QStringLiteral("  Device"), QStringLiteral("#009C14"));

    m_about = new kyapp::About(this);

    SetProcessingMode(0);
}

MainWindow::~MainWindow() {
    // The pages and the connection bar go first, while the facade and the settings they show are
    // still there (a shown table asks its model for sizes as it is hidden).
    delete takeCentralWidget();
    delete m_form;
    m_processing.reset();  // stops the engine's threads before the facade goes
    // The About box is a child and goes with the base class.
    delete m_settings;
    m_settings = nullptr;
    delete m_kvan;
    m_kvan = nullptr;
}

void MainWindow::ApplyLook() {
    kyapp::ApplyDarkLook(kyapp::Look::MainProgram);
}

void MainWindow::BuildForm() {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(1300, 700);
    Form& f = *m_form;
    f.actionExit = new QAction(this);
    f.actionExit->setObjectName(QStringLiteral("actionExit"));
    f.actionLoad_Data = new QAction(this);
    f.actionLoad_Data->setObjectName(QStringLiteral("actionLoad_Data"));
    f.actionSave_data = new QAction(this);
    f.actionSave_data->setObjectName(QStringLiteral("actionSave_data"));
    f.actionExport_To_CSV = new QAction(this);
    f.actionExport_To_CSV->setObjectName(QStringLiteral("actionExport_To_CSV"));

    f.centralWidget = new QWidget(this);
    f.centralWidget->setObjectName(QStringLiteral("centralWidget"));
    f.centralWidget->setStyleSheet(QString());
    f.gridLayout = new QGridLayout(f.centralWidget);
    f.gridLayout->setSpacing(7);
    f.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    f.gridLayout->setContentsMargins(0, 0, 0, 0);
    f.etWidget = new ExtendedTabWidget(f.centralWidget);
    f.etWidget->setObjectName(QStringLiteral("etWidget"));
    f.etWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    f.gridLayout->addWidget(f.etWidget, 0, 0);
    setCentralWidget(f.centralWidget);

    f.menuBar = new QMenuBar(this);
    f.menuBar->setObjectName(QStringLiteral("menuBar"));
    f.menuBar->setGeometry(0, 0, 1300, 21);
    f.menuFile = new QMenu(f.menuBar);
    f.menuFile->setObjectName(QStringLiteral("menuFile"));
    setMenuBar(f.menuBar);
    f.menuBar->addAction(f.menuFile->menuAction());
    f.menuFile->addAction(f.actionLoad_Data);
    f.menuFile->addAction(f.actionSave_data);
    f.menuFile->addAction(f.actionExport_To_CSV);
    f.menuFile->addSeparator();
    f.menuFile->addAction(f.actionExit);

    setWindowTitle(Tr("Kestrivane"));
    setStatusTip(QString());
    f.actionExit->setText(Tr("Exit"));
    f.actionLoad_Data->setText(Tr("Load Data"));
    f.actionSave_data->setText(Tr("Save Data"));
    f.actionExport_To_CSV->setText(Tr("Export To CSV"));
    f.menuFile->setTitle(Tr("File"));

    connect(f.actionExit, &QAction::triggered, this, &QMainWindow::close);
    connect(f.actionLoad_Data, &QAction::triggered, this, &MainWindow::on_actionLoad_Data_triggered);
    connect(f.actionSave_data, &QAction::triggered, this, &MainWindow::on_actionSave_data_triggered);
    connect(f.actionExport_To_CSV, &QAction::triggered, this, &MainWindow::on_actionExport_To_CSV_triggered);
}

void MainWindow::SetProcessingMode(unsigned char mode) {
    m_processingMode = mode;
    m_status->SetProcessingMode(mode);
    m_eventPage->SetProcessingMode(mode);
    m_configPage->SetProcessingMode(mode == 1);
    m_connection->SetProcessingMode(mode);
    m_form->etWidget->SetPageVisible(m_devicePage, mode == 0);
    if (mode == 0)
        m_remoteAction->setChecked(true);
    else if (mode == 1)
        m_pcAction->setChecked(true);
}

void MainWindow::on_setRemoteProcessing() {
    try {
        SetProcessingMode(0);
    } catch (...) {
    }
}

void MainWindow::on_setPCProcessing() {
    try {
        SetProcessingMode(1);
    } catch (...) {
    }
}

void MainWindow::OnConnected() {
    m_connected = true;
    m_connecting = true;
    m_devicePage->SetConnected(true);
    m_status->SetConnected(true);
    m_configPage->SetConnected(true);
    m_eventPage->SetConnected(true);
    UpdateModeActions();
    m_connecting = false;
    // A read that failed on the way is checked once every page has taken the link.
    if (m_checkLink)
        CheckLink();
}

void MainWindow::OnDisconnected() {
    m_connected = false;
    // The next link may reach another device, or a test another program restarted meanwhile: the
    // test read over this one is not that test, and its status is read with its configuration.
    m_held.LinkClosed();
    m_devicePage->SetConnected(false);
    m_status->SetConnected(false);
    m_configPage->SetConnected(false);
    m_eventPage->SetConnected(false);
    UpdateModeActions();
}

void MainWindow::OnDeviceCommandFailed() {
    m_checkLink = true;
    // A PC test's threads use the link until the test is wholly over: TestFinished checks then.
    if (!m_connecting && !m_processing->IsBusy())
        CheckLink();
}

void MainWindow::OnPcTestFailed(const QString& text) {
    // The last report of a test whose save failed is that failure's.
    m_lastTestError = text;
    // The stream that failed is no request: the device is asked for its identification.
    m_probeLink = true;
    OnDeviceCommandFailed();
}

void MainWindow::CheckLink() {
    const Connection::LinkCheck how =
        m_probeLink ? Connection::LinkCheck::Identification : Connection::LinkCheck::LastRequest;
    m_checkLink = false;
    m_probeLink = false;
    try {
        m_connection->CheckLink(how);
    } catch (...) {
    }
}

void MainWindow::UpdateModeActions() {
    // The mode changes only while no link is open and no PC Processing test runs.
    const bool enabled = !m_connected && !m_pcTestRunning;
    m_remoteAction->setEnabled(enabled);
    m_pcAction->setEnabled(enabled);
}

void MainWindow::OnDeviceStatusRead() {
    if (m_held.LogIsOthers())
        DropHeldLog();
}

void MainWindow::DropHeldLog() {
    m_held.LogCleared();
    try {
        m_kvan->GetData()->mt303.Resize(0);
        m_eventPage->RefreshEvents();
    } catch (...) {
    }
}

void MainWindow::OnPcTestRunningChanged(bool running) {
    if (running) {
        m_lastTestError.clear();
        // The engine began the test with an empty log of its own, which is no device's test, and
        // its data replaced the last test's; the Events page shows it. Whether the test reaches its
        // results.tst is known once the engine has finished it.
        m_held.PcTestStarted();
        try {
            m_eventPage->RefreshEvents();
        } catch (...) {
        }
    }
    // A stopped test still holds the link and the log until the engine has finished it.
    m_pcTestRunning = running || m_processing->IsBusy();
    m_connection->SetTestRunning(m_pcTestRunning);
    UpdateModeActions();
}

bool MainWindow::RefuseWhileTestRuns() {
    if (!m_processing->IsBusy())
        return false;
    kyapp::ShowMessage(
        QMessageBox::Warning, Tr("Test Running"),
        Tr("A PC Processing test is running. Stop the test before loading, saving or exporting "
           "test data."));
    return true;
}

bool MainWindow::MayDiscardConfigEdits(const QString& title, const QString& question) {
    if (!m_held.ConfigEdited())
        return true;
    return kyapp::ShowMessage(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton, this) == QMessageBox::Yes;
}

bool MainWindow::MayDropTestData(const QString& title, const QString& action) {
    NoteTestOutcome();  // a test that has just ended, before the engine's report of it came
    if (!m_held.OnNoDisk())
        return true;
    return kyapp::ShowMessage(
               QMessageBox::Question, title,
               Tr("The test data has not been saved.  Do you want to discard it and %1?").arg(action),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, this) == QMessageBox::Yes;
}

void MainWindow::NoteTestOutcome() {
    if (!m_held.PcTestOutcomePending() || m_processing->IsBusy())
        return;
    m_held.PcTestSaved(m_processing->ResultsSaved());
}

Status::ConfigRead MainWindow::ReadDeviceConfig() {
    // The device's configuration replaces the images, and with them any unsaved edits: No keeps
    // the edits and their mark, and nothing is read.
    if (!MayDiscardConfigEdits(Tr("Read Config?"),
                               Tr("You have unsaved changes.  Do you want to discard and read the device's "
                                  "config?")))
        return Status::ConfigRead::Kept;
    // The link lost while the question was open: nothing is tried on it.
    if (!m_connected)
        return Status::ConfigRead::Kept;
    // The edits before are gone: the page shows what the device holds, with nothing unsaved.
    kyapp::ConfigEditor* editor = m_configPage->Editor();
    if (!editor->ReadFromDevice())
        return Status::ConfigRead::Failed;
    editor->ClearUnsavedMark();
    m_held.ConfigFromDevice();
    // The Events page names its filter by the categories the images hold now.
    m_eventPage->FollowConfiguration();
    return Status::ConfigRead::Read;
}

void MainWindow::OnConfigurationReadFromDevice() {
    try {
        m_held.ConfigFromDevice();
        m_eventPage->FollowConfiguration();
        // The user asked for the device: a status and a log of another test do not stay beside its
        // configuration. Its status is read (a failure clears the status held), the log emptied
        // until the next Read.
        if (!m_held.HoldsDeviceTest())
            m_status->ReadStatus();
    } catch (...) {
    }
}

void MainWindow::on_actionLoad_Data_triggered() {
    try {
        if (RefuseWhileTestRuns())
            return;
        const QString path =
            kyapp::GetOpenFileName(this, Tr("Load Data"), m_settings->GetDataDir(), Tr("Test Files (*.tst)"));
        if (path.isEmpty())
            return;
        // The file replaces the test data held, and its configuration the images, and with them any
        // unsaved edits.
        if (!MayDropTestData(Tr("Load Data?"), Tr("load data")))
            return;
        if (!MayDiscardConfigEdits(Tr("Load Data?"),
                                   Tr("You have unsaved changes.  Do you want to discard and load data?")))
            return;
        const QString folder = FolderOf(path);
        try {
            m_kvan->LoadTestData(path.toUtf8().toStdString());
            // A folder is remembered once its file was read.
            m_settings->SetDataDir(folder);
            // Only a loaded test's waveforms are looked for beside its file.
            m_processing->SetResultsFolder(folder);
            m_held.FileLoaded();
            // The file's configuration replaced the images: the Config page shows what a write
            // would send, and the edits before are gone.
            m_configPage->ShowReadConfiguration();
            // The mode first: the Status page's test control follows the test of that mode.
            SetProcessingMode(m_kvan->GetData()->mt302.Image().flags & kStatusFromPcProcessing);
            m_status->ShowStoredStatus();
            m_eventPage->RefreshEvents();
            // No record of the file is under the graph's pointer yet.
            m_eventPage->ClearCursor();
        } catch (const std::exception& e) {
            ShowError(ExceptionText(e));
        }
    } catch (...) {
    }
}

void MainWindow::on_actionSave_data_triggered() {
    try {
        if (RefuseWhileTestRuns())
            return;
        // The file keeps the configuration the Config page shows, or nothing.
        if (!m_configPage->CheckGeneralNumbers())
            return;
        const QString path =
            kyapp::GetSaveFileName(this, Tr("Save Data"), m_settings->GetDataDir(), Tr("Test Files (*.tst)"));
        if (path.isEmpty())
            return;
        try {
            m_kvan->SaveTestData(path.toUtf8().toStdString(), false);
            m_held.Saved();
            m_settings->SetDataDir(FolderOf(path));
        } catch (const std::exception& e) {
            ShowError(ExceptionText(e));
        }
    } catch (...) {
    }
}

void MainWindow::on_actionExport_To_CSV_triggered() {
    try {
        if (RefuseWhileTestRuns())
            return;
        const QString path = kyapp::GetSaveFileName(this, Tr("Export To CSV"), m_settings->GetDataDir(),
                                                    Tr("CSV Files (*.csv)"));
        if (path.isEmpty())
            return;
        try {
            m_kvan->ExportCsv(true, true, path.toUtf8().toStdString());
            m_settings->SetDataDir(FolderOf(path));
        } catch (const std::exception& e) {
            ShowError(ExceptionText(e));
        }
    } catch (...) {
    }
}

void MainWindow::on_actionAbout_triggered() {
    m_about->show();
    m_about->raise();
}

void MainWindow::StartSettingsSave() {
    if (m_settingsSaved.valid())
        m_settingsSaved.wait();  // an earlier close's, consumed before that close ended
    auto copy = std::make_shared<AppSettings>(*m_settings);
    m_settingsSaved = std::async(std::launch::async, [copy]() -> QString {
        try {
            copy->Save();
        } catch (const std::exception& e) {
            return ExceptionText(e);
        } catch (...) {
        }
        return QString();
    });
}

void MainWindow::WaitWhileClosing(bool finishTest) {
    auto saving = [this] {
        return m_settingsSaved.valid() &&
               m_settingsSaved.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };
    auto finishing = [&] { return finishTest && m_processing->IsBusy(); };
    if (!saving() && !finishing())
        return;
    QProgressDialog box(this);
    box.setWindowTitle(Tr("Closing"));
    box.setCancelButton(nullptr);  // the program ends only once the work is on disk
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setMinimumDuration(kCloseBoxDelayMs);
    box.setWindowModality(Qt::WindowModal);
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    // The most waveform files seen left since the test data file was saved: the bar's range.
    uint64_t most = 0;
    bool ending = false;
    auto show = [&] {
        if (ending)
            return;
        const bool test = finishing();
        if (!test && !saving()) {
            // After what the engine reported before it was done (a failure of its save): those
            // reports are queued already, and are delivered before this.
            ending = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            return;
        }
        if (test) {
            const uint64_t blocks = m_processing->BlocksPending();
            const bool results = m_processing->SavingResults();
            const uint64_t files = m_processing->WaveformFilesPending();
            box.setLabelText(Status::FinishingText(blocks, results, files));
            if (blocks > 0 || results) {
                box.setRange(0, 0);  // busy: the files to come are not known yet
            } else {
                most = std::max(most, files);
                box.setRange(0, int(std::min<uint64_t>(most, INT32_MAX)));
                box.setValue(int(std::min<uint64_t>(most - files, INT32_MAX)));
            }
        } else {
            box.setLabelText(Tr("Saving the settings"));
            box.setRange(0, 0);
        }
        if (!box.isVisible() && (test || waited.elapsed() >= kCloseBoxDelayMs))
            box.show();
    };
    QTimer watch;
    watch.setInterval(kCloseWatchMs);
    connect(&watch, &QTimer::timeout, &loop, show);
    show();
    watch.start();
    // Painting, timers and the engine's reports go on; clicks and keys wait until the close is
    // decided.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->ignore();  // already under way
        return;
    }
    m_closing = true;
    struct Done {
        MainWindow* window;
        ~Done() { window->m_closing = false; }
    } done{this};
    bool close = true;
    try {
        // Always and first; written while the question is asked and the test finishes.
        StartSettingsSave();
    } catch (...) {
        // No thread to be had: written here, then.
        try {
            m_settings->Save();
        } catch (const std::exception& e) {
            ShowError(ExceptionText(e));
        } catch (...) {
        }
    }
    NoteTestOutcome();
    const bool unsavedBefore = m_held.OnNoDisk();
    try {
        // Ended by a signal, nobody may be there to answer.
        if (!m_endingOnSignal)
            close = MayDropTestData(Tr("Exit?"), Tr("exit")) &&
                    MayDiscardConfigEdits(Tr("Exit?"),
                                          Tr("You have unsaved changes.  Do you want to discard and exit?"));
    } catch (...) {
    }
    try {
        if (close) {
            // A PC test still running stops as Stop Test stops it, and the Status page shows what
            // it still does; its end asks nothing of the user.
            m_status->SetClosing(true);
            m_status->StopPcTest();
        }
        WaitWhileClosing(close);
    } catch (...) {
        // The engine's destructor still waits for the test to be saved.
    }
    try {
        // The test this close finished could not be saved: its data is held nowhere else.
        NoteTestOutcome();
        if (close && !unsavedBefore && m_held.OnNoDisk() && !m_endingOnSignal &&
            !MayDropTestData(Tr("Exit?"), Tr("exit"))) {
            close = false;
            m_status->SetClosing(false);
        }
        // Ended by a signal, the program goes without test data that is on no disk: it says so by
        // its exit status. A failure of this close's test has been told (its report came before the
        // test was over); one told before, in a box, is told again.
        if (close && m_endingOnSignal && m_held.OnNoDisk()) {
            m_exitStatus = 1;
            if (unsavedBefore)
                kyapp::ShowMessage(QMessageBox::Critical, Tr("Test Error"),
                                   (Tr("The program ended without the test data, which had not been saved.") +
                                    QStringLiteral("  ") + m_lastTestError)
                                       .trimmed());
        }
    } catch (...) {
    }
    try {
        const QString error = m_settingsSaved.valid() ? m_settingsSaved.get() : QString();
        // The settings of this run are lost, but the window still closes.
        if (!error.isEmpty())
            ShowError(error);
    } catch (...) {
    }
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::WatchTerminationSignals() {
    auto* watch = new kyapp::TerminationWatch(this);
    connect(watch, &kyapp::TerminationWatch::Requested, this, &MainWindow::EndOnSignal);
}

void MainWindow::EndOnSignal() {
    if (m_endingOnSignal)
        return;
    m_endingOnSignal = true;
    try {
        // The boxes open now answer as a user who walked away would (the answer that keeps what
        // the user has), and so does every box after them.
        kyapp::SetUnattended(true);
        m_endRetry = new QTimer(this);
        m_endRetry->setInterval(kEndRetryMs);
        connect(m_endRetry, &QTimer::timeout, this, &MainWindow::TryEndOnSignal);
        m_endRetry->start();
    } catch (...) {
    }
    TryEndOnSignal();
}

void MainWindow::TryEndOnSignal() {
    try {
        // A close under way goes on without its questions; one that was answered No by the boxes
        // closed for the signal is tried again.
        if (m_closing)
            return;
        // A job behind its progress dialog, from the moment the dialog is made (its worker starts
        // before the dialog shows) until it is gone: the event-log read is cancelled as its Cancel
        // does, once shown (the device keeps its log); a firmware upgrade is let finish, for a
        // device stopped in the middle of one may have no firmware to start with.
        const QList<kyapp::ProgressDialog*> jobs = findChildren<kyapp::ProgressDialog*>();
        for (kyapp::ProgressDialog* job : jobs) {
            auto* read = qobject_cast<EventsReadDialog*>(job);
            if (read && read->isVisible() && !m_readCancelled) {
                m_readCancelled = true;
                read->reject();
                return;
            }
        }
        if (!jobs.isEmpty() || QApplication::activeModalWidget())
            return;
        if (close() && m_endRetry)
            m_endRetry->stop();
    } catch (...) {
    }
}

}  // namespace kestrivane
