#include "graph/ky_graph.h"

#include <QLine>
#include <QMouseEvent>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "graph/axis.h"
#include "graph/cursors.h"
#include "graph/series.h"
#include "graph/series_data.h"
#include "graph/y_domain.h"

namespace {

// Float to int, truncated toward zero and kept inside the int range.
int ToInt(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483520.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return int(v);
}

int ClampToInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

bool ContainerValid(const SeriesDataTemplate<int>* d) {
    return d && d->IsValid();
}

}  // namespace

KyGraph::KyGraph(QWidget* parent)
    : QWidget(parent),
      m_xAxis(new Axis(Axis::Bottom, Axis::Horizontal, this)),
      m_leftAxis(new Axis(Axis::Left, Axis::Vertical, this)),
      m_rightAxis(new Axis(Axis::Right, Axis::Vertical, this)),
      m_leftDomain(new YDomain),
      m_rightDomain(new YDomain) {
    m_rightAxis->m_shown = false;
    m_leftDomain->SetAxis(m_leftAxis);
    m_rightDomain->SetAxis(m_rightAxis);
    setMouseTracking(true);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

KyGraph::~KyGraph() {
    delete m_leftDomain;
    delete m_rightDomain;
}

QSize KyGraph::sizeHint() const {
    return QSize(2000, 2000);
}

QSize KyGraph::minimumSizeHint() const {
    return QSize(400, 300);
}

void KyGraph::ReplaceLeftDomain(YDomain* domain) {
    delete m_leftDomain;
    m_leftDomain = domain;
    m_leftDomain->SetAxis(m_leftAxis);
    m_layerStale = true;
}

// ---- data ---------------------------------------------------------------------------------------

void KyGraph::AddSeries(Series* series, int domain) {
    YDomain* d = domain == 2 ? m_rightDomain : m_leftDomain;
    if (!d->m_series.contains(series))
        d->m_series.append(series);
    m_dataLength = series->m_data ? series->m_data->m_count : 0;
    m_layerStale = true;
}

void KyGraph::AddDigitalSeries(DigitalSeries* series) {
    m_digitalSeries.append(series);
    m_dataLength = series->m_data ? series->m_data->m_count : 0;
    m_layerStale = true;
}

bool KyGraph::HasValidData() const {
    if (!m_leftDomain->m_series.isEmpty() && ContainerValid(m_leftDomain->m_series.first()->m_data))
        return true;
    if (!m_rightDomain->m_series.isEmpty() && ContainerValid(m_rightDomain->m_series.first()->m_data))
        return true;
    if (!m_digitalSeries.isEmpty()) {
        const SeriesDataDigital* d = m_digitalSeries.first()->m_data;
        return d && d->IsValid();
    }
    return false;
}

// ---- view and selection -------------------------------------------------------------------------

void KyGraph::GetView(int& start, int& length) {
    start = m_viewStart;
    length = m_viewEnd - m_viewStart + 1;
}

void KyGraph::GetSelection(int& start, int& length) const {
    start = m_selectionStart;
    const bool some = m_selectionStart >= 0 && m_selectionEnd >= 0 && m_selectionStart != m_selectionEnd;
    length = some ? m_selectionEnd - m_selectionStart + 1 : -1;
}

void KyGraph::SetSelection(int start, int length) {
    m_selectionStart = start;
    m_selectionEnd = ClampToInt(int64_t(start) + length);
    UpdatePointer(-1);
    int x = m_pointerX;
    emit SignalPointerUpdate(m_pointerX, IndexAtX(x));
    update();
}

bool KyGraph::HasSelection() const {
    return m_selectionShown && m_selectionStart >= 0 && m_selectionEnd >= 0 && m_selectionStart < m_viewEnd &&
           m_selectionEnd <= m_viewEnd && m_selectionStart < m_selectionEnd;
}

void KyGraph::SetView(int start, int end, bool repaint, bool force) {
    if (start == m_viewStart && end == m_viewEnd && !force)
        return;
    m_viewEnd = end;
    m_viewStart = start;
    m_layerStale = true;  // also after a refill of the containers, which the owner follows with SetView
    m_xAxis->SetSampleRange(start, end);
    m_leftDomain->ScaleToView(start, end);
    m_rightDomain->ScaleToView(start, end);
    emit SignalViewChange(start, end, m_selectionStart, m_selectionEnd, m_selectionShown);
    if (repaint)
        update();
}

void KyGraph::UpdateHighlight(int start, int end, int selectionStart, int selectionEnd, bool apply) {
    if (start == m_viewStart && end == m_viewEnd && selectionStart == m_selectionStart &&
        selectionEnd == m_selectionEnd)
        return;
    SetView(start, end, false, false);
    if (apply) {
        m_selectionStart = selectionStart;
        m_selectionEnd = selectionEnd;
    }
    update();
}

// ---- conversions --------------------------------------------------------------------------------

int KyGraph::IndexAtX(int& x) const {
    if (m_snapToSample)
        x = ToInt(m_pixelsPerSample * 0.5f + float(x));
    int index;
    if (x > m_plotRect.left() && m_pixelsPerSample != 0) {
        // The offset into the view is converted on its own, so that late samples of a long capture
        // keep their exact index (a float holds integers exactly only up to 2^24).
        const float offset = float(x - m_plotRect.left()) / m_pixelsPerSample;
        index = ClampToInt(int64_t(m_viewStart) + ToInt(offset));
    } else {
        // At or left of the plot, also beyond the widget while a drag goes on: the view's first
        // sample, so a cursor or selection dragged past the border stays on what is shown.
        index = m_viewStart;
    }
    return std::min(index, m_viewEnd);
}

int KyGraph::PixelOfIndex(int index) const {
    return ToInt(float(int64_t(index) - m_viewStart) * m_pixelsPerSample + float(m_plotRect.left()));
}

int KyGraph::XAtIndex(int index) const {
    if (!HasValidData() || index < m_viewStart || index > m_viewEnd)
        return -1;
    int x = PixelOfIndex(index);
    if (x < m_plotRect.left() || x >= m_plotRect.right())
        x = -1;
    return x - m_plotRect.left();
}

// ---- cursors and pointer ------------------------------------------------------------------------

Cursor* KyGraph::GrabbedCursor() const {
    return m_cursors ? m_cursors->GrabbedCursor() : nullptr;
}

void KyGraph::EmitCursorUpdate() {
    if (m_cursors)
        emit SignalCursorUpdate(m_cursors->m_cursorA->m_index, m_cursors->m_cursorB->m_index);
}

void KyGraph::OnCursorIconMove() {
    if (!m_cursors)
        return;
    EmitCursorUpdate();
    update();
}

void KyGraph::UpdatePointer(int x) {
    int snapped = x;
    const int index = IndexAtX(snapped);
    Cursor* grabbed = m_pointerAsCursorSignal ? nullptr : GrabbedCursor();
    if (grabbed && grabbed->m_index != index) {
        grabbed->m_index = index;
        grabbed->m_iconX = x + 10 + m_cursors->m_offset;
        EmitCursorUpdate();
    }
    if (x != m_pointerX) {
        m_pointerX = x;
        emit SignalPointerUpdate(x, index);
    }
}

// ---- mouse --------------------------------------------------------------------------------------

void KyGraph::mouseMoveEvent(QMouseEvent* event) {
    if (!HasValidData())
        return;
    OnMouseMoveEvent(event);
    emit SignalMouseMoveEvent(event);
    if (!m_pointerAsCursorSignal)
        QWidget::mouseMoveEvent(event);
}

void KyGraph::mousePressEvent(QMouseEvent* event) {
    if (HasValidData())
        OnMousePressEvent(event);
}

void KyGraph::mouseReleaseEvent(QMouseEvent* event) {
    if (HasValidData())
        OnMouseReleaseEvent(event);
}

void KyGraph::wheelEvent(QWheelEvent* event) {
    if (HasValidData())
        OnWheelEvent(event);
}

void KyGraph::OnMousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_panning = true;
    else if (event->button() == Qt::RightButton)
        m_selecting = true;
    else
        return;
    m_lastMouseX = event->x();
    int x = event->x();
    m_pressIndex = IndexAtX(x);
}

void KyGraph::OnMouseMoveEvent(QMouseEvent* event) {
    const int ex = event->x();
    if (m_panning) {
        if (!m_plotRect.contains(event->pos(), true) || m_plotRect.width() <= 0)
            return;
        const int64_t span = int64_t(m_viewEnd) - m_viewStart + 1;
        const int shift = ToInt(float(span) * (float(m_lastMouseX - ex) / float(m_plotRect.width())));
        if (shift == 0)
            return;
        int64_t start = int64_t(m_viewStart) + shift;
        int64_t end = int64_t(m_viewEnd) + shift;
        if (end >= m_dataLength) {
            end = m_dataLength - 1;
            start = end - span + 1;
        }
        if (start < 0) {
            start = 0;
            end = span - 1;
        }
        if (end < 0)
            end = m_dataLength - 1;
        if (start == end) {
            if (start == 0)
                end = std::min(m_minimumSpan - 1, m_dataLength - 1);
            else if (end == m_dataLength - 1)
                start = std::max(end - m_minimumSpan + 1, int64_t(0));
        }
        m_lastMouseX = ex;
        SetView(ClampToInt(start), ClampToInt(end), false, false);
    }
    if (m_pointerAsCursorSignal) {
        if (!m_panning && !m_selecting && ex != m_pointerX) {
            m_pointerX = ex;
            int x = ex;
            emit SignalCursorUpdate(m_pointerX, IndexAtX(x));
        }
    } else {
        UpdatePointer(ex);
    }
    update();
}

void KyGraph::OnMouseReleaseEvent(QMouseEvent* event) {
    const int ex = event->x();
    if (m_pointerAsCursorSignal) {
        if (event->button() == Qt::LeftButton)
            m_panning = false;
        else if (event->button() == Qt::RightButton)
            m_selecting = false;
        if (ex != m_pointerX) {
            m_pointerX = ex;
            int x = ex;
            emit SignalCursorUpdate(m_pointerX, IndexAtX(x));
        }
        m_pressIndex = -1;
        return;
    }

    if (m_cursors) {
        if (Cursor* grabbed = GrabbedCursor()) {
            int x = ex;
            grabbed->m_index = IndexAtX(x);
            grabbed->m_grabbed = false;
            EmitCursorUpdate();
            update();
        } else if (std::abs(m_lastMouseX - ex) <= 5) {
            // A click near a cursor's line picks it up; it follows the pointer until the next release.
            for (Cursor* cursor : {m_cursors->m_cursorA, m_cursors->m_cursorB}) {
                if (cursor->m_index < m_viewStart || cursor->m_index > m_viewEnd)
                    continue;
                const float line = float(int64_t(cursor->m_index) - m_viewStart) * m_pixelsPerSample +
                                   float(m_plotRect.left());
                if (std::fabs(float(ex) - line) <= 5) {
                    cursor->m_grabbed = true;
                    break;
                }
            }
        }
    }

    if (event->button() == Qt::LeftButton) {
        m_panning = false;
    } else if (event->button() == Qt::RightButton) {
        m_selecting = false;
        if (ex == m_lastMouseX) {  // a right click without movement clears the selection
            m_selectionStart = -1;
            m_selectionEnd = -1;
            emit SignalViewChange(m_viewStart, m_viewEnd, -1, -1, m_selectionShown);
            update();
        }
    }

    int x = ex;
    const int index = IndexAtX(x);
    if (Cursor* grabbed = GrabbedCursor()) {
        if (grabbed->m_index != index) {
            grabbed->m_index = index;
            EmitCursorUpdate();
        }
    }
    if (ex != m_pointerX) {
        m_pointerX = ex;
        emit SignalPointerUpdate(ex, index);
    }
    m_pressIndex = -1;
}

void KyGraph::OnWheelEvent(QWheelEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!m_wheelZoom || !m_plotRect.contains(pos, true) || m_plotRect.width() <= 0)
        return;
    const float r = float(std::abs(pos.x() - m_plotRect.right())) / float(m_plotRect.width());
    const int64_t tenth = (int64_t(m_viewEnd) - m_viewStart + 1) / 10;
    int64_t start, end;
    if (event->angleDelta().y() < 0) {
        start = int64_t(m_viewStart) - std::max(1, ToInt((1 - r) * float(tenth)));
        end = int64_t(m_viewEnd) + std::max(1, ToInt(float(tenth) * r));
        start = std::max<int64_t>(start, 0);
        end = std::min<int64_t>(end, m_dataLength - 1);
        SetView(ClampToInt(start), ClampToInt(end), true, false);
        return;
    }
    end = int64_t(m_viewEnd) - ToInt(float(tenth) * r);
    start = int64_t(m_viewStart) + ToInt((1 - r) * float(tenth));
    if (start == m_viewStart && end == m_viewEnd) {
        if (r < 0.5f)
            ++start;
        else
            --end;
    }
    start = std::max<int64_t>(start, 0);
    end = std::min<int64_t>(end, m_dataLength - 1);
    if (end - start + 1 < m_minimumSpan)
        return;
    SetView(ClampToInt(start), ClampToInt(end), true, false);
}

// ---- painting -----------------------------------------------------------------------------------

void KyGraph::Layout() {
    m_outerRect = rect().adjusted(m_marginLeft, m_marginTop, -m_marginRight, -m_marginBottom);
    QRect plot = m_outerRect;
    const int xh = m_xAxis->m_shown ? m_xAxis->m_rect.height() : 0;
    const int lw = m_leftAxis->m_shown ? m_leftAxis->m_rect.width() : 0;
    const int rw = m_rightAxis->m_shown ? m_rightAxis->m_rect.width() : 0;
    plot.setLeft(plot.left() + lw);
    plot.setRight(plot.right() - rw);
    plot.setBottom(plot.bottom() - xh);
    m_plotRect = plot;
    // A hidden axis keeps its rectangle, so that it has its size again when shown.
    if (m_xAxis->m_shown)
        m_xAxis->m_rect =
            QRect(QPoint(plot.left(), plot.bottom() + 1), QPoint(plot.right(), plot.bottom() + xh));
    if (m_leftAxis->m_shown)
        m_leftAxis->m_rect =
            QRect(QPoint(m_marginLeft, plot.top() - 1), QPoint(plot.left() - 1, plot.bottom()));
    if (m_rightAxis->m_shown)
        m_rightAxis->m_rect =
            QRect(QPoint(plot.right() + 1, plot.top() - 1), QPoint(plot.right() + rw, plot.bottom()));
}

void KyGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPen framePen(palette().color(QPalette::Dark));
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);

    Layout();
    const QRect plot = m_plotRect;
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));

    m_leftDomain->SetTransform(plot.height());
    m_rightDomain->SetTransform(plot.height());
    const int64_t span = int64_t(m_viewEnd) - m_viewStart;
    // A view of one sample puts it at the left border, one plot width per sample.
    m_pixelsPerSample = span < 1 ? float(plot.width()) : float(plot.width()) / float(span);
    // The strip above may have been drawn before this paint (a window narrowed by a dock redraws
    // both): with another plot or scale its markers would stand where the lines were.
    if (plot != m_paintedPlotRect || m_pixelsPerSample != m_paintedPixelsPerSample) {
        m_paintedPlotRect = plot;
        m_paintedPixelsPerSample = m_pixelsPerSample;
        if (m_cursors && m_cursors->m_graph == this)
            m_cursors->update();
    }

    m_rows.clear();
    m_rows << -1;
    if (m_xAxis->m_tickCount != 0 && m_leftAxis->m_tickCount != 0)
        for (int i = 1; i < m_gridRows; ++i)
            m_rows << i * plot.height() / m_leftAxis->m_tickCount;
    m_rows << plot.height();
    m_columns.clear();
    m_columns << -1;
    if (m_gridColumns > 0)
        for (int i = 1; i < m_gridColumns; ++i)
            m_columns << i * plot.width() / m_gridColumns;
    m_columns << plot.width();

    painter.translate(plot.topLeft());
    auto xOf = [this](int64_t index) { return ToInt(float(index - m_viewStart) * m_pixelsPerSample); };

    // Selection shading, below everything else.
    m_highlightRect = QRect();
    if (m_selectionShown && m_selectionStart >= 0 && m_selectionEnd >= 0) {
        const int a = std::max(std::min(m_selectionStart, m_selectionEnd), m_viewStart);
        const int b = std::min(std::max(m_selectionStart, m_selectionEnd), m_viewEnd);
        if (a < b) {
            const int xa = xOf(a);
            const int xb = b == m_viewEnd ? plot.width() : xOf(b);
            m_highlightRect = QRect(xa, 0, xb - xa, plot.height());
            painter.fillRect(m_highlightRect, QColor(160, 160, 160, 128));
        }
    }

    if (m_gridShown && m_rows.size() > 2 && m_columns.size() > 2) {
        painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        m_lines.clear();
        for (int i = 1; i < m_rows.size() - 1; ++i)
            m_lines << QLine(0, m_rows[i], plot.width(), m_rows[i]);
        for (int i = 1; i < m_columns.size() - 1; ++i)
            m_lines << QLine(m_columns[i], 0, m_columns[i], plot.height());
        painter.drawLines(m_lines);
    }

    // Pointer line (hidden while a cursor follows the mouse).
    if (m_pointerLineShown && (m_pointerAsCursorSignal || !GrabbedCursor()) && m_pointerX >= plot.left() &&
        m_pointerX < plot.right()) {
        int x = m_pointerX;
        bool draw = true;
        if (m_snapToSample) {
            int snapped = x;
            x = PixelOfIndex(IndexAtX(snapped));
            draw = (m_pointerAsCursorSignal ? x > plot.left() : x >= plot.left()) && x < plot.right();
        }
        if (draw) {
            painter.setPen(QPen(Qt::gray, 1, Qt::SolidLine));
            painter.drawLine(x - plot.left(), 0, x - plot.left(), plot.height());
        }
    }

    if (m_cursors && !m_pointerAsCursorSignal && HasValidData()) {
        for (const Cursor* cursor : {m_cursors->m_cursorA, m_cursors->m_cursorB}) {
            if (cursor->m_index < m_viewStart || cursor->m_index > m_viewEnd)
                continue;
            const int x = PixelOfIndex(cursor->m_index);
            if (x < plot.left() || x >= plot.right())
                continue;
            painter.setPen(QPen(QBrush(cursor->m_colour), 1, Qt::SolidLine));
            painter.drawLine(x - plot.left(), 0, x - plot.left(), plot.height());
        }
    }

    // One step per pixel column when there are more samples than columns (a plot squeezed to no
    // width by its axes has one column).
    const int columns = std::max(plot.width(), 0) + 1;
    int step = 1;
    if (span > columns)
        step = ClampToInt(span / columns);
    const qreal dpr = painter.device()->devicePixelRatioF();
    QVector<qint64> key;
    LayerKey(key, dpr, step);
    if (m_layerStale || key != m_layerKey) {
        PaintSeriesLayer(dpr, step);
        m_layerKey.swap(key);
        m_layerStale = false;
    }
    if (!m_layerBounds.isEmpty()) {
        painter.resetTransform();
        const QRectF source(QPointF(m_layerBounds.topLeft()) * dpr, QSizeF(m_layerBounds.size()) * dpr);
        painter.drawImage(QRectF(m_layerBounds), m_layer, source);
    }

    painter.resetTransform();
    painter.setPen(framePen);
    if (!m_pointerAsCursorSignal) {
        const int n = m_digitalSeries.size();
        for (int i = 0; i < n; ++i)
            if (m_digitalSeries[i]->m_visible)
                m_leftAxis->DrawDigitalName(painter, i, n, m_digitalSeries[i]->m_name);
    }
    m_leftAxis->Draw(painter, m_columns, m_rows);
    m_rightAxis->Draw(painter, m_columns, m_rows);
    m_xAxis->Draw(painter, m_columns, m_rows);
}

void KyGraph::LayerKey(QVector<qint64>& key, qreal dpr, int step) const {
    auto penKey = [&key](const QPen& pen) {
        key << qint64(pen.color().rgba64()) << qint64(pen.widthF() * 1024) << pen.style() << pen.capStyle()
            << pen.joinStyle();
    };
    auto dataKey = [&key](const auto* d) {
        key << qint64(quintptr(d));
        if (d) {
            // The flag before the generation: the generation that goes with a flag just set is then
            // the new one, so a refill is never taken for the samples drawn before it.
            const bool valid = d->IsValid();
            key << valid << d->Generation() << qint64(quintptr(d->m_data)) << d->m_count;
        }
    };
    key << width() << height() << qint64(dpr * 1024) << m_plotRect.x() << m_plotRect.y() << m_plotRect.width()
        << m_plotRect.height() << m_viewStart << m_viewEnd << step;
    for (const YDomain* domain : {m_leftDomain, m_rightDomain}) {
        key << domain->m_rangeMinimum << domain->m_rangeMaximum << domain->m_zeroClamp
            << domain->m_series.size();
        for (const Series* series : domain->m_series) {
            key << qint64(quintptr(series)) << series->m_visible;
            dataKey(series->m_data);
            penKey(series->m_pen);
        }
    }
    key << m_digitalSeries.size();
    for (const DigitalSeries* series : m_digitalSeries) {
        key << qint64(quintptr(series)) << series->m_visible << series->m_mask;
        dataKey(series->m_data);
        penKey(series->m_pen);
    }
}

namespace {

int g_paintThreads = 0;  // 0: as many as the processor runs at once, up to kMaxPaintThreads

}  // namespace

int KyGraph::PaintThreads() {
    if (g_paintThreads > 0)
        return g_paintThreads;
    static const int ideal = std::clamp(QThread::idealThreadCount(), 1, kMaxPaintThreads);
    return ideal;
}

void KyGraph::SetPaintThreads(int threads) {
    g_paintThreads = std::clamp(threads, 0, kMaxPaintThreads);
}

QThreadPool& KyGraph::PaintPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMaxPaintThreads - 1);
        p->setExpiryTimeout(-1);  // kept, so a paint never waits for a thread to start
        return p;
    }();
    return *pool;
}

void KyGraph::PaintSeriesLayer(qreal dpr, int step) {
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_layer.width() < pixels.width() || m_layer.height() < pixels.height() ||
        m_layer.devicePixelRatio() != dpr) {
        // With room to grow, so that a window resized by a few pixels at a time keeps its image.
        m_layer = QImage(pixels + QSize(kLayerSlack, kLayerSlack), QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
        m_layer.fill(Qt::transparent);
    } else if (!m_layerBounds.isEmpty()) {
        // Only the lines drawn last time need clearing: nothing else was drawn.
        const QRect used = QRect((QPointF(m_layerBounds.topLeft()) * dpr).toPoint() - QPoint(1, 1),
                                 (QSizeF(m_layerBounds.size()) * dpr).toSize() + QSize(2, 2)) &
                           m_layer.rect();
        for (int y = used.top(); y <= used.bottom(); ++y)
            std::memset(m_layer.scanLine(y) + size_t(used.left()) * 4, 0, size_t(used.width()) * 4);
    }
    m_layerBounds = QRect();
    m_lineBounds = QRect();
    m_lines.clear();
    m_batches.clear();
    PaintAnalog(*m_leftDomain, step);
    PaintAnalog(*m_rightDomain, step);
    if (!m_digitalSeries.isEmpty())
        PaintDigital(step);
    RasterizeBatches(dpr);
    // Antialiased lines reach a pixel beyond their coordinates.
    m_layerBounds = m_lineBounds.translated(m_plotRect.topLeft()).adjusted(-2, -2, 2, 2) & rect();
}

namespace {

// The strips of one layer, taken one at a time by the paint's own thread and the pool's threads.
// The pool's threads hold it shared: one that starts after every strip was taken (a busy machine
// that gave it no processor in time) finds nothing to do and touches nothing of the paint.
struct StripWork {
    explicit StripWork(int count) : strips(count) {}
    const int strips;
    std::atomic<int> next{0};
    QSemaphore finished;                              // one per strip a pool thread painted
    const std::function<void(int)>* paint = nullptr;  // called only for a strip taken, so still alive

    // Paints strips until none is left; returns how many.
    int Take() {
        int painted = 0;
        for (int k; (k = next.fetch_add(1)) < strips; ++painted)
            (*paint)(k);
        return painted;
    }
};

}  // namespace

// The lines go into the layer in vertical strips, each painted through its own image over the
// layer's pixels and clipped to its strip: clipping leaves the pixels inside the clip exactly as a
// painter over the whole layer draws them, and each strip is given only the lines that reach it
// (in their order), so the layer is the same as with one painter, only sooner. The paint's thread
// takes strips as the pool's threads do and waits only for strips one of them has begun, never for
// a thread that a busy machine has not yet given a processor: then it paints those strips itself.
void KyGraph::RasterizeBatches(qreal dpr) {
    int total = 0;
    for (const LineBatch& batch : m_batches)
        total += batch.count;
    const int strips = total >= kParallelLines ? std::min(PaintThreads(), std::max(1, width() / 64)) : 1;
    uchar* const bits = m_layer.bits();  // before the threads: the image is not shared
    const QSize size = m_layer.size();
    const int bytesPerLine = m_layer.bytesPerLine();
    const QPoint origin = m_plotRect.topLeft();
    auto paintStrip = [&, this](int k) {
        const int left = k * width() / strips, right = (k + 1) * width() / strips;
        QImage target(bits, size.width(), size.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(dpr);
        QPainter painter(&target);
        painter.setClipRect(QRect(left, 0, right - left, height()));
        painter.translate(origin);
        // Plot-relative x of the strip, with the reach of an antialiased line.
        const int from = left - origin.x() - 3, to = right - origin.x() + 3;
        for (const LineBatch& batch : m_batches) {
            const QLine* lines = m_lines.constData() + batch.first;
            int a = 0, b = batch.count;
            if (strips > 1) {
                // The lines that reach the strip: x grows along a batch, so they lie together.
                while (a < b && std::max(lines[a].x1(), lines[a].x2()) < from)
                    ++a;
                while (b > a && std::min(lines[b - 1].x1(), lines[b - 1].x2()) > to)
                    --b;
            }
            if (a == b)
                continue;
            painter.setRenderHint(QPainter::Antialiasing, batch.antialiased);
            painter.setPen(batch.pen);
            painter.drawLines(lines + a, b - a);
        }
    };
    if (strips == 1) {
        paintStrip(0);
        return;
    }
    const std::function<void(int)> paint = paintStrip;
    const auto work = std::make_shared<StripWork>(strips);
    work->paint = &paint;
    for (int k = 1; k < strips; ++k)
        PaintPool().start([work] { work->finished.release(work->Take()); });
    const int mine = work->Take();
    work->finished.acquire(strips - mine);
}

void KyGraph::AddBatch(const QPen& pen, bool antialiased, int first) {
    const int count = m_lines.size() - first;
    if (count <= 0)
        return;
    m_batches.push_back({pen, antialiased, first, count});
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int i = first; i < m_lines.size(); ++i) {
        const QLine& line = m_lines[i];
        left = std::min({left, line.x1(), line.x2()});
        right = std::max({right, line.x1(), line.x2()});
        top = std::min({top, line.y1(), line.y2()});
        bottom = std::max({bottom, line.y1(), line.y2()});
    }
    m_lineBounds |= QRect(QPoint(left, top), QPoint(right, bottom));
}

void KyGraph::PaintAnalog(YDomain& domain, int step) {
    const int width = m_plotRect.width();
    for (Series* series : domain.m_series) {
        if (!series->m_visible || !series->m_data)
            continue;
        const SeriesDataTemplate<int>* d = series->m_data;
        m_dataLength = d->m_count;
        // Held while its samples are read: a refill on another thread waits until this series is drawn.
        const SeriesRead read(d);
        // Only a view that lies inside the samples can be drawn.
        if (!read.Valid() || !d->m_data || m_viewStart < 0 || m_viewEnd >= d->m_count ||
            m_viewStart > m_viewEnd)
            continue;
        const int first = m_lines.size();
        QPoint previous(0, domain.Y(d->m_data[m_viewStart]));
        // A view of one sample (the capture graph of a one-block capture) has its point at the left
        // and the whole plot as its width: its value is held to the right border, where the last
        // sample of a longer view lands.
        if (m_viewStart == m_viewEnd)
            m_lines << QLine(previous, QPoint(width, previous.y()));
        for (int64_t i = int64_t(m_viewStart) + 1; i <= m_viewEnd; i += step) {
            const int e = int(std::min<int64_t>(i + step - 1, m_viewEnd));
            int lo, hi;
            d->GetMinMax(int(i), e, &lo, &hi);
            if (domain.m_zeroClamp) {
                lo = std::max(lo, 0);
                hi = std::max(hi, 0);
            }
            const int x = e == m_viewEnd ? width : ToInt(float(int64_t(e) - m_viewStart) * m_pixelsPerSample);
            const int yHigh = domain.Y(hi);
            if (step == 1) {
                m_lines << QLine(previous, QPoint(x, yHigh));
            } else {
                const int yLow = domain.Y(lo);
                m_lines << QLine(previous, QPoint(x, yLow)) << QLine(x, yLow, x, yHigh);
            }
            previous = QPoint(x, yHigh);
        }
        AddBatch(series->m_pen, true, first);
    }
}

void KyGraph::PaintDigital(int step) {
    const int n = m_digitalSeries.size();
    const int band = m_plotRect.height() / (2 * n + 1);
    // The OR and AND of every step, computed once per container: the lines usually share one. The
    // container is held from its scan until the last line drawn from it, so a refill on another
    // thread waits for them and the lines are all of one fill.
    const SeriesDataDigital* scanned = nullptr;
    std::optional<SeriesRead> read;  // of `scanned`
    QVector<uint16_t> bits;          // AND << 8 | OR
    for (int k = 0; k < n; ++k) {
        const DigitalSeries* series = m_digitalSeries[k];
        if (!series->m_visible || !series->m_data)
            continue;
        const SeriesDataDigital* d = series->m_data;
        if (!m_pointerAsCursorSignal)  // the summary graph takes its length from analog series only
            m_dataLength = d->m_count;
        if (m_viewStart < 0 || m_viewEnd >= d->m_count || m_viewStart > m_viewEnd)
            continue;
        if (d != scanned) {
            read.emplace(d);
            scanned = d;
            bits.clear();
            if (read->Valid() && d->m_data) {
                for (int64_t i = int64_t(m_viewStart) + 1; i <= m_viewEnd; i += step) {
                    const int e = int(std::min<int64_t>(i + step - 1, m_viewEnd));
                    uint8_t anySet = 0, allSet = 0xFF;
                    d->GetBits(int(i), e, &anySet, &allSet);
                    bits << uint16_t(allSet << 8 | anySet);
                }
            }
        }
        if (!read->Valid() || !d->m_data)
            continue;
        const int high = (2 * k + 1) * band;
        const int low = (2 * k + 2) * band;
        const unsigned mask = series->m_mask;
        int level = (d->m_data[m_viewStart] & mask) ? high : low;
        int previousX = 0;
        const int first = m_lines.size();
        int64_t e = m_viewStart;
        for (uint16_t chunk : bits) {
            e = std::min<int64_t>(e + step, m_viewEnd);
            const bool someSet = (chunk & mask) != 0;
            const bool someClear = ((chunk >> 8) & mask) == 0;
            const int x = ToInt(float(e - m_viewStart) * m_pixelsPerSample);
            m_lines << QLine(previousX, level, x, level);
            const int next = someSet ? high : low;
            if ((someSet && someClear) || next != level)
                m_lines << QLine(x, low, x, high);
            level = next;
            previousX = x;
        }
        AddBatch(series->m_pen, false, first);
    }
}
