// The sorted view of the event log: rebuilding it over a full log (1,000,000 records, the most a
// log holds) against one plain pass over the same records.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "device/event_log.h"
#include "device/log_data.h"
#include "figures.h"

namespace {

constexpr uint32_t kRecords = cMT303::kMaxRecords;

// A log as a long test leaves it: mostly current events spread over the categories, a scheduled
// summary now and then, a few triggered records.
const cMT303& FullLog() {
    static const cMT303* log = [] {
        auto* l = new cMT303(nullptr);
        l->Resize(kRecords);
        uint32_t x = 2463534242u;
        for (uint32_t i = 0; i < kRecords; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            EventRecord& r = l->Record(i);
            const uint32_t kind = x % 100;
            r.type = kind < 90 ? kRecordCurrentEvent : kind < 98 ? kRecordScheduled : kRecordTriggered;
            r.category = static_cast<uint8_t>((x >> 8) % 17);
            r.time = i;
            r.duration = x >> 12;
            r.consumption = x >> 4;
        }
        return l;
    }();
    return *log;
}

void BM_BuildLogData(benchmark::State& state) {
    const cMT303& log = FullLog();
    LogData view;
    for (auto _ : state) {
        BuildLogData(view, log);
        benchmark::DoNotOptimize(view.Current().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_BuildLogData)->Unit(benchmark::kMillisecond);

// The first build into a fresh view, lists growing from nothing.
void BM_BuildLogDataFresh(benchmark::State& state) {
    const cMT303& log = FullLog();
    for (auto _ : state) {
        LogData view;
        BuildLogData(view, log);
        benchmark::DoNotOptimize(view.Current().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_BuildLogDataFresh)->Unit(benchmark::kMillisecond);

// Baseline: one pass that looks at the same two bytes of every record and counts them.
void BM_LogPlainPass(benchmark::State& state) {
    const cMT303& log = FullLog();
    for (auto _ : state) {
        uint32_t counts[4] = {};
        const uint8_t* record = log.GetBuffer() + cMT303::kHeaderSize;
        for (uint32_t n = 0; n < kRecords; ++n, record += cMT303::kRecordSize)
            counts[record[0] & 3] += record[1];
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_LogPlainPass)->Unit(benchmark::kMillisecond);

KY_FIGURE("LogData rebuild, 1M records", "BM_BuildLogData", "BM_LogPlainPass",
          kybench::Metric::ItemsPerSecond, "M records/s", 1e-6);
KY_FIGURE("LogData first build, 1M records", "BM_BuildLogDataFresh", "BM_LogPlainPass",
          kybench::Metric::ItemsPerSecond, "M records/s", 1e-6);
KY_FIGURE("LogData rebuild time, 1M records", "BM_BuildLogData", nullptr, kybench::Metric::RealTime, "ms",
          1e3);

}  // namespace
