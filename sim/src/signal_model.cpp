/*
 * Turns currents and voltages into the device's sample counts, builds scripted signals from text,
 * and packs samples into checksummed blocks. CurrentToCount and VoltageToCount apply a
 * SampleContext's word and gain settings. ScriptedSignal::Generate uses a simpler conversion
 * without gains, filling a window with the baseline and painting segments over it. Parse builds a
 * ScriptedSignal from lines of text, and EncodeBlock writes one block whose trailing sum BlockSum
 * recomputes.
 */
#include "sim/signal_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "sim/frame.h"
#include "sim/types.h"

namespace sim {

// Compares the listed settings field by field, with exact equality for the floating values.
bool SampleContext::operator==(const SampleContext& o) const {
    return currentWord == o.currentWord && voltageWord == o.voltageWord && highRangeOnly == o.highRangeOnly &&
           offsetErrorNa == o.offsetErrorNa && gainLow == o.gainLow && gainHigh == o.gainHigh &&
           voltageGain == o.voltageGain && cableConnected == o.cableConnected && testLines == o.testLines;
}

// The count is (current + offset error) × gain × 100 / word, rounded. For example, 1000 nA with
// gain 1, offset 0 and word 100 gives 1000. A word of 0 after EffectiveCurrentWord yields 0
// instead of dividing by zero.
int32_t CurrentToCount(double currentNa, const SampleContext& context, bool highRange) {
    const uint32_t word = EffectiveCurrentWord(context.currentWord);
    if (word == 0)
        return 0;
    const double gain = highRange ? context.gainHigh : context.gainLow;
    return RoundToInt32((currentNa + context.offsetErrorNa) * (gain * 100.0 / word));
}

// The count is voltage × gain × 1000 / word, rounded half to even and capped at 4095. A negative,
// zero or NaN result gives 0.
uint16_t VoltageToCount(double voltageMv, const SampleContext& context) {
    if (context.voltageWord == 0)
        return 0;
    const double count = RoundHalfEven(voltageMv * (context.voltageGain * 1000.0 / context.voltageWord));
    if (!(count > 0))
        return 0;
    return count > 4095 ? 4095 : static_cast<uint16_t>(count);
}

// Performs the SplitMix64 mixing step. It has no state, so equal inputs always give equal outputs.
uint64_t SplitMix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

ScriptedSignal::ScriptedSignal(std::vector<Segment> segments, double baselineNa)
    : m_segments(std::move(segments)), m_baseline(baselineNa) {}

// A scripted signal has no noise part, so its noise-free model is a copy with the same segments
// and baseline.
std::unique_ptr<SignalModel> ScriptedSignal::NoiseFree() const {
    return std::make_unique<ScriptedSignal>(m_segments, m_baseline);
}

// Ignores the context's gains and offset error: each current is scaled by 100 / word only, and
// forced to 0 when the cable is disconnected. In high-range-only mode the current is first rounded
// half to even to a multiple of 100, so 250 becomes 200 and 350 becomes 400.
void ScriptedSignal::Generate(uint64_t first, size_t n, const SampleContext& context, int32_t* counts,
                              uint16_t* words) {
    const uint32_t word = EffectiveCurrentWord(context.currentWord);
    const double k = word ? 100.0 / word : 0;
    auto toCount = [&](double current) {
        if (!context.cableConnected)
            current = 0;
        if (context.highRangeOnly)
            current = RoundHalfEven(current / 100) * 100;
        return RoundToInt32(current * k);
    };
    const int32_t baseline = toCount(m_baseline);
    for (size_t i = 0; i < n; ++i)
        counts[i] = baseline;
    // Painted last to first, so the first segment listed wins where segments overlap.
    const uint64_t end = first + n;
    for (size_t s = m_segments.size(); s-- > 0;) {
        const Segment& seg = m_segments[s];
        // A segment that would reach past UINT64_MAX is cut off there instead of wrapping.
        const uint64_t segEnd = seg.length > UINT64_MAX - seg.start ? UINT64_MAX : seg.start + seg.length;
        // Only the overlap with [first, first + n) is painted, and a segment outside the window is
        // skipped.
        const uint64_t from = std::max(seg.start, first);
        const uint64_t to = std::min(segEnd, end);
        if (from >= to)
            continue;
        const int32_t c = toCount(seg.currentNa);
        for (uint64_t at = from; at < to; ++at)
            counts[at - first] = c;
    }
    // Every voltage word is the count for 3300 mV at gain 1, with bit 3 of testLines moved up to
    // bit 15.
    SampleContext ideal = context;
    ideal.voltageGain = 1.0;
    const uint16_t word16 =
        static_cast<uint16_t>(VoltageToCount(3300.0, ideal) | ((context.testLines & 0x8u) << 12));
    for (size_t i = 0; i < n; ++i)
        words[i] = word16;
}

std::unique_ptr<ScriptedSignal> ScriptedSignal::WorkedVector() {
    return std::make_unique<ScriptedSignal>(std::vector<Segment>{{10000, 1000, 5000000.0}}, 0.0);
}

// Accepts one entry per line. Blank lines and lines whose first word starts with # are skipped.
// "baseline NA" sets the baseline, and a later baseline line replaces an earlier one. Any other
// line must be "START LENGTH NA". The first bad line stops parsing and returns null, and if error
// is given it receives that line's 1-based number.
std::unique_ptr<ScriptedSignal> ScriptedSignal::Parse(const std::string& text, std::string* error) {
    std::istringstream in(text);
    std::string line;
    std::vector<Segment> segments;
    double baseline = 0;
    size_t number = 0;
    auto fail = [&](const char* what) -> std::unique_ptr<ScriptedSignal> {
        if (error)
            *error = "line " + std::to_string(number) + ": " + what;
        return nullptr;
    };
    // Signs are rejected up front because strtoull would accept "-1" and wrap it. Overflow shows
    // up as ERANGE in errno.
    auto parseUnsigned = [](const std::string& s, uint64_t* v) {
        if (s.empty() || s[0] == '-' || s[0] == '+')
            return false;
        char* end = nullptr;
        errno = 0;
        *v = std::strtoull(s.c_str(), &end, 10);
        return errno == 0 && *end == '\0';
    };
    // Rejects trailing text, infinity, NaN and magnitudes of 1e15 or more.
    auto parseCurrent = [](const std::string& s, double* v) {
        if (s.empty())
            return false;
        char* end = nullptr;
        *v = std::strtod(s.c_str(), &end);
        return *end == '\0' && std::isfinite(*v) && std::fabs(*v) < 1e15;
    };
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        if (f.empty() || f[0][0] == '#')
            continue;
        if (f[0] == "baseline") {
            if (f.size() != 2 || !parseCurrent(f[1], &baseline))
                return fail("expected \"baseline CURRENT_NA\"");
            continue;
        }
        Segment seg{};
        if (f.size() != 3 || !parseUnsigned(f[0], &seg.start) || !parseUnsigned(f[1], &seg.length) ||
            !parseCurrent(f[2], &seg.currentNa))
            return fail("expected \"START LENGTH CURRENT_NA\"");
        segments.push_back(seg);
    }
    return std::make_unique<ScriptedSignal>(std::move(segments), baseline);
}

// The block holds the marker, a 24-bit sequence number low byte first with higher bits dropped,
// the 4-byte counts, the 2-byte words, and then the sum. The sum is written last because it covers
// every byte before it.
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

// Adds the bytes before the sum field and keeps only the low 16 bits.
uint16_t BlockSum(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockSumOffset; ++i)
        sum += block[i];
    return static_cast<uint16_t>(sum);
}

}  // namespace sim
