// String grids: TStringGrid and the RosiComp TrStringGridEd.
//
// The grid keeps its texts in one flat array and paints only the visible cells, so 100,001 rows
// of 6 columns fill and scroll without delay. Fixed rows and columns (and their corner cells) stay
// in place while the rest scrolls by whole rows and columns. The grid is read-only: a left press
// on a normal cell makes it the current cell (Row, Col); a right press opens the PopupMenu and
// leaves the current cell alone. With goColSizing the user drags column borders in the fixed
// rows. FixedRows changes only when set; a grid may hold only fixed rows, and FixedRows or
// FixedCols above the row or column count raise EInvalidGridOperation.
#pragma once

#include <string>
#include <vector>

#include "vcl/forms.h"

namespace vcl {

enum TGridOption {
    goFixedVertLine = 1 << 0,
    goFixedHorzLine = 1 << 1,
    goVertLine = 1 << 2,
    goHorzLine = 1 << 3,
    goRangeSelect = 1 << 4,
    goDrawFocusSelected = 1 << 5,
    goRowSizing = 1 << 6,
    goColSizing = 1 << 7,
    goRowMoving = 1 << 8,
    goColMoving = 1 << 9,
    goEditing = 1 << 10,
    goTabs = 1 << 11,
    goRowSelect = 1 << 12,
    goThumbTracking = 1 << 13,
};
using TGridOptions = int;
constexpr TGridOptions kDefaultGridOptions =
    goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

using TCellClickEvent = std::function<void(TObject* Sender, int ACol, int ARow)>;

class GridView;

class TStringGrid : public TWinControl {
public:
    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;

    int ColCount() const { return m_colCount; }
    void SetColCount(int count);
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int count);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int count);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int count);
    int DefaultColWidth() const { return m_defaultColWidth; }
    // Also sets every column to this width.
    void SetDefaultColWidth(int width);
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions options);

    // Empty outside the grid; setting outside it does nothing.
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    // The cell text as stored (UTF-8), without a conversion.
    const std::string& CellText(int col, int row) const;

    int Row() const { return m_row; }
    void SetRow(int row);
    int Col() const { return m_col; }
    void SetCol(int col);
    int TopRow() const { return m_topRow; }
    void SetTopRow(int row);
    int LeftCol() const { return m_leftCol; }
    void SetLeftCol(int col);

    // The layer's plumbing.
    // The cell rectangle in the grid's client coordinates (empty when scrolled out of view).
    TRect CellRect(int col, int row) const;
    // The cell at a point of the client area; false outside every cell.
    bool MouseToCell(int x, int y, int& col, int& row) const;
    void ScrollInView(int col, int row);
    void PaintCells(class QPainter& painter, const QRect& area);
    bool GridMouse(QEvent* event);
    void UpdateScrollBars();

protected:
    bool ClicksFromPeer() const override { return true; }
    // A left press on a cell (fixed ones included) and a double click.
    virtual void CellPressed(int col, int row);
    virtual void CellDoubleClicked(int col, int row);
    void ApplyColor() override;
    void BoundsChanged(bool sizeChanged) override;

private:
    void Resize(int cols, int rows);
    int ColumnBorderAt(int x) const;
    QSize ViewportSize() const;
    int VisibleRows() const;
    int VisibleCols() const;

    GridView* m_view;
    int m_colCount = 5;
    int m_rowCount = 5;
    int m_fixedCols = 1;
    int m_fixedRows = 1;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    std::vector<int> m_colWidths;
    std::vector<std::string> m_cells;
    TGridOptions m_options = kDefaultGridOptions;
    int m_row = 1;
    int m_col = 1;
    int m_topRow = 1;
    int m_leftCol = 1;
    int m_sizingCol = -1;
    int m_sizingStart = 0;
    int m_sizingWidth = 0;
};

enum TrColType { ctText, ctInteger, ctFloat };

// The RosiComp editable grid, used read-only: OnCellClick on every left press on a cell (fixed row
// 0 included), and on a double click OnDblClick, then OnCellClick. Editing, column types and the
// component's own cell drawing are accepted and have no effect.
class TrStringGridEd : public TStringGrid {
public:
    explicit TrStringGridEd(TComponent* owner);
    TCellClickEvent OnCellClick;
    void SetEditing(bool editing) { m_editing = editing; }
    void SetDefaultDrawing(bool drawing) { m_defaultDrawing = drawing; }
    void SetColType(int col, TrColType type);

protected:
    void CellPressed(int col, int row) override;
    void CellDoubleClicked(int col, int row) override;

private:
    bool m_editing = false;
    bool m_defaultDrawing = true;
    std::vector<TrColType> m_colTypes;
};

}  // namespace vcl
