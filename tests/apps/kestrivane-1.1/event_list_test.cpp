// The Event List page on a log the facade holds: the filter and the list each item shows, pages
// of 100000 entries, the title rows, and a log that no longer matches its lists.
#include <cstring>

#include "device/errors.h"
#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;

EventRecord Event(uint8_t type, uint8_t category, uint32_t time) {
    EventRecord r{};
    r.type = type;
    r.category = category;
    r.time = time;
    r.duration = 1000;
    r.consumption = 500;
    r.max_current = 1500;
    return r;
}

class EventListTest : public Main11Test {
protected:
    KvanData& Data() { return *w->Device->GetData(); }

    void SetCategories(std::initializer_list<const char*> names) {
        Data().mt304.Image().num_event_types = uint8_t(names.size());
        int k = 0;
        for (const char* name : names)
            WriteFixedText(Data().mt305.Image().description[k++], name);
    }
    // Puts a log into the facade as a completed read leaves it.
    void Complete(const std::vector<EventRecord>& records) {
        cMT303& log = Data().mt303;
        log.Resize(uint32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i)
            log.Record(uint32_t(i)) = records[i];
        w->OnLogReadComplete();
    }
    // n current events of category 0.
    void CompleteWithCurrentEvents(uint32_t n) {
        cMT303& log = Data().mt303;
        log.Resize(n);
        for (uint32_t i = 0; i < n; ++i)
            log.Record(i) = Event(0, 0, i);
        w->OnLogReadComplete();
    }
};

TEST_F(EventListTest, EachFilterItemShowsItsOwnCategoryAlsoAfterAnUnnamedOne) {
    MakeAndShow();
    SetCategories({"A", "", "C"});
    w->FillEventFilter();
    EXPECT_EQ(Items(w->EventFilterCB), (QStringList{"Show Scheduled Events", "Show Triggered Events",
                                                    "Show All Current Events", "Uncategorized", "A", "C"}));
    EXPECT_EQ(w->EventFilterCB->ItemIndex(), 2);
    Complete({Event(0, 3, 10), Event(0, 1, 20), Event(1, 0, 30), Event(0, 2, 40), Event(0, 3, 50),
              Event(2, 0, 60), Event(0, 0, 70), Event(0, 17, 80)});
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "8");
    EXPECT_EQ(Column(w->EventListGrid, 1),
              (QStringList{"Category", "C", "A", "No Description", "C", "Uncategorized", "No Description"}));

    struct Case {
        int item;
        QStringList column0, column1, column2;
    } cases[] = {
        {5, {"Index", "0", "1"}, {"Category", "C", "C"}, {"Time", "1.0 sec", "5.0 sec"}},
        {4, {"Index", "0"}, {"Category", "A"}, {"Time", "2.0 sec"}},
        {3, {"Index", "0"}, {"Category", "Uncategorized"}, {"Time", "7.0 sec"}},
        {0, {"Index", "0"}, {"Format", "Scheduled"}, {"Time", "3.0 sec"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Select(w->EventFilterCB, c.item));
        EXPECT_EQ(Column(w->EventListGrid, 0), c.column0) << c.item;
        EXPECT_EQ(Column(w->EventListGrid, 1), c.column1) << c.item;
        EXPECT_EQ(Column(w->EventListGrid, 2), c.column2) << c.item;
        EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), QString::number(c.column0.size() - 1));
    }
    EXPECT_EQ(Row(w->EventListGrid, 0),
              (QStringList{"Index", "Format", "Time", "Average", "Quiescent", "Peak Value"}));
    // The triggered list writes no titles and leaves no text of the rows before.
    ASSERT_TRUE(Select(w->EventFilterCB, 2));
    ASSERT_TRUE(Select(w->EventFilterCB, 1));
    EXPECT_EQ(Row(w->EventListGrid, 0),
              (QStringList{"Index", "Category", "Time", "Duration", "Total", "Peak Value"}));
    EXPECT_EQ(Row(w->EventListGrid, 1), (QStringList{"0", "", "6.0 sec", "", "", ""}));
    EXPECT_EQ(w->EventListGrid->RowCount(), 2);

    // No item reaches past the categories; the page stays as it was.
    const QStringList before = Row(w->EventListGrid, 1);
    EXPECT_THROW(w->GetEventList(w->Device->GetLogData(), 6), KyException);
    EXPECT_THROW(w->GetEventList(w->Device->GetLogData(), -1), KyException);
    EXPECT_EQ(Row(w->EventListGrid, 1), before);
}

TEST_F(EventListTest, PagesOfAHundredThousandEntries) {
    MakeAndShow();
    w->FillEventFilter();
    CompleteWithCurrentEvents(99999);
    EXPECT_FALSE(w->EventRangeSelectCB->Visible());
    EXPECT_EQ(w->EventListGrid->RowCount(), 100000);
    EXPECT_EQ(w->EventListGrid->Cells(0, 99999), "99998");

    CompleteWithCurrentEvents(100000);
    EXPECT_TRUE(w->EventRangeSelectCB->Visible());
    EXPECT_EQ(Items(w->EventRangeSelectCB), QStringList{"0 to 99999"});
    EXPECT_EQ(w->EventListGrid->RowCount(), 100001);
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), "100000");

    CompleteWithCurrentEvents(100001);
    EXPECT_EQ(Items(w->EventRangeSelectCB), (QStringList{"0 to 99999", "100000 to 100000"}));
    EXPECT_EQ(w->EventRangeSelectCB->ItemIndex(), 0);
    EXPECT_EQ(w->EventListGrid->RowCount(), 100001);
    EXPECT_EQ(w->EventListGrid->Cells(0, 100000), "99999");
    ASSERT_TRUE(Select(w->EventRangeSelectCB, 1));
    EXPECT_EQ(w->EventListGrid->RowCount(), 2);
    EXPECT_EQ(Row(w->EventListGrid, 1), (QStringList{"100000", "Uncategorized", "10000.0 sec", "1.000 msec",
                                                     "500 nA*sec", "1.500 uA"}));
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), "100001");

    // A shorter list: the selector goes.
    ASSERT_TRUE(Select(w->EventFilterCB, 0));
    EXPECT_FALSE(w->EventRangeSelectCB->Visible());
    EXPECT_EQ(w->EventListGrid->RowCount(), 1);
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), "0");
    // A page of the selector's older items past the end of the list shown: the title row alone.
    ASSERT_TRUE(Select(w->EventFilterCB, 2));
    CompleteWithCurrentEvents(5);
    w->EventRangeSelectCB->SetItemIndex(1);
    w->EventRangeSelectCBChange(w->EventRangeSelectCB);
    EXPECT_EQ(w->EventListGrid->RowCount(), 1);
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), "5");
}

TEST_F(EventListTest, ListsOfAnEarlierLogNeverReachPastTheTablesCount) {
    MakeAndShow();
    w->FillEventFilter();
    Complete({Event(0, 1, 1), Event(0, 1, 2), Event(0, 1, 3), Event(0, 1, 4)});
    // A failed read left a shorter table behind the lists of the last completed one.
    Data().mt303.Resize(2);
    ASSERT_TRUE(Select(w->EventFilterCB, 2));
    EXPECT_EQ(w->EventListGrid->RowCount(), 5);
    // The table was made anew: its two records are empty ones.
    EXPECT_EQ(Row(w->EventListGrid, 2),
              (QStringList{"1", "Uncategorized", "0.0 sec", "0 usec", "0 nA*sec", "0 nA"}));
    EXPECT_EQ(Row(w->EventListGrid, 3), (QStringList{"2", "", "", "", "", ""}));
    EXPECT_EQ(Row(w->EventListGrid, 4), (QStringList{"3", "", "", "", "", ""}));
    w->UpdateSummary();
    EXPECT_EQ(w->SummaryGrid->Cells(1, 1), "2");
}

TEST_F(EventListTest, CategoriesAboveSixteenIndexNothing) {
    MakeAndShow();
    for (uint8_t n : {17, 255}) {
        Data().mt304.Image().num_event_types = n;
        for (int k = 0; k < 16; ++k)
            std::snprintf(Data().mt305.Image().description[k], 32, "Cat %d", k + 1);
        w->FillEventFilter();
        EXPECT_EQ(w->EventFilterCB->Items->Count(), 20) << int(n);
        Complete({Event(0, 16, 1), Event(0, 17, 2), Event(0, 255, 3), Event(1, 255, 4)});
        EXPECT_EQ(Column(w->EventListGrid, 1),
                  (QStringList{"Category", "Cat 16", "No Description", "No Description"}));
        ASSERT_TRUE(Select(w->EventFilterCB, 19));
        EXPECT_EQ(Column(w->EventListGrid, 1), (QStringList{"Category", "Cat 16"}));
        // The summary has columns for 16 categories and no accumulator for the others.
        EXPECT_EQ(w->SummaryGrid->Cells(17, 0), "Cat 16");
        EXPECT_EQ(w->SummaryGrid->Cells(17, 1), "1");
        EXPECT_EQ(w->SummaryGrid->Cells(1, 1), "0");
    }
}

}  // namespace
