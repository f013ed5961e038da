/*
 * TStringGrid keeps a row-major table of strings with per-column widths and one shared row height,
 * and shows it through GridView, a scroll area whose viewport paint and mouse events are passed
 * back to the grid. Scrolling is counted in whole rows and columns: the scroll bar values are the
 * offsets of the top row and left column from the first non-fixed one, and SetTopRow, SetLeftCol
 * and UpdateScrollBars keep both sides in step while the bars' signals are blocked. CellRect,
 * MouseToCell, ColumnBorderAt and PaintCells share one layout: fixed columns and rows start at the
 * origin, then scrolled ones start at m_leftCol and m_topRow, and each cell is followed by a
 * one-pixel grid line. A change to counts, widths or the control's size is followed by
 * UpdateScrollBars and a viewport repaint. TrStringGridEd adds per-column types and a cell-click
 * callback.
 */
#include "vcl/grids.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace vcl {

// The grid's peer: a scroll area whose viewport shows the visible cells.
class GridView : public QAbstractScrollArea {
public:
    explicit GridView(TStringGrid* grid) : m_grid(grid) {
        setFrameShape(QFrame::StyledPanel);
        // Mouse tracking delivers moves without a pressed button, which GridMouse needs to switch
        // the cursor over column borders.
        viewport()->setMouseTracking(true);
    }
    // SetCells sets this when it asks for a repaint and paintEvent clears it, so many cell writes
    // in a row queue only one update call.
    bool updatePending = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        updatePending = false;
        QPainter painter(viewport());
        m_grid->PaintCells(painter, event->rect());
    }
    // Called when either bar moves. Both setters run, and the one whose value did not change
    // returns early on its equality check. Bar values are offsets from the first non-fixed row or
    // column.
    void scrollContentsBy(int, int) override {
        m_grid->SetTopRow(m_grid->FixedRows() + verticalScrollBar()->value());
        m_grid->SetLeftCol(m_grid->FixedCols() + horizontalScrollBar()->value());
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        m_grid->UpdateScrollBars();
    }
    void mousePressEvent(QMouseEvent* event) override {
        // GridMouse returns true when it has handled the event; otherwise the scroll area's
        // default handling runs.
        if (!m_grid->GridMouse(event))
            QAbstractScrollArea::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!m_grid->GridMouse(event))
            QAbstractScrollArea::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_grid->GridMouse(event))
            QAbstractScrollArea::mouseMoveEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (!m_grid->GridMouse(event))
            QAbstractScrollArea::mouseDoubleClickEvent(event);
    }

private:
    TStringGrid* m_grid;
};

namespace {

// CellText returns this by reference for out-of-range cells, so that function can hand back a
// const reference in every case.
const std::string kEmpty;
const QColor kFixedLine(160, 160, 160);
const QColor kCellLine(220, 220, 220);

void RaiseGrid(const char* text) {
    throw EInvalidGridOperation(QString::fromLatin1(text));
}

}  // namespace

TStringGrid::TStringGrid(TComponent* owner) : TWinControl(owner), m_view(new GridView(this)) {
    SetPeer(m_view, 320, 120);
    WatchWidget(m_view->viewport());
    // Widths and cells are sized from the counts the class starts with. Cells are one flat
    // row-major vector, indexed row * m_colCount + col.
    m_colWidths.assign(size_t(m_colCount), m_defaultColWidth);
    m_cells.assign(size_t(m_colCount) * size_t(m_rowCount), std::string());
    InitColor(clWindow);
    UpdateScrollBars();
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::Resize(int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    // With the column count unchanged, the row-major layout keeps each kept cell at its index, so
    // a plain resize adds or drops whole rows at the end.
    if (cols == m_colCount) {
        m_cells.resize(size_t(cols) * size_t(rows));
    } else {
        // Otherwise the overlapping block is swapped cell by cell into a new vector. For example,
        // going from 3x2 to 2x2 moves cell (1,1) from index 1*3+1=4 to 1*2+1=3, and column 2 is
        // dropped.
        std::vector<std::string> cells(size_t(cols) * size_t(rows));
        const int keepCols = std::min(cols, m_colCount);
        const int keepRows = std::min(rows, m_rowCount);
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c)
                cells[size_t(r) * size_t(cols) + size_t(c)].swap(
                    m_cells[size_t(r) * size_t(m_colCount) + size_t(c)]);
        m_cells.swap(cells);
        // Existing widths are kept and new columns get the default width.
        m_colWidths.resize(size_t(cols), m_defaultColWidth);
    }
    m_colCount = cols;
    m_rowCount = rows;
    // The upper bound is raised to the fixed count so clamp never gets hi < lo. With rows=0 and no
    // fixed rows, m_row becomes 0.
    m_row = std::clamp(m_row, m_fixedRows, std::max(m_fixedRows, rows - 1));
    m_col = std::clamp(m_col, m_fixedCols, std::max(m_fixedCols, cols - 1));
    m_topRow = std::clamp(m_topRow, m_fixedRows, std::max(m_fixedRows, rows - 1));
    m_leftCol = std::clamp(m_leftCol, m_fixedCols, std::max(m_fixedCols, cols - 1));
    UpdateScrollBars();
    m_view->viewport()->update();
}

void TStringGrid::SetColCount(int count) {
    if (count < m_fixedCols)
        RaiseGrid("Fixed column count must not exceed column count");
    Resize(count, m_rowCount);
}

void TStringGrid::SetRowCount(int count) {
    if (count < m_fixedRows)
        RaiseGrid("Fixed row count must not exceed row count");
    Resize(m_colCount, count);
}

void TStringGrid::SetFixedCols(int count) {
    if (count < 0 || count > m_colCount)
        RaiseGrid("Fixed column count must not exceed column count");
    // Resize runs with unchanged counts only to re-clamp the positions and refresh the scroll bars
    // and view.
    m_fixedCols = count;
    m_col = count;  // the first normal column becomes current and leftmost
    m_leftCol = count;
    Resize(m_colCount, m_rowCount);
}

void TStringGrid::SetFixedRows(int count) {
    if (count < 0 || count > m_rowCount)
        RaiseGrid("Fixed row count must not exceed row count");
    m_fixedRows = count;
    m_row = count;
    m_topRow = count;
    Resize(m_colCount, m_rowCount);
}

void TStringGrid::SetDefaultColWidth(int width) {
    m_defaultColWidth = std::max(width, 0);
    // This resets every per-column width, discarding those set through SetColWidths.
    m_colWidths.assign(size_t(m_colCount), m_defaultColWidth);
    UpdateScrollBars();
    m_view->viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int height) {
    m_defaultRowHeight = std::max(height, 0);
    UpdateScrollBars();
    m_view->viewport()->update();
}

int TStringGrid::ColWidths(int col) const {
    // Columns out of range report the default width instead of failing.
    return col >= 0 && col < m_colCount ? m_colWidths[size_t(col)] : m_defaultColWidth;
}

void TStringGrid::SetColWidths(int col, int width) {
    // Out-of-range columns are ignored silently.
    if (col < 0 || col >= m_colCount)
        return;
    m_colWidths[size_t(col)] = std::max(width, 0);
    UpdateScrollBars();
    m_view->viewport()->update();
}

void TStringGrid::SetOptions(TGridOptions options) {
    m_options = options;
    m_view->viewport()->update();
}

QString TStringGrid::Cells(int col, int row) const {
    return QString::fromStdString(CellText(col, row));
}

// Out-of-range coordinates, including negative ones, give the shared empty string.
const std::string& TStringGrid::CellText(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        return kEmpty;
    return m_cells[size_t(row) * size_t(m_colCount) + size_t(col)];
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        return;
    m_cells[size_t(row) * size_t(m_colCount) + size_t(col)] = text.toStdString();
    // Only the first write since the last paint calls update.
    if (!m_view->updatePending) {
        m_view->updatePending = true;
        m_view->viewport()->update();
    }
}

void TStringGrid::SetRow(int row) {
    // Fixed rows can't become current, and out-of-range requests are ignored without error.
    if (row < m_fixedRows || row >= m_rowCount)
        return;
    m_row = row;
    ScrollInView(m_col, m_row);
    m_view->viewport()->update();
}

void TStringGrid::SetCol(int col) {
    if (col < m_fixedCols || col >= m_colCount)
        return;
    m_col = col;
    ScrollInView(m_col, m_row);
    m_view->viewport()->update();
}

void TStringGrid::SetTopRow(int row) {
    // The row is clamped to the range from the first non-fixed row to the last row. The bar is
    // then set to the offset from the first non-fixed row.
    row = std::clamp(row, m_fixedRows, std::max(m_fixedRows, m_rowCount - 1));
    if (row == m_topRow)
        return;
    m_topRow = row;
    // Blocking the bar's signals keeps setValue from calling scrollContentsBy back into this
    // setter.
    const QSignalBlocker block(m_view->verticalScrollBar());
    m_view->verticalScrollBar()->setValue(m_topRow - m_fixedRows);
    m_view->viewport()->update();
}

void TStringGrid::SetLeftCol(int col) {
    col = std::clamp(col, m_fixedCols, std::max(m_fixedCols, m_colCount - 1));
    if (col == m_leftCol)
        return;
    m_leftCol = col;
    const QSignalBlocker block(m_view->horizontalScrollBar());
    m_view->horizontalScrollBar()->setValue(m_leftCol - m_fixedCols);
    m_view->viewport()->update();
}

QSize TStringGrid::ViewportSize() const {
    // Worked out from the grid's own size, so it holds on hidden forms too (Qt lays out a scroll
    // area's viewport only once it is shown).
    const int frame = 2 * m_view->frameWidth();
    const int bar = m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
    // Every row is the default height plus one pixel of grid line. The pitch is kept at 1 or more
    // so it is never zero.
    const int pitch = std::max(m_defaultRowHeight + 1, 1);
    long long allWidth = 0;
    for (int c = 0; c < m_colCount; ++c)
        allWidth += ColWidths(c) + 1;
    const long long allHeight = (long long)m_rowCount * pitch;
    const int width = std::max(Width() - frame, 0);
    const int height = std::max(Height() - frame, 0);
    // Bars are decided in three passes because each takes room from the other: the vertical bar by
    // height alone, the horizontal bar allowing for a vertical one, then the vertical bar again
    // allowing for a horizontal one. For example, 10 rows of 24 px take 250 px, so a 240 px
    // viewport gets a vertical bar.
    bool vertical = allHeight > height;
    const bool horizontal = allWidth > width - (vertical ? bar : 0);
    vertical = allHeight > height - (horizontal ? bar : 0);
    // The result is the area left for cells after the frame and any bars, and it is never
    // negative.
    return QSize(std::max(width - (vertical ? bar : 0), 0), std::max(height - (horizontal ? bar : 0), 0));
}

int TStringGrid::VisibleRows() const {
    const int rowPitch = m_defaultRowHeight + 1;
    const int room = ViewportSize().height() - m_fixedRows * rowPitch;
    // This counts the whole rows that fit below the fixed rows, at least 1. For example, a 200 px
    // viewport with pitch 25 and one fixed row gives (200 - 25) / 25 = 7.
    return std::max(room / std::max(rowPitch, 1), 1);
}

int TStringGrid::VisibleCols() const {
    int room = ViewportSize().width();
    for (int c = 0; c < m_fixedCols; ++c)
        room -= ColWidths(c) + 1;
    // Columns that fit, counted from the last one backwards (the furthest the grid can scroll).
    int count = 0;
    // Counting from the end gives the number of trailing columns that fit. The scroll range cols -
    // VisibleCols therefore lets the last column reach the right edge.
    for (int c = m_colCount - 1; c >= m_fixedCols && room >= ColWidths(c) + 1; --c, ++count)
        room -= ColWidths(c) + 1;
    return std::max(count, 1);
}

void TStringGrid::UpdateScrollBars() {
    const int rows = m_rowCount - m_fixedRows;
    const int cols = m_colCount - m_fixedCols;
    QScrollBar* vertical = m_view->verticalScrollBar();
    QScrollBar* horizontal = m_view->horizontalScrollBar();
    // The signals are blocked so the range and value changes below don't reach scrollContentsBy.
    const QSignalBlocker blockV(vertical);
    const QSignalBlocker blockH(horizontal);
    // Ranges are counted in rows and columns, not pixels. For example, 20 normal rows with 7
    // visible give a range of 0..13 and a page step of 7.
    const int rowRange = std::max(rows - VisibleRows(), 0);
    const int colRange = std::max(cols - VisibleCols(), 0);
    vertical->setRange(0, rowRange);
    vertical->setPageStep(VisibleRows());
    horizontal->setRange(0, colRange);
    horizontal->setPageStep(1);
    // The bars are forced on or off from the ranges.
    m_view->setVerticalScrollBarPolicy(rowRange > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(colRange > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // setValue clamps to the new range. Reading the value back pulls m_topRow and m_leftCol inside
    // that range after a shrink.
    vertical->setValue(m_topRow - m_fixedRows);
    horizontal->setValue(m_leftCol - m_fixedCols);
    m_topRow = m_fixedRows + vertical->value();
    m_leftCol = m_fixedCols + horizontal->value();
}

void TStringGrid::ScrollInView(int col, int row) {
    // For rows, the view scrolls up so the row is on top, or down so it is the last visible row.
    // Fixed or out-of-range rows are left alone.
    if (row >= m_fixedRows && row < m_rowCount) {
        if (row < m_topRow)
            SetTopRow(row);
        else if (row >= m_topRow + VisibleRows())
            SetTopRow(row - VisibleRows() + 1);
    }
    if (col >= m_fixedCols && col < m_colCount) {
        // For columns, the view scrolls left directly. Otherwise m_leftCol steps right one column
        // at a time until the column's right edge is within the viewport width or the column is
        // leftmost. The edge is measured on row m_fixedRows, or on row 0 when there are no normal
        // rows.
        if (col < m_leftCol)
            SetLeftCol(col);
        else
            while (CellRect(col, m_fixedRows < m_rowCount ? m_fixedRows : 0).Right >
                       m_view->viewport()->width() &&
                   m_leftCol < col)
                SetLeftCol(m_leftCol + 1);
    }
}

TRect TStringGrid::CellRect(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        return TRect();
    int x = 0;
    // Fixed columns start at x=0. Scrolled columns follow the fixed ones starting at m_leftCol,
    // and any column scrolled off to the left gets a default TRect.
    if (col < m_fixedCols) {
        for (int c = 0; c < col; ++c)
            x += ColWidths(c) + 1;
    } else {
        if (col < m_leftCol)
            return TRect();
        for (int c = 0; c < m_fixedCols; ++c)
            x += ColWidths(c) + 1;
        // For example, with one fixed column of width 64, m_leftCol 3 and 64 px widths, col 4 gets
        // x = 65 + 65 = 130 and spans 130..194.
        for (int c = m_leftCol; c < col; ++c)
            x += ColWidths(c) + 1;
    }
    int y = 0;
    const int pitch = m_defaultRowHeight + 1;
    if (row < m_fixedRows) {
        y = row * pitch;
    } else {
        if (row < m_topRow)
            return TRect();
        // The position is computed in 64 bits. Rows more than a million pixels down get a default
        // TRect instead of an overflowing y.
        const long long far = (long long)m_fixedRows * pitch + (long long)(row - m_topRow) * pitch;
        if (far > 1000000)
            return TRect();
        y = int(far);
    }
    // Right and Bottom stop before the grid line, which is the extra pixel counted in each step.
    return TRect(x, y, x + ColWidths(col), y + m_defaultRowHeight);
}

bool TStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
    col = -1;
    row = -1;
    const int pitch = m_defaultRowHeight + 1;
    if (x < 0 || y < 0 || pitch <= 0)
        return false;
    // Rows in the fixed band are found from y alone, and rows below it are counted from m_topRow.
    // The row may land past the last row, and that case is rejected at the end.
    if (y < m_fixedRows * pitch) {
        row = y / pitch;
    } else {
        row = m_topRow + (y - m_fixedRows * pitch) / pitch;
    }
    int left = 0;
    for (int c = 0; c < m_fixedCols; ++c) {
        // Each column's hit area includes its grid line on the right, so x = 64 with a 64 px
        // column still maps to column 0.
        if (x < left + ColWidths(c) + 1) {
            col = c;
            break;
        }
        left += ColWidths(c) + 1;
    }
    if (col < 0)
        for (int c = m_leftCol; c < m_colCount; ++c) {
            if (x < left + ColWidths(c) + 1) {
                col = c;
                break;
            }
            left += ColWidths(c) + 1;
        }
    // Past the last column or row, both outputs are reset to -1.
    if (col < 0 || row >= m_rowCount) {
        col = -1;
        row = -1;
        return false;
    }
    return true;
}

int TStringGrid::ColumnBorderAt(int x) const {
    int left = 0;
    // A border is the grid line after a column, at left + width, and it matches from 3 px before
    // it to 2 px after it. For example, with a 64 px first column, x from 61 to 66 returns 0.
    auto near = [x](int border) { return x >= border - 3 && x <= border + 2; };
    for (int c = 0; c < m_fixedCols; ++c) {
        left += ColWidths(c);
        if (near(left))
            return c;
        ++left;
    }
    // Scrolled columns are checked after the fixed ones, starting at m_leftCol, in the order they
    // are laid out.
    for (int c = m_leftCol; c < m_colCount; ++c) {
        left += ColWidths(c);
        if (near(left))
            return c;
        ++left;
    }
    return -1;
}

void TStringGrid::PaintCells(QPainter& painter, const QRect& area) {
    // The whole area is first cleared to the control colour, so space past the last row or column
    // shows the background.
    painter.fillRect(area, ToQColor(Color()));
    const int width = area.right() + 1;
    const int height = area.bottom() + 1;
    const int pitch = m_defaultRowHeight + 1;
    std::vector<int> cols;
    // All fixed columns are listed. Scrolled columns are then added from m_leftCol while their
    // left edge is before the area's right side, and rows are picked the same way by pitch.
    for (int c = 0; c < m_fixedCols; ++c)
        cols.push_back(c);
    {
        int x = 0;
        for (int c : cols)
            x += ColWidths(c) + 1;
        for (int c = m_leftCol; c < m_colCount && x < width; ++c) {
            cols.push_back(c);
            x += ColWidths(c) + 1;
        }
    }
    std::vector<int> rows;
    for (int r = 0; r < m_fixedRows; ++r)
        rows.push_back(r);
    for (int r = m_topRow, y = m_fixedRows * pitch; r < m_rowCount && y < height; ++r, y += pitch)
        rows.push_back(r);
    const QColor fixedColor = ToQColor(clBtnFace);
    const QColor highlight = ToQColor(clHighlight);
    const QColor text = Qt::black;
    int y = 0;
    for (int r : rows) {
        int x = 0;
        for (int c : cols) {
            const int w = ColWidths(c);
            const QRect cell(x, y, w, m_defaultRowHeight);
            // Cells in a fixed row or column use the button-face colour and are never the current
            // cell. The current cell is drawn highlighted with white text.
            const bool fixed = r < m_fixedRows || c < m_fixedCols;
            const bool current = !fixed && r == m_row && c == m_col;
            // Only cells that overlap the damaged area are drawn, but x and y still advance for
            // every listed cell.
            if (cell.intersects(area)) {
                painter.fillRect(cell, fixed ? fixedColor : (current ? highlight : ToQColor(Color())));
                const std::string& value = CellText(c, r);
                if (!value.empty()) {
                    painter.setPen(current ? QColor(Qt::white) : text);
                    // Text is inset 2 px on the left and 1 px on the right, left-aligned and
                    // vertically centred on one line.
                    painter.drawText(cell.adjusted(2, 0, -1, 0),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                     QString::fromStdString(value));
                }
                // Fixed and normal cells have separate option flags for their lines. The lines are
                // drawn on the grid-line pixels to the right of and below the cell.
                const bool vertical = (m_options & (fixed ? goFixedVertLine : goVertLine)) != 0;
                const bool horizontal = (m_options & (fixed ? goFixedHorzLine : goHorzLine)) != 0;
                painter.setPen(fixed ? kFixedLine : kCellLine);
                if (vertical)
                    painter.drawLine(x + w, y, x + w, y + m_defaultRowHeight);
                if (horizontal)
                    painter.drawLine(x, y + m_defaultRowHeight, x + w, y + m_defaultRowHeight);
            }
            x += w + 1;
        }
        y += pitch;
    }
}

bool TStringGrid::GridMouse(QEvent* event) {
    // The event is used as a QMouseEvent, so only mouse events may be passed in.
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->pos();
    // Column sizing is only offered within the band of fixed rows at the top.
    const bool inFixedRows = at.y() < m_fixedRows * (m_defaultRowHeight + 1);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (mouse->button() != Qt::LeftButton)
                return false;
            // A left press on a column border in that band starts sizing and is not treated as a
            // cell click. It stores the column, the press x and the column's width.
            if ((m_options & goColSizing) && inFixedRows) {
                const int border = ColumnBorderAt(at.x());
                if (border >= 0) {
                    m_sizingCol = border;
                    m_sizingStart = at.x();
                    m_sizingWidth = ColWidths(border);
                    return true;
                }
            }
            int col = -1;
            int row = -1;
            // A press outside every cell is still consumed.
            if (!MouseToCell(at.x(), at.y(), col, row))
                return true;
            // Only normal cells become current, but presses on fixed cells still reach
            // CellPressed.
            if (col >= m_fixedCols && row >= m_fixedRows) {
                m_row = row;
                m_col = col;
                ScrollInView(col, row);
                m_view->viewport()->update();
            }
            Invoke(this, [&] { CellPressed(col, row); });
            return true;
        }
        case QEvent::MouseMove:
            if (m_sizingCol >= 0) {
                // While sizing, the new width is the starting width plus the drag distance, at
                // least 1. For example, starting at 64 px with the press at x=100, a mouse at
                // x=120 gives 84.
                SetColWidths(m_sizingCol, std::max(m_sizingWidth + at.x() - m_sizingStart, 1));
                return true;
            }
            // When no sizing is under way, the cursor takes the split shape over borders in the
            // fixed band, and the move still goes to the base class.
            if (m_options & goColSizing)
                m_view->viewport()->setCursor(inFixedRows && ColumnBorderAt(at.x()) >= 0 ? Qt::SplitHCursor
                                                                                         : Qt::ArrowCursor);
            return false;
        case QEvent::MouseButtonRelease:
            // Only a left release ends sizing; other releases pass on.
            if (m_sizingCol >= 0 && mouse->button() == Qt::LeftButton) {
                m_sizingCol = -1;
                return true;
            }
            return false;
        case QEvent::MouseButtonDblClick: {
            if (mouse->button() != Qt::LeftButton)
                return false;
            int col = -1;
            int row = -1;
            // A double-click outside every cell is consumed without a callback.
            if (MouseToCell(at.x(), at.y(), col, row))
                Invoke(this, [&] { CellDoubleClicked(col, row); });
            return true;
        }
        default:
            return false;
    }
}

// TrStringGridEd overrides these hooks. In the base class the press hook does nothing and the
// double-click hook only fires OnDblClick.
void TStringGrid::CellPressed(int, int) {}

void TStringGrid::CellDoubleClicked(int, int) {
    if (OnDblClick)
        OnDblClick(this);
}

void TStringGrid::ApplyColor() {
    // PaintCells reads Color() on every paint, so a repaint is all a colour change needs.
    m_view->viewport()->update();
}

void TStringGrid::BoundsChanged(bool sizeChanged) {
    TWinControl::BoundsChanged(sizeChanged);
    // ViewportSize is derived from Width and Height, so the bar ranges are recomputed when the
    // size changes.
    if (sizeChanged)
        UpdateScrollBars();
}

TrStringGridEd::TrStringGridEd(TComponent* owner) : TStringGrid(owner) {}

void TrStringGridEd::SetColType(int col, TrColType type) {
    if (col < 0)
        return;
    // The list grows on demand, filling every column not yet set with ctText. For example, setting
    // column 3 on an empty list gives 4 entries, with columns 0 to 2 as ctText. Negative columns
    // are ignored.
    if (size_t(col) >= m_colTypes.size())
        m_colTypes.resize(size_t(col) + 1, ctText);
    m_colTypes[size_t(col)] = type;
}

void TrStringGridEd::CellPressed(int col, int row) {
    if (OnCellClick)
        OnCellClick(this, col, row);
}

void TrStringGridEd::CellDoubleClicked(int col, int row) {
    // OnDblClick fires first and then OnCellClick, so a double-click reports the cell the same way
    // a press does.
    if (OnDblClick)
        OnDblClick(this);
    if (OnCellClick)
        OnCellClick(this, col, row);
}

}  // namespace vcl
