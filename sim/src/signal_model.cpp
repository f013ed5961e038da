#include "sim/signal_model.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "sim/frame.h"
#include "sim/types.h"

namespace sim {

int32_t CurrentToCount(double currentNa, const SampleContext& context) {
    uint32_t word = context.currentWord;
    if (word < 100)
        word *= 100;
    if (word == 0)
        return 0;
    const double count =
        std::nearbyint((currentNa + context.offsetErrorNa) * context.gainError * 100.0 / word);
    if (!(count > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (!(count < std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(count);
}

uint16_t VoltageToCount(double voltageMv, const SampleContext& context) {
    if (context.voltageWord == 0)
        return 0;
    const double count = std::nearbyint(voltageMv * 1000.0 / context.voltageWord);
    if (!(count > 0))
        return 0;
    return count > 4095 ? 4095 : static_cast<uint16_t>(count);
}

uint64_t SplitMix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

void SimpleSignal::Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                            uint16_t* words) {
    for (size_t i = 0; i < n; ++i) {
        const uint64_t s = first + i;
        double current = 0;
        if (context.cableConnected) {
            const uint64_t r = SplitMix64(m_seed * 0x100000001B3ull ^ s);
            // Sum of two uniforms in [-25, 25): a triangular noise of +-50 nA.
            const double noise =
                double(r & 0xFFFF) / 65536.0 * 50.0 + double((r >> 16) & 0xFFFF) / 65536.0 * 50.0 - 50.0;
            current = 1000.0 + noise;
            const uint64_t phase = (s + 100000) % 200000;
            if (phase < 300)
                current = 1500000.0;
        }
        if (context.highRangeOnly)
            current = std::nearbyint(current / 100.0) * 100.0;
        counts[i] = CurrentToCount(current, context);
        const double volts = 3300.0 - 1.5 * current / 1e6;
        const unsigned lines = (((s / 500000) & 1) ? 2u : 0u) | (context.testLines & 0x8u);
        words[i] = static_cast<uint16_t>(VoltageToCount(volts, context) | (lines << 12));
    }
}

void ScriptedSignal::Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                              uint16_t* words) {
    const uint16_t volts = VoltageToCount(3300.0, context);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t s = first + i;
        double current = m_baseline;
        for (const auto& seg : m_segments)
            if (s >= seg.start && s - seg.start < seg.length) {
                current = seg.currentNa;
                break;
            }
        if (!context.cableConnected)
            current = 0;
        counts[i] = CurrentToCount(current, context);
        words[i] = volts;
    }
}

void EncodeBlock(uint8_t* block, uint32_t sequence, const int32_t* counts, const uint16_t* words) {
    block[0] = kBlockMarker;
    block[1] = static_cast<uint8_t>(sequence);
    block[2] = static_cast<uint8_t>(sequence >> 8);
    block[3] = static_cast<uint8_t>(sequence >> 16);
    uint8_t* c = block + kBlockCurrentOffset;
    for (size_t i = 0; i < kBlockSamples; ++i)
        PutLe32(c + 4 * i, static_cast<uint32_t>(counts[i]));
    uint8_t* w = block + kBlockWordOffset;
    for (size_t i = 0; i < kBlockSamples; ++i)
        PutLe16(w + 2 * i, words[i]);
    PutLe16(block + kBlockSumOffset, BlockSum(block));
}

uint16_t BlockSum(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockSumOffset; ++i)
        sum += block[i];
    return static_cast<uint16_t>(sum);
}

}  // namespace sim
