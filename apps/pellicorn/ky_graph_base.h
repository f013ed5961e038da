// What the capture program 1.1's two graph controls share: the layout of background, pane, frame
// and scale, the two off-screen images, the highlight, the marker, the grid and the x half of the
// scale. KyGraph (series of samples) and KyDigiGraph (digital lanes) add their data and its
// drawing.
//
// Layout, in pixels of the control: the pane sits at (PaneLeft, 10); PaneLeft is the width of
// "100000" and BottomBand three times the height of "1000", measured with the frame image's
// default font. With the scale shown the pane is Width - PaneLeft - 10 by Height - BottomBand - 10,
// else Width - 20 by Height - 20. A one-pixel frame in GridColor runs along the pane's first column
// and row and just outside its last ones.
//
// Mapping on the pane: the x of sample index i is XFactor x (i - MinX), with XFactor = PaneWidth /
// (MaxX - MinX - 1), truncated toward zero: MinX falls on column 0 and MaxX - 1 just past the last.
// A window of one sample (the overview of a one-block capture) has it on column 0 with the pane's
// width as its own (XFactor = PaneWidth); its value is held to the right edge, as a window of two
// such samples draws it.
//
// A paint that cannot draw the pane (too small a control, no sample in the window, an empty value
// range) draws nothing and the control keeps its previous picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/forms.h"
#include "vcl/graphics.h"

namespace pellicorn {

class KyGraphBase : public vcl::TGraphicControl {
public:
    explicit KyGraphBase(vcl::TComponent* owner);
    ~KyGraphBase() override;

    // Properties that repaint when set.
    vcl::TColor PaneColor() const { return m_paneColor; }
    void SetPaneColor(vcl::TColor color);
    vcl::TColor BkColor() const { return m_bkColor; }
    void SetBkColor(vcl::TColor color);
    bool ShowGrid() const { return m_showGrid; }
    void SetShowGrid(bool show);
    bool ShowScale() const { return m_showScale; }
    void SetShowScale(bool show);
    vcl::TColor GridColor() const { return m_gridColor; }
    void SetGridColor(vcl::TColor color);
    int GridRows() const { return m_gridRows; }
    void SetGridRows(int rows);
    int GridCols() const { return m_gridCols; }
    void SetGridCols(int cols);
    vcl::TPenStyle GridStyle() const { return m_gridStyle; }
    void SetGridStyle(vcl::TPenStyle style);
    vcl::TAlign Alignment() const { return m_alignment; }
    void SetAlignment(vcl::TAlign alignment);

    // Properties and fields the owner writes directly, then calls Invalidate.
    int LineWidth = 1;
    int MaxX = 10;
    int MinX = 0;
    float XScale = 0;  // sample index to the value printed on the x axis
    std::string XTitle = "Time [msec]";
    int32_t HighlightStart = 0;  // drawn when HighlightStart < HighlightEnd
    int32_t HighlightEnd = 0;
    int32_t MarkerPos = 0;
    bool ShowMarker = false;

    // The layout of the last paint that got that far.
    int PaneLeft = 0;
    int BottomBand = 0;
    int PaneWidth = 0;
    int PaneHeight = 0;
    float XFactor = 0;  // pixels per sample
    vcl::TRect PaneBounds;

    // The texts of the x labels 0 to GridCols of the scale: label j reads the time at its line, j /
    // GridCols of the way across the pane, XScale x (MinX + (MaxX - 1 - MinX) x j / GridCols), as
    // the mapping below places the samples (a window of one sample spans the pane as that sample).
    // All take the fewest decimals that keep each within a fortieth of the spacing of its value
    // (graph/tick_labels.h); at most 19 characters.
    std::vector<std::string> XLabels() const;
    std::string XLabel(int j) const;
    // The x of sample index i on the pane, of the last paint's factor, truncated toward zero (and
    // kept within reach of int).
    int X(int64_t i) const;

protected:
    void Paint() override;

    // The data's own checks, factors and drawing.
    virtual bool HasPaneRange() const = 0;   // step 6 beyond the pane size and the window
    virtual bool ChecksMargins() const = 0;  // step 3: stop when the margins leave no room
    virtual void ComputeFactors() = 0;
    virtual void PaintData() = 0;
    // The y half of the scale, before the x labels, and the unit text after the title.
    virtual void PaintYScale() {}
    virtual void PaintUnit() {}

    // Pixels per sample of the window on the pane, as the mapping above says.
    float WindowXFactor() const;

    // A line from the pen position to (x, y) on the pane image, cut to a box around the pane when
    // an end lies far outside it, so a value far off the range costs no more than one on it.
    void LineToOnPane(double x, double y);
    void MoveToOnPane(double x, double y);

    vcl::TBitmap* const FrameImage;
    vcl::TBitmap* const PaneImage;

private:
    void PaintHighlight();
    void PaintMarker();
    void PaintPaneGrid();
    void PaintScale();

    vcl::TColor m_paneColor = vcl::clWhite;
    vcl::TColor m_bkColor = vcl::clBtnFace;
    bool m_showGrid = false;
    bool m_showScale = false;
    vcl::TColor m_gridColor = vcl::clGray;
    int m_gridRows = 4;
    int m_gridCols = 4;
    vcl::TPenStyle m_gridStyle = vcl::psDot;
    vcl::TAlign m_alignment = vcl::alNone;
    double m_penX = 0;  // where LineToOnPane starts
    double m_penY = 0;
};

// Formats "%.<precision>f" of value as the scales print it (a point as decimal separator, at most
// 19 characters).
std::string FormatScaleValue(double value, int precision);

}  // namespace pellicorn
