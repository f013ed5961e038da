// Texts of the labels under the evenly spaced lines of a linear axis (the time axes of the capture
// graphs, the period axis of the summary graph, the value axes): each label is the value at its own
// line, rounded to as few decimals as keep every label within a fortieth of the spacing between
// lines of its value. So neighbours always differ, and a wide view needs no decimals at all.
//
// A time axis reads the time at each line more closely still, since its lines are evenly spaced in
// time: its labels are the coarsest round values (multiples of a power of ten) that lie within one
// sample of their lines and step evenly (0.00 0.25 0.50 0.75 1.00 for the 1000 samples of 1 ms,
// 99993.00 99994.75 ... for 7 ms, 0 25000 ... 100000 for the blocks of 100 s; 0.00 2.25 4.50 rather
// than 0.0 2.3 4.5); where no round values step evenly with as few decimals (a view from an odd
// start), each reads its own time within a thousandth of the spacing.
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
// across and reads (first + (last - first) x i / intervals) x unit + offset, as rounded above (time
// set: as a time axis).
struct Ticks {
    std::vector<double> values;
    int decimals = 0;
};
Ticks Linear(double first, double last, double unit, double offset, int intervals, bool time);

}  // namespace ticklabels
