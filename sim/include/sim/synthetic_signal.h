// The synthetic current signal of the simulated device: a battery device that wakes up, reads a
// sensor, transmits by radio and writes flash, with a noisy quiescent baseline, random bursts and
// spikes, shaped edges, the device's range switching and glitches, calibration errors, the battery
// voltage and the digital lines.
//
// Time is cut into frames of one second. Every event of a frame sits in its own place of the
// frame, so no two events ever touch and each one is seen alone by the detector:
//   50, 250, 450, 650, 850 ms   "Wake-up"      1.5 mA for 300 us      (every 200 ms)
//   150 ms                      "Sensor read"  3 mA for 5 ms          (every second; line 3 toggles)
//   slots at 300, 500, 700, 900 ms (+ 0..20 ms, whole us):
//     "Radio TX"     25 mA for 2 ms then 8 mA for 8 ms, with a 10 us dip to 5 uA in the middle;
//                    line 1 high during it; one per 10 s, in frame 10p + 4, 5 or 6 (10 s +- 1 s),
//                    slot 300 or 700 ms
//     "Flash write"  12 mA for 40 ms, in frame 60q + 2, slot 500 ms
//     bursts         Poisson 0.2/s, amplitude log-uniform 50 uA..50 mA, length log-uniform
//                    50 us..20 ms, in the free slots
//   spikes at 20, 380, 600 ms (+ 0..20 ms): 1 mA for 1..3 samples, never shaped
// Edges rise and fall with tau = 20 us; a rising edge rings at 50 kHz (5 %, damped with 20 us).
// Range: the low range holds up to 2 mA; the device switches up at 1.8 mA and down at 1.6 mA
// (decided on the noise-free current), and the 3 samples from each switch read 2 mA. With MF305
// flag 1 there is no switching and currents are quantised to 100 nA.
// Baseline 1.0 uA + 0.2 uA sin(2 pi 0.1 Hz t) + white noise (sigma 50 nA). Voltage 3300 mV
// - 1.5 ohm x I - 1 mV per minute + noise (sigma 2 mV). Line 2 is a 1 Hz square wave.
//
// Random access: the schedule of a frame comes from hash(seed, frame), the noise of a sample from
// hash(seed, 1000-sample block, sample); every value is computed from the start of its
// 1000-sample block, so any range gives the same numbers however it is cut.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/detector.h"
#include "sim/signal_model.h"

namespace sim {

struct SyntheticParams {
    double noiseNa = 50;        // sigma of the current noise
    double voltageNoiseMv = 2;  // sigma of the voltage noise
    bool bursts = true;         // random bursts
    bool spikes = true;         // single-sample spikes
};

enum class PulseKind : uint8_t { WakeUp, SensorRead, RadioTx, FlashWrite, Burst, Spike };
const char* PulseKindName(PulseKind kind);

// A scheduled pulse: the ground truth of the signal.
struct Pulse {
    PulseKind kind = PulseKind::Burst;
    uint64_t start = 0;    // first sample of the pulse
    uint32_t length = 0;   // samples (us) at the nominal levels
    double peakNa = 0;     // highest nominal level
    double chargeNaS = 0;  // nominal charge: sum of level x time
    bool isEvent = true;   // false for spikes, which the start hold must ignore
    // The category the nominal charge and length fall in with the power-on configuration
    // (0: none); meaningful for events only.
    uint8_t intendedCategory = 0;
};

class SyntheticSignal : public SignalModel {
public:
    explicit SyntheticSignal(uint64_t seed, SyntheticParams params = SyntheticParams());
    ~SyntheticSignal() override;

    void Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                  uint16_t* words) override;
    std::unique_ptr<SignalModel> NoiseFree() const override;

    // The pulses that start in [from, to), in order.
    std::vector<Pulse> Pulses(uint64_t from, uint64_t to) const;

    uint64_t Seed() const { return m_seed; }
    const SyntheticParams& Params() const { return m_params; }

    struct Frame;  // one second's schedule (internal)

private:
    const Frame& FrameAt(uint64_t frame) const;
    void GenerateBlock(uint64_t block, const SampleContext& context, int32_t* counts, uint16_t* words);

    uint64_t m_seed;
    SyntheticParams m_params;
    mutable std::unique_ptr<Frame> m_frame;  // the last frame built
    // The last 1000-sample block made, so a 500-sample bulk block pair costs one block's work.
    bool m_cacheValid = false;
    uint64_t m_cacheBlock = 0;
    SampleContext m_cacheContext;
    std::array<int32_t, 1000> m_cacheCounts{};
    std::array<uint16_t, 1000> m_cacheWords{};
    std::vector<double> m_current;  // work arrays of one block
    std::vector<double> m_trueCurrent;
};

}  // namespace sim
