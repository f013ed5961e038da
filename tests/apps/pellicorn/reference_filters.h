// The capture engine's two filters written plainly, sample by sample, as references.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace reference {

// The median of three over a phase of raw counts: the first two keep their raw value, every later
// sample becomes the median of itself and the two raw samples before it.
inline std::vector<int32_t> MedianOfThree(const std::vector<int32_t>& raw) {
    std::vector<int32_t> out = raw;
    for (size_t i = 2; i < raw.size(); ++i) {
        int32_t w[3] = {raw[i - 2], raw[i - 1], raw[i]};
        std::sort(w, w + 3);
        out[i] = w[1];
    }
    return out;
}

// The median of the 13 unfiltered samples around j, sorted afresh.
inline int32_t Median13(const std::vector<int32_t>& s, size_t j) {
    std::vector<int32_t> w(s.begin() + static_cast<long>(j) - 6, s.begin() + static_cast<long>(j) + 7);
    std::sort(w.begin(), w.end());
    return w[6];
}

// The glitch filter: filtering starts on the ninth consecutive median strictly inside (lo, hi)
// and replaces samples by their median; each median outside the band lowers the count, the ninth
// ends it. Samples 0 to 5 and the last six never change.
inline void FilterGlitches(std::vector<int32_t>& samples, int32_t lo, int32_t hi) {
    if (samples.size() < 13)
        return;
    const std::vector<int32_t> original = samples;
    bool filtering = false;
    int k = 0;
    for (size_t j = 6; j + 7 <= samples.size(); ++j) {
        const int32_t m = Median13(original, j);
        const bool inBand = lo < m && m < hi;
        if (inBand && filtering) {
            samples[j] = m;
        } else if (inBand) {
            if (k >= 8) {
                filtering = true;
                samples[j] = m;
            }
            ++k;
        } else if (filtering) {
            --k;
            if (k == 0)
                filtering = false;
            else
                samples[j] = m;
        } else {
            k = 0;
        }
    }
}

}  // namespace reference
