// The whole PC Processing chain: the simulated device streaming as fast as it is read (fast
// pacing) -> the in-process USB driver -> InterfaceUsb -> BulkRead -> block queue -> Processing,
// with its waveform files and results.tst in a folder on a disk (file_io.h). On the device's
// default signal (about 5 events a second), 60 s: the speed as a multiple of real time, the
// longest backlog of the queue and the allocations per block of the library (the simulated device
// and its driver not counted) once the stream runs. On a signal of 1,000 events a second, 20 s:
// the speed up to the moment the test is saved and every waveform file is on disk, against the
// default signal's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "alloc_counter.h"
#include "d2xx/d2xx.h"
#include "figures.h"
#include "file_io.h"
#include "kvan/kvan.h"
#include "kvan/pc_processing.h"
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
// ends in the next).
class EventEveryMillisecond : public sim::SignalModel {
public:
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
            const bool pulse = at >= start && at < start + 50;
            if (pulse && block != m_pulseBlock) {
                m_pulseBlock = block;
                m_pulse = sim::CurrentToCount(5000000.0 + double(block % 997) * 1000.0, m_context, true);
            }
            counts[i] = pulse ? m_pulse : m_quiet[s & 1];
            words[i] = pulse ? m_pulseWord : m_quietWord;
        }
    }
    std::unique_ptr<sim::SignalModel> NoiseFree() const override {
        return std::make_unique<EventEveryMillisecond>();
    }

private:
    bool m_valid = false;
    sim::SampleContext m_context;
    int32_t m_quiet[2] = {};
    int32_t m_pulse = 0;
    uint64_t m_pulseBlock = UINT64_MAX;  // the block m_pulse is of
    uint16_t m_quietWord = 0, m_pulseWord = 0;
};

// The simulated device on the in-process driver, the facade and the engine over it.
struct Chain {
    Chain(const std::string& dir, std::unique_ptr<sim::SignalModel> signal) {
        setenv("KESTRIVANE_REGISTRY", (dir + "/registry.reg").c_str(), 1);
        sim::SimConfig config;
        config.pacing = sim::Pacing::Fast;
        simusb::AttachInProcess(std::make_shared<sim::SimDevice>(config, std::move(signal)));
        d2xx::InstallDriver(&kybench::kUncountedDriver);
        kvan = std::make_unique<Kvan>();
        processing = std::make_unique<pcprocessing::Processing>(kvan.get());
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

// 1,000 events a second for 20 s: from the start of the test to the moment the engine is idle
// again, that is every waveform file and results.tst on disk; the signal processed up to then
// (the streaming run goes on until the stop is seen) as a multiple of that time. Under the usual
// limit of open files; every file is then checked against the log (waveform_check.h): without all
// of them there is no figure.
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
        const cMT303& log = chain.kvan->GetData()->mt303;
        uint32_t events = 0;
        for (uint32_t n = 0; n < log.GetCount(); ++n)
            events += log.Record(n).type == kRecordCurrentEvent;
        const kybench::WaveformCheck check =
            kybench::CheckWaveformFiles(processing.ResultsFolder().toStdString(), log);
        state.SetIterationTime(seconds);
        state.counters["x_real_time"] = signal / seconds;
        state.counters["events_per_second"] = double(events) / signal;
        state.counters["files"] = double(check.files);
        if (!check.problem.empty())
            state.SkipWithError(check.problem.c_str());
        else if (check.files != events || events < (kEventSeconds - 1) * 1000)
            state.SkipWithError("the events or their waveform files are missing");
    }
}
BENCHMARK(BM_ChainEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
KY_FIGURE(
    kybench::NameWithDiskBase("PC Processing chain at 1,000 events/s, 20 s of signal, to every waveform "
                              "file on disk (baseline: the default signal, about 5 events/s)"),
    "BM_ChainEvents/iterations:1/manual_time", "BM_Chain/iterations:1/manual_time", kybench::Metric::Counter,
    "x real time", 1, "x_real_time");

}  // namespace
