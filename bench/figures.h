// Figures: named results that bench/run prints as "name: value unit (ratio x baseline)".
//
// A figure reads one metric of a benchmark and, when a baseline benchmark is named, divides it by
// the same metric of the baseline measured in the same run.
#pragma once

namespace kybench {

enum class Metric {
    BytesPerSecond,  // from SetBytesProcessed
    ItemsPerSecond,  // from SetItemsProcessed
    RealTime,        // real time per iteration
    Counter,         // the user counter named by `counter`
};

struct Figure {
    const char* name;       // what the line says
    const char* benchmark;  // the benchmark's full name, as Google Benchmark reports it
    const char* baseline;   // the baseline benchmark, or nullptr
    Metric metric;
    const char* unit;  // printed after the value
    double scale;      // the value printed is metric x scale (1e-6 for MB/s, 1e3 for ms ...)
    const char* counter = nullptr;
};

int RegisterFigure(const Figure& figure);

}  // namespace kybench

#define KY_FIGURE_CAT2(a, b) a##b
#define KY_FIGURE_CAT(a, b) KY_FIGURE_CAT2(a, b)
#define KY_FIGURE(...)                                     \
    static const int KY_FIGURE_CAT(ky_figure_, __LINE__) = \
        ::kybench::RegisterFigure(::kybench::Figure{__VA_ARGS__})
