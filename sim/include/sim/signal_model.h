// The signal behind the bulk stream and the Remote-mode test engine.
//
// A model gives, for sample n of a session (n microseconds after the session start: the MF305
// start of a transfer or the MF304 start of a test), the raw current count and the voltage word
// (12-bit voltage count | digital lines << 12). It must be deterministic for its seed and able to
// produce any range of samples directly (random access), so manual and accelerated clocks can
// jump ahead and a range produced in pieces equals the same range produced at once.
//
// The default model, a synthetic signal with a known schedule of events, is SyntheticSignal
// (sim/synthetic_signal.h); ScriptedSignal below gives exact, noise-free counts for bit-exact tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What the device state adds to a sample.
struct SampleContext {
    uint16_t currentWord = 100;   // MT301 current scale word (a word below 100 is used x 100)
    uint16_t voltageWord = 1221;  // scale word of the selected voltage range, microvolts per count
    bool highRangeOnly = false;   // MF305 flag 1: no range switching, currents quantised to 100 nA
    // Calibration state: the reading is (I + offset) x gain of the range in use.
    double offsetErrorNa = 0;
    double gainLow = 1.0;        // current, low range
    double gainHigh = 1.0;       // current, high range
    double voltageGain = 1.0;    // the selected voltage range
    bool cableConnected = true;  // false: the true current is zero (offset calibration)
    uint8_t testLines = 0;       // digital lines a test drives (bit 3 = line 4)

    bool operator==(const SampleContext& o) const;
    bool operator!=(const SampleContext& o) const { return !(*this == o); }
};

class SignalModel {
public:
    virtual ~SignalModel() = default;
    // Fills n samples starting at sample `first`.
    virtual void Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                          uint16_t* words) = 0;
    // The same model without its random noise (the schedule of events unchanged): the source of
    // the exact detector oracle. A model without noise returns a copy of itself.
    virtual std::unique_ptr<SignalModel> NoiseFree() const = 0;
};

// The effective current word: a word below 100 is used x 100.
inline uint32_t EffectiveCurrentWord(uint16_t word) {
    return word < 100 ? uint32_t(word) * 100u : word;
}

// Round half to even (as nearbyint in the default rounding mode), exact for |x| < 2^51.
inline double RoundHalfEven(double x) {
    const double magic = 6755399441055744.0;  // 1.5 x 2^52: the sum keeps no fraction bits
    return (x + magic) - magic;
}

// round(x) clamped to int32.
inline int32_t RoundToInt32(double x) {
    if (!(x > -2147483648.0))
        return x != x ? 0 : INT32_MIN;
    if (!(x < 2147483647.0))
        return INT32_MAX;
    return static_cast<int32_t>(RoundHalfEven(x));
}

// The raw count of a true current in nA, in the low or the high range:
// round((I + offset) x gain x 100 / word), clamped to int32; 0 with a word of 0.
int32_t CurrentToCount(double currentNa, const SampleContext& context, bool highRange = false);
// The 12-bit voltage count of a voltage in mV: round(V x gain x 1000 / word), clamped to 0..4095.
uint16_t VoltageToCount(double voltageMv, const SampleContext& context);

// splitmix64: the simulator's own generator, so numbers match across compilers.
uint64_t SplitMix64(uint64_t x);

// Constant-level segments for bit-exact tests: no noise, an ideal device (no calibration errors),
// 3300 mV, digital lines 0 (line 4 as a test sets it). The current word still scales the counts.
class ScriptedSignal : public SignalModel {
public:
    struct Segment {
        uint64_t start;  // first sample
        uint64_t length;
        double currentNa;
    };
    // Where segments overlap, the first one listed wins.
    explicit ScriptedSignal(std::vector<Segment> segments, double baselineNa = 0);
    void Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                  uint16_t* words) override;
    std::unique_ptr<SignalModel> NoiseFree() const override;

    const std::vector<Segment>& Segments() const { return m_segments; }
    double BaselineNa() const { return m_baseline; }

    // The worked vector, a case small enough to follow by hand: baseline 0, 5 mA from sample
    // 10000 for 1000 samples. With the power-on configuration the Remote engine logs one event: detection at
    // 10003, end at 11020, 4980 nA.s, 1000 us.
    static std::unique_ptr<ScriptedSignal> WorkedVector();

    // Parses a script: one segment per line as "START LENGTH CURRENT_NA", an optional line
    // "baseline CURRENT_NA", blank lines and lines starting with '#' ignored. Returns nullptr
    // and sets error (with the line number) on anything else.
    static std::unique_ptr<ScriptedSignal> Parse(const std::string& text, std::string* error);

private:
    std::vector<Segment> m_segments;
    double m_baseline;
};

// Bulk block encoding: marker, 24-bit sequence number (little-endian), 500 int32 counts, 500
// uint16 words, uint16 sum of bytes 0..3003 (all little-endian).
void EncodeBlock(uint8_t* block, uint32_t sequence, const int32_t* counts, const uint16_t* words);
uint16_t BlockSum(const uint8_t* block);

}  // namespace sim
