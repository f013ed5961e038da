// KyGraph: the plot widget of the 2.0 programs. It draws analog series (sample counts converted
// through a y-domain) and digital series (one bit per sample, drawn as level bands) over a range of
// sample indices, the view; shades a selection; draws a pointer line at the mouse and the lines of
// the two cursors of a Cursors strip. The left button pans, the wheel zooms, a right click clears the
// selection. Graphs follow one another through signals that their owner connects.
#pragma once

#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPen>
#include <QRect>
#include <QVector>
#include <QWheelEvent>
#include <QWidget>

class Axis;
class Cursor;
class Cursors;
class DigitalSeries;
class QLine;
class QPainter;
class QThreadPool;
class Series;
class YDomain;

class KyGraph : public QWidget {
    Q_OBJECT
public:
    explicit KyGraph(QWidget* parent = nullptr);
    ~KyGraph() override;

    // The first index and the number of samples shown.
    virtual void GetView(int& start, int& length);
    // The selection's first index and length (end - start + 1), or -1 as length without one.
    void GetSelection(int& start, int& length) const;
    // Sets the selection to start..start + length, then reports the pointer as gone (x -1).
    void SetSelection(int start, int length);
    bool HasSelection() const;

    // Attaches to the right domain when `domain` is 2, else to the left one (once).
    void AddSeries(Series* series, int domain);
    void AddDigitalSeries(DigitalSeries* series);
    // The first series of the left domain, else of the right, else the first digital series has a
    // valid container. Mouse handling, cursor lines and index-to-pixel conversion need it.
    bool HasValidData() const;

    // Pixel x (widget) to sample index, as set by the last paint. With snap to sample, x first moves
    // by half a sample width and the caller's variable receives the moved x. At or left of the plot
    // (negative x too) the result is the view start; it is never beyond the view end.
    int IndexAtX(int& x) const;
    // Sample index to plot-relative x; -1 without valid data or outside the view; negative when the
    // pixel falls outside the plot.
    int XAtIndex(int index) const;
    // Widget x of sample index under the last paint's transform.
    int PixelOfIndex(int index) const;

    // Makes the next paint draw the series again. SetView, AddSeries and the containers' SetValid
    // already do; an owner that rewrites samples in place without them calls this.
    void InvalidateSeriesLayer() { m_layerStale = true; }

    // Threads that draw a layer with many lines, each a strip of it (0: as many as the processor
    // runs at once, at most kMaxPaintThreads). The drawn pixels do not depend on it.
    static constexpr int kMaxPaintThreads = 4;
    static int PaintThreads();
    static void SetPaintThreads(int threads);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void SignalMouseMoveEvent(QMouseEvent* event);
    void SignalMousePressEvent(QMouseEvent* event);
    void SignalMouseReleaseEvent(QMouseEvent* event);
    void SignalWheelEvent(QWheelEvent* event);
    void SignalSetView(int start, int end, bool repaint, bool force);
    void SignalSetView(int start, int end, bool repaint);
    void SignalSetView(int start, int end);
    void SignalViewChange(int start, int end, int selectionStart, int selectionEnd, bool selectionShown);
    void SignalPointerUpdate(int x, int index);
    void SignalCursorUpdate(int a, int b);

public slots:
    void OnMouseMoveEvent(QMouseEvent* event);
    void OnMousePressEvent(QMouseEvent* event);
    void OnMouseReleaseEvent(QMouseEvent* event);
    void OnWheelEvent(QWheelEvent* event);
    // Shows start..end, rescales both domains and reports the change; nothing when unchanged unless
    // forced. Callers keep the range inside the data.
    virtual void SetView(int start, int end, bool repaint, bool force);
    void SetView(int start, int end, bool repaint) { SetView(start, end, repaint, false); }
    void SetView(int start, int end) { SetView(start, end, true, false); }
    // Follows a partner's view and, with `apply`, its selection.
    virtual void UpdateHighlight(int start, int end, int selectionStart, int selectionEnd, bool apply);
    void UpdateHighlight(int start, int end, int selectionStart, int selectionEnd) {
        UpdateHighlight(start, end, selectionStart, selectionEnd, false);
    }
    // The strip moved a cursor: report both cursors and redraw their lines.
    void OnCursorIconMove();

public:
    int m_viewStart = 0;
    int m_viewEnd = 999;  // inclusive
    bool m_gridShown = true;
    bool m_pointerLineShown = true;
    bool m_selectionShown = true;  // also the last argument of SignalViewChange
    bool m_wheelZoom = true;
    int m_minimumSpan = 9;  // samples that zooming or panning leaves at least
    bool m_snapToSample = true;
    Axis* m_xAxis;  // owned (child)
    Axis* m_leftAxis;
    Axis* m_rightAxis;                      // hidden until its domain has a visible series
    YDomain* m_leftDomain;                  // owned
    YDomain* m_rightDomain;                 // owned
    Cursors* m_cursors = nullptr;           // not owned
    QList<DigitalSeries*> m_digitalSeries;  // not owned
    int m_selectionStart = -1;
    int m_selectionEnd = -1;  // inclusive
    int m_marginLeft = 10;
    int m_marginTop = 10;
    int m_marginRight = 10;
    int m_marginBottom = 10;
    int m_gridRows = 4;
    int m_gridColumns = 4;
    // The main program's summary graph: the pointer is reported through SignalCursorUpdate, there
    // are no cursors, digital names or selection clearing. Off by default.
    bool m_pointerAsCursorSignal = false;

    // What the last paint laid out: the area inside the margins, the plot, the pixels per sample
    // and the shaded selection (plot-relative).
    const QRect& OuterRect() const { return m_outerRect; }
    const QRect& PlotRect() const { return m_plotRect; }
    float PixelsPerSample() const { return m_pixelsPerSample; }
    const QRect& HighlightRect() const { return m_highlightRect; }
    // Widget x of the mouse as last seen; -1 when it is gone.
    int PointerX() const { return m_pointerX; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Moves the pointer to widget x: carries a grabbed cursor there and reports the pointer.
    void UpdatePointer(int x);
    // Replaces the left domain (deleting the one the graph made) and attaches it to the left axis.
    void ReplaceLeftDomain(YDomain* domain);
    // The cursor that follows the mouse, or null.
    Cursor* GrabbedCursor() const;
    void EmitCursorUpdate();
    // The right button is held (a selection drag).
    bool IsSelecting() const { return m_selecting; }
    // The sample index under the last press; -1 after the release.
    int PressIndex() const { return m_pressIndex; }

private:
    void Layout();
    // Collect the lines of the series into m_lines, one batch per series.
    void PaintAnalog(YDomain& domain, int step);
    void PaintDigital(int step);
    // Makes the lines from `first` on a batch and adds them to the line bounds.
    void AddBatch(const QPen& pen, bool antialiased, int first);
    // Draws the batches into the layer.
    void RasterizeBatches(qreal dpr);
    static QThreadPool& PaintPool();
    // What the series layer depends on: size, plot, view, step, domain ranges, and each series'
    // container, visibility, pen and container generation.
    void LayerKey(QVector<qint64>& key, qreal dpr, int step) const;
    void PaintSeriesLayer(qreal dpr, int step);

    // Laid out at each paint.
    QRect m_outerRect;
    QRect m_plotRect;
    float m_pixelsPerSample = 1.0f;
    QRect m_highlightRect;
    // The plot and scale of the paint before: when they change, a cursor strip that places its
    // markers by this graph draws them again.
    QRect m_paintedPlotRect;
    float m_paintedPixelsPerSample = 0.0f;

    // Mouse state.
    bool m_panning = false;    // left button held
    bool m_selecting = false;  // right button held
    int m_lastMouseX = -1;     // x of the last press or pan step
    int m_pressIndex = -1;     // sample index under the last press
    int m_pointerX = -1;       // widget x of the mouse as last seen
    int m_dataLength = 0;      // samples of the series; limits panning and zooming

    // The series are drawn into a transparent layer over the whole widget that is kept while nothing
    // it shows changes, so that pointer moves, cursor moves and selection changes repaint the graph
    // without drawing the samples again.
    static constexpr int kLayerSlack = 64;       // pixels the layer image has beyond the widget, each way
    static constexpr int kParallelLines = 1500;  // from this many lines on, a layer is drawn in strips
    QImage m_layer;
    QRect m_layerBounds;  // the part of the layer holding lines, in widget coordinates
    QVector<qint64> m_layerKey;
    bool m_layerStale = true;

    // Per-paint scratch, kept to avoid allocating on every frame.
    struct LineBatch {
        QPen pen;
        bool antialiased;
        int first;  // in m_lines
        int count;
    };
    QVector<LineBatch> m_batches;
    QVector<QLine> m_lines;
    QRect m_lineBounds;  // plot-relative bounds of the lines drawn into the layer
    QVector<int> m_columns;
    QVector<int> m_rows;
};
