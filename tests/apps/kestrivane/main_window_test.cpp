#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app_test_support.h"
#include "appcommon/about.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "device_page.h"
#include "event_page.h"
#include "event_records.h"
#include "extended_tab_widget.h"
#include "kvan/test_data_file.h"
#include "status.h"
#include "summary_graph.h"
#include "support/window_input.h"

namespace {

using apptest::AppTest;
using apptest::WriteTestFile;
using kestrivane::MainWindow;

class MainWindowTest : public AppTest {
protected:
    MainWindowTest() : window(MakeWindow()) {}
    kestrivane::ExtendedTabWidget* Tabs() const { return window->GetPageContainer(); }
    QAbstractButton* PageButton(int index) const {
        const QString title = Tabs()->page(index)->windowTitle();
        for (auto* b : Tabs()->findChildren<QAbstractButton*>())
            if (b->text() == title)
                return b;
        return nullptr;
    }
    QString StatusText(const char* name) const {
        return window->GetStatusPage()->findChild<QLabel*>(name)->text();
    }
    static QByteArray ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Save Data into a new file and what that file holds.
    std::unique_ptr<KvanData> SaveAndReadBack() {
        const QString path = QString::fromStdString(m_dir.File("saved" + std::to_string(++m_saves) + ".tst"));
        dialogs.fileAnswers.push_back(path);
        window->GetForm().actionSave_data->trigger();
        auto saved = std::make_unique<KvanData>(nullptr);
        LoadTestData(*saved, path.toStdString());
        return saved;
    }
    int m_saves = 0;

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, StartUpBuildsTheWindowMenusAndPagesInOrder) {
    EXPECT_EQ(window->windowTitle(), "Kestrivane");
    EXPECT_EQ(window->size(), QSize(1300, 700));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(25, 25, 25));
    EXPECT_EQ(QApplication::palette().color(QPalette::HighlightedText), QColor(Qt::black));
    EXPECT_TRUE(qApp->styleSheet().startsWith("QToolTip { color: #ffffff;"));

    QStringList menus;
    for (QAction* a : window->GetForm().menuBar->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"File", "Mode", "Help"}));
    QStringList fileItems;
    for (QAction* a : window->GetForm().menuFile->actions())
        fileItems << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(fileItems, (QStringList{"Load Data", "Save Data", "Export To CSV", "-", "Exit"}));
    EXPECT_TRUE(window->GetRemoteAction()->isChecked());
    EXPECT_FALSE(window->GetPcAction()->isChecked());

    ASSERT_EQ(Tabs()->count(), 4);
    EXPECT_EQ(Tabs()->page(0), window->GetStatusPage());
    EXPECT_EQ(Tabs()->page(1), window->GetEventPage());
    EXPECT_EQ(Tabs()->page(2), window->GetConfigPage());
    EXPECT_EQ(Tabs()->page(3), window->GetDevicePage());
    EXPECT_EQ(Tabs()->pageTitleList(), (QStringList{"  Status", "  Events", "  Config", "  Device"}));
    EXPECT_EQ(Tabs()->accentColors(), (QStringList{"#CCC", "#00AFFF", "#FF7400", "#009C14"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(PageButton(i)->icon().isNull()) << "page " << i;  // the drawn icons are there
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(window->GetStatusPage()->objectName(), "StatusWidget");
    EXPECT_EQ(window->GetConnection()->ModeLabel()->text(), "<b>Mode = Remote Processing</b>");
    EXPECT_EQ(window->GetConnection()->StatusLabel()->text(), "<b>Disconnected</b>");
    EXPECT_FALSE(window->GetAbout()->isVisible());
}

TEST_F(MainWindowTest, AboutShowsTheSameDialogEachTime) {
    window->on_actionAbout_triggered();
    kyapp::About* about = window->GetAbout();
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    about->accept();
    window->on_actionAbout_triggered();
    EXPECT_EQ(window->GetAbout(), about);
    EXPECT_TRUE(about->isVisible());
}

TEST_F(MainWindowTest, ModeSwitchFollowsEveryPartOfTheWindow) {
    window->show();
    window->GetPcAction()->trigger();
    EXPECT_EQ(window->GetProcessingMode(), 1);
    EXPECT_TRUE(window->GetPcAction()->isChecked());
    EXPECT_FALSE(PageButton(3)->isVisible());
    EXPECT_EQ(window->GetEventPage()->GetProcessingMode(), 1);
    EXPECT_EQ(window->GetConnection()->ModeLabel()->text(), "<b>Mode = PC Processing</b>");
    EXPECT_EQ(window->GetConnection()->ModeLabel()->styleSheet(), "background-color: #ff9999;");
    const auto& status = window->GetStatusPage()->GetForm();
    EXPECT_FALSE(status.updatePushButton->isVisible());
    EXPECT_FALSE(status.autoRefreshCheckBox->isVisible());
    EXPECT_FALSE(status.setTimeCheckBox->isVisible());

    window->GetRemoteAction()->trigger();
    EXPECT_EQ(window->GetProcessingMode(), 0);
    EXPECT_TRUE(PageButton(3)->isVisible());
    EXPECT_TRUE(status.updatePushButton->isVisible());
    EXPECT_EQ(window->GetConnection()->ModeLabel()->styleSheet(), "background-color: #99ccff;");
}

TEST_F(MainWindowTest, ChoosingRemoteWhileTheDevicePageIsShownGoesToTheStatusPage) {
    Tabs()->setCurrentIndex(3);
    window->GetRemoteAction()->trigger();  // already checked: runs again
    EXPECT_EQ(Tabs()->currentIndex(), 0);
}

// The brightest pixel of a menu entry as the menu draws it.
int Brightest(QMenu* menu, QAction* action) {
    menu->popup(QPoint(10, 10));
    const QImage image = menu->grab().toImage();
    menu->hide();
    const QRect entry = menu->actionGeometry(action) & image.rect();
    int brightest = 0;
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.left(); x <= entry.right(); ++x)
            brightest = std::max(brightest, QColor(image.pixel(x, y)).lightness());
    return brightest;
}

TEST_F(MainWindowTest, DisabledMenuEntriesLookDisabledInTheDarkStyle) {
    window->show();
    const int enabled = Brightest(window->GetModeMenu(), window->GetPcAction());
    window->OnConnected();
    ASSERT_FALSE(window->GetPcAction()->isEnabled());
    const int disabled = Brightest(window->GetModeMenu(), window->GetPcAction());
    EXPECT_GT(enabled, 200);
    EXPECT_LT(disabled, enabled - 60);
}

TEST_F(MainWindowTest, ModeCannotChangeWhileALinkIsOpen) {
    apptest::SimHarness sim;
    apptest::ConnectWith(*window, 0);  // USB
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_FALSE(window->GetRemoteAction()->isEnabled());
    EXPECT_FALSE(window->GetPcAction()->isEnabled());
    EXPECT_TRUE(window->GetDevicePage()->IsConnected());
    EXPECT_TRUE(window->GetEventPage()->IsConnected());
    window->GetConnection()->ConnectButton()->click();
    EXPECT_FALSE(window->GetConnection()->IsConnected());
    EXPECT_TRUE(window->GetRemoteAction()->isEnabled());
    EXPECT_TRUE(window->GetPcAction()->isEnabled());
    EXPECT_FALSE(window->GetDevicePage()->IsConnected());
}

TEST_F(MainWindowTest, LoadDataShowsTheFileAndTakesItsModeThenARemoteFileRestoresRemote) {
    window->show();
    const std::string pcFile = m_dir.File("pc.tst");
    const std::string remoteFile = m_dir.File("remote.tst");
    WriteTestFile(pcFile, true, 3, 7);
    WriteTestFile(remoteFile, false, 2, 4);

    dialogs.fileAnswers.push_back(QString::fromStdString(pcFile));
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].caption, "Load Data");
    EXPECT_EQ(dialogs.files[0].filter, "Test Files (*.tst)");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(window->GetSettings()->GetDataDir(), QString::fromStdString(m_dir.Path()));
    EXPECT_EQ(engine_->resultsFolder, QString::fromStdString(m_dir.Path()));

    // The Status page shows the stored status, the Events page the stored log.
    EXPECT_EQ(StatusText("totalConsumptionValueLabel"), "123.457 mA*sec");
    EXPECT_EQ(StatusText("averageCurrentValueLabel"), "34.290 uA");
    EXPECT_EQ(StatusText("elapsedTimeValueLabel"), "1:00:00");
    EXPECT_EQ(StatusText("eventsRecordedValueLabel"), "100");  // 10 + 20 + 30 + 40
    auto* model = window->GetStatusPage()->SummaryModel();
    EXPECT_EQ(model->data(model->index(3, 0)).toString(), "Radio burst 3");
    EXPECT_EQ(window->GetKvan()->GetLogData().Current().size(), 7u);
    // A test recorded in PC Processing mode puts the program into PC mode.
    EXPECT_EQ(window->GetProcessingMode(), 1);
    EXPECT_TRUE(window->GetPcAction()->isChecked());
    EXPECT_FALSE(PageButton(3)->isVisible());
    EXPECT_EQ(window->GetConnection()->ModeLabel()->text(), "<b>Mode = PC Processing</b>");

    dialogs.fileAnswers.push_back(QString::fromStdString(remoteFile));
    window->GetForm().actionLoad_Data->trigger();
    EXPECT_EQ(window->GetProcessingMode(), 0);
    EXPECT_TRUE(window->GetRemoteAction()->isChecked());
    EXPECT_TRUE(PageButton(3)->isVisible());
    EXPECT_EQ(window->GetKvan()->GetLogData().Current().size(), 4u);
    EXPECT_EQ(StatusText("eventsRecordedValueLabel"), "60");
}

// Load Data replaces the log under the scheduled-events graph: its pointer line and its Cursor Info
// go with the old log (the index a pointer showed over 1,000 records names no record of 10).
TEST_F(MainWindowTest, LoadDataClearsTheGraphsPointerAndItsCursorInfo) {
    auto write = [](const std::string& path, int count) {
        Kvan kvan;
        eventtest::Configure(kvan, {"A"});
        std::vector<EventRecord> records;
        for (int i = 0; i < count; ++i)
            records.push_back(eventtest::Scheduled(uint32_t(600 * i), 1000, 20, 5000, 3200, 3300));
        eventtest::SetLog(kvan, records);
        kvan.SaveTestData(path, false);
    };
    write(m_dir.File("long.tst"), 1000);
    write(m_dir.File("short.tst"), 10);
    window->show();
    Tabs()->setCurrentIndex(1);
    window->GetEventPage()->GetForm().tabWidget->setCurrentIndex(2);
    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("long.tst")));
    window->GetForm().actionLoad_Data->trigger();
    kestrivane::SummaryGraph* graph = window->GetEventPage()->Graph();
    ASSERT_TRUE(WaitFor([&] { return graph->isVisible() && graph->PlotRect().width() > 100; }));
    const QLabel* index = window->GetEventPage()->GetForm().indexLabelValue;
    const QPoint at(graph->PlotRect().right() - 2, graph->PlotRect().center().y());
    QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(graph, &move);
    ASSERT_GT(index->text().toInt(), 900);
    ASSERT_NE(graph->PointerX(), -1);

    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("short.tst")));
    window->GetForm().actionLoad_Data->trigger();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(graph->PointerX(), -1);
    for (const QLabel* value : window->GetEventPage()->GetForm().groupBox->findChildren<QLabel*>(
             QRegularExpression(QStringLiteral("Value$"))))
        EXPECT_EQ(value->text(), "--") << value->objectName().toStdString();
}

TEST_F(MainWindowTest, AFailedLoadSaysSoAndChangesNothing) {
    const std::string good = m_dir.File("good.tst");
    WriteTestFile(good, true, 1, 2);
    dialogs.fileAnswers.push_back(QString::fromStdString(good));
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(window->GetProcessingMode(), 1);

    // In a folder of its own: the waveforms of the loaded test are still looked for beside it.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_dir.File("other"))));
    const std::string damaged = m_dir.File("other/damaged.tst");
    QFile::copy(QString::fromStdString(good), QString::fromStdString(damaged));
    QFile file(QString::fromStdString(damaged));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(100);
    file.write("\xff\xff\xff\xff", 4);  // the checksum no longer agrees
    file.close();
    WriteTestFile(good, false, 1, 2);  // what the window shows must not be replaced by anything

    const QString before = StatusText("totalConsumptionValueLabel");
    dialogs.fileAnswers.push_back(QString::fromStdString(damaged));
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(dialogs.messages[0].text.isEmpty());
    EXPECT_EQ(window->GetProcessingMode(), 1);
    EXPECT_EQ(window->GetKvan()->GetLogData().Current().size(), 2u);
    EXPECT_EQ(StatusText("totalConsumptionValueLabel"), before);
    EXPECT_EQ(engine_->resultsFolder, QString::fromStdString(m_dir.Path()));
    // The folder offered next is still the one of the file that loaded.
    EXPECT_EQ(window->GetSettings()->GetDataDir(), QString::fromStdString(m_dir.Path()));
}

TEST_F(MainWindowTest, CancelledFileDialogsChangeNoFolder) {
    const QString before = window->GetSettings()->GetDataDir();
    window->GetForm().actionLoad_Data->trigger();
    window->GetForm().actionSave_data->trigger();
    window->GetForm().actionExport_To_CSV->trigger();
    ASSERT_EQ(dialogs.files.size(), 3u);
    EXPECT_EQ(dialogs.files[1].caption, "Save Data");
    EXPECT_EQ(dialogs.files[1].kind, kyapp::FileDialogKind::Save);
    EXPECT_EQ(dialogs.files[2].caption, "Export To CSV");
    EXPECT_EQ(dialogs.files[2].filter, "CSV Files (*.csv)");
    EXPECT_EQ(window->GetSettings()->GetDataDir(), before);
    EXPECT_EQ(engine_->resultsFolder, "");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindowTest, SaveAndExportWriteTheFilesAndReportFailures) {
    const std::string source = m_dir.File("source.tst");
    WriteTestFile(source, false, 2, 5);
    dialogs.fileAnswers.push_back(QString::fromStdString(source));
    window->GetForm().actionLoad_Data->trigger();

    const QString saved = QString::fromStdString(m_dir.File("saved.tst"));
    const QString csv = QString::fromStdString(m_dir.File("report.csv"));
    dialogs.fileAnswers.push_back(saved);
    window->GetForm().actionSave_data->trigger();
    dialogs.fileAnswers.push_back(csv);
    window->GetForm().actionExport_To_CSV->trigger();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(QFile::exists(csv));
    QFile original(QString::fromStdString(source));
    QFile copy(saved);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), copy.readAll());  // what was in memory, unchanged

    // Names typed without an extension get the filter's, so Load Data lists the file.
    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("typed")));
    window->GetForm().actionSave_data->trigger();
    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("typed")));
    window->GetForm().actionExport_To_CSV->trigger();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dir.File("typed.tst"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dir.File("typed.csv"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_dir.File("typed"))));

    const QString missingFolder = QString::fromStdString(m_dir.File("no/such/folder"));
    dialogs.fileAnswers.push_back(missingFolder + "/x.tst");
    window->GetForm().actionSave_data->trigger();
    dialogs.fileAnswers.push_back(missingFolder + "/x.csv");
    window->GetForm().actionExport_To_CSV->trigger();
    // The boxes name the file and what the system said, not only its error number.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.MessageTexts(),
              (QStringList{"Could not create test data file '" + missingFolder +
                               "/x.tst'. System Error: 2 (No such file or directory)",
                           "Could not create report file '" + missingFolder +
                               "/x.csv'. System Error: 2 (No such file or directory)"}));
    for (const auto& m : dialogs.messages)
        EXPECT_EQ(m.title, "Error");
    // A folder is remembered once a file was written there: the next dialog offers the last one
    // that worked, not the folder that is not there.
    EXPECT_EQ(window->GetSettings()->GetDataDir(), QString::fromStdString(m_dir.Path()));
}

// Save Data writes the held status and the held log: both must be the same test's.
TEST_F(MainWindowTest, AStatusFromTheDeviceDropsALogLoadedFromAFile) {
    apptest::SimHarness sim;
    const QString pcFile = QString::fromStdString(m_dir.File("pc.tst"));
    WriteTestFile(pcFile.toStdString(), true, 1, 123);
    const QByteArray fileBefore = ReadAll(pcFile);
    dialogs.fileAnswers.push_back(pcFile);
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(window->GetKvan()->GetLogData().Current().size(), 123u);

    window->GetRemoteAction()->trigger();
    apptest::ConnectWith(*window, 0);  // reads the device's status
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), 0u);
    EXPECT_TRUE(window->GetKvan()->GetLogData().Current().empty());

    const auto saved = SaveAndReadBack();
    EXPECT_EQ(saved->mt303.GetCount(), 0u);
    EXPECT_NE(saved->mt302.Image().total_consumption, 123456789u);  // the device's status
    EXPECT_EQ(ReadAll(pcFile), fileBefore);                         // the file itself is untouched
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
}

// With Auto Refresh running, Load Data ends the automatic reads as Stop does: the file's status
// and log stay shown (and are what Save and Export write) until the user asks the device again.
// Also when the refresh was paused on another page.
TEST_F(MainWindowTest, LoadDataEndsTheAutoRefreshSoTheFileStaysShown) {
    apptest::SimHarness sim;
    const QString file = QString::fromStdString(m_dir.File("remote.tst"));
    WriteTestFile(file.toStdString(), false, 2, 146);
    window->show();
    apptest::ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    kestrivane::Status* status = window->GetStatusPage();
    status->RefreshTimer()->setInterval(10);  // the reads' pace is not looked at here
    status->GetForm().autoRefreshCheckBox->setChecked(true);
    for (bool fromAnotherPage : {false, true}) {
        SCOPED_TRACE(fromAnotherPage);
        Tabs()->setCurrentIndex(0);
        status->GetForm().updatePushButton->click();
        ASSERT_EQ(status->GetRefreshState(), kestrivane::Status::kRefreshRunning);
        const size_t before = sim.StatusReads();
        ASSERT_TRUE(WaitFor([&] { return sim.StatusReads() > before + 2; }));
        if (fromAnotherPage)
            Tabs()->setCurrentIndex(1);

        dialogs.fileAnswers.push_back(file);
        window->GetForm().actionLoad_Data->trigger();
        EXPECT_EQ(status->GetRefreshState(), kestrivane::Status::kRefreshOff);
        EXPECT_FALSE(status->RefreshTimer()->isActive());
        EXPECT_EQ(status->GetForm().updatePushButton->text(), "Update");
        Tabs()->setCurrentIndex(0);
        const size_t loaded = sim.StatusReads();
        Spin(50);
        EXPECT_EQ(sim.StatusReads(), loaded);
        EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), 146u);
        EXPECT_EQ(window->GetEventPage()->GetForm().numTotalEntriesLabel->text(), "146");
        EXPECT_EQ(StatusText("totalConsumptionValueLabel"), "123.457 mA*sec");
    }
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
}

// A test data file loaded while connected shows its figures and its log, but the test control
// follows the device: Start or Stop is what the device's own state calls for, so that a Start never
// restarts the device's running test (and erases its log) on the word of a file, nor does a file
// saved while a test ran offer to stop a device that is stopped. The device's status is read for
// that at once; the file's log stays.
TEST_F(MainWindowTest, AfterLoadDataWhileConnectedTheTestControlFollowsTheDevice) {
    apptest::SimHarness sim;
    window->show();
    apptest::ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    const auto& status = window->GetStatusPage()->GetForm();
    const QString stoppedFile = QString::fromStdString(m_dir.File("stopped.tst"));
    WriteTestFile(stoppedFile.toStdString(), false, 1, 5);
    const QString runningFile = QString::fromStdString(m_dir.File("running.tst"));
    {
        Kvan kvan;
        LoadTestData(*kvan.GetData(), stoppedFile.toStdString());
        kvan.GetData()->mt302.Image().test_running = 1;
        kvan.SaveTestData(runningFile.toStdString(), false);
    }
    auto control = [&] {
        return QStringList{status.runningLabel->text(), status.controlPushButton->text(),
                           status.runningLED->IsOn() ? "on" : "off"};
    };

    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    status.controlPushButton->click();  // the device's test starts
    ASSERT_TRUE(sim.device->IsTestRunning()) << dialogs.MessageTexts().join("|").toStdString();
    struct Case {
        const QString& file;
        bool deviceRunning;
        QStringList shown;
        const char* question;
    } cases[] = {
        {stoppedFile, true, {"Running", "Stop Test", "on"}, "Confirm stopping the test?"},
        {runningFile, false, {"Stopped", "Start Test", "off"}, "Confirm starting the test?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_EQ(sim.device->IsTestRunning(), c.deviceRunning);
        sim.device->ClearTrace();
        dialogs.Clear();
        dialogs.fileAnswers.push_back(c.file);
        window->GetForm().actionLoad_Data->trigger();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(sim.StatusReads(), 1u);
        EXPECT_EQ(control(), c.shown);
        // The file's figures and log stay shown.
        EXPECT_EQ(StatusText("totalConsumptionValueLabel"), "123.457 mA*sec");
        EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), 5u);
        EXPECT_EQ(window->GetEventPage()->GetForm().numTotalEntriesLabel->text(), "5");

        // The control does what it offers, to the device's test.
        sim.device->ClearTrace();
        status.setTimeCheckBox->setChecked(false);
        dialogs.messageAnswers.push_back(QMessageBox::Yes);
        status.controlPushButton->click();
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(c.question))
            << dialogs.messages[0].text.toStdString();
        const std::vector<std::string> requests = sim.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0], c.deviceRunning ? "proc 2352:1" : "proc 2352:0");
        EXPECT_EQ(sim.device->IsTestRunning(), !c.deviceRunning);
    }

    // The device's status cannot be read after the load: that is said, and the control keeps the
    // device's state as read last.
    ASSERT_TRUE(sim.device->IsTestRunning());
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2350});
    dialogs.Clear();
    dialogs.fileAnswers.push_back(stoppedFile);
    window->GetForm().actionLoad_Data->trigger();
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Status Read Failed"});
    EXPECT_EQ(control(), (QStringList{"Running", "Stop Test", "on"}));
    EXPECT_EQ(StatusText("totalConsumptionValueLabel"), "123.457 mA*sec");
}

// A PC test killed while it ran leaves a results.tst whose status says running. In PC Processing the
// Status page's light, label and control follow the PC's own test: such a file shows no test
// running, and the control offers what a click does, disconnected (greyed) and connected, however
// the file and the mode came together; the file's figures stay shown. In Remote Processing the
// file's status shows as it always did, until a connect reads the device's.
TEST_F(MainWindowTest, InPcProcessingALoadedFileNeverShowsAsATestRunningOnThePc) {
    const std::string pcFile = m_dir.File("killed-pc.tst");
    const std::string remoteFile = m_dir.File("running-remote.tst");
    for (const auto& [path, pc] : {std::make_pair(pcFile, true), std::make_pair(remoteFile, false)}) {
        WriteTestFile(path, pc, 1, 96);
        Kvan kvan;
        LoadTestData(*kvan.GetData(), path);
        kvan.GetData()->mt302.Image().test_running = 1;
        kvan.SaveTestData(path, false);
    }
    const QStringList running{"Running", "Stop Test", "on"};
    const QStringList stopped{"Stopped", "Start Test", "off"};
    struct Case {
        const char* label;
        std::function<void(MainWindow&)> load;  // ends in PC Processing mode
    };
    auto loadFile = [&](MainWindow& w, const std::string& path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        w.GetForm().actionLoad_Data->trigger();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    };
    const Case cases[] = {
        {"Mode > PC Processing, then Load Data",
         [&](MainWindow& w) {
             w.GetPcAction()->trigger();
             loadFile(w, pcFile);
         }},
        {"Load Data of a PC test's file in Remote Processing mode",
         [&](MainWindow& w) { loadFile(w, pcFile); }},
        {"Load Data of a remote test's file, then Mode > PC Processing and back and forth",
         [&](MainWindow& w) {
             const auto& status = w.GetStatusPage()->GetForm();
             auto control = [&] {
                 return QStringList{status.runningLabel->text(), status.controlPushButton->text(),
                                    status.runningLED->IsOn() ? "on" : "off"};
             };
             loadFile(w, remoteFile);
             ASSERT_EQ(w.GetProcessingMode(), 0);
             EXPECT_EQ(control(), running);  // Remote Processing: the file's status, as ever
             w.GetPcAction()->trigger();
             EXPECT_EQ(control(), stopped);
             w.GetRemoteAction()->trigger();
             EXPECT_EQ(control(), running);
             w.GetPcAction()->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dialogs.Clear();
        apptest::SimHarness sim;
        auto w = MakeWindow();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 30000));
        w->GetKvan()->SetTestDirectory(m_dir.File("tests"));
        w->GetKvan()->SetConfigLoaded(true);
        const auto& status = w->GetStatusPage()->GetForm();
        auto control = [&] {
            return QStringList{status.runningLabel->text(), status.controlPushButton->text(),
                               status.runningLED->IsOn() ? "on" : "off"};
        };
        c.load(*w);
        ASSERT_EQ(w->GetProcessingMode(), 1);
        EXPECT_EQ(control(), stopped);
        EXPECT_FALSE(status.controlPushButton->isEnabled());
        // The file's figures are shown as they are.
        EXPECT_EQ(w->GetStatusPage()->findChild<QLabel*>("totalConsumptionValueLabel")->text(),
                  "123.457 mA*sec");
        EXPECT_EQ(w->GetKvan()->GetData()->mt303.GetCount(), 96u);

        apptest::ConnectWith(*w, 0);
        ASSERT_TRUE(w->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(control(), stopped);
        ASSERT_TRUE(status.controlPushButton->isEnabled());

        // A click, as the window system delivers it, does what the control says.
        auto click = [&] {
            QApplication::sendPostedEvents();  // the layout as shown
            QWidget* top = w.get();
            const QPoint at = status.controlPushButton->mapTo(top, status.controlPushButton->rect().center());
            ASSERT_TRUE(top->rect().contains(at));
            kytest::ClickNow(status.controlPushButton);
        };
        click();
        EXPECT_EQ(engine_->starts, 1);
        EXPECT_EQ(engine_->stops, 0);
        EXPECT_EQ(control(), running);
        click();
        EXPECT_EQ(engine_->stops, 1);
        EXPECT_EQ(control(), stopped);
    }
}

TEST_F(MainWindowTest, StatusReadsKeepALogFromTheDeviceAndARemoteStartDropsIt) {
    apptest::SimHarness sim;
    apptest::ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    // A file loaded while connected, then the log read from the device: a status read keeps it.
    const QString file = QString::fromStdString(m_dir.File("remote.tst"));
    WriteTestFile(file.toStdString(), false, 1, 5);
    dialogs.fileAnswers.push_back(file);
    window->GetForm().actionLoad_Data->trigger();
    emit window->GetEventPage()->LogReadFromDevice();
    const auto& status = window->GetStatusPage()->GetForm();
    status.updatePushButton->click();
    EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), 5u);
    EXPECT_EQ(window->GetKvan()->GetLogData().Current().size(), 5u);

    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    status.controlPushButton->click();
    ASSERT_TRUE(sim.device->IsTestRunning()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), 0u);
    EXPECT_TRUE(window->GetKvan()->GetLogData().Current().empty());
    const auto saved = SaveAndReadBack();
    EXPECT_EQ(saved->mt303.GetCount(), 0u);
    EXPECT_EQ(saved->mt302.Image().test_running, 1);
}

TEST_F(MainWindowTest, ARunningPcTestHoldsBackTestFilesTheLinkAndTheMode) {
    window->GetPcAction()->trigger();
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    window->GetStatusPage()->GetForm().controlPushButton->setEnabled(true);
    window->GetStatusPage()->GetForm().controlPushButton->click();
    ASSERT_EQ(engine_->starts, 1);

    EXPECT_FALSE(window->GetConnection()->ConnectButton()->isEnabled());
    EXPECT_FALSE(window->GetRemoteAction()->isEnabled());
    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("x.tst")));
    window->GetForm().actionLoad_Data->trigger();
    window->GetForm().actionSave_data->trigger();
    window->GetForm().actionExport_To_CSV->trigger();
    EXPECT_TRUE(dialogs.files.empty());
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[0].title, "Test Running");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_dir.File("x.tst"))));

    window->GetStatusPage()->GetForm().controlPushButton->click();
    EXPECT_EQ(engine_->stops, 1);
    EXPECT_TRUE(window->GetConnection()->ConnectButton()->isEnabled());
    EXPECT_TRUE(window->GetRemoteAction()->isEnabled());
}

// One value of the settings file that cannot be read (a number of the wrong size) is passed over:
// the program starts, with that value as if it were missing.
TEST_F(AppTest, StartsOverASettingsValueThatCannotBeRead) {
    std::ofstream(m_dir.File("registry.reg"))
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections]\n"
           "\"Connection Type\"=hex(4):01,02\n"
           "\"Last COM Port\"=\"COM3\"\n";
    std::unique_ptr<MainWindow> window;
    ASSERT_NO_THROW(window = MakeWindow());
    EXPECT_EQ(window->GetConnection()->TypeCombo()->currentText(), "USB");  // as at a first start
    EXPECT_EQ(window->GetSettings()->GetLastComPort(), "COM3");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
}

TEST_F(MainWindowTest, CloseSavesTheSettingsFirstAndAsksOnlyAboutUnsavedEdits) {
    window->show();
    window->GetSettings()->SetDataDir("/kept/data");
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(dialogs.messages.empty());
    kestrivane::AppSettings stored;
    stored.Load();
    EXPECT_EQ(stored.GetDataDir(), "/kept/data");

    auto second = MakeWindow();
    second->show();
    QTest::keyClicks(second->GetConfigPage()->Editor()->GetForm().filterTimeLineEdit, "0");  // an edit
    second->GetSettings()->SetDataDir("/second/data");
    EXPECT_FALSE(second->close());  // answered No
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Exit?");
    EXPECT_EQ(dialogs.messages[0].text, "You have unsaved changes.  Do you want to discard and exit?");
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(dialogs.messages[0].parent, second.get());
    kestrivane::AppSettings afterNo;
    afterNo.Load();
    EXPECT_EQ(afterNo.GetDataDir(), "/second/data");
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    EXPECT_TRUE(second->close());
}

// A close while a PC test runs or its waveform files are still being written stops the test and
// waits for the received data to be processed and the files with a progress box that says what is
// left, the window's event loop still running; the window closes once the test is wholly over, and
// not before, whatever a second close meanwhile does.
TEST_F(MainWindowTest, CloseWaitsForTheWaveformFilesWithAProgressBox) {
    window->show();
    engine_->running = true;
    engine_->busy = true;
    engine_->blocks = 1500;
    engine_->pending = 300;
    std::vector<QString> seen;
    int ticks = 0;
    bool openAfterSecondClose = false;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        ++ticks;  // the event loop runs while the window waits
        auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (seen.empty() || seen.back() != box->labelText())
            seen.push_back(box->labelText());
        if (engine_->blocks > 0) {
            engine_->blocks = 0;
        } else if (engine_->pending == 300 && box->labelText() == "Saving waveform files: 300 left") {
            EXPECT_EQ(box->windowTitle(), "Closing");
            window->close();
            openAfterSecondClose = window->isVisible() && QApplication::activeModalWidget() == box;
            engine_->pending = 120;
        } else if (engine_->pending == 120 && box->value() == 180) {
            engine_->pending = 0;
            engine_->busy = false;
        }
    });
    script.start(5);
    EXPECT_TRUE(window->close());
    script.stop();
    EXPECT_EQ(engine_->stops, 1);
    EXPECT_TRUE(openAfterSecondClose);
    EXPECT_FALSE(engine_->IsBusy());
    EXPECT_GT(ticks, 0);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "Processing received data: 1.5 s of signal left");
    EXPECT_EQ(seen[1], "Saving waveform files: 300 left");
    EXPECT_EQ(seen[2], "Saving waveform files: 120 left");
    EXPECT_FALSE(window->isVisible());
}

// While the stopped test's results.tst is being written (a save of the running test in progress,
// then the test's own), the close box and the Status page name that file; then the waveform files,
// with their count.
TEST_F(MainWindowTest, CloseNamesTheTestDataFileWhileItIsBeingSaved) {
    window->show();
    window->GetPcAction()->trigger();
    engine_->running = true;
    engine_->busy = true;
    engine_->savingResults = true;
    const kestrivane::Status::Form& form = window->GetStatusPage()->GetForm();
    const QString results = "Saving the test data file (results.tst)";
    const QString files = "Saving waveform files: 40 left";
    std::vector<QString> seen;
    int step = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (clock.elapsed() > 20000) {  // stuck: let the close end, the checks below fail
            engine_->savingResults = false;
            engine_->pending = 0;
            engine_->busy = false;
        }
        auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Once the test is over the box may still say that the settings are being written (a busy
        // disk): not what is looked at here.
        if (step < 2 && (seen.empty() || seen.back() != box->labelText()))
            seen.push_back(box->labelText());
        // Each once the page says it too.
        if (step == 0 && box->labelText() == results && form.runningLabel->text() == results) {
            engine_->savingResults = false;
            engine_->pending = 40;
            ++step;
        } else if (step == 1 && box->labelText() == files && form.runningLabel->text() == files) {
            engine_->pending = 0;
            engine_->busy = false;
            ++step;
        }
    });
    script.start(5);
    EXPECT_TRUE(window->close());
    script.stop();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(seen, (std::vector<QString>{results, files}));
    EXPECT_FALSE(window->isVisible());
}

// A close during a PC test stops it as Stop Test does, and one after Stop Test finds it stopped:
// either way the Status page shows what the engine still does, with Start disabled, whatever
// status arrives meanwhile; the close box counts the waveform files left as they are, also when
// the close came while the received data was processed and no file was queued yet; and once the
// test is over the window closes without a box for the user to answer, though the test left files
// out (the page counts them).
TEST_F(MainWindowTest, ACloseDuringAPcTestShowsItFinishingAndEndsWithoutWaitingOnTheUser) {
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "Stop Test, then close" : "closed while running");
        dialogs.Clear();
        window = MakeWindow();
        window->show();
        window->GetPcAction()->trigger();
        const kestrivane::Status::Form& form = window->GetStatusPage()->GetForm();
        form.controlPushButton->setEnabled(true);
        window->GetKvan()->SetTestDirectory(m_dir.Path());
        window->GetKvan()->SetConfigLoaded(true);
        form.controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        engine_->busy = true;
        engine_->blocks = 800;  // received and not yet processed: no file queued yet
        engine_->skipped = 5;
        if (stopFirst)
            form.controlPushButton->click();

        std::vector<QString> seen;
        bool startDisabled = true;
        int step = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer script;
        QObject::connect(&script, &QTimer::timeout, [&] {
            if (clock.elapsed() > 20000) {  // stuck: let the close end, the checks below fail
                engine_->blocks = engine_->pending = 0;
                engine_->busy = false;
            }
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (seen.empty() || seen.back() != box->labelText())
                seen.push_back(box->labelText());
            // Until the test is wholly over; then the page's watch offers Start again, which it
            // may do before the close box has seen the end too.
            if (engine_->IsBusy())
                startDisabled = startDisabled && !form.controlPushButton->isEnabled();
            if (step == 0) {
                engine_->blocks = 0;
                engine_->pending = 300;
                TestStatus last{};  // the final status, running 0
                engine_->PublishFromThread(last);
                ++step;
            } else if (step == 1 && box->labelText() == "Saving waveform files: 300 left" &&
                       form.runningLabel->text() == "Saving waveform files: 300 left") {
                engine_->pending = 120;
                ++step;
            } else if (step == 2 && box->labelText() == "Saving waveform files: 120 left" &&
                       box->value() == 180) {
                engine_->pending = 0;
                engine_->busy = false;
                ++step;
            }
        });
        script.start(5);
        EXPECT_TRUE(window->close());
        script.stop();
        EXPECT_EQ(step, 3);
        EXPECT_EQ(engine_->stops, 1);
        EXPECT_TRUE(startDisabled);
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[0], "Processing received data: 0.8 s of signal left");
        EXPECT_EQ(seen[1], "Saving waveform files: 300 left");
        EXPECT_EQ(seen[2], "Saving waveform files: 120 left");
        EXPECT_FALSE(window->isVisible());
        // The page's own watch sees the end too (it shows the test stopped and offers Start
        // again), and asks nothing either.
        EXPECT_TRUE(WaitFor(
            [&] { return form.controlPushButton->isEnabled() && form.runningLabel->text() == "Stopped"; }));
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(form.waveformFilesLabel->text(), "Waveform files not saved: 5, the disk is too slow");
    }
}

// The settings are written off the GUI thread: while the registry keeps them waiting (its lock
// held here, as a busy disk holds its writes), the window's event loop runs and the close box
// says what it waits for; the window closes once they are written.
TEST_F(MainWindowTest, ACloseWaitsForTheSettingsWithoutBlockingTheWindow) {
    window->show();
    window->GetSettings()->SetDataDir("/slow/data");
    const int lock = open((m_dir.File("registry.reg") + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    std::mutex seenMutex;
    std::condition_variable seenChanged;
    bool boxSeen = false;
    QString label;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
            label = box->labelText();
            const std::lock_guard<std::mutex> hold(seenMutex);
            boxSeen = true;
            seenChanged.notify_all();
        }
    });
    script.start(5);
    // The registry lets go once the box showed, or after a minute when the window is stuck (the
    // checks below then fail).
    std::thread disk([&] {
        std::unique_lock<std::mutex> hold(seenMutex);
        seenChanged.wait_for(hold, std::chrono::seconds(60), [&] { return boxSeen; });
        flock(lock, LOCK_UN);
    });
    EXPECT_TRUE(window->close());
    disk.join();
    close(lock);
    EXPECT_TRUE(boxSeen);
    EXPECT_EQ(label, "Saving the settings");
    EXPECT_TRUE(dialogs.messages.empty());
    kestrivane::AppSettings stored;
    stored.Load();
    EXPECT_EQ(stored.GetDataDir(), "/slow/data");
}

TEST_F(MainWindowTest, ASettingsWriteFailureIsReportedAndTheWindowStillCloses) {
    window->show();
    window->GetSettings()->SetDataDir("/lost/data");
    // The registry file's folder is replaced by a file: nothing can be written there.
    const std::string blocked = m_dir.File("blocked");
    QFile(QString::fromStdString(blocked)).open(QIODevice::WriteOnly);
    ScopedEnv registry("KESTRIVANE_REGISTRY", blocked + "/registry.reg");
    EXPECT_TRUE(window->close());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    // The settings file and the reason, as every save of a file says them.
    EXPECT_EQ(
        dialogs.messages[0].text.toStdString(),
        "Could not create settings file '" + blocked + "/registry.reg'. System Error: 3 (Not a directory)");
}

}  // namespace
