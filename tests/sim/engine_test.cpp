// The Remote-mode test engine: the worked vector, status fields, category bounds, logging,
// scheduled and triggered records, a full log, stop and restart, and a run of the synthetic signal
// against its ground truth and the exact noise-free oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sim/detector.h"
#include "sim/synthetic_signal.h"
#include "sim_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

using Segments = std::vector<sim::ScriptedSignal::Segment>;

std::unique_ptr<SimDevice> Scripted(Segments segments, double baseline = 0, sim::SimConfig config = {}) {
    return std::make_unique<SimDevice>(config,
                                       std::make_unique<sim::ScriptedSignal>(std::move(segments), baseline));
}

void StartTest(SimDevice& dev) {
    ASSERT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
}
void StopTest(SimDevice& dev) {
    ASSERT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF304, {1}))), "00 00 04 09 30 00 00");
}

struct Status {
    uint64_t total = 0;
    uint32_t elapsed = 0, start = 0, average = 0, inst = 0, active = 0, quiescent = 0;
    uint8_t running = 0, flags = 0;
    struct Entry {
        uint64_t consumption;
        uint32_t count, share;
    };
    Entry entry[17] = {};
};

// MT302 as a host reads it: one request for the whole table.
Status ReadStatus(SimDevice& dev) {
    const auto r = Exchange(dev, sim::ReadRequest(sim::kMT302, 0, 312));
    Status s;
    if (r.size() != 315) {
        ADD_FAILURE() << "status read failed";
        return s;
    }
    const uint8_t* p = &r[3];
    s.total = sim::GetLe32(p) | uint64_t(sim::GetLe32(p + 4)) << 32;
    s.elapsed = sim::GetLe32(p + 8);
    s.start = sim::GetLe32(p + 12);
    s.average = sim::GetLe32(p + 16);
    s.inst = sim::GetLe32(p + 20);
    s.active = sim::GetLe32(p + 24);
    s.quiescent = sim::GetLe32(p + 28);
    s.running = p[32];
    s.flags = p[35];
    for (int k = 0; k < 17; ++k) {
        const uint8_t* e = p + 40 + 16 * k;
        s.entry[k] = {sim::GetLe32(e) | uint64_t(sim::GetLe32(e + 4)) << 32, sim::GetLe32(e + 8),
                      sim::GetLe32(e + 12)};
    }
    return s;
}

struct Record {
    uint8_t type, category;
    uint32_t time, a, b, peak;  // a: duration or average, b: consumption or quiescent
    uint16_t minMv, maxMv;
};

std::vector<Record> Log(SimDevice& dev) {
    std::vector<Record> out;
    for (const auto& r : dev.LogRecords())
        out.push_back(Record{r[0], r[1], sim::GetLe32(&r[2]), sim::GetLe32(&r[6]), sim::GetLe32(&r[10]),
                             sim::GetLe32(&r[14]), sim::GetLe16(&r[18]), sim::GetLe16(&r[20])});
    return out;
}

std::vector<Record> OfType(const std::vector<Record>& log, uint8_t type) {
    std::vector<Record> out;
    for (const auto& r : log)
        if (r.type == type)
            out.push_back(r);
    return out;
}

TEST(SimRemoteEngine, WorkedVector) {
    SimDevice dev(sim::SimConfig(), sim::ScriptedSignal::WorkedVector());
    StartTest(dev);
    dev.Advance(1000);
    // The record as the host reads it from MT303.
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 26))),
              "00 00 1a 01 00 00 00 "
              "00 00 00 00 00 00 e8 03 00 00 74 13 00 00 40 4b 4c 00 e4 0c e4 0c");
    //         type cat time        duration    4980        5000000     3300  3300
    const auto oracle = dev.OracleEvents(dev.TestSamples());
    ASSERT_EQ(oracle.size(), 1u);
    EXPECT_EQ(oracle[0].detection, 10003u);
    EXPECT_EQ(oracle[0].end, 11020u);  // the 21st sample below the end level
    EXPECT_EQ(oracle[0].sum, 996LL * 5000000);
    EXPECT_EQ(oracle[0].consumption, 4980u);
    EXPECT_EQ(oracle[0].duration, 1000u);

    const Status s = ReadStatus(dev);
    EXPECT_EQ(s.total, 5000u);  // 1000 samples of 5 mA in block sums
    EXPECT_EQ(s.elapsed, 1u);
    EXPECT_EQ(s.entry[0].consumption, 4980u);
    EXPECT_EQ(s.entry[0].count, 1u);
    EXPECT_EQ(s.entry[0].share, 9960u);
}

TEST(SimRemoteEngine, CurrentWordModes) {
    // "12" is used as 1200 nA per 100 counts; the legacy word 1 as 100.
    for (uint16_t word : {12, 1}) {
        sim::SimConfig config;
        config.currentWord = word;
        SimDevice dev(config, sim::ScriptedSignal::WorkedVector());
        StartTest(dev);
        dev.Advance(1000);
        const auto log = Log(dev);
        ASSERT_EQ(log.size(), 1u) << word;
        EXPECT_EQ(log[0].a, 1000u);
        EXPECT_EQ(log[0].b, 4980u);                                // 996 x 416667 x 1200 / 1e8
        EXPECT_EQ(log[0].peak, word == 12 ? 5000004u : 5000000u);  // 416667 x 1200 / 100
    }
}

// Status fields, once per second of signal, and what a stop leaves.
TEST(SimRemoteEngine, StatusOncePerSecondAndTheStop) {
    sim::SimConfig config;
    auto dev = Scripted({{100000, 5004, 3e6}, {2400000, 1000000, 1e7}}, 0, config);
    dev->Advance(4000);
    StartTest(*dev);
    // MF305 is refused (status 1) while a test runs, and nothing streams.
    EXPECT_EQ(ToHex(Exchange(*dev, Mf305(0, -1))), "00 00 05 09 31 00 00 01");
    EXPECT_FALSE(dev->IsStreaming());

    dev->Advance(999);
    Status s = ReadStatus(*dev);
    EXPECT_EQ(s.elapsed, 0u);
    EXPECT_EQ(s.total, 0u);
    EXPECT_EQ(s.start, 4u);  // device clock: seconds since power-on
    EXPECT_EQ(s.running, 1);
    dev->Advance(1);
    s = ReadStatus(*dev);
    EXPECT_EQ(s.total, 15012u);  // the block sums: 5004 samples of 3 mA
    EXPECT_EQ(s.elapsed, 1u);
    EXPECT_EQ(s.average, 15012u);
    EXPECT_EQ(s.inst, 15012u);
    EXPECT_EQ(s.active, 5004u);  // 5004 us of 1 s, in 1/10000 %
    EXPECT_EQ(s.quiescent, 0u);
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.flags, 0);  // a Remote test, not PC Processing
    EXPECT_EQ(s.entry[2].consumption, 15000u);
    EXPECT_EQ(s.entry[2].count, 1u);
    EXPECT_EQ(s.entry[2].share, 9992u);  // 15000 x 10000 / 15012
    dev->Advance(1000);
    s = ReadStatus(*dev);
    EXPECT_EQ(s.elapsed, 2u);
    EXPECT_EQ(s.average, 7506u);
    EXPECT_EQ(s.inst, 0u);
    EXPECT_EQ(s.active, 2502u);

    // Stop at 2.5 s inside the second event: the half second counts, the open event is dropped.
    dev->Advance(500);
    StopTest(*dev);
    s = ReadStatus(*dev);
    EXPECT_EQ(s.elapsed, 3u);
    EXPECT_EQ(s.total, 1015012u);
    EXPECT_EQ(s.average, 338337u);
    EXPECT_EQ(s.inst, 2000000u);  // the mean of the last half second
    EXPECT_EQ(s.active, 2001u);
    EXPECT_EQ(s.running, 0);
    EXPECT_EQ(s.entry[2].count, 1u);
    EXPECT_EQ(s.entry[2].share, 147u);
    EXPECT_EQ(s.entry[0].count, 0u);
    EXPECT_EQ(Log(*dev).size(), 1u);
    EXPECT_FALSE(dev->IsTestRunning());
    dev->Advance(5000);
    EXPECT_EQ(ReadStatus(*dev).elapsed, 3u);  // frozen
    EXPECT_EQ(Log(*dev).size(), 1u);
    StopTest(*dev);  // a stop while idle changes nothing
    EXPECT_EQ(ReadStatus(*dev).total, 1015012u);

    // A new start erases log and status and starts the samples at 0 again.
    StartTest(*dev);
    s = ReadStatus(*dev);
    EXPECT_EQ(s.elapsed, 0u);
    EXPECT_EQ(s.entry[2].count, 0u);
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(Log(*dev).size(), 0u);
    dev->Advance(1000);
    EXPECT_EQ(Log(*dev).size(), 1u);
    EXPECT_EQ(dev->TestSamples(), 1000000u);
}

TEST(SimRemoteEngine, EveryStatusReadIsOneSnapshot) {
    auto dev = Scripted({}, 2000);
    StartTest(*dev);
    for (int step = 0; step < 3 * 4 + 2; ++step) {
        dev->AdvanceUs(step % 4 == 0 ? 999500 : 250);  // around each second's boundary
        const Status s = ReadStatus(*dev);
        EXPECT_EQ(s.total, 2000ull * s.elapsed);
        EXPECT_EQ(s.average, s.elapsed ? 2000u : 0u);
        EXPECT_EQ(s.inst, s.elapsed ? 2000u : 0u);
        EXPECT_EQ(s.quiescent, s.elapsed ? 2000u : 0u);
    }
}

TEST(SimRemoteEngine, CategoryBoundsThresholdAndLogEvent) {
    // Baseline 0, so an event's sum is exactly level x (length - 4) and its duration its length.
    auto dev = Scripted({
        {100000, 20004, 1e7},      // 200000 nA.s: category 4 (not 3), which is not logged
        {300000, 20004, 9999950},  // 199999 nA.s: category 3
        {500000, 104, 1e6},        // 100 nA.s: at the consumption threshold, kept, uncategorised
        {600000, 104, 990000},     // 99 nA.s: dropped
    });
    StartTest(*dev);
    dev->Advance(1000);
    const auto log = Log(*dev);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].category, 3);
    EXPECT_EQ(log[0].b, 199999u);
    EXPECT_EQ(log[0].a, 20004u);
    EXPECT_EQ(log[1].category, 0);
    EXPECT_EQ(log[1].b, 100u);
    const Status s = ReadStatus(*dev);
    EXPECT_EQ(s.entry[4].count, 1u);  // counted, though not logged
    EXPECT_EQ(s.entry[4].consumption, 200000u);
    EXPECT_EQ(s.entry[3].count, 1u);
    EXPECT_EQ(s.entry[0].count, 1u);
    EXPECT_EQ(s.entry[0].consumption, 100u);
}

TEST(SimRemoteEngine, CategoryRule) {
    sim::TestConfig c = sim::TestConfig::Defaults();
    const struct {
        uint32_t charge, duration;
        uint8_t category;
    } cases[] = {
        {200, 100, 1},      {999, 999, 1},      {1000, 500, 0},      {200, 1000, 0},
        {199, 500, 0},      {5000, 2000, 2},    {50000, 5000, 3},    {200000, 20000, 4},
        {200000, 19999, 0}, {999999, 99999, 4}, {1000000, 50000, 0},
    };
    for (const auto& t : cases)
        EXPECT_EQ(c.Categorise(t.charge, t.duration), t.category) << t.charge << " " << t.duration;
    EXPECT_FALSE(c.Logs(4));
    EXPECT_TRUE(c.Logs(3));
    EXPECT_TRUE(c.Logs(0));
    // More than 16 types in the table: only the first 16 entries are looked at.
    c.numEventTypes = 20;
    c.categories[15] = sim::CategoryLimits{1, 5, 6, 5, 6};
    EXPECT_EQ(c.CategoryCount(), 16u);
    EXPECT_EQ(c.Categorise(5, 5), 16);
    // The table round trip and the level and consumption formulas.
    EXPECT_EQ(sim::TestConfig::FromTable(c.ToTable().data()).ToTable(), c.ToTable());
    EXPECT_EQ(sim::LevelToCount(20000, 1200), 1666);
    EXPECT_EQ(sim::LevelToCount(-20000, 1200), -1666);
    EXPECT_EQ(sim::LevelToCount(20000, 0), 0);
    EXPECT_EQ(sim::LevelToCount(2000000000, 1), INT32_MAX);
    EXPECT_EQ(sim::ConsumptionNaS(4980000000LL, 100), 4980u);
    EXPECT_EQ(sim::ConsumptionNaS(900000000000099LL, 100), 900000000u);  // divided first
    EXPECT_EQ(sim::ConsumptionNaS(INT64_MAX, 65535), UINT32_MAX);        // saturated, not wrapped
}

TEST(SimRemoteEngine, ScheduledRecords) {
    auto dev = Scripted({{2100000, 5004, 3e6}}, 2000);
    Exchange(*dev, sim::WriteRequest(sim::kMT304, 26, {2, 0}));  // summary period 2 s
    StartTest(*dev);
    dev->Advance(4500);
    const auto log = Log(*dev);
    ASSERT_EQ(log.size(), 3u);
    // type cat time average quiescent peak minV maxV
    const Record expected[] = {{1, 0, 20, 2000, 2000, 2000, 3300, 3300},
                               {0, 2, 21, 5004, 15000, 3000000, 3300, 3300},
                               {1, 0, 40, 9500, 2000, 3000000, 3300, 3300}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].type, expected[i].type);
        EXPECT_EQ(log[i].category, expected[i].category);
        EXPECT_EQ(log[i].time, expected[i].time);
        EXPECT_EQ(log[i].a, expected[i].a);
        EXPECT_EQ(log[i].b, expected[i].b);
        EXPECT_EQ(log[i].peak, expected[i].peak);
        EXPECT_EQ(log[i].minMv, expected[i].minMv);
        EXPECT_EQ(log[i].maxMv, expected[i].maxMv);
    }
    // Period 0: none.
    dev = Scripted({}, 2000);
    Exchange(*dev, sim::WriteRequest(sim::kMT304, 26, {0, 0}));
    StartTest(*dev);
    dev->Advance(3000);
    EXPECT_TRUE(Log(*dev).empty());
}

TEST(SimRemoteEngine, TriggeredRecordsOnRisingEdgesOfLine4) {
    auto dev = Scripted({});
    dev->SetTestLines(8);  // already high when the test starts: no edge
    StartTest(*dev);
    dev->Advance(500);
    dev->SetTestLines(0);
    dev->Advance(1000);
    dev->SetTestLines(8);  // at 1.5 s
    dev->Advance(700);
    dev->SetTestLines(0);
    dev->Advance(530);
    dev->SetTestLines(8);  // at 2.73 s
    dev->Advance(100);
    const auto records = dev->LogRecords();
    ASSERT_EQ(records.size(), 2u);
    std::array<uint8_t, 22> expected{};
    expected[0] = 2;
    expected[2] = 15;
    EXPECT_EQ(records[0], expected);
    expected[2] = 27;
    EXPECT_EQ(records[1], expected);
}

TEST(SimRemoteEngine, FullLogKeepsItsRecordsAndTheStatisticsGoOn) {
    sim::SimConfig config;
    config.logCapacity = 3;
    SimDevice dev(config);
    StartTest(dev);
    dev.Advance(3000);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4))), "00 00 04 03 00 00 00");
    const auto log = Log(dev);
    EXPECT_EQ(log[0].time, 0u);  // the first three: wake-up, sensor read, wake-up
    EXPECT_EQ(log[1].category, 2);
    EXPECT_EQ(ReadStatus(dev).entry[1].count, 15u);  // 15 wake-ups in 3 s
}

// Several seconds of the synthetic signal: the log and the status against the ground truth and
// the noise-free oracle.
TEST(SimRemoteEngine, SyntheticRunMatchesGroundTruthAndOracle) {
    sim::SimConfig config;
    config.seed = 21;
    SimDevice dev(config);
    dev.Advance(1234);
    StartTest(dev);
    dev.Advance(12000);
    const uint64_t samples = dev.TestSamples();
    ASSERT_EQ(samples, 12000000u);
    const auto cfg = sim::TestConfig::FromTable(dev.TestConfigTable().data());
    const auto oracle = dev.OracleEvents(samples);
    const auto events = OfType(Log(dev), 0);

    // Every event the oracle logs is in the log, in order, within the timing and charge budget:
    // detection and end may move by the start hold and the filter, the charge by the noise.
    std::vector<sim::DetectedEvent> logged;
    for (const auto& e : oracle)
        if (e.logged)
            logged.push_back(e);
    ASSERT_EQ(events.size(), logged.size());
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(events[i].time), double(logged[i].detection / 100000), 1.0);
        EXPECT_NEAR(double(events[i].a), double(logged[i].duration), cfg.startHold + cfg.filter);
        EXPECT_NEAR(double(events[i].b), double(logged[i].consumption), 1 + 0.001 * logged[i].consumption);
        EXPECT_EQ(events[i].category, logged[i].category);
    }

    // Every scheduled wake-up, sensor read, transmission and flash write is found, in its
    // intended category, a few samples after it starts.
    const auto pulses = dev.ScheduledPulses(0, samples);
    size_t checked = 0;
    for (const auto& p : pulses) {
        if (p.kind == sim::PulseKind::Burst || !p.isEvent)
            continue;
        const auto hit = std::find_if(oracle.begin(), oracle.end(), [&](const sim::DetectedEvent& e) {
            return e.detection >= p.start && e.detection <= p.start + cfg.startHold + 2;
        });
        ASSERT_NE(hit, oracle.end()) << sim::PulseKindName(p.kind) << " at " << p.start;
        EXPECT_EQ(hit->category, p.intendedCategory) << sim::PulseKindName(p.kind) << " at " << p.start;
        EXPECT_NEAR(hit->consumption, p.chargeNaS, 0.01 * p.chargeNaS + 10);
        ++checked;
    }
    EXPECT_GE(checked, 60u + 12 + 1 + 1);
    // Spikes never start an event.
    for (const auto& p : pulses) {
        if (p.isEvent)
            continue;
        for (const auto& e : oracle)
            EXPECT_FALSE(e.detection >= p.start && e.detection < p.start + 10);
    }

    // The status: counts per category as the oracle has them, the total within the noise.
    const Status s = ReadStatus(dev);
    EXPECT_EQ(s.elapsed, 12u);
    uint32_t counts[17] = {};
    uint64_t active = 0;
    for (const auto& e : oracle) {
        ++counts[e.category];
        active += e.duration;
    }
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(s.entry[k].count, counts[k]) << k;
    EXPECT_NEAR(double(s.active), double(active) * 1e6 / samples, 20);
    auto quiet = std::make_unique<sim::SyntheticSignal>(21)->NoiseFree();
    std::vector<int32_t> c(1000);
    std::vector<uint16_t> w(1000);
    int64_t sum = 0;
    const auto context = dev.SignalContext();
    for (uint64_t b = 0; b < 12000; ++b) {
        quiet->Generate(b * 1000, 1000, context, c.data(), w.data());
        for (int32_t x : c)
            sum += x;
    }
    EXPECT_NEAR(double(s.total), double(sum) / 1e6, 12 + 1);  // whole count-seconds per second
}

// The fast engine and the plain rules agree to the byte on the same noisy counts, and those are
// the counts a transfer from the same seed streams.
TEST(SimRemoteEngine, EngineEqualsTheReferenceDetectorOnTheSameCounts) {
    sim::SimConfig config;
    config.seed = 33;
    SimDevice dev(config);
    StartTest(dev);
    dev.Advance(6000);
    const auto context = dev.SignalContext();
    sim::SyntheticSignal signal(33);
    sim::ReferenceDetector reference(sim::TestConfig::FromTable(dev.TestConfigTable().data()),
                                     context.currentWord);
    std::vector<int32_t> c(1000);
    std::vector<uint16_t> w(1000);
    for (uint64_t b = 0; b < 6000; ++b) {
        signal.Generate(b * 1000, 1000, context, c.data(), w.data());
        reference.Feed(c.data(), w.data(), 1000);
    }
    std::vector<std::array<uint8_t, 22>> expected;
    for (const auto& e : reference.Events())
        if (e.logged)
            expected.push_back(e.Record(100, 1221));
    std::vector<std::array<uint8_t, 22>> actual;
    for (const auto& r : dev.LogRecords())
        if (r[0] == 0)
            actual.push_back(r);
    EXPECT_EQ(actual, expected);
    EXPECT_GT(actual.size(), 30u);

    // A transfer started on the same device streams the same counts from its sample 0.
    StopTest(dev);
    SendRequest(dev, Mf305(0, 4));
    PullFrame(dev);
    const auto bytes = Drain(dev);
    ASSERT_EQ(bytes.size(), 4 * sim::kBlockBytes);
    signal.Generate(0, 1000, context, c.data(), w.data());
    for (size_t i = 0; i < 1000; ++i) {
        const uint8_t* block = &bytes[(i / 500) * sim::kBlockBytes];
        ASSERT_EQ(int32_t(sim::GetLe32(block + 4 + 4 * (i % 500))), c[i]) << i;
        ASSERT_EQ(sim::GetLe16(block + 2004 + 2 * (i % 500)), w[i]) << i;
    }
}

TEST(SimRemoteEngine, DeterministicPerSeed) {
    auto run = [](uint64_t seed) {
        sim::SimConfig config;
        config.seed = seed;
        SimDevice dev(config);
        StartTest(dev);
        dev.Advance(3000);
        auto table = dev.TableBytes(sim::kMT302);
        const auto log = dev.TableBytes(sim::kMT303);
        table.insert(table.end(), log.begin(), log.end());
        return table;
    };
    const auto a = run(5);
    EXPECT_EQ(a, run(5));
    EXPECT_NE(a, run(6));
}

}  // namespace
