#include "graph/tick_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace ticklabels {

namespace {

// value rounded to 0..kMaxDecimals decimals.
double RoundTo(double value, int decimals) {
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static_assert(sizeof powers / sizeof powers[0] == kMaxDecimals + 1);
    const double p = powers[decimals];
    return std::round(value * p) / p;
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

namespace {

// The labels of a time axis: the coarsest multiples of a power of ten, each within `allowed` of its
// value, that step evenly; false when there are none.
bool RoundEvenly(std::vector<double>& values, double spacing, double allowed, int& decimals) {
    double largest = 0;
    for (double v : values)
        largest = std::max(largest, std::fabs(v));
    if (!std::isfinite(largest) || !(allowed > 0))
        return false;
    std::vector<int64_t> counts(values.size());
    for (int k = int(std::floor(std::log10(spacing))); k >= -kMaxDecimals; --k) {
        const double q = std::pow(10.0, k);
        if (largest / q > 1e15)
            return false;  // finer steps would not fit the counts
        const double margin = allowed * 1e-9 + largest * 1e-15;
        bool fits = true;
        for (size_t i = 0; i < values.size() && fits; ++i) {
            counts[i] = std::llround(values[i] / q);
            fits = std::fabs(double(counts[i]) * q - values[i]) <= allowed + margin &&
                   (i < 2 || counts[i] - counts[i - 1] == counts[1] - counts[0]);
        }
        if (fits) {
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = k >= 0 ? double(counts[i]) * q : double(counts[i]) / std::pow(10.0, -k);
            decimals = std::max(0, -k);
            return true;
        }
    }
    return false;
}

}  // namespace

Ticks Linear(double first, double last, double unit, double offset, int intervals, bool time) {
    Ticks ticks;
    intervals = std::max(intervals, 1);
    const double span = last - first;
    ticks.values.reserve(size_t(intervals) + 1);
    for (int i = 0; i <= intervals; ++i)
        ticks.values.push_back((first + span * i / intervals) * unit + offset);
    // Lines that all read the same value have no spacing to keep apart.
    const double spacing = std::fabs(span * unit) / intervals;
    if (!(spacing > 0) || !std::isfinite(spacing))
        return ticks;
    if (!time) {
        ticks.decimals = Decimals(ticks.values, spacing / 40);
        return ticks;
    }
    // Within one sample of the line (the stretch of time the line falls in), as long as a sample is
    // small beside the spacing; never further than a fortieth of the spacing.
    // Round values that need more decimals than the lines' own times are not rounder: then each
    // line reads its own time.
    ticks.decimals = Decimals(ticks.values, spacing / 1000);
    const double allowed = std::max(spacing / 1000, std::min(std::fabs(unit), spacing / 40));
    std::vector<double> round = ticks.values;
    int decimals = 0;
    if (RoundEvenly(round, spacing, allowed, decimals) && decimals <= ticks.decimals) {
        ticks.values = std::move(round);
        ticks.decimals = decimals;
    }
    return ticks;
}

}  // namespace ticklabels
