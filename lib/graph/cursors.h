// The two time cursors, A and B, and the strip above the graphs that shows each placed cursor as a
// coloured marker with its letter. The graphs sharing the strip draw the cursor lines and let the
// user grab and drop a cursor; in the strip a cursor can be dragged by its marker and removed by a
// right click on it.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPolygon>
#include <QRect>
#include <QWidget>

class KyGraph;

// One cursor. A child of the strip that is never shown as a widget of its own.
class Cursor : public QWidget {
public:
    Cursor(char letter, const QColor& colour, QWidget* parent);

    int m_index = -1;  // sample index; -1 when not placed
    int m_iconX = -1;  // plot-relative x of the marker, set at each paint of the strip; -1 when not drawn
    char m_letter;
    bool m_grabbed = false;  // follows the mouse
    int m_grabOffset = 0;    // distance of the press from the marker's centre when dragged in the strip
    QColor m_colour;
    QBrush m_brush;          // marker fill
    QPen m_pen;              // marker outline; the cursor line's colour in the graphs
    QPolygon m_icon;         // a pentagon 20 wide and 25 high pointing down
    int m_stripOffset = -1;  // copy of the strip's offset, set by the owner
};

class Cursors : public QWidget {
    Q_OBJECT
public:
    explicit Cursors(QWidget* parent = nullptr);

    // A when A is grabbed, else B when B is grabbed, else null.
    Cursor* GrabbedCursor() const;

    Cursor* m_cursorA;  // owned (child): 'A', dark cyan
    Cursor* m_cursorB;  // owned (child): 'B', magenta
    // Left inset: strip x = offset + 10 + plot-relative x of the graph's plot. The owner sets it and
    // copies it into both cursors.
    int m_offset = 0;
    QRect m_rect;                // widget rectangle minus the margins (offset + 10, 0, 10, 0)
    QPen m_pen;                  // letters: white, width 1, solid
    KyGraph* m_graph = nullptr;  // whose conversions the strip uses; not owned
    int m_viewStart = -1;        // that graph's view as last reported
    int m_viewEnd = -1;

signals:
    void SignalCursorIconMove();
    void SignalCursorUpdate(int a, int b);

public slots:
    // Checked arms the cursor (the next move over a graph carries it, the next release there places
    // it); unchecked removes it.
    void OnCursorAClicked(bool checked);
    void OnCursorBClicked(bool checked);
    void OnCursorUpdate(int a, int b);
    void OnViewChange(int start, int end, int selectionStart, int selectionEnd, bool selectionShown);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void OnCursorClicked(Cursor* cursor, bool checked);
    int IconX(const Cursor* cursor) const;
};
