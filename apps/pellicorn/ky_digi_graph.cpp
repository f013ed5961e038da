/*
 * Draws digital lanes from one byte per sample: SetLineMask chooses the bit each lane shows, and
 * PaintData, which the base Paint calls after ComputeFactors has set XFactor, draws each lane as a
 * stepped line. The window is first reduced in one pass to an OR byte and an AND byte per group,
 * and every lane then reads its own bit from them, so the samples are scanned once however many
 * lanes there are.
 */
#include "ky_digi_graph.h"

#include <algorithm>
#include <vector>

#include "graph/sample_scan.h"

namespace pellicorn {

using namespace vcl;

KyDigiGraph::KyDigiGraph(TComponent* owner) : KyGraphBase(owner) {}

KyDigiGraph::~KyDigiGraph() = default;

// Example: mask 0x0A fills LineBits[0] with 8 and LineBits[1] with 2.
void KyDigiGraph::SetLineMask(int count, uint8_t mask) {
    LineCount = count;
    int entry = 0;
    for (int bit = 7; bit >= 0; --bit)
        if (mask & (1 << bit))
            LineBits[entry++] = static_cast<uint8_t>(1 << bit);
}

void KyDigiGraph::SetLineColor(int index, TColor color) {
    if (index >= 0 && index < kMaxLanes)
        LineColors[index] = color;
}

// Example: a window of 10000 samples on 400 columns gives groups of 25; a window of 800 or fewer
// on the same pane gives 1.
int64_t KyDigiGraph::LineStep(int64_t window, int paneWidth) {
    return paneWidth > 0 && window > 2 * static_cast<int64_t>(paneWidth) ? window / paneWidth : 1;
}

void KyDigiGraph::ComputeFactors() {
    XFactor = WindowXFactor();
}

void KyDigiGraph::PaintData() {
    const int64_t step = LineStep(static_cast<int64_t>(MaxX) - MinX, PaneWidth);
    const int lanes = std::clamp(LineCount, 0, kMaxLanes);
    // Computed before the lanes check; with no lanes the divisor is 1, so this never divides by
    // zero.
    const int h = PaneHeight / (2 * lanes + 1);
    if (!LineData || lanes == 0)
        return;
    TCanvas* pane = PaneImage->Canvas;
    pane->Brush->SetColor(PaneColor());
    pane->Pen->SetWidth(LineWidth);

    // One pass over the window for all lanes: per group, the bits set in any sample and in all.
    std::vector<uint8_t> any, all;
    for (int64_t idx = static_cast<int64_t>(MinX) + 1; idx < MaxX; idx += step) {
        // The last group is cut at MaxX - 1 so no sample past the window is read.
        const int64_t last = std::min<int64_t>(idx + step - 1, static_cast<int64_t>(MaxX) - 1);
        uint8_t anySet = 0;
        uint8_t allSet = 0xFF;
        samplescan::OrAnd(LineData + idx, static_cast<size_t>(last - idx + 1), &anySet, &allSet);
        any.push_back(anySet);
        all.push_back(allSet);
    }

    for (int k = 0; k < lanes; ++k) {
        const uint8_t bit = LineBits[k];
        const int high = h * (2 * k + 1);
        const int low = h * (2 * k + 2);
        pane->Pen->SetColor(LineColors[k]);
        pane->Pen->SetStyle(psSolid);
        // The first sample of the window sets the starting level, since groups begin at MinX + 1.
        int level = (LineData[MinX] & bit) ? high : low;
        MoveToOnPane(0, level);
        if (static_cast<int64_t>(MaxX) - MinX == 1)
            LineToOnPane(PaneWidth, level);  // one sample: held across the pane
        size_t g = 0;
        for (int64_t idx = static_cast<int64_t>(MinX) + 1; idx < MaxX; idx += step, ++g) {
            const int px = X(idx);
            const bool hasHigh = (any[g] & bit) != 0;
            const bool hasLow = (all[g] & bit) == 0;
            // Holds the previous level up to this column before the step or the bar.
            LineToOnPane(px, level);
            if (hasHigh && hasLow) {
                LineToOnPane(px, high);
                LineToOnPane(px, low);
            } else {
                LineToOnPane(px, hasHigh ? high : low);
            }
            level = hasHigh ? high : low;
        }
    }
}

}  // namespace pellicorn
