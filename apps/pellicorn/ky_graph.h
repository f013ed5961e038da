// KyGraph: the capture program 1.1's graph control for series of signed 32-bit samples against the
// sample index, over the window [MinX, MaxX) and the value range [MinY, MaxY].
//
// The control holds no samples: the owner points SeriesArrays at NumSeries arrays indexed by
// sample index, writes the window, range, scales, highlight and marker into the fields and calls
// Invalidate. A window of up to 50000 samples is drawn sample by sample; a longer one in about
// 25000 groups, each a bar from its minimum to its maximum (ofDots: two pixels at its maximum), so
// no peak is lost. The y of value v on the pane is YFactor x v + YOffset, truncated: PaneHeight at
// MinY, 0 at MaxY. The last group ends at MaxX - 1: nothing past the window is read. A series may
// come with a MinMaxSummary of its array (SeriesSummaries), from which long groups take their
// minimum and maximum; the picture is the same as without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ky_graph_base.h"
#include "min_max_summary.h"

namespace pellicorn {

class KyGraph : public KyGraphBase {
public:
    enum GrOutForm { ofLines = 0, ofDots = 1 };

    explicit KyGraph(vcl::TComponent* owner);
    ~KyGraph() override;

    int NumSeries() const { return static_cast<int>(m_seriesColors.size()); }
    // Replaces every series colour and style by clRed and psSolid (a negative count is 0).
    void SetNumSeries(int count);
    // index from 1 to NumSeries; others are ignored.
    void SetSeriesColor(int index, vcl::TColor color, vcl::TPenStyle style);
    vcl::TColor SeriesColor(int index) const;

    // The sample index under column x of the control: (x - PaneLeft) / XFactor + MinX, truncated
    // toward zero; 0 before the first paint that drew the pane. Columns beside the pane give indices
    // outside the window.
    int PixelToSample(int x) const;

    // The text of y label a (0 at the bottom to GridRows): "%.2f" of YScale x its value.
    std::string YLabel(int a) const;
    // The group of samples a window is drawn in: 1 up to 50000 samples, else window / 25000.
    static int64_t SeriesStep(int64_t window);

    int MaxY = 10;
    int MinY = 0;
    float YScale = 0;
    GrOutForm OutputFormat = ofLines;
    const int32_t* const* SeriesArrays = nullptr;  // NumSeries arrays of the owner's
    // Null, or NumSeries entries (each null or a summary of its series' array) of the owner's. A
    // summary built over another array than the series' is not used.
    const MinMaxSummary* const* SeriesSummaries = nullptr;
    char YUnit[11] = {};  // drawn at the lower left of the scale

    float YFactor = 0;  // of the last paint that drew the pane
    float YOffset = 0;

protected:
    bool HasPaneRange() const override { return MaxY != MinY; }
    bool ChecksMargins() const override { return true; }
    void ComputeFactors() override;
    void PaintData() override;
    void PaintYScale() override;
    void PaintUnit() override;

private:
    double Y(int64_t value) const;

    std::vector<vcl::TColor> m_seriesColors;
    std::vector<vcl::TPenStyle> m_seriesStyles;
    // The minima and maxima of the groups of one series, from its summary.
    std::vector<int32_t> m_groupMinima;
    std::vector<int32_t> m_groupMaxima;
};

}  // namespace pellicorn
