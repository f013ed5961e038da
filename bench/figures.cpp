// main() of every benchmark program: runs the benchmarks, then prints the figures.
// Pass --verbose to see Google Benchmark's own table as well.
#include "figures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kybench {

namespace {

// A function-local static, so that KY_FIGURE registrations run during static initialization in any
// translation unit find the vector already built, whatever order the files are initialized in.
std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}

// One iteration run as kept for the figures: real seconds per iteration, and every counter by
// name, where the bytes_per_second and items_per_second rates are found as well.
struct Result {
    double realSeconds = 0;
    std::map<std::string, double> counters;
};

class Collector : public benchmark::BenchmarkReporter {
public:
    explicit Collector(bool verbose) : m_verbose(verbose) {}
    // When not verbose, returning true lets the run go on without printing the context table.
    bool ReportContext(const Context& context) override {
        return m_verbose ? m_console.ReportContext(context) : true;
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        if (m_verbose)
            m_console.ReportRuns(runs);
        for (const Run& run : runs) {
            // Runs skipped with SkipWithError and aggregate rows such as means and medians are
            // dropped; with repetitions, the last repetition of a name overwrites the earlier
            // ones.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Result r;
            // The adjusted time is in the run's own unit; dividing by that unit's multiplier gives
            // seconds, so 2.5 reported in milliseconds becomes 2.5 / 1e3 = 0.0025 s.
            r.realSeconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& c : run.counters)
                r.counters[c.first] = c.second.value;
            // Keyed by the full reported name, such as "BM_TableReadSim/real_time", which is the
            // form Figure::benchmark and Figure::baseline must use.
            results[run.benchmark_name()] = r;
        }
    }
    void Finalize() override {
        if (m_verbose)
            m_console.Finalize();
    }
    std::map<std::string, Result> results;

private:
    bool m_verbose;
    benchmark::ConsoleReporter m_console;
};

// False when the benchmark has no kept run (filtered out or skipped) or lacks the counter the
// metric reads; out is left alone then.
bool Value(const std::map<std::string, Result>& results, const std::string& name, const Figure& f,
           double& out) {
    const auto it = results.find(name);
    if (it == results.end())
        return false;
    const Result& r = it->second;
    const char* key = nullptr;
    switch (f.metric) {
        case Metric::RealTime:
            out = r.realSeconds;
            return true;
        case Metric::BytesPerSecond:
            key = "bytes_per_second";
            break;
        case Metric::ItemsPerSecond:
            key = "items_per_second";
            break;
        case Metric::Counter:
            key = f.counter;
            break;
    }
    // A Counter figure with no counter name finds nothing and is not printed.
    const auto c = key ? r.counters.find(key) : r.counters.end();
    if (c == r.counters.end())
        return false;
    out = c->second;
    return true;
}

}  // namespace

// Returns an int only so that KY_FIGURE can use the call to initialize a static.
int RegisterFigure(const Figure& figure) {
    Figures().push_back(figure);
    return 0;
}

}  // namespace kybench

int main(int argc, char** argv) {
    bool verbose = false;
    std::vector<char*> args;
    // --verbose is taken out of the arguments, so Google Benchmark never sees it.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    kybench::Collector collector(verbose);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    // Figures print in the order they were registered.
    for (const auto& f : kybench::Figures()) {
        double value = 0, base = 0;
        if (!kybench::Value(collector.results, f.benchmark, f, value))
            continue;  // filtered out
        // The value is printed scaled: 0.0025 s with scale 1e3 prints as "2.5 ms".
        std::printf("%s: %.4g %s", f.name, value * f.scale, f.unit);
        // The ratio uses the unscaled values; it is left off when the baseline did not run or
        // measured zero.
        if (f.baseline && kybench::Value(collector.results, f.baseline, f, base) && base != 0)
            std::printf(" (%.3g x baseline)", value / base);
        std::printf("\n");
    }
    return 0;
}
