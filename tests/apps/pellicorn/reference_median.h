// The capture engine's median of three written plainly, as a reference (the glitch filter's is
// tests/graph/reference_filter.h).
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

}  // namespace reference
