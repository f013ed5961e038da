// The capture program 1.1's graph controls: one paint each, as the window lays them out (grid,
// scale, highlight, marker), over a whole 100 s capture, against the same paint of a 1,000-sample
// window. The capture graph plots the 100,000 per-block averages and maxima of the capture; the
// current and digital graphs the 100 million samples of the capture zoomed out. The current graph
// is painted as the window paints it, with the minimum-maximum summary the window builds after a
// capture, and also from the samples alone; building that summary is measured against one plain
// scan of the samples.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "figures.h"
#include "graph/sample_scan.h"
#include "ky_digi_graph.h"
#include "ky_graph.h"
#include "min_max_summary.h"
#include "vcl/forms.h"

namespace {

// 100,000 blocks of 1000 samples each, one block per millisecond, gives 100 s; kSamples is
// 100,000,000, so the current vector alone holds 400 MB of int32 and the line vector another 100
// MB.
constexpr int kBlocks = 100000;  // 100 s
constexpr int kSamples = kBlocks * 1000;

struct Stack {
    Stack() {
        // The offscreen platform is set only when the environment leaves it unset, and before the
        // ApplicationScope is created, since Qt reads the platform when its application is built;
        // this lets the widgets run without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // These are static so that the argc and argv handed to the ApplicationScope outlive it.
        static int argc = 1;
        static char name[] = "ky_bench_pellicorn_graph";
        static char* argv[] = {name, nullptr};
        scope = std::make_unique<vcl::ApplicationScope>(argc, argv);
        form = new vcl::TForm(vcl::Application);
        current.resize(kSamples);
        lines.resize(kSamples);
        averages.resize(kBlocks);
        maxima.resize(kBlocks);
        // A battery device: 1 uA of noise with wake-ups of 1.5 mA and a radio burst of 25 mA.
        std::mt19937 random(1);
        for (int b = 0; b < kBlocks; ++b) {
            int64_t sum = 0;
            int32_t max = 0;
            for (int i = b * 1000; i < b * 1000 + 1000; ++i) {
                // Wake-ups win over the burst: every 200,000 samples the first 300 are 1,500,000,
                // so i = 10,000,150 (phase 150) is a wake-up. The burst fills the rest of the
                // first 2000 samples of every 10,000,000, so i = 10,000,500 (phase 500) is
                // 25,000,000. All other samples are noise of 1000 to 1099.
                const int phase = i % 200000;
                int32_t c = 1000 + static_cast<int32_t>(random() % 100);
                if (phase < 300)
                    c = 1500000;
                else if (i % 10000000 < 2000)
                    c = 25000000;
                current[size_t(i)] = c;
                // Bit 0 flips every 500,000 samples and bit 3 marks a wake-up. For example, i =
                // 750,000 gives 750,000 / 500,000 = 1, so bit 0 is set, and phase 150,000, so no
                // bit 3: the value is 1.
                lines[size_t(i)] = static_cast<uint8_t>((i / 500000) % 2 | (phase < 300 ? 8 : 0));
                sum += c;
                max = std::max(max, c);
            }
            // The average is truncated by integer division. The maximum can start at 0 because
            // every generated sample is at least 1000.
            averages[size_t(b)] = int32_t(sum / 1000);
            maxima[size_t(b)] = max;
        }
        // The graphs keep these pointers into the vectors, so the vectors must never be resized
        // after this point.
        captureArrays[0] = averages.data();
        captureArrays[1] = maxima.data();
        currentArrays[0] = current.data();
        // The summary is built once over all 100 million samples, as the window does after a
        // capture. It is offered to the current graph only through summaries, which
        // BM_PaintSelectionGraph hands out or withholds.
        summary.Build(current.data(), kSamples);
        summaries[0] = &summary;

        capture = vcl::New<pellicorn::KyGraph>(form, form, QStringLiteral("CaptureGraph"));
        // The three graphs are stacked 1400 wide, with heights 184 + 500 + 116 = 800.
        capture->SetBounds(0, 0, 1400, 184);
        capture->SetNumSeries(2);
        capture->SetSeriesColor(1, vcl::clRed, vcl::psSolid);
        capture->SetSeriesColor(2, vcl::clBlue, vcl::psSolid);
        capture->SeriesArrays = captureArrays;
        selection = vcl::New<pellicorn::KyGraph>(form, form, QStringLiteral("SelectionGraph"));
        selection->SetBounds(0, 184, 1400, 500);
        selection->SeriesArrays = currentArrays;
        selection->ShowMarker = true;
        digital = vcl::New<pellicorn::KyDigiGraph>(form, form, QStringLiteral("DigitalGraph"));
        digital->SetBounds(0, 684, 1400, 116);
        digital->LineData = lines.data();
        digital->SetLineMask(4, 15);
        for (pellicorn::KyGraphBase* g :
             {static_cast<pellicorn::KyGraphBase*>(capture), static_cast<pellicorn::KyGraphBase*>(selection),
              static_cast<pellicorn::KyGraphBase*>(digital)}) {
            g->SetShowGrid(true);
            g->SetShowScale(true);
            g->XScale = 0.001f;
        }
        // 26,000,000 sits just above the 25,000,000 burst, so the highest sample stays inside the
        // plot.
        capture->MaxY = selection->MaxY = 26000000;
        capture->YScale = selection->YScale = 0.001f;
    }

    // A window of `length` samples (or blocks, for the capture graph) from the start.
    void Show(pellicorn::KyGraph* g, int length) {
        g->MinX = 0;
        // Integer division places the parts: with length 1000 the highlight runs from 250 to 500
        // and the marker is at 333; with kSamples it runs from 25,000,000 to 50,000,000 and the
        // marker is at 33,333,333.
        g->MaxX = length;
        g->HighlightStart = length / 4;
        g->HighlightEnd = length / 2;
        g->MarkerPos = length / 3;
    }
    void Show(pellicorn::KyDigiGraph* g, int length) {
        g->MinX = 0;
        g->MaxX = length;
        g->MarkerPos = length / 3;
    }

    std::unique_ptr<vcl::ApplicationScope> scope;
    vcl::TForm* form;
    std::vector<int32_t> current, averages, maxima;
    std::vector<uint8_t> lines;
    const int32_t* captureArrays[2];
    const int32_t* currentArrays[1];
    pellicorn::MinMaxSummary summary;
    // This stays null until the constructor points it at summary.
    const pellicorn::MinMaxSummary* summaries[1] = {nullptr};
    pellicorn::KyGraph* capture;
    pellicorn::KyGraph* selection;
    pellicorn::KyDigiGraph* digital;
};

// The Stack is built on the first call, which each benchmark makes before its timed loop, so the
// data generation and the summary build are never timed. It is never deleted, so the application
// and the widgets are not torn down at exit.
Stack& TheStack() {
    static Stack* stack = new Stack;
    return *stack;
}

void BM_PaintCaptureGraph(benchmark::State& state) {
    Stack& s = TheStack();
    // range(0) is the window length, counted in blocks for this graph.
    s.Show(s.capture, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.capture->PaintPicture().constBits());
}
BENCHMARK(BM_PaintCaptureGraph)->Arg(1000)->Arg(kBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(1): 1 with the window's summary, 0 from the samples alone.
void BM_PaintSelectionGraph(benchmark::State& state) {
    Stack& s = TheStack();
    s.Show(s.selection, int(state.range(0)));
    // range(1) picks the paint: the window's summary when it is 1, the samples alone when it is 0.
    s.selection->SeriesSummaries = state.range(1) ? s.summaries : nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.selection->PaintPicture().constBits());
    // The graph is reset so that a later run only gets a summary when it sets one itself.
    s.selection->SeriesSummaries = nullptr;
}
BENCHMARK(BM_PaintSelectionGraph)
    ->Args({1000, 1})
    ->Args({kSamples, 1})
    ->Args({kSamples, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BuildSummary(benchmark::State& state) {
    Stack& s = TheStack();
    // A local summary keeps the Stack's summary used by the paints from being rebuilt; each
    // iteration rebuilds this one over the same 100 million samples.
    pellicorn::MinMaxSummary summary;
    for (auto _ : state)
        summary.Build(s.current.data(), kSamples);
}
BENCHMARK(BM_BuildSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanSamples(benchmark::State& state) {
    Stack& s = TheStack();
    for (auto _ : state) {
        // lo and hi are reset each iteration so every scan starts from the extremes.
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        samplescan::MinMax(s.current.data(), kSamples, &lo, &hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
}
BENCHMARK(BM_ScanSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintDigitalGraph(benchmark::State& state) {
    Stack& s = TheStack();
    s.Show(s.digital, int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.digital->PaintPicture().constBits());
}
BENCHMARK(BM_PaintDigitalGraph)->Arg(1000)->Arg(kSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

using kybench::Metric;
// Each figure pairs a measured run with its baseline, here the 1000-wide window. The names must
// match those the library builds from the Args and UseRealTime, such as "/100000000/1/real_time".
KY_FIGURE("KyGraph 1.1 paint, capture graph of a 100 s capture (2 x 100,000 block values)",
          "BM_PaintCaptureGraph/100000/real_time", "BM_PaintCaptureGraph/1000/real_time", Metric::RealTime,
          "ms", 1e3);
KY_FIGURE(
    "KyGraph 1.1 paint, current graph over the 100 million samples of a 100 s capture (window's summary)",
    "BM_PaintSelectionGraph/100000000/1/real_time", "BM_PaintSelectionGraph/1000/1/real_time",
    Metric::RealTime, "ms", 1e3);
// The samples-alone paint is compared against the summary-backed 1000-sample window, the same
// baseline as the figure above.
KY_FIGURE("KyGraph 1.1 paint, current graph over the 100 million samples of a 100 s capture (samples alone)",
          "BM_PaintSelectionGraph/100000000/0/real_time", "BM_PaintSelectionGraph/1000/1/real_time",
          Metric::RealTime, "ms", 1e3);
KY_FIGURE("Capture window 1.1, minimum-maximum summary of 100 million current samples",
          "BM_BuildSummary/real_time", "BM_ScanSamples/real_time", Metric::RealTime, "ms", 1e3);
KY_FIGURE("KyDigiGraph 1.1 paint, 4 lanes over the 100 million samples of a 100 s capture",
          "BM_PaintDigitalGraph/100000000/real_time", "BM_PaintDigitalGraph/1000/real_time", Metric::RealTime,
          "ms", 1e3);

}  // namespace
