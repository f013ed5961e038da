#include "device/fixed_text.h"

#include <cmath>

namespace {

constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr double kDoublePowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Beyond it the scaled value no longer holds every integer exactly.
constexpr double kExactLimit = 9.0e15;

}  // namespace

char* PutFixed(char* p, double value, int precision) {
    // The scaled magnitude x is within half an ulp of the exact product. Unless that lies so near
    // a half that the product's rounding could go either way, rounding x to the nearest integer
    // gives printf's digits; the rare near-tie (and anything large or not finite) takes the exact
    // conversion.
    const double magnitude = std::fabs(value);
    const double x = magnitude * kDoublePowers[precision];
    if (x < kExactLimit) {
        const double whole = std::floor(x);
        const double fraction = x - whole;
        if (std::fabs(fraction - 0.5) > x * 4.5e-16) {
            const uint64_t n = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
            if (std::signbit(value))
                *p++ = '-';
            if (precision == 0)
                return PutUnsigned(p, n);
            p = PutUnsigned(p, n / kPowers[precision]);
            *p++ = '.';
            return PutZeroPadded(p, n % kPowers[precision], precision);
        }
    }
    return std::to_chars(p, p + kFixedRoom, value, std::chars_format::fixed, precision).ptr;
}
