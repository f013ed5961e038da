// Axes: label texts and sizes; y-domains: autoscale, decade rounding, zero clamp, unit switch.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

#include "graph/axis.h"
#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/series_data.h"
#include "graph/tick_labels.h"
#include "graph/y_domain.h"
#include "graph_test_util.h"
#include "support/comma_locale.h"
#include "support/wait_for.h"

namespace {

TEST(Axis, VerticalLabelLadder) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{1234.4f, "1234"}, {100, "100"},      {12.34f, "12.3"}, {1.5f, "1.50"}, {0.5f, "0.500"},
                 {0, "0.000"},      {-0.5f, "-0.500"}, {-5, "-5.00"},    {-50, "-50.0"}, {-500, "-500"}};
    for (const auto& c : cases)
        EXPECT_EQ(Axis::VerticalLabel(c.value), c.text) << c.value;
}

// The time axes of the capture graphs, over views from one block to a whole 100 s capture: the label
// under each grid line reads the time at that line, as the graph maps samples to pixels (the view's
// last sample on the right border), rounded to decimals that tell neighbours apart evenly.
TEST(Axis, TimeLabelsReadTheTimeAtTheirLines) {
    const struct {
        const char* what;
        int start, end;  // the view, in samples of the axis
        double scale;    // ms per sample
        QStringList labels;
    } cases[] = {
        {"overview of one block", 0, 0, 1, {"0.00", "0.25", "0.50", "0.75", "1.00"}},
        {"overview of 100 s", 0, 99999, 1, {"0", "25000", "50000", "75000", "100000"}},
        {"overview of 10 ms", 0, 9, 1, {"0.00", "2.25", "4.50", "6.75", "9.00"}},
        {"1 ms", 0, 999, 0.001, {"0.00", "0.25", "0.50", "0.75", "1.00"}},
        {"7 ms deep in 100 s",
         99993000,
         99999999,
         0.001,
         {"99993.00", "99994.75", "99996.50", "99998.25", "100000.00"}},
        {"all of 100 s", 0, 99999999, 0.001, {"0", "25000", "50000", "75000", "100000"}},
        {"9 samples", 0, 8, 0.001, {"0.000", "0.002", "0.004", "0.006", "0.008"}},
        {"9 samples at the end of 100 s",
         99999990,
         99999998,
         0.001,
         {"99999.990", "99999.992", "99999.994", "99999.996", "99999.998"}},
        {"2 min 47 s from an odd start",
         12345678,
         179999999,
         0.001,
         {"12346", "54259", "96173", "138086", "180000"}},
    };
    KyGraph graph;
    graph.resize(1100, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph.m_xAxis->m_scale = float(c.scale);
        graph.SetView(c.start, c.end, true, false);
        graphtest::Picture(&graph);
        const QStringList labels = graph.m_xAxis->HorizontalLabels();
        EXPECT_EQ(labels.join(' ').toStdString(), c.labels.join(' ').toStdString());
        ASSERT_EQ(labels.size(), 5);
        // The graph's own mapping: the grid line at plot x stands at sample start + x / pixels per
        // sample. A label is that time rounded to its decimals, give or take the pixel the line was
        // rounded to.
        const int width = graph.PlotRect().width();
        const double samplesPerPixel = 1.0 / double(graph.PixelsPerSample());
        for (int i = 0; i <= 4; ++i) {
            const int x = i * width / 4;
            const double time = (c.start + x * samplesPerPixel) * c.scale;
            const int point = labels[i].indexOf('.');
            const int decimals = point < 0 ? 0 : labels[i].size() - point - 1;
            const double allowed = 0.5 * std::pow(10.0, -decimals) + samplesPerPixel * c.scale;
            EXPECT_NEAR(labels[i].toDouble(), time, allowed) << "line " << i;
            if (i > 0) {
                EXPECT_NE(labels[i], labels[i - 1]) << "line " << i;
            }
        }
    }
}

// The main program's summary graph counts summary periods: the label of record k reads (k + 1) x
// period, with at least the decimals of the value ladder, and more when neighbours would read alike.
TEST(Axis, ValueLabelsCountPeriodsAndTellNeighboursApart) {
    const struct {
        int first, last, period;
        QStringList labels;
    } cases[] = {
        {0, 9, 60, {"60.0", "195", "330", "465", "600"}},
        {0, 9, 1, {"1.00", "3.25", "5.50", "7.75", "10.0"}},
        {1000, 1001, 1, {"1001.00", "1001.25", "1001.50", "1001.75", "1002.00"}},  // zoomed in to two
        {0, 0, 60, {"60.0", "75.0", "90.0", "105", "120"}},                        // one record
    };
    Axis axis(Axis::Bottom, Axis::Horizontal, nullptr);
    axis.m_valueLabels = true;
    for (const auto& c : cases) {
        axis.m_labelOffset = c.period;
        axis.m_scale = float(c.period);
        axis.SetSampleRange(c.first, c.last);
        EXPECT_EQ(axis.HorizontalLabels().join(' ').toStdString(), c.labels.join(' ').toStdString())
            << c.first << ".." << c.last << " of " << c.period;
    }
    // Also as the page's read-out of a tick value formats it.
    axis.SetSampleRange(0, 9);
    axis.m_labelOffset = 60;
    axis.m_scale = 60;
    EXPECT_EQ(Axis::ValueLabel(axis.HorizontalValue(1)), "195");
}

TEST(TickLabels, FixedRoundsToTheDecimalsAndNeverShowsMinusZero) {
    EXPECT_EQ(ticklabels::Fixed(994.74975, 2), "994.75");
    EXPECT_EQ(ticklabels::Fixed(-0.0004, 3), "0.000");
    EXPECT_EQ(ticklabels::Fixed(-0.4, 0), "0");
    EXPECT_EQ(ticklabels::Fixed(-12.5, 1), "-12.5");
    EXPECT_EQ(ticklabels::DecimalOf(0.001f), 0.001);
}

// A Qt program runs in the user's locale; the labels keep the point as the read-outs beside them do.
TEST(Axis, LabelsKeepThePointInADecimalCommaLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    EXPECT_EQ(Axis::VerticalLabel(1.5f), "1.50");
    EXPECT_EQ(Axis::VerticalLabel(-0.5f), "-0.500");
    EXPECT_EQ(Axis::ValueLabel(60), "60.0");
    Axis axis(Axis::Bottom, Axis::Horizontal, nullptr);
    axis.m_scale = 0.001f;
    axis.SetSampleRange(0, 999);
    EXPECT_EQ(axis.HorizontalLabels(), (QStringList{"0.00", "0.25", "0.50", "0.75", "1.00"}));
}

TEST(Axis, SizeComesFromTheApplicationFont) {
    const QFontMetrics fm(QGuiApplication::font());
    Axis vertical(Axis::Left, Axis::Vertical, nullptr);
    Axis horizontal(Axis::Bottom, Axis::Horizontal, nullptr);
    EXPECT_EQ(vertical.m_rect.width(), fm.height() + fm.horizontalAdvance("9999999.000") + 13);
    EXPECT_EQ(horizontal.m_rect.height(), 2 * fm.height() + 13);
}

// A domain with one series over a container of the given scale, on an axis.
struct Domain {
    explicit Domain(double scale, YDomain* d = new YDomain)
        : data(10, 1, scale), series(&data, Qt::white), domain(d) {
        domain->m_series.append(&series);
        domain->SetAxis(&axis);
    }
    SeriesData data;
    Series series;
    Axis axis{Axis::Left, Axis::Vertical, nullptr};
    std::unique_ptr<YDomain> domain;
};

TEST(YDomain, DecadeRoundingOfPositiveAndNegativeRanges) {
    const struct {
        int dataMin, dataMax;
        bool margin;
        double scale;
        int rangeMin, rangeMax;
        float axisMin, axisMax;
    } cases[] = {
        {0, 1234, true, 1.0, 0, 2000, 0, 2000},      // 0..1258 before rounding, decade 1000
        {-57, -3, true, 1.0, -58, -2, -58, -2},      // decade 1: the bounds stay
        {-45, -25, false, 1.0, -50, -20, -50, -20},  // decade 10: -25 rounds up toward zero
        {-25, -12, false, 1.0, -30, -10, -30, -10},  // and -25 down to -30
        {0, 1234, true, 0.5, 0, 1400, 0, 700},       // counts 0..1258 are 0..629 units
        {-1234, 0, true, 1.0, -2000, 0, -2000, 0},   // a zero maximum takes the decade of the minimum
    };
    for (const auto& c : cases) {
        Domain d(c.scale);
        d.domain->m_mode = YDomain::Decade;
        d.domain->Autoscale(c.dataMin, c.dataMax, c.margin);
        EXPECT_EQ(d.domain->m_rangeMinimum, c.rangeMin) << c.dataMin << ".." << c.dataMax;
        EXPECT_EQ(d.domain->m_rangeMaximum, c.rangeMax) << c.dataMin << ".." << c.dataMax;
        EXPECT_EQ(d.axis.m_minimum, c.axisMin) << c.dataMin << ".." << c.dataMax;
        EXPECT_EQ(d.axis.m_maximum, c.axisMax) << c.dataMin << ".." << c.dataMax;
    }
}

TEST(YDomain, PlainModeWidensAndClampsAtZero) {
    Domain d(2.0);
    d.domain->m_mode = YDomain::Plain;
    d.domain->Autoscale(100, 102, false);  // widened to the minimum half-range around the centre
    EXPECT_EQ(d.domain->m_rangeMinimum, 96);
    EXPECT_EQ(d.domain->m_rangeMaximum, 106);
    EXPECT_EQ(d.axis.m_minimum, 192.0f);
    EXPECT_EQ(d.axis.m_maximum, 212.0f);
    d.domain->m_zeroClamp = true;
    d.domain->Autoscale(-20, 80, false);
    EXPECT_EQ(d.domain->m_rangeMinimum, 0);
    EXPECT_EQ(d.domain->m_rangeMaximum, 100);
}

TEST(YDomain, DecadeModeKeepsTheRangeWithoutADecade) {
    for (double scale : {0.0, 1.0}) {
        Domain d(scale);
        d.domain->m_mode = YDomain::Decade;
        d.domain->SetMinimumHalfRange(0);
        d.domain->SetRange(3, 7);
        d.domain->SetAxisRange(30, 70);
        d.domain->Autoscale(scale == 0 ? 10 : 0, scale == 0 ? 20 : 0, true);  // zero scale, or both bounds 0
        EXPECT_EQ(d.domain->m_rangeMinimum, 3) << scale;
        EXPECT_EQ(d.domain->m_rangeMaximum, 7) << scale;
        EXPECT_EQ(d.axis.m_maximum, 70.0f) << scale;
    }
}

TEST(YDomain, ExtremeDataSaturatesInsteadOfOverflowing) {
    Domain d(1.0);
    d.domain->m_mode = YDomain::Decade;
    d.domain->Autoscale(INT_MIN, INT_MAX, true);
    EXPECT_LE(d.domain->m_rangeMinimum, -2000000000);
    EXPECT_EQ(d.domain->m_rangeMaximum, INT_MAX);
}

TEST(YDomain, FixedModeKeepsTheRangeAndARightAxisFollowsItsSeries) {
    Domain d(1.0);
    d.axis.m_side = Axis::Right;
    d.data.SetValid(true);
    for (int i = 0; i < 10; ++i)
        d.data.m_data[i] = 1000 + i;
    d.domain->SetRange(0, 4095);
    d.domain->ScaleToView(0, 9);
    EXPECT_EQ(d.domain->m_rangeMinimum, 0);
    EXPECT_EQ(d.domain->m_rangeMaximum, 4095);
    EXPECT_TRUE(d.axis.m_shown);
    d.series.m_visible = false;
    d.domain->ScaleToView(0, 9);
    EXPECT_FALSE(d.axis.m_shown);
}

// With no value in the view there is nothing to scale to: the range and the axis stay as they were
// (the empty scan's bounds, the largest and smallest int, once made a voltage axis read 1.02 to
// 2104534 V and a current axis -0.005 to 0.005 uA).
TEST(YDomain, NothingToScaleToKeepsTheRange) {
    const struct {
        const char* what;
        bool valid, visible;
        int start, end;
    } cases[] = {
        {"container not valid", false, true, 0, 9},
        {"series hidden", true, false, 0, 9},
        {"view beside the data", true, true, 20, 29},
    };
    for (const auto& c : cases) {
        for (bool summary : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (summary ? ", summary rule" : ""));
            Domain d(1.0);
            d.data.SetValid(c.valid);
            d.series.m_visible = c.visible;
            d.domain->m_mode = YDomain::Decade;
            d.domain->m_summaryRule = summary;
            d.domain->m_nonNegative = summary;
            d.domain->SetMinimumHalfRange(1000);
            d.domain->SetRange(0, 5000);
            d.domain->SetAxisRange(0, 5000);
            d.domain->ScaleToView(c.start, c.end);
            EXPECT_EQ(d.domain->m_rangeMinimum, 0);
            EXPECT_EQ(d.domain->m_rangeMaximum, 5000);
            EXPECT_EQ(d.axis.m_minimum, 0.0f);
            EXPECT_EQ(d.axis.m_maximum, 5000.0f);
        }
    }
}

// A domain's range is in the first series' counts, converted with its container's scale. A thread
// refills that container round after round (clears the flag, writes the scale and the samples, sets
// the flag) while another series of the domain stays valid. While a refill waits, the domain takes
// nothing from the first container, not even its scale: the range and the unit stay. Once the
// refill is valid, the unit follows its scale (0.1 uA per count: 3000 uA of the other series, "mA";
// 0.01: 300 uA, "uA"). The handshake is relaxed, so it orders nothing for ThreadSanitizer: a scale
// read while the flag is cleared shows as a race with the refill's SetScale.
TEST(YDomain, AFirstSeriesBeingRefilledIsNotReadEvenWhenAnotherIsValid) {
    constexpr int kRounds = 100;
    Domain d(0.1, new SelectionGraphYDomain);
    d.domain->m_mode = YDomain::Plain;
    SeriesData other(10, 1, 0.1);
    Series otherSeries(&other, Qt::white);
    d.domain->m_series.append(&otherSeries);
    std::fill(other.m_data, other.m_data + 10, 30000);
    other.SetValid(true);
    std::fill(d.data.m_data, d.data.m_data + 10, 5000);
    d.data.SetValid(true);
    d.domain->ScaleToView(0, 9);
    ASSERT_EQ(d.axis.m_title, "mA");

    // Round r takes turns 4r to 4r + 3: the refill clears the flag; the domain scales while it
    // waits; the refill writes the scale and the samples and sets the flag; the domain scales again.
    std::atomic<int> turn{4};
    std::atomic<bool> stop{false};
    auto await = [&](int t) {
        return WaitUntil([&] { return stop || turn.load(std::memory_order_relaxed) >= t; },
                         std::chrono::seconds(60)) &&
               !stop;
    };
    std::thread refiller([&] {
        for (int r = 1; r <= kRounds && await(4 * r); ++r) {
            d.data.SetValid(false);
            turn.store(4 * r + 1, std::memory_order_relaxed);
            if (!await(4 * r + 2))
                break;
            d.data.SetScale(r % 2 ? 0.01 : 0.1);
            std::fill(d.data.m_data, d.data.m_data + 10, 5000 + r);
            d.data.SetValid(true);
            turn.store(4 * r + 3, std::memory_order_relaxed);
        }
    });

    int rounds = 0, movedWhileWaiting = 0, wrongUnit = 0;
    for (int r = 1; r <= kRounds && await(4 * r + 1); ++r) {
        const int min = d.domain->m_rangeMinimum, max = d.domain->m_rangeMaximum;
        const QString title = d.axis.m_title;
        d.domain->ScaleToView(0, 9);
        if (d.domain->m_rangeMinimum != min || d.domain->m_rangeMaximum != max || d.axis.m_title != title)
            ++movedWhileWaiting;
        turn.store(4 * r + 2, std::memory_order_relaxed);
        if (!await(4 * r + 3))
            break;
        d.domain->ScaleToView(0, 9);
        if (d.axis.m_title != (r % 2 ? "uA" : "mA"))
            ++wrongUnit;
        rounds = r;
        turn.store(4 * r + 4, std::memory_order_relaxed);
    }
    stop = true;
    refiller.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(movedWhileWaiting, 0);
    EXPECT_EQ(wrongUnit, 0);
}

TEST(YDomain, CaptureAndSelectionDomainsSwitchBetweenMilliAndMicroamperes) {
    for (YDomain* domain :
         {static_cast<YDomain*>(new CaptureGraphYDomain), static_cast<YDomain*>(new SelectionGraphYDomain)}) {
        Domain d(0.1, domain);
        d.domain->m_mode = YDomain::Decade;
        d.domain->Autoscale(0, 30000, true);  // 3000 uA
        EXPECT_EQ(d.axis.m_title, "mA");
        EXPECT_EQ(d.axis.m_scale, 0.001f);
        d.domain->Autoscale(0, 10000, true);  // 1000 uA
        EXPECT_EQ(d.axis.m_title, "uA");
        EXPECT_EQ(d.axis.m_scale, 1.0f);
    }
}

TEST(YDomain, SummaryRuleKeepsVoltagesAboveZero) {
    // The main program's voltage axis: 3300..3350 mV, non-negative, minimum half-range 1000.
    Domain d(1.0);
    d.domain->m_summaryRule = true;
    d.domain->m_nonNegative = true;
    d.domain->m_mode = YDomain::Decade;
    d.domain->SetMinimumHalfRange(1000);
    d.domain->Autoscale(3300, 3350, true);
    EXPECT_EQ(d.domain->m_rangeMinimum, 3000);
    EXPECT_EQ(d.domain->m_rangeMaximum, 4000);
    d.axis.m_scale = 0.001f;
    EXPECT_EQ(d.axis.VerticalLabels(), (QStringList{"4.00", "3.75", "3.50", "3.25", "3.00"}));
}

}  // namespace
