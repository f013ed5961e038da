// Graph painting over long captures, the block summaries and the glitch filter.
//
// One synthetic capture of 110 million samples is built once and shown in the four capture graphs
// (capture, selection, voltage, digital) wired as the capture program wires them. Each figure renders
// graphs into QImages, as the window would paint them, over views of 1 thousand to 100 million
// samples, against the same work on a 1,000-sample view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"
#include "graph/capture_graph.h"
#include "graph/current_series.h"
#include "graph/ky_graph.h"
#include "graph/sample_scan.h"
#include "graph_host.h"
#include "reference_filter.h"

namespace {

constexpr int kCaptureBlocks = 110000;  // 110 million samples: room to pan a 100-million-sample view

struct Stack {
    Stack() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ky_bench_graph";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        capture = std::make_unique<SyntheticCapture>(kCaptureBlocks);
        host = std::make_unique<GraphHost>(*capture);
        host->resize(1433, 1004);
        host->show();
        host->ShowCapture();
        QApplication::processEvents();
        graphs[0] = host->m_captureGraph;
        graphs[1] = host->m_selectionGraph;
        graphs[2] = host->m_voltageGraph;
        graphs[3] = host->m_digitalGraph;
        for (int i = 0; i < 4; ++i)
            images[i] = QImage(graphs[i]->size(), QImage::Format_ARGB32_Premultiplied);
    }

    // Shows `length` samples in the lower graphs (and as many blocks, at least one, in the capture
    // graph), away from the ends of the capture and not on a block boundary.
    void ShowView(int64_t length) {
        const int64_t total = int64_t(kCaptureBlocks) * 1000;
        const int64_t start = std::min<int64_t>((total - length) / 2 + 123, total - length);
        host->m_selectionGraph->SetView(int(start), int(start + length - 1), true, false);
        const int blocks = int(std::max<int64_t>(length / 1000, 1));
        host->m_captureGraph->SetView(0, blocks - 1, true, false);
        RenderAll();  // every graph knows its plot before the mouse is used
    }

    void Render(int i) { graphs[i]->render(&images[i]); }
    void RenderAll() {
        for (int i = 0; i < 4; ++i)
            Render(i);
    }
    QPoint PlotPoint(float fraction) const {
        const QRect& plot = host->m_selectionGraph->PlotRect();
        return QPoint(plot.left() + int(fraction * float(plot.width())), plot.center().y());
    }
    void Send(QEvent* event) { QApplication::sendEvent(host->m_selectionGraph, event); }

    std::unique_ptr<QApplication> app;
    std::unique_ptr<SyntheticCapture> capture;
    std::unique_ptr<GraphHost> host;
    KyGraph* graphs[4];
    QImage images[4];
};

Stack& TheStack() {
    static Stack stack;
    return stack;
}

QMouseEvent MouseEvent(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    return QMouseEvent(type, at, at, at, button, buttons, Qt::NoModifier);
}

// A full repaint of one graph (0 capture, 1 selection, 2 voltage, 3 digital) over a view, the series
// drawn again as after a change of the view.
void BM_Repaint(benchmark::State& state) {
    Stack& s = TheStack();
    const int graph = int(state.range(0));
    s.ShowView(state.range(1));
    for (auto _ : state) {
        s.graphs[graph]->InvalidateSeriesLayer();
        s.Render(graph);
    }
}
BENCHMARK(BM_Repaint)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 1000000, 10000000, 100000000}})
    ->Unit(benchmark::kMillisecond);

// The mouse moves over the selection graph: the pointer line moves in it and, mirrored, in the
// voltage and digital graphs, which are repainted (their series as drawn for the view).
void BM_PointerMove(benchmark::State& state) {
    Stack& s = TheStack();
    s.ShowView(state.range(0));
    bool left = false;
    for (auto _ : state) {
        QMouseEvent move =
            MouseEvent(QEvent::MouseMove, s.PlotPoint(left ? 0.3f : 0.6f), Qt::NoButton, Qt::NoButton);
        left = !left;
        s.Send(&move);
        s.Render(1);
        s.Render(2);
        s.Render(3);
    }
}
BENCHMARK(BM_PointerMove)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Arg(100000000)
    ->Unit(benchmark::kMillisecond);

// One pan step with the left button held: every graph follows the view (the capture graph shades it)
// and all four are repainted.
void BM_PanStep(benchmark::State& state) {
    Stack& s = TheStack();
    s.ShowView(state.range(0));
    const QPoint from = s.PlotPoint(0.5f), to = s.PlotPoint(0.5f) - QPoint(20, 0);
    QMouseEvent press = MouseEvent(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    s.Send(&press);
    bool away = true;
    for (auto _ : state) {
        QMouseEvent move = MouseEvent(QEvent::MouseMove, away ? to : from, Qt::NoButton, Qt::LeftButton);
        away = !away;
        s.Send(&move);
        s.RenderAll();
    }
    QMouseEvent release = MouseEvent(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    s.Send(&release);
}
BENCHMARK(BM_PanStep)->Arg(1000)->Arg(1000000)->Arg(10000000)->Arg(100000000)->Unit(benchmark::kMillisecond);

// One wheel step, zooming in and out by turns, with all four graphs repainted.
void BM_ZoomStep(benchmark::State& state) {
    Stack& s = TheStack();
    s.ShowView(state.range(0));
    const QPoint at = s.PlotPoint(0.4f);
    bool in = true;
    for (auto _ : state) {
        QWheelEvent wheel{QPointF(at),  QPointF(at),    QPoint(),          QPoint(0, in ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false};
        in = !in;
        s.Send(&wheel);
        s.RenderAll();
    }
}
BENCHMARK(BM_ZoomStep)->Arg(1000)->Arg(1000000)->Arg(10000000)->Arg(100000000)->Unit(benchmark::kMillisecond);

// BuildSummaries over 100 million current samples, with the glitch filter (1) and without (0).
void BM_BuildSummaries(benchmark::State& state) {
    Stack& s = TheStack();
    const int count = 100000000;
    auto series = std::make_unique<CurrentSeries>(count, 1000000, SyntheticCapture::kCurrentScale);
    std::memcpy(series->m_data, s.capture->m_current->m_data, sizeof(int) * size_t(count));
    for (auto _ : state)
        series->BuildSummaries(state.range(0) != 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_BuildSummaries)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The glitch filter over 10 million unfiltered samples (1), against the filter written the plain way
// with its chained running median (0).
void BM_GlitchFilter(benchmark::State& state) {
    static const SyntheticCapture unfiltered(10000, false);
    const int count = unfiltered.m_current->m_count;
    std::vector<int> samples(static_cast<size_t>(count));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(samples.data(), unfiltered.m_current->m_data, sizeof(int) * size_t(count));
        state.ResumeTiming();
        if (state.range(0))
            GlitchFilter(samples.data(), count, SyntheticCapture::kCurrentScale);
        else
            ReferenceGlitchFilter(samples.data(), count, SyntheticCapture::kCurrentScale);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.SetLabel(samplescan::UsesAvx2() ? "avx2" : "plain");
}
BENCHMARK(BM_GlitchFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using kybench::Metric;

// One line per graph and view length, each against the same work on the 1,000-sample view.
const int kGraphFigures = [] {
    static std::deque<std::string> text;  // keeps the names alive for the figure table
    auto keep = [](std::string s) { return text.emplace_back(std::move(s)).c_str(); };
    const struct {
        const char* what;
        std::string benchmark;
    } kinds[] = {{"capture graph repaint", "BM_Repaint/0/"},
                 {"selection graph repaint", "BM_Repaint/1/"},
                 {"voltage graph repaint", "BM_Repaint/2/"},
                 {"digital graph repaint", "BM_Repaint/3/"},
                 {"pointer-move frame (3 graphs)", "BM_PointerMove/"},
                 {"pan step (4 graphs)", "BM_PanStep/"},
                 {"zoom step (4 graphs)", "BM_ZoomStep/"}};
    const struct {
        const char* label;
        const char* length;
    } views[] = {{"1k", "1000"}, {"1M", "1000000"}, {"10M", "10000000"}, {"100M", "100000000"}};
    for (const auto& kind : kinds)
        for (const auto& view : views)
            kybench::RegisterFigure({keep(std::string(kind.what) + ", " + view.label + "-sample view"),
                                     keep(kind.benchmark + view.length), keep(kind.benchmark + "1000"),
                                     Metric::RealTime, "ms", 1e3});
    return 0;
}();

KY_FIGURE("BuildSummaries(true) over 100M samples", "BM_BuildSummaries/1/iterations:3",
          "BM_BuildSummaries/0/iterations:3", Metric::RealTime, "ms", 1e3);
KY_FIGURE("glitch filter", "BM_GlitchFilter/1", "BM_GlitchFilter/0", Metric::ItemsPerSecond, "Msamples/s",
          1e-6);

}  // namespace
