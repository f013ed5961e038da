// The summary graph's y axes: what they read without records, and labels that tell their lines apart.
#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include <string>
#include <vector>

#include "event_records.h"
#include "graph/axis.h"
#include "summary_graph.h"

namespace {

// The graph as the Events page wires it, 900 x 400.
struct Graph {
    Graph() {
        graph.AddSeries(series.m_average, 1);
        graph.AddSeries(series.m_quiescent, 1);
        graph.AddSeries(series.m_peak, 1);
        graph.AddSeries(series.m_voltageMin, 2);
        graph.AddSeries(series.m_voltageMax, 2);
        graph.resize(900, 400);
    }
    // Shows the records as the page does (none: only a repaint).
    void Show(const std::vector<EventRecord>& records) {
        series.Allocate(int(records.size()), 60);
        for (size_t i = 0; i < records.size(); ++i)
            series.Store(int(i), records[i]);
        series.Bind();
        graph.SetXLabels(60, 60);
        if (!records.empty())
            graph.SetView(0, int(records.size()) - 1, true, true);
        Paint();
    }
    void Paint() {
        QImage image(graph.size(), QImage::Format_ARGB32);
        graph.render(&image);
    }
    static std::string Labels(const Axis& axis) {
        return (axis.m_title + ": " + axis.VerticalLabels().join(' ')).toStdString();
    }
    std::string Current() const { return Labels(*graph.m_leftAxis); }
    std::string Voltage() const { return Labels(*graph.m_rightAxis); }

    kestrivane::SummaryGraph graph;
    kestrivane::ScheduledSeries series;
};

const char* const kStartCurrent = "Current [uA]: 10.0 7.50 5.00 2.50 0.000";
const char* const kStartVoltage = "Voltage [V]: 5.00 3.75 2.50 1.25 0.000";

// Without records the axes read the ranges the graph starts with, however the graph got there: a
// view set over no records (a series switched on or off), or a log without scheduled records shown
// after one with them (a repaint alone).
TEST(SummaryGraph, WithoutRecordsTheAxesShowTheirStartRanges) {
    Graph g;
    g.Show({});
    g.graph.SetView(0, 999, true, true);
    g.Paint();
    EXPECT_EQ(g.Current(), kStartCurrent);
    EXPECT_EQ(g.Voltage(), kStartVoltage);
    EXPECT_TRUE(g.graph.m_rightAxis->m_shown) << "the voltage series are on";

    // Records of 2.5 uA: the current axis switches to mA above 2000 nA and runs to 0.003 mA, in
    // steps of 0.00075 that the labels show as they are (not 0.003, 0.002, 0.002, 0.001, 0.000).
    const EventRecord record = eventtest::Scheduled(0, 2500, 1000, 2500, 3300, 3350);
    g.Show({record, record});
    EXPECT_EQ(g.Current(), "Current [mA]: 0.00300 0.00225 0.00150 0.00075 0.00000");
    EXPECT_EQ(g.Voltage(), "Voltage [V]: 4.00 3.75 3.50 3.25 3.00");

    g.Show({});
    EXPECT_EQ(g.Current(), kStartCurrent);
    EXPECT_EQ(g.Voltage(), kStartVoltage);
}

}  // namespace
