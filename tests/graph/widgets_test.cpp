// The measurement panel and the vertical title strip.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QPushButton>

#include "graph/graph_measurement.h"
#include "graph/vertical_label.h"

namespace {

// Returns the widget in a grid cell, or null for an empty cell, since itemAtPosition gives no item
// there and it must not be dereferenced.
QWidget* At(QGridLayout* grid, int row, int column) {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// Only three of the four entries are taken, so a group's row holds its title in column 0 and name
// and value pairs in columns 1 to 6, with column 7 left empty.
TEST(GraphMeasurement, GroupsFillRowsOfAtMostThreeEntries) {
    GraphMeasurement panel;
    MeasurementGroup first, second;
    MeasurementEntry a("Total:", "0.00 uASec"), b("Average:", "0.00 uA"), c("Duration:", "0.00 sec"),
        d("Extra:", "x");
    for (MeasurementEntry* e : {&a, &b, &c, &d})
        panel.AddEntry(&first, e);
    EXPECT_EQ(first.m_entries.size(), 3);
    MeasurementEntry e("Total:", "0.00 uASec");
    panel.AddEntry(&second, &e);
    panel.SetGroupTitle(&second, "Selection");
    // Groups are laid out in the order added: the first on row 0, the second on row 1.
    panel.AddGroup(&first);
    panel.AddGroup(&second);

    QGridLayout* grid = panel.m_grid;
    EXPECT_EQ(At(grid, 0, 0), &first.m_title);
    EXPECT_EQ(At(grid, 0, 1), a.m_name);
    EXPECT_EQ(At(grid, 0, 2), a.m_value);
    EXPECT_EQ(At(grid, 0, 6), c.m_value);
    EXPECT_EQ(At(grid, 0, 7), nullptr);  // the fourth entry was not taken
    EXPECT_EQ(At(grid, 1, 0), &second.m_title);
    EXPECT_EQ(At(grid, 1, 2), e.m_value);
    // The title given through SetGroupTitle is shown wrapped in bold tags.
    EXPECT_EQ(second.m_title.text(), "<b>Selection</b>");
    // Cell (1, 1) holds the second group's entry name, which sits right-aligned against its value.
    EXPECT_EQ(grid->itemAtPosition(1, 1)->alignment(), Qt::AlignRight);
    // Titles and names are dimmed; values keep the text colour.
    EXPECT_EQ(a.m_name->palette().color(QPalette::WindowText), panel.palette().color(QPalette::Dark));
    EXPECT_EQ(a.m_value->palette().color(QPalette::WindowText), panel.palette().color(QPalette::WindowText));
    EXPECT_EQ(a.m_name->parent(), &panel);
    EXPECT_EQ(d.m_name->parent(), nullptr);  // still the entry's, deleted with it
}

TEST(VerticalLabelWidget, WidthFollowsTheRotatedTextAndTheButtonStaysSquare) {
    VerticalLabelWidget bar;
    bar.resize(100, 300);
    bar.show();
    for (const char* text : {"Capture", "A much longer selection title"}) {
        bar.SetText(text);
        const int thickness = bar.m_label->sizeHint().width();
        // The label's hint is the plain QLabel hint with width and height swapped, so the
        // thickness is the text's line height rather than its length.
        EXPECT_EQ(bar.m_label->sizeHint(), bar.m_label->QLabel::sizeHint().transposed());
        EXPECT_EQ(bar.width(), thickness) << text;
        EXPECT_EQ(bar.minimumWidth(), thickness);
        EXPECT_EQ(bar.maximumWidth(), thickness);
        EXPECT_EQ(bar.m_closeButton->width(), thickness);
        EXPECT_EQ(bar.m_closeButton->height(), thickness);
    }
    EXPECT_EQ(bar.m_closeButton->text(), "X");
    EXPECT_TRUE(bar.m_closeButton->isFlat());
    // Changing only the height passes to the label, which then spans all 420 pixels of the bar.
    bar.resize(bar.width(), 420);
    EXPECT_EQ(bar.m_label->height(), 420);
}

}  // namespace
