// PC Processing end to end: the engine against the simulated device on the in-process USB driver,
// with a scripted signal and its files checked; then the synthetic signal against the simulator's
// ground truth, and one seed as a Remote test and as a PC test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "d2xx/d2xx.h"
#include "device/errors.h"
#include "file_test_support.h"
#include "gated_sync.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "kvan/kvan.h"
#include "kvan/pc_capture.h"
#include "kvan/pc_processing.h"
#include "kvan/test_data_file.h"
#include "kvan/waveform_link.h"
#include "os/local_pipe.h"
#include "pc_groundtruth.h"
#include "sim/sim_device.h"
#include "sim/synthetic_signal.h"
#include "simusb/simusb.h"
#include "support/caught.h"
#include "support/temp_dir.h"
#include "unflushed_folder_sync.h"

using pcprocessing::Capture;
using pcprocessing::Processing;
using Segment = sim::ScriptedSignal::Segment;
using pctruth::Record;

namespace {

constexpr int32_t kTimeoutMs = 200;

// Runs the event loop until the condition holds; false when it did not within the time.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    return true;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The transfer-control requests the device saw: count (0 stops) and whether the request was lost.
struct Transfer {
    int32_t count;
    bool lost;
    size_t at;  // index in the trace
};
std::vector<Transfer> Transfers(const std::vector<sim::TraceEntry>& trace) {
    std::vector<Transfer> out;
    for (size_t i = 0; i < trace.size(); ++i) {
        const sim::TraceEntry& e = trace[i];
        if (e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305 && e.argLength >= 5) {
            int32_t count;
            std::memcpy(&count, &e.args[1], 4);
            out.push_back({count, e.Has(sim::kFlagStopLost), i});
        }
    }
    return out;
}

// A device, the in-process USB driver that lists it, a facade and its engine, and what the engine
// told: statuses (deleted as the Status page does), record notices and errors.
class Rig {
public:
    Rig(const TempDir& dir, sim::SimConfig config, std::vector<Segment> segments, bool attach = true,
        int32_t timeoutMs = kTimeoutMs)
        : Rig(dir, config, std::make_unique<sim::ScriptedSignal>(segments), attach, timeoutMs) {}
    // sync: how the waveform files get to disk (null: the system's).
    // maxPendingBlocks: the bound of the blocks waiting to be written as waveform files.
    Rig(const TempDir& dir, sim::SimConfig config, std::unique_ptr<sim::SignalModel> signal,
        bool attach = true, int32_t timeoutMs = kTimeoutMs, CaptureFileSync* sync = nullptr,
        size_t maxPendingBlocks = pcprocessing::WaveformWriter::kMaxPendingBlocks)
        : m_dir(dir) {
        device = std::make_shared<sim::SimDevice>(config, std::move(signal));
        if (attach)
            simusb::AttachInProcess(device);
        d2xx::InstallDriver(simusb::DriverTable());
        processing = std::make_unique<Processing>(&kvan, nullptr, sync, maxPendingBlocks);
        kvan.GetProtocol()->SetTimeout(timeoutMs);
        QObject::connect(processing.get(), &Processing::UpdateStatus, &receiver, [this](TestStatus* s) {
            statuses.push_back(*s);
            delete s;
        });
        QObject::connect(processing.get(), &Processing::UpdateEvents, &receiver, [this] { ++records; });
        QObject::connect(processing.get(), &Processing::TestError, &receiver,
                         [this](const QString& text) { errors << text; });
        kvan.SetTestDirectory(dir.File("results"));
        if (attach) {
            // Calibrated, so the counts are the scripted currents exactly (1 nA per count).
            device->SetCableConnected(false);
            EXPECT_TRUE(kvan.CalibrateOffset());
            device->SetCableConnected(true);
            EXPECT_TRUE(kvan.CalibrateCurrentLow(250000));
        }
    }

    ~Rig() {
        StopFeeding();
        processing.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }

    // With real-time pacing under the manual clock, blocks flow only while the clock moves. The
    // streaming thread's own reads move it (SimDevice::SetReadFeed), about four times faster than
    // real time and never faster than it reads, so a held-up thread holds up the device with it
    // and the stream never falls silent for the protocol's time-out on its account. From each
    // transfer start to the next stop request.
    void StartFeeding() {
        device->SetTraceSink([this](const sim::TraceEntry& e) {
            if (e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305 && e.argLength >= 5) {
                int32_t count;
                std::memcpy(&count, &e.args[1], 4);
                m_stopping = count == 0;
            }
        });
        Feed(UINT64_MAX);
    }
    // The same while the device streams, up to `ms` milliseconds of stream since this call: the
    // device has then streamed exactly ms x 1000 samples, and nothing more until LiftFeedLimit.
    void FeedUpTo(uint64_t ms) { Feed(ms * 1000); }
    void LiftFeedLimit() { m_limitUs = UINT64_MAX; }

    void StopFeeding() {
        if (device) {
            device->SetReadFeed(nullptr);
            device->SetTraceSink(nullptr);
        }
    }

    // Starts a test and waits until the engine has processed the given samples.
    ::testing::AssertionResult RunFor(uint64_t samples) {
        processing->StartTest();
        if (!WaitFor([&] { return processing->SamplesProcessed() >= samples; }))
            return ::testing::AssertionFailure() << "only " << processing->SamplesProcessed() << " samples";
        return ::testing::AssertionSuccess();
    }
    // Stops the test and waits until its results are saved and the final status arrived. The
    // streaming run may still be stopping the transfer: that takes its own time, on its own thread.
    ::testing::AssertionResult StopProcessing() {
        processing->StopTest();
        const size_t before = statuses.size();
        if (!WaitFor([&] {
                return processing->IsIdle() && statuses.size() > before && statuses.back().test_running == 0;
            }))
            return ::testing::AssertionFailure() << "the test did not finish";
        return ::testing::AssertionSuccess();
    }
    // Stops the test and waits until it is wholly over: its results saved, the final status
    // arrived and the streaming run ended, the transfer stopped.
    ::testing::AssertionResult Stop() {
        ::testing::AssertionResult stopped = StopProcessing();
        if (!stopped)
            return stopped;
        if (!WaitFor([&] { return processing->GetCapture()->IsIdle(); }))
            return ::testing::AssertionFailure() << "the streaming run did not end";
        return ::testing::AssertionSuccess();
    }

    std::string Folder() const { return processing->ResultsFolder().toStdString(); }
    std::vector<EventRecord> Log() const {
        std::vector<EventRecord> out;
        const cMT303& log = kvan.GetData()->mt303;
        for (uint32_t i = 0; i < log.GetCount(); ++i)
            out.push_back(log.Record(i));
        return out;
    }

    std::shared_ptr<sim::SimDevice> device;
    Kvan kvan;
    std::unique_ptr<Processing> processing;
    QObject receiver;
    std::vector<TestStatus> statuses;
    int records = 0;
    QStringList errors;

private:
    // The feed of the streaming thread's reads: device time in proportion to the wall time since
    // the last step, at least a block's and at most 10 ms in one step, up to limitUs in all.
    void Feed(uint64_t limitUs) {
        m_limitUs = limitUs;
        m_fedUs = 0;
        m_lastFeed = std::chrono::steady_clock::now();
        device->SetReadFeed([this] {
            constexpr uint64_t kSpeed = 4, kBlockUs = 500, kMaxStepUs = 10000;
            const auto now = std::chrono::steady_clock::now();
            if (m_stopping) {
                m_lastFeed = now;
                return uint64_t(0);
            }
            const uint64_t wallUs =
                uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastFeed).count());
            const uint64_t limit = m_limitUs;
            const uint64_t left = limit > m_fedUs ? limit - m_fedUs : 0;
            const uint64_t step = std::min({wallUs * kSpeed, kMaxStepUs, left});
            if (step == 0 || (step < kBlockUs && step < left))
                return uint64_t(0);
            m_lastFeed = now;
            m_fedUs += step;
            return step;
        });
    }

    const TempDir& m_dir;
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_limitUs{0};
    uint64_t m_fedUs = 0;  // the feed's own, on the reading thread under the device lock
    std::chrono::steady_clock::time_point m_lastFeed;
};

sim::SimConfig Fast() {
    sim::SimConfig c;
    c.pacing = sim::Pacing::Fast;
    return c;
}

sim::SimConfig RealTimeByHand() {
    sim::SimConfig c;
    c.pacing = sim::Pacing::RealTime;
    c.clockMode = sim::ClockMode::Manual;
    return c;
}

// 5 mA from sample 10,000 for 1,000 samples over a zero baseline (the worked vector).
const std::vector<Segment> kWorkedVector = {{10000, 1000, 5000000.0}};

void ExpectWorkedRecord(const EventRecord& r) {
    EXPECT_EQ(r.type, kRecordCurrentEvent);
    EXPECT_EQ(r.category, 0);
    EXPECT_EQ(uint32_t(r.time), 0u);
    EXPECT_EQ(uint32_t(r.duration), 1000u);
    EXPECT_EQ(uint32_t(r.consumption), 4980u);
    EXPECT_EQ(uint32_t(r.max_current), 5000000u);
    EXPECT_EQ(uint16_t(r.min_voltage), 3300);
    EXPECT_EQ(uint16_t(r.max_voltage), 3300);
}

void ExpectWorkedWaveform(const std::string& path) {
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    const CaptureFileHeader& h = reader.Open(path);
    ASSERT_EQ(h.sampleCount, 2000);
    EXPECT_DOUBLE_EQ(h.currentScale, 0.001);
    EXPECT_DOUBLE_EQ(h.voltageScale, 1.221);
    std::vector<int32_t> current(2000), voltage(2000);
    std::vector<uint8_t> digital(2000);
    reader.ReadSamples(current.data(), voltage.data(), digital.data(), 2000);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(current[i], i < 1000 ? 5000000 : 0) << i;
        ASSERT_EQ(voltage[i], 2703) << i;
        ASSERT_EQ(digital[i], 0) << i;
    }
}

// A PC test of exactly `seconds` of signal (real-time pacing by hand): the clock is held there
// until the engine has processed all of it, has been stopped and has saved its results; then the
// streaming run is let go and stops the transfer.
::testing::AssertionResult RunExactly(Rig& rig, uint32_t seconds) {
    const uint64_t samples = uint64_t(seconds) * 1000000;
    rig.kvan.GetProtocol()->SetTimeout(30000);  // the stream waits while the clock is held
    rig.FeedUpTo(uint64_t(seconds) * 1000);
    ::testing::AssertionResult ran = rig.RunFor(samples);
    if (!ran)
        return ran;
    if (rig.processing->SamplesProcessed() != samples)
        return ::testing::AssertionFailure() << rig.processing->SamplesProcessed() << " samples processed";
    ::testing::AssertionResult stopped = rig.StopProcessing();
    rig.LiftFeedLimit();
    if (!stopped)
        return stopped;
    if (!WaitFor([&] { return rig.processing->GetCapture()->IsIdle(); }))
        return ::testing::AssertionFailure() << "the streaming run did not end";
    rig.StopFeeding();
    if (rig.processing->SamplesProcessed() != samples)
        return ::testing::AssertionFailure() << rig.processing->SamplesProcessed() << " samples processed";
    if (!rig.errors.isEmpty())
        return ::testing::AssertionFailure() << rig.errors.join("; ").toStdString();
    return ::testing::AssertionSuccess();
}

// The test configuration the device holds, read into the facade as the Config page reads it.
void UseTheDevicesConfiguration(Rig& rig) {
    rig.kvan.GetProtocol()->Open();
    rig.kvan.GetData()->mt304.Read();
    rig.kvan.GetData()->mt305.Read();
}

std::vector<Record> Bytes(const std::vector<EventRecord>& records) {
    std::vector<Record> out;
    for (const EventRecord& r : records)
        out.push_back(pctruth::Bytes(r));
    return out;
}

class PcProcessingTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv registry{"KESTRIVANE_REGISTRY", dir.File("registry.reg")};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
};

TEST_F(PcProcessingTest, WorkedVectorEndToEnd) {
    Rig rig(dir, Fast(), kWorkedVector);
    const uint32_t startedAfter = uint32_t(time(nullptr));
    ASSERT_TRUE(rig.RunFor(2000000));
    const uint32_t startedBefore = uint32_t(time(nullptr));
    EXPECT_TRUE(rig.processing->IsTestRunning());
    ASSERT_TRUE(rig.Stop());
    EXPECT_FALSE(rig.processing->IsTestRunning());
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();

    // The results folder, made under the test directory.
    const std::string folder = rig.Folder();
    EXPECT_EQ(folder.rfind(dir.File("results/KvanTest_"), 0), 0u) << folder;

    const auto log = rig.Log();
    ASSERT_EQ(log.size(), 1u);
    ExpectWorkedRecord(log[0]);
    EXPECT_EQ(rig.records, 1);
    ExpectWorkedWaveform(folder + "/waveform1.cap");

    // The new test's status at its start (running, its start time, nothing counted), told by the
    // start itself; then the first second's status, one a second, and the final one with running 0.
    ASSERT_GE(rig.statuses.size(), 4u);
    TestStatus started{};
    started.start_time = rig.statuses[0].start_time;
    started.test_running = 1;
    started.flags = kStatusFromPcProcessing;
    EXPECT_EQ(std::memcmp(&rig.statuses[0], &started, sizeof started), 0);
    EXPECT_GE(started.start_time, startedAfter);
    EXPECT_LE(started.start_time, startedBefore);
    const TestStatus& first = rig.statuses[1];
    EXPECT_EQ(first.start_time, started.start_time);
    EXPECT_EQ(first.elapsed_time, 1u);
    EXPECT_EQ(first.test_running, 1);
    EXPECT_EQ(first.total_consumption, 5000u);
    EXPECT_EQ(first.average_current, 5000u);
    EXPECT_EQ(first.inst_current, 5000u);
    EXPECT_EQ(first.active_percentage, 1000u);
    EXPECT_EQ(first.category_status[0].num_events, 1u);
    EXPECT_EQ(first.category_status[0].consumption, 4980u);
    EXPECT_EQ(first.category_status[0].consumption_percentage, 9960u);
    const TestStatus last = rig.statuses.back();
    EXPECT_EQ(last.test_running, 0);
    EXPECT_GE(last.elapsed_time, 2u);
    EXPECT_EQ(last.total_consumption, 5000u);
    EXPECT_EQ(last.average_current, 5000u / last.elapsed_time);
    EXPECT_EQ(last.category_status[0].num_events, 1u);

    // results.tst holds that final status, marked as PC Processing's, and the log.
    KvanData saved{nullptr};
    LoadTestData(saved, folder + "/results.tst");
    TestStatus status = saved.mt302.Image();
    EXPECT_EQ(status.flags, kStatusFromPcProcessing);
    status.flags = 0;
    EXPECT_EQ(std::memcmp(&status, &last, sizeof last), 0);
    ASSERT_EQ(saved.mt303.GetCount(), 1u);
    ExpectWorkedRecord(saved.mt303.Record(0));
    EXPECT_EQ(saved.mt304.Image().noise_floor, kStreamingNoiseFloor);

    // What the device saw: one start, one stop, then the link drained.
    const auto trace = rig.device->Trace();
    const auto transfers = Transfers(trace);
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].count, -1);
    EXPECT_EQ(transfers[1].count, 0);
    EXPECT_FALSE(transfers[1].lost);
    bool drained = false;
    for (size_t i = transfers[1].at; i < trace.size(); ++i)
        drained = drained || trace[i].kind == sim::TraceKind::Reset;
    EXPECT_TRUE(drained);
    EXPECT_FALSE(rig.device->IsStreaming());

    // The Events page's double-click hands the waveform's path to the capture program.
    os::LocalPipeServer viewer(pcprocessing::kBrisolentPipeName);
    ASSERT_TRUE(viewer.Listen());
    rig.processing->OpenEventWaveform(1);   // no such record
    rig.processing->OpenEventWaveform(-1);  // nor this
    rig.processing->OpenEventWaveform(0);
    std::string path;
    EXPECT_EQ(viewer.Next(&path, 1000), os::PipeReadResult::kMessage);
    EXPECT_EQ(path, folder + "/waveform1.cap");
    EXPECT_EQ(viewer.Next(&path, 0), os::PipeReadResult::kTimeout);

    // A loaded test data file's folder replaces the results folder, but not during a test.
    rig.processing->SetResultsFolder(QString::fromStdString(dir.File("loaded")));
    EXPECT_EQ(rig.Folder(), dir.File("loaded"));
    ASSERT_TRUE(rig.RunFor(1000));
    const std::string second = rig.Folder();
    rig.processing->SetResultsFolder(QString::fromStdString(dir.File("elsewhere")));
    EXPECT_EQ(rig.Folder(), second);
    ASSERT_TRUE(rig.Stop());
    EXPECT_TRUE(Exists(second + "/results.tst"));
}

// Each way a streaming run fails reaches the page, and the test is stopped with its results.
TEST_F(PcProcessingTest, StreamingFailuresStopTheTestAndAreReported) {
    struct Case {
        const char* what;
        bool attach;
        std::function<void(Rig&)> before;  // before the start
        std::function<void(Rig&)> during;  // once blocks flow
        const char* text;
    };
    const Case cases[] = {
        {"no device", false, nullptr, nullptr, Capture::kCannotCommunicateText},
        {"a Remote test runs on the device", true,
         [](Rig& rig) {
             KvanData& data = *rig.kvan.GetData();
             rig.kvan.GetProtocol()->Open();
             data.mf304.SetRequest(0);
             data.mf304.Execute();
             ASSERT_TRUE(rig.device->IsTestRunning());
         },
         nullptr, Capture::kTestRunningText},
        {"the start request fails", true,
         [](Rig& rig) {
             rig.device->InjectFault(
                 {sim::FaultKind::ProcResult, 1, 2, 0, sim::Match::Procedure, sim::kMF305});
         },
         nullptr, Capture::kStartErrorText},
        {"a bad block in the stream", true, nullptr,
         [](Rig& rig) {
             rig.device->InjectFault({sim::FaultKind::BadMarker, 1});
         },
         Capture::kTransferErrorText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(dir, Fast(), kWorkedVector, c.attach);
        if (c.before)
            c.before(rig);
        rig.processing->StartTest();
        if (c.during) {
            ASSERT_TRUE(WaitFor([&] { return rig.processing->SamplesProcessed() >= 50000; }));
            c.during(rig);
        }
        ASSERT_TRUE(WaitFor([&] { return !rig.errors.isEmpty() && rig.processing->IsIdle(); }));
        EXPECT_EQ(rig.errors, QStringList{QString::fromUtf8(c.text)});
        EXPECT_FALSE(rig.processing->IsTestRunning());
        ASSERT_TRUE(WaitFor([&] { return rig.processing->GetCapture()->IsIdle(); }));
        EXPECT_FALSE(rig.device->IsStreaming());
        // Stopped, and saved as such. The final status comes through the event loop (the start's
        // came at once).
        EXPECT_TRUE(
            WaitFor([&] { return rig.statuses.size() > 1 && rig.statuses.back().test_running == 0; }));
        KvanData saved{nullptr};
        LoadTestData(saved, rig.Folder() + "/results.tst");
        EXPECT_EQ(saved.mt302.Image().test_running, 0);
        EXPECT_EQ(saved.mt302.Image().flags, kStatusFromPcProcessing);
        if (std::string(c.text) == Capture::kTestRunningText) {
            const auto transfers = Transfers(rig.device->Trace());
            ASSERT_EQ(transfers.size(), 1u);
            EXPECT_EQ(rig.device->BlocksGenerated(), 0u);
        }
        // A stop now changes nothing; the next start is possible.
        rig.processing->StopTest();
        EXPECT_FALSE(rig.processing->IsTestRunning());
    }
}

// Every reply comes 200 ms late, so a test takes a while to start: the link check (ST001, MT301)
// and the streaming run's own check (ST001) before the transfer starts. A stop at each of those
// moments ends the test there: nothing streams, the stopped test is saved, and the next start
// runs.
TEST_F(PcProcessingTest, AStopWhileTheTestStartsEndsIt) {
    sim::SimConfig config = Fast();
    config.clockMode = sim::ClockMode::RealTime;
    config.latencyUs.fill(200000);
    Rig rig(dir, config, kWorkedVector, true, 2000);
    struct Case {
        const char* what;
        uint16_t table;  // the stop follows the request for this table
        int nth;         // ... the nth one since the start
    };
    const Case cases[] = {{"identification read of the link check", sim::kST001, 1},
                          {"scale read of the link check", sim::kMT301, 1},
                          {"identification read of the streaming run", sim::kST001, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device holds the chosen request until the stop has been pressed, so the stop lands
        // while that request is in flight however slowly this machine runs the test.
        std::atomic<int> seen{0};
        std::atomic<bool> stopped{false};
        rig.device->SetTraceSink([&](const sim::TraceEntry& e) {
            if (e.kind != sim::TraceKind::Read || e.number != c.table || ++seen != c.nth)
                return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stopped && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        rig.device->ClearTrace();
        rig.processing->StartTest();
        const size_t statuses = rig.statuses.size();  // from the start's own on
        ASSERT_TRUE(WaitFor([&] { return seen >= c.nth; }));
        rig.processing->StopTest();
        stopped = true;
        ASSERT_TRUE(WaitFor([&] {
            return rig.processing->IsIdle() && rig.processing->GetCapture()->IsIdle() &&
                   rig.statuses.size() > statuses;
        }));
        rig.device->SetTraceSink(nullptr);
        EXPECT_FALSE(rig.device->IsStreaming());
        EXPECT_TRUE(Transfers(rig.device->Trace()).empty());
        EXPECT_EQ(rig.statuses.back().test_running, 0);
        EXPECT_TRUE(Exists(rig.Folder() + "/results.tst"));
        EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();

        ASSERT_TRUE(rig.RunFor(20000));
        ASSERT_TRUE(rig.Stop());
        EXPECT_FALSE(rig.device->IsStreaming());
        ExpectWorkedRecord(rig.Log().at(0));
    }
}

// Two stop requests lost: the third is answered, then the link is closed and opened again and
// one more stop goes out; the input is drained at the end.
TEST_F(PcProcessingTest, StopLadderAfterTwoLostStops) {
    Rig rig(dir, RealTimeByHand(), kWorkedVector);
    rig.StartFeeding();
    ASSERT_TRUE(rig.RunFor(20000));
    rig.device->InjectFault({sim::FaultKind::StopLost, 2});
    ASSERT_TRUE(rig.Stop());
    ASSERT_TRUE(WaitFor([&] { return rig.processing->GetCapture()->IsIdle(); }));
    EXPECT_EQ(rig.processing->GetCapture()->StopAttempts(), 4);
    EXPECT_TRUE(rig.errors.isEmpty());

    const auto trace = rig.device->Trace();
    const auto transfers = Transfers(trace);
    ASSERT_EQ(transfers.size(), 5u);
    EXPECT_EQ(transfers[0].count, -1);
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(transfers[i].count, 0);
        EXPECT_EQ(transfers[i].lost, i <= 2) << i;
    }
    int closed = 0, opened = 0;
    for (size_t i = transfers[3].at; i < transfers[4].at; ++i) {
        closed += trace[i].kind == sim::TraceKind::LinkClosed;
        opened += trace[i].kind == sim::TraceKind::LinkOpened;
    }
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(opened, 1);
    bool drained = false;
    for (size_t i = transfers[4].at; i < trace.size(); ++i)
        drained = drained || trace[i].kind == sim::TraceKind::Reset;
    EXPECT_TRUE(drained);

    // The test itself is whole.
    ExpectWorkedRecord(rig.Log().at(0));
    EXPECT_TRUE(Exists(rig.Folder() + "/results.tst"));
}

// A test started while the last one's stop ladder still runs begins only after it; neither the
// blocks still queued nor those kept for an event still open reach the new test.
TEST_F(PcProcessingTest, NewTestWaitsForTheProducerAndStartsClean) {
    // Event A early on; event B from 0.5 s on that never ends.
    Rig rig(dir, RealTimeByHand(), {{99000, 1000, 5000000.0}, {500000, 1u << 30, 3000000.0}});
    rig.StartFeeding();
    ASSERT_TRUE(rig.RunFor(700000));
    const std::string firstFolder = rig.Folder();
    rig.device->InjectFault({sim::FaultKind::StopLost, 2});
    rig.processing->StopTest();
    rig.processing->StartTest();  // at once, while the stop requests go unanswered
    ASSERT_TRUE(
        WaitFor([&] { return rig.processing->SamplesProcessed() >= 200000 && rig.Log().size() == 1; }));
    ASSERT_TRUE(rig.Stop());
    EXPECT_NE(rig.Folder(), firstFolder);

    // The second transfer starts after the first's last stop request.
    const auto transfers = Transfers(rig.device->Trace());
    ASSERT_GE(transfers.size(), 6u);
    EXPECT_EQ(transfers[0].count, -1);
    for (size_t i = 1; i <= 4; ++i)
        EXPECT_EQ(transfers[i].count, 0) << i;
    EXPECT_EQ(transfers[5].count, -1);

    // The second test's first record and waveform are event A's alone.
    const auto log = rig.Log();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(uint32_t(log[0].duration), 1000u);
    EXPECT_EQ(uint32_t(log[0].consumption), 4980u);
    ExpectWorkedWaveform(rig.Folder() + "/waveform1.cap");
    // The first test was saved on its own: event A and its status.
    KvanData first{nullptr};
    LoadTestData(first, firstFolder + "/results.tst");
    ASSERT_EQ(first.mt303.GetCount(), 1u);
    EXPECT_EQ(first.mt302.Image().test_running, 0);
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST_F(PcProcessingTest, ResultsFolderIsMadeAndChecked) {
    Rig rig(dir, Fast(), kWorkedVector);
    // No test directory.
    rig.kvan.SetTestDirectory("");
    EXPECT_THROW(rig.processing->StartTest(), KyException);
    EXPECT_FALSE(rig.processing->IsTestRunning());
    // A test directory that is a file: the folder cannot be made.
    std::ofstream(dir.File("file")) << "x";
    rig.kvan.SetTestDirectory(dir.File("file"));
    const std::string refused = Thrown([&] { rig.processing->StartTest(); });
    EXPECT_EQ(refused.rfind("Could not create results folder '" + dir.File("file") + "/KvanTest_", 0), 0u)
        << refused;
    EXPECT_FALSE(rig.processing->IsTestRunning());

    // Missing levels are made; a folder of the same second gets a suffix. The folders of the
    // next minute are there, so the start finds its second's taken however late it comes.
    rig.kvan.SetTestDirectory(dir.File("a/b/c"));
    const time_t now = time(nullptr);
    for (time_t t = now; t <= now + 60; ++t) {
        struct tm local;
        localtime_r(&t, &local);
        char name[64];
        strftime(name, sizeof name, "/KvanTest_%m-%d-%Y_%H-%M-%S", &local);
        ASSERT_EQ(mkdir(dir.File("a").c_str(), 0700) == 0 || errno == EEXIST, true);
        mkdir(dir.File("a/b").c_str(), 0700);
        mkdir(dir.File("a/b/c").c_str(), 0700);
        ASSERT_EQ(mkdir((dir.File("a/b/c") + name).c_str(), 0700), 0);
    }
    // A test killed in the middle of its files (a running save of its results.tst, its waveform
    // files): the start removes what it left of them,
    // on the processing thread (hundreds of files take seconds on a slow disk). Here that thread
    // is held in its first request to the device, the link check: the start has returned and the
    // leftovers are still there.
    const std::string killed = dir.File("a/b/c/KvanTest_01-01-2020_00-00-00");
    ASSERT_EQ(mkdir(killed.c_str(), 0700), 0);
    std::ofstream(killed + "/waveform9.cap") << "x";
    std::ofstream(killed + "/waveform10.cap.tmpab12yz") << "x";
    std::ofstream(killed + "/results.tst") << "x";
    std::ofstream(killed + "/results.tst.tmpq7x2k9") << "x";
    rig.kvan.GetProtocol()->SetTimeout(30000);
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = true, held = false;
    rig.device->SetTraceSink([&](const sim::TraceEntry& e) {
        if (e.kind != sim::TraceKind::Read)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
    });
    rig.processing->StartTest();
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return held; }));
        EXPECT_TRUE(Exists(killed + "/waveform10.cap.tmpab12yz"));
        hold = false;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitFor([&] { return rig.processing->SamplesProcessed() >= 1000; }));
    rig.device->SetTraceSink(nullptr);
    EXPECT_TRUE(Exists(killed + "/waveform9.cap"));
    EXPECT_FALSE(Exists(killed + "/waveform10.cap.tmpab12yz"));
    EXPECT_TRUE(Exists(killed + "/results.tst"));
    EXPECT_FALSE(Exists(killed + "/results.tst.tmpq7x2k9"));
    const std::string folder = rig.Folder();
    EXPECT_EQ(folder.substr(folder.size() - 2), "_2") << folder;
    // The running test holds its folder, so no other program's start clears it; the stop lets go.
    EXPECT_LT(pcprocessing::LockTestFolder(folder), 0);
    ASSERT_TRUE(rig.Stop());
    EXPECT_TRUE(Exists(folder + "/results.tst"));
    const int lock = pcprocessing::LockTestFolder(folder);
    EXPECT_GE(lock, 0);
    close(lock);
}

TEST_F(PcProcessingTest, LinkCheckScalesAShortCurrentWord) {
    sim::SimConfig config = Fast();
    config.currentWord = 50;
    Rig rig(dir, config, kWorkedVector);
    Capture& capture = *rig.processing->GetCapture();
    EXPECT_FALSE(rig.kvan.GetProtocol()->IsConnected());
    EXPECT_TRUE(capture.CheckLink());
    EXPECT_TRUE(rig.kvan.GetProtocol()->IsConnected());
    EXPECT_EQ(rig.kvan.GetData()->mt301.Image().current_scale, 5000);
}

// Destroying the engine in the middle of a test still saves the test.
TEST_F(PcProcessingTest, DestroyedDuringATestSavesIt) {
    std::string folder;
    {
        Rig rig(dir, Fast(), kWorkedVector);
        ASSERT_TRUE(rig.RunFor(20000));
        folder = rig.Folder();
    }
    KvanData saved{nullptr};
    LoadTestData(saved, folder + "/results.tst");
    EXPECT_EQ(saved.mt302.Image().test_running, 0);
    ASSERT_EQ(saved.mt303.GetCount(), 1u);
    ExpectWorkedRecord(saved.mt303.Record(0));
}

// The synthetic signal with its noise off (its random schedule of bursts, spikes and radio slots
// kept), so the oracle is exact, through the whole chain for 10 s: wake-ups, sensor reads, a radio
// transmission, a flash write (category 4, which the power-on configuration does not log) and
// bursts. Every record is the oracle's, every event follows its scheduled pulse, the final status
// holds the oracle's totals, and each event's waveform file holds the streamed blocks from the
// one of the event's first sample (start-hold samples before its detection) to its last.
TEST_F(PcProcessingTest, RandomSignalAgainstTheGroundTruth) {
    constexpr uint32_t kSeconds = 10;
    constexpr uint64_t kSamples = uint64_t(kSeconds) * 1000000;
    constexpr uint64_t kSeed = 9001;
    sim::SyntheticParams quiet;
    quiet.noiseNa = 0;
    quiet.voltageNoiseMv = 0;
    Rig rig(dir, RealTimeByHand(), std::make_unique<sim::SyntheticSignal>(kSeed, quiet));
    UseTheDevicesConfiguration(rig);
    ASSERT_TRUE(RunExactly(rig, kSeconds));

    const auto oracle = rig.device->OracleEvents(kSamples);
    const sim::SampleContext context = rig.device->SignalContext();
    const std::vector<EventRecord> log = rig.Log();
    EXPECT_TRUE(
        pctruth::SameRecords(pctruth::OfType(Bytes(log), kRecordCurrentEvent),
                             pctruth::OracleRecords(oracle, context.currentWord, context.voltageWord)));
    ASSERT_EQ(rig.statuses.size(), kSeconds + 2);  // the start's, one a second, and the final one
    const TestStatus& last = rig.statuses.back();
    EXPECT_EQ(last.elapsed_time, kSeconds);
    pctruth::ExpectCategoryTotals(last, oracle, kSamples);
    EXPECT_EQ(last.category_status[4].num_events, 1u);  // the flash write
    const auto config = sim::TestConfig::FromTable(rig.device->TableBytes(sim::kMT304).data());
    const size_t categorised = pctruth::ExpectEventsFollowThePulses(
        oracle, rig.device->ScheduledPulses(0, kSamples), config, kSamples);
    EXPECT_GE(categorised, 50u + 10 + 1 + 1);  // wake-ups, sensor reads, the radio, the flash write

    // Waveform files: the whole blocks of each current event, as streamed; none for the summary.
    const std::string folder = rig.Folder();
    sim::SyntheticSignal signal(kSeed, quiet);
    size_t k = 0;
    for (uint32_t i = 0; i < log.size(); ++i) {
        const std::string path = folder + "/waveform" + std::to_string(i + 1) + ".cap";
        if (log[i].type != kRecordCurrentEvent) {
            EXPECT_FALSE(Exists(path)) << path;
            continue;
        }
        SCOPED_TRACE(path);
        const sim::DetectedEvent& e = oracle.at(k++);
        const uint64_t first = (e.detection - config.startHold) / 1000 * 1000;
        const size_t n = size_t(e.end / 1000 * 1000 + 1000 - first);
        CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
        ASSERT_EQ(uint64_t(reader.Open(path).sampleCount), n);
        std::vector<int32_t> current(n), voltage(n), expectedCurrent(n);
        std::vector<uint8_t> digital(n);
        std::vector<uint16_t> words(n);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), n);
        signal.Generate(first, n, context, expectedCurrent.data(), words.data());
        ASSERT_EQ(current, expectedCurrent);
        for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(voltage[j], words[j] & 0xFFF) << j;
            ASSERT_EQ(digital[j], words[j] >> 12) << j;
        }
    }
    EXPECT_EQ(k, oracle.size());

    // results.tst holds the same log and the final status.
    KvanData saved{nullptr};
    LoadTestData(saved, folder + "/results.tst");
    ASSERT_EQ(saved.mt303.GetCount(), log.size());
    for (uint32_t i = 0; i < log.size(); ++i)
        ASSERT_EQ(pctruth::Bytes(saved.mt303.Record(i)), pctruth::Bytes(log[i])) << i;
    EXPECT_EQ(saved.mt302.Image().total_consumption, last.total_consumption);
}

// Reads the device's event log as the Events page's reading dialog does: the count, then the whole
// table when it is small, else chunks of 400 records.
std::vector<Record> ReadDeviceLog(cMT303& log) {
    log.ReadNew(0, 4);
    const uint32_t count = log.GetCount();
    if (count <= 50) {
        log.Read();
    } else {
        for (uint32_t done = 0; done < count;) {
            const uint32_t chunk = std::min<uint32_t>(400, count - done);
            log.ReadNew(4 + 22 * done, static_cast<uint16_t>(22 * chunk));
            done += chunk;
        }
    }
    std::vector<Record> out;
    for (uint32_t i = 0; i < log.GetCount(); ++i)
        out.push_back(pctruth::Bytes(log.Record(i)));
    return out;
}

// One seed of the default (noisy) signal, as a Remote test on the device read back through the
// library and as a PC test of the same 10 s of samples (sample 0 is each session's start), with
// the device's configuration: the same current events field by field, the same summary record
// and the same status, but for what the two define differently (pc_groundtruth.h).
TEST_F(PcProcessingTest, RemoteAndPcTestsOfOneSeedAgree) {
    constexpr uint32_t kSeconds = 10;
    sim::SimConfig config = RealTimeByHand();
    config.seed = 31337;
    Rig rig(dir, config, std::make_unique<sim::SyntheticSignal>(config.seed));
    UseTheDevicesConfiguration(rig);

    KvanData& data = *rig.kvan.GetData();
    data.mf304.SetRequest(0);
    data.mf304.Execute();
    rig.device->Advance(kSeconds * 1000);
    data.mf304.SetRequest(1);
    data.mf304.Execute();
    ASSERT_EQ(rig.device->TestSamples(), uint64_t(kSeconds) * 1000000);
    data.mt302.Read();
    const TestStatus remoteStatus = data.mt302.Image();
    const std::vector<Record> remote = ReadDeviceLog(data.mt303);

    ASSERT_TRUE(RunExactly(rig, kSeconds));
    const std::vector<Record> pc = Bytes(rig.Log());
    const auto cfg = sim::TestConfig::FromTable(rig.device->TestConfigTable().data());
    EXPECT_TRUE(pctruth::SameRecords(pctruth::AsTheDeviceLogsThem(pc, cfg),
                                     pctruth::AsTheDeviceLogsThem(remote, cfg)));
    pctruth::ExpectSameStatus(rig.statuses.back(), remoteStatus);

    // The run holds what the comparison is about.
    EXPECT_GT(pctruth::OfType(remote, kRecordCurrentEvent).size(), 60u);
    EXPECT_EQ(pctruth::OfType(remote, kRecordScheduled).size(), 1u);
    EXPECT_EQ(pc.size(), remote.size() + 1);  // the flash write, which the device does not log
}

// A 5 mA pulse over samples 100 to 399 of every block (or of every `period`th): an event each
// millisecond, with a file of one block.
class PulseInEveryBlock : public sim::SignalModel {
public:
    explicit PulseInEveryBlock(uint64_t period = 1) : m_period(period) {}
    void Generate(uint64_t first, size_t n, const sim::SampleContext& context, int32_t* counts,
                  uint16_t* words) override {
        const int32_t pulse = sim::CurrentToCount(5000000.0, context);
        const int32_t quiet = sim::CurrentToCount(0.0, context);
        const uint16_t word = sim::VoltageToCount(3300.0, context);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t at = (first + i) % 1000;
            const bool pulsed = (first + i) / 1000 % m_period == 0;
            counts[i] = pulsed && at >= 100 && at < 400 ? pulse : quiet;
            words[i] = word;
        }
    }
    std::unique_ptr<sim::SignalModel> NoiseFree() const override {
        return std::make_unique<PulseInEveryBlock>(m_period);
    }

private:
    uint64_t m_period;
};

// The soft limit of open files a user's session has, for the time of a test.
class UsualFileLimit {
public:
    UsualFileLimit() {
        getrlimit(RLIMIT_NOFILE, &m_old);
        struct rlimit lowered = m_old;
        lowered.rlim_cur = std::min<rlim_t>(1024, m_old.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~UsualFileLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    struct rlimit m_old {};
};

// Feeds `ms` milliseconds of the signal (real-time pacing by hand) and waits until the streaming
// thread has handed all of it to the processing thread.
::testing::AssertionResult Receive(Rig& rig, uint64_t ms) {
    rig.kvan.GetProtocol()->SetTimeout(30000);  // the stream waits while the clock is held
    rig.FeedUpTo(ms);
    rig.processing->StartTest();
    if (!WaitFor([&] { return rig.processing->Queue().Pushed() >= ms; }, 30000))
        return ::testing::AssertionFailure()
               << "only " << rig.processing->Queue().Pushed() << " blocks received";
    return ::testing::AssertionSuccess();
}

// The current events of the log against the oracle over `samples`.
::testing::AssertionResult EveryEventRecorded(Rig& rig, uint64_t samples) {
    const auto oracle = rig.device->OracleEvents(samples);
    const sim::SampleContext context = rig.device->SignalContext();
    return pctruth::SameRecords(pctruth::OfType(Bytes(rig.Log()), kRecordCurrentEvent),
                                pctruth::OracleRecords(oracle, context.currentWord, context.voltageWord));
}

// A test that ends while the processing thread is held up (here by the page that takes its notice
// of each record, at the first one), stopped or by a failed stream, still processes every block
// received before its end: its log, its totals and its elapsed time cover all of them.
// Meanwhile the blocks left are counted.
TEST_F(PcProcessingTest, ATestEndedWithABacklogProcessesEveryBlockReceivedBeforeItsEnd) {
    constexpr uint64_t kMs = 3000;
    struct Case {
        const char* what;
        std::function<void(Rig&)> end;
        QStringList errors;
    };
    const Case cases[] = {
        {"stopped", [](Rig& rig) { rig.processing->StopTest(); }, {}},
        {"the stream fails",
         [](Rig& rig) {
             rig.device->InjectFault({sim::FaultKind::BadMarker, 1});  // the next block
             rig.LiftFeedLimit();
         },
         {QString::fromUtf8(Capture::kTransferErrorText)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>());
        UseTheDevicesConfiguration(rig);
        std::mutex mutex;
        std::condition_variable released;
        bool held = true;
        QObject::connect(
            rig.processing.get(), &Processing::UpdateEvents, &rig.receiver,
            [&] {
                std::unique_lock<std::mutex> lock(mutex);
                released.wait(lock, [&] { return !held; });
            },
            Qt::DirectConnection);
        auto release = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                held = false;
            }
            released.notify_all();
        };
        struct Release {
            std::function<void()> release;
            ~Release() { release(); }
        } releaseAtEnd{release};

        ASSERT_TRUE(Receive(rig, kMs));
        const size_t before = rig.statuses.size();
        c.end(rig);
        ASSERT_TRUE(WaitFor([&] { return !rig.processing->IsTestRunning(); }));
        EXPECT_GT(rig.processing->BlocksPending(), kMs / 2);
        EXPECT_FALSE(rig.processing->IsIdle());
        release();
        rig.LiftFeedLimit();
        ASSERT_TRUE(WaitFor([&] {
            return rig.processing->IsIdle() && rig.statuses.size() > before &&
                   rig.statuses.back().test_running == 0 && rig.errors.size() == c.errors.size();
        }));
        rig.StopFeeding();
        EXPECT_EQ(rig.errors, c.errors);
        EXPECT_EQ(rig.processing->BlocksPending(), 0u);
        EXPECT_EQ(rig.processing->SamplesProcessed(), kMs * 1000);
        EXPECT_TRUE(EveryEventRecorded(rig, kMs * 1000));
        const TestStatus& last = rig.statuses.back();
        EXPECT_EQ(last.elapsed_time, kMs / 1000);
        EXPECT_EQ(last.category_status[0].num_events, kMs);
        KvanData saved{nullptr};
        LoadTestData(saved, rig.Folder() + "/results.tst");
        EXPECT_EQ(saved.mt303.GetCount(), rig.kvan.GetData()->mt303.GetCount());
        EXPECT_EQ(saved.mt302.Image().elapsed_time, kMs / 1000);
    }
}

// On a disk that takes no file for the time being, under a user's limit of open files, the
// processing thread never waits for it: a test longer than the waveform files' room (a small one
// here) records every event it receives, the files beyond that room are left out and counted.
// Stopped, the test's final status (whose count is the log's) comes while its files are still
// being written. A double-click on an event whose file is still queued, or was left out, says so,
// and hands no path to the capture program; once the file is written, it does.
TEST_F(PcProcessingTest, ADiskThatCannotKeepUpCostsFilesNeverEvents) {
    constexpr uint64_t kRoom = 1000;
    constexpr uint64_t kMs = 3000;
    UsualFileLimit limit;
    GatedSync disk;
    Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>(), true, kTimeoutMs, &disk, kRoom);
    GateOpener opener{disk};
    UseTheDevicesConfiguration(rig);
    QStringList messages;
    pcprocessing::SetMessageHook([&](const QString&, const QString& text) { messages << text; });
    struct Unhook {
        ~Unhook() { pcprocessing::SetMessageHook(nullptr); }
    } unhook;

    ASSERT_TRUE(Receive(rig, kMs));
    // Processed as it comes, whatever the disk does.
    ASSERT_TRUE(WaitFor([&] { return rig.processing->SamplesProcessed() == kMs * 1000; }, 30000))
        << rig.processing->SamplesProcessed() << " samples processed";
    const size_t before = rig.statuses.size();
    rig.processing->StopTest();
    rig.LiftFeedLimit();
    ASSERT_TRUE(
        WaitFor([&] { return rig.statuses.size() > before && rig.statuses.back().test_running == 0; }));
    EXPECT_GT(rig.processing->WaveformFilesPending(), 0u);
    EXPECT_TRUE(EveryEventRecorded(rig, kMs * 1000));
    const TestStatus final = rig.statuses.back();
    EXPECT_EQ(final.category_status[0].num_events, kMs);
    EXPECT_EQ(pctruth::OfType(Bytes(rig.Log()), kRecordCurrentEvent).size(), size_t(kMs));
    const uint64_t skipped = rig.processing->WaveformFilesSkipped();
    EXPECT_GE(skipped, kMs - kRoom);

    // The first event's file is still queued; the last event's was left out.
    const auto log = rig.Log();
    int first = -1, last = -1;
    for (int i = 0; i < int(log.size()); ++i)
        if (log[size_t(i)].type == kRecordCurrentEvent) {
            first = first < 0 ? i : first;
            last = i;
        }
    ASSERT_GE(first, 0);
    EXPECT_EQ(rig.processing->WaveformFile(first), pcprocessing::WaveformFileState::kQueued);
    EXPECT_EQ(rig.processing->WaveformFile(last), pcprocessing::WaveformFileState::kSkipped);
    os::LocalPipeServer viewer(pcprocessing::kBrisolentPipeName);
    ASSERT_TRUE(viewer.Listen());
    rig.processing->OpenEventWaveform(first);
    rig.processing->OpenEventWaveform(last);
    EXPECT_EQ(messages, (QStringList{Processing::kWaveformQueuedText, Processing::kWaveformSkippedText}));
    std::string path;
    EXPECT_EQ(viewer.Next(&path, 0), os::PipeReadResult::kTimeout);

    disk.Open();
    ASSERT_TRUE(WaitFor([&] { return rig.processing->IsIdle(); }, 60000));
    rig.StopFeeding();
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();
    EXPECT_EQ(rig.processing->WaveformFilesSkipped(), skipped);
    EXPECT_EQ(rig.processing->WaveformFilesFailed(), 0u);
    EXPECT_EQ(rig.processing->WaveformFile(first), pcprocessing::WaveformFileState::kWritten);
    EXPECT_TRUE(Exists(rig.Folder() + "/waveform" + std::to_string(first + 1) + ".cap"));
    EXPECT_FALSE(Exists(rig.Folder() + "/waveform" + std::to_string(last + 1) + ".cap"));
    messages.clear();
    rig.processing->OpenEventWaveform(first);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(viewer.Next(&path, 1000), os::PipeReadResult::kMessage);
    EXPECT_EQ(path, rig.Folder() + "/waveform" + std::to_string(first + 1) + ".cap");
    // A loaded test's folder is not the engine's: a file that is there is handed over; one that
    // is not (left out, or lost to a kill while the files were saved) is said to be missing, in
    // the program's words, and not handed over for the capture program to call invalid.
    const std::string loaded = dir.File("loaded");
    ASSERT_EQ(mkdir(loaded.c_str(), 0700), 0);
    const std::string firstName = "/waveform" + std::to_string(first + 1) + ".cap";
    ASSERT_EQ(link((rig.Folder() + firstName).c_str(), (loaded + firstName).c_str()), 0);
    rig.processing->SetResultsFolder(QString::fromStdString(loaded));
    rig.processing->OpenEventWaveform(first);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(viewer.Next(&path, 1000), os::PipeReadResult::kMessage);
    EXPECT_EQ(path, loaded + firstName);
    rig.processing->OpenEventWaveform(last);
    const std::string lastPath = loaded + "/waveform" + std::to_string(last + 1) + ".cap";
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(Processing::kWaveformMissingText) + "\n" +
                                    QString::fromStdString(lastPath)});
    EXPECT_EQ(viewer.Next(&path, 200), os::PipeReadResult::kTimeout);
}

std::vector<std::string> TemporaryNames(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (pcprocessing::IsTemporaryWaveformName(e->d_name))
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// The records go to disk first: once the blocks received are processed, results.tst is saved
// whole (the final status and every record) while the disk still holds every waveform file. A
// kill then leaves the folder as it stands (here: its entries linked into a folder that nobody
// holds): the next start removes the kill's temporaries and keeps results.tst.
TEST_F(PcProcessingTest, ResultsAreSavedBeforeTheWaveformFilesSoAKillDuringThemKeepsEveryRecord) {
    constexpr uint64_t kMs = 2000;
    GatedSync disk;
    Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>(), true, kTimeoutMs, &disk);
    GateOpener opener{disk};
    UseTheDevicesConfiguration(rig);
    ASSERT_TRUE(Receive(rig, kMs));
    ASSERT_TRUE(WaitFor([&] { return rig.processing->SamplesProcessed() == kMs * 1000; }, 30000));
    rig.processing->StopTest();
    rig.LiftFeedLimit();
    const std::string folder = rig.Folder();
    ASSERT_TRUE(WaitFor([&] { return Exists(folder + "/results.tst"); }, 30000));
    ASSERT_TRUE(WaitFor([&] { return disk.Waiting() > 0; }));
    EXPECT_EQ(rig.processing->WaveformFilesPending(), kMs);  // not one file is in place
    EXPECT_FALSE(rig.processing->IsIdle());
    const std::vector<std::string> temporaries = TemporaryNames(folder);
    EXPECT_FALSE(temporaries.empty());

    KvanData saved{nullptr};
    LoadTestData(saved, folder + "/results.tst");
    EXPECT_EQ(saved.mt303.GetCount(), rig.kvan.GetData()->mt303.GetCount());
    EXPECT_TRUE(EveryEventRecorded(rig, kMs * 1000));
    std::vector<EventRecord> savedLog;
    for (uint32_t i = 0; i < saved.mt303.GetCount(); ++i)
        savedLog.push_back(saved.mt303.Record(i));
    EXPECT_TRUE(pctruth::SameRecords(Bytes(savedLog), Bytes(rig.Log())));
    const TestStatus& status = saved.mt302.Image();
    EXPECT_EQ(status.test_running, 0);
    EXPECT_EQ(status.flags & kStatusFromPcProcessing, kStatusFromPcProcessing);
    EXPECT_EQ(status.category_status[0].num_events, kMs);
    EXPECT_EQ(status.elapsed_time, kMs / 1000);

    // The folder as a kill leaves it.
    const std::string killed = dir.File("results/KvanTest_01-01-2020_00-00-00");
    ASSERT_EQ(mkdir(killed.c_str(), 0700), 0);
    for (const std::string& name : TemporaryNames(folder))
        ASSERT_EQ(link((folder + "/" + name).c_str(), (killed + "/" + name).c_str()), 0) << name;
    ASSERT_EQ(link((folder + "/results.tst").c_str(), (killed + "/results.tst").c_str()), 0);
    disk.Open();
    ASSERT_TRUE(WaitFor([&] { return rig.processing->IsIdle(); }, 60000));
    EXPECT_TRUE(TemporaryNames(folder).empty());
    ASSERT_FALSE(TemporaryNames(killed).empty());

    rig.processing->StartTest();
    EXPECT_TRUE(WaitFor([&] { return TemporaryNames(killed).empty(); }));
    ASSERT_TRUE(rig.Stop());
    rig.StopFeeding();
    KvanData kept{nullptr};
    LoadTestData(kept, killed + "/results.tst");
    EXPECT_EQ(kept.mt303.GetCount(), saved.mt303.GetCount());
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();
}

// A test data file of a running test, loaded and checked: it loads; its status is the running
// test's, counting exactly the current events among its records, which are the first records of
// the engine's log. Returns the number of records, or -1.
int64_t LoadRunningResults(Rig& rig, const std::string& path) {
    KvanData saved{nullptr};
    try {
        LoadTestData(saved, path);
    } catch (const KyException& e) {
        ADD_FAILURE() << e.What();
        return -1;
    }
    const TestStatus& status = saved.mt302.Image();
    EXPECT_EQ(status.test_running, 1);
    EXPECT_EQ(status.flags & kStatusFromPcProcessing, kStatusFromPcProcessing);
    uint64_t counted = 0;
    for (const CategoryStatus& c : status.category_status)
        counted += c.num_events;
    const uint32_t n = saved.mt303.GetCount();
    const cMT303& log = rig.kvan.GetData()->mt303;
    if (n > log.GetCount()) {
        ADD_FAILURE() << n << " records saved, " << log.GetCount() << " in the log";
        return -1;
    }
    uint64_t events = 0;
    for (uint32_t i = 0; i < n; ++i) {
        events += saved.mt303.Record(i).type == kRecordCurrentEvent;
        if (std::memcmp(&saved.mt303.Record(i), &log.Record(i), sizeof(EventRecord)) != 0) {
            ADD_FAILURE() << "record " << i << " differs from the log's";
            return -1;
        }
    }
    EXPECT_EQ(counted, events);
    return n;
}

// While a PC test runs, its results.tst is on disk and replaced as the test goes on: whenever it
// is looked at it loads whole, with the records so far and the status that counts them, never
// fewer than before; it comes up to the records of a moment ago within the interval. At the end
// the test's own save replaces it with the whole test, and no temporary is left.
// The processing thread goes on meanwhile, and the waveform files keep to their own disk (here
// one that takes none until the end).
TEST_F(PcProcessingTest, ARunningTestIsSavedAsItRunsUpToARecentPoint) {
    GatedSync waveformDisk;
    Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>(10), true, kTimeoutMs, &waveformDisk,
            100);
    GateOpener opener{waveformDisk};
    UseTheDevicesConfiguration(rig);
    rig.processing->SetRunningSaveInterval(std::chrono::milliseconds(100));
    rig.StartFeeding();
    rig.processing->StartTest();
    const std::string folder = rig.Folder();
    const std::string path = folder + "/results.tst";

    int64_t seen = 0;
    int looks = 0;
    auto look = [&] {
        if (!Exists(path))
            return int64_t(-1);
        const int64_t n = LoadRunningResults(rig, path);
        EXPECT_GE(n, seen);
        seen = n;
        ++looks;
        return n;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            look();
            return (rig.processing->RunningSaves().saves >= 3 && seen > 0) || HasFailure();
        },
        30000));
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(rig.processing->IsTestRunning());
    const uint32_t recent = rig.kvan.GetData()->mt303.GetCount();
    EXPECT_TRUE(WaitFor([&] { return look() >= recent || HasFailure(); }, 30000))
        << "results.tst never came up to the " << recent << " records of a moment ago";
    EXPECT_GT(looks, 2);
    EXPECT_FALSE(rig.processing->ResultsSaved());

    waveformDisk.Open();
    ASSERT_TRUE(rig.Stop());
    rig.StopFeeding();
    EXPECT_TRUE(rig.processing->ResultsSaved());
    KvanData saved{nullptr};
    LoadTestData(saved, path);
    EXPECT_EQ(saved.mt303.GetCount(), rig.kvan.GetData()->mt303.GetCount());
    EXPECT_EQ(saved.mt302.Image().test_running, 0);
    const pcprocessing::ResultsSaver::Figures saves = rig.processing->RunningSaves();
    EXPECT_EQ(saves.failures, 0u);
    EXPECT_GE(saves.interval, std::chrono::milliseconds(100));
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();
    for (const std::string& name : FolderEntries(folder))
        EXPECT_EQ(name.find("results.tst.tmp"), std::string::npos) << name;
}

// A save of the running test that fails (a full disk) is neither shown nor stops the test, and
// leaves no file behind; the next one, once the disk has room, writes the test up to then. The
// test's final save that fails is still reported, and the records stay in the facade.
TEST_F(PcProcessingTest, AFailedSaveWhileTheTestRunsIsTriedAgainQuietly) {
    Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>(10));
    UseTheDevicesConfiguration(rig);
    rig.processing->SetRunningSaveInterval(std::chrono::milliseconds(100));
    rig.StartFeeding();
    std::string path;
    constexpr rlim_t kFull = 1024;  // less than a test data file without records
    filetest::WithFileSizeLimit(kFull, [&] {
        rig.processing->StartTest();
        path = rig.Folder() + "/results.tst";
        // Two saves failed, and a status that counts events was published.
        ASSERT_TRUE(WaitFor([&] {
            return rig.processing->RunningSaves().failures >= 2 && !rig.statuses.empty() &&
                   rig.statuses.back().category_status[0].num_events > 0;
        }));
        EXPECT_EQ(rig.processing->RunningSaves().saves, 0u);
        EXPECT_TRUE(rig.processing->IsTestRunning());
        for (const std::string& name : FolderEntries(rig.Folder()))
            EXPECT_EQ(name.find("results.tst"), std::string::npos) << name;
    });
    ASSERT_TRUE(WaitFor([&] { return rig.processing->RunningSaves().saves >= 1; }));
    const int64_t saved = LoadRunningResults(rig, path);
    EXPECT_GT(saved, 0);
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();

    filetest::WithFileSizeLimit(kFull, [&] {
        ASSERT_TRUE(rig.Stop());
        ASSERT_TRUE(WaitFor([&] { return !rig.errors.isEmpty(); }));
    });
    rig.StopFeeding();
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.errors[0].contains(QString::fromStdString(path))) << rig.errors[0].toStdString();
    EXPECT_FALSE(rig.processing->ResultsSaved());
    // Every record is still in the facade, as the final status counts them.
    uint64_t counted = 0, events = 0;
    for (const CategoryStatus& c : rig.statuses.back().category_status)
        counted += c.num_events;
    for (const EventRecord& r : rig.Log())
        events += r.type == kRecordCurrentEvent;
    EXPECT_EQ(counted, events);
    EXPECT_GT(int64_t(rig.Log().size()), saved);
    // The file on disk is the last save of the running test, whole, and the report says what it
    // lacks.
    const int64_t onDisk = LoadRunningResults(rig, path);
    EXPECT_GE(onDisk, saved);
    pcprocessing::ResultsSaver::Figures inFile;
    inFile.saves = 1;
    inFile.records = uint32_t(onDisk);
    const std::string lacks = Processing::ResultsOnDiskText(false, inFile, uint32_t(rig.Log().size()));
    EXPECT_TRUE(rig.errors[0].endsWith(QString::fromStdString("  " + lacks))) << rig.errors[0].toStdString();
}

// After the test's own save of its results.tst failed, the text says what is at the file's path:
// the save's own file, in place but not confirmed stored; or, when the save placed nothing, what
// the saves of the running test left, stored or only in place. For tests of many records, of one
// and of none, and for a save that holds none of them or lacks only the last, the counts read as
// they should (never "0 of" or "the last 1"). The test's own file in place follows a failure
// that says the system could not confirm it is stored, so it does not say so again.
TEST(ResultsOnDiskText, SaysWhatIsAtTheFilesPath) {
    auto running = [](uint64_t saves, uint32_t records, bool unconfirmed) {
        pcprocessing::ResultsSaver::Figures f;
        f.saves = saves;
        f.records = records;
        f.unconfirmed = unconfirmed;
        return f;
    };
    const pcprocessing::ResultsSaver::Figures none = running(0, 0, false);
    const std::string notConfirmed =
        "The system could not confirm it is stored: it may not survive a power cut.";
    const struct {
        const char* what;
        bool finalInPlace;
        pcprocessing::ResultsSaver::Figures saves;
        uint32_t records;
        std::string text;
    } cases[] = {
        {"the test's own file in place", true, running(3, 57, true), 82,
         "The file in place holds all 82 records of the test and its status at the end, but it may not "
         "survive a power cut."},
        {"the test's own file of one record in place", true, none, 1,
         "The file in place holds the test's only record and its status at the end, but it may not survive "
         "a power cut."},
        {"the test's own file without records in place", true, none, 0,
         "The file in place holds the test's status at the end (the test has no records), but it may not "
         "survive a power cut."},
        {"no file", false, none, 82, "The file is not on disk: none of the test's 82 records were saved."},
        {"no file of one record", false, none, 1,
         "The file is not on disk: the test's only record was not saved."},
        {"no file of a test without records", false, none, 0,
         "The file is not on disk: the test's status was not saved (the test has no records)."},
        {"a running save on disk", false, running(4, 57, false), 100,
         "The file on disk was saved while the test ran: it holds 57 of the test's 100 records and lacks the "
         "last 43."},
        {"a running save on disk before the only record", false, running(4, 0, false), 1,
         "The file on disk was saved while the test ran: it lacks the test's only record."},
        {"a running save on disk before the first record", false, running(4, 0, false), 5,
         "The file on disk was saved while the test ran: it holds none of the test's 5 records."},
        {"a running save on disk before the last record", false, running(4, 4, false), 5,
         "The file on disk was saved while the test ran: it holds 4 of the test's 5 records and lacks the "
         "last one."},
        {"a running save of every record on disk", false, running(4, 100, false), 100,
         "The file on disk was saved while the test ran: it holds all 100 records of the test, but not its "
         "status at the end."},
        {"a running save of the only record on disk", false, running(4, 1, false), 1,
         "The file on disk was saved while the test ran: it holds the test's only record, but not its "
         "status at the end."},
        {"a running save of a test without records on disk", false, running(4, 0, false), 0,
         "The file on disk was saved while the test ran: it lacks only the test's status at the end (the "
         "test has no records)."},
        {"a running save in place", false, running(4, 57, true), 100,
         "The file in place was saved while the test ran: it holds 57 of the test's 100 records and lacks "
         "the last 43.  " +
             notConfirmed},
        {"a running save in place before the only record", false, running(4, 0, true), 1,
         "The file in place was saved while the test ran: it lacks the test's only record.  " + notConfirmed},
        {"a running save in place before the first record", false, running(4, 0, true), 2,
         "The file in place was saved while the test ran: it holds none of the test's 2 records.  " +
             notConfirmed},
        {"a running save in place before the last record", false, running(4, 1, true), 2,
         "The file in place was saved while the test ran: it holds 1 of the test's 2 records and lacks the "
         "last one.  " +
             notConfirmed},
        {"a running save of every record in place", false, running(4, 100, true), 100,
         "The file in place was saved while the test ran: it holds all 100 records of the test, but not its "
         "status at the end.  " +
             notConfirmed},
        {"a running save of the only record in place", false, running(4, 1, true), 1,
         "The file in place was saved while the test ran: it holds the test's only record, but not its "
         "status at the end.  " +
             notConfirmed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Processing::ResultsOnDiskText(c.finalInPlace, c.saves, c.records), c.text) << c.what;
}

// A test whose folder cannot be flushed (its files can): its own save renames the whole test into
// place and fails, and the failure says that the file there holds it all but is not confirmed
// stored. When the disk is full at the stop too, the file there is the running test's last save,
// in place and not confirmed either. The records count as not saved in both.
TEST_F(PcProcessingTest, AFileInPlaceWhoseFolderIsNotFlushedIsToldAsSuch) {
    for (const bool fullAtTheStop : {false, true}) {
        SCOPED_TRACE(fullAtTheStop ? "full at the stop" : "folder not flushed");
        Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>(10));
        UseTheDevicesConfiguration(rig);
        UnflushedFolderSync folderFails;
        rig.processing->SetRunningSaveInterval(std::chrono::milliseconds(100), &folderFails);
        // 1.5 s of signal: the running saves hold the records of the status of the first second.
        rig.kvan.GetProtocol()->SetTimeout(30000);
        rig.FeedUpTo(1500);
        ASSERT_TRUE(rig.RunFor(1500000));
        const std::string path = rig.Folder() + "/results.tst";
        ASSERT_TRUE(WaitFor([&] { return rig.processing->RunningSaves().records > 0; }));
        EXPECT_TRUE(rig.processing->RunningSaves().unconfirmed);

        ::testing::AssertionResult stopped = ::testing::AssertionFailure();
        if (fullAtTheStop) {
            constexpr rlim_t kFull = 1024;  // less than a test data file without records
            filetest::WithFileSizeLimit(kFull, [&] { stopped = rig.StopProcessing(); });
        } else {
            stopped = rig.StopProcessing();
        }
        rig.LiftFeedLimit();
        ASSERT_TRUE(stopped);
        ASSERT_TRUE(WaitFor([&] { return !rig.errors.isEmpty() && rig.processing->GetCapture()->IsIdle(); }));
        rig.StopFeeding();
        ASSERT_EQ(rig.errors.size(), 1);
        EXPECT_FALSE(rig.processing->ResultsSaved());

        const uint32_t records = uint32_t(rig.Log().size());
        KvanData saved{nullptr};
        LoadTestData(saved, path);
        const uint32_t inFile = saved.mt303.GetCount();
        std::string expected;
        if (fullAtTheStop) {
            ASSERT_LT(inFile, records);
            EXPECT_EQ(saved.mt302.Image().test_running, 1);
            pcprocessing::ResultsSaver::Figures running;
            running.saves = 1;
            running.records = inFile;
            running.unconfirmed = true;
            expected = "Could not write test data file '" + path + "'. System Error: 1B (File too large).  " +
                       Processing::ResultsOnDiskText(false, running, records);
        } else {
            EXPECT_EQ(inFile, records);
            EXPECT_EQ(saved.mt302.Image().test_running, 0);
            expected = "Could not confirm that test data file '" + path +
                       "' is stored. System Error: 1F (Input/output error).  The file in place holds all " +
                       std::to_string(records) +
                       " records of the test and its status at the end, but it may not survive a power cut.";
        }
        EXPECT_EQ(rig.errors[0].toStdString(), expected);
        for (const std::string& name : FolderEntries(rig.Folder()))
            EXPECT_EQ(name.find("results.tst.tmp"), std::string::npos) << name;
    }
}

// A save of the running test held up by its disk holds up nothing else: the processing thread
// goes on recording events. A stop meanwhile ends the test, whose own save waits for the one in
// progress and so is the last one written: the file holds the whole test.
TEST_F(PcProcessingTest, ASaveHeldUpByTheDiskNeverHoldsUpTheProcessingThread) {
    Rig rig(dir, RealTimeByHand(), std::make_unique<PulseInEveryBlock>(10));
    UseTheDevicesConfiguration(rig);
    GatedSync resultsDisk;
    GateOpener opener{resultsDisk};
    rig.processing->SetRunningSaveInterval(std::chrono::milliseconds(100), &resultsDisk);
    rig.StartFeeding();
    rig.processing->StartTest();
    ASSERT_TRUE(WaitFor([&] { return resultsDisk.Waiting() > 0; }));
    const uint64_t samples = rig.processing->SamplesProcessed();
    const uint32_t records = rig.kvan.GetData()->mt303.GetCount();
    EXPECT_TRUE(WaitFor([&] {
        return rig.processing->SamplesProcessed() >= samples + 3000000 &&
               rig.kvan.GetData()->mt303.GetCount() > records + 100;
    }));
    EXPECT_EQ(resultsDisk.Waiting(), 1);
    EXPECT_EQ(rig.processing->RunningSaves().saves, 0u);

    // Were the test's own save not to wait, it would be on disk and the engine idle at once, and
    // the save in progress would then put an older file in its place.
    rig.processing->StopTest();
    EXPECT_FALSE(WaitFor([&] { return rig.processing->IsIdle(); }, 2000));
    EXPECT_EQ(resultsDisk.Waiting(), 1);
    resultsDisk.Open();
    ASSERT_TRUE(rig.Stop());
    rig.StopFeeding();
    EXPECT_EQ(rig.processing->RunningSaves().saves, 1u);
    EXPECT_TRUE(rig.processing->ResultsSaved());
    KvanData saved{nullptr};
    LoadTestData(saved, rig.Folder() + "/results.tst");
    EXPECT_EQ(saved.mt303.GetCount(), rig.kvan.GetData()->mt303.GetCount());
    EXPECT_EQ(saved.mt302.Image().test_running, 0);
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();
}

}  // namespace
