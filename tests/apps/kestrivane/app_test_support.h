// Fixtures of the main program tests: settings in a temporary registry file, scripted dialogs, a
// PC Processing engine the test drives, and the simulated device on its three links.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_settings.h"
#include "appcommon/termination.h"
#include "connection.h"
#include "d2xx/d2xx.h"
#include "device/layouts.h"
#include "kvan/kvan.h"
#include "main_window.h"
#include "os/registry.h"
#include "pc_test_engine.h"
#include "scripted_dialogs.h"
#include "sim/sim_device.h"
#include "sim/transports.h"
#include "sim_harness.h"
#include "simusb/simusb.h"
#include "status.h"
#include "support/temp_dir.h"

namespace apptest {

// A PC Processing engine that records what it is asked and reports what the test tells it to.
class FakeEngine : public kestrivane::PcTestEngine {
public:
    void StartTest() override {
        ++starts;
        running = true;
    }
    void StopTest() override {
        ++stops;
        running = false;
    }
    bool IsTestRunning() const override { return running; }
    bool IsBusy() const override { return running || busy; }
    uint64_t WaveformFilesPending() const override { return pending; }
    uint64_t BlocksPending() const override { return blocks; }
    bool SavingResults() const override { return savingResults; }
    uint64_t WaveformFilesSkipped() const override { return skipped; }
    uint64_t WaveformFilesFailed() const override { return failed; }
    bool ResultsSaved() const override { return resultsSaved; }
    void SetResultsFolder(const QString& folder) override { resultsFolder = folder; }
    void OpenEventWaveform(int record) override { openedWaveforms.push_back(record); }

    void Fail(const QString& text) {
        running = false;
        emit TestFailed(text);
    }
    // Reports a failure from another thread, as the engine does: it reaches the window through
    // the event loop.
    void FailFromThread(const QString& text) {
        running = false;
        QThread* thread = QThread::create([this, text] { emit TestFailed(text); });
        thread->start();
        thread->wait();
        delete thread;
    }
    // Emits a status record from another thread, as the engine does.
    void PublishFromThread(const TestStatus& status) {
        QThread* thread = QThread::create([this, status] { emit UpdateStatus(new TestStatus(status)); });
        thread->start();
        thread->wait();
        delete thread;
    }

    int starts = 0;
    int stops = 0;
    bool running = false;
    bool busy = false;           // still finishing a test after it stopped
    uint64_t pending = 0;        // waveform files still to be written
    uint64_t blocks = 0;         // received blocks still to be processed
    bool savingResults = false;  // the test's results.tst is being written
    uint64_t skipped = 0;        // waveform files left out, the disk too slow
    uint64_t failed = 0;         // waveform files that could not be written
    bool resultsSaved = true;    // the last test's results.tst was written
    QString resultsFolder;
    std::vector<int> openedWaveforms;
};

// Writes a test data file with the library's writer: `categories` named categories, a status whose
// flags byte says where the test ran, and `records` current events.
inline void WriteTestFile(const std::string& path, bool pcProcessing, int categories, int records) {
    Kvan kvan;
    KvanData& data = *kvan.GetData();
    TestStatus& status = data.mt302.Image();
    status.total_consumption = 123456789;  // nA·s
    status.elapsed_time = 3600;
    status.start_time = 1000;
    status.average_current = 34290;
    status.flags = pcProcessing ? kStatusFromPcProcessing : 0;
    for (int k = 0; k <= categories; ++k)
        status.category_status[k].num_events = uint32_t(10 * (k + 1));
    data.mt304.Image().num_event_types = uint8_t(categories);
    for (int k = 0; k < categories; ++k)
        WriteFixedText(data.mt305.Image().description[k], "Radio burst " + std::to_string(k + 1));
    data.mt303.Allocate(uint32_t(records));
    for (int i = 0; i < records; ++i) {
        EventRecord record{};
        record.type = kRecordCurrentEvent;
        record.category = uint8_t(i % (categories + 1));
        record.time = uint32_t(i * 10);
        record.duration = 1500;
        record.consumption = 2000;
        data.mt303.Append(record);
    }
    kvan.SaveTestData(path, false);
}

// Settings, runtime files and dialogs of one test, away from the user's own.
class AppTest : public ::testing::Test {
protected:
    AppTest()
        : m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")),
          m_runtime("XDG_RUNTIME_DIR", MakeRuntimeDir(m_dir)) {}
    // A test that ended the program on a signal leaves the boxes answering by themselves.
    ~AppTest() override { kyapp::SetUnattended(false); }

    static std::string MakeRuntimeDir(const TempDir& dir) {
        const std::string path = dir.File("run");
        mkdir(path.c_str(), 0700);
        return path;
    }

    // A main window with a fake engine.
    std::unique_ptr<kestrivane::MainWindow> MakeWindow() {
        auto window = std::make_unique<kestrivane::MainWindow>(
            [this](Kvan*, QObject*) {
                auto engine = std::make_unique<FakeEngine>();
                engine_ = engine.get();
                return std::unique_ptr<kestrivane::PcTestEngine>(std::move(engine));
            },
            nullptr);
        return window;
    }

    // Runs the event loop until the condition holds; false when it did not within timeoutMs.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    // Runs the event loop for about ms milliseconds.
    static void Spin(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    TempDir m_dir;
    ScopedEnv m_registry;
    ScopedEnv m_runtime;
    ScriptedDialogs dialogs;
    FakeEngine* engine_ = nullptr;
};

// The simulated device of the program tests (tests/apps/support/sim_harness.h), with the trace
// queries these tests use.
class SimHarness : public apptest::SimDeviceHarness {
public:
    using SimDeviceHarness::SimDeviceHarness;

    // Trace entries of one kind and number.
    std::vector<sim::TraceEntry> Entries(sim::TraceKind kind, uint16_t number) const {
        std::vector<sim::TraceEntry> found;
        for (const auto& e : device->Trace())
            if (e.kind == kind && e.number == number)
                found.push_back(e);
        return found;
    }
    size_t StatusReads() const { return Entries(sim::TraceKind::Read, 2350).size(); }
};

// Moves the clock of a device on the manual clock while it streams, up to a limit in milliseconds
// of device time, in steps of 10 ms whenever the program has taken most of what was sent: the
// program then sees exactly that much signal however busy the machine is.
class ClockFeeder {
public:
    explicit ClockFeeder(sim::SimDevice& device) : m_device(device) {}
    ~ClockFeeder() { Stop(); }
    ClockFeeder(const ClockFeeder&) = delete;
    ClockFeeder& operator=(const ClockFeeder&) = delete;

    void FeedUpTo(uint64_t ms) {
        m_limitMs = ms;
        if (m_feeding.exchange(true))
            return;
        m_thread = std::thread([this] {
            while (m_feeding) {
                const uint64_t fed = m_fedMs;
                if (m_device.IsStreaming() && fed < m_limitMs && m_device.BytesReady() < 16 * 1024) {
                    const uint64_t step = std::min<uint64_t>(10, m_limitMs - fed);
                    m_device.Advance(step);
                    m_fedMs = fed + step;
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        });
    }
    void LiftLimit() { m_limitMs = UINT64_MAX; }
    // The device has streamed everything up to the limit and the program has taken it.
    bool FedUpToTheLimit() const { return m_fedMs == m_limitMs && m_device.BytesReady() == 0; }
    void Stop() {
        m_feeding = false;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    sim::SimDevice& m_device;
    std::atomic<bool> m_feeding{false};
    std::atomic<uint64_t> m_limitMs{0};
    std::atomic<uint64_t> m_fedMs{0};
    std::thread m_thread;
};

// Chooses the link type and address in the connection bar and presses Connect.
inline void ConnectWith(kestrivane::MainWindow& window, int typeIndex, const QString& address = QString(),
                        int socketPort = 0) {
    kestrivane::Connection* bar = window.GetConnection();
    bar->TypeCombo()->setCurrentIndex(typeIndex);
    if (!address.isEmpty())
        bar->AddressCombo()->setCurrentText(address);
    if (socketPort)
        bar->SetSocketPort(socketPort);
    bar->ConnectButton()->click();
}

// The program's own engine against the simulated device streaming the worked vector (one event,
// samples 10003 to 11020) in real-time pacing on the manual clock: blocks flow only while the
// feeder moves the clock.
struct WorkedVectorPcTest {
    explicit WorkedVectorPcTest(
        const kestrivane::MainWindow::EngineFactory& makeEngine = kestrivane::CreatePcTestEngine)
        : sim(Device()),
          window(std::make_unique<kestrivane::MainWindow>(makeEngine, nullptr)),
          feeder(*sim.device) {}
    ~WorkedVectorPcTest() {
        feeder.Stop();
        window.reset();  // the engine's threads end before the device goes
    }
    static std::shared_ptr<sim::SimDevice> Device() {
        sim::SimConfig config;
        config.pacing = sim::Pacing::RealTime;
        config.clockMode = sim::ClockMode::Manual;
        return std::make_shared<sim::SimDevice>(config, sim::ScriptedSignal::WorkedVector());
    }
    // Shows the window, connects over USB in PC Processing mode and starts a test under `root`
    // with the device's configuration (the "Data Missing" question answered Yes). Returns the
    // test's folder, empty when it was not made.
    std::string StartTest(ScriptedDialogs& dialogs, const std::string& root) {
        window->show();
        window->GetPcAction()->trigger();
        ConnectWith(*window, 0);
        if (!window->GetConnection()->IsConnected())
            return std::string();
        window->GetKvan()->SetTestDirectory(root);
        dialogs.messageAnswers.push_back(QMessageBox::Yes);
        window->GetStatusPage()->GetForm().controlPushButton->click();
        const QStringList folders = QDir(QString::fromStdString(root)).entryList({"KvanTest_*"}, QDir::Dirs);
        return folders.size() == 1 ? root + "/" + folders[0].toStdString() : std::string();
    }

    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window;
    ClockFeeder feeder;
};

}  // namespace apptest
