/*
 * Draws the A and B cursor markers in the strip above a graph and turns presses, drags and
 * releases on the strip into cursor changes. Marker positions come from the attached graph's
 * XAtIndex, so nothing is drawn or picked while m_graph is null or a cursor lies outside the view
 * last reported through OnViewChange. Each paint stores a marker's x in m_iconX, and the press
 * handler tests that value, so a press only finds markers that were painted. Every change goes out
 * as SignalCursorIconMove and SignalCursorUpdate carrying both indices.
 */
#include "graph/cursors.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "graph/ky_graph.h"

Cursor::Cursor(char letter, const QColor& colour, QWidget* parent)
    : QWidget(parent),
      m_letter(letter),
      m_colour(colour),
      m_brush(colour, Qt::SolidPattern),
      m_pen(QBrush(colour), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) {
    // The outline ends on its starting point, which closes the shape; the tip at (10, 25) marks
    // the cursor's x.
    m_icon << QPoint(0, 0) << QPoint(20, 0) << QPoint(20, 10) << QPoint(10, 25) << QPoint(0, 10)
           << QPoint(0, 0);
    hide();
}

Cursors::Cursors(QWidget* parent)
    : QWidget(parent),
      m_cursorA(new Cursor('A', Qt::darkCyan, this)),
      m_cursorB(new Cursor('B', Qt::magenta, this)),
      m_pen(QBrush(Qt::white), 1, Qt::SolidLine) {
    setMouseTracking(true);
}

Cursor* Cursors::GrabbedCursor() const {
    if (m_cursorA->m_grabbed)
        return m_cursorA;
    if (m_cursorB->m_grabbed)
        return m_cursorB;
    return nullptr;
}

void Cursors::OnCursorClicked(Cursor* cursor, bool checked) {
    // Checking only arms the cursor: its index is kept and no signal goes out until it is placed.
    if (checked) {
        cursor->m_grabbed = true;
        return;
    }
    // An index of -1 removes the cursor, so IconX and the graphs skip it.
    cursor->m_grabbed = false;
    cursor->m_index = -1;
    emit SignalCursorIconMove();
    emit SignalCursorUpdate(m_cursorA->m_index, m_cursorB->m_index);
    update();
}

void Cursors::OnCursorAClicked(bool checked) {
    OnCursorClicked(m_cursorA, checked);
}

void Cursors::OnCursorBClicked(bool checked) {
    OnCursorClicked(m_cursorB, checked);
}

void Cursors::OnCursorUpdate(int, int) {
    update();
}

void Cursors::OnViewChange(int start, int end, int, int, bool) {
    m_viewStart = start;
    m_viewEnd = end;
    update();
}

int Cursors::IconX(const Cursor* cursor) const {
    if (!m_graph || cursor->m_index < m_viewStart || cursor->m_index > m_viewEnd)
        return -1;
    return m_graph->XAtIndex(cursor->m_index);
}

void Cursors::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(m_pen);
    m_rect = rect().adjusted(m_offset + 10, 0, -10, 0);
    if (!m_graph)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Together with the -10 in m_rect this translates by exactly m_offset, so a marker spans
    // offset + iconX to offset + iconX + 20. For example, offset 40 and iconX 100 give 140 to 160
    // with the centre at 150, which is the centre mousePressEvent tests.
    painter.translate(m_rect.left() - 10, 0);
    const int fh = painter.fontMetrics().height();
    for (Cursor* cursor : {m_cursorA, m_cursorB}) {
        cursor->m_iconX = IconX(cursor);
        if (cursor->m_iconX < 0)
            continue;
        painter.translate(cursor->m_iconX, 0);
        painter.setBrush(cursor->m_brush);
        painter.setPen(cursor->m_pen);
        painter.drawPolygon(cursor->m_icon);
        painter.setPen(m_pen);
        painter.drawText(QRect(0, 1, 20, fh), Qt::AlignHCenter, QString(QChar(cursor->m_letter)));
        // Undone so that the next cursor is placed from the same origin.
        painter.translate(-cursor->m_iconX, 0);
    }
}

void Cursors::mousePressEvent(QMouseEvent* event) {
    if (m_graph && !GrabbedCursor()) {
        const int x = event->x();
        for (Cursor* cursor : {m_cursorA, m_cursorB}) {
            if (m_graph->XAtIndex(cursor->m_index) < 0 || cursor->m_iconX < 0)
                continue;
            const int centre = m_offset + cursor->m_iconX + 10;
            // A hit is within 10 px of the centre, the marker's half-width: with the centre at
            // 150, presses from 140 to 160 hit.
            if (std::abs(x - centre) > 10)
                continue;
            if (event->button() == Qt::LeftButton) {
                cursor->m_grabbed = true;
                // Kept so that a drag holds the marker at the same distance from the pointer.
                cursor->m_grabOffset = x - centre;
            } else if (event->button() == Qt::RightButton) {
                cursor->m_grabbed = false;
                cursor->m_iconX = -1;
                cursor->m_index = -1;
                cursor->m_grabOffset = 0;
            }
            // Only the first cursor hit reacts, A before B.
            break;
        }
    }
    // These are emitted on every press, including presses that hit no marker.
    emit SignalCursorIconMove();
    emit SignalCursorUpdate(m_cursorA->m_index, m_cursorB->m_index);
    update();
}

void Cursors::mouseMoveEvent(QMouseEvent* event) {
    Cursor* cursor = GrabbedCursor();
    if (!m_graph || !cursor || std::abs(cursor->m_grabOffset) > 10)
        return;
    // Strip x becomes the plot-relative left edge of the marker: x 153 with offset 40 and grab
    // offset 3 gives 100.
    const int b = event->x() - m_offset - cursor->m_grabOffset - 10;
    int x = m_graph->PlotRect().left() + std::max(b, 0);
    cursor->m_index = m_graph->IndexAtX(x);
    // Recomputed from the index, so the marker lands on a sample position.
    cursor->m_iconX = m_graph->XAtIndex(cursor->m_index);
    emit SignalCursorIconMove();
    update();
}

void Cursors::mouseReleaseEvent(QMouseEvent*) {
    Cursor* cursor = GrabbedCursor();
    if (!cursor)
        return;
    cursor->m_grabbed = false;
    emit SignalCursorIconMove();
    emit SignalCursorUpdate(m_cursorA->m_index, m_cursorB->m_index);
    update();
}
