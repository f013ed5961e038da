// The whole PC Processing chain: the simulated device streaming as fast as it is read (fast
// pacing) -> the in-process USB driver -> InterfaceUsb -> BulkRead -> block queue -> Processing,
// with its waveform files and results.tst in a folder on a disk (file_io.h). On the device's
// default signal (about 5 events a second), 60 s: the speed as a multiple of real time, the
// longest backlog of the queue and the allocations per block of the library (the simulated device
// and its driver not counted) once the stream runs. On a signal of 1,000 events a second, 20 s:
// the speed up to the moment the test is saved and every waveform file kept is on disk, against
// the default signal's, and the files left out because the disk fell behind the stream. Then the
// device at its own pace (real time), 1,000 events a second for 60 s, on a disk of 200 flushes a
// second: the events recorded of those sent, the waveform files saved, the peak memory and its
// growth once the waveform files' bound is reached. Then the same for 10 s with the disk kept slow
// after the stop: the time from the stop to results.tst on disk against the time to the last
// waveform file in place. Last, a test whose log grows to a million records, at the device's pace
// on a disk of 200 flushes and 20 MB a second, with its results.tst saved as it runs against the
// same test without those saves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "alloc_counter.h"
#include "d2xx/d2xx.h"
#include "figures.h"
#include "file_io.h"
#include "kvan/capture_file.h"
#include "kvan/kvan.h"
#include "kvan/pc_processing.h"
#include "kvan/pc_results_saver.h"
#include "kvan/test_data_file.h"
#include "memory_use.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"
#include "uncounted_driver.h"
#include "waveform_check.h"

namespace {

constexpr uint64_t kSeconds = 60;
constexpr uint64_t kEventSeconds = 20;
// Allocations are counted from this second of signal on, when the pool and the lists are warm.
constexpr uint64_t kWarmSeconds = 5;

// 1,000 events a second: 1 µA with a little ripple, and in every millisecond block k a pulse of
// 5 mA (and k mod 997 µA more, so that each event's file can be told from its neighbours') for 50 µs (250
// nA·s, above the streaming defaults' 100 nA·s) at a place of its own between 50 and 900 µs into the
// block; 3.3 V less 1.5 ohm x I. Every event is kept and gets its waveform file of one block (two when it
// ends in the next). From block `firstBlock` on; the blocks before it are quiet.
class EventEveryMillisecond : public sim::SignalModel {
public:
    explicit EventEveryMillisecond(uint64_t firstBlock = 0) : m_firstBlock(firstBlock) {}
    void Generate(uint64_t first, size_t n, const sim::SampleContext& context, int32_t* counts,
                  uint16_t* words) override {
        if (!m_valid || context != m_context) {
            m_context = context;
            m_valid = true;
            m_quiet[0] = sim::CurrentToCount(950, context);
            m_quiet[1] = sim::CurrentToCount(1050, context);
            m_pulseBlock = UINT64_MAX;
            m_quietWord = sim::VoltageToCount(3300.0, context);
            m_pulseWord = sim::VoltageToCount(3300.0 - 1.5 * 5.0, context);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint64_t s = first + i;
            const uint64_t block = s / 1000, at = s % 1000;
            const uint64_t start = 50 + sim::SplitMix64(block) % 850;
            const bool pulse = block >= m_firstBlock && at >= start && at < start + 50;
            if (pulse && block != m_pulseBlock) {
                m_pulseBlock = block;
                m_pulse = sim::CurrentToCount(5000000.0 + double(block % 997) * 1000.0, m_context, true);
            }
            counts[i] = pulse ? m_pulse : m_quiet[s & 1];
            words[i] = pulse ? m_pulseWord : m_quietWord;
        }
    }
    std::unique_ptr<sim::SignalModel> NoiseFree() const override {
        return std::make_unique<EventEveryMillisecond>(m_firstBlock);
    }

private:
    uint64_t m_firstBlock;
    bool m_valid = false;
    sim::SampleContext m_context;
    int32_t m_quiet[2] = {};
    int32_t m_pulse = 0;
    uint64_t m_pulseBlock = UINT64_MAX;  // the block m_pulse is of
    uint16_t m_quietWord = 0, m_pulseWord = 0;
};

// The simulated device on the in-process driver, the facade and the engine over it. The device
// streams as fast as it is read, or at its own pace (real time); the engine's waveform files go to
// disk through `disk` (null: the system's way).
struct Chain {
    Chain(const std::string& dir, std::unique_ptr<sim::SignalModel> signal, bool ownPace = false,
          CaptureFileSync* disk = nullptr) {
        setenv("KESTRIVANE_REGISTRY", (dir + "/registry.reg").c_str(), 1);
        sim::SimConfig config;
        config.pacing = ownPace ? sim::Pacing::RealTime : sim::Pacing::Fast;
        if (ownPace)
            config.clockMode = sim::ClockMode::RealTime;
        device = std::make_shared<sim::SimDevice>(config, std::move(signal));
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(&kybench::kUncountedDriver);
        kvan = std::make_unique<Kvan>();
        processing = std::make_unique<pcprocessing::Processing>(kvan.get(), nullptr, disk);
        kvan->SetTestDirectory(dir);
    }
    ~Chain() {
        processing.reset();
        kvan.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }
    void WaitForSamples(uint64_t samples) const {
        while (processing->SamplesProcessed() < samples)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Current events in the log.
    uint32_t Events() const {
        const cMT303& log = kvan->GetData()->mt303;
        uint32_t events = 0;
        for (uint32_t n = 0; n < log.GetCount(); ++n)
            events += log.Record(n).type == kRecordCurrentEvent;
        return events;
    }
    // The waveform files of the test checked against its log; those the engine left out must not
    // be there.
    kybench::WaveformCheck CheckFiles() const {
        return kybench::CheckWaveformFiles(
            processing->ResultsFolder().toStdString(), kvan->GetData()->mt303, [this](uint32_t record) {
                return processing->WaveformFile(int(record)) == pcprocessing::WaveformFileState::kSkipped;
            });
    }
    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<Kvan> kvan;
    std::unique_ptr<pcprocessing::Processing> processing;
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The default signal (1 µA with noise and a 1.5 mA wake-up of 300 µs every 200 ms, about 5
// events a second) for 60 s.
void BM_Chain(benchmark::State& state) {
    kybench::DiskFolder dir;
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);  // as the figure it is the baseline of
    if (!limit.Ok()) {
        state.SkipWithError("the limit of open files cannot be set");
        return;
    }
    for (auto _ : state) {
        Chain chain(dir.Path(), nullptr);
        pcprocessing::Processing& processing = *chain.processing;
        const auto start = std::chrono::steady_clock::now();
        processing.StartTest();
        chain.WaitForSamples(kWarmSeconds * 1000000);
        const uint64_t allocations = kybench::Allocations();
        const uint64_t made = processing.Queue().Pool().Made();
        const uint64_t warm = processing.SamplesProcessed();
        chain.WaitForSamples(kSeconds * 1000000);
        const uint64_t allocated = kybench::Allocations() - allocations;
        const double blocks = double(processing.SamplesProcessed() - warm) / 1000;
        // New blocks are made only when the backlog of the queue reaches a new high (the
        // streaming thread runs ahead while the processing thread waits for a core); at the
        // device's pace the backlog stays at a block or two.
        const double newBlocks = double(processing.Queue().Pool().Made() - made);
        state.counters["new_blocks"] = newBlocks;
        state.counters["other_allocs_per_block"] = (double(allocated) - newBlocks) / blocks;
        const double seconds = Since(start);
        const size_t backlog = processing.Queue().MaxSize();
        processing.StopTest();
        processing.WaitIdle(os::kInfinite);
        state.SetIterationTime(seconds);
        state.counters["x_real_time"] = double(kSeconds) / seconds;
        state.counters["max_backlog_blocks"] = double(backlog);
        // Blocks pile up at the streaming speed while the processing thread is held up (a
        // waveform file going to disk): the same hold-up at the device's own pace leaves a
        // backlog of one block per millisecond of it.
        state.counters["longest_hold_up_ms"] = double(backlog) * seconds / double(kSeconds);
        state.counters["records"] = double(chain.kvan->GetData()->mt303.GetCount());
    }
}
BENCHMARK(BM_Chain)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// 1,000 events a second for 20 s, the device streaming as fast as it is read: from the start of
// the test to the moment the engine is idle again, that is every waveform file kept and
// results.tst on disk; the signal processed up to then as a multiple of that time. The stream
// outruns the disk many times over, and the processing thread does not wait for it: the files the
// writer has no room for are left out, and counted. Under the usual limit of open files; every
// file is then checked against the log (waveform_check.h), and every event received must be
// recorded: otherwise there is no figure.
void BM_ChainEvents(benchmark::State& state) {
    kybench::DiskFolder dir;
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);
    if (!limit.Ok()) {
        state.SkipWithError("the limit of open files cannot be set");
        return;
    }
    for (auto _ : state) {
        Chain chain(dir.Path(), std::make_unique<EventEveryMillisecond>());
        pcprocessing::Processing& processing = *chain.processing;
        const auto start = std::chrono::steady_clock::now();
        processing.StartTest();
        chain.WaitForSamples(kEventSeconds * 1000000);
        processing.StopTest();
        processing.WaitIdle(os::kInfinite);
        const double seconds = Since(start);
        const double signal = double(processing.SamplesProcessed()) / 1e6;
        // One event in every block received.
        const uint64_t received = processing.SamplesProcessed() / 1000;
        const uint32_t events = chain.Events();
        const kybench::WaveformCheck check = chain.CheckFiles();
        state.SetIterationTime(seconds);
        state.counters["x_real_time"] = signal / seconds;
        state.counters["events_per_second"] = double(events) / signal;
        state.counters["files"] = double(check.files);
        state.counters["files_left_out"] = double(check.leftOut);
        state.counters["files_left_out_pct"] =
            100.0 * double(check.leftOut) / double(std::max<uint32_t>(events, 1));
        if (!check.problem.empty())
            state.SkipWithError(check.problem.c_str());
        else if (events != received || check.files + check.leftOut != events ||
                 check.leftOut != processing.WaveformFilesSkipped())
            state.SkipWithError("events or their waveform files are missing");
    }
}
BENCHMARK(BM_ChainEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A disk that takes about 200 flushes a second, as a USB stick or a busy laptop disk: each flush the
// waveform files ask for (the data of each file, each folder) waits its turn of 5 ms, one at a
// time. The files go to the page cache as ever; none is made durable. Lifted once the figure is
// taken, so that the files still queued go out at once. Given a bandwidth, a file's flush also
// takes the time to write its bytes at that rate.
class SlowDisk : public CaptureFileSync {
public:
    static constexpr std::chrono::microseconds kFlush{5000};

    explicit SlowDisk(double bytesPerSecond = 0) : m_bytesPerSecond(bytesPerSecond) {}
    void StartFiles(const int*, size_t) override {}
    void SyncFiles(const int* fds, size_t count, bool*) override {
        uint64_t bytes = 0;
        for (size_t i = 0; m_bytesPerSecond > 0 && i < count; ++i) {
            struct stat s;
            if (fstat(fds[i], &s) == 0)
                bytes += uint64_t(s.st_size);
        }
        Flush(count, bytes);
    }
    bool SyncFolder(const std::string&) override {
        Flush(1, 0);
        return true;
    }
    bool SyncPlacedFile(const std::string&) override {
        Flush(1, 0);
        return true;
    }
    void Lift() { m_lifted = true; }

private:
    void Flush(size_t count, uint64_t bytes) {
        if (m_lifted)
            return;
        const auto writing = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(m_bytesPerSecond > 0 ? double(bytes) / m_bytesPerSecond : 0.0));
        // Each flush takes its turn in the order the flushes came: the disk's time after those
        // before it.
        std::chrono::steady_clock::time_point done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_next = std::max(m_next, std::chrono::steady_clock::now()) + kFlush * count + writing;
            done = m_next;
        }
        std::this_thread::sleep_until(done);
    }

    const double m_bytesPerSecond;
    std::mutex m_mutex;  // one disk: one flush at a time
    std::chrono::steady_clock::time_point m_next{};
    std::atomic<bool> m_lifted{false};
};

constexpr uint64_t kSlowDiskSeconds = 60;

// The device at its own pace (real time), 1,000 events a second for 60 s, the waveform files on a
// disk of 200 flushes a second: far fewer files than events reach the disk, so the writer's room
// fills after some 25 s. Every event the device sent until the stop must be recorded; the files
// saved are those the disk took during the test and those queued at the stop (written once the
// disk is lifted; at 200 a second they would take about 100 s more). The resident memory is
// sampled every 100 ms: its peak, and how much it grew after the writer's room was full (the
// first file left out). Every file kept is checked against the log.
void BM_ChainSlowDisk(benchmark::State& state) {
    kybench::DiskFolder dir;
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);
    if (!limit.Ok()) {
        state.SkipWithError("the limit of open files cannot be set");
        return;
    }
    for (auto _ : state) {
        SlowDisk disk;
        Chain chain(dir.Path(), std::make_unique<EventEveryMillisecond>(), true, &disk);
        pcprocessing::Processing& processing = *chain.processing;
        const auto start = std::chrono::steady_clock::now();
        processing.StartTest();
        double peak = 0, atBound = 0, peakAfterBound = 0;
        bool late = false;
        while (processing.SamplesProcessed() < kSlowDiskSeconds * 1000000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const double rss = double(kybench::StatusKb("VmRSS")) / 1024;
            peak = std::max(peak, rss);
            if (atBound == 0 && processing.WaveformFilesSkipped() > 0)
                atBound = rss;
            else if (atBound > 0)
                peakAfterBound = std::max(peakAfterBound, rss);
            if (Since(start) > 3.0 * kSlowDiskSeconds) {
                late = true;
                break;
            }
        }
        processing.StopTest();
        const double sent = double(chain.device->BlocksGenerated()) / 2;  // a pulse in each 1000 samples
        const double seconds = Since(start);
        disk.Lift();
        processing.WaitIdle(os::kInfinite);
        const uint32_t events = chain.Events();
        const kybench::WaveformCheck check = chain.CheckFiles();
        state.SetIterationTime(seconds);
        state.counters["events_recorded_pct"] = 100.0 * double(events) / sent;
        state.counters["events_not_recorded"] = std::max(0.0, sent - double(events));
        state.counters["files_saved_pct"] =
            100.0 * double(check.files) / double(std::max<uint32_t>(events, 1));
        state.counters["files_left_out"] = double(check.leftOut);
        state.counters["peak_rss_mb"] = peak;
        state.counters["rss_growth_after_bound_mb"] =
            atBound > 0 ? std::max(0.0, peakAfterBound - atBound) : 0;
        state.counters["max_backlog_blocks"] = double(processing.Queue().MaxSize());
        if (late)
            state.SkipWithError("the engine fell behind the device");
        else if (!check.problem.empty())
            state.SkipWithError(check.problem.c_str());
        else if (check.files + check.leftOut != events)
            state.SkipWithError("waveform files are missing");
    }
}
BENCHMARK(BM_ChainSlowDisk)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

constexpr uint64_t kStopSeconds = 10;

// The device at its own pace, 1,000 events a second for 10 s, the waveform files on the disk of
// 200 flushes a second, which stays that slow after the stop: the files queued then (some 8,000)
// take it about 40 s more. From the stop: the time until results.tst is on disk (polled every
// millisecond; it holds every record of the test), and the time until the last waveform file is
// in place and the engine idle. A kill between the two loses files, never records.
void BM_ChainSlowDiskStop(benchmark::State& state) {
    kybench::DiskFolder dir;
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);
    if (!limit.Ok()) {
        state.SkipWithError("the limit of open files cannot be set");
        return;
    }
    auto exists = [](const std::string& path) {
        struct stat s;
        return stat(path.c_str(), &s) == 0;
    };
    for (auto _ : state) {
        SlowDisk disk;
        Chain chain(dir.Path(), std::make_unique<EventEveryMillisecond>(), true, &disk);
        pcprocessing::Processing& processing = *chain.processing;
        processing.StartTest();
        chain.WaitForSamples(kStopSeconds * 1000000);
        const std::string results = processing.ResultsFolder().toStdString() + "/results.tst";
        const uint64_t queued = processing.WaveformFilesPending();
        const auto stop = std::chrono::steady_clock::now();
        processing.StopTest();
        double toResults = -1;
        while (!processing.WaitIdle(1))
            if (toResults < 0 && exists(results))
                toResults = Since(stop);
        const double toLastFile = Since(stop);
        if (toResults < 0 && exists(results))
            toResults = toLastFile;
        state.SetIterationTime(toLastFile);
        state.counters["results_tst_after_stop_s"] = toResults;
        state.counters["last_file_after_stop_s"] = toLastFile;
        state.counters["files_queued_at_stop"] = double(queued);
        KvanData saved{nullptr};
        try {
            LoadTestData(saved, results);
        } catch (...) {
            state.SkipWithError("results.tst cannot be read");
            continue;
        }
        const kybench::WaveformCheck check = chain.CheckFiles();
        if (saved.mt303.GetCount() != chain.kvan->GetData()->mt303.GetCount())
            state.SkipWithError("results.tst does not hold every record");
        else if (!check.problem.empty())
            state.SkipWithError(check.problem.c_str());
    }
}
BENCHMARK(BM_ChainSlowDiskStop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A USB 2.0 stick: 200 flushes and 20 MB a second.
constexpr double kStickBytesPerSecond = 20e6;
// The device's first seconds are quiet: the log is filled meanwhile.
constexpr uint64_t kQuietSeconds = 2;
constexpr uint64_t kMillionSeconds = 40;
// Records put in the log before the events begin: with one event a millisecond for the measured
// seconds the log ends close to its million.
constexpr uint32_t kPrefilled = cMT303::kMaxRecords - (kMillionSeconds + 1) * 1000;

// A test whose log grows to about a million records, at the device's own pace, with its waveform
// files and the saves of its results.tst on the USB stick (SlowDisk with a bandwidth). A million
// events at the device's pace would take hours, so the log is filled first: the test's first 2 s of
// signal are quiet, and meanwhile (before the engine's first status, checked) 959,000 summary
// records are put into the facade's log, as if the test had run for a long time; then 1,000 events
// a second for 40 s, every one recorded, take it to 999,000. The saves while the test runs then
// write files of about 22 MB each. runningSaves: with them at the program's interval, or none
// (the baseline: an interval longer than the test).
void ChainMillionRecords(benchmark::State& state, bool runningSaves) {
    kybench::DiskFolder dir;
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);
    if (!limit.Ok()) {
        state.SkipWithError("the limit of open files cannot be set");
        return;
    }
    for (auto _ : state) {
        SlowDisk disk(kStickBytesPerSecond);
        Chain chain(dir.Path(), std::make_unique<EventEveryMillisecond>(kQuietSeconds * 1000), true, &disk);
        pcprocessing::Processing& processing = *chain.processing;
        processing.SetRunningSaveInterval(
            runningSaves ? pcprocessing::ResultsSaver::kInterval : std::chrono::hours(24), &disk);
        processing.StartTest();
        cMT303& log = chain.kvan->GetData()->mt303;
        EventRecord summary;
        std::memset(&summary, 0, sizeof summary);
        summary.type = kRecordScheduled;
        for (uint32_t n = 0; n < kPrefilled; ++n) {
            summary.time = n;
            log.Append(summary);
        }
        if (processing.SamplesProcessed() >= 1000000 || log.GetCount() != kPrefilled) {
            state.SkipWithError("the log was not filled before the test's first status");
            continue;
        }
        chain.WaitForSamples(kQuietSeconds * 1000000);
        const auto start = std::chrono::steady_clock::now();
        const uint64_t samplesAtStart = processing.SamplesProcessed();
        processing.Queue().ResetMaxSize();  // the backlog of the measured seconds
        bool late = false;
        while (processing.SamplesProcessed() < (kQuietSeconds + kMillionSeconds) * 1000000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Since(start) > 3.0 * kMillionSeconds) {
                late = true;
                break;
            }
        }
        const double seconds = Since(start);
        const double speed = double(processing.SamplesProcessed() - samplesAtStart) / 1e6 / seconds;
        const pcprocessing::ResultsSaver::Figures saves = processing.RunningSaves();
        // The file the saves left, as a kill now would leave it.
        const std::string results = processing.ResultsFolder().toStdString() + "/results.tst";
        uint32_t inFile = 0;
        bool readable = !runningSaves;
        if (runningSaves) {
            KvanData saved{nullptr};
            try {
                LoadTestData(saved, results);
                inFile = saved.mt303.GetCount();
                readable = true;
            } catch (...) {
            }
        }
        processing.StopTest();
        disk.Lift();
        processing.WaitIdle(os::kInfinite);
        // Every event in the blocks processed is recorded: one a block after the quiet ones.
        const uint64_t blocks = processing.SamplesProcessed() / 1000;
        const uint64_t received = blocks > kQuietSeconds * 1000 ? blocks - kQuietSeconds * 1000 : 0;
        const uint32_t events = chain.Events();
        state.SetIterationTime(seconds);
        state.counters["x_real_time"] = speed;
        state.counters["events_recorded_pct"] =
            100.0 * double(events) / double(std::max<uint64_t>(received, 1));
        state.counters["records"] = double(log.GetCount());
        state.counters["max_backlog_blocks"] = double(processing.Queue().MaxSize());
        state.counters["saves"] = double(saves.saves);
        state.counters["save_failures"] = double(saves.failures);
        state.counters["save_share_pct"] =
            100.0 * std::chrono::duration<double>(saves.totalSaveTime).count() / seconds;
        state.counters["last_save_s"] = std::chrono::duration<double>(saves.lastSaveTime).count();
        state.counters["save_interval_s"] = std::chrono::duration<double>(saves.interval).count();
        state.counters["records_in_running_file"] = double(inFile);
        if (late)
            state.SkipWithError("the engine fell behind the device");
        else if (events != received)
            state.SkipWithError("events are missing from the log");
        else if (!readable)
            state.SkipWithError("the running test's results.tst cannot be read");
        else if (runningSaves && (saves.saves < 1 || inFile < kPrefilled))
            state.SkipWithError("results.tst was not saved while the test ran");
    }
}

void BM_ChainMillionRecordsNoRunningSaves(benchmark::State& state) {
    ChainMillionRecords(state, false);
}
BENCHMARK(BM_ChainMillionRecordsNoRunningSaves)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ChainMillionRecords(benchmark::State& state) {
    ChainMillionRecords(state, true);
}
BENCHMARK(BM_ChainMillionRecords)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

KY_FIGURE("PC Processing chain, sim -> USB -> BulkRead -> queue -> Processing, 60 s of signal",
          "BM_Chain/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "x real time", 1,
          "x_real_time");
KY_FIGURE("PC Processing chain, longest queue backlog over 60 s", "BM_Chain/iterations:1/manual_time",
          nullptr, kybench::Metric::Counter, "blocks", 1, "max_backlog_blocks");
KY_FIGURE(
    "PC Processing chain, allocations per block once the stream runs, besides new blocks (device and "
    "driver not counted)",
    "BM_Chain/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "per block", 1,
    "other_allocs_per_block");
KY_FIGURE("PC Processing chain, new blocks from 5 s to 60 s (new highs of the backlog)",
          "BM_Chain/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "blocks", 1, "new_blocks");
KY_FIGURE("PC Processing chain, longest hold-up (blocks of backlog at the device's pace)",
          "BM_Chain/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "ms", 1,
          "longest_hold_up_ms");
KY_FIGURE(kybench::NameWithDiskBase(
              "PC Processing chain at 1,000 events/s, device as fast as read, 20 s of signal: speed to "
              "results.tst and every waveform file kept on disk, the files the disk cannot keep up with "
              "left out (next line) (baseline: the default signal, about 5 events/s)"),
          "BM_ChainEvents/iterations:1/manual_time", "BM_Chain/iterations:1/manual_time",
          kybench::Metric::Counter, "x real time", 1, "x_real_time");
KY_FIGURE(
    "PC Processing chain at 1,000 events/s, device as fast as read: waveform files left out (the disk "
    "behind the stream), of the events",
    "BM_ChainEvents/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "%", 1,
    "files_left_out_pct");
KY_FIGURE(
    kybench::NameWithDiskBase("PC Processing at the device's pace, 1,000 events/s for 60 s, disk of 200 "
                              "flushes/s: events recorded of those sent"),
    "BM_ChainSlowDisk/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "%", 1,
    "events_recorded_pct");
KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 60 s, disk of 200 flushes/s: events sent "
    "and not recorded (the device's last blocks, sent after the stop)",
    "BM_ChainSlowDisk/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "events", 1,
    "events_not_recorded");
KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 60 s, disk of 200 flushes/s: waveform files "
    "saved (those queued at the stop included)",
    "BM_ChainSlowDisk/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "%", 1,
    "files_saved_pct");
KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 60 s, disk of 200 flushes/s: peak resident "
    "memory of the process",
    "BM_ChainSlowDisk/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "MB", 1, "peak_rss_mb");
KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 60 s, disk of 200 flushes/s: growth of the "
    "resident memory after the waveform files' room was full",
    "BM_ChainSlowDisk/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "MB", 1,
    "rss_growth_after_bound_mb");
KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 60 s, disk of 200 flushes/s: longest "
    "backlog of received blocks",
    "BM_ChainSlowDisk/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "blocks", 1,
    "max_backlog_blocks");

KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 10 s, disk of 200 flushes/s also after the "
    "stop: time from the stop to results.tst on disk (every record saved)",
    "BM_ChainSlowDiskStop/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "s", 1,
    "results_tst_after_stop_s");
KY_FIGURE(
    "PC Processing at the device's pace, 1,000 events/s for 10 s, disk of 200 flushes/s also after the "
    "stop: time from the stop to the last waveform file in place",
    "BM_ChainSlowDiskStop/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "s", 1,
    "last_file_after_stop_s");

KY_FIGURE(
    kybench::NameWithDiskBase(
        "PC Processing at the device's pace, log of 959,000 records growing to 999,000 (1,000 events/s "
        "for 40 s), disk of 200 flushes/s and 20 MB/s, results.tst saved as the test runs: speed of the "
        "processing thread (baseline: the same test without those saves)"),
    "BM_ChainMillionRecords/iterations:1/manual_time",
    "BM_ChainMillionRecordsNoRunningSaves/iterations:1/manual_time", kybench::Metric::Counter, "x real time",
    1, "x_real_time");
KY_FIGURE(
    "PC Processing, log growing to 999,000 records, results.tst saved as the test runs: longest backlog "
    "of received blocks (baseline: without those saves)",
    "BM_ChainMillionRecords/iterations:1/manual_time",
    "BM_ChainMillionRecordsNoRunningSaves/iterations:1/manual_time", kybench::Metric::Counter, "blocks", 1,
    "max_backlog_blocks");
KY_FIGURE(
    "PC Processing, log growing to 999,000 records, results.tst saved as the test runs: events recorded "
    "of those received (baseline: without those saves)",
    "BM_ChainMillionRecords/iterations:1/manual_time",
    "BM_ChainMillionRecordsNoRunningSaves/iterations:1/manual_time", kybench::Metric::Counter, "%", 1,
    "events_recorded_pct");
KY_FIGURE(
    "PC Processing, log growing to 999,000 records: share of the time the saves of the running test's "
    "results.tst took",
    "BM_ChainMillionRecords/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "%", 1,
    "save_share_pct");
KY_FIGURE("PC Processing, log growing to 999,000 records: saves of the running test's results.tst in 40 s",
          "BM_ChainMillionRecords/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "saves", 1,
          "saves");
KY_FIGURE("PC Processing, log growing to 999,000 records: time the last save of the running test took",
          "BM_ChainMillionRecords/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "s", 1,
          "last_save_s");
KY_FIGURE(
    "PC Processing, log growing to 999,000 records: interval the saves of the running test ended up at "
    "(at least 10 s)",
    "BM_ChainMillionRecords/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "s", 1,
    "save_interval_s");
KY_FIGURE(
    "PC Processing, log growing to 999,000 records: records in the running test's results.tst at the "
    "stop",
    "BM_ChainMillionRecords/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "records", 1,
    "records_in_running_file");

}  // namespace
