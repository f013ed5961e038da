// The capture program 1.1's graph controls, painted offscreen and checked at chosen pixels: layout,
// frame, grid, scale, highlight, marker, series and their decimation, digital lanes, and the mapping
// of a mouse column back to a sample.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ky_digi_graph.h"
#include "ky_graph.h"
#include "min_max_summary.h"
#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;
using pellicorn::KyDigiGraph;
using pellicorn::KyGraph;
using pellicorn::KyGraphBase;

QRgb Rgb(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kFace = qRgb(240, 240, 240);
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// A pixel of the pane, in pane coordinates.
QRgb Pane(const QImage& image, const KyGraphBase* g, int x, int y) {
    return image.pixel(g->PaneLeft + x, 10 + y);
}

// Whether a colour appears in a rectangle of the picture.
bool Has(const QImage& image, QRgb colour, int left, int top, int right, int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, image.width()); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

// The first and last column holding a colour within rows [top, bottom).
std::pair<int, int> Extent(const QImage& image, QRgb colour, int top, int bottom) {
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (image.pixel(x, y) == colour) {
                if (first < 0)
                    first = x;
                last = x;
            }
    return {first, last};
}

class GraphTest : public VclTest {
protected:
    template <class T>
    T* Make(int width, int height) {
        T* g = New<T>(form, form, QStringLiteral("Graph%1").arg(++m_count));
        g->SetBounds(0, 0, width, height);
        return g;
    }
    TForm* form = new TForm(Application);

private:
    int m_count = 0;
};

// A new control: the face-coloured background, a white pane and its grey frame, nothing else; the
// grid and the scale come only when asked for, and none of either with no grid rows.
TEST_F(GraphTest, NewControlIsBackgroundPaneAndFrame) {
    KyGraph* g = Make<KyGraph>(300, 200);
    QImage image = PaintToImage(g);
    ASSERT_EQ(g->PaneWidth, 280);
    ASSERT_EQ(g->PaneHeight, 180);
    EXPECT_EQ(image.pixel(1, 1), kFace);
    EXPECT_EQ(Pane(image, g, 5, 5), kWhite);
    EXPECT_EQ(Pane(image, g, 0, 50), kGrey) << "the frame's left side is the pane's first column";
    EXPECT_EQ(Pane(image, g, 50, 0), kGrey) << "and its top the first row";
    EXPECT_EQ(Pane(image, g, 50, 180), kGrey) << "its bottom lies just below the pane";
    EXPECT_EQ(Pane(image, g, 50, 181), kFace);
    EXPECT_EQ(Pane(image, g, 70, 1), kWhite) << "no grid";
    EXPECT_FALSE(Has(image, kBlack, 0, 0, 300, 200)) << "no scale";

    g->SetShowGrid(true);
    image = PaintToImage(g);
    EXPECT_EQ(Pane(image, g, 70, 1), kGrey) << "a grid column at a quarter of the pane, dotted";
    EXPECT_EQ(Pane(image, g, 70, 4), kWhite) << "its gaps in the pane colour";
    EXPECT_EQ(Pane(image, g, 1, 45), kGrey) << "a grid row";

    g->SetShowScale(true);
    image = PaintToImage(g);
    EXPECT_EQ(g->PaneWidth, 300 - g->PaneLeft - 10);
    EXPECT_EQ(g->PaneHeight, 200 - g->BottomBand - 10);
    EXPECT_EQ(Pane(image, g, g->PaneWidth, 50), kGrey) << "the frame's right side lies just outside the pane";
    EXPECT_EQ(Pane(image, g, g->PaneWidth + 1, 50), kFace);
    EXPECT_TRUE(Has(image, kBlack, 0, 0, g->PaneLeft, 200)) << "y labels";
    EXPECT_TRUE(Has(image, kBlack, g->PaneLeft, g->PaneHeight + 11, 300, 200)) << "x labels and title";

    g->SetGridRows(0);
    image = PaintToImage(g);
    EXPECT_FALSE(Has(image, kBlack, 0, 0, 300, 200)) << "no labels, no title";
    EXPECT_EQ(Pane(image, g, g->PaneWidth / 4, 1), kWhite) << "no grid";
}

// Scale texts, and where the x labels stand: the first starts at the pane's left edge, the last
// ends at its right edge.
TEST_F(GraphTest, ScaleLabels) {
    KyGraph* g = Make<KyGraph>(400, 200);
    g->MinY = 0;
    g->MaxY = 4095;
    g->YScale = 1;
    g->MinX = 0;
    g->MaxX = 1000;
    g->XScale = 0.001f;
    std::vector<std::string> y, x;
    for (int k = 0; k <= 4; ++k) {
        y.push_back(g->YLabel(k));
        x.push_back(g->XLabel(k));
    }
    EXPECT_EQ(y, (std::vector<std::string>{"0.00", "1023.00", "2047.00", "3071.00", "4095.00"}));
    EXPECT_EQ(x, (std::vector<std::string>{"0.00", "0.25", "0.50", "0.75", "1.00"}));
    g->MinX = -3;
    g->XScale = 1e30f;
    EXPECT_EQ(g->XLabel(0).size(), 19u) << "cut to 19 characters";

    // The digital graph has the same x scale and no y labels in the way.
    KyDigiGraph* d = Make<KyDigiGraph>(400, 120);
    d->MaxX = 1000;
    d->XScale = 0.001f;
    d->XTitle = "";
    d->SetShowScale(true);
    const QImage image = PaintToImage(d);
    const int top = d->Height() - d->BottomBand + 5;
    const auto [first, last] = Extent(image, kBlack, top, top + d->BottomBand / 3);
    EXPECT_GE(first, d->PaneLeft);
    EXPECT_LE(first, d->PaneLeft + 2);
    EXPECT_LE(last, d->PaneLeft + d->PaneWidth - 1);
    EXPECT_GE(last, d->PaneLeft + d->PaneWidth - 3);
    EXPECT_FALSE(Has(image, kBlack, 0, 0, d->PaneLeft, top)) << "no y labels, no unit";
}

// The x labels over windows from one block to a whole 100 s capture: the label under each tick reads
// the time at its line, as the pane maps samples (MinX on its left edge, MaxX - 1 on its right),
// rounded to decimals that tell neighbours apart evenly. The digital graph shares them.
TEST_F(GraphTest, XLabelsReadTheTimeAtTheirLines) {
    const struct {
        const char* what;
        int minX, maxX;  // the window [MinX, MaxX)
        float scale;     // ms per sample (or block)
        double exact;    // the scale as written
        const char* labels;
    } cases[] = {
        {"overview of one block", 0, 1, 1, 1, "0.00 0.25 0.50 0.75 1.00"},
        {"overview of 100 s", 0, 100000, 1, 1, "0 25000 50000 75000 100000"},
        {"overview of 10 ms", 0, 10, 1, 1, "0.00 2.25 4.50 6.75 9.00"},
        {"1 ms", 0, 1000, 0.001f, 0.001, "0.00 0.25 0.50 0.75 1.00"},
        {"7 ms deep in 100 s", 99993000, 100000000, 0.001f, 0.001,
         "99993.00 99994.75 99996.50 99998.25 100000.00"},
        {"all of 100 s", 0, 100000000, 0.001f, 0.001, "0 25000 50000 75000 100000"},
        {"11 samples at the end of 100 s", 99999989, 100000000, 0.001f, 0.001,
         "99999.9890 99999.9915 99999.9940 99999.9965 99999.9990"},
    };
    KyGraph* g = Make<KyGraph>(500, 200);
    g->SetShowScale(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g->MinX = c.minX;
        g->MaxX = c.maxX;
        g->XScale = c.scale;
        PaintToImage(g);
        const std::vector<std::string> labels = g->XLabels();
        std::string joined;
        for (const std::string& label : labels)
            joined += (joined.empty() ? "" : " ") + label;
        EXPECT_EQ(joined, c.labels);
        ASSERT_EQ(labels.size(), 5u);
        const double samplesPerPixel = 1.0 / double(g->XFactor);
        for (int j = 0; j <= 4; ++j) {
            const int column = g->PaneWidth * j / 4;
            const double time = (c.minX + column * samplesPerPixel) * c.exact;
            const size_t point = labels[j].find('.');
            const int decimals = point == std::string::npos ? 0 : int(labels[j].size() - point - 1);
            EXPECT_NEAR(std::stod(labels[j]), time,
                        0.5 * std::pow(10.0, -decimals) + samplesPerPixel * c.exact)
                << "tick " << j;
            if (j > 0) {
                EXPECT_NE(labels[j], labels[j - 1]) << "tick " << j;
            }
        }
        KyDigiGraph* d = Make<KyDigiGraph>(500, 120);
        d->MinX = c.minX;
        d->MaxX = c.maxX;
        d->XScale = c.scale;
        EXPECT_EQ(d->XLabels(), labels);
    }
}

// How a window is cut into groups.
TEST(GraphSteps, Decimation) {
    EXPECT_EQ(KyGraph::SeriesStep(50000), 1);
    EXPECT_EQ(KyGraph::SeriesStep(50001), 2);
    EXPECT_EQ(KyGraph::SeriesStep(1000000), 40);
    EXPECT_EQ(KyDigiGraph::LineStep(1600, 800), 1);
    EXPECT_EQ(KyDigiGraph::LineStep(1601, 800), 2);
    EXPECT_EQ(KyDigiGraph::LineStep(80000, 800), 100);
}

// A one-sample peak shows whether the window is drawn sample by sample or in groups; dots show
// only each group's maximum; a later series covers an earlier one; setting the count of series
// takes the colours back to red.
TEST_F(GraphTest, Series) {
    std::vector<int32_t> data(1000000, 0);
    const int32_t* arrays[2] = {data.data(), data.data()};
    KyGraph* g = Make<KyGraph>(600, 220);
    g->SeriesArrays = arrays;
    g->MinY = -100;
    g->MaxY = 1000;
    auto y = [g](int32_t v) { return static_cast<int>(std::trunc(double(g->YFactor) * v + g->YOffset)); };
    // Whether the series colour is in row y within a column either side of x (a steep line crosses
    // a column boundary somewhere).
    auto near = [g](const QImage& image, QRgb colour, int x, int row) {
        return Has(image, colour, g->PaneLeft + x - 1, 10 + row, g->PaneLeft + x + 2, 11 + row);
    };
    for (int32_t window : {40000, 1000000}) {
        SCOPED_TRACE(window);
        const int32_t peak = window / 2 + 123;
        data[peak] = 1000;
        g->MaxX = window;
        const QImage image = PaintToImage(g);
        const int64_t step = KyGraph::SeriesStep(window);
        const int px = static_cast<int>(g->XFactor * static_cast<double>(1 + (peak - 1) / step * step));
        EXPECT_TRUE(near(image, kRed, px, 1)) << "the peak reaches the top";
        EXPECT_TRUE(near(image, kRed, px, g->PaneHeight / 2));
        EXPECT_EQ(Pane(image, g, g->PaneWidth / 3, g->PaneHeight / 2), kWhite);
        EXPECT_EQ(Pane(image, g, g->PaneWidth / 3, y(0)), kRed) << "the baseline";
        EXPECT_EQ(Pane(image, g, g->PaneWidth / 3, y(0) - 1), kWhite);
        data[peak] = 0;
    }

    for (size_t i = 0; i < data.size(); ++i)
        data[i] = i % 2 ? 900 : 100;
    g->OutputFormat = KyGraph::ofDots;
    g->MaxX = 100000;
    QImage image = PaintToImage(g);
    const int y900 = y(900);
    const int px = g->X(4001);
    EXPECT_EQ(Pane(image, g, px, y900), kRed);
    EXPECT_EQ(Pane(image, g, px + 1, y900), kRed);
    EXPECT_EQ(Pane(image, g, px, y900 + 1), kWhite);
    EXPECT_FALSE(Has(image, kRed, g->PaneLeft, 10 + y900 + 2, g->PaneLeft + g->PaneWidth, 10 + g->PaneHeight))
        << "the minima are not shown";

    g->OutputFormat = KyGraph::ofLines;
    g->SetNumSeries(2);
    g->SetSeriesColor(2, clBlue, psSolid);
    g->MaxX = 1000;
    image = PaintToImage(g);
    EXPECT_TRUE(Has(image, kBlue, g->PaneLeft, 10, g->PaneLeft + g->PaneWidth, 10 + g->PaneHeight));
    EXPECT_FALSE(Has(image, kRed, g->PaneLeft, 10, g->PaneLeft + g->PaneWidth, 10 + g->PaneHeight));
    g->SetNumSeries(2);
    image = PaintToImage(g);
    EXPECT_FALSE(Has(image, kBlue, 0, 0, 600, 220)) << "every colour back to red";
}

// A series drawn with the minimum-maximum summary of its array looks exactly as drawn from the
// samples alone, for windows of any length and start, as lines and as dots, with a second series
// over it; a summary of another array is not used.
TEST_F(GraphTest, SummaryDrawsTheSamePicture) {
    // Long enough for groups of several summary entries; a slow wave, so each group's bar differs,
    // and peaks and dips at every offset from group and entry edges.
    std::mt19937 random(11);
    std::vector<int32_t> current(8000000), other(current.size());
    for (size_t i = 0; i < current.size(); ++i) {
        current[i] = int32_t(random() % 50) + int32_t(20000 * std::sin(double(i) / 300000));
        other[i] = current[i] / 2;
    }
    for (size_t i = 0; i < current.size(); i += 100003)
        current[i] += (i / 100003) % 2 ? 30000 : -30000;
    pellicorn::MinMaxSummary summary, stale;
    summary.Build(current.data(), int64_t(current.size()));
    stale.Build(other.data(), int64_t(other.size()));
    const int32_t* arrays[2] = {current.data(), other.data()};
    const pellicorn::MinMaxSummary* summaries[2] = {&summary, &stale};
    KyGraph* g = Make<KyGraph>(700, 300);
    g->SeriesArrays = arrays;
    g->SetNumSeries(2);
    g->SetSeriesColor(2, clBlue, psSolid);
    g->MinY = -60000;
    g->MaxY = 60000;
    struct Window {
        int minX, maxX;
    };
    for (KyGraph::GrOutForm form : {KyGraph::ofLines, KyGraph::ofDots}) {
        g->OutputFormat = form;
        for (const Window& w : {Window{0, 8000000}, Window{1, 7999999}, Window{777, 7000778},
                                Window{12345, 3000000}, Window{0, 50001}}) {
            g->MinX = w.minX;
            g->MaxX = w.maxX;
            g->SeriesSummaries = nullptr;
            const QImage plain = PaintToImage(g).copy();
            g->SeriesSummaries = summaries;
            EXPECT_EQ(PaintToImage(g), plain) << form << " " << w.minX << ".." << w.maxX;
        }
    }
    g->SeriesSummaries = nullptr;
}

// The highlight and the marker, at any positions, and values far outside the range: drawn where
// they fall on the pane, without reading or looping far.
TEST_F(GraphTest, HighlightMarkerAndFarValues) {
    KyGraph* g = Make<KyGraph>(400, 200);
    g->MaxX = 1000;
    struct Case {
        int32_t start, end;
        bool shown;
    };
    for (const Case& k : {Case{200, 400, true}, Case{300, 300, false}, Case{400, 200, false}}) {
        g->HighlightStart = k.start;
        g->HighlightEnd = k.end;
        const QImage image = PaintToImage(g);
        EXPECT_EQ(Pane(image, g, g->X(300), 50), k.shown ? Rgb(clMoneyGreen) : kWhite)
            << k.start << "," << k.end;
        EXPECT_EQ(Pane(image, g, g->X(500), 50), kWhite);
    }
    g->ShowMarker = true;
    g->MarkerPos = 700;
    QImage image = PaintToImage(g);
    EXPECT_EQ(Pane(image, g, g->X(700), 50), kGrey);
    EXPECT_EQ(Pane(image, g, g->X(700) + 1, 50), kWhite);

    std::vector<int32_t> data(1000, 50);
    data[100] = INT_MAX;
    data[101] = INT_MIN;
    const int32_t* arrays[1] = {data.data()};
    g->SeriesArrays = arrays;
    g->MaxY = 100;
    g->HighlightStart = INT_MIN;
    g->HighlightEnd = INT_MAX;
    g->MarkerPos = INT_MAX;
    const auto begun = std::chrono::steady_clock::now();
    image = PaintToImage(g);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_EQ(Pane(image, g, g->X(100), 1), kRed) << "up to the top";
    EXPECT_EQ(Pane(image, g, g->X(101), g->PaneHeight - 1), kRed) << "down to the bottom";
    EXPECT_EQ(Pane(image, g, g->X(500), 10), Rgb(clMoneyGreen));
}

// A paint that cannot draw its pane keeps the picture it had.
TEST_F(GraphTest, NothingToDrawKeepsThePicture) {
    std::vector<int32_t> data(100, 5);
    const int32_t* arrays[1] = {data.data()};
    KyGraph* g = Make<KyGraph>(300, 200);
    g->SeriesArrays = arrays;
    g->MaxX = 100;
    const QImage drawn = PaintToImage(g);
    g->MaxY = g->MinY;
    EXPECT_EQ(PaintToImage(g), drawn) << "empty range";
    g->MaxY = 10;
    g->MaxX = 0;
    EXPECT_EQ(PaintToImage(g), drawn) << "no sample";

    KyDigiGraph* d = Make<KyDigiGraph>(300, 100);
    d->MaxX = 0;
    const QImage blank = PaintToImage(d);
    EXPECT_FALSE(Has(blank, kWhite, 0, 0, 300, 100)) << "no pane at all with no sample";
}

// A window of one sample (the overview of a one-block capture) has its sample at the pane's left
// edge and the pane's width as its own: its value, or a lane's level, is held to the right edge, the
// picture a window of two such samples draws, and every column of the pane maps back to it.
TEST_F(GraphTest, AWindowOfOneSampleIsDrawnAcrossThePane) {
    const std::vector<int32_t> values(2, 7);
    const int32_t* arrays[1] = {values.data()};
    KyGraph* one = Make<KyGraph>(300, 200);
    KyGraph* two = Make<KyGraph>(300, 200);
    for (KyGraph* g : {one, two}) {
        g->SeriesArrays = arrays;
        g->SetShowGrid(true);
    }
    one->MaxX = 1;
    two->MaxX = 2;
    const QImage drawn = PaintToImage(one);
    EXPECT_EQ(drawn, PaintToImage(two));
    const int y = static_cast<int>(std::trunc(double(one->YFactor) * 7 + one->YOffset));
    // Without the scale the pane runs past the control's right edge (it still starts at PaneLeft).
    const int right = one->Width() - one->PaneLeft - 1;
    for (int x : {1, right / 2, right})
        EXPECT_EQ(Pane(drawn, one, x, y), kRed) << "column " << x;
    EXPECT_EQ(one->PixelToSample(one->PaneLeft), 0);
    EXPECT_EQ(one->PixelToSample(one->PaneLeft + one->PaneWidth - 1), 0);

    const std::vector<uint8_t> lines(2, 8);
    KyDigiGraph* lane = Make<KyDigiGraph>(300, 110);
    KyDigiGraph* lanes = Make<KyDigiGraph>(300, 110);
    for (KyDigiGraph* d : {lane, lanes}) {
        d->LineData = lines.data();
        d->SetLineMask(1, 8);
        d->SetLineColor(0, clBlue);
    }
    lane->MaxX = 1;
    lanes->MaxX = 2;
    const QImage level = PaintToImage(lane);
    EXPECT_EQ(level, PaintToImage(lanes));
    for (int x : {1, right / 2, right})
        EXPECT_EQ(Pane(level, lane, x, lane->PaneHeight / 3), kBlue) << "high, column " << x;
}

// Mouse columns to samples: the pane's left edge is MinX, a column less than one sample left of it
// still 0 (truncated toward zero), beside the pane outside the window; 0 before any paint.
TEST_F(GraphTest, PixelToSample) {
    KyGraph* g = Make<KyGraph>(400, 200);
    EXPECT_EQ(g->PixelToSample(250), 0);
    g->MaxX = 101;
    PaintToImage(g);
    ASSERT_GT(g->XFactor, 1.0f);
    const int left = g->PaneLeft;
    EXPECT_EQ(g->PixelToSample(left), 0);
    EXPECT_EQ(g->PixelToSample(left - 1), 0);
    EXPECT_LT(g->PixelToSample(0), 0);
    EXPECT_EQ(g->PixelToSample(left + g->PaneWidth), 100);
    EXPECT_GE(g->PixelToSample(left + g->PaneWidth + 3 * static_cast<int>(g->XFactor)), 101);
    g->MinX = 5000;
    g->MaxX = 5101;
    PaintToImage(g);
    EXPECT_EQ(g->PixelToSample(left), 5000);
    EXPECT_EQ(g->PixelToSample(left + static_cast<int>(g->XFactor * 50) + 1), 5050);
}

// The lanes' bits from the mask, top bit first; later entries keep their values.
TEST_F(GraphTest, LineMask) {
    KyDigiGraph* d = Make<KyDigiGraph>(300, 100);
    d->SetLineMask(4, 15);
    EXPECT_EQ(std::vector<uint8_t>(d->LineBits, d->LineBits + 4), (std::vector<uint8_t>{8, 4, 2, 1}));
    d->SetLineMask(2, 10);
    EXPECT_EQ(d->LineCount, 2);
    EXPECT_EQ(std::vector<uint8_t>(d->LineBits, d->LineBits + 4), (std::vector<uint8_t>{8, 2, 2, 1}));
}

// Four lanes on a pane 90 pixels high: h = 10, lane k high at 10 (2k + 1) and low at 10 (2k + 2),
// each in its colour; a line that changes within every group draws a bar at every group's column.
TEST_F(GraphTest, DigitalLanes) {
    std::vector<uint8_t> lines(2000, 0xA);  // bits 3 and 1 high, 2 and 0 low
    KyDigiGraph* d = Make<KyDigiGraph>(300, 110);
    d->LineData = lines.data();
    d->MaxX = 1000;
    d->SetLineMask(4, 15);
    const TColor colours[4] = {clBlue, RGB(255, 140, 0), clGreen, clRed};
    for (int k = 0; k < 4; ++k)
        d->SetLineColor(k, colours[k]);
    QImage image = PaintToImage(d);
    ASSERT_EQ(d->PaneHeight, 90);
    EXPECT_EQ(Pane(image, d, 100, 10), Rgb(colours[0])) << "lane 0 high";
    EXPECT_EQ(Pane(image, d, 100, 20), kWhite);
    EXPECT_EQ(Pane(image, d, 100, 40), Rgb(colours[1])) << "lane 1 low";
    EXPECT_EQ(Pane(image, d, 100, 50), Rgb(colours[2])) << "lane 2 high";
    EXPECT_EQ(Pane(image, d, 100, 80), Rgb(colours[3])) << "lane 3 low";
    EXPECT_EQ(Pane(image, d, 100, 70), kWhite);

    // 800 columns, 1601 samples: groups of 2, each holding both levels of a toggling line.
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = i % 2 ? 8 : 0;
    d->SetBounds(0, 0, 820, 110);
    d->SetLineMask(1, 8);
    d->MaxX = 1601;
    image = PaintToImage(d);
    const int h = d->PaneHeight / 3;
    // Without the scale the pane still starts at PaneLeft, so its right end lies beyond the control.
    for (int64_t idx = 1 + 2 * 10; d->PaneLeft + d->X(idx) < d->Width(); idx += 2 * 37) {
        const int px = d->X(idx);
        for (int y = h; y < 2 * h; ++y)
            ASSERT_EQ(Pane(image, d, px, y), Rgb(colours[0])) << "column " << px << " row " << y;
    }
}

}  // namespace
