// KyDigiGraph: the capture program 1.1's graph control for digital lines. Each sample is one byte
// of line bits; each lane shows one bit as a high or a low level over the window [MinX, MaxX).
//
// Lanes are one h tall with one h between them and above the first, h = PaneHeight /
// (2 x LineCount + 1): lane k is high at y = h (2k + 1) and low at h (2k + 2). A window of at most
// two samples per pane column is drawn sample by sample, a longer one in groups of about one
// column; a group holding both levels is a vertical bar, so every change of level stays visible.
// It has no y range, no y labels and no unit; mouse positions over it are mapped with the
// PixelToSample of the current graph above it.
#pragma once

#include <cstdint>

#include "ky_graph_base.h"

namespace pellicorn {

class KyDigiGraph : public KyGraphBase {
public:
    static constexpr int kMaxLanes = 8;

    explicit KyDigiGraph(vcl::TComponent* owner);
    ~KyDigiGraph() override;

    // LineCount becomes count; the set bits of mask, from the top bit down, fill LineBits from
    // entry 0; entries past the last set bit keep their values.
    void SetLineMask(int count, uint8_t mask);
    // The colour of lane index (0 to 7; others are ignored).
    void SetLineColor(int index, vcl::TColor color);

    // The group of samples a window is drawn in on a pane of that width.
    static int64_t LineStep(int64_t window, int paneWidth);

    const uint8_t* LineData = nullptr;  // the owner's line bits, one byte per sample

    int LineCount = 0;  // lanes drawn (at most kMaxLanes are)
    uint8_t LineBits[kMaxLanes] = {};
    vcl::TColor LineColors[kMaxLanes] = {vcl::clRed, vcl::clRed, vcl::clRed, vcl::clRed,
                                         vcl::clRed, vcl::clRed, vcl::clRed, vcl::clRed};

protected:
    bool HasPaneRange() const override { return true; }
    bool ChecksMargins() const override { return false; }
    void ComputeFactors() override;
    void PaintData() override;
};

}  // namespace pellicorn
