#include "graph/tick_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ticklabels {

namespace {

// value rounded to 0..kMaxDecimals decimals.
double RoundTo(double value, int decimals) {
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static_assert(sizeof powers / sizeof powers[0] == kMaxDecimals + 1);
    const double p = powers[decimals];
    return std::round(value * p) / p;
}

// Whole values that lie within one sample of a round value (a multiple of 10, 100, ...) read as
// that value, the coarsest all of them take: the line over the start of the last block of a 100 s
// overview reads 100000, not 99999, and the one a quarter of a block before 75000 reads 75000. A
// line further from a round value keeps its own value.
void SnapToRoundValues(std::vector<double>& values, double tolerance) {
    double largest = 0;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    if (!(tolerance > 0) || !std::isfinite(largest) || largest < 10)
        return;
    for (double q = std::pow(10.0, std::floor(std::log10(largest))); q >= 10; q /= 10) {
        const double margin = tolerance * 1e-9 + largest * 1e-15;
        const bool all = std::all_of(values.begin(), values.end(), [&](double v) {
            return std::fabs(std::round(v / q) * q - v) <= tolerance + margin;
        });
        if (all) {
            for (double& v : values)
                v = std::round(v / q) * q;
            return;
        }
    }
}

}  // namespace

int Decimals(const std::vector<double>& values, double tolerance) {
    for (double v : values)
        if (!std::isfinite(v))
            return 0;
    if (!(tolerance >= 0))
        tolerance = 0;
    for (int d = 0; d < kMaxDecimals; ++d) {
        bool within = true;
        for (double v : values) {
            // The margin absorbs the rounding of the value's own computation.
            const double margin = tolerance * 1e-9 + std::fabs(v) * 1e-15;
            if (std::fabs(RoundTo(v, d) - v) > tolerance + margin) {
                within = false;
                break;
            }
        }
        if (within)
            return d;
    }
    return kMaxDecimals;
}

std::string Fixed(double value, int decimals) {
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    double rounded = RoundTo(value, decimals);
    if (!std::isfinite(rounded))
        rounded = value;  // too large to round: already whole
    if (rounded == 0)
        rounded = 0;  // also -0
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string();
}

double DecimalOf(float value) {
    if (!std::isfinite(value))
        return double(value);
    // The shortest decimal text that reads back as the same float is the number it was written as.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double decimal = double(value);
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, decimal);
    return decimal;
}

Ticks Linear(double first, double last, double unit, double offset, int intervals) {
    Ticks ticks;
    intervals = std::max(intervals, 1);
    const double span = last - first;
    ticks.values.reserve(size_t(intervals) + 1);
    for (int i = 0; i <= intervals; ++i)
        ticks.values.push_back((first + span * i / intervals) * unit + offset);
    // Lines that all read the same value have no spacing to keep apart.
    const double spacing = std::fabs(span * unit) / intervals;
    ticks.decimals = spacing > 0 ? Decimals(ticks.values, spacing / 40) : 0;
    if (ticks.decimals == 0 && spacing > 0)
        SnapToRoundValues(ticks.values, std::min(spacing / 40, std::fabs(unit)));
    return ticks;
}

}  // namespace ticklabels
