/*
 * Draws one or more series of signed samples as lines or dots on the pane that the base class
 * sizes and frames. ComputeFactors maps values to y before PaintData runs. Each series is then
 * followed sample by sample or reduced to per-group minima and maxima, taken from its summary when
 * that summary matches its array and otherwise scanned from the array. YLabel and PaintYScale draw
 * the value scale at the left, and PaintUnit the unit below it.
 */
#include "ky_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graph/sample_scan.h"

namespace pellicorn {

using namespace vcl;

KyGraph::KyGraph(TComponent* owner) : KyGraphBase(owner) {
    SetNumSeries(1);
}

KyGraph::~KyGraph() = default;

// Both vectors are reassigned together; their shared size is NumSeries.
void KyGraph::SetNumSeries(int count) {
    const size_t n = static_cast<size_t>(std::max(count, 0));
    m_seriesColors.assign(n, clRed);
    m_seriesStyles.assign(n, psSolid);
}

void KyGraph::SetSeriesColor(int index, TColor color, TPenStyle style) {
    if (index < 1 || index > NumSeries())
        return;
    m_seriesColors[static_cast<size_t>(index - 1)] = color;
    m_seriesStyles[static_cast<size_t>(index - 1)] = style;
}

TColor KyGraph::SeriesColor(int index) const {
    return index >= 1 && index <= NumSeries() ? m_seriesColors[static_cast<size_t>(index - 1)] : clRed;
}

int KyGraph::PixelToSample(int x) const {
    if (XFactor == 0)
        return 0;
    // Example: PaneLeft 50, XFactor 2, MinX 100 and x 60 give sample 105. The clamp keeps the cast
    // to int defined for columns far outside the window.
    const double sample = std::trunc((static_cast<double>(x) - PaneLeft) / XFactor + MinX);
    return static_cast<int>(std::clamp(sample, -2147483648.0, 2147483647.0));
}

int64_t KyGraph::SeriesStep(int64_t window) {
    return window > 50000 ? window / 25000 : 1;
}

void KyGraph::ComputeFactors() {
    // Worked in double so MaxY - MinY cannot overflow int; Paint only calls this when HasPaneRange
    // holds, so the range is never zero. Example: PaneHeight 200, MinY 0 and MaxY 10 give YFactor
    // -20 and YOffset 200, so value 5 lands at y 100.
    YFactor = static_cast<float>(-static_cast<double>(PaneHeight) / (static_cast<double>(MaxY) - MinY));
    YOffset = static_cast<float>(PaneHeight - static_cast<double>(YFactor) * MinY);
    XFactor = WindowXFactor();
}

double KyGraph::Y(int64_t value) const {
    return std::trunc(static_cast<double>(YFactor) * static_cast<double>(value) + YOffset);
}

void KyGraph::PaintData() {
    const int64_t step = SeriesStep(static_cast<int64_t>(MaxX) - MinX);
    if (!SeriesArrays || !SeriesArrays[0])
        return;
    TCanvas* pane = PaneImage->Canvas;
    pane->Brush->SetColor(PaneColor());
    pane->Pen->SetWidth(LineWidth);
    for (int s = 0; s < NumSeries(); ++s) {
        const int32_t* data = SeriesArrays[s];
        if (!data)
            continue;
        const MinMaxSummary* summary = SeriesSummaries ? SeriesSummaries[s] : nullptr;
        if (summary && !summary->Summarises(data))
            summary = nullptr;
        const TColor color = m_seriesColors[static_cast<size_t>(s)];
        pane->Pen->SetColor(color);
        pane->Pen->SetStyle(m_seriesStyles[static_cast<size_t>(s)]);
        const int64_t first = static_cast<int64_t>(MinX) + 1;
        // The summary serves only groups longer than one sample; it fills one minimum and maximum
        // per group from the same first, step and end as the drawing loop below.
        if (summary && step > 1) {
            const size_t groups = static_cast<size_t>(MinMaxSummary::GroupCount(first, step, MaxX));
            m_groupMinima.resize(groups);
            m_groupMaxima.resize(groups);
            summary->GroupMinMax(first, step, MaxX, m_groupMinima.data(), m_groupMaxima.data());
        } else {
            summary = nullptr;
        }
        MoveToOnPane(0, Y(data[MinX]));
        if (static_cast<int64_t>(MaxX) - MinX == 1 && OutputFormat != ofDots)
            LineToOnPane(PaneWidth, Y(data[MinX]));  // one sample: held across the pane
        size_t group = 0;
        for (int64_t idx = first; idx < MaxX; idx += step, ++group) {
            const int px = X(idx);
            // Lines with step 1 go straight from sample to sample; dots with step 1 still take the
            // min-max path, each group then being one sample.
            if (step == 1 && OutputFormat != ofDots) {
                LineToOnPane(px, Y(data[idx]));
                continue;
            }
            const int64_t last = std::min<int64_t>(idx + step - 1, static_cast<int64_t>(MaxX) - 1);
            int32_t minimum = 2000000000;
            int32_t maximum = -2000000000;
            if (summary) {
                minimum = std::min(minimum, m_groupMinima[group]);
                maximum = std::max(maximum, m_groupMaxima[group]);
            } else {
                samplescan::MinMax(data + idx, static_cast<size_t>(last - idx + 1), &minimum, &maximum);
            }
            if (OutputFormat == ofDots) {
                // Clamped to one row above the pane through its bottom so the int cast stays
                // small.
                const double y = std::clamp(Y(maximum), -1.0, static_cast<double>(PaneHeight));
                pane->SetPixels(px, static_cast<int>(y), color);
                pane->SetPixels(px + 1, static_cast<int>(y), color);
            } else {
                // A line to the minimum and then to the maximum makes the group a vertical bar
                // joined to the one before.
                LineToOnPane(px, Y(minimum));
                LineToOnPane(px, Y(maximum));
            }
        }
    }
}

std::string KyGraph::YLabel(int a) const {
    const int rows = GridRows() > 0 ? GridRows() : 1;
    // In int64 so the range times a cannot overflow. Example: MinY 0, MaxY 1000, four rows and a =
    // 1 give 250; with YScale 0.01 the label is 2.50.
    const int64_t value = MinY + (static_cast<int64_t>(MaxY) - MinY) * a / rows;
    return FormatScaleValue(static_cast<double>(YScale) * static_cast<double>(value), 2);
}

void KyGraph::PaintYScale() {
    TCanvas* frame = FrameImage->Canvas;
    const int rows = GridRows();
    for (int a = 0; a <= rows; ++a) {
        const std::string text = YLabel(a);
        // Labels count from the pane bottom while ticks count from the top; over a from 0 to rows
        // both cover the same rows. The 10 is the pane's top offset in the frame.
        const int step = static_cast<int>(static_cast<int64_t>(PaneHeight) * a / rows);
        frame->TextOut(1, PaneHeight - step + 3, QString::fromUtf8(text.c_str()));
        frame->MoveTo(PaneLeft - 4, step + 10);
        frame->LineTo(PaneLeft + 4, step + 10);
    }
}

void KyGraph::PaintUnit() {
    // strnlen because YUnit may fill all 11 bytes without a terminator.
    const size_t length = strnlen(YUnit, sizeof YUnit);
    if (length == 0)
        return;
    FrameImage->Canvas->TextOut(PaneLeft / 4 + 1, static_cast<int>(Height() - 0.675 * BottomBand),
                                QString::fromUtf8(YUnit, static_cast<int>(length)));
}

}  // namespace pellicorn
