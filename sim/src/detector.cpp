/*
 * Holds the test configuration and a reference current-event detector. TestConfig converts to and
 * from a little-endian table and assigns an event to the first category whose half-open charge and
 * time ranges contain it. ReferenceDetector turns sample counts into events: more than startHold
 * consecutive samples at or above the start level open an event, and more than filter consecutive
 * samples below the end level close it. End keeps an event only if its sum is non-negative and its
 * charge reaches consumptionThreshold. RunReferenceDetector feeds a SignalModel through the
 * detector in chunks.
 */
#include "sim/detector.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sim/frame.h"

namespace sim {

namespace {

// Pairs the limits of one default category with the name that DefaultDescriptionTable writes.
struct DefaultCategory {
    CategoryLimits limits;
    const char* name;
};

// Chosen so the first-match rule and the half-open bounds matter: an event of exactly
// 200000 nA.s is a flash write, not a radio transmission.
const DefaultCategory kDefaultCategories[] = {
    {{1, 200, 1000, 100, 1000}, "Wake-up"},
    {{1, 5000, 50000, 2000, 20000}, "Sensor read"},
    {{1, 50000, 200000, 5000, 50000}, "Radio TX"},
    {{0, 200000, 1000000, 20000, 100000}, "Flash write"},
};

// Clamps a 128-bit intermediate to 32 bits, so an oversized charge reads as UINT32_MAX instead of
// wrapping.
uint32_t SaturateU32(unsigned __int128 v) {
    return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(v);
}

}  // namespace

// Only the four default categories are filled; every other field keeps the value a default
// TestConfig has.
TestConfig TestConfig::Defaults() {
    TestConfig c;
    for (size_t k = 0; k < 4; ++k)
        c.categories[k] = kDefaultCategories[k].limits;
    return c;
}

// Reads the layout that ToTable writes, so t must hold the whole table. Byte 25 and bytes 1-3 of
// each 20-byte category entry at 28 + 20k are not read.
TestConfig TestConfig::FromTable(const uint8_t* t) {
    TestConfig c;
    c.threshold = static_cast<int32_t>(GetLe32(t + 0));
    c.thresholdLow = static_cast<int32_t>(GetLe32(t + 4));
    c.consumptionThreshold = GetLe32(t + 8);
    c.startHold = GetLe32(t + 12);
    c.filter = GetLe32(t + 16);
    c.noiseFloor = GetLe32(t + 20);
    c.numEventTypes = t[24];
    c.summaryPeriod = GetLe16(t + 26);
    for (size_t k = 0; k < kMaxCategories; ++k) {
        const uint8_t* e = t + 28 + 20 * k;
        c.categories[k] =
            CategoryLimits{e[0], GetLe32(e + 4), GetLe32(e + 8), GetLe32(e + 12), GetLe32(e + 16)};
    }
    return c;
}

std::vector<uint8_t> TestConfig::ToTable() const {
    // Zero-filled, so the bytes that are never written (25 and 1-3 of each category entry) go out
    // as 0.
    std::vector<uint8_t> t(kTestConfigBytes, 0);
    PutLe32(&t[0], static_cast<uint32_t>(threshold));
    PutLe32(&t[4], static_cast<uint32_t>(thresholdLow));
    PutLe32(&t[8], consumptionThreshold);
    PutLe32(&t[12], startHold);
    PutLe32(&t[16], filter);
    PutLe32(&t[20], noiseFloor);
    t[24] = numEventTypes;
    PutLe16(&t[26], summaryPeriod);
    for (size_t k = 0; k < kMaxCategories; ++k) {
        uint8_t* e = &t[28 + 20 * k];
        e[0] = categories[k].logEvent;
        PutLe32(e + 4, categories[k].minCharge);
        PutLe32(e + 8, categories[k].maxCharge);
        PutLe32(e + 12, categories[k].minTime);
        PutLe32(e + 16, categories[k].maxTime);
    }
    return t;
}

// Only the first CategoryCount() entries are tried, and the first match wins as a 1-based index,
// with 0 for no match. Charge 600 with duration 150 fits Wake-up (200 <= 600 < 1000, 100 <= 150 <
// 1000) and gives 1.
uint8_t TestConfig::Categorise(uint32_t charge, uint32_t duration) const {
    const size_t n = CategoryCount();
    for (size_t k = 0; k < n; ++k) {
        const CategoryLimits& c = categories[k];
        if (c.minCharge <= charge && charge < c.maxCharge && c.minTime <= duration && duration < c.maxTime)
            return static_cast<uint8_t>(k + 1);
    }
    return 0;
}

// A category above kMaxCategories never logs; the others follow their logEvent byte.
bool TestConfig::Logs(uint8_t category) const {
    if (category == 0)
        return true;  // uncategorised events must reach the log: the programs make categories of them
    return category <= kMaxCategories && categories[category - 1].logEvent != 0;
}

// Puts the description at offset 0 and each default name at 64 + 32k. The names are copied without
// terminators, so the zero fill ends them.
std::vector<uint8_t> DefaultDescriptionTable() {
    std::vector<uint8_t> t(kDescriptionBytes, 0);
    const char description[] = "Simulated test";
    std::memcpy(&t[0], description, sizeof description - 1);
    for (size_t k = 0; k < 4; ++k) {
        const char* name = kDefaultCategories[k].name;
        std::memcpy(&t[64 + 32 * k], name, std::strlen(name));
    }
    return t;
}

const char* DefaultCategoryName(size_t index) {
    return index < 4 ? kDefaultCategories[index].name : nullptr;
}

// Converts nA to sample counts, with the word as nA per 100 counts: 5000 nA at word 250 gives 5000
// * 100 / 250 = 2000. A zero word gives 0 instead of a division, and the 64-bit result is clamped
// to int32.
int32_t LevelToCount(int32_t nanoamps, uint32_t word) {
    if (word == 0)
        return 0;
    const int64_t level = int64_t(nanoamps) * 100 / int64_t(word);
    return static_cast<int32_t>(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX));
}

// Charge is sum * word / 1e8, with word/100 giving nA and 1e6 samples to a second: a sum of 5e9 at
// word 200 gives 10000 nA.s. A sum of zero or less gives 0.
uint32_t ConsumptionNaS(int64_t sum, uint32_t word) {
    if (sum <= 0)
        return 0;
    const unsigned __int128 s = static_cast<uint64_t>(sum);
    if (sum >= 900000000000000LL)
        return SaturateU32(s / 100 * word / 1000000);
    return SaturateU32(s * word / 100000000);
}

// Builds the event record with type 0, the category, and the detection time in units of 100000
// samples. It adds duration, consumption, the peak in nA (maxCount * word / 100), and min and max
// voltage words scaled by voltageWord / 1000. Each value is clamped to its field.
std::array<uint8_t, 22> DetectedEvent::Record(uint32_t currentWord, uint16_t voltageWord) const {
    std::array<uint8_t, 22> r{};
    r[0] = 0;
    r[1] = category;
    PutLe32(&r[2], static_cast<uint32_t>(detection / 100000));
    PutLe32(&r[6], duration);
    PutLe32(&r[10], consumption);
    // A peak count of zero or less is reported as 0.
    const int64_t peak = maxCount > 0 ? int64_t(maxCount) * currentWord / 100 : 0;
    PutLe32(&r[14], static_cast<uint32_t>(std::min<int64_t>(peak, UINT32_MAX)));
    PutLe16(&r[18],
            static_cast<uint16_t>(std::min<uint32_t>(uint32_t(minVoltage) * voltageWord / 1000, 0xFFFF)));
    PutLe16(&r[20],
            static_cast<uint16_t>(std::min<uint32_t>(uint32_t(maxVoltage) * voltageWord / 1000, 0xFFFF)));
    return r;
}

// The start and end levels are fixed for the detector's life, from the effective current word.
ReferenceDetector::ReferenceDetector(const TestConfig& config, uint16_t currentWord)
    : m_config(config), m_word(EffectiveCurrentWord(currentWord)) {
    m_start = LevelToCount(config.threshold, m_word);
    m_end = LevelToCount(config.thresholdLow, m_word);
}

// One hold counter serves both states. Outside an event it counts consecutive samples at or above
// m_start; inside one it counts consecutive samples below m_end; any break resets it. With
// startHold 2, the third high sample in a row opens the event and becomes its detection index.
// That sample's count is not added to the sum.
void ReferenceDetector::Feed(const int32_t* counts, const uint16_t* words, size_t n) {
    for (size_t i = 0; i < n; ++i, ++m_samples) {
        const int32_t b = counts[i];
        const uint16_t v = words[i] & 0xFFF;
        if (m_inEvent) {
            m_current.sum += b;
            m_current.maxCount = std::max(m_current.maxCount, b);
            m_current.minVoltage = std::min(m_current.minVoltage, v);
            m_current.maxVoltage = std::max(m_current.maxVoltage, v);
            if (b < m_end) {
                if (++m_hold > m_config.filter) {
                    m_hold = 0;
                    m_current.end = m_samples;
                    End();
                }
            } else {
                m_hold = 0;
            }
        } else if (b >= m_start) {
            if (++m_hold > m_config.startHold) {
                m_hold = 0;
                m_inEvent = true;
                m_current = DetectedEvent();
                m_current.detection = m_samples;
            }
        } else {
            m_hold = 0;
        }
    }
}

// Events with a negative sum or a charge below consumptionThreshold are dropped. The duration adds
// startHold and removes filter: with startHold 2, filter 5, detection 100 and end 160 it gives 2 -
// 5 + 60 = 57. The unsigned wrap of startHold - filter cancels because end is at least filter + 1
// past detection.
void ReferenceDetector::End() {
    m_inEvent = false;
    DetectedEvent& e = m_current;
    if (e.sum < 0)
        return;
    e.consumption = ConsumptionNaS(e.sum, m_word);
    if (e.consumption < m_config.consumptionThreshold)
        return;
    e.duration = static_cast<uint32_t>(uint64_t(m_config.startHold) - m_config.filter + e.end - e.detection);
    e.category = m_config.Categorise(e.consumption, e.duration);
    e.logged = m_config.Logs(e.category);
    m_events.push_back(e);
}

// The last chunk may be short: 2500 samples are fed as 1000, 1000 and 500. Nothing here ends an
// event still open after the last chunk.
std::vector<DetectedEvent> RunReferenceDetector(SignalModel& model, const SampleContext& context,
                                                const TestConfig& config, uint64_t samples) {
    ReferenceDetector detector(config, context.currentWord);
    std::vector<int32_t> counts(1000);
    std::vector<uint16_t> words(1000);
    for (uint64_t at = 0; at < samples; at += 1000) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(1000, samples - at));
        model.Generate(at, n, context, counts.data(), words.data());
        detector.Feed(counts.data(), words.data(), n);
    }
    return detector.Events();
}

}  // namespace sim
