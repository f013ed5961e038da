// Axes: label texts and sizes; y-domains: autoscale, decade rounding, zero clamp, unit switch.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>

#include <climits>

#include "graph/axis.h"
#include "graph/series.h"
#include "graph/series_data.h"
#include "graph/y_domain.h"
#include "support/comma_locale.h"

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

TEST(Axis, HorizontalLabelsOfAMillisecondView) {
    Axis axis(Axis::Bottom, Axis::Horizontal, nullptr);
    axis.SetMinimum(0);
    axis.SetMaximum(999);
    axis.m_scale = 0.001f;
    const char* want[] = {"0.000", "0.250", "0.500", "0.750", "1.00"};
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(Axis::HorizontalLabel(axis.HorizontalValue(i), 1000 * 0.001f), want[i]);
    // Values of 100 or more take their decimals from the span: a 8.5 ms view shows whole numbers.
    EXPECT_EQ(Axis::HorizontalLabel(120.4f, 8.5f), "120");
    EXPECT_EQ(Axis::HorizontalLabel(120.5f, 0.5f), "120.5");
    EXPECT_EQ(Axis::HorizontalLabel(120.25f, 0.05f), "120.25");
}

TEST(Axis, ValueLabelsWithAnOffsetCountPeriods) {
    // The main program's summary graph: 10 records of a 60 s period, view 0..9.
    Axis axis(Axis::Bottom, Axis::Horizontal, nullptr);
    axis.m_valueLabels = true;
    axis.m_labelOffset = 60;
    axis.m_scale = 60;
    axis.SetMinimum(0);
    axis.SetMaximum(9);
    const char* want[] = {"60.0", "195", "330", "465", "600"};
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(Axis::ValueLabel(axis.HorizontalValue(i)), want[i]);
}

// A Qt program runs in the user's locale; the labels keep the point as the read-outs beside them do.
TEST(Axis, LabelsKeepThePointInADecimalCommaLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    EXPECT_EQ(Axis::VerticalLabel(1.5f), "1.50");
    EXPECT_EQ(Axis::VerticalLabel(-0.5f), "-0.500");
    EXPECT_EQ(Axis::HorizontalLabel(120.25f, 0.05f), "120.25");
    EXPECT_EQ(Axis::ValueLabel(60), "60.0");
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
    const char* want[] = {"4.00", "3.75", "3.50", "3.25", "3.00"};
    for (int j = 0; j <= 4; ++j)
        EXPECT_EQ(Axis::VerticalLabel(d.axis.VerticalValue(j)), want[j]);
}

}  // namespace
