// String grids: cells, fixed rows and columns, cell clicks and the popup menu.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>

#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

class GridTest : public VclTest {
protected:
    // The fixture builds a shown 600 by 400 form filled by one string grid of 7 columns and 17
    // rows, each 90 by 17 pixels.
    GridTest() : form(new TForm(Application)) {
        form->SetClientWidth(600);
        form->SetClientHeight(400);
        grid = New<TrStringGridEd>(form, form, QStringLiteral("ConfigStringGrid"));
        grid->SetAlign(alClient);
        grid->SetColCount(7);
        grid->SetRowCount(17);
        grid->SetDefaultColWidth(90);
        grid->SetDefaultRowHeight(17);
        // Each cell click appends "cell col,row" and a double click appends "double" to the same
        // list, so one list holds the exact order in which both kinds of event fire.
        grid->OnCellClick = [this](TObject*, int col, int row) {
            log << QStringLiteral("cell %1,%2").arg(col).arg(row);
        };
        grid->OnDblClick = [this](TObject*) { log << QStringLiteral("double"); };
        form->Show();
    }
    TForm* form;
    TrStringGridEd* grid;
    QStringList log;
};

TEST_F(GridTest, CellsHoldTextAndOutsideTheGridReadEmpty) {
    grid->SetCells(1, 0, QStringLiteral("Description"));
    grid->SetCells(3, 16, QString::fromUtf8("12.5 µA"));
    // Column 7 is one past the last of 7 columns (0 to 6), so this write must leave nothing
    // readable, as the read of column 7 below shows.
    grid->SetCells(7, 0, QStringLiteral("outside"));
    EXPECT_EQ(grid->Cells(1, 0), "Description");
    EXPECT_EQ(grid->Cells(3, 16), QString::fromUtf8("12.5 µA"));
    EXPECT_EQ(grid->Cells(7, 0), "");
    EXPECT_EQ(grid->Cells(-1, 3), "");
    grid->SetColCount(8);  // texts stay in their cells
    EXPECT_EQ(grid->Cells(3, 16), QString::fromUtf8("12.5 µA"));
    // Row 0 is the fixed row and keeps its text when the rows shrink to one.
    grid->SetRowCount(1);  // only the fixed row is left
    EXPECT_EQ(grid->Cells(1, 0), "Description");
    // With a single row left, making two rows fixed or dropping to zero rows is refused, and the
    // fixed row count stays 1.
    EXPECT_THROW(grid->SetFixedRows(2), EInvalidGridOperation);
    EXPECT_THROW(grid->SetRowCount(0), EInvalidGridOperation);
    EXPECT_EQ(grid->FixedRows(), 1);
}

TEST_F(GridTest, EveryLeftPressOnACellClicksItAlsoOnTheFixedRow) {
    // Cell 2,0 is on the fixed row and 0,5 on the fixed column; both still report a cell click.
    EXPECT_TRUE(ClickCell(grid, 2, 0));
    EXPECT_TRUE(ClickCell(grid, 0, 5));
    EXPECT_TRUE(ClickCell(grid, 3, 4));
    EXPECT_EQ(grid->Row(), 4);
    EXPECT_EQ(grid->Col(), 3);
    // A double click logs a click for its first press, then "double", then a click for its second
    // press, which is why the list ends "cell 1,2", "double", "cell 1,2".
    EXPECT_TRUE(DoubleClickCell(grid, 1, 2));
    EXPECT_EQ(log, (QStringList{"cell 2,0", "cell 0,5", "cell 3,4", "cell 1,2", "double", "cell 1,2"}));
}

TEST_F(GridTest, ARightPressOpensThePopupAndLeavesTheCurrentCell) {
    TPopupMenu* menu = New<TPopupMenu>(form, nullptr, QStringLiteral("CategoryMenu"));
    auto* add = New<TMenuItem>(form, nullptr, QStringLiteral("AddCategory"));
    add->SetCaption(QStringLiteral("Add"));
    menu->Items->Add(add);
    grid->SetPopupMenu(menu);
    int added = 0;
    add->OnClick = [&](TObject*) { ++added; };
    // Making 2,3 the current cell first lets the right press below show that it does not move the
    // selection.
    ClickCell(grid, 2, 3);
    // The callback checks that the popup shown is the grid's menu and returns the entry to choose,
    // so added becomes 1.
    ExpectPopup([&](TPopupMenu* shown) {
        EXPECT_EQ(shown, menu);
        return add;
    });
    const TRect cell = grid->CellRect(4, 6);
    // The press goes to the scroll area's viewport, where the cells are drawn, at a point 3 pixels
    // inside cell 4,6, given both locally and mapped to global coordinates.
    auto* viewport = static_cast<QAbstractScrollArea*>(grid->Peer())->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(cell.Left + 3, cell.Top + 3),
                      viewport->mapToGlobal(QPoint(cell.Left + 3, cell.Top + 3)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_EQ(grid->Col(), 2);
}

TEST_F(GridTest, ALongGridScrollsWithItsFixedRowInPlace) {
    grid->SetRowCount(100001);
    grid->SetCells(0, 0, QStringLiteral("Index"));
    grid->SetCells(0, 100000, QStringLiteral("99999"));
    // Clicking row 100000 scrolls it into view, so TopRow lands near the end while row 0 stays at
    // the top.
    EXPECT_TRUE(ClickCell(grid, 1, 100000));
    EXPECT_GT(grid->TopRow(), 99000);
    EXPECT_EQ(grid->CellRect(0, 0).Top, 0);  // pinned
    int col = -1;
    int row = -1;
    // The rectangle is taken after scrolling, so mapping a point 1 pixel inside it back to row
    // 100000 checks that MouseToCell allows for the scroll offset.
    const TRect last = grid->CellRect(0, 100000);
    ASSERT_TRUE(grid->MouseToCell(last.Left + 1, last.Top + 1, col, row));
    EXPECT_EQ(row, 100000);
    EXPECT_FALSE(Grab(grid).isNull());
}

}  // namespace
