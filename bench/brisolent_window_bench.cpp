// The capture program's window over a 100 s capture (100 million samples, taken from a device that
// answers from memory and then given the shape of a battery device's current), shown offscreen: a resize that
// repaints all four graphs, a pan step and a zoom step in the selection graph with the window repainted, each
// over views of 1 thousand to 100 million samples against the same on a 1,000-sample view; and the picture
// export of the graph area against grabbing it alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "appcommon/dialogs.h"
#include "brisolent_instant_device.h"
#include "capture.h"
#include "export_dialog.h"
#include "figures.h"
#include "file_io.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "graph/ky_graph.h"
#include "kvan/kvan.h"
#include "main_window.h"

namespace {

using brisolent::Capture;
using brisolent::MainWindow;

constexpr int kCaptureBlocks = 100000;  // 100 s: the longest capture

// Counts the paints of the four graphs.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Answers every save dialog with one path.
class SavePath : public kyapp::DialogHook {
public:
    QMessageBox::StandardButton Message(const kyapp::MessageRequest& request) override {
        failures.push_back(request.text.toStdString());
        return QMessageBox::Ok;
    }
    QString File(const kyapp::FileRequest&) override { return path; }
    QString path;
    std::deque<std::string> failures;
};

// What the held capture becomes: a battery device with a sleep current and noise, a wake-up pulse
// every 10 ms, and every 100 ms a radio burst of about 25 mA that pulls the voltage down, followed
// by a 2 mA stretch with spikes; the digital lines mark the burst, a 1 ms clock, the 2 mA stretch
// and a serial-like pattern. Long views then draw long vertical strokes, as real captures do.
void FillBatteryPattern(Capture& capture) {
    int32_t* current = capture.GetCurrentSeries()->m_data;
    int32_t* voltage = capture.GetVoltageSeries()->m_data;
    uint8_t* digital = capture.GetDigitalSeries()->m_data;
    const int count = capture.GetCurrentSeries()->m_count;
    uint32_t noise = 12345;
    for (int i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int jitter = int(noise >> 24) - 128;
        const int inBurst = i % 100000, inTick = i % 10000;
        int32_t c = 15000 + jitter * 20;  // counts of 0.001 uA
        int32_t v = 2457 + (jitter >> 6);
        uint8_t d = (i / 500) & 1 ? 2 : 0;
        if (inBurst >= 20000 && inBurst < 22000) {
            c = 25000000 + jitter * 8000 + int32_t(3000000 * std::sin(inBurst * 0.01));
            v = 2400 + (jitter >> 5);
            d |= 1;
        } else if (inBurst >= 22000 && inBurst < 27000) {
            c = inBurst % 997 < 3 ? 9000000 : 2000000 + jitter * 200;
            v = 2450;
            d |= 4;
        } else if (inTick < 200) {
            c = 400000 + jitter * 100;
        }
        if (inBurst >= 40000 && inBurst < 41000 && ((inBurst / 9) * 2654435761u) >> 31)
            d |= 8;
        current[i] = c;
        voltage[i] = v;
        digital[i] = d;
    }
    capture.GetCurrentSeries()->BuildSummaries(true);
    capture.GetVoltageSeries()->BuildSummaries();
    capture.GetDigitalSeries()->BuildSummaries();
}

struct Window {
    Window() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("KESTRIVANE_REGISTRY", folder.File("registry.reg").c_str());
        qputenv("XDG_RUNTIME_DIR", folder.Path().c_str());
        static int argc = 1;
        static char name[] = "ky_bench_brisolent";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        kyapp::SetDialogHook(&hook);
        window = std::make_unique<MainWindow>();
        window->resize(1433, 1004);
        window->show();
        QApplication::processEvents();

        Capture& capture = *window->GetCapture();
        capture.GetKvan()->ConnectLink(std::make_unique<brisolentbench::InstantDevice>(UINT64_MAX / 2));
        capture.SetCaptureLength(kCaptureBlocks, true);
        captured = capture.RunCapture().isEmpty() && capture.IsHeld();
        FillBatteryPattern(capture);
        window->OnCaptureComplete();
        graphs[0] = window->CaptureGraph();
        graphs[1] = window->SelectionGraph();
        graphs[2] = window->GetForm().voltageGraph;
        graphs[3] = window->GetForm().digitalGraph;
        for (KyGraph* graph : graphs)
            graph->installEventFilter(&counter);
        QApplication::processEvents();
    }
    ~Window() {
        window.reset();
        kyapp::SetDialogHook(nullptr);
    }

    // Shows `length` samples in the lower graphs, away from the ends of the capture and not on a
    // block boundary, and paints the window.
    void ShowView(int64_t length) {
        const int64_t total = int64_t(kCaptureBlocks) * 1000;
        const int64_t start = std::min<int64_t>((total - length) / 2 + 123, total - length);
        graphs[1]->SetView(int(start), int(start + length - 1), true, false);
        QApplication::processEvents();
    }
    QPoint PlotPoint(float fraction) const {
        const QRect& plot = graphs[1]->PlotRect();
        return QPoint(plot.left() + int(fraction * float(plot.width())), plot.center().y());
    }
    void Send(QEvent* event) { QApplication::sendEvent(graphs[1], event); }

    kybench::TempFolder folder;
    SavePath hook;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<MainWindow> window;
    bool captured = false;
    KyGraph* graphs[4] = {};
    PaintCounter counter;
};

Window& TheWindow() {
    static Window window;
    return window;
}

bool Ready(benchmark::State& state, Window& w) {
    if (!w.captured)
        state.SkipWithError("the capture failed");
    return w.captured;
}

QMouseEvent MouseEvent(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    return QMouseEvent(type, at, at, at, button, buttons, Qt::NoModifier);
}

// The window's width changes by a few pixels, as while the user drags its border: the layouts
// follow and every graph is painted anew at its new size.
void BM_WindowResize(benchmark::State& state) {
    Window& w = TheWindow();
    if (!Ready(state, w))
        return;
    w.ShowView(state.range(0));
    bool wide = false;
    int paints = 0;
    for (auto _ : state) {
        wide = !wide;
        const int before = w.counter.paints;
        w.window->resize(wide ? 1441 : 1433, 1004);
        QApplication::processEvents();
        paints = std::max(paints, w.counter.paints - before);
    }
    if (paints < 4)
        state.SkipWithError("a resize did not repaint the four graphs");
    w.window->resize(1433, 1004);
    QApplication::processEvents();
}
BENCHMARK(BM_WindowResize)->Arg(1000)->Arg(1000000)->Arg(100000000)->Unit(benchmark::kMillisecond);

// One graph (0 capture, 1 selection, 2 voltage, 3 digital) painted anew into an image, as a resize
// paints it: the detail behind the resize figure.
void BM_WindowGraphRepaint(benchmark::State& state) {
    Window& w = TheWindow();
    if (!Ready(state, w))
        return;
    w.ShowView(state.range(1));
    KyGraph* graph = w.graphs[state.range(0)];
    QImage image(graph->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        graph->InvalidateSeriesLayer();
        graph->render(&image);
    }
}
BENCHMARK(BM_WindowGraphRepaint)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 100000000}})
    ->Unit(benchmark::kMillisecond);

// One pan step with the left button held in the selection graph: the lower graphs follow the
// view, the capture graph shades it, and the window is painted.
void BM_WindowPanStep(benchmark::State& state) {
    Window& w = TheWindow();
    if (!Ready(state, w))
        return;
    w.ShowView(state.range(0));
    const QPoint from = w.PlotPoint(0.5f), to = w.PlotPoint(0.5f) - QPoint(20, 0);
    QMouseEvent press = MouseEvent(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    w.Send(&press);
    bool away = true;
    for (auto _ : state) {
        QMouseEvent move = MouseEvent(QEvent::MouseMove, away ? to : from, Qt::NoButton, Qt::LeftButton);
        away = !away;
        w.Send(&move);
        QApplication::processEvents();
    }
    QMouseEvent release = MouseEvent(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
    w.Send(&release);
}
BENCHMARK(BM_WindowPanStep)->Arg(1000)->Arg(1000000)->Arg(90000000)->Unit(benchmark::kMillisecond);

// One wheel step in the selection graph, zooming in and out by turns, and the window painted.
void BM_WindowZoomStep(benchmark::State& state) {
    Window& w = TheWindow();
    if (!Ready(state, w))
        return;
    w.ShowView(state.range(0));
    const QPoint at = w.PlotPoint(0.4f);
    bool in = true;
    for (auto _ : state) {
        QWheelEvent wheel{QPointF(at),  QPointF(at),    QPoint(),          QPoint(0, in ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false};
        in = !in;
        w.Send(&wheel);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_WindowZoomStep)->Arg(1000)->Arg(1000000)->Arg(100000000)->Unit(benchmark::kMillisecond);

// File > Export as a picture: the graph area grabbed and saved as PNG, checked, as the Export
// dialog does it.
void BM_PngExport(benchmark::State& state) {
    Window& w = TheWindow();
    if (!Ready(state, w))
        return;
    w.ShowView(100000000);
    brisolent::ExportDialog* dialog = w.window->GetExportDialog();
    dialog->GetForm().typeCB->setCurrentIndex(brisolent::ExportDialog::kImage);
    w.hook.path = QString::fromStdString(w.folder.File("window.png"));
    for (auto _ : state)
        dialog->accept();
    if (!w.hook.failures.empty())
        state.SkipWithError(w.hook.failures.front().c_str());
}
BENCHMARK(BM_PngExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: grabbing the graph area alone.
void BM_GrabGraphArea(benchmark::State& state) {
    Window& w = TheWindow();
    if (!Ready(state, w))
        return;
    w.ShowView(100000000);
    for (auto _ : state) {
        const QPixmap picture = w.window->GetForm().centralWidget->grab(QRect(0, 0, -1, -1));
        benchmark::DoNotOptimize(picture.cacheKey());
    }
}
BENCHMARK(BM_GrabGraphArea)->Unit(benchmark::kMillisecond)->UseRealTime();

using kybench::Metric;

const int kWindowFigures = [] {
    static std::deque<std::string> text;  // keeps the names alive for the figure table
    auto keep = [](std::string s) { return text.emplace_back(std::move(s)).c_str(); };
    const struct {
        const char* what;
        const char* benchmark;
        const char* length;
        const char* label;
    } figures[] = {{"window resize repainting the four graphs", "BM_WindowResize/", "1000000", "1M"},
                   {"window resize repainting the four graphs", "BM_WindowResize/", "100000000", "100M"},
                   {"window pan step", "BM_WindowPanStep/", "1000000", "1M"},
                   {"window pan step", "BM_WindowPanStep/", "90000000", "90M"},
                   {"window zoom step", "BM_WindowZoomStep/", "1000000", "1M"},
                   {"window zoom step", "BM_WindowZoomStep/", "100000000", "100M"}};
    for (const auto& f : figures)
        kybench::RegisterFigure(
            {keep(std::string(f.what) + " over a 100 s capture, " + f.label + "-sample view"),
             keep(std::string(f.benchmark) + f.length), keep(std::string(f.benchmark) + "1000"),
             Metric::RealTime, "ms", 1e3});
    return 0;
}();

KY_FIGURE("picture export of the graph area (PNG)", "BM_PngExport/real_time", "BM_GrabGraphArea/real_time",
          Metric::RealTime, "ms", 1e3);

}  // namespace
