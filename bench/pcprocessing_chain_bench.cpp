// The whole PC Processing chain: the simulated device streaming as fast as it is read (fast
// pacing) -> the in-process USB driver -> InterfaceUsb -> BulkRead -> block queue -> Processing,
// with its waveform files and results.tst. 60 s of signal; the figures are the speed as a
// multiple of real time and the longest backlog of the queue.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <ftw.h>
#include <unistd.h>

#include "d2xx/d2xx.h"
#include "figures.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"
#include "testdata/kvan.h"
#include "testdata/pc_processing.h"

namespace {

constexpr uint64_t kSeconds = 60;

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
        d2xx::InstallDriver(simusb::DriverTable());
        {
            Kvan kvan;
            pcprocessing::Processing processing(&kvan);
            kvan.SetTestDirectory(dir);
            const auto start = std::chrono::steady_clock::now();
            processing.StartTest();
            while (processing.SamplesProcessed() < kSeconds * 1000000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
KY_FIGURE("PC Processing chain, longest hold-up (blocks of backlog at the device's pace)",
          "BM_Chain/iterations:1/manual_time", nullptr, kybench::Metric::Counter, "ms", 1,
          "longest_hold_up_ms");

}  // namespace
