/*
 * Produces a seeded, repeatable stream of current and voltage samples. BuildFrame lays out each
 * million-sample frame from the seed and frame index alone: wake-ups, a sensor read, periodic
 * radio and flash events, and optional bursts and spikes. FrameAt caches one frame, and
 * GenerateBlock renders a 1000-sample block from it by adding baseline, table-driven noise,
 * exponential step edges with ringing, range switches with glitches, and the voltage word with its
 * line bits. Generate splits any range into blocks, caching one partly used block. Pulses rebuilds
 * frames separately to report what was scheduled.
 */
#include "sim/synthetic_signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

// One frame is one second at one sample per microsecond.
constexpr uint64_t kFrameSamples = 1000000;
constexpr uint64_t kBlock = 1000;
constexpr double kPi = 3.14159265358979323846;

constexpr double kBaselineNa = 1000;
constexpr double kBaselineSwingNa = 200;
constexpr double kBaselineHz = 0.1;
constexpr double kBatteryMv = 3300;
constexpr double kSourceOhms = 1.5;
constexpr double kSagMvPerSample = 1.0 / 60e6;  // 1 mV per minute

constexpr double kTauUs = 20;         // edge time constant
constexpr double kRingTauUs = 20;     // damping of the ring
constexpr double kRingShare = 0.05;   // of the step
constexpr uint32_t kRingPeriod = 20;  // 50 kHz at one sample per us
constexpr uint32_t kSettle = 800;     // 40 tau: a step is complete to 4e-18 after this

constexpr double kSwitchUpNa = 1.8e6;
constexpr double kSwitchDownNa = 1.6e6;
constexpr double kGlitchNa = 2.0e6;  // the low range clips here
constexpr uint32_t kGlitchSamples = 3;

// Candidate start offsets for the radio, flash and burst events; each start adds a random delay
// below kSlotSpread.
constexpr uint64_t kSlots[4] = {300000, 500000, 700000, 900000};
constexpr uint32_t kSlotSpread = 20000;

constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull;

// A small splitmix stream.
struct Rng {
    uint64_t state;
    uint64_t Next() {
        const uint64_t r = SplitMix64(state);
        state += kGamma;
        return r;
    }
    // The top 53 bits scaled by 2^-53.
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
    // Always below n because Uniform is below 1; for example, Below(3) yields 0, 1 or 2.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Uniform() * n); }
};

// Distinct salts give frame layout, transmission timing and noise separate streams for the same
// index.
uint64_t Key(uint64_t seed, uint64_t index, uint64_t salt) {
    return SplitMix64(SplitMix64(index ^ salt) ^ (seed * 0xD1342543DE82EF95ull));
}

// 4096 standard normal numbers made once with the Box-Muller transform from a fixed stream, then
// centred and scaled to variance 1. A sample's noise is (T[a] + T[b]) / sqrt(2) with 12-bit a, b
// from its hash: still normal, 2^24 values, and no transcendental function per sample.
struct NormalTable {
    std::array<float, 4096> v;
    NormalTable() {
        Rng rng{0x6E6F697365ull};
        for (size_t i = 0; i < v.size(); i += 2) {
            double u1 = rng.Uniform();
            const double u2 = rng.Uniform();
            // Clamped so that log never receives 0.
            if (u1 < 1e-300)
                u1 = 1e-300;
            const double r = std::sqrt(-2.0 * std::log(u1));
            v[i] = static_cast<float>(r * std::cos(2 * kPi * u2));
            v[i + 1] = static_cast<float>(r * std::sin(2 * kPi * u2));
        }
        // Normalising over the table itself gives an exact mean of 0 and variance of 1 across the
        // 4096 entries.
        double mean = 0, square = 0;
        for (float x : v)
            mean += x;
        mean /= double(v.size());
        for (float x : v)
            square += (x - mean) * (x - mean);
        const double scale = 1.0 / std::sqrt(square / double(v.size()));
        for (float& x : v)
            x = static_cast<float>((x - mean) * scale);
    }
};

const NormalTable& Normals() {
    // Built once on first use; the constructor calls both table getters so that generation never
    // pays for the build.
    static const NormalTable table;
    return table;
}

struct RingTable {
    // One period of the ring's sine, indexed by the step's age modulo kRingPeriod.
    std::array<double, kRingPeriod> v;
    RingTable() {
        for (uint32_t i = 0; i < kRingPeriod; ++i)
            v[i] = std::sin(2 * kPi * i / kRingPeriod);
    }
};

const RingTable& Ring() {
    static const RingTable table;
    return table;
}

// Per-sample factors for the recurrences in GenerateBlock; exp(-1/20) is about 0.951.
const double kDecay = std::exp(-1.0 / kTauUs);
const double kRingDecay = std::exp(-1.0 / kRingTauUs);

}  // namespace

const char* PulseKindName(PulseKind kind) {
    switch (kind) {
        case PulseKind::WakeUp:
            return "wake-up";
        case PulseKind::SensorRead:
            return "sensor read";
        case PulseKind::RadioTx:
            return "radio TX";
        case PulseKind::FlashWrite:
            return "flash write";
        case PulseKind::Burst:
            return "burst";
        case PulseKind::Spike:
            return "spike";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

struct SyntheticSignal::Frame {
    struct Event {
        PulseKind kind;
        uint64_t start;
        uint32_t length;
        uint8_t steps = 0;
        std::array<uint32_t, 3> at{};   // step times after the start
        std::array<double, 3> level{};  // level after each step, nA
        uint64_t shapeEnd = 0;          // nothing of it is left from here on
        uint64_t dipStart = 0;          // radio: 10 samples at 5 uA
        uint32_t dipLength = 0;
        bool marker = false;             // line 1 high over [start, start + length)
        std::vector<uint64_t> switches;  // range switches: up, down, up ...
    };
    struct Spike {
        uint64_t start;
        uint32_t width;
    };
    // FrameAt rebuilds whenever the requested index differs from this one.
    uint64_t index = UINT64_MAX;
    std::vector<Event> events;  // in order, never overlapping
    std::vector<Spike> spikes;
};

namespace {

using Frame = SyntheticSignal::Frame;

// The shaped event current at sample n (only for range decisions; blocks use a recurrence).
double ShapedAt(const Frame::Event& e, uint64_t n) {
    // Adds, for each step already reached, its exponential approach to the step's change, plus a
    // decaying ring on rising steps. For example, a lone 1.5e6 nA step 20 samples later gives
    // 1.5e6 × (1 − e^-1), about 948,000 nA; the ring term is zero there because 20 mod 20 is 0.
    double value = 0, previous = 0;
    for (uint8_t k = 0; k < e.steps; ++k) {
        const uint64_t t = e.start + e.at[k];
        const double delta = e.level[k] - previous;
        previous = e.level[k];
        if (n < t)
            break;
        const double age = double(n - t);
        value += delta * (1 - std::exp(-age / kTauUs));
        if (delta > 0)
            value += delta * kRingShare * std::exp(-age / kRingTauUs) * Ring().v[(n - t) % kRingPeriod];
    }
    return value;
}

// The range switches of an event with hysteresis, from the low range at its start.
void FindSwitches(Frame::Event& e) {
    e.switches.clear();
    double peak = 0;
    for (uint8_t k = 0; k < e.steps; ++k)
        peak = std::max(peak, e.level[k]);
    // Skips the event when even its peak plus full ring plus the largest baseline stays below the
    // down threshold. A 1.5e6 nA wake-up gives 1,576,200, which is under 1.6e6, so it has no
    // switches.
    if (peak * (1 + kRingShare) + kBaselineNa + kBaselineSwingNa < kSwitchDownNa)
        return;
    bool high = false;
    for (uint8_t k = 0; k < e.steps; ++k) {
        const uint64_t from = e.start + e.at[k];
        uint64_t to = from + kSettle;
        if (k + 1 < e.steps)
            to = std::min<uint64_t>(to, e.start + e.at[k + 1]);
        // Only each step's first kSettle samples, or the stretch up to the next step, can cross a
        // threshold, since the value is flat afterwards. Up is at 1.8e6 and down is below 1.6e6,
        // measured against the fixed baseline.
        for (uint64_t n = from; n < to; ++n) {
            const double i = ShapedAt(e, n) + kBaselineNa;
            if (!high && i >= kSwitchUpNa) {
                high = true;
                e.switches.push_back(n);
            } else if (high && i < kSwitchDownNa) {
                high = false;
                e.switches.push_back(n);
            }
        }
    }
}

void AddEvent(Frame& frame, PulseKind kind, uint64_t start,
              std::initializer_list<std::pair<uint32_t, double>> steps) {
    Frame::Event e;
    e.kind = kind;
    e.start = start;
    for (const auto& s : steps) {
        e.at[e.steps] = s.first;
        e.level[e.steps] = s.second;
        ++e.steps;
    }
    // Steps are (offset, level) pairs, at least one and at most three. For example, a wake-up with
    // {0, 1.5e6}, {300, 0} has length 300 and shapeEnd at start + 1100.
    e.length = e.at[e.steps - 1];
    e.shapeEnd = start + e.length + kSettle;
    frame.events.push_back(std::move(e));
}

void BuildFrame(uint64_t seed, const SyntheticParams& params, uint64_t index, Frame& frame) {
    frame.index = index;
    frame.events.clear();
    frame.spikes.clear();
    const uint64_t base = index * kFrameSamples;
    // Seeded per frame, so a frame's content does not depend on which other frames were built.
    Rng rng{Key(seed, index, 0x6672616D65ull)};

    for (uint64_t k = 0; k < 5; ++k)
        AddEvent(frame, PulseKind::WakeUp, base + 50000 + 200000 * k, {{0, 1.5e6}, {300, 0}});
    AddEvent(frame, PulseKind::SensorRead, base + 150000, {{0, 3e6}, {5000, 0}});

    bool used[4] = {false, false, false, false};
    auto slotStart = [&](size_t slot) { return base + kSlots[slot] + rng.Below(kSlotSpread); };

    // One transmission per 10 s: in frame 10p + 4, 5 or 6, slot 300 or 700 ms.
    const uint64_t period = index / 10;
    // Drawn from a key per ten-frame period rather than from the frame's rng, so all ten frames
    // agree. For example, tx % 3 == 1 puts the transmission in frame 10p + 5.
    const uint64_t tx = SplitMix64(Key(seed, period, 0x7478ull));
    if (index == period * 10 + 4 + tx % 3) {
        const size_t slot = ((tx >> 8) & 1) ? 2 : 0;
        used[slot] = true;
        AddEvent(frame, PulseKind::RadioTx, slotStart(slot), {{0, 25e6}, {2000, 8e6}, {10000, 0}});
        auto& e = frame.events.back();
        e.dipStart = e.start + 5000;
        e.dipLength = 10;
        e.marker = true;
    }
    if (index % 60 == 2) {
        used[1] = true;
        AddEvent(frame, PulseKind::FlashWrite, slotStart(1), {{0, 12e6}, {40000, 0}});
    }
    if (params.bursts) {
        // Poisson 0.2 per second, by the inverse of its distribution function.
        const double u = rng.Uniform();
        // The count is capped at 4. Bursts only take slots that are still free, so fewer may
        // actually be placed; for example, u below e^-0.2 (about 0.819) places none.
        double p = std::exp(-0.2), cumulative = p;
        uint32_t n = 0;
        while (u >= cumulative && n < 4) {
            ++n;
            p *= 0.2 / n;
            cumulative += p;
        }
        size_t order[4] = {0, 1, 2, 3};
        // A Fisher–Yates shuffle, so the free slots are tried in random order.
        for (size_t i = 3; i > 0; --i)
            std::swap(order[i], order[rng.Below(uint32_t(i + 1))]);
        for (size_t i = 0; i < 4 && n > 0; ++i) {
            const size_t slot = order[i];
            if (used[slot])
                continue;
            used[slot] = true;
            --n;
            // Both values are log-uniform: amplitude from 50e3 to 50e6 nA, and length from 50 to
            // 20000 samples with a minimum of 1.
            const double amplitude = 50e3 * std::pow(1000.0, rng.Uniform());
            const uint32_t length =
                std::max<uint32_t>(1, uint32_t(std::lround(50 * std::pow(400.0, rng.Uniform()))));
            AddEvent(frame, PulseKind::Burst, slotStart(slot), {{0, std::round(amplitude)}, {length, 0}});
        }
    }
    std::sort(frame.events.begin(), frame.events.end(),
              [](const Frame::Event& a, const Frame::Event& b) { return a.start < b.start; });
    for (auto& e : frame.events)
        FindSwitches(e);
    // Spikes are drawn last from the frame's rng, so turning them on or off leaves every event
    // unchanged.
    if (params.spikes) {
        for (uint64_t at : {20000u, 380000u, 600000u}) {
            const uint64_t start = base + at + rng.Below(kSlotSpread);
            frame.spikes.push_back(Frame::Spike{start, 1 + rng.Below(3)});
        }
    }
}

double NominalCharge(const Frame::Event& e) {
    double charge = 0;
    // Level times duration for every step except the last, in nA·µs, divided by 1e6 to give nA·s.
    // A wake-up gives 1.5e6 × 300 / 1e6 = 450.
    for (uint8_t k = 0; k + 1 < e.steps; ++k)
        charge += e.level[k] * double(e.at[k + 1] - e.at[k]);
    return charge / 1e6;
}

}  // namespace

SyntheticSignal::SyntheticSignal(uint64_t seed, SyntheticParams params)
    : m_seed(seed),
      m_params(params),
      m_frame(std::make_unique<Frame>()),
      m_current(kBlock),
      m_trueCurrent(kBlock) {
    Normals();
    Ring();
}

SyntheticSignal::~SyntheticSignal() = default;

std::unique_ptr<SignalModel> SyntheticSignal::NoiseFree() const {
    SyntheticParams p = m_params;
    p.noiseNa = 0;
    p.voltageNoiseMv = 0;
    return std::make_unique<SyntheticSignal>(m_seed, p);
}

// Keeps a single frame, so alternating between two frame indexes rebuilds on every call.
const SyntheticSignal::Frame& SyntheticSignal::FrameAt(uint64_t index) const {
    if (m_frame->index != index)
        BuildFrame(m_seed, m_params, index, *m_frame);
    return *m_frame;
}

// Uses a local Frame, leaving the cache alone. It covers every frame that overlaps [from, to) and
// keeps pulses whose start lies in the range; for example, 999,000 to 1,000,001 builds frames 0
// and 1.
std::vector<Pulse> SyntheticSignal::Pulses(uint64_t from, uint64_t to) const {
    std::vector<Pulse> pulses;
    if (to <= from)
        return pulses;
    const TestConfig defaults = TestConfig::Defaults();
    Frame frame;
    for (uint64_t f = from / kFrameSamples; f <= (to - 1) / kFrameSamples; ++f) {
        BuildFrame(m_seed, m_params, f, frame);
        std::vector<Pulse> inFrame;
        for (const auto& e : frame.events) {
            Pulse p;
            p.kind = e.kind;
            p.start = e.start;
            p.length = e.length;
            for (uint8_t k = 0; k < e.steps; ++k)
                p.peakNa = std::max(p.peakNa, e.level[k]);
            p.chargeNaS = NominalCharge(e);
            const double charge = std::floor(p.chargeNaS);
            // The charge is floored and clamped to UINT32_MAX before the default configuration
            // categorises it.
            p.intendedCategory =
                defaults.Categorise(charge >= 4294967295.0 ? UINT32_MAX : uint32_t(charge), p.length);
            inFrame.push_back(p);
        }
        for (const auto& s : frame.spikes) {
            Pulse p;
            p.kind = PulseKind::Spike;
            p.start = s.start;
            p.length = s.width;
            p.peakNa = 1e6;
            // A spike reads 1e6 nA for width samples, which is width nA·s; it is not counted as an
            // event.
            p.chargeNaS = 1e6 * s.width / 1e6;
            p.isEvent = false;
            inFrame.push_back(p);
        }
        std::sort(inFrame.begin(), inFrame.end(),
                  [](const Pulse& a, const Pulse& b) { return a.start < b.start; });
        for (const auto& p : inFrame)
            if (p.start >= from && p.start < to)
                pulses.push_back(p);
    }
    return pulses;
}

// Aligned whole blocks are written straight to the output. Partial pieces are copied from one
// cached block, matched on block and context. For example, first = 1500 and n = 1000 uses block 1
// from offset 500, then block 2 up to 500, both through the cache.
void SyntheticSignal::Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                               uint16_t* words) {
    while (n > 0) {
        const uint64_t block = first / kBlock;
        const size_t offset = static_cast<size_t>(first % kBlock);
        const size_t take = std::min<size_t>(n, kBlock - offset);
        if (offset == 0 && take == kBlock) {
            GenerateBlock(block, context, counts, words);
        } else {
            if (!m_cacheValid || m_cacheBlock != block || m_cacheContext != context) {
                GenerateBlock(block, context, m_cacheCounts.data(), m_cacheWords.data());
                m_cacheValid = true;
                m_cacheBlock = block;
                m_cacheContext = context;
            }
            std::memcpy(counts, m_cacheCounts.data() + offset, take * sizeof(int32_t));
            std::memcpy(words, m_cacheWords.data() + offset, take * sizeof(uint16_t));
        }
        first += take;
        n -= take;
        counts += take;
        words += take;
    }
}

void SyntheticSignal::GenerateBlock(uint64_t block, const SampleContext& context, int32_t* counts,
                                    uint16_t* words) {
    const uint64_t s0 = block * kBlock;
    const uint64_t s1 = s0 + kBlock;
    const uint64_t frameIndex = s0 / kFrameSamples;
    const Frame& frame = FrameAt(frameIndex);
    double* current = m_current.data();
    double* truth = m_trueCurrent.data();  // what the battery sees: no glitch, no spike

    // Baseline (linear within a block: the 0.1 Hz swing moves by well under a nanoampere in a
    // millisecond) and noise.
    const bool connected = context.cableConnected;
    double baseline0 = 0, baselineStep = 0;
    if (connected) {
        // Radians per sample. The baseline is interpolated linearly between the block's two ends.
        const double w = 2 * kPi * kBaselineHz / 1e6;
        baseline0 = kBaselineNa + kBaselineSwingNa * std::sin(w * double(s0));
        const double baseline1 = kBaselineNa + kBaselineSwingNa * std::sin(w * double(s1));
        baselineStep = (baseline1 - baseline0) / double(kBlock);
    }
    const float* normals = Normals().v.data();
    // Each noise value is the sum of two unit normals, whose variance is 2, so the sigma is scaled
    // by 1/√2.
    const double currentSigma = m_params.noiseNa * 0.70710678118654752;
    const double voltageSigma = m_params.voltageNoiseMv * 0.70710678118654752;
    const uint64_t key = Key(m_seed, block, 0x6E6F697365ull);
    double voltageNoise[kBlock];
    for (size_t i = 0; i < kBlock; ++i) {
        // Each sample's hash supplies four 12-bit indexes: two for current noise and two for
        // voltage noise.
        const uint64_t h = SplitMix64(key + i);
        const double noise = double(normals[h & 0xFFF]) + double(normals[(h >> 12) & 0xFFF]);
        const double vnoise = double(normals[(h >> 24) & 0xFFF]) + double(normals[(h >> 36) & 0xFFF]);
        current[i] = baseline0 + baselineStep * double(i) + noise * currentSigma;
        voltageNoise[i] = vnoise * voltageSigma;
    }

    // Events: the shaped steps, by a recurrence that starts at the block start.
    bool anyEvent = false;
    uint64_t markerFrom = 0, markerTo = 0;
    bool high = false;  // range at the block start
    std::array<uint64_t, 16> switches;
    size_t switchCount = 0;
    if (connected) {
        for (const auto& e : frame.events) {
            // An event matters when it starts before the block ends and its shape has not ended
            // before the block starts.
            if (e.start >= s1 || e.shapeEnd <= s0)
                continue;
            anyEvent = true;
            double previous = 0;
            for (uint8_t k = 0; k < e.steps; ++k) {
                const uint64_t t = e.start + e.at[k];
                const double delta = e.level[k] - previous;
                previous = e.level[k];
                // Every call site lists steps in time order, so once one step lies beyond the
                // block, the rest do too.
                if (t >= s1)
                    break;
                const uint64_t from = std::max(t, s0);
                const uint64_t age = from - t;
                size_t i = static_cast<size_t>(from - s0);
                // The recurrence resumes at the step's current age. Once a step is kSettle old it
                // counts as complete, and its full change is added flatly to the end of the block.
                if (age < kSettle) {
                    const size_t shapedEnd = static_cast<size_t>(std::min<uint64_t>(s1, t + kSettle) - s0);
                    double decay = std::exp(-double(age) / kTauUs);
                    if (delta > 0) {
                        double ring = delta * kRingShare * std::exp(-double(age) / kRingTauUs);
                        uint32_t phase = static_cast<uint32_t>(age % kRingPeriod);
                        const double* sine = Ring().v.data();
                        for (size_t j = i; j < shapedEnd; ++j) {
                            current[j] += delta * (1 - decay) + ring * sine[phase];
                            decay *= kDecay;
                            ring *= kRingDecay;
                            phase = phase + 1 == kRingPeriod ? 0 : phase + 1;
                        }
                    } else {
                        for (size_t j = i; j < shapedEnd; ++j) {
                            current[j] += delta * (1 - decay);
                            decay *= kDecay;
                        }
                    }
                    i = shapedEnd;
                }
                for (size_t j = i; j < kBlock; ++j)
                    current[j] += delta;
            }
            if (e.marker) {
                markerFrom = std::max(e.start, s0);
                markerTo = std::min<uint64_t>(e.start + e.length, s1);
            }
            // Switches before the block toggle its starting range; switches inside it are
            // collected, up to 16.
            for (uint64_t sw : e.switches) {
                if (sw < s0)
                    high = !high;
                else if (sw < s1 && switchCount < switches.size())
                    switches[switchCount++] = sw;
            }
        }
    }
    // Copied before spikes and the dip are applied, so the voltage sag follows only the current
    // the battery actually supplies.
    std::memcpy(truth, current, sizeof(double) * kBlock);

    // What the reading shows on top: spikes, the radio's dip, the range glitches.
    if (connected) {
        for (const auto& s : frame.spikes)
            for (uint64_t n = std::max(s.start, s0); n < std::min<uint64_t>(s.start + s.width, s1); ++n)
                current[n - s0] = 1e6;
        for (const auto& e : frame.events)
            if (e.dipLength && e.dipStart < s1 && e.dipStart + e.dipLength > s0)
                for (uint64_t n = std::max(e.dipStart, s0);
                     n < std::min<uint64_t>(e.dipStart + e.dipLength, s1); ++n)
                    current[n - s0] = 5000;
    }

    // Counts.
    const uint32_t word = EffectiveCurrentWord(context.currentWord);
    if (word == 0) {
        std::fill(counts, counts + kBlock, 0);
    } else if (context.highRangeOnly) {
        const double k = context.gainHigh * 100.0 / word;
        // High-range-only readings are rounded half-even to 100 nA steps before scaling.
        for (size_t i = 0; i < kBlock; ++i)
            counts[i] = RoundToInt32((RoundHalfEven(current[i] / 100) * 100 + context.offsetErrorNa) * k);
    } else {
        const double kLow = context.gainLow * 100.0 / word;
        const double kHigh = context.gainHigh * 100.0 / word;
        // A switch shortly before the block start still glitches its first samples.
        uint32_t glitch = 0;
        // A switch in the last three samples before the block still glitches the first ones; for
        // example, a switch at s0 − 1 glitches 2 samples.
        if (anyEvent)
            for (const auto& e : frame.events)
                for (uint64_t sw : e.switches)
                    if (sw < s0 && sw + kGlitchSamples > s0)
                        glitch = static_cast<uint32_t>(sw + kGlitchSamples - s0);
        if (switchCount == 0 && !high && glitch == 0) {
            for (size_t i = 0; i < kBlock; ++i)
                counts[i] = RoundToInt32((current[i] + context.offsetErrorNa) * kLow);
        } else {
            size_t next = 0;
            for (size_t i = 0; i < kBlock; ++i) {
                // A switch at this sample toggles the range and makes the next three samples, this
                // one included, read kGlitchNa.
                if (next < switchCount && switches[next] == s0 + i) {
                    high = !high;
                    glitch = kGlitchSamples;
                    ++next;
                }
                double reading = current[i];
                if (glitch > 0) {
                    reading = kGlitchNa;
                    --glitch;
                }
                counts[i] = RoundToInt32((reading + context.offsetErrorNa) * (high ? kHigh : kLow));
            }
        }
    }

    // Voltage and lines: line 2 and line 3 change only on block boundaries.
    const uint64_t inFrame = s0 - frameIndex * kFrameSamples;
    // Line bit 1 flips every 500,000 samples. Bit 2 flips 150,000 samples into each frame, set
    // before that point in odd frames and after it in even ones. Bit 3 comes from the context.
    uint16_t lines = static_cast<uint16_t>(((s0 / 500000) & 1) << 1);
    if (((frameIndex + (inFrame >= 150000 ? 1 : 0)) & 1) != 0)
        lines |= 4;
    lines |= context.testLines & 0x8;
    // Sag is 1 mV per 60e6 samples, and the 1.5 Ω drop converts nA to mV. For example, 3e6 nA
    // drops 4.5 mV.
    const double sag0 = kBatteryMv - kSagMvPerSample * double(s0);
    const double vk = context.voltageWord ? context.voltageGain * 1000.0 / context.voltageWord : 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const double mv =
            sag0 - kSagMvPerSample * double(i) - kSourceOhms * truth[i] * 1e-6 + voltageNoise[i];
        const double count = RoundHalfEven(mv * vk);
        // Voltage counts are clamped to 12 bits, with the four line bits placed above them in bits
        // 12–15.
        const uint16_t v = count <= 0 ? 0 : count >= 4095 ? 4095 : static_cast<uint16_t>(count);
        words[i] = static_cast<uint16_t>(v | (lines << 12));
    }
    for (uint64_t n = markerFrom; n < markerTo; ++n)
        words[n - s0] |= 1u << 12;
}

}  // namespace sim
