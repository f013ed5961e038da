// The capture engine against the simulated device over the USB link: untriggered and triggered
// captures sample for sample, the scales, the trigger conditions, cancel, stop and every failure,
// with the requests the device saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <thread>

#include "engine_fill.h"
#include "engine_rig.h"
#include "graph/reference_filter.h"
#include "reference_median.h"
#include "support/interface_sim.h"

using pellicorn::Capture;
using pellicorn_test::EngineRig;
using pellicorn_test::SampleFunctions;
namespace seq = sim::seq;

namespace {

// The voltage count of every stream sample names its block, so a capture shows which stream
// blocks it holds.
uint16_t BlockNumber(uint64_t n) {
    return static_cast<uint16_t>(n / 1000 % 4096);
}

size_t CountKind(const std::vector<sim::TraceEntry>& trace, sim::TraceKind kind) {
    return static_cast<size_t>(std::count_if(trace.begin(), trace.end(),
                                             [kind](const sim::TraceEntry& e) { return e.kind == kind; }));
}

// The trace without the link resets, which the protocol also makes on its own after a failed
// exchange.
std::vector<sim::TraceEntry> WithoutResets(std::vector<sim::TraceEntry> trace) {
    trace.erase(std::remove_if(trace.begin(), trace.end(),
                               [](const sim::TraceEntry& e) { return e.kind == sim::TraceKind::Reset; }),
                trace.end());
    return trace;
}

// Whether the link was reset after the last transfer stop.
bool ResetAfterStop(const std::vector<sim::TraceEntry>& trace) {
    bool stopped = false;
    bool reset = false;
    for (const sim::TraceEntry& e : trace) {
        if (e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305 && e.argLength == 5 &&
            e.args[1] == 0 && e.args[2] == 0 && e.args[3] == 0 && e.args[4] == 0) {
            stopped = true;
            reset = false;
        } else if (e.kind == sim::TraceKind::Reset && stopped) {
            reset = true;
        }
    }
    return stopped && reset;
}

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the engine must hold for stream blocks [first, first + blocks) received after the trigger
// (or without one): the raw counts through the median of three, the first two kept raw.
std::vector<int32_t> Received(const SampleFunctions& f, uint64_t first, int32_t blocks) {
    std::vector<int32_t> raw(static_cast<size_t>(blocks) * 1000);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = f.current(first * 1000 + i);
    return reference::MedianOfThree(raw);
}

// Block statistics as the device-independent rules give them.
void ExpectBlockStatistics(const Capture& c) {
    int32_t overallMin = INT32_MAX;
    int32_t overallMax = -1000;
    for (int32_t b = 0; b < c.blockCount; ++b) {
        int32_t min = INT32_MAX;
        int32_t max = 0;
        int64_t sum = 0;
        for (int32_t i = b * 1000; i < (b + 1) * 1000; ++i) {
            min = std::min(min, c.currentSamples[i]);
            max = std::max(max, c.currentSamples[i]);
            sum += c.currentSamples[i];
        }
        EXPECT_EQ(c.blockMinima[b], min) << "block " << b;
        EXPECT_EQ(c.blockMaxima[b], max) << "block " << b;
        EXPECT_EQ(c.blockAverages[b], static_cast<int32_t>(sum / 1000)) << "block " << b;
        overallMin = std::min(overallMin, min);
        overallMax = std::max(overallMax, max);
    }
    EXPECT_EQ(c.overallMin, overallMin);
    EXPECT_EQ(c.overallMax, overallMax);
}

// Spikes the median takes out, a block of negative counts, voltages and lines that change.
SampleFunctions Varied() {
    SampleFunctions f;
    f.current = [](uint64_t n) -> int32_t {
        if (n / 1000 % 3 == 1 || (n / 1000 % 3 == 0 && n % 1000 >= 998))
            return -static_cast<int32_t>(n % 977) - 1;
        return n % 10 == 1 ? 100000 : static_cast<int32_t>(n % 1000);
    };
    f.voltage = [](uint64_t n) { return static_cast<uint16_t>(n * 7 % 4096); };
    f.lines = [](uint64_t n) { return static_cast<uint8_t>(n / 13 % 16); };
    return f;
}

// Checks that the engine still holds the two blocks a test filled from `made` at the scales 0.01
// and 0.002 with the overview range -5 to 7, and that the device's scale table is as it was.
void ExpectHeldAsFilled(const Capture& c, const pellicorn_test::Made& made, const ScaleConfig& table,
                        const ScaleConfig& tableBefore) {
    for (int32_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(c.currentSamples[i], made.current(i)) << i;
        ASSERT_EQ(c.voltageSamples[i], made.voltage(i)) << i;
        ASSERT_EQ(c.digitalSamples[i], made.digital(i)) << i;
    }
    EXPECT_EQ(c.currentScale, 0.01);
    EXPECT_EQ(c.voltageScale, 0.002);
    EXPECT_EQ(c.overallMin, -5);
    EXPECT_EQ(c.overallMax, 7);
    EXPECT_EQ(std::memcmp(&table, &tableBefore, sizeof table), 0);
}

}  // namespace

// Untriggered: 2 x blockCount frames asked for, exactly blockCount blocks kept, samples 0 and 1
// raw and medians of three from sample 2, block statistics of the stored values, progress 0 then
// every block, and the device sees range, scales, start, one stop and the link reset.
TEST(CaptureEngine, UntriggeredCaptureHoldsExactlyTheBlocksAsked) {
    for (int32_t blocks : {1, 4}) {
        SCOPED_TRACE(blocks);
        const SampleFunctions f = Varied();
        EngineRig rig(f);
        Capture& c = *rig.engine;
        ASSERT_TRUE(c.SetBufferSize(blocks));
        ASSERT_TRUE(rig.Capture());
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(c.GetStatusText(), "Idle");
        EXPECT_EQ(rig.Check(seq::Capture11(0, 2 * blocks, true)), "");
        ASSERT_EQ(c.sampleCount, blocks * 1000);

        const std::vector<int32_t> expected = Received(f, 0, blocks);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c.currentSamples.get()));
        EXPECT_EQ(c.currentSamples[1], 100000) << "the first two samples stay raw";
        EXPECT_EQ(c.currentSamples[11], 10) << "later spikes are taken out";
        for (int32_t i = 0; i < c.sampleCount; ++i) {
            ASSERT_EQ(c.voltageSamples[i], f.voltage(i)) << i;
            ASSERT_EQ(c.digitalSamples[i], f.lines(i)) << i;
        }
        ExpectBlockStatistics(c);
        if (blocks > 1) {
            EXPECT_EQ(c.blockMaxima[1], 0) << "a block of negative counts has a maximum of 0";
            EXPECT_LT(c.blockAverages[1], 0);
        }
        std::vector<int32_t> progress = {0};
        for (int32_t j = 0; j < blocks; ++j)
            progress.push_back(j);
        EXPECT_EQ(rig.Progress(), progress);

        // The range is sent once; the next capture starts its median afresh with the new stream.
        rig.device->ClearTrace();
        ASSERT_TRUE(rig.Capture());
        EXPECT_EQ(rig.Check(seq::Capture11(0, 2 * blocks, false)), "");
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c.currentSamples.get()));
    }
}

// The scales come from MT301 as the device holds it: a current word below 100 is used x 100 (and
// kept so in the facade's copy), the voltage word follows the range flag that MF307 set.
TEST(CaptureEngine, ScalesFollowTheDevicesWords) {
    struct Case {
        uint16_t deviceWord;
        int32_t range;
        double currentScale;
        uint16_t heldWord;
        double voltageScale;
    };
    for (const Case& k : {Case{50, 0, 0.05, 5000, 1221e-6}, Case{100, 1, 0.001, 100, 2442e-6},
                          Case{12, 1, 0.012, 1200, 2442e-6}, Case{2000, 0, 0.02, 2000, 1221e-6}}) {
        SCOPED_TRACE(k.deviceWord);
        sim::SimConfig config;
        config.currentWord = k.deviceWord;
        EngineRig rig(SampleFunctions(), config);
        rig.engine->voltageRange = k.range;
        ASSERT_TRUE(rig.engine->SetBufferSize(1));
        ASSERT_TRUE(rig.Capture());
        EXPECT_TRUE(rig.engine->valid);
        EXPECT_DOUBLE_EQ(rig.engine->currentScale, k.currentScale);
        EXPECT_DOUBLE_EQ(rig.engine->voltageScale, k.voltageScale);
        const ScaleConfig& held = rig.engine->Device()->GetData()->mt301.Image();
        EXPECT_EQ(held.current_scale, k.heldWord);
        EXPECT_EQ(held.voltage_range, k.range);
        EXPECT_EQ(rig.Check({seq::Procedure(sim::kMF307, {static_cast<uint8_t>(k.range)}),
                             seq::ReadWhole(sim::kMT301), seq::Mf305(0, 2), seq::Mf305(0, 0), seq::Reset()}),
                  "");
    }
}

// A scale word of 0 would make every count zero current: the capture ends before the transfer.
TEST(CaptureEngine, ZeroScaleWordIsAConfigError) {
    sim::SimConfig config;
    config.currentWord = 0;
    EngineRig rig(SampleFunctions(), config);
    ASSERT_TRUE(rig.engine->SetBufferSize(1));
    ASSERT_TRUE(rig.Capture());
    EXPECT_FALSE(rig.engine->valid);
    EXPECT_EQ(rig.engine->GetStatusText(), "Error Reading Config");
    EXPECT_DOUBLE_EQ(rig.engine->currentScale, 1.0 / 1024);
    EXPECT_EQ(rig.Check({seq::Procedure(sim::kMF307), seq::ReadWhole(sim::kMT301)}), "");
}

// The flag byte of the start request is the "Disable Autoranging?" choice.
TEST(CaptureEngine, DisableAutorangingIsTheStartFlag) {
    EngineRig rig;
    rig.engine->disableAutoranging = true;
    ASSERT_TRUE(rig.engine->SetBufferSize(2));
    ASSERT_TRUE(rig.Capture());
    EXPECT_EQ(rig.Check(seq::Capture11(1, 4, true)), "");
}

// Triggered captures: where the ring stands when the trigger fires decides which stream blocks
// make up the capture; the ring part is raw, the rest passes through the median.
TEST(CaptureEngine, TriggeredCaptureKeepsThePreTriggerBlocks) {
    struct Case {
        const char* what;
        int32_t blocks;
        int32_t preTrigger;
        uint64_t triggerSample;
        int32_t filled;                      // ring blocks in the capture
        std::vector<uint16_t> streamBlocks;  // the stream block of each capture block
        std::vector<int32_t> progress;
    };
    const Case cases[] = {
        {"fires in the first ring block", 5, 2, 500, 1, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"the ring has wrapped", 5, 3, 7500, 3, {5, 6, 7, 8, 9}, {0, 3, 4}},
        {"the ring has just filled", 5, 3, 2999, 3, {0, 1, 2, 3, 4}, {0, 3, 4}},
        {"the ring is the whole capture", 3, 3, 4001, 3, {2, 3, 4}, {0}},
        {"more pre-trigger blocks than the capture", 4, 50, 1200, 2, {0, 1, 2, 3}, {0, 2, 3}},
        {"no pre-trigger block", 3, 0, 2100, 1, {2, 3, 4}, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SampleFunctions f;
        f.current = [&k](uint64_t n) { return n >= k.triggerSample ? 50000 : 0; };
        f.voltage = BlockNumber;
        EngineRig rig(f);
        Capture& c = *rig.engine;
        ASSERT_TRUE(c.SetBufferSize(k.blocks));
        c.triggerType = Capture::kTriggerCurrent;
        c.triggerEdge = Capture::kEdgeRising;
        c.triggerValue = 10;  // µA: 10000 counts of 0.001 µA
        c.preTriggerBlocks = k.preTrigger;
        ASSERT_TRUE(rig.Capture());
        ASSERT_TRUE(c.valid) << c.GetStatusText();
        EXPECT_FALSE(c.waitingForTrigger);
        EXPECT_EQ(c.currentThresholdCounts, 10000);
        EXPECT_EQ(rig.Check(seq::Capture11(0, -1, true)), "");
        EXPECT_EQ(rig.Progress(), k.progress);
        ASSERT_EQ(c.blockCount, static_cast<int32_t>(k.streamBlocks.size()));
        for (int32_t b = 0; b < c.blockCount; ++b)
            EXPECT_EQ(c.voltageSamples[b * 1000], k.streamBlocks[b]) << "block " << b;

        EXPECT_EQ(c.preTriggerBlocks, std::clamp(k.preTrigger, 1, k.blocks))
            << "the ring is kept within the capture";
        const int32_t filled = k.filled;
        for (int32_t i = 0; i < filled * 1000; ++i)
            ASSERT_EQ(c.currentSamples[i], f.current(k.streamBlocks[0] * 1000u + i))
                << "raw ring sample " << i;
        const std::vector<int32_t> post = Received(f, k.streamBlocks[filled - 1] + 1u, c.blockCount - filled);
        EXPECT_TRUE(std::equal(post.begin(), post.end(), c.currentSamples.get() + filled * 1000));
        ExpectBlockStatistics(c);
    }
}

// Every condition of the trigger table, each firing in a known stream block; with one pre-trigger
// block the capture's first block is that block, raw.
TEST(CaptureEngine, TriggerConditions) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t edge;
        int32_t value;
        int32_t duration;
        SampleFunctions f;
        uint64_t triggerBlock;
    };
    auto current = [](std::function<int32_t(uint64_t)> c) {
        SampleFunctions f;
        f.current = std::move(c);
        f.voltage = BlockNumber;
        return f;
    };
    auto voltage = [](std::function<uint16_t(uint64_t)> v) {
        SampleFunctions f;
        f.voltage = std::move(v);
        f.current = [](uint64_t n) { return static_cast<int32_t>(n / 1000); };
        return f;
    };
    auto lines = [](std::function<uint8_t(uint64_t)> l) {
        SampleFunctions f;
        f.lines = std::move(l);
        f.voltage = BlockNumber;
        return f;
    };
    const Case cases[] = {
        {"current rising", Capture::kTriggerCurrent, Capture::kEdgeRising, 10, 1,
         current([](uint64_t n) { return n >= 2300 ? 10001 : 9999; }), 2},
        {"current falling", Capture::kTriggerCurrent, Capture::kEdgeFalling, 10, 1,
         current([](uint64_t n) { return n >= 4100 ? 9999 : 50000; }), 4},
        // 2000 mV at 1.221 mV per count is 1638 counts.
        {"voltage rising", Capture::kTriggerVoltage, Capture::kEdgeRising, 2000, 1,
         voltage([](uint64_t n) -> uint16_t { return n >= 2500 ? 1639 : 1637; }), 2},
        {"voltage falling", Capture::kTriggerVoltage, Capture::kEdgeFalling, 2000, 1,
         voltage([](uint64_t n) -> uint16_t { return n >= 3200 ? 1000 : 3000; }), 3},
        {"line rising", Capture::kTriggerDigitalLine, Capture::kEdgeRising, 4, 1,
         lines([](uint64_t n) -> uint8_t { return n >= 1700 ? 0x4 | 0x1 : 0x1; }), 1},
        {"line falling", Capture::kTriggerDigitalLine, 7, 8, 1,
         lines([](uint64_t n) -> uint8_t { return n >= 2999 ? 0x2 : 0xA; }), 2},
        {"lines match", Capture::kTriggerDigitalMatch, Capture::kEdgeRising, 0xA, 1,
         lines([](uint64_t n) { return static_cast<uint8_t>(n / 100 % 16); }), 1},
        {"duration 0 fires on the first sample", Capture::kTriggerCurrent, Capture::kEdgeRising, 10, 0,
         current([](uint64_t) { return 0; }), 0},
        {"duration 3 counts again only from a new start", Capture::kTriggerCurrent, Capture::kEdgeRising, 10,
         3, current([](uint64_t n) {
             const bool brokenRun = n == 1500 || n == 1501 || n == 2800 || n == 2801;
             return brokenRun || (n >= 4200 && n < 4203) ? 20000 : 0;
         }),
         4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EngineRig rig(k.f);
        Capture& c = *rig.engine;
        ASSERT_TRUE(c.SetBufferSize(2));
        c.triggerType = k.type;
        c.triggerEdge = k.edge;
        c.triggerValue = k.value;
        c.triggerDuration = k.duration;
        c.preTriggerBlocks = 1;
        ASSERT_TRUE(rig.Capture());
        ASSERT_TRUE(c.valid) << c.GetStatusText();
        for (int32_t i = 0; i < 1000; ++i) {
            const uint64_t n = k.triggerBlock * 1000 + i;
            ASSERT_EQ(c.currentSamples[i], k.f.current(n)) << i;
            ASSERT_EQ(c.voltageSamples[i], k.f.voltage(n)) << i;
            ASSERT_EQ(c.digitalSamples[i], k.f.lines(n)) << i;
        }
        EXPECT_EQ(c.voltageSamples[1000], k.f.voltage((k.triggerBlock + 1) * 1000));
    }
}

// A rising trigger whose first sample is already above the threshold never fires (the reference
// stays that sample): a cancel while waiting stops the transfer and gives the text "Capture
// Canceled", which a following good capture leaves in place. Nothing of the cancelled capture
// reached the arrays, so the capture held before it stays as it was (or nothing stays held): its
// samples not filtered again, its own scales, overview range and scale table words, not the
// device's the cancelled capture read.
TEST(CaptureEngine, CancelWhileWaitingForTheTriggerKeepsTheHeldCapture) {
    SampleFunctions f;
    f.current = [](uint64_t) { return 50000; };
    // Spikes that the glitch filter would take out at the device's scale (0.001 uA per count:
    // 2 and 2.9 mA), not at the held capture's own (0.01: 20 and 29 mA).
    pellicorn_test::Made made;
    made.current = [](int32_t i) { return i % 5 == 0 ? 2900000 : 2000000; };
    made.voltage = [](int32_t i) { return i % 4096; };
    made.digital = [](int32_t i) { return static_cast<uint8_t>(i % 16); };
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "a capture held" : "nothing held");
        EngineRig rig(f);
        Capture& c = *rig.engine;
        pellicorn_test::Fill(c, 2, made, 0.01, 0.002);
        c.valid = held;
        c.overallMin = -5;
        c.overallMax = 7;
        ScaleConfig& table = c.Device()->GetData()->mt301.Image();
        table.current_scale = 1000;
        table.voltage_scale_5v = 2000;
        const ScaleConfig tableBefore = table;
        c.triggerType = Capture::kTriggerCurrent;
        c.triggerValue = 10;
        c.preTriggerBlocks = 1;
        c.StartCapture();
        ASSERT_TRUE(WaitUntil([&] { return c.waitingForTrigger.load(); }));
        c.Cancel();
        ASSERT_TRUE(rig.WaitCompletions(1));
        EXPECT_EQ(c.GetStatusText(), "Capture Canceled");
        EXPECT_TRUE(c.KeptHeldCapture());
        EXPECT_EQ(c.valid, held);
        ExpectHeldAsFilled(c, made, table, tableBefore);
        EXPECT_FALSE(rig.device->IsStreaming());
        EXPECT_EQ(rig.Check(seq::Capture11(0, -1, true)), "");
        EXPECT_EQ(rig.Progress(), std::vector<int32_t>{0});

        c.triggerType = Capture::kTriggerDisabled;
        rig.device->ClearTrace();
        ASSERT_TRUE(rig.Capture());
        EXPECT_TRUE(c.valid);
        EXPECT_FALSE(c.KeptHeldCapture());
        EXPECT_EQ(c.GetStatusText(), "Capture Canceled");
        EXPECT_DOUBLE_EQ(c.currentScale, 0.001);
        EXPECT_EQ(rig.Check(seq::Capture11(0, 4, false)), "");
    }
}

// A cancel while blocks arrive is seen before the next block: the transfer is stopped, the link
// reset, and the capture is not valid.
TEST(CaptureEngine, CancelWhileReceiving) {
    EngineRig rig(Varied());
    Capture& c = *rig.engine;
    ASSERT_TRUE(c.SetBufferSize(50));
    c.valid = true;  // what was held is overwritten from the first block on
    rig.onProgress = [&c](int32_t block) {
        if (block == 5)
            c.Cancel();
    };
    ASSERT_TRUE(rig.Capture());
    EXPECT_FALSE(c.valid);
    EXPECT_FALSE(c.KeptHeldCapture());
    EXPECT_EQ(c.GetStatusText(), "Capture Canceled");
    EXPECT_EQ(rig.Progress(), (std::vector<int32_t>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(rig.Check(seq::Capture11(0, 100, true)), "");
    EXPECT_TRUE(c.CancelRequested()) << "a cancel stays until the next start";
}

// Stopping the engine while it waits for a trigger that never comes ends the capture and the
// thread; the device is told to stop.
TEST(CaptureEngine, StopWhileWaitingForTheTrigger) {
    SampleFunctions f;
    f.current = [](uint64_t) { return 0; };
    EngineRig rig(f);
    Capture& c = *rig.engine;
    ASSERT_TRUE(c.SetBufferSize(1));
    c.triggerType = Capture::kTriggerCurrent;
    c.triggerValue = 10;
    c.preTriggerBlocks = 1;
    c.StartCapture();
    ASSERT_TRUE(WaitUntil([&] { return c.waitingForTrigger.load(); }));
    c.Stop();
    EXPECT_EQ(c.GetStatusText(), "Capture Canceled");
    EXPECT_EQ(rig.Check(seq::Capture11(0, -1, true)), "");
}

// Failures: each ends the capture with its text; none of them stored a sample, so the capture held
// before is held still, as it was (its samples, scales, overview range and scale table); a transfer
// that may have started is stopped and the link reset; the link, which failed, is closed; the next
// capture after a Connect works.
TEST(CaptureEngine, FailuresEndTheCaptureWithTheirText) {
    struct Case {
        const char* text;
        sim::FaultSpec fault;
        int32_t triggerType;
        seq::Sequence requests;  // without the link resets
        bool stops;              // the transfer is stopped and the link reset
        bool resendsRange;       // the next capture sends the voltage range again
    };
    auto fault = [](sim::FaultKind kind, sim::Match match, uint16_t number, uint32_t param = 0) {
        sim::FaultSpec f;
        f.kind = kind;
        f.match = match;
        f.number = number;
        f.param = param;
        return f;
    };
    const Case cases[] = {
        {"Error Setting Voltage Range",
         fault(sim::FaultKind::ProcResult, sim::Match::Procedure, sim::kMF307),
         Capture::kTriggerDisabled,
         {seq::Procedure(sim::kMF307)},
         false,
         true},
        {"Error Reading Config",
         fault(sim::FaultKind::ResponseCode, sim::Match::Read, sim::kMT301, 4),
         Capture::kTriggerDisabled,
         {seq::Procedure(sim::kMF307), seq::ReadWhole(sim::kMT301)},
         false,
         false},
        {"Error Starting Transfer",
         fault(sim::FaultKind::ResponseCode, sim::Match::Procedure, sim::kMF305, 4),
         Capture::kTriggerDisabled,
         {seq::Procedure(sim::kMF307), seq::ReadWhole(sim::kMT301), seq::Mf305(0, 4), seq::Mf305(0, 0)},
         true,
         false},
        {"Error In Transfer",
         fault(sim::FaultKind::BadMarker, sim::Match::Any, 0),
         Capture::kTriggerCurrent,
         {seq::Procedure(sim::kMF307), seq::ReadWhole(sim::kMT301), seq::Mf305(0, -1), seq::Mf305(0, 0)},
         true,
         false},
        {"Error In Transfer",
         fault(sim::FaultKind::SwappedSum, sim::Match::Any, 0),
         Capture::kTriggerDisabled,
         {seq::Procedure(sim::kMF307), seq::ReadWhole(sim::kMT301), seq::Mf305(0, 4), seq::Mf305(0, 0)},
         true,
         false},
    };
    pellicorn_test::Made made;
    made.current = [](int32_t i) { return i * 3 - 700; };
    made.voltage = [](int32_t i) { return i % 4096; };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EngineRig rig(Varied());
        Capture& c = *rig.engine;
        pellicorn_test::Fill(c, 2, made, 0.01, 0.002);
        c.overallMin = -5;
        c.overallMax = 7;
        ScaleConfig& table = c.Device()->GetData()->mt301.Image();
        table.current_scale = 1000;
        const ScaleConfig tableBefore = table;
        c.triggerType = k.triggerType;
        c.triggerValue = 1000000;  // never reached
        c.preTriggerBlocks = 1;
        rig.device->InjectFault(k.fault);
        ASSERT_TRUE(rig.Capture());
        EXPECT_TRUE(c.valid);
        EXPECT_TRUE(c.KeptHeldCapture());
        ExpectHeldAsFilled(c, made, table, tableBefore);
        EXPECT_EQ(c.GetStatusText(), k.text);
        EXPECT_EQ(seq::Check(WithoutResets(rig.device->Trace()), k.requests), "");
        EXPECT_EQ(ResetAfterStop(rig.device->Trace()), k.stops);
        EXPECT_FALSE(rig.device->IsStreaming());
        if (k.triggerType != Capture::kTriggerDisabled) {
            EXPECT_TRUE(c.waitingForTrigger) << "the failure came while waiting";
        }
        EXPECT_FALSE(c.IsConnected());

        c.triggerType = Capture::kTriggerDisabled;
        rig.device->ClearTrace();
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(rig.Capture());
        EXPECT_TRUE(c.valid) << c.GetStatusText();
        EXPECT_FALSE(c.KeptHeldCapture());
        EXPECT_EQ(c.GetStatusText(), k.text) << "a good capture leaves the text";
        EXPECT_EQ(seq::Find(rig.device->Trace(), seq::Capture11(0, 4, k.resendsRange)), "");
    }
}

// A link to the simulated device that spoils the marker of the second block in the next pair of
// bulk blocks once told, so that BulkRead unpacks the first block of the pair before it finds the
// second one bad.
class SecondBlockSpoilingLink : public InterfaceSim {
public:
    using InterfaceSim::InterfaceSim;
    void SpoilNextPair() { m_spoilAt = 3006; }  // the second block's first byte
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override {
        const int n = InterfaceSim::ReadWithTimeout(buffer, count, timeoutMs);
        if (m_spoilAt >= 0 && m_spoilAt < n) {
            static_cast<uint8_t*>(buffer)[m_spoilAt] ^= 0xFF;
            m_spoilAt = -1;
        } else if (m_spoilAt >= 0) {
            m_spoilAt -= n;
        }
        return n;
    }

private:
    int m_spoilAt = -1;
};

// The first block of a capture that fails half-way through it never reaches the arrays: the
// capture held before it is held whole.
TEST(CaptureEngine, FirstBlockFailingHalfWayKeepsTheHeldCaptureWhole) {
    EngineRig rig(Varied());
    Capture& c = *rig.engine;
    pellicorn_test::Made made;
    made.current = [](int32_t i) { return i * 3 - 700; };
    pellicorn_test::Fill(c, 2, made, 0.01, 0.002);
    auto link = std::make_unique<SecondBlockSpoilingLink>(rig.device);
    SecondBlockSpoilingLink* spoiling = link.get();
    c.Device()->ConnectLink(std::move(link));
    ASSERT_TRUE(c.Connect());
    rig.onProgress = [spoiling](int32_t block) {
        if (block == 0)
            spoiling->SpoilNextPair();  // after the replies, before the first bulk read
    };
    ASSERT_TRUE(rig.Capture());
    EXPECT_EQ(c.GetStatusText(), "Error In Transfer");
    EXPECT_TRUE(c.valid);
    EXPECT_TRUE(c.KeptHeldCapture());
    for (int32_t i = 0; i < 2000; ++i)
        ASSERT_EQ(c.currentSamples[i], made.current(i)) << i;
}

// A device pulled out during a capture: "Error In Transfer", and the engine closes its link, so
// the device plugged in again is opened afresh by the next Connect and the capture after works.
// The device comes back as a new attachment and the old one stays removed, as a real bridge's handle
// stays dead once its device was unplugged. Also when it is pulled while the engine waits for a
// trigger, and while it is idle (the next capture then fails reading the scales, and the capture
// held before it stays held).
TEST(CaptureEngine, LostDeviceIsOpenedAgain) {
    struct Case {
        const char* when;
        int32_t triggerType;
        bool idle;
        const char* text;
    };
    const Case cases[] = {
        {"while receiving", Capture::kTriggerDisabled, false, "Error In Transfer"},
        {"while waiting for the trigger", Capture::kTriggerCurrent, false, "Error In Transfer"},
        {"while idle", Capture::kTriggerDisabled, true, "Error Reading Config"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.when);
        EngineRig rig(Varied());
        Capture& c = *rig.engine;
        ASSERT_TRUE(c.SetBufferSize(50));
        c.triggerType = k.triggerType;
        c.triggerValue = 1000000;  // never reached
        c.preTriggerBlocks = 1;
        if (k.idle) {
            ASSERT_TRUE(rig.Capture());
            ASSERT_TRUE(c.valid);
            rig.device->SetUsbRemoved(true);
            ASSERT_TRUE(rig.Capture());
        } else if (k.triggerType == Capture::kTriggerDisabled) {
            rig.onProgress = [&rig](int32_t block) {
                if (block == 5)
                    rig.device->SetUsbRemoved(true);
            };
            ASSERT_TRUE(rig.Capture());
            rig.onProgress = nullptr;
        } else {
            const int before = rig.Completions();
            c.StartCapture();
            ASSERT_TRUE(WaitUntil([&] { return c.waitingForTrigger.load(); }));
            rig.device->SetUsbRemoved(true);
            ASSERT_TRUE(rig.WaitCompletions(before + 1));
        }
        EXPECT_EQ(c.valid, k.idle);
        EXPECT_EQ(c.KeptHeldCapture(), k.triggerType != Capture::kTriggerDisabled || k.idle);
        EXPECT_EQ(c.GetStatusText(), k.text);
        EXPECT_FALSE(c.IsConnected()) << "the link is closed";

        // Plugged in again.
        simusb::DetachAll();
        auto back = std::make_shared<sim::SimDevice>(
            sim::SimConfig(), std::make_unique<pellicorn_test::FunctionSignal>(Varied()));
        simusb::AttachInProcess(back);
        ASSERT_TRUE(c.Connect());
        c.triggerType = Capture::kTriggerDisabled;
        ASSERT_TRUE(rig.Capture());
        EXPECT_TRUE(c.valid) << c.GetStatusText();
        EXPECT_EQ(sim::seq::Find(back->Trace(), seq::Capture11(0, 100, false)), "");
    }
}

// A device that runs a test refuses the transfer: nothing is streamed, so nothing is stopped.
TEST(CaptureEngine, RunningTestBlocksTheCapture) {
    EngineRig rig;
    KvanData& data = *rig.engine->Device()->GetData();
    data.mf304.SetRequest(0);
    data.mf304.Execute();
    ASSERT_TRUE(rig.device->IsTestRunning());
    rig.device->ClearTrace();
    ASSERT_TRUE(rig.engine->SetBufferSize(1));
    ASSERT_TRUE(rig.Capture());
    EXPECT_FALSE(rig.engine->valid);
    EXPECT_EQ(rig.engine->GetStatusText(), "Test Running, Capture Blocked");
    EXPECT_EQ(rig.Check({seq::Procedure(sim::kMF307), seq::ReadWhole(sim::kMT301), seq::Mf305(0, 2)}), "");
    EXPECT_EQ(CountKind(rig.device->Trace(), sim::TraceKind::Reset), 0u);
}

// Without a device the link does not open: Connect says so and a capture fails at its first step.
TEST(CaptureEngine, NoDevice) {
    d2xx::InstallDriver(simusb::DriverTable());
    {
        Capture c;
        c.Start();
        EXPECT_FALSE(c.Connect());
        EXPECT_FALSE(c.IsConnected());
        c.StartCapture();
        ASSERT_TRUE(WaitUntil([&] { return c.GetStatusText() != "Idle"; }));
        EXPECT_EQ(c.GetStatusText(), "Error Setting Voltage Range");
        EXPECT_TRUE(c.voltageRangePending);
    }
    d2xx::InstallDriver(nullptr);
}

// The glitch filter over captured signals full of runs in and out of the 1 mA to 3 mA band, and
// with long quiet stretches between them, against the filter written plainly.
TEST(CaptureEngine, GlitchFilterMatchesItsPlainForm) {
    for (int quiet : {0, 1}) {
        SCOPED_TRACE(quiet);
        std::mt19937 random(11 + quiet);
        const int32_t levels[] = {0,       900000,  1500000, 2000000, 2999999,
                                  3000000, 5000000, -200000, 1000000, 1000001};
        std::vector<int32_t> stream(20000);
        for (size_t i = 0; i < stream.size();) {
            // With quiet stretches: 200 to 600 samples at 1 uA before every 20th run.
            const bool calm = quiet && random() % 20 == 0;
            const size_t run = calm ? 200 + random() % 400 : 1 + random() % 30;
            const int32_t level = calm ? 1000 : levels[random() % 10];
            for (size_t k = 0; k < run && i < stream.size(); ++k, ++i)
                stream[i] = level;
        }
        SampleFunctions f;
        f.current = [&stream](uint64_t n) { return stream[n % stream.size()]; };
        EngineRig rig(f);
        ASSERT_TRUE(rig.engine->SetBufferSize(20));
        ASSERT_TRUE(rig.Capture());
        ASSERT_TRUE(rig.engine->valid);
        std::vector<int32_t> expected = reference::MedianOfThree(stream);
        const std::vector<int32_t> unfiltered = expected;
        ReferenceGlitchFilter(expected.data(), static_cast<int>(expected.size()), 0.001);
        ASSERT_NE(expected, unfiltered) << "the signal has glitches to filter";
        ASSERT_EQ(
            std::vector<int32_t>(rig.engine->currentSamples.get(), rig.engine->currentSamples.get() + 20000),
            expected);
    }
}
