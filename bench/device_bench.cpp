// Library services: CRC-16.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "device/crc16.h"
#include "figures.h"

namespace {

// About the size of a 1,000,000-record test data file.
constexpr size_t kCrcBytes = 22u << 20;

// Builds the 22 MiB input once, on the first call, and shares it so both benchmarks hash the same
// bytes; the generator's fixed seed gives the same data on every run.
const std::vector<uint8_t>& CrcData() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kCrcBytes);
        uint32_t x = 12345;
        for (auto& b : d) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte of each state, since this generator's low bits repeat on short
            // periods.
            b = static_cast<uint8_t>(x >> 24);
        }
        return d;
    }();
    return data;
}

void BM_Crc16(benchmark::State& state) {
    const auto& data = CrcData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16(data.data(), data.size(), 0xFFFF));
    // Each iteration hashes all 23,068,672 bytes, so the report can show a byte rate.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);

void BM_Crc16Bitwise(benchmark::State& state) {
    const auto& data = CrcData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16Finish(Crc16UpdateBitwise(data.data(), data.size(), 0xFFFF)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc16Bitwise)->Unit(benchmark::kMillisecond);

// Reports the rate in MB/s by scaling bytes per second by 1e-6.
KY_FIGURE("CRC-16 over 22 MB", "BM_Crc16", "BM_Crc16Bitwise", kybench::Metric::BytesPerSecond, "MB/s", 1e-6);

}  // namespace
