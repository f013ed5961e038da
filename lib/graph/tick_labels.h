// Texts of the labels under the evenly spaced lines of a linear axis (the time axes of the capture
// graphs, the period axis of the summary graph): each label is the value at its own line, rounded to
// as few decimals as keep every label within a fortieth of the spacing between lines of its value.
// So neighbours always differ, evenly spaced lines read as evenly spaced numbers (993.00, 994.75,
// 996.50, ... rather than 993, 995, 996, ...), and a wide view needs no decimals at all. Whole
// values within one sample of a round value read as that value (75000 and 100000 at the lines over
// the blocks 74999.25 and 99999 of a 100 s overview, not 74999 and 99999).
//
// Formatting keeps the point as decimal separator in every locale.
#pragma once

#include <string>
#include <vector>

namespace ticklabels {

constexpr int kMaxDecimals = 9;

// The fewest decimals (0 to kMaxDecimals) at which every value, rounded, stays within `tolerance`
// of itself.
int Decimals(const std::vector<double>& values, double tolerance);

// `value` rounded to `decimals` in fixed notation with a point; a value that rounds to zero reads
// "0" with its decimals, never "-0".
std::string Fixed(double value, int decimals);

// The decimal number a float was written as: 0.001f is 0.001 here, not 0.0010000000475, so that
// labels far along an axis do not show the float's error.
double DecimalOf(float value);

// The lines of an axis whose left edge is at sample `first` and right edge at sample `last`, with
// `unit` per sample and `offset` added: line i of `intervals` stands i / intervals of the way
// across and reads (first + (last - first) x i / intervals) x unit + offset.
struct Ticks {
    std::vector<double> values;
    int decimals = 0;
};
Ticks Linear(double first, double last, double unit, double offset, int intervals);

}  // namespace ticklabels
