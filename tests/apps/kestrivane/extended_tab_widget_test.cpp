/*
 * Tests for ExtendedTabWidget. A fixture builds four pages next to a side bar and finds each
 * page's button by its title text. The tests check which page is current and which button is
 * checked. They also check the fallback to the first page when an index is out of range or the
 * current page's button is hidden or shown, that the title and icon setters act on the current
 * page, and how an inserted untitled page is named.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>

#include "extended_tab_widget.h"

namespace {

using kestrivane::ExtendedTabWidget;

// A container with four pages, as the main window builds it.
class Container : public ::testing::Test {
protected:
    Container() : tabs(new ExtendedTabWidget(&owner)) {
        tabs->SetupSideBar(new QLabel("bottom"));
        for (int i = 0; i < 4; ++i) {
            pages[i] = new QWidget;
            tabs->addPage(pages[i], QIcon(), QString("  Page%1").arg(i), "#CCC");
        }
        owner.show();
    }
    // The match is on the exact title, leading spaces included, so a button whose text differs is
    // not found and nullptr comes back.
    QAbstractButton* Button(int i) const {
        for (auto* b : tabs->findChildren<QAbstractButton*>())
            if (b->text() == QString("  Page%1").arg(i))
                return b;
        return nullptr;
    }

    QWidget owner;
    ExtendedTabWidget* tabs;
    // Kept so the tests can hand the same widgets to SetPageVisible and read their window titles.
    QWidget* pages[4];
};

TEST_F(Container, FirstPageStaysCurrentAndItsButtonChecked) {
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Button(0)->isChecked());
    EXPECT_FALSE(Button(1)->isChecked());
    EXPECT_EQ(tabs->pageTitleList(), (QStringList{"  Page0", "  Page1", "  Page2", "  Page3"}));
    EXPECT_EQ(tabs->accentColors().size(), 4);
}

TEST_F(Container, ButtonClickAndIndexSelectPagesOutOfRangeFallsBackToFirst) {
    QSignalSpy changed(tabs, &ExtendedTabWidget::currentIndexChanged);
    Button(2)->click();
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_TRUE(Button(2)->isChecked());
    tabs->setCurrentIndex(2);  // the current page again: nothing
    tabs->setCurrentIndex(-1);
    EXPECT_EQ(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(3);
    tabs->setCurrentIndex(4);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Four changes: the click to 2, -1 falling back to 0, 3, and 4 falling back to 0; setting 2
    // while it is already current emits nothing.
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 0);
    EXPECT_EQ(changed.at(3).at(0).toInt(), 0);
}

TEST_F(Container, HidingOrShowingTheCurrentPageButtonFallsBackToTheFirstPage) {
    QSignalSpy changed(tabs, &ExtendedTabWidget::currentIndexChanged);
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(tabs->SetPageVisible(pages[2], false));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Button(0)->isChecked());
    EXPECT_FALSE(Button(2)->isVisible());
    // One change to 2 from setCurrentIndex, then one back to 0 when page 2's button is hidden.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last().at(0).toInt(), 0);

    tabs->setCurrentIndex(3);
    EXPECT_TRUE(tabs->SetPageVisible(pages[3], true));  // visible, but current: still falls back
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Button(3)->isVisible());

    QWidget stranger;
    EXPECT_FALSE(tabs->SetPageVisible(&stranger, false));
    EXPECT_EQ(tabs->IndexOfPage(&stranger), -1);
}

TEST_F(Container, PageTitleAndIconSettersFollowTheCurrentPage) {
    QSignalSpy titles(tabs, &ExtendedTabWidget::pageTitleChanged);
    tabs->setCurrentIndex(1);
    tabs->setPageTitle("renamed");
    EXPECT_EQ(pages[1]->windowTitle(), "renamed");
    // Index 9 is past the four pages, so no title changes and the count stays at the one rename
    // above.
    tabs->setPageTitle(9, "nothing");
    EXPECT_EQ(titles.count(), 1);
    const QIcon icon = tabs->style()->standardIcon(QStyle::SP_DirIcon);
    tabs->setPageIcon(icon);
    EXPECT_FALSE(tabs->pageIcon().isNull());
    // A list shorter than the page count renames only the first two pages and leaves the others as
    // they were.
    tabs->setPageTitleList({"a", "b"});
    EXPECT_EQ(tabs->pageTitleList(), (QStringList{"a", "b", "  Page2", "  Page3"}));
}

TEST(ExtendedTabWidgetInsert, AnUntitledPageIsNamedByItsIndexAndGetsTheStandardIcon) {
    QWidget owner;
    ExtendedTabWidget tabs(&owner);
    tabs.SetupSideBar(new QWidget);
    for (int i = 0; i < 3; ++i)
        tabs.addPage(new QWidget, QIcon(), "titled");
    auto* page = new QWidget;
    // Inserted at index 3 with no title or icon, after three titled pages, so its name comes from
    // that index.
    tabs.insertPage(3, page);
    EXPECT_EQ(page->windowTitle(), "Page 3");
    EXPECT_FALSE(page->windowIcon().isNull());
    EXPECT_GT(tabs.sizeHint().width(), 0);
}

}  // namespace
