// KyGraph: layout, conversions, view, pan, zoom, selection and pointer.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QSignalSpy>

#include "graph/axis.h"
#include "graph_test_util.h"

using namespace graphtest;

namespace {

using ViewChange = QList<QVariant>;
// Builds the argument list a SignalViewChange spy records: view start, view end, selection start,
// selection end, and the flag.
ViewChange Change(int a, int b, int c, int d, bool e) {
    return {a, b, c, d, e};
}

// The left axis takes one text height plus the widest label "9999999.000" plus 13 px. There is a
// 10 px margin on every side, and the x axis takes two text lines plus 13 px. A 1000-sample view
// spans 999 intervals, hence the division by 999.
TEST(KyGraph, PlotLeavesRoomForTheAxes) {
    SimpleGraph g(1000, QSize(800, 300));
    const QFontMetrics fm(QGuiApplication::font());
    const int axisWidth = fm.height() + fm.horizontalAdvance("9999999.000") + 13;
    const QRect& plot = g.graph->PlotRect();
    EXPECT_EQ(plot.left(), 10 + axisWidth);
    EXPECT_EQ(plot.top(), 10);
    EXPECT_EQ(plot.right(), 800 - 10 - 1);  // the right axis is hidden
    EXPECT_EQ(plot.bottom(), 300 - 10 - (2 * fm.height() + 13) - 1);
    EXPECT_FLOAT_EQ(g.graph->PixelsPerSample(), float(plot.width()) / 999);
}

// A 100-sample view on a plot about 1100 px wide gives roughly 10 px per sample. The checks need
// only 2.
TEST(KyGraph, IndexAndPixelConversions) {
    SimpleGraph g(10000);
    KyGraph& k = *g.graph;
    k.SetView(1000, 1099, true, false);  // several pixels per sample
    Picture(&k);
    const QRect& plot = k.PlotRect();
    const float pps = k.PixelsPerSample();
    ASSERT_GE(pps, 2.0f);
    // At or left of the plot, and beyond the widget, the view's first sample.
    int x = plot.left() - 20;
    EXPECT_EQ(k.IndexAtX(x), 1000);
    // With snapping off, any x at or left of the plot border, even a negative one, clamps to the
    // view's first sample.
    k.m_snapToSample = false;
    for (int left : {plot.left(), 0, -3}) {
        x = left;
        EXPECT_EQ(k.IndexAtX(x), 1000) << left;
    }
    k.m_snapToSample = true;
    // IndexAtX takes x by reference. With snapping on, it moves x to the sample's pixel, left +
    // half a sample width.
    x = plot.left();  // the half-sample shift lifts the plot's left border into the plot
    EXPECT_EQ(k.IndexAtX(x), 1000);
    EXPECT_EQ(x, int(pps * 0.5f + float(plot.left())));
    x = plot.right() + 50;
    EXPECT_EQ(k.IndexAtX(x), 1099);  // never beyond the view end
    // XAtIndex is relative to the plot's left edge. Each in-view sample must map to its pixel and
    // back to itself.
    for (int i : {1000, 1037, 1098}) {
        int at = plot.left() + k.XAtIndex(i);
        EXPECT_EQ(at, int(float(i - 1000) * pps + float(plot.left())));
        EXPECT_EQ(k.IndexAtX(at), i) << i;
    }
    // A sample before the view has no column and gives -1.
    EXPECT_EQ(k.XAtIndex(999), -1);
    EXPECT_LT(k.XAtIndex(1099), 0);  // the last sample lands on the right border, outside [left, right)
}

TEST(KyGraph, LateSamplesOfALongCaptureKeepTheirIndex) {
    SimpleGraph g(20000000, QSize(1000, 300));  // beyond the integers a float holds exactly
    KyGraph& k = *g.graph;
    k.SetView(19999980, 19999999, true, false);
    Picture(&k);
    // 20,000,000 is beyond 2^24, where neighbouring float values are 2 apart. Every one of these
    // samples must still map back to its own index.
    for (int i = 19999980; i < 19999999; ++i) {
        int x = k.PlotRect().left() + k.XAtIndex(i);
        EXPECT_EQ(k.IndexAtX(x), i);
    }
}

TEST(KyGraph, ViewsOfOneSampleStayFinite) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    // A one-sample view and a reversed view must both give pixels per sample equal to the plot
    // width, with no division by a zero span. The IndexAtX call only has to return.
    for (auto [start, end] : {std::pair<int, int>{5, 5}, {7, 3}}) {
        k.SetView(start, end, true, false);
        Picture(&k);
        EXPECT_FLOAT_EQ(k.PixelsPerSample(), float(k.PlotRect().width()));
        int x = k.PlotRect().left() + k.PlotRect().width() / 2;
        k.IndexAtX(x);
    }
    k.SetView(5, 5, true, false);
    EXPECT_EQ(k.XAtIndex(5), 0);
}

TEST(KyGraph, SetViewReportsAndRescalesOnlyOnChange) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    QSignalSpy spy(&k, &KyGraph::SignalViewChange);
    k.m_selectionStart = 3;
    k.m_selectionEnd = 8;
    // The same view with the apply flag false emits nothing. The same view with the flag true does
    // emit, which is why two signals follow.
    k.SetView(0, 999, true, false);  // the view it has
    EXPECT_EQ(spy.count(), 0);
    k.SetView(0, 999, true, true);
    k.SetView(10, 49, true, false);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1), Change(10, 49, 3, 8, true));
    // The x axis takes the view's ends as its range.
    EXPECT_EQ(k.m_xAxis->m_minimum, 10.0f);
    EXPECT_EQ(k.m_xAxis->m_maximum, 49.0f);
}

TEST(KyGraph, UpdateHighlightFollowsViewAndWithApplySelection) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    // UpdateHighlight always adopts the view, but takes the selection only when the last argument
    // is true.
    k.UpdateHighlight(100, 199, 120, 130, false);
    EXPECT_EQ(k.m_viewStart, 100);
    EXPECT_EQ(k.m_viewEnd, 199);
    EXPECT_EQ(k.m_selectionStart, -1);
    k.UpdateHighlight(100, 199, 120, 130, true);
    EXPECT_EQ(k.m_selectionStart, 120);
    EXPECT_EQ(k.m_selectionEnd, 130);
}

TEST(KyGraph, SelectionQueries) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    int start, length;
    // The second argument is the distance to the end sample, so 100 and 50 select 100..150.
    k.SetSelection(100, 50);
    k.GetSelection(start, length);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(length, 51);  // the selection includes its end sample
    EXPECT_TRUE(k.HasSelection());
    k.SetSelection(-1, 0);
    k.GetSelection(start, length);
    EXPECT_EQ(length, -1);
    EXPECT_FALSE(k.HasSelection());
    // 990 + 20 ends at 1010, past the view end of 999, so HasSelection is false.
    k.SetSelection(990, 20);  // ends beyond the view
    EXPECT_FALSE(k.HasSelection());
}

TEST(KyGraph, LeftDragPansAndClampsAtTheEnd) {
    SimpleGraph g(10000);
    KyGraph& k = *g.graph;
    QSignalSpy spy(&k, &KyGraph::SignalViewChange);
    const int width = k.PlotRect().width();
    const QPoint from = g.At(0.6), to = from - QPoint(width / 4, 0);
    // Dragging left by a quarter of the plot on a 1000-sample view moves the view right by about
    // 250 samples.
    const int shift = int(1000.0f * (float(from.x() - to.x()) / float(width)));

    k.SetView(1000, 1999, true, false);
    Picture(&k);
    Press(&k, from, Qt::LeftButton);
    Move(&k, to, Qt::LeftButton);
    Release(&k, to, Qt::LeftButton);
    EXPECT_EQ(k.m_viewStart, 1000 + shift);
    EXPECT_EQ(k.m_viewEnd, 1999 + shift);

    // At the data's end the view cannot move right, so it stays put and emits no signal.
    k.SetView(9000, 9999, true, false);
    Picture(&k);
    spy.clear();
    Press(&k, from, Qt::LeftButton);
    Move(&k, to, Qt::LeftButton);
    EXPECT_EQ(k.m_viewStart, 9000);
    EXPECT_EQ(k.m_viewEnd, 9999);
    EXPECT_EQ(spy.count(), 0);
    // The clamped step still moved the drag's reference: dragging back pans back by that much.
    Move(&k, from, Qt::LeftButton);
    EXPECT_EQ(k.m_viewStart, 9000 + int(1000.0f * (float(to.x() - from.x()) / float(width))));
    Release(&k, from, Qt::LeftButton);

    // Outside the plot a pan step is ignored.
    k.SetView(1000, 1999, true, false);
    Picture(&k);
    Press(&k, from, Qt::LeftButton);
    Move(&k, QPoint(k.PlotRect().left() - 5, from.y()), Qt::LeftButton);
    EXPECT_EQ(k.m_viewStart, 1000);
    Release(&k, from, Qt::LeftButton);
}

TEST(KyGraph, WheelZoomsAroundThePointerWithinLimits) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    const QRect& plot = k.PlotRect();
    const QPoint nearLeft(plot.left() + 1, plot.center().y());
    // r is the fraction of the plot right of the pointer. One step in removes a tenth of the 1000
    // samples, split by position. Near the left edge r is almost 1, so the end drops by int(100 *
    // r) and the start stays at 0.
    const float r = float(plot.right() - nearLeft.x()) / float(plot.width());

    Wheel(&k, nearLeft, 120);  // in: nearly all of the change falls on the right end
    EXPECT_EQ(k.m_viewStart, 0);
    EXPECT_EQ(k.m_viewEnd, 999 - int(100.0f * r));
    // One step out adds at least one sample, at most int(90 * r), and never goes past the data end
    // at 999.
    Wheel(&k, nearLeft, -120);  // out: back toward the data's end, start held at 0
    EXPECT_EQ(k.m_viewStart, 0);
    EXPECT_EQ(k.m_viewEnd, std::min(999, 999 - int(100.0f * r) + std::max(1, int(90.0f * r))));

    k.SetView(0, 999, true, false);
    Picture(&k);
    Wheel(&k, g.At(0.5), -120);  // out on the whole data: nothing to add
    EXPECT_EQ(k.m_viewStart, 0);
    EXPECT_EQ(k.m_viewEnd, 999);

    k.SetView(500, 508, true, false);  // 9 samples: a step in would leave 8
    Picture(&k);
    Wheel(&k, g.At(0.5), 120);
    EXPECT_EQ(k.m_viewStart, 500);
    EXPECT_EQ(k.m_viewEnd, 508);

    k.SetView(0, 999, true, false);
    // With wheel zoom off, a wheel step leaves the view unchanged.
    k.m_wheelZoom = false;
    Wheel(&k, g.At(0.5), 120);
    EXPECT_EQ(k.m_viewEnd, 999);
}

TEST(KyGraph, RightClickWithoutMovingClearsTheSelection) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    QSignalSpy spy(&k, &KyGraph::SignalViewChange);
    k.m_selectionStart = 100;
    k.m_selectionEnd = 200;
    Press(&k, g.At(0.5), Qt::RightButton);
    // A release 3 px from the press counts as a move, so the selection survives.
    Release(&k, g.At(0.5) + QPoint(3, 0), Qt::RightButton);  // moved: kept
    EXPECT_EQ(k.m_selectionStart, 100);
    EXPECT_EQ(spy.count(), 0);
    Press(&k, g.At(0.5), Qt::RightButton);
    Release(&k, g.At(0.5), Qt::RightButton);
    EXPECT_EQ(k.m_selectionStart, -1);
    EXPECT_EQ(k.m_selectionEnd, -1);
    ASSERT_EQ(spy.count(), 1);
    // Clearing reports the unchanged view with both selection ends at -1.
    EXPECT_EQ(spy.at(0), Change(0, 999, -1, -1, true));
}

TEST(KyGraph, PointerIsReportedAndMirroredToAPartner) {
    SimpleGraph a(1000), b(1000);
    // b receives a's mouse moves and sets its own pointer x from them. It then reports its own
    // pointer update.
    QObject::connect(a.graph.get(), &KyGraph::SignalMouseMoveEvent, b.graph.get(),
                     &KyGraph::OnMouseMoveEvent);
    QSignalSpy spyA(a.graph.get(), &KyGraph::SignalPointerUpdate);
    QSignalSpy spyB(b.graph.get(), &KyGraph::SignalPointerUpdate);
    const QPoint at = a.At(0.25);
    Move(a.graph.get(), at);
    int x = at.x();
    const int index = a.graph->IndexAtX(x);
    ASSERT_EQ(spyA.count(), 1);
    EXPECT_EQ(spyA.at(0), (QList<QVariant>{at.x(), index}));
    EXPECT_EQ(b.graph->PointerX(), at.x());
    EXPECT_EQ(spyB.count(), 1);
    // A move to the same x emits no second update.
    Move(a.graph.get(), at);  // same x: nothing new to report
    EXPECT_EQ(spyA.count(), 1);

    // Without valid data the graph ignores the mouse.
    a.data.SetValid(false);
    Move(a.graph.get(), at + QPoint(10, 0));
    EXPECT_EQ(a.graph->PointerX(), at.x());
}

TEST(KyGraph, SummaryVariantReportsThePointerAsCursorSignal) {
    SimpleGraph g(1000);
    KyGraph& k = *g.graph;
    // In this mode pointer moves are reported only as cursor updates, never as pointer updates.
    k.m_pointerAsCursorSignal = true;
    QSignalSpy cursor(&k, &KyGraph::SignalCursorUpdate);
    QSignalSpy pointer(&k, &KyGraph::SignalPointerUpdate);
    Move(&k, g.At(0.3));
    ASSERT_EQ(cursor.count(), 1);
    int x = g.At(0.3).x();
    EXPECT_EQ(cursor.at(0), (QList<QVariant>{g.At(0.3).x(), k.IndexAtX(x)}));
    Press(&k, g.At(0.3), Qt::RightButton);
    Move(&k, g.At(0.4), Qt::RightButton);
    // No cursor updates are sent while the right button is held.
    EXPECT_EQ(cursor.count(), 1);  // nothing while the right button is held
    k.m_selectionStart = 10;
    k.m_selectionEnd = 20;
    Release(&k, g.At(0.3), Qt::RightButton);
    // The right-click clear is off in this mode as well, even for a release without movement.
    EXPECT_EQ(k.m_selectionStart, 10);  // not cleared
    EXPECT_EQ(pointer.count(), 0);
}

}  // namespace
