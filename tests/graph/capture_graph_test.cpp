// Capture and selection graphs, their read-outs, and the graph stack wired as in the capture program;
// the capture graph of a one-block capture pictured.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "device/text.h"
#include "graph/capture_graph.h"
#include "graph/current_series.h"
#include "graph/series.h"
#include "graph_host.h"
#include "graph_test_util.h"

using namespace graphtest;

namespace {

using Args = QList<QVariant>;

// Formats with the device text formatters into a 64-byte stack buffer and returns a QString, so
// each expected read-out goes through the same formatting as the label under test.
QString Charge(double v) {
    char b[64];
    return FormatCharge(v, b, sizeof b);
}
QString Current(double v) {
    char b[64];
    return FormatCurrent(v, b, sizeof b);
}
QString Time(int v) {
    char b[64];
    return FormatTime(v, b, sizeof b);
}

// A capture of 20 blocks (or of as many as asked, each `rise` counts above the one before) in a
// capture graph area, series attached as the capture program does.
struct CaptureFixture {
    // Sample i holds 1000 + (i % 1000) * 3 + (i / 1000) * rise, so each 1000-sample block climbs
    // by 2997 and block b starts b * rise above block 0; with rise 500, sample 7003 is 1000 + 9 +
    // 3500 = 4509.
    explicit CaptureFixture(int blocks = 20, int rise = 500) : current(blocks * 1000, 1000000, 0.01) {
        for (int i = 0; i < blocks * 1000; ++i)
            current.m_data[i] = 1000 + (i % 1000) * 3 + (i / 1000) * rise;
        // Summaries are built without glitch filtering and before the series are attached, since
        // the maximum and average series read the per-block summaries.
        current.BuildSummaries(false);
        current.SetValid(true);
        graph.AddSeries(&maximum, 1);
        graph.AddSeries(&average, 1);
        // The raw-sample series is attached but hidden, so only the per-block maximum and average
        // are drawn.
        raw.m_visible = false;
        graph.AddSeries(&raw, 1);
        area.resize(1000, 350);
        area.show();
        // The capture graph's view counts blocks, not samples, so 20 blocks span indices 0..19;
        // the picture that follows lays out the plot rectangle that AtBlock reads.
        graph.SetView(0, blocks - 1, true, false);
        Picture(&graph);
    }
    // The view's last block is hit at the plot's right edge; every other block is hit at its own x
    // from XAtIndex, at mid-height.
    QPoint AtBlock(int block) const {
        const QRect& plot = graph.PlotRect();
        const int x = block == graph.m_viewEnd ? plot.right() : plot.left() + graph.XAtIndex(block);
        return QPoint(x, plot.center().y());
    }

    CurrentSeries current;
    Series maximum{current.m_maximum, Qt::yellow};
    Series average{current.m_average, Qt::white};
    Series raw{&current, Qt::gray};
    CaptureGraphArea area;
    // Bound to the area's graph, so area has to be declared before this reference for it to be
    // built first.
    CaptureGraph& graph = *area.m_graph;
};

TEST(CaptureGraph, PressingAndDraggingPicksBlocks) {
    CaptureFixture f;
    // QOverload picks the four-argument SignalSetView, which carries the partners' sample view as
    // start, end and two flags.
    QSignalSpy spy(&f.graph, QOverload<int, int, bool, bool>::of(&KyGraph::SignalSetView));
    const struct {
        QEvent::Type type;
        int block;
        int selectionStart, selectionEnd;
        int viewStart, viewEnd;
    } steps[] = {
        {QEvent::MouseButtonPress, 7, 7, 8, 7000, 7999},
        {QEvent::MouseButtonRelease, 7, 7, 8, -1, -1},
        {QEvent::MouseButtonPress, 19, 19, 19, 19000, 19999},  // the last block
        {QEvent::MouseButtonRelease, 19, 19, 19, -1, -1},
        {QEvent::MouseButtonPress, 3, 3, 4, 3000, 3999},
        {QEvent::MouseMove, 5, 3, 5, 3000, 5999},
        {QEvent::MouseMove, 3, 3, 4, 3000, 4999},
        {QEvent::MouseButtonRelease, 3, 3, 4, -1, -1},
        {QEvent::MouseMove, 9, 3, 4, -1, -1},  // no button held: nothing
    };
    // The spy is cleared each step, so its count reflects only that one event; a move carries no
    // button and a release no held buttons.
    for (const auto& s : steps) {
        spy.clear();
        SendMouse(&f.graph, s.type, f.AtBlock(s.block),
                  s.type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  s.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
        EXPECT_EQ(f.graph.m_selectionStart, s.selectionStart) << s.block;
        EXPECT_EQ(f.graph.m_selectionEnd, s.selectionEnd) << s.block;
        // A negative view start marks steps that must emit nothing.
        if (s.viewStart < 0) {
            EXPECT_EQ(spy.count(), 0) << s.block;
        } else {
            ASSERT_EQ(spy.count(), 1) << s.block;
            EXPECT_EQ(spy.first(), (Args{s.viewStart, s.viewEnd, true, false}));
        }
    }
    // Picks only drive the partners: the capture graph's own view stays on all 20 blocks.
    EXPECT_EQ(f.graph.m_viewStart, 0);
    EXPECT_EQ(f.graph.m_viewEnd, 19);
}

TEST(CaptureGraph, HighlightShadesTheBlocksOfThePartnersView) {
    CaptureFixture f;
    const struct {
        int start, end, first, last;
    } cases[] = {
        {3000, 5999, 3, 5},     {7000, 7999, 7, 8}, {7100, 7200, 7, 8},
        {19000, 19999, 18, 19}, {2500, 3499, 2, 3},
    };
    for (const auto& c : cases) {
        // A sample range becomes a block selection; 3000..5999 gives 3..5, a range inside block 7
        // gives 7..8, and 19000..19999 gives 18..19.
        f.graph.UpdateHighlight(c.start, c.end, -1, -1, false);
        EXPECT_EQ(f.graph.m_selectionStart, c.first) << c.start;
        EXPECT_EQ(f.graph.m_selectionEnd, c.last) << c.start;
        Picture(&f.graph);
        EXPECT_FALSE(f.graph.HighlightRect().isEmpty()) << c.start;  // at least one block is shaded
    }
    EXPECT_EQ(f.graph.m_viewEnd, 19);
    int start, length;
    // GetView reports the whole capture in samples: start 0, length 20 blocks × 1000 = 20000.
    f.graph.GetView(start, length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 20000);
    // A wheel turn over the graph leaves the view end on the last block.
    Wheel(&f.graph, f.AtBlock(10), 120);
    EXPECT_EQ(f.graph.m_viewEnd, 19);
}

// A capture of one block has a view of one point: its values are held across the plot, the picture
// a capture of two such blocks draws.
TEST(CaptureGraph, ACaptureOfOneBlockDrawsItsBlockAcrossThePlot) {
    // Both captures have rise 0, so every block is alike, and one block held across the plot must
    // match two equal blocks drawn end to end.
    CaptureFixture one(1, 0), two(2, 0);
    const QImage drawn = Picture(&one.graph), twice = Picture(&two.graph);
    const QRect plot = one.graph.PlotRect();
    ASSERT_EQ(plot, two.graph.PlotRect());
    EXPECT_TRUE(drawn.copy(plot) == twice.copy(plot));

    // Marking the data invalid and redrawing must change the plot, showing that the first picture
    // came from the block.
    one.current.SetValid(false);
    one.graph.InvalidateSeriesLayer();
    EXPECT_FALSE(Picture(&one.graph).copy(plot) == drawn.copy(plot)) << "the block drew nothing";
}

TEST(CaptureGraphArea, ReadsOutFromTheCaptureStartToTheViewEnd) {
    CaptureFixture f;
    f.graph.SetView(0, 19, true, true);
    // Samples 0..19999 at 1 MHz last 20 ms, so the average current is charge / (20000 / 1000000) =
    // charge / 20000 * 1000000.
    const double charge = f.current.GetIntegral(0, 19999);
    EXPECT_EQ(f.area.m_total.m_value->text(), Charge(charge));
    EXPECT_EQ(f.area.m_average.m_value->text(), Current(charge / 20000 * 1000000));
    EXPECT_EQ(f.area.m_duration.m_value->text(), "20.000 msec");
    // After SetView(5, 9) the total covers samples 0..9999 (10 blocks, 10 ms) and ignores block 5
    // as a start.
    f.graph.SetView(5, 9, true, false);  // the view start does not matter
    EXPECT_EQ(f.area.m_total.m_value->text(), Charge(f.current.GetIntegral(0, 9999)));
    EXPECT_EQ(f.area.m_duration.m_value->text(), "10.000 msec");
}

// A selection graph area over 10,000 samples.
struct SelectionFixture {
    // Values are scattered over 20000..24999 by the multiply-and-modulo, across 10000 samples, or
    // 10 ms at 1 MHz.
    SelectionFixture() : current(10000, 1000000, 0.01) {
        for (int i = 0; i < 10000; ++i)
            current.m_data[i] = 20000 + (i * 7919) % 5000;
        current.BuildSummaries(false);
        current.SetValid(true);
        area.m_graph->AddSeries(&series, 1);
        area.resize(1000, 400);
        area.show();
    }
    CurrentSeries current;
    Series series{&current, Qt::yellow};
    SelectionGraphArea area;
    SelectionGraph& graph = *area.m_graph;
};

TEST(SelectionGraphArea, ReadOutsTakeTheSelectionEndAsExclusive) {
    SelectionFixture f;
    // The selection 2100..2200 is read as samples 2100..2199: 100 samples at 1 MHz are 100 usec,
    // while the inclusive view 2000..2999 is 1000 samples, 1 msec.
    f.graph.m_selectionStart = 2100;
    f.graph.m_selectionEnd = 2200;
    f.graph.SetView(2000, 2999, true, false);
    const double view = f.current.GetIntegral(2000, 2999);
    const double selection = f.current.GetIntegral(2100, 2199);
    EXPECT_EQ(f.area.m_viewTotal.m_value->text(), Charge(view));
    EXPECT_EQ(f.area.m_viewAverage.m_value->text(), Current(view / 1000 * 1000000));
    EXPECT_EQ(f.area.m_viewDuration.m_value->text(), "1.000 msec");
    EXPECT_EQ(f.area.m_selectionTotal.m_value->text(), Charge(selection));
    EXPECT_EQ(f.area.m_selectionAverage.m_value->text(), Current(selection / 100 * 1000000));
    EXPECT_EQ(f.area.m_selectionDuration.m_value->text(), "100 usec");

    // SetSelection(-1, 0) clears the selection; the next SetView refreshes its read-outs to zero
    // charge, current and time.
    f.graph.SetSelection(-1, 0);
    f.graph.SetView(2000, 2999, true, true);
    EXPECT_EQ(f.area.m_selectionTotal.m_value->text(), Charge(0));
    EXPECT_EQ(f.area.m_selectionAverage.m_value->text(), Current(0));
    EXPECT_EQ(f.area.m_selectionDuration.m_value->text(), Time(0));
}

TEST(SelectionGraph, RightDragSelectsFromThePressToThePointer) {
    SelectionFixture f;
    f.graph.SetView(0, 999, true, false);
    Picture(&f.graph);
    QSignalSpy spy(&f.graph, &KyGraph::SignalViewChange);
    const QRect& plot = f.graph.PlotRect();
    // A press at three fifths of the plot and a move to one fifth drag leftwards, so the pointer's
    // index b is below the press's index a.
    const QPoint from(plot.left() + plot.width() * 3 / 5, plot.center().y());
    const QPoint to(plot.left() + plot.width() / 5, plot.center().y());
    // IndexAtX takes x by non-const reference, so it is passed through a local.
    int x = from.x();
    const int a = f.graph.IndexAtX(x);
    x = to.x();
    const int b = f.graph.IndexAtX(x);
    Press(&f.graph, from, Qt::RightButton);
    Move(&f.graph, to, Qt::RightButton);
    EXPECT_EQ(f.graph.m_selectionStart, b);
    EXPECT_EQ(f.graph.m_selectionEnd, a);
    ASSERT_GE(spy.count(), 1);
    // SignalViewChange carries the view 0..999, then the selection ordered low to high as b..a,
    // then true.
    EXPECT_EQ(spy.last(), (Args{0, 999, b, a, true}));
    Release(&f.graph, to, Qt::RightButton);
    EXPECT_EQ(f.graph.m_selectionStart, b);  // released away from the press: kept
    EXPECT_EQ(f.area.m_selectionDuration.m_value->text(), Time(a - b));
}

// Dragged past the plot's left border, or the widget's, the selection ends at the view's first sample.
TEST(SelectionGraph, ADragPastTheLeftBorderStopsAtTheViewStart) {
    SelectionFixture f;
    f.graph.SetView(2000, 2999, true, false);
    Picture(&f.graph);
    const QRect& plot = f.graph.PlotRect();
    const QPoint from(plot.center());
    int x = from.x();
    // The centre of the plot over the view 2000..2999 gives the press index.
    const int pressed = f.graph.IndexAtX(x);
    Press(&f.graph, from, Qt::RightButton);
    // Moves 15 pixels left of the plot and to widget x -10 both clamp the selection start to the
    // view's first sample, 2000.
    for (int left : {plot.left() - 15, -10}) {
        Move(&f.graph, QPoint(left, from.y()), Qt::RightButton);
        EXPECT_EQ(f.graph.m_selectionStart, 2000) << left;
        EXPECT_EQ(f.graph.m_selectionEnd, pressed) << left;
    }
    Release(&f.graph, QPoint(-10, from.y()), Qt::RightButton);
    // The total runs to pressed - 1 because the selection end is exclusive.
    EXPECT_EQ(f.area.m_selectionTotal.m_value->text(), Charge(f.current.GetIntegral(2000, pressed - 1)));
}

TEST(GraphHost, GraphsFollowOneAnotherAsWired) {
    SyntheticCapture capture(200);
    GraphHost host(capture);
    host.show();
    // ShowCapture brings up the capture graph, and the picture that follows lays out its plot
    // before XAtIndex is read.
    host.ShowCapture();
    Picture(&host);
    KyGraph* capturing = host.m_captureGraph;
    const QRect& plot = capturing->PlotRect();
    const QPoint block50(plot.left() + capturing->XAtIndex(50), plot.center().y());
    Press(capturing, block50, Qt::LeftButton);
    Release(capturing, block50, Qt::LeftButton);
    // A click on block 50 moves every partner to samples 50000..50999, and the capture graph
    // selects 50..51.
    for (KyGraph* graph : {host.m_selectionGraph, host.m_voltageGraph, host.m_digitalGraph}) {
        EXPECT_EQ(graph->m_viewStart, 50000);
        EXPECT_EQ(graph->m_viewEnd, 50999);
    }
    EXPECT_EQ(capturing->m_selectionStart, 50);
    EXPECT_EQ(capturing->m_selectionEnd, 51);

    // A pan in the voltage graph moves the others, and the capture graph shades the new view.
    Picture(&host);
    const QRect& vplot = host.m_voltageGraph->PlotRect();
    // Dragging right by a third of the plot pans the voltage view to earlier samples.
    const QPoint from(vplot.center()), to = from + QPoint(vplot.width() / 3, 0);
    Press(host.m_voltageGraph, from, Qt::LeftButton);
    Move(host.m_voltageGraph, to, Qt::LeftButton);
    Release(host.m_voltageGraph, to, Qt::LeftButton);
    const int start = host.m_voltageGraph->m_viewStart;
    EXPECT_LT(start, 50000);
    EXPECT_EQ(host.m_selectionGraph->m_viewStart, start);
    EXPECT_EQ(host.m_digitalGraph->m_viewStart, start);
    // The capture graph shades the block holding the new start, start / 1000, and the view keeps
    // 1000 samples, 1.000 msec.
    EXPECT_EQ(capturing->m_selectionStart, start / 1000);
    EXPECT_EQ(host.m_selectionArea->m_viewDuration.m_value->text(), "1.000 msec");

    // The pointer over the selection graph is mirrored in the two graphs below it.
    const QPoint over = host.m_selectionGraph->PlotRect().center();
    // A move with no button over the selection graph sets the voltage and digital graphs' pointer
    // to the same x.
    Move(host.m_selectionGraph, over);
    EXPECT_EQ(host.m_voltageGraph->PointerX(), over.x());
    EXPECT_EQ(host.m_digitalGraph->PointerX(), over.x());
}

}  // namespace
