// The signal behind the bulk stream (and, later, the Remote-mode test engine).
//
// A model gives, for sample n of a session (n microseconds after the session start: the MF305
// start of a transfer or the MF304 start of a test), the raw current count and the voltage word
// (12-bit voltage count | digital lines << 12). It must be deterministic for its seed and able to
// produce any range of samples directly (random access), so manual and accelerated clocks can
// jump ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// What the device state adds to a sample.
struct SampleContext {
    uint16_t currentWord = 100;   // effective current scale word (a word below 100 is used x 100)
    uint16_t voltageWord = 1221;  // scale word of the selected voltage range, microvolts per count
    bool highRangeOnly = false;   // MF305 flag 1: no range switching, currents quantised to 100 nA
    double offsetErrorNa = 0;     // calibration state
    double gainError = 1.0;
    bool cableConnected = true;  // false: the true current is zero (offset calibration)
    uint8_t testLines = 0;       // digital lines a test drives (bit 3 = line 4)
};

class SignalModel {
public:
    virtual ~SignalModel() = default;
    // Fills n samples starting at sample `first`.
    virtual void Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                          uint16_t* words) = 0;
};

// The raw count of a true current in nA: round((I + offset) x gain x 100 / word), clamped to int32.
int32_t CurrentToCount(double currentNa, const SampleContext& context);
// The 12-bit voltage count of a voltage in mV: round(V x 1000 / word), clamped to 0..4095.
uint16_t VoltageToCount(double voltageMv, const SampleContext& context);

// splitmix64: the simulator's own generator, so numbers match across compilers.
uint64_t SplitMix64(uint64_t x);

// A simple deterministic signal until the full synthetic model arrives: a 1 uA baseline with
// +-50 nA of noise, a 1.5 mA wake-up pulse of 300 us every 200 ms (first at 100 ms), the battery
// voltage 3300 mV less 1.5 ohm x I, line 2 a 1 Hz square wave, line 4 as the test sets it.
class SimpleSignal : public SignalModel {
public:
    explicit SimpleSignal(uint64_t seed) : m_seed(seed) {}
    void Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                  uint16_t* words) override;

private:
    uint64_t m_seed;
};

// Constant-level segments, no noise, 3300 mV, lines 0: for bit-exact tests.
class ScriptedSignal : public SignalModel {
public:
    struct Segment {
        uint64_t start;  // first sample
        uint64_t length;
        double currentNa;
    };
    explicit ScriptedSignal(std::vector<Segment> segments, double baselineNa = 0)
        : m_segments(std::move(segments)), m_baseline(baselineNa) {}
    void Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                  uint16_t* words) override;

private:
    std::vector<Segment> m_segments;
    double m_baseline;
};

// Bulk block encoding: marker, 24-bit sequence number (little-endian), 500 int32 counts, 500
// uint16 words, uint16 sum of bytes 0..3003 (all little-endian).
void EncodeBlock(uint8_t* block, uint32_t sequence, const int32_t* counts, const uint16_t* words);
uint16_t BlockSum(const uint8_t* block);

}  // namespace sim
