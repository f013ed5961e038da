// The synthetic signal: determinism, random access, the schedule it reports as ground truth,
// the range model, calibration errors, voltage and digital lines; scripted signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "sim/synthetic_signal.h"
#include "sim_test_util.h"

using namespace simtest;

namespace {

// The device's power-on state: factory calibration errors, word 100, the 0-5 V range.
sim::SampleContext Factory() {
    return sim::SimDevice().SignalContext();
}

struct Samples {
    std::vector<int32_t> counts;
    std::vector<uint16_t> words;
};

Samples Make(sim::SignalModel& model, uint64_t first, size_t n, const sim::SampleContext& context) {
    Samples s{std::vector<int32_t>(n), std::vector<uint16_t>(n)};
    model.Generate(first, n, context, s.counts.data(), s.words.data());
    return s;
}

TEST(SimSignal, SameSeedSameSamplesAndAnyCutGivesTheSameNumbers) {
    const auto context = Factory();
    sim::SyntheticSignal a(7), b(7), c(8);
    // 2.2 s from sample 0: three frames, a flash write at 2.5 s is not in it but bursts may be.
    const size_t n = 2200000;
    const Samples whole = Make(a, 0, n, context);
    EXPECT_EQ(whole.counts, Make(b, 0, n, context).counts);
    EXPECT_NE(whole.counts, Make(c, 0, n, context).counts);

    // Pieces of odd sizes, in a shuffled order, across block and frame boundaries.
    std::vector<std::pair<uint64_t, size_t>> pieces;
    uint64_t x = 3;
    for (uint64_t at = 0; at < n;) {
        x = sim::SplitMix64(x);
        const size_t len = std::min<size_t>(1 + x % 2500, n - at);
        pieces.emplace_back(at, len);
        at += len;
    }
    for (size_t i = pieces.size(); i > 1; --i)
        std::swap(pieces[i - 1], pieces[sim::SplitMix64(i) % i]);
    sim::SyntheticSignal random(7);
    Samples assembled{std::vector<int32_t>(n), std::vector<uint16_t>(n)};
    for (const auto& p : pieces)
        random.Generate(p.first, p.second, context, &assembled.counts[p.first], &assembled.words[p.first]);
    EXPECT_EQ(assembled.counts, whole.counts);
    EXPECT_EQ(assembled.words, whole.words);

    // A block far ahead, produced directly, equals the same block after everything before it.
    sim::SyntheticSignal direct(7);
    EXPECT_EQ(Make(direct, 2150000, 1000, context).counts,
              std::vector<int32_t>(whole.counts.begin() + 2150000, whole.counts.begin() + 2151000));
}

TEST(SimSignal, ScheduleOfTheFirstMinute) {
    sim::SyntheticSignal signal(11);
    const auto pulses = signal.Pulses(0, 60000000);
    std::map<sim::PulseKind, std::vector<sim::Pulse>> byKind;
    for (const auto& p : pulses)
        byKind[p.kind].push_back(p);
    // Wake-ups every 200 ms from 50 ms, sensor reads every second at 150 ms.
    ASSERT_EQ(byKind[sim::PulseKind::WakeUp].size(), 300u);
    for (size_t i = 0; i < 300; ++i)
        EXPECT_EQ(byKind[sim::PulseKind::WakeUp][i].start, 50000 + 200000 * i);
    ASSERT_EQ(byKind[sim::PulseKind::SensorRead].size(), 60u);
    EXPECT_EQ(byKind[sim::PulseKind::SensorRead][7].start, 7150000u);
    // One transmission per 10 s +- 1 s; one flash write, at 2.5 s; three spikes a second.
    const auto& tx = byKind[sim::PulseKind::RadioTx];
    ASSERT_EQ(tx.size(), 6u);
    for (size_t p = 0; p < tx.size(); ++p) {
        EXPECT_GE(tx[p].start, 10000000 * p + 4300000);
        EXPECT_LT(tx[p].start, 10000000 * p + 6720000);
    }
    ASSERT_EQ(byKind[sim::PulseKind::FlashWrite].size(), 1u);
    EXPECT_EQ(byKind[sim::PulseKind::FlashWrite][0].start / 20000, 125u);  // 2.50 .. 2.52 s
    EXPECT_EQ(byKind[sim::PulseKind::Spike].size(), 180u);
    // Bursts about 0.2 per second.
    EXPECT_GE(byKind[sim::PulseKind::Burst].size(), 3u);
    EXPECT_LE(byKind[sim::PulseKind::Burst].size(), 25u);

    // Intended categories and nominal charges of the known kinds.
    const struct {
        sim::PulseKind kind;
        double charge;
        uint32_t length;
        uint8_t category;
    } expected[] = {{sim::PulseKind::WakeUp, 450, 300, 1},
                    {sim::PulseKind::SensorRead, 15000, 5000, 2},
                    {sim::PulseKind::RadioTx, 114000, 10000, 3},
                    {sim::PulseKind::FlashWrite, 480000, 40000, 4}};
    for (const auto& e : expected) {
        const auto& p = byKind[e.kind].front();
        EXPECT_DOUBLE_EQ(p.chargeNaS, e.charge) << sim::PulseKindName(e.kind);
        EXPECT_EQ(p.length, e.length);
        EXPECT_EQ(p.intendedCategory, e.category);
        EXPECT_TRUE(p.isEvent);
    }
    EXPECT_FALSE(byKind[sim::PulseKind::Spike].front().isEvent);

    // Every pulse ends at least 5 ms before the next one starts: the detector sees each alone.
    for (size_t i = 1; i < pulses.size(); ++i)
        EXPECT_GE(pulses[i].start, pulses[i - 1].start + pulses[i - 1].length + 5000) << i;
}

TEST(SimSignal, BaselineNoiseCalibrationErrorsAndTheCable) {
    sim::SyntheticSignal signal(5);
    auto context = Factory();
    // 60..140 ms: no pulse. Baseline 1 uA: (1000 + 30) x 1.002 counts, noise sigma 50.
    auto s = Make(signal, 60000, 80000, context);
    double sum = 0, square = 0;
    for (int32_t c : s.counts)
        sum += c;
    const double mean = sum / s.counts.size();
    for (int32_t c : s.counts)
        square += (c - mean) * (c - mean);
    EXPECT_NEAR(mean, 1045, 2);  // the sine adds 12.6 nA around 100 ms
    EXPECT_NEAR(std::sqrt(square / s.counts.size()), 50.1, 2);

    // The noise-free twin: exactly round((baseline + 30) x 1.002), the baseline a slow sine.
    auto quiet = signal.NoiseFree();
    s = Make(*quiet, 10000, 1000, context);
    EXPECT_EQ(s.counts[0], 1033);  // 1000 + 200 sin(2 pi 0.1 x 0.01 s) = 1001.26 nA
    EXPECT_EQ(*std::min_element(s.counts.begin(), s.counts.end()), 1033);

    // Calibrated: no offset, no gain error.
    context.offsetErrorNa = 0;
    context.gainLow = 1.0;
    EXPECT_EQ(Make(*quiet, 10000, 1, context).counts[0], 1001);
    // Cable off: the true current is 0, only the offset error and the noise remain.
    context = Factory();
    context.cableConnected = false;
    EXPECT_EQ(Make(*quiet, 150000, 1000, context).counts, std::vector<int32_t>(1000, 30));
    s = Make(signal, 150000, 20000, context);
    EXPECT_LT(*std::min_element(s.counts.begin(), s.counts.end()), 0);  // noise goes negative
}

TEST(SimSignal, EdgesRangeGlitchesAndHighRangeOnly) {
    sim::SyntheticSignal signal(5);
    auto quiet = signal.NoiseFree();
    auto context = Factory();
    context.offsetErrorNa = 0;
    context.gainLow = context.gainHigh = 1.0;
    // The sensor read: 3 mA from 150000 for 5 ms, rising with tau = 20 us.
    auto s = Make(*quiet, 149990, 5200, context);
    auto at = [&](uint64_t n) { return s.counts[n - 149990]; };
    EXPECT_LT(at(149999), 2000);
    EXPECT_NEAR(at(150010), 3e6 * (1 - std::exp(-0.5)) + 1000, 2e5);  // the ring is on top
    // Three samples read 2 mA where the range switches up (at 1.8 mA) and down (at 1.6 mA).
    std::vector<uint64_t> glitches;
    for (uint64_t n = 149990; n < 155190; ++n)
        if (at(n) == 2000000)
            glitches.push_back(n);
    ASSERT_EQ(glitches.size(), 6u);
    EXPECT_EQ(glitches[1], glitches[0] + 1);
    EXPECT_EQ(glitches[2], glitches[0] + 2);
    EXPECT_LT(at(glitches[0] - 1), 1800000);
    EXPECT_GT(at(glitches[2] + 1), 1800000);
    EXPECT_GE(glitches[3], 155000u);
    EXPECT_NEAR(at(152000), 3001019, 1);  // 3 mA on the baseline

    // Flag 1: no switching, no glitch, currents in steps of 100 nA.
    context.highRangeOnly = true;
    s = Make(*quiet, 149990, 5200, context);
    for (int32_t c : s.counts) {
        EXPECT_NE(c, 2000000);
        EXPECT_EQ(c % 100, 0);
    }

    // Spikes: 1 mA for 1 to 3 samples, never shaped, never long enough to start an event.
    for (const auto& p : signal.Pulses(0, 1000000)) {
        if (p.kind != sim::PulseKind::Spike)
            continue;
        context.highRangeOnly = false;
        s = Make(*quiet, p.start - 1, p.length + 2, context);
        EXPECT_LT(s.counts.front(), 2000);
        EXPECT_LT(s.counts.back(), 2000);
        for (uint32_t i = 1; i <= p.length; ++i)
            EXPECT_EQ(s.counts[i], 1000000);
    }
}

TEST(SimSignal, VoltageAndDigitalLines) {
    sim::SyntheticSignal signal(3);
    auto quiet = signal.NoiseFree();
    auto context = Factory();
    context.testLines = 8;
    sim::Pulse tx;
    for (const auto& p : signal.Pulses(0, 10000000))
        if (p.kind == sim::PulseKind::RadioTx)
            tx = p;
    ASSERT_GT(tx.start, 0u);
    auto s = Make(*quiet, tx.start - 100, 10200, context);
    auto line = [&](size_t i, int bit) { return (s.words[i] >> (12 + bit)) & 1; };
    auto mv = [&](size_t i) { return (s.words[i] & 0xFFF) * 1221 / 1000; };
    // Line 1 marks the transmission; the battery sags below 3270 mV at 25 mA.
    EXPECT_EQ(line(99, 0), 0);
    EXPECT_EQ(line(100, 0), 1);
    EXPECT_EQ(line(10099, 0), 1);
    EXPECT_EQ(line(10100, 0), 0);
    EXPECT_LT(mv(1000), 3270);
    EXPECT_GE(mv(0), 3290);
    EXPECT_EQ(line(0, 3), 1);  // line 4 as the test drives it
    // Line 2 is a 1 Hz square wave; line 3 toggles at each sensor read (150 ms into a second).
    s = Make(*quiet, 0, 3000000, context);
    EXPECT_EQ(line(499999, 1), 0);
    EXPECT_EQ(line(500000, 1), 1);
    EXPECT_EQ(line(1000000, 1), 0);
    EXPECT_EQ(line(149999, 2), 0);
    EXPECT_EQ(line(150000, 2), 1);
    EXPECT_EQ(line(1150000, 2), 0);
    EXPECT_EQ(line(2150000, 2), 1);
    // 3300 mV - 1 mV per minute: 2703 counts with word 1221; with word 2442 (0-10 V) 1351.
    EXPECT_EQ(s.words[0] & 0xFFF, 2703);
    context.voltageWord = 2442;
    EXPECT_EQ(Make(*quiet, 0, 1, context).words[0] & 0xFFF, 1351);
}

TEST(SimScripted, SegmentsAreExactAndTheScriptParses) {
    std::string error;
    auto script = sim::ScriptedSignal::Parse(
        "# two pulses\nbaseline 1500\n10 5 20000\n\n12 10 -3000\n100 1 7e6\n", &error);
    ASSERT_TRUE(script) << error;
    sim::SampleContext context;
    context.currentWord = 12;    // used as 1200: 12 nA per count
    context.offsetErrorNa = 30;  // an ideal device: no calibration error shows
    context.testLines = 8;
    auto s = Make(*script, 8, 100, context);
    EXPECT_EQ(s.counts[0], 125);   // 1500 / 12
    EXPECT_EQ(s.counts[2], 1667);  // 20000 / 12, the first listed segment wins at 12..14
    EXPECT_EQ(s.counts[6], 1667);
    EXPECT_EQ(s.counts[7], -250);
    EXPECT_EQ(s.counts[92], 583333);  // 7e6 / 12
    EXPECT_EQ(s.words[0], 2703 | 0x8000);

    for (const char* bad : {"1 2", "1 2 x", "-1 2 3", "baseline", "1 2 3 4", "1 2 nan"}) {
        EXPECT_FALSE(sim::ScriptedSignal::Parse(bad, &error)) << bad;
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

}  // namespace
