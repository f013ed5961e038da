// Cursors: arming, placing, grabbing and dropping through a graph; dragging and removing in the strip.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "graph/cursors.h"
#include "graph_test_util.h"

using namespace graphtest;

namespace {

// Scans each pixel of the inclusive area and compares QColor::rgb(), which ignores alpha,
// returning at the first match.
bool HasColour(const QImage& image, QColor colour, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)).rgb() == colour.rgb())
                return true;
    return false;
}

// A graph over 1000 samples with a strip of the same width above it: strip x = graph x.
struct CursorFixture {
    // The strip's offset is the plot's left minus 10 and is given to both cursors; SetView comes
    // last, after the connections, so the view change reaches the strip.
    CursorFixture() : g(1000), graph(*g.graph) {
        strip.resize(graph.width(), 30);
        strip.m_offset = graph.PlotRect().left() - 10;
        strip.m_cursorA->m_stripOffset = strip.m_offset;
        strip.m_cursorB->m_stripOffset = strip.m_offset;
        strip.m_graph = &graph;
        graph.m_cursors = &strip;
        QObject::connect(&strip, &Cursors::SignalCursorIconMove, &graph, &KyGraph::OnCursorIconMove);
        QObject::connect(&graph, &KyGraph::SignalViewChange, &strip, &Cursors::OnViewChange);
        graph.SetView(0, 999, true, true);
    }
    // X maps a sample index to a widget x; IndexAt copies x because IndexAtX takes it by
    // reference.
    int X(int index) const { return graph.PlotRect().left() + graph.XAtIndex(index); }
    int IndexAt(int x) const {
        int copy = x;
        return graph.IndexAtX(copy);
    }
    QPoint InGraph(int x) const { return QPoint(x, graph.PlotRect().center().y()); }
    // The point sits 10 pixels right of the offset plus the marker's x, at strip height 12.
    QPoint OnMarker(const Cursor* c) const { return QPoint(strip.m_offset + c->m_iconX + 10, 12); }

    SimpleGraph g;
    KyGraph& graph;
    Cursors strip;
    Cursor* a = strip.m_cursorA;
    Cursor* b = strip.m_cursorB;
};

using Indices = QList<QVariant>;

TEST(Cursors, ArmedCursorFollowsThePointerAndIsPlacedByTheRelease) {
    CursorFixture f;
    QSignalSpy spy(&f.graph, &KyGraph::SignalCursorUpdate);
    // Arming cursor A grabs it, so moves with no button carry its line and emit (A's index, -1)
    // while B is unplaced.
    f.strip.OnCursorAClicked(true);
    EXPECT_EQ(f.strip.GrabbedCursor(), f.a);
    const int x1 = f.X(300), x2 = f.X(420);
    Move(&f.graph, f.InGraph(x1));
    EXPECT_EQ(f.a->m_index, f.IndexAt(x1));
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last(), (Indices{f.IndexAt(x1), -1}));
    Move(&f.graph, f.InGraph(x2));
    // The click places A at the pointer and drops it; the line is checked in dark cyan just below
    // the plot's top.
    Press(&f.graph, f.InGraph(x2), Qt::LeftButton);
    Release(&f.graph, f.InGraph(x2), Qt::LeftButton);
    EXPECT_FALSE(f.a->m_grabbed);
    EXPECT_EQ(f.a->m_index, f.IndexAt(x2));
    EXPECT_EQ(spy.last(), (Indices{f.IndexAt(x2), -1}));
    // The line is drawn in the cursor's colour.
    const QImage picture = Picture(&f.graph);
    EXPECT_TRUE(
        HasColour(picture, Qt::darkCyan, QRect(f.X(f.a->m_index), f.graph.PlotRect().top() + 2, 1, 5)));
}

// On a view that starts later, a cursor carried past the left border stays on the view's first sample.
TEST(Cursors, ACursorCarriedPastTheLeftBorderStaysOnTheView) {
    CursorFixture f;
    // With the view starting at 300, drags left of the plot and to x -5 both pin A to index 300,
    // which keeps XAtIndex at zero or more.
    f.graph.SetView(300, 999, true, true);
    Picture(&f.graph);
    f.strip.OnCursorAClicked(true);
    Move(&f.graph, f.InGraph(f.X(500)));
    ASSERT_EQ(f.a->m_index, f.IndexAt(f.X(500)));
    for (int x : {f.graph.PlotRect().left() - 20, -5}) {
        Move(&f.graph, f.InGraph(x), Qt::LeftButton);
        EXPECT_EQ(f.a->m_index, 300) << x;
    }
    Release(&f.graph, f.InGraph(-5), Qt::LeftButton);
    EXPECT_EQ(f.a->m_index, 300);
    EXPECT_GE(f.graph.XAtIndex(f.a->m_index), 0);  // its line is on the plot
}

TEST(Cursors, AClickNearALineGrabsItUntilTheNextRelease) {
    CursorFixture f;
    f.a->m_index = 100;
    f.b->m_index = 600;
    const QPoint nearB = f.InGraph(f.X(600) + 3);
    // A press and release 3 pixels from B's line grab B and move it to the pointer at once; A
    // stays loose.
    Press(&f.graph, nearB, Qt::LeftButton);
    Release(&f.graph, nearB, Qt::LeftButton);
    EXPECT_TRUE(f.b->m_grabbed);
    EXPECT_FALSE(f.a->m_grabbed);
    EXPECT_EQ(f.b->m_index, f.IndexAt(nearB.x()));  // placed at the pointer at once
    Move(&f.graph, f.InGraph(f.X(700)));
    EXPECT_EQ(f.b->m_index, f.IndexAt(f.X(700)));
    QSignalSpy spy(&f.graph, &KyGraph::SignalCursorUpdate);
    // The next click drops B where it lands, and the update reports A's 100 and B's new index.
    Press(&f.graph, f.InGraph(f.X(750)), Qt::LeftButton);
    Release(&f.graph, f.InGraph(f.X(750)), Qt::LeftButton);
    EXPECT_FALSE(f.b->m_grabbed);
    EXPECT_EQ(f.b->m_index, f.IndexAt(f.X(750)));
    EXPECT_EQ(spy.last(), (Indices{100, f.IndexAt(f.X(750))}));
    EXPECT_EQ(f.a->m_index, 100);

    // A click that moved more than 5 pixels grabs nothing.
    Press(&f.graph, f.InGraph(f.X(100) - 20), Qt::LeftButton);
    Release(&f.graph, f.InGraph(f.X(100)), Qt::LeftButton);
    EXPECT_EQ(f.strip.GrabbedCursor(), nullptr);
}

TEST(Cursors, RightClickOnAMarkerRemovesTheCursor) {
    CursorFixture f;
    f.a->m_index = 250;
    f.b->m_index = 650;  // off the sawtooth's drops, which the series draws over the line
    // Painting the strip sets each cursor's marker x, which OnMarker needs.
    Picture(&f.strip);   // places the markers
    ASSERT_GE(f.b->m_iconX, 0);
    EXPECT_TRUE(HasColour(Picture(&f.graph), Qt::magenta, f.graph.PlotRect()));
    QSignalSpy spy(&f.strip, &Cursors::SignalCursorUpdate);
    // A right click on B's marker sets B's index to -1, reports (250, -1) and takes the magenta
    // line off the plot.
    Press(&f.strip, f.OnMarker(f.b), Qt::RightButton);
    Release(&f.strip, f.OnMarker(f.b), Qt::RightButton);
    EXPECT_EQ(f.b->m_index, -1);
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.first(), (Indices{250, -1}));
    EXPECT_FALSE(HasColour(Picture(&f.graph), Qt::magenta, f.graph.PlotRect()));
}

TEST(Cursors, APressAwayFromTheMarkersHitsNothingButReports) {
    CursorFixture f;
    f.a->m_index = 200;
    f.b->m_index = 700;
    Picture(&f.strip);
    QSignalSpy moved(&f.strip, &Cursors::SignalCursorIconMove);
    QSignalSpy updated(&f.strip, &Cursors::SignalCursorUpdate);
    // 11 pixels right of A's marker grabs nothing, yet one icon move and one update (200, 700) are
    // still emitted.
    Press(&f.strip, f.OnMarker(f.a) + QPoint(11, 0), Qt::LeftButton);
    EXPECT_EQ(f.strip.GrabbedCursor(), nullptr);
    EXPECT_EQ(moved.count(), 1);
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.first(), (Indices{200, 700}));
}

TEST(Cursors, DraggingAMarkerLeftOfThePlotStopsAtItsBorder) {
    CursorFixture f;
    f.a->m_index = 500;
    Picture(&f.strip);
    QSignalSpy graphSpy(&f.graph, &KyGraph::SignalCursorUpdate);
    // The press lands 2 pixels into the marker, which is kept as the grab offset; the move to
    // X(250) + 2 takes it off again, so A lands on index 250's x.
    Press(&f.strip, f.OnMarker(f.a) + QPoint(2, 0), Qt::LeftButton);
    EXPECT_TRUE(f.a->m_grabbed);
    EXPECT_EQ(f.a->m_grabOffset, 2);
    Move(&f.strip, QPoint(f.X(250) + 2, 12), Qt::LeftButton);
    EXPECT_EQ(f.a->m_index, f.IndexAt(f.X(250)));
    EXPECT_EQ(graphSpy.last(), (Indices{f.a->m_index, -1}));  // the graphs follow the strip
    // Strip x 0 lies left of the plot, and A stops on the index at the plot's left border.
    Move(&f.strip, QPoint(0, 12), Qt::LeftButton);
    EXPECT_EQ(f.a->m_index, f.IndexAt(f.graph.PlotRect().left()));
    Release(&f.strip, QPoint(0, 12), Qt::LeftButton);
    EXPECT_FALSE(f.a->m_grabbed);
}

TEST(Cursors, UncheckingAButtonRemovesItsCursor) {
    CursorFixture f;
    f.b->m_index = 700;
    QSignalSpy spy(&f.strip, &Cursors::SignalCursorUpdate);
    // Unchecking B's button removes B; A was never placed here, so both indices report -1.
    f.strip.OnCursorBClicked(false);
    EXPECT_EQ(f.b->m_index, -1);
    EXPECT_EQ(spy.last(), (Indices{-1, -1}));
}

}  // namespace
