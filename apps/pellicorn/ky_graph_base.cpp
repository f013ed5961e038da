/*
 * Holds what the graph controls share: two bitmaps the control owns, one for the whole frame and
 * one for the pane inside it, the grid and scale settings, and the mapping from sample index to
 * pane column. Paint sizes and fills both bitmaps, calls the derived class's ComputeFactors, draws
 * the highlight, marker and grid, then the derived PaintData, then frames the pane, draws the
 * scales and copies the frame to the control's canvas. Derived classes draw through MoveToOnPane
 * and LineToOnPane, which clip far-reaching segments so pixel coordinates stay well within int.
 */
#include "ky_graph_base.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "graph/tick_labels.h"

namespace pellicorn {

using namespace vcl;

namespace {

// Pixel coordinates are kept well inside int, whatever the sample values and positions.
constexpr double kFarPixel = 1 << 30;

// Lines reaching further than this beyond the pane are cut: nothing of them would show.
constexpr double kLineMargin = 1024;

// NaN compares unequal to itself and maps to 0; other values are clamped before the cast so it
// never overflows.
int ToPixel(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int>(std::clamp(v, -kFarPixel, kFarPixel));
}

// The explicit length keeps the whole string, embedded zero bytes included.
QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

}  // namespace

// A conversion that does not fit the buffer gives an empty string, and the result is cut to 19
// characters. Example: 1234.5 with precision 2 gives 1234.50.
std::string FormatScaleValue(double value, int precision) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    const size_t length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - text) : 0;
    return std::string(text, std::min<size_t>(length, 19));
}

KyGraphBase::KyGraphBase(TComponent* owner)
    : TGraphicControl(owner), FrameImage(new TBitmap), PaneImage(new TBitmap) {
    SetControlStyle(ControlStyle() | csOpaque);
}

// The control owns both bitmaps it created.
KyGraphBase::~KyGraphBase() {
    delete FrameImage;
    delete PaneImage;
}

void KyGraphBase::SetPaneColor(TColor color) {
    m_paneColor = color;
    Repaint();
}

void KyGraphBase::SetBkColor(TColor color) {
    m_bkColor = color;
    Repaint();
}

void KyGraphBase::SetShowGrid(bool show) {
    m_showGrid = show;
    Repaint();
}

void KyGraphBase::SetShowScale(bool show) {
    m_showScale = show;
    Repaint();
}

void KyGraphBase::SetGridColor(TColor color) {
    m_gridColor = color;
    Repaint();
}

void KyGraphBase::SetGridRows(int rows) {
    m_gridRows = rows;
    Repaint();
}

void KyGraphBase::SetGridCols(int cols) {
    m_gridCols = cols;
    Repaint();
}

void KyGraphBase::SetGridStyle(TPenStyle style) {
    m_gridStyle = style;
    Repaint();
}

// Unlike the other setters this one does not call Repaint.
void KyGraphBase::SetAlignment(TAlign alignment) {
    SetAlign(alignment);
    m_alignment = alignment;
}

// Example: XFactor 0.5, MinX 100 and i 151 give column 25.
int KyGraphBase::X(int64_t i) const {
    return ToPixel(std::trunc(static_cast<double>(XFactor) * static_cast<double>(i - MinX)));
}

// Divides by window - 1 so MinX lands on column 0 and MaxX - 1 on PaneWidth. Example: PaneWidth
// 400 and a window of 401 give 1.0; a window of one sample divides by 1.
float KyGraphBase::WindowXFactor() const {
    const int64_t window = static_cast<int64_t>(MaxX) - MinX;
    return static_cast<float>(static_cast<double>(PaneWidth) /
                              static_cast<double>(window > 1 ? window - 1 : 1));
}

// Only records the pen; each path must begin here before its first LineToOnPane.
void KyGraphBase::MoveToOnPane(double x, double y) {
    m_penX = x;
    m_penY = y;
}

void KyGraphBase::LineToOnPane(double x, double y) {
    double x0 = m_penX, y0 = m_penY, x1 = x, y1 = y;
    // The pen moves to the unclipped end first, so the next segment starts from the true point
    // even when this one is cut or dropped.
    m_penX = x;
    m_penY = y;
    const double left = -kLineMargin, right = PaneWidth + kLineMargin;
    const double top = -kLineMargin, bottom = PaneHeight + kLineMargin;
    auto inside = [&](double px, double py) {
        return px >= left && px <= right && py >= top && py <= bottom;
    };
    // A segment with both ends inside the box is drawn as given.
    if (!inside(x0, y0) || !inside(x1, y1)) {
        // Liang-Barsky against the box around the pane.
        double t0 = 0, t1 = 1;
        const double dx = x1 - x0, dy = y1 - y0;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
        for (int k = 0; k < 4; ++k) {
            // A segment parallel to this edge is dropped when it lies outside it; otherwise this
            // edge does not limit it.
            if (p[k] == 0) {
                if (q[k] < 0)
                    return;
                continue;
            }
            const double t = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        // An entry parameter past the exit parameter means the segment misses the box.
        if (t0 > t1)
            return;
        const double cx0 = std::trunc(x0 + t0 * dx), cy0 = std::trunc(y0 + t0 * dy);
        x1 = std::trunc(x0 + t1 * dx);
        y1 = std::trunc(y0 + t1 * dy);
        x0 = cx0;
        y0 = cy0;
    }
    TCanvas* canvas = PaneImage->Canvas;
    canvas->MoveTo(ToPixel(x0), ToPixel(y0));
    canvas->LineTo(ToPixel(x1), ToPixel(y1));
}

void KyGraphBase::Paint() {
    // Below 100 by 20 nothing at all is painted.
    if (Width() < 100 || Height() < 20)
        return;
    TCanvas* frame = FrameImage->Canvas;
    // The left margin fits the text 100000 and the bottom band three text lines, measured with the
    // frame canvas's font.
    PaneLeft = frame->TextWidth(QStringLiteral("100000"));
    BottomBand = 3 * frame->TextHeight(QStringLiteral("1000"));
    if (ChecksMargins() && (Width() < PaneLeft + 20 || Height() < BottomBand + 20))
        return;
    FrameImage->SetSize(Width(), Height());
    frame->Brush->SetColor(m_bkColor);
    frame->Brush->SetStyle(bsSolid);
    frame->FillRect(TRect(0, 0, Width(), Height()));

    PaneBounds = m_showScale ? TRect(0, 0, Width() - PaneLeft - 10, Height() - BottomBand - 10)
                             : TRect(0, 0, Width() - 20, Height() - 20);
    PaneImage->SetSize(PaneBounds.Right, PaneBounds.Bottom);
    PaneHeight = PaneImage->Height();
    PaneWidth = PaneImage->Width();
    // These returns come after the frame bitmap is filled but before anything reaches the
    // control's canvas; the window check keeps X and PaintData off an empty window, and in KyGraph
    // HasPaneRange is MaxY != MinY, which keeps its ComputeFactors from dividing by zero.
    if (PaneWidth < 20 || PaneHeight < 20 || static_cast<int64_t>(MaxX) - MinX < 1 || !HasPaneRange())
        return;

    TCanvas* pane = PaneImage->Canvas;
    pane->Brush->SetColor(m_paneColor);
    pane->Brush->SetStyle(bsSolid);
    pane->FillRect(TRect(0, 0, PaneWidth, PaneHeight));
    // Factors come first because the highlight and marker already use X; highlight, marker and
    // grid lie under the data.
    ComputeFactors();
    if (HighlightStart < HighlightEnd)
        PaintHighlight();
    if (ShowMarker)
        PaintMarker();
    if (m_showGrid)
        PaintPaneGrid();
    PaintData();

    frame->Draw(PaneLeft, 10, PaneImage);
    frame->Brush->SetColor(m_gridColor);
    frame->Brush->SetStyle(bsSolid);
    // A one-pixel frame around the pane, which is drawn at (PaneLeft, 10).
    frame->FrameRect(TRect(PaneLeft, 10, PaneLeft + PaneWidth + 1, PaneHeight + 11));
    if (m_showScale)
        PaintScale();
    Canvas->Draw(0, 0, FrameImage);
}

void KyGraphBase::PaintHighlight() {
    TCanvas* pane = PaneImage->Canvas;
    pane->Brush->SetColor(clMoneyGreen);
    // From the column of HighlightStart to that of HighlightEnd, over the full pane height.
    pane->FillRect(TRect(X(HighlightStart), 0, X(HighlightEnd), PaneImage->Height()));
}

void KyGraphBase::PaintMarker() {
    // The pen width is whatever the previous paint left.
    TCanvas* pane = PaneImage->Canvas;
    pane->Pen->SetColor(clGray);
    pane->Pen->SetStyle(psSolid);
    const int x = X(MarkerPos);
    pane->MoveTo(x, 0);
    pane->LineTo(x, PaneImage->Height());
}

void KyGraphBase::PaintPaneGrid() {
    TCanvas* pane = PaneImage->Canvas;
    const int w = PaneImage->Width();
    const int h = PaneImage->Height();
    pane->Pen->SetColor(m_gridColor);
    pane->Pen->SetStyle(m_gridStyle);
    pane->Pen->SetWidth(1);
    pane->Brush->SetColor(m_paneColor);
    // The pen and brush are set even when there is no grid to draw.
    if (m_gridRows <= 0 || m_gridCols <= 0)
        return;
    for (int i = 1; i < m_gridRows; ++i) {
        // Only inner lines; the edges are left to the frame. Example: four rows on 200 pixels give
        // lines at 50, 100 and 150.
        const int y = static_cast<int>(static_cast<int64_t>(i) * h / m_gridRows);
        pane->MoveTo(0, y);
        pane->LineTo(w, y);
    }
    for (int j = 1; j < m_gridCols; ++j) {
        const int x = static_cast<int>(static_cast<int64_t>(j) * w / m_gridCols);
        pane->MoveTo(x, 0);
        pane->LineTo(x, h);
    }
}

std::vector<std::string> KyGraphBase::XLabels() const {
    // The pane's left edge is MinX, its right edge MaxX - 1 (a window of one sample spans the pane
    // as that sample).
    const int64_t window = static_cast<int64_t>(MaxX) - MinX;
    const double first = MinX;
    const double last = window > 1 ? static_cast<double>(MaxX) - 1 : first + 1;
    const ticklabels::Ticks ticks = ticklabels::Linear(first, last, ticklabels::DecimalOf(XScale), 0,
                                                       m_gridCols > 0 ? m_gridCols : 1, true);
    std::vector<std::string> labels;
    labels.reserve(ticks.values.size());
    // Each label is cut to 19 characters, as FormatScaleValue does for values.
    for (double v : ticks.values)
        labels.push_back(ticklabels::Fixed(v, ticks.decimals).substr(0, 19));
    return labels;
}

std::string KyGraphBase::XLabel(int j) const {
    // Builds every label on each call; an index outside them gives an empty string.
    const std::vector<std::string> labels = XLabels();
    return j >= 0 && static_cast<size_t>(j) < labels.size() ? labels[static_cast<size_t>(j)] : std::string();
}

void KyGraphBase::PaintScale() {
    TCanvas* frame = FrameImage->Canvas;
    frame->Brush->SetColor(m_bkColor);
    frame->Pen->SetColor(m_gridColor);
    frame->Pen->SetStyle(psSolid);
    if (m_gridRows <= 0 || m_gridCols <= 0)
        return;
    PaintYScale();
    const std::vector<std::string> labels = XLabels();
    for (int j = 0; j <= m_gridCols; ++j) {
        const QString text = Text(labels[static_cast<size_t>(j)]);
        const int w = frame->TextWidth(text);
        const int tick = PaneLeft + static_cast<int>(static_cast<int64_t>(PaneWidth) * j / m_gridCols);
        // The first label starts at its tick, the last ends at it and the others are centred on
        // it. Example: a label 40 wide at tick 250 starts at 230.
        int left = tick;
        if (j == m_gridCols)
            left -= w;
        else if (j > 0)
            left -= w / 2;
        frame->TextOut(left, Height() - BottomBand + 5, text);
        // Tick marks cross the pane's lower edge, which lies at PaneHeight + 10 in the frame.
        frame->MoveTo(tick, PaneHeight + 6);
        frame->LineTo(tick, PaneHeight + 14);
    }
    const QString title = Text(XTitle);
    // Centred by about 4 pixels per character of the title, not by its measured width.
    frame->TextOut(PaneLeft + PaneWidth / 2 - 4 * title.size(), Height() - BottomBand / 2, title);
    PaintUnit();
}

}  // namespace pellicorn
