/*
 * Checks how LogData indexes the records of a cMT303 event log into twenty lists of record
 * positions: scheduled, triggered and current records at indices 0 to 2, then one list for each
 * category 0 to 16 at index 3 plus the category. Records of other types are filed nowhere, and
 * current events whose category is above 16 appear only in the current list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/errors.h"
#include "device/event_log.h"
#include "device/log_data.h"
#include "support/caught.h"

namespace {

using List = std::vector<uint32_t>;

// A log of records given as (type, category) pairs.
void Fill(cMT303& log, const std::vector<std::pair<uint8_t, uint8_t>>& records) {
    // Resize sets the record count first, because Record(i) indexes into the storage it creates.
    log.Resize(static_cast<uint32_t>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        log.Record(static_cast<uint32_t>(i)).type = records[i].first;
        log.Record(static_cast<uint32_t>(i)).category = records[i].second;
    }
}

TEST(LogDataTest, SortsRecordsByKindAndCategory) {
    cMT303 log(nullptr);
    Fill(log,
         {{kRecordScheduled, 0}, {kRecordCurrentEvent, 2}, {kRecordTriggered, 0}, {kRecordCurrentEvent, 0}});
    LogData view;
    BuildLogData(view, log);
    EXPECT_EQ(view.GetList(LogData::kScheduledList), List{0});
    EXPECT_EQ(view.GetList(LogData::kTriggeredList), List{2});
    EXPECT_EQ(view.GetList(LogData::kCurrentList), (List{1, 3}));
    // Index 3 + 2 is the list for category 2, holding position 1, the only current event of that
    // category.
    EXPECT_EQ(view.GetList(3 + 2), List{1});
    EXPECT_EQ(view.GetList(3 + 0), List{3});
    for (int k : {1, 3, 16})
        EXPECT_TRUE(view.Category(k).empty()) << k;
}

TEST(LogDataTest, CategoriesAboveSixteenIndexNoListAndOtherTypesNone) {
    cMT303 log(nullptr);
    Fill(log, {{kRecordCurrentEvent, 16},
               {kRecordCurrentEvent, 17},
               {kRecordCurrentEvent, 255},
               {3, 1},
               {0xFF, 16},
               {kRecordCurrentEvent, 16}});
    LogData view;
    view.Build(log);
    // Index 19 is 3 + 16, the last list.
    EXPECT_EQ(view.GetList(19), (List{0, 5})) << "category 16 is the last list";
    EXPECT_EQ(view.Current(), (List{0, 1, 2, 5}));
    EXPECT_TRUE(view.Scheduled().empty());
    EXPECT_TRUE(view.Triggered().empty());
    // Of the six records only the two current events of category 16 land in category lists; 17 and
    // 255 are left out, as are types 3 and 0xFF.
    size_t filed = 0;
    for (int k = 0; k <= 16; ++k)
        filed += view.Category(k).size();
    EXPECT_EQ(filed, 2u);
}

TEST(LogDataTest, RebuildStartsOverAndAnEmptyLogGivesEmptyLists) {
    cMT303 log(nullptr);
    Fill(log, {{kRecordCurrentEvent, 1}, {kRecordScheduled, 0}});
    LogData view;
    view.Build(log);
    // A second Build clears the lists before refilling them, so each position appears once.
    view.Build(log);
    EXPECT_EQ(view.Current(), List{0}) << "nothing doubled";
    EXPECT_EQ(view.Category(1), List{0});

    // Covers both a log that was never resized and one resized to zero records.
    for (auto empty : {0, 1}) {
        cMT303 other(nullptr);
        if (empty)
            other.Resize(0);
        view.Build(other);
        for (int i = 0; i < LogData::kListCount; ++i)
            EXPECT_TRUE(view.GetList(i).empty()) << i;
    }
}

TEST(LogDataTest, OnlyTwentyListsExist) {
    LogData view;
    // Indices below 0 or from kListCount up throw instead of reading past the list array.
    for (int index : {-1, 20, 21, 1000})
        EXPECT_EQ(Thrown([&] { view.GetList(index); }), "Invalid category index") << index;
    EXPECT_NO_THROW(view.GetList(19));
}

}  // namespace
