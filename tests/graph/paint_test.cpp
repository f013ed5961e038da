// Painting: graphs over summarised containers draw exactly what graphs over plain containers draw;
// digital bands, selection shading and the zero clamp; a container refilled on another thread.
#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <random>
#include <thread>

#include "graph/axis.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "graph/series.h"
#include "graph/y_domain.h"
#include "graph_test_util.h"
#include "support/wait_for.h"

using namespace graphtest;

namespace {

constexpr int kCount = 3000000;

// The same samples in summarised containers and in plain ones, each drawn by its own graph.
struct Twins {
    Twins()
        : current(kCount, 1000000, 0.01),
          voltage(kCount, 1000000, 1.2),
          digital(kCount, 1000000, 1.0),
          plainCurrent(kCount, 1000000, 0.01),
          plainVoltage(kCount, 1000000, 1.2),
          plainDigital(kCount, 1000000, 1.0) {
        std::mt19937 rng(21);
        for (int i = 0; i < kCount; ++i) {
            const int burst = (i / 7000) % 5 == 0 ? 2000000 : 0;
            current.m_data[i] = burst + int(rng() % 4000) - 1000;
            voltage.m_data[i] = 2400 + int(rng() % 50) - (burst ? 300 : 0);
            // Lines with long runs, short pulses and single-sample glitches.
            digital.m_data[i] = static_cast<unsigned char>(((i / 3500) & 1) | ((i / 40) & 2) |
                                                           ((i % 2711) == 0 ? 4 : 0) | ((i / 100000) & 8));
        }
        std::copy_n(current.m_data, kCount, plainCurrent.m_data);
        std::copy_n(voltage.m_data, kCount, plainVoltage.m_data);
        std::copy_n(digital.m_data, kCount, plainDigital.m_data);
        current.BuildSummaries(false);
        voltage.BuildSummaries();
        digital.BuildSummaries();
        for (SeriesDataTemplate<int>* d : {static_cast<SeriesDataTemplate<int>*>(&current),
                                           static_cast<SeriesDataTemplate<int>*>(&voltage),
                                           static_cast<SeriesDataTemplate<int>*>(&plainCurrent),
                                           static_cast<SeriesDataTemplate<int>*>(&plainVoltage)})
            d->SetValid(true);
        digital.SetValid(true);
        plainDigital.SetValid(true);
        Attach(fast, &current, &voltage, &digital, fastSeries, fastLines);
        Attach(plain, &plainCurrent, &plainVoltage, &plainDigital, plainSeries, plainLines);
    }
    void Attach(KyGraph& graph, SeriesDataTemplate<int>* c, SeriesDataTemplate<int>* v, SeriesDataDigital* d,
                std::unique_ptr<Series> (&series)[2], std::unique_ptr<DigitalSeries> (&lines)[4]) {
        series[0] = std::make_unique<Series>(c, Qt::yellow);
        series[1] = std::make_unique<Series>(v, Qt::red);
        graph.AddSeries(series[0].get(), 1);
        graph.AddSeries(series[1].get(), 2);
        graph.m_leftDomain->m_mode = YDomain::Plain;
        graph.m_rightDomain->m_mode = YDomain::Plain;
        const QColor colours[4] = {Qt::green, Qt::cyan, Qt::magenta, Qt::blue};
        for (int k = 0; k < 4; ++k) {
            lines[k] = std::make_unique<DigitalSeries>(d, colours[k], (unsigned char)(1 << k), "Line");
            graph.AddDigitalSeries(lines[k].get());
        }
        graph.resize(1100, 500);
    }

    CurrentSeries current;
    VoltageSeries voltage;
    DigitalLinesSeries digital;
    SeriesData plainCurrent;
    SeriesData plainVoltage;
    SeriesDataDigital plainDigital;
    KyGraph fast, plain;
    std::unique_ptr<Series> fastSeries[2], plainSeries[2];
    std::unique_ptr<DigitalSeries> fastLines[4], plainLines[4];
};

TEST(Painting, SummariesDrawExactlyWhatAPlainScanDraws) {
    Twins t;
    // Views with one sample per pixel and with many, starting on and off block boundaries.
    const std::pair<int, int> views[] = {{0, 999},        {123, 1123},       {0, 1101},
                                         {4567, 40000},   {1000, 1000999},   {2999, 2010000},
                                         {0, kCount - 1}, {777, kCount - 1}, {2999000, 2999999}};
    for (auto [start, end] : views) {
        t.fast.SetView(start, end, true, false);
        t.plain.SetView(start, end, true, false);
        EXPECT_EQ(t.fast.m_leftDomain->m_rangeMaximum, t.plain.m_leftDomain->m_rangeMaximum);
        const QImage a = Picture(&t.fast), b = Picture(&t.plain);
        ASSERT_TRUE(a == b) << "view " << start << ".." << end;
    }
}

// A layer with many lines is drawn in strips on several threads; every pixel must be the one a
// single painter draws, at strip edges too, whatever the number of strips and the widget's width.
TEST(Painting, LayerIsTheSameDrawnOnOneThreadOrMany) {
    Twins t;
    const std::pair<int, int> views[] = {{123, 1123}, {4567, 40000}, {0, kCount - 1}, {2999, 2010000}};
    for (int width : {1100, 1037, 433}) {
        t.fast.resize(width, 500);
        for (auto [start, end] : views) {
            t.fast.SetView(start, end, true, false);
            KyGraph::SetPaintThreads(1);
            t.fast.InvalidateSeriesLayer();
            const QImage one = Picture(&t.fast);
            for (int threads = 2; threads <= KyGraph::kMaxPaintThreads; ++threads) {
                KyGraph::SetPaintThreads(threads);
                t.fast.InvalidateSeriesLayer();
                ASSERT_TRUE(Picture(&t.fast) == one)
                    << threads << " threads, width " << width << ", view " << start << ".." << end;
            }
        }
    }
    KyGraph::SetPaintThreads(0);
    // Narrower than its axes need, the plot has no room; the graph still paints, at once.
    t.fast.resize(120, 500);
    t.fast.SetView(0, kCount - 1, true, false);
    EXPECT_FALSE(Picture(&t.fast).isNull());
}

// A graph with four digital lines on a plot 450 pixels high.
struct DigitalFixture {
    DigitalFixture() : data(1000, 1000000, 1.0) {
        for (int i = 0; i < 1000; ++i)
            data.m_data[i] = i < 500 ? 0x0F : 0x00;
        data.SetValid(true);
        const QColor colours[4] = {Qt::red, Qt::green, QColor(255, 165, 0), QColor(0, 128, 192)};
        for (int k = 0; k < 4; ++k) {
            lines[k] = std::make_unique<DigitalSeries>(&data, colours[k], (unsigned char)(1 << k), "Line");
            graph.AddDigitalSeries(lines[k].get());
        }
        graph.m_gridShown = false;
        graph.resize(1000, 10 + 450 + graph.m_xAxis->m_rect.height() + 10);
        graph.SetView(0, 999, true, true);
    }
    // The colour drawn at plot row y, a quarter into the plot (where the lines are high).
    QColor At(const QImage& image, int y) const {
        const QRect& plot = graph.PlotRect();
        return image.pixelColor(plot.left() + plot.width() / 4, plot.top() + y);
    }
    SeriesDataDigital data;
    std::unique_ptr<DigitalSeries> lines[4];
    KyGraph graph;
};

TEST(Painting, DigitalLinesHaveBandsOfAnEleventhOfThePlot) {
    DigitalFixture f;
    const QImage image = Picture(&f.graph);
    ASSERT_EQ(f.graph.PlotRect().height(), 450);
    const QColor background = f.At(image, 75);
    // Line 0 is high at 50 (its low level is 100), line 3 high at 350 (low at 400). The thin pen
    // blends half of its colour into the background.
    EXPECT_NE(f.At(image, 50), background);
    EXPECT_EQ(f.At(image, 100), background);
    EXPECT_NE(f.At(image, 350), background);
    EXPECT_EQ(f.At(image, 400), background);
    EXPECT_GT(f.At(image, 350).blue(), f.At(image, 350).red());
    // Past the middle the lines are low.
    const QRect& plot = f.graph.PlotRect();
    EXPECT_NE(image.pixelColor(plot.left() + plot.width() * 3 / 4, plot.top() + 400), background);

    // A hidden line leaves its band empty; the others stay where they were.
    f.lines[0]->m_visible = false;
    const QImage hidden = Picture(&f.graph);
    EXPECT_EQ(f.At(hidden, 50), background);
    EXPECT_EQ(f.At(hidden, 350), f.At(image, 350));
}

// A digital line's name wider than the axis beside it is cut at its end: its beginning shows, as
// a short name shows whole.
TEST(Painting, DigitalLineNamesShowTheirBeginning) {
    DigitalFixture f;
    const QString name = "Ch1 SPI-Clock-Line-Label";
    ASSERT_GT(f.graph.fontMetrics().horizontalAdvance(name), f.graph.m_leftAxis->m_rect.width());
    auto axis = [&](const QString& first) {
        f.lines[0]->m_name = first;
        return Picture(&f.graph).copy(0, 0, f.graph.PlotRect().left(), f.graph.height());
    };
    EXPECT_NE(axis(name), axis("Xh1 SPI-Clock-Line-Label"));
    EXPECT_EQ(axis(name), axis("Ch1 SPI-Clock-Line-LabeX"));
    EXPECT_NE(axis("Line"), axis("Lin"));
}

TEST(Painting, SelectionShading) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    const struct {
        int start, end;
        bool shaded;
        int left, right;  // plot-relative, -1 for "the plot's width"
    } cases[] = {
        {10, 10, false, 0, 0}, {20, 10, true, 10, 20}, {900, 999, true, 900, -1}, {990, 2000, true, 990, -1}};
    for (const auto& c : cases) {
        k.m_selectionStart = c.start;
        k.m_selectionEnd = c.end;
        Picture(&k);
        const float pps = k.PixelsPerSample();
        EXPECT_EQ(!k.HighlightRect().isEmpty(), c.shaded) << c.start;
        if (!c.shaded)
            continue;
        EXPECT_EQ(k.HighlightRect().left(), int(float(c.left) * pps)) << c.start;
        const int right = c.right < 0 ? k.PlotRect().width() : int(float(c.right) * pps);
        EXPECT_EQ(k.HighlightRect().left() + k.HighlightRect().width(), right) << c.start;
        EXPECT_EQ(k.HighlightRect().height(), k.PlotRect().height());
    }
    k.m_selectionShown = false;
    Picture(&k);
    EXPECT_TRUE(k.HighlightRect().isEmpty());
}

TEST(Painting, ZeroClampDrawsNegativeMinimaOnTheZeroLine) {
    // Two graphs over a signal that dips below zero, one clamping: the clamped one draws nothing
    // below the zero line.
    SimpleGraph clamped(100000), free(100000);
    for (SimpleGraph* g : {&clamped, &free}) {
        for (int i = 0; i < 100000; ++i)
            g->data.m_data[i] = (i % 5000) < 100 ? -400 : 1000;
        g->graph->m_leftDomain->SetRange(-500, 1500);
        g->graph->SetView(0, 99999, true, false);
    }
    clamped.graph->m_leftDomain->m_zeroClamp = true;
    const QImage a = Picture(clamped.graph.get()), b = Picture(free.graph.get());
    const QRect& plot = clamped.graph->PlotRect();
    const int zeroRow = clamped.graph->m_leftDomain->Y(0);
    auto drawnBelow = [&](const QImage& image) {
        const QColor background = image.pixelColor(plot.left() + 3, plot.bottom() - 2);
        for (int y = zeroRow + 3; y < plot.height() - 2; ++y)
            for (int x = 1; x < plot.width() - 1; ++x)
                if (image.pixelColor(plot.left() + x, plot.top() + y) != background &&
                    image.pixelColor(plot.left() + x, plot.top() + y).red() > 200 &&
                    image.pixelColor(plot.left() + x, plot.top() + y).blue() < 150)
                    return true;
        return false;
    };
    EXPECT_FALSE(drawnBelow(a));
    EXPECT_TRUE(drawnBelow(b));
}

// A graph over a current container of 100,000 samples that is refilled with one value at a time,
// and the column of the plot that each of the seven values draws, painted on this thread alone.
template <typename Container>
struct RefilledGraph {
    static constexpr int kSamples = 100 * 1000;
    static int Value(int round) { return 20 + 10 * (round % 7); }  // the next round's differs

    RefilledGraph() : data(kSamples, 1000000, 1.0), series(&data, Qt::yellow) {
        graph.AddSeries(&series, 1);
        graph.resize(600, 300);
        graph.SetView(0, kSamples - 1, false, true);
        graph.m_leftDomain->SetRange(0, 100);
        for (int round = 0; round < 7; ++round) {
            data.SetValid(false);
            Fill(Value(round));
            data.SetValid(true);
            drawn[Value(round)] = Column();
        }
        data.SetValid(false);
        empty = Column();
    }
    void Fill(int v) {
        std::fill_n(data.m_data, kSamples, v);
        data.BuildSummaries(false);
    }
    // One column of the plot, away from the grid lines.
    QVector<QRgb> Column() {
        const QImage image = Picture(&graph);
        const QRect& plot = graph.PlotRect();
        QVector<QRgb> c;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            c << image.pixel(plot.left() + plot.width() * 3 / 8, y);
        return c;
    }
    // Each refill is drawn anew (the graph keeps no layer of the samples before it), so every value
    // has a column of its own.
    void ExpectEveryValueDrawnApart() const {
        ASSERT_EQ(drawn.size(), 7);
        for (auto a = drawn.cbegin(); a != drawn.cend(); ++a) {
            ASSERT_NE(a.value(), empty) << a.key();
            for (auto b = std::next(a); b != drawn.cend(); ++b)
                ASSERT_NE(a.value(), b.value()) << a.key() << " and " << b.key();
        }
    }

    Container data;
    Series series;
    KyGraph graph;
    QMap<int, QVector<QRgb>> drawn;
    QVector<QRgb> empty;
};

// The capture engine refills the containers on its own thread while the window paints: it clears the
// valid flag, writes the samples and the summaries, and sets the flag again. Here a thread does that
// round after round while this one paints. It holds each refill until this thread has seen the
// container not valid, and each next round until this thread has checked a frame of the refill.
// The thread publishes its round before it writes the refill, so the samples, the summaries, the
// generation and the flag set after them reach this thread only through the container's own flag. A
// frame painted while the refill waits draws nothing of the series; one painted while the container
// stays valid draws that refill, never the one before it.
TEST(Painting, ContainerRefilledOnAnotherThreadIsDrawnWholeOrNotAtAll) {
    using Graph = RefilledGraph<CurrentSeries>;
    constexpr int kRounds = 40;
    Graph g;
    g.ExpectEveryValueDrawnApart();

    std::atomic<int> round{0};    // the round whose refill waits; published after the flag is cleared
    std::atomic<int> seen{0};     // the last round this thread saw not valid
    std::atomic<int> checked{0};  // the last round of which this thread checked a frame
    std::atomic<bool> stop{false};
    bool timedOut = false;
    std::thread refiller([&] {
        auto waitFor = [&](const std::atomic<int>& counter, int at) {
            return WaitUntil([&] { return stop || counter.load(std::memory_order_acquire) >= at; },
                             std::chrono::seconds(60)) &&
                   !stop;
        };
        for (int r = 1; r <= kRounds; ++r) {
            g.data.SetValid(false);
            round.store(r, std::memory_order_release);
            if (!waitFor(seen, r)) {
                timedOut = !stop;
                return;
            }
            g.Fill(Graph::Value(r));
            g.data.SetValid(true);
            if (!waitFor(checked, r)) {
                timedOut = !stop;
                return;
            }
        }
    });

    int wrongWaiting = 0, wrongValid = 0, validFrames = 0;
    int acked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (checked.load() < kRounds && std::chrono::steady_clock::now() < deadline) {
        const int r = round.load(std::memory_order_acquire);
        const bool waiting = r > acked;  // the refill of round r waits for this thread
        const bool before = g.graph.HasValidData();
        const QVector<QRgb> c = g.Column();
        const bool after = g.graph.HasValidData();
        if (waiting) {
            if (before || after || c != g.empty)
                ++wrongWaiting;
            acked = r;
            seen.store(r, std::memory_order_release);
        } else if (before && after) {
            // Valid throughout the paint: round r's refill, which the thread holds until told.
            ++validFrames;
            if (g.data.m_data[0] != Graph::Value(r) || c != g.drawn.value(Graph::Value(r)))
                ++wrongValid;
            checked.store(r, std::memory_order_release);
        }
    }
    stop = true;
    refiller.join();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(checked.load(), kRounds);
    EXPECT_GE(validFrames, kRounds);
    EXPECT_EQ(wrongWaiting, 0);  // a series drawn, or called valid, while its refill waited
    EXPECT_EQ(wrongValid, 0);    // a frame of another refill than the one the container holds
}

// A current container that lets a refill begin once a paint has begun reading it: the paint's
// first query announces it and waits until the refilling thread has set out to clear the flag.
class ReadThenRefilled : public CurrentSeries {
public:
    using CurrentSeries::CurrentSeries;
    void GetMinMax(int start, int end, int* min, int* max) const override {
        if (m_armed.exchange(false)) {
            const int paint = m_reading.fetch_add(1) + 1;
            if (!WaitUntil([&] { return m_clearing.load() >= paint || m_finished.load(); },
                           std::chrono::seconds(30)))
                ++m_timeouts;
        }
        CurrentSeries::GetMinMax(start, end, min, max);
    }

    mutable std::atomic<bool> m_armed{false};  // the next query is the first of a paint
    mutable std::atomic<int> m_reading{0};     // paints that began reading
    mutable std::atomic<int> m_timeouts{0};
    std::atomic<int> m_clearing{0};  // the refill about to clear the flag
    std::atomic<bool> m_finished{false};
};

// The same refills, but the refilling thread does not wait for the painter to see the flag
// cleared: it starts each one while a paint is reading the fill before, as the capture thread may
// start a capture or load while the window paints. The refill must not write until that paint is
// done, so the paint draws the fill it found, whole; and every frame shows one fill or none. (Under
// ThreadSanitizer a refill that wrote under the paint shows as races on the samples and summaries.)
TEST(Painting, RefillStartedDuringAPaintWaitsForIt) {
    using Graph = RefilledGraph<ReadThenRefilled>;
    constexpr int kRounds = 40;
    Graph g;
    g.ExpectEveryValueDrawnApart();
    ReadThenRefilled& data = g.data;
    data.SetValid(false);
    g.Fill(Graph::Value(0));
    data.SetValid(true);

    std::atomic<int> refilled{0};
    std::atomic<bool> stop{false};
    bool timedOut = false;
    std::thread refiller([&] {
        for (int r = 1; r <= kRounds; ++r) {
            // Round r starts under the paint that reads fill r - 1.
            if (!WaitUntil([&] { return stop || data.m_reading.load() >= r; }, std::chrono::seconds(60)) ||
                stop) {
                timedOut = !stop;
                break;
            }
            data.m_clearing = r;
            data.SetValid(false);
            g.Fill(Graph::Value(r));
            data.SetValid(true);
            refilled = r;
        }
        data.m_finished = true;
    });

    int frames = 0, mixed = 0, notWhole = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (refilled.load() < kRounds && !data.m_finished && std::chrono::steady_clock::now() < deadline) {
        const int reading = data.m_reading.load();
        data.m_armed = true;
        const QVector<QRgb> c = g.Column();
        ++frames;
        if (c != g.empty && !g.drawn.values().contains(c))
            ++mixed;
        // This frame's paint began reading fill `reading` and let round reading + 1 start under it.
        if (data.m_reading.load() > reading && c != g.drawn.value(Graph::Value(reading)))
            ++notWhole;
    }
    stop = true;
    refiller.join();
    data.m_armed = false;
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(refilled.load(), kRounds);
    EXPECT_EQ(data.m_timeouts.load(), 0);
    EXPECT_EQ(notWhole, 0) << "of " << kRounds << " paints under a refill";
    EXPECT_EQ(mixed, 0) << "of " << frames << " frames";
    EXPECT_EQ(g.Column(), g.drawn.value(Graph::Value(kRounds)));  // the last fill, drawn anew
}

}  // namespace
