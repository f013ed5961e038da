// The device's event rules, written plainly: the test configuration as the device reads it from
// MT304, the category rule, the consumption formula, and a reference detector that runs the
// rules sample by sample. The Remote engine (a faster form of the same rules) is checked against
// it, and the noise-free run of it over a synthetic signal is the exact oracle tests compare the
// device and the programs with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/signal_model.h"

namespace sim {

constexpr size_t kTestConfigBytes = 348;   // MT304
constexpr size_t kDescriptionBytes = 576;  // MT305
constexpr size_t kStatusBytes = 312;       // MT302
constexpr size_t kMaxCategories = 16;

struct CategoryLimits {
    uint8_t logEvent = 0;
    uint32_t minCharge = 0;  // nA.s, inclusive
    uint32_t maxCharge = 0;  // exclusive
    uint32_t minTime = 0;    // us, inclusive
    uint32_t maxTime = 0;    // exclusive
};

// MT304 as the device uses it.
struct TestConfig {
    int32_t threshold = 20000;     // nA: an event starts above it
    int32_t thresholdLow = 10500;  // nA: an event ends below it
    uint32_t consumptionThreshold = 100;
    uint32_t startHold = 3;
    uint32_t filter = 20;
    uint32_t noiseFloor = 1000;   // of a 1000-sample block sum, counts x samples
    uint8_t numEventTypes = 4;    // as stored; CategoryCount() is what indexes the table
    uint16_t summaryPeriod = 10;  // seconds; 0: no scheduled records
    std::array<CategoryLimits, kMaxCategories> categories{};

    // The power-on configuration: the thresholds above and four categories (charge in nA.s and
    // duration in us, lower bound inclusive, upper exclusive): "Wake-up" 200..1000 and 100..1000,
    // "Sensor read" 5000..50000 and 2000..20000, "Radio TX" 50000..200000 and 5000..50000, all
    // logged, and "Flash write" 200000..1000000 and 20000..100000, not logged.
    static TestConfig Defaults();
    static TestConfig FromTable(const uint8_t* mt304);  // 348 bytes
    std::vector<uint8_t> ToTable() const;

    size_t CategoryCount() const { return numEventTypes < kMaxCategories ? numEventTypes : kMaxCategories; }
    // The first of the first CategoryCount() entries whose bounds hold both values, numbered
    // from 1; 0 when none does. All comparisons unsigned, lower bound inclusive, upper exclusive.
    uint8_t Categorise(uint32_t charge, uint32_t duration) const;
    // Whether events of a category are appended to the log: uncategorised ones always.
    bool Logs(uint8_t category) const;
};

// The power-on MT305: "Simulated test" and the category names of the power-on configuration.
std::vector<uint8_t> DefaultDescriptionTable();
const char* DefaultCategoryName(size_t index);  // 0..3, nullptr beyond

// Detection levels in current counts: threshold x 100 / word (signed, truncating), saturated to
// int32; both 0 with a word of 0. `word` is the effective word.
int32_t LevelToCount(int32_t nanoamps, uint32_t word);
// nA.s of an event sum of counts: sum x word / 100000000 (for sums of 9e14 and more,
// sum / 100 x word / 1000000), saturated to uint32. The sum must not be negative.
uint32_t ConsumptionNaS(int64_t sum, uint32_t word);

// One kept current event (sum not negative, consumption at or above the threshold).
struct DetectedEvent {
    uint64_t detection = 0;  // the sample that exceeded the start hold
    uint64_t end = 0;        // the sample that exceeded the filter time
    int64_t sum = 0;         // counts of the samples after the detection, up to the end
    uint32_t consumption = 0;
    uint32_t duration = 0;  // start hold - filter + end - detection
    uint8_t category = 0;
    bool logged = false;
    int32_t maxCount = 0;          // over the same samples as the sum (from 0)
    uint16_t minVoltage = 0xFFFF;  // 12-bit counts
    uint16_t maxVoltage = 0;

    // The 22-byte log record: type 0, time = detection / 100000, maximum = maxCount x word / 100,
    // voltages = counts x voltage word / 1000.
    std::array<uint8_t, 22> Record(uint32_t currentWord, uint16_t voltageWord) const;
};

// The rules sample by sample, over consecutive samples of a session starting at sample 0. An event
// is detected at the sample where more than `startHold` samples in a row were at or above the
// start level, and ends at the sample where more than `filter` samples in a row were below the end
// level. It is kept when its sum is not negative and its consumption reaches
// `consumptionThreshold`; then it gets its duration and the first matching category.
class ReferenceDetector {
public:
    // currentWord: the MT301 word as stored (a word below 100 is used x 100).
    ReferenceDetector(const TestConfig& config, uint16_t currentWord);
    void Feed(const int32_t* counts, const uint16_t* words, size_t n);
    const std::vector<DetectedEvent>& Events() const { return m_events; }
    uint64_t Samples() const { return m_samples; }
    bool InEvent() const { return m_inEvent; }
    int32_t StartLevel() const { return m_start; }
    int32_t EndLevel() const { return m_end; }

private:
    void End();

    TestConfig m_config;
    uint32_t m_word;
    int32_t m_start, m_end;
    uint64_t m_samples = 0;
    bool m_inEvent = false;
    uint64_t m_hold = 0;
    DetectedEvent m_current;
    std::vector<DetectedEvent> m_events;
};

// Runs the reference detector over samples [0, samples) of a model with the given context: with
// a model's NoiseFree() copy this is the exact oracle of what a test should find.
std::vector<DetectedEvent> RunReferenceDetector(SignalModel& model, const SampleContext& context,
                                                const TestConfig& config, uint64_t samples);

}  // namespace sim
