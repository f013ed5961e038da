// The trigger detector: which sample fires for each kind, edge and duration, sample by sample and
// block-wise (the engine's path), and the conversion of the threshold into counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "trigger.h"

namespace {

using brisolent::Trigger;

// One sample as the detector takes it: a signed current count, an unsigned 16-bit voltage count
// and a byte holding the digital lines, one bit per line.
struct Sample {
    int32_t current;
    uint16_t voltage;
    uint8_t digital;
};

// Only the current varies and the other channels stay at 0, so no case can be fired by a channel
// it does not test; Voltages and Lines below do the same for their own channel.
std::vector<Sample> Currents(std::initializer_list<int32_t> values) {
    std::vector<Sample> samples;
    for (int32_t v : values)
        samples.push_back({v, 0, 0});
    return samples;
}
std::vector<Sample> Voltages(std::initializer_list<uint16_t> values) {
    std::vector<Sample> samples;
    for (uint16_t v : values)
        samples.push_back({0, v, 0});
    return samples;
}
std::vector<Sample> Lines(std::initializer_list<uint8_t> values) {
    std::vector<Sample> samples;
    for (uint8_t v : values)
        samples.push_back({0, 0, v});
    return samples;
}

Trigger::Settings Make(int32_t type, int32_t threshold, bool rising, int32_t duration, uint8_t mask = 1,
                       uint8_t pattern = 0) {
    Trigger::Settings s;
    s.type = type;
    s.threshold = threshold;
    s.rising = rising;
    s.duration = duration;
    s.lineMask = mask;
    s.pattern = pattern;
    return s;
}

// With a current scale of 0.001 uA per count, 5 uA is 5000 counts; with a voltage scale of 1 mV per
// count, mV are counts.
TEST(TriggerDetector, FiresOnTheSampleThePartsRulesSay) {
    struct Case {
        const char* name;
        Trigger::Settings settings;
        std::vector<Sample> samples;
        int fires;  // index of the sample that fires, -1 for none
    };
    // Traced from the cases: a crossing needs the sample before strictly on the other side of the
    // threshold. Duration 1 fires on the crossing sample itself. Duration 5 crossing at sample 1
    // fires at sample 5, after five samples at the level. A sample equal to the threshold breaks
    // the level, and so does 0.
    const Case cases[] = {
        {"current rising", Make(Trigger::kCurrent, 5, true, 1), Currents({0, 4999, 5001, 6000}), 2},
        {"current rising from the threshold itself", Make(Trigger::kCurrent, 5, true, 1),
         Currents({0, 5000, 5001, 9000}), -1},
        {"current falling to a negative count", Make(Trigger::kCurrent, 5, false, 1), Currents({6000, -10}),
         1},
        {"current held for the duration", Make(Trigger::kCurrent, 5, true, 5),
         Currents({0, 6000, 6000, 6000, 6000, 6000}), 5},
        {"level breaks and a new crossing starts again", Make(Trigger::kCurrent, 5, true, 3),
         Currents({0, 6000, 6000, 0, 6000, 6000, 6000}), 6},
        {"level at the threshold breaks it; no crossing, no count", Make(Trigger::kCurrent, 5, true, 3),
         Currents({0, 6000, 6000, 5000, 6000, 6000, 6000}), -1},
        {"duration 0 fires on the second sample", Make(Trigger::kCurrent, 5, true, 0), Currents({0, 0, 0}),
         1},
        {"the first sample only primes", Make(Trigger::kCurrent, 5, true, 1), Currents({9000, 9000}), -1},
        {"voltage falling", Make(Trigger::kVoltage, 3000, false, 1), Voltages({3100, 3000, 2999}), -1},
        {"voltage falling across", Make(Trigger::kVoltage, 3000, false, 1), Voltages({3100, 2999}), 1},
        {"voltage rising, unsigned", Make(Trigger::kVoltage, 3000, true, 2), Voltages({0, 65535, 40000}), 2},
        {"line 2 rising", Make(Trigger::kDigitalLine, 0, true, 1, 2), Lines({0, 1, 3}), 2},
        {"line 1 falling", Make(Trigger::kDigitalLine, 0, false, 1, 1), Lines({1, 1, 0}), 2},
        {"line 4 rising held", Make(Trigger::kDigitalLine, 0, true, 3, 8), Lines({0, 8, 15, 0, 8, 8, 8}), 6},
        {"no line checked: all low", Make(Trigger::kDigitalMatch, 0, true, 1, 1, 0), Lines({5, 4, 0}), 2},
        {"all low already on the second sample", Make(Trigger::kDigitalMatch, 0, true, 1, 1, 0),
         Lines({0, 0}), 1},
        {"pattern 1010", Make(Trigger::kDigitalMatch, 0, true, 1, 1, 10), Lines({0, 11, 14, 10}), 3},
        {"pattern held", Make(Trigger::kDigitalMatch, 0, true, 3, 1, 10), Lines({0, 10, 10, 11, 10, 10, 10}),
         6},
        {"disabled never fires", Make(Trigger::kDisabled, 0, true, 0), Currents({0, 9000, 0}), -1},
    };
    // The same scales and length are given to every detector; with them, a current threshold of 5
    // becomes 5000 counts.
    const double currentScale = 0.001, voltageScale = 1.0;
    const int length = 10;
    // A new detector for each case, so no primed sample or running count carries over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trigger trigger(currentScale, voltageScale, length);
        trigger.SetSettings(c.settings);
        trigger.Arm();
        int fired = -1;
        // The loop stops at the first sample that fires, so later samples cannot change the
        // result.
        for (size_t k = 0; k < c.samples.size() && fired < 0; ++k)
            if (trigger.Evaluate(c.samples[k].current, c.samples[k].voltage, c.samples[k].digital))
                fired = int(k);
        EXPECT_EQ(fired, c.fires);

        // The engine's block-wise path gives the same sample, after a fresh Arm.
        std::vector<int32_t> current, voltage;
        // EvaluateBlock takes one array per channel, so the samples are split up here. Voltage is
        // widened to int32 for its array.
        std::vector<uint8_t> digital;
        for (const Sample& s : c.samples) {
            current.push_back(s.current);
            voltage.push_back(s.voltage);
            digital.push_back(s.digital);
        }
        // Arm is called again so the block path starts unprimed, as the per-sample path did.
        // EvaluateBlock returns the index of the firing sample, or -1, so it compares directly
        // with fires.
        trigger.Arm();
        EXPECT_EQ(trigger.EvaluateBlock(current.data(), voltage.data(), digital.data(), int(current.size())),
                  c.fires);
    }
}

// A threshold becomes counts by dividing by its scale, truncated toward zero and clamped to the
// limit of its count type.
TEST(TriggerDetector, ThresholdsBecomeTruncatedSaturatedCounts) {
    double currentScale = 0.001, voltageScale = 1.2207;
    const int length = 10;
    Trigger trigger(currentScale, voltageScale, length);
    trigger.SetSettings(Make(Trigger::kVoltage, 3300, true, 1));
    trigger.Arm();
    EXPECT_EQ(trigger.GetVoltageThreshold(), 2703);  // 3300 / 1.2207 = 2703.4

    // 2000000 uA at 0.001 uA per count is 2e9 counts, just under the int32 maximum of 2147483647.
    trigger.SetSettings(Make(Trigger::kCurrent, 2000000, true, 1));
    trigger.Arm();
    EXPECT_EQ(trigger.GetCurrentThreshold(), 2000000000);
    currentScale = 0.0001;  // the engine's scale changed: read at the next Arm
    trigger.Arm();
    // At 0.0001 uA per count the same threshold is 2e10 counts, past the int32 maximum, so it
    // saturates.
    EXPECT_EQ(trigger.GetCurrentThreshold(), std::numeric_limits<int32_t>::max());

    voltageScale = 0.01;
    trigger.SetSettings(Make(Trigger::kVoltage, 5000, true, 1));
    trigger.Arm();
    // 5000 mV at 0.01 mV per count is 500000 counts, beyond the uint16 range, so it is clamped to
    // 65535.
    EXPECT_EQ(trigger.GetVoltageThreshold(), 65535);
}

}  // namespace
