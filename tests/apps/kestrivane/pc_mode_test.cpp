// The main program in PC Processing mode with its own engine, end to end: the simulated device
// streams the worked vector over the in-process USB driver while the test moves its clock, the
// user starts and stops the test on the Status page, and the window, the facade and the results
// folder show the test.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

#include "app_test_support.h"
#include "event_page.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "kvan/test_data_file.h"
#include "kvan/waveform_link.h"
#include "status.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;
using kestrivane::MainWindow;

// Real-time pacing on the manual clock: blocks flow only while the clock moves.
std::shared_ptr<sim::SimDevice> WorkedVectorDevice() {
    sim::SimConfig config;
    config.pacing = sim::Pacing::RealTime;
    config.clockMode = sim::ClockMode::Manual;
    return std::make_shared<sim::SimDevice>(config, sim::ScriptedSignal::WorkedVector());
}

// A test data file of an earlier PC Processing test: its records, and the events its status counts.
constexpr int kFileEvents = 29;
constexpr int kFileEventsCounted = 10;

class PcModeTest : public AppTest {
protected:
    ~PcModeTest() override {
        m_feeder.Stop();
        window.reset();  // the engine's threads end before the device goes
    }

    // Runs the event loop until the condition holds; false when it did not within 10 s.
    static bool WaitFor(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 10000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    QString Text(const char* label) const {
        return window->GetStatusPage()->findChild<QLabel*>(label)->text();
    }
    const kestrivane::Status::Form& StatusForm() const { return window->GetStatusPage()->GetForm(); }

    SimHarness sim{WorkedVectorDevice()};
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();  // the program's own engine
    apptest::ClockFeeder m_feeder{*sim.device};
};

// The engine's own message (the capture program could not be started) is a plain box, no icon.
TEST_F(AppTest, TheEnginesMessagesShowWithoutAnIcon) {
    Kvan kvan;
    const auto engine = kestrivane::CreatePcTestEngine(&kvan, nullptr);
    using pcprocessing::WaveformLink;
    pcprocessing::ShowMessage(WaveformLink::kMessageTitle, WaveformLink::kLaunchFailedText);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text, "Could not Launch Brisolent.  Please launch manually.");
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok);
}

TEST_F(PcModeTest, AWholeTestFromTheStatusPage) {
    window->show();
    window->GetPcAction()->trigger();
    apptest::ConnectWith(*window, 0);  // USB
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    const std::string root = m_dir.File("tests");
    window->GetKvan()->SetTestDirectory(root);
    // The log of an earlier test is held and shown; the new test starts without it.
    cMT303& held = window->GetKvan()->GetData()->mt303;
    held.Allocate(3);
    for (int i = 0; i < 3; ++i)
        held.Append(EventRecord{});
    window->GetEventPage()->RefreshEvents();
    ASSERT_EQ(window->GetKvan()->GetLogData().Current().size(), 3u);

    // No configuration loaded: the page offers the device's, which is read and used.
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    StatusForm().controlPushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Data Missing");
    EXPECT_TRUE(window->GetKvan()->IsConfigLoaded());
    EXPECT_EQ(StatusForm().controlPushButton->text(), "Stop Test");
    EXPECT_EQ(Text("runningLabel"), "Running");
    EXPECT_TRUE(StatusForm().runningLED->IsOn());
    EXPECT_FALSE(window->GetConnection()->ConnectButton()->isEnabled());
    EXPECT_TRUE(window->GetKvan()->GetLogData().Current().empty());  // no sample has been sent yet
    m_feeder.FeedUpTo(1500);

    // The event (samples 10003 to 11020) reaches the facade's log through the Events page, and the
    // first second's status the page.
    ASSERT_TRUE(WaitFor([&] { return Text("elapsedTimeValueLabel") == "1 sec"; }))
        << Text("elapsedTimeValueLabel").toStdString();
    ASSERT_EQ(window->GetKvan()->GetLogData().Current().size(), 1u);
    EXPECT_EQ(Text("totalConsumptionValueLabel"), "5.000 uA*sec");
    EXPECT_EQ(Text("averageCurrentValueLabel"), "5.000 uA");
    EXPECT_EQ(Text("instantaneousCurrentValueLabel"), "5.000 uA");
    EXPECT_EQ(Text("activePercentageValueLabel"), "0.1 %");
    EXPECT_EQ(Text("eventsRecordedValueLabel"), "1");
    EXPECT_EQ(Text("runningLabel"), "Running");
    EXPECT_TRUE(StatusForm().runningLED->IsOn());
    auto* summary = window->GetStatusPage()->SummaryModel();
    EXPECT_EQ(summary->data(summary->index(0, 0)).toString(), "Uncategorized");
    EXPECT_EQ(summary->data(summary->index(0, 1)).toString(), "1");
    EXPECT_EQ(summary->data(summary->index(0, 2)).toString(), "4.980 uA*sec");

    // Stop within the second second, while the clock is held: the page shows the test stopped at
    // once (or finishing what it received), but the streaming run still waits for its block, so
    // the link and the test files stay the engine's; a test file loaded now would be mixed into the
    // results the engine is writing.
    ASSERT_TRUE(WaitFor([&] { return m_feeder.FedUpToTheLimit(); }));
    StatusForm().controlPushButton->click();
    EXPECT_EQ(StatusForm().controlPushButton->text(), "Start Test");
    const QString stopping = Text("runningLabel");
    EXPECT_TRUE(stopping == "Stopped" || stopping.startsWith("Processing received data: ") ||
                stopping == "Saving waveform files: 1 left")
        << stopping.toStdString();
    EXPECT_FALSE(StatusForm().runningLED->IsOn());
    EXPECT_FALSE(window->GetConnection()->ConnectButton()->isEnabled());
    dialogs.Clear();
    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("early.tst")));
    window->GetForm().actionSave_data->trigger();
    window->GetForm().actionLoad_Data->trigger();
    EXPECT_TRUE(dialogs.files.empty());
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].title, "Test Running");
    dialogs.Clear();
    dialogs.fileAnswers.clear();
    m_feeder.LiftLimit();
    ASSERT_TRUE(WaitFor([&] { return window->GetConnection()->ConnectButton()->isEnabled(); }));

    // The results folder: results.tst with the event and the final status, and the event's
    // waveform (blocks 10 and 11).
    const QStringList folders = QDir(QString::fromStdString(root)).entryList({"KvanTest_*"}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1);
    const std::string folder = root + "/" + folders[0].toStdString();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(folder + "/results.tst")));
    KvanData saved{nullptr};
    LoadTestData(saved, folder + "/results.tst");
    ASSERT_EQ(saved.mt303.GetCount(), 1u);
    const EventRecord& r = saved.mt303.Record(0);
    EXPECT_EQ(r.type, kRecordCurrentEvent);
    EXPECT_EQ(uint32_t(r.time), 0u);
    EXPECT_EQ(uint32_t(r.duration), 1000u);
    EXPECT_EQ(uint32_t(r.consumption), 4980u);
    EXPECT_EQ(uint32_t(r.max_current), 5000000u);
    EXPECT_EQ(saved.mt302.Image().test_running, 0);
    EXPECT_EQ(saved.mt302.Image().flags, kStatusFromPcProcessing);
    EXPECT_EQ(saved.mt302.Image().elapsed_time, 1u);
    // The page shows that final status: the share of time in the event of all samples processed.
    const uint32_t active = saved.mt302.Image().active_percentage;
    EXPECT_GT(active, 0u);
    EXPECT_LT(active, 1000u);
    ASSERT_TRUE(WaitFor([&] {
        return Text("activePercentageValueLabel") == QString::asprintf("%3.3g %%", active / 10000.0);
    })) << Text("activePercentageValueLabel").toStdString();
    EXPECT_EQ(Text("elapsedTimeValueLabel"), "1 sec");
    EXPECT_EQ(Text("totalConsumptionValueLabel"), "5.000 uA*sec");
    EXPECT_TRUE(WaitFor([&] { return Text("runningLabel") == "Stopped"; }))
        << Text("runningLabel").toStdString();
    EXPECT_FALSE(StatusForm().runningLED->IsOn());
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    ASSERT_EQ(reader.Open(folder + "/waveform1.cap").sampleCount, 2000);
    std::vector<int32_t> current(2000), voltage(2000);
    std::vector<uint8_t> digital(2000);
    reader.ReadSamples(current.data(), voltage.data(), digital.data(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(current[i], i < 1000 ? 5000000 : 0) << i;

    // The window has given back the link and the test files, and once disconnected the mode.
    EXPECT_FALSE(sim.device->IsStreaming());
    dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("copy.tst")));
    window->GetForm().actionSave_data->trigger();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(m_dir.File("copy.tst"))));
    dialogs.fileAnswers.push_back(QString::fromStdString(folder + "/results.tst"));
    window->GetForm().actionLoad_Data->trigger();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(window->GetProcessingMode(), 1);  // a PC Processing test's file
    EXPECT_EQ(Text("eventsRecordedValueLabel"), "1");
    window->GetConnection()->ConnectButton()->click();
    EXPECT_FALSE(window->GetConnection()->IsConnected());
    EXPECT_TRUE(window->GetRemoteAction()->isEnabled());
    EXPECT_TRUE(window->GetPcAction()->isEnabled());

    // One transfer, stopped once; no other message than the configuration question.
    EXPECT_EQ(sim.Entries(sim::TraceKind::Procedure, sim::kMF305).size(), 2u);
    EXPECT_FALSE(sim.device->IsStreaming());
    EXPECT_TRUE(dialogs.messages.empty());
}

// A PC test streams over USB only, however PC Processing mode was set: a PC test's file loaded
// while a Serial or Socket link is open turns the mode, and Start Test is then refused with the
// words of a Connect over such a link in that mode, before anything is asked or read. The loaded
// test stays shown.
TEST_F(PcModeTest, APcTestStartsOverUsbOnlyWhenALoadedFileSetTheModeOverAnotherLink) {
    const std::string file = m_dir.File("pc-test.tst");
    apptest::WriteTestFile(file, true, 0, kFileEvents);
    const std::string root = m_dir.File("tests");
    window->show();
    const struct {
        const char* link;
        std::function<void()> connect;
    } links[] = {
        {"Serial", [&] { apptest::ConnectWith(*window, 1, QString::fromStdString(sim.ServePty())); }},
        {"Socket", [&] { apptest::ConnectWith(*window, 2, "127.0.0.1", sim.ServeTcp()); }},
    };
    for (const auto& l : links) {
        SCOPED_TRACE(l.link);
        window->GetRemoteAction()->trigger();
        l.connect();
        ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
        dialogs.fileAnswers.push_back(QString::fromStdString(file));
        window->GetForm().actionLoad_Data->trigger();
        ASSERT_EQ(window->GetProcessingMode(), 1);
        window->GetKvan()->SetTestDirectory(root);
        dialogs.Clear();

        StatusForm().controlPushButton->click();
        ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.messages[0].title, "Connection Error");
        EXPECT_EQ(dialogs.messages[0].text, "Only USB Connection can be used in PC Processing Mode");
        EXPECT_FALSE(window->GetProcessing()->IsBusy());
        EXPECT_FALSE(QDir(QString::fromStdString(root)).exists());
        EXPECT_FALSE(sim.device->IsStreaming());
        EXPECT_EQ(Text("runningLabel"), "Stopped");
        EXPECT_EQ(StatusForm().controlPushButton->text(), "Start Test");
        EXPECT_EQ(Text("eventsRecordedValueLabel"), QString::number(kFileEventsCounted));
        EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), uint32_t(kFileEvents));

        window->GetConnection()->ConnectButton()->click();  // Disconnect
        ASSERT_FALSE(window->GetConnection()->IsConnected());
    }
}

// A PC test's start shows the new test at once, not the figures of the test held before it beside
// "Running": the Status page its first status (its start time, nothing counted), the Events page
// its empty log.
TEST_F(PcModeTest, APcTestsStartShowsTheNewTest) {
    const std::string file = m_dir.File("pc-test.tst");
    apptest::WriteTestFile(file, true, 0, kFileEvents);
    window->show();
    window->GetPcAction()->trigger();
    apptest::ConnectWith(*window, 0);  // USB
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    dialogs.fileAnswers.push_back(QString::fromStdString(file));
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(Text("eventsRecordedValueLabel"), QString::number(kFileEventsCounted));
    const QString fileStartTime = Text("startTimeValueLabel");
    window->GetKvan()->SetTestDirectory(m_dir.File("tests"));

    dialogs.messageAnswers.push_back(QMessageBox::Yes);  // the device's configuration
    const uint32_t startedAfter = uint32_t(time(nullptr));
    StatusForm().controlPushButton->click();
    const uint32_t startedBefore = uint32_t(time(nullptr));
    ASSERT_TRUE(window->GetProcessing()->IsTestRunning()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(Text("runningLabel"), "Running");
    const TestStatus& started = window->GetKvan()->GetData()->mt302.Image();
    EXPECT_GE(started.start_time, startedAfter);
    EXPECT_LE(started.start_time, startedBefore);
    EXPECT_EQ(Text("startTimeValueLabel"), kestrivane::Status::FormatStartTime(started.start_time));
    EXPECT_NE(Text("startTimeValueLabel"), fileStartTime);
    EXPECT_EQ(Text("eventsRecordedValueLabel"), "0");
    EXPECT_EQ(Text("elapsedTimeValueLabel"), "0 sec");
    auto* summary = window->GetStatusPage()->SummaryModel();
    EXPECT_EQ(std::memcmp(&summary->GetStatus(), &started, sizeof started), 0);
    EXPECT_EQ(summary->data(summary->index(0, 1)).toString(), "0");
    EXPECT_EQ(window->GetEventPage()->GetForm().numTotalEntriesLabel->text(), "0");

    // The test ends as any: its stream taken to the stop.
    m_feeder.FeedUpTo(UINT64_MAX);
    StatusForm().controlPushButton->click();
    ASSERT_TRUE(WaitFor([&] { return window->GetConnection()->ConnectButton()->isEnabled(); }));
}

}  // namespace
