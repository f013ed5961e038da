// The whole PC Processing chain: the simulated device streaming as fast as it is read (fast
// pacing) -> the in-process USB driver -> InterfaceUsb -> BulkRead -> block queue -> Processing,
// with its waveform files and results.tst. 60 s of signal; the figures are the speed as a
// multiple of real time, the longest backlog of the queue and the allocations per block of the
// library (the simulated device and its driver not counted) once the stream runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <ftw.h>
#include <unistd.h>

#include "alloc_counter.h"
#include "d2xx/d2xx.h"
#include "figures.h"
#include "kvan/kvan.h"
#include "kvan/pc_processing.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"
#include "uncounted_driver.h"

namespace {

constexpr uint64_t kSeconds = 60;
// Allocations are counted from this second of signal on, when the pool and the lists are warm.
constexpr uint64_t kWarmSeconds = 5;

void BM_Chain(benchmark::State& state) {
    char pattern[] = "/tmp/kybench-pcchain-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("KESTRIVANE_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    for (auto _ : state) {
        sim::SimConfig config;
        config.pacing = sim::Pacing::Fast;
        // The default signal: 1 µA with noise and a 1.5 mA wake-up of 300 µs every 200 ms.
        auto device = std::make_shared<sim::SimDevice>(config);
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(&kybench::kUncountedDriver);
        {
            Kvan kvan;
            pcprocessing::Processing processing(&kvan);
            kvan.SetTestDirectory(dir);
            const auto start = std::chrono::steady_clock::now();
            processing.StartTest();
            while (processing.SamplesProcessed() < kWarmSeconds * 1000000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const uint64_t allocations = kybench::Allocations();
            const uint64_t made = processing.Queue().Pool().Made();
            const uint64_t warm = processing.SamplesProcessed();
            while (processing.SamplesProcessed() < kSeconds * 1000000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const uint64_t allocated = kybench::Allocations() - allocations;
            const double blocks = double(processing.SamplesProcessed() - warm) / 1000;
            // New blocks are made only when the backlog of the queue reaches a new high (the
            // streaming thread runs ahead while the processing thread waits for a core); at the
            // device's pace the backlog stays at a block or two.
            const double newBlocks = double(processing.Queue().Pool().Made() - made);
            state.counters["new_blocks"] = newBlocks;
            state.counters["other_allocs_per_block"] = (double(allocated) - newBlocks) / blocks;
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
            state.counters["records"] = double(kvan.GetData()->mt303.GetCount());
        }
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }
    nftw(
        dir.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}
BENCHMARK(BM_Chain)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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

}  // namespace
