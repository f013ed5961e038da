// The simulated device: raw block generation and in-process exchanges, as a baseline for the
// figures of the streaming and protocol benchmarks that run against it; and the Remote test
// engine, which must run far faster than real time so tests of many signal seconds stay short.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "device/crc16.h"
#include "figures.h"
#include "sim/frame.h"
#include "sim/sim_device.h"
#include "sim/synthetic_signal.h"

namespace {

constexpr size_t kPair = 2 * sim::kBlockBytes;  // what one BulkRead takes

// Blocks streamed as fast as the host pulls them (fast pacing), two per pull.
void BM_SimBlockStream(benchmark::State& state) {
    sim::SimDevice dev;
    const auto start = sim::MakeFrame(sim::ProcedureRequest(sim::kMF305, {0, 0xFF, 0xFF, 0xFF, 0xFF}));
    dev.OnBytesFromHost(start.data(), start.size());
    std::vector<uint8_t> buffer(kPair);
    dev.PullBytesToHost(buffer.data(), 17);  // the reply
    for (auto _ : state) {
        if (dev.PullBytesToHost(buffer.data(), kPair) != kPair)
            state.SkipWithError("stream stalled");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPair));
}
BENCHMARK(BM_SimBlockStream);

// Baseline: moving the same bytes with memcpy.
void BM_SimBlockCopy(benchmark::State& state) {
    std::vector<uint8_t> from(kPair, 0x5A), to(kPair);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPair);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_SimBlockCopy);

// One ST001 read: request frame in, reply frame out, through the in-process endpoint.
void BM_SimExchange(benchmark::State& state) {
    sim::SimConfig config;
    config.traceCapacity = 1024;
    sim::SimDevice dev(config);
    const auto request = sim::MakeFrame(sim::ReadRequest(sim::kST001, 0, 6));
    uint8_t reply[18];
    for (auto _ : state) {
        dev.OnBytesFromHost(request.data(), request.size());
        if (dev.PullBytesToHost(reply, sizeof reply) != sizeof reply)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SimExchange);

// Baseline: the CRC work of the same two frames and nothing else.
void BM_SimFrameCrcOnly(benchmark::State& state) {
    const auto request = sim::MakeFrame(sim::ReadRequest(sim::kST001, 0, 6));
    const auto reply = sim::MakeFrame({0, 0, 6, 2, 7, 0, 0, 0, 0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(Crc16(request.data(), request.size() - 2));
        benchmark::DoNotOptimize(Crc16(reply.data(), reply.size() - 2));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SimFrameCrcOnly);

constexpr uint64_t kStepMs = 100;  // 100 000 samples per iteration

// A Remote test on the manual clock: every millisecond the synthetic signal's 1000 samples go
// through the test engine (detection, statistics, status, log).
void BM_SimRemoteTest(benchmark::State& state) {
    sim::SimConfig config;
    config.traceCapacity = 16;
    sim::SimDevice dev(config);
    const auto start = sim::MakeFrame(sim::ProcedureRequest(sim::kMF304, {0}));
    dev.OnBytesFromHost(start.data(), start.size());
    dev.PullBytesToHost(64);
    for (auto _ : state)
        dev.Advance(kStepMs);
    if (!dev.IsTestRunning() || dev.TestSamples() != uint64_t(state.iterations()) * kStepMs * 1000)
        state.SkipWithError("the engine fell behind the clock");
    state.SetItemsProcessed(int64_t(state.iterations() * kStepMs * 1000));
}
BENCHMARK(BM_SimRemoteTest);

// Baseline: the same samples generated alone, block by block.
void BM_SimSignalOnly(benchmark::State& state) {
    sim::SyntheticSignal signal(1);
    const sim::SampleContext context = sim::SimDevice().SignalContext();
    std::vector<int32_t> counts(1000);
    std::vector<uint16_t> words(1000);
    uint64_t block = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < kStepMs; ++i, ++block)
            signal.Generate(block * 1000, 1000, context, counts.data(), words.data());
        benchmark::DoNotOptimize(counts.data());
        benchmark::DoNotOptimize(words.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kStepMs * 1000));
}
BENCHMARK(BM_SimSignalOnly);

KY_FIGURE("simulator signal with Remote engine", "BM_SimRemoteTest", "BM_SimSignalOnly",
          kybench::Metric::ItemsPerSecond, "samples/s", 1.0);
KY_FIGURE("sim block generation", "BM_SimBlockStream", "BM_SimBlockCopy", kybench::Metric::ItemsPerSecond,
          "blocks/s", 1.0);
KY_FIGURE("sim exchange rate (ST001 read, in-process)", "BM_SimExchange", "BM_SimFrameCrcOnly",
          kybench::Metric::ItemsPerSecond, "exchanges/s", 1.0);

}  // namespace
