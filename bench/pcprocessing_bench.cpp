// PC Processing's detection and categorisation on generated blocks, in samples per second, as a
// multiple of the device's 1,000,000 samples per second; against a plain pass over the same
// blocks. One thread, no waveform files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "device/kvan_data.h"
#include "figures.h"
#include "testdata/pc_detector.h"

namespace {

using pcprocessing::Detector;
using pcprocessing::SampleBlock;

constexpr size_t kBlocks = 5000;  // 5 s of signal, cycled

// A battery device seen at 1 nA per count: 1 µA with noise, a wake-up of 1.5 mA for 300 µs every
// 200 ms, a sensor read of 3 mA for 5 ms every second, a radio burst of 25 mA for 2 ms and 8 mA
// for 8 ms every 2.5 s, one-sample spikes three times a second, 3.3 V less 1.5 ohm x I, a 1 Hz
// line.
std::vector<SampleBlock> MakeSignal() {
    std::vector<SampleBlock> blocks(kBlocks);
    uint64_t x = 12345;
    for (size_t k = 0; k < kBlocks; ++k) {
        for (size_t i = 0; i < SampleBlock::kSamples; ++i) {
            const uint64_t s = k * 1000 + i;
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            double na = 1000.0 + double(int64_t(x % 101) - 50);
            if (s % 200000 < 300)
                na = 1500000;
            if (s % 1000000 >= 500000 && s % 1000000 < 505000)
                na = 3000000;
            const uint64_t r = s % 2500000;
            if (r >= 1200000 && r < 1202000)
                na = 25000000;
            else if (r >= 1202000 && r < 1210000)
                na = 8000000;
            if (s % 333333 == 7)
                na = 1000000;
            blocks[k].current[i] = int32_t(std::lround(na));
            const double mv = 3300.0 - 1.5 * na / 1e6;
            const uint16_t volts = uint16_t(std::lround(mv * 1000.0 / 1221.0));
            blocks[k].words[i] = uint16_t(volts | (((s / 500000) & 1) << 13));
        }
    }
    return blocks;
}

const std::vector<SampleBlock>& Signal() {
    static const std::vector<SampleBlock> signal = MakeSignal();
    return signal;
}

// The streaming defaults with four categories.
void Configure(KvanData& data) {
    TestConfig& c = data.mt304.Image();
    std::memset(&c, 0, sizeof c);
    c.current_threshold = 20000;
    c.current_threshold_low = 10500;
    c.consumption_threshold = 100;
    c.start_hold = 3;
    c.filter_time = 20;
    c.noise_floor = 4000;
    c.num_event_types = 4;
    c.summary_period = 10;
    c.event[0] = {1, {0, 0, 0}, 200, 1000, 100, 1000};
    c.event[1] = {1, {0, 0, 0}, 5000, 50000, 2000, 20000};
    c.event[2] = {1, {0, 0, 0}, 50000, 200000, 5000, 50000};
    c.event[3] = {0, {0, 0, 0}, 200000, 1000000, 20000, 100000};
    data.mt301.Image().current_scale = 100;
    data.mt301.Image().voltage_scale_5v = 1221;
}

struct Quiet : pcprocessing::DetectorListener {
    uint64_t records = 0, statuses = 0;
    void OnRecordAppended() override { ++records; }
    void OnStatus(const TestStatus&) override { ++statuses; }
};

void BM_DetectBlocks(benchmark::State& state) {
    const std::vector<SampleBlock>& signal = Signal();
    KvanData data(nullptr);
    Configure(data);
    Quiet quiet;
    Detector detector(data, &quiet);
    detector.Begin("", 0);
    // The stream's blocks, owned here until the detector keeps one for an event; a kept block's
    // place is filled by a new one, as the producer would allocate it.
    std::vector<std::unique_ptr<SampleBlock>> stream(kBlocks);
    for (size_t k = 0; k < kBlocks; ++k)
        stream[k] = std::make_unique<SampleBlock>(signal[k]);
    size_t k = 0;
    uint64_t blocks = 0, refills = 0;
    const uint64_t before = kybench::Allocations();
    for (auto _ : state) {
        if (!stream[k]) {
            stream[k].reset(new SampleBlock(signal[k]));
            ++refills;
        }
        stream[k] = detector.ProcessBlock(std::move(stream[k]));
        k = k + 1 == kBlocks ? 0 : k + 1;
        ++blocks;
        if (data.mt303.GetCount() + 1000 >= cMT303::kMaxRecords) {
            state.PauseTiming();
            detector.Begin("", 0);
            state.ResumeTiming();
        }
    }
    const uint64_t allocations = kybench::Allocations() - before;
    state.counters["other_allocs_per_block"] = double(allocations - refills) / double(blocks);
    state.counters["kept_share"] = double(refills) / double(blocks);
    state.counters["records"] = double(quiet.records);
    state.SetItemsProcessed(int64_t(blocks * SampleBlock::kSamples));
    benchmark::DoNotOptimize(quiet.statuses);
}
BENCHMARK(BM_DetectBlocks);

// The least a pass over the samples costs: the block sums alone.
void BM_SumBlocksBaseline(benchmark::State& state) {
    const std::vector<SampleBlock>& signal = Signal();
    size_t k = 0;
    int64_t total = 0;
    for (auto _ : state) {
        const SampleBlock& b = signal[k];
        int64_t sum = 0;
        for (size_t i = 0; i < SampleBlock::kSamples; ++i)
            sum += b.current[i];
        total += sum;
        benchmark::DoNotOptimize(total);
        k = k + 1 == kBlocks ? 0 : k + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations() * SampleBlock::kSamples));
}
BENCHMARK(BM_SumBlocksBaseline);

KY_FIGURE("PC Processing detection and categorisation", "BM_DetectBlocks", nullptr,
          kybench::Metric::ItemsPerSecond, "x real time (1M samples/s), one core", 1e-6);
KY_FIGURE("PC Processing detection vs a plain sum of the blocks", "BM_DetectBlocks", "BM_SumBlocksBaseline",
          kybench::Metric::ItemsPerSecond, "Msamples/s", 1e-6);
KY_FIGURE("PC Processing allocations other than the blocks", "BM_DetectBlocks", nullptr,
          kybench::Metric::Counter, "per block", 1, "other_allocs_per_block");

}  // namespace
