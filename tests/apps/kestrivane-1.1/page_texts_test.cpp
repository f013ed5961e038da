// The pages' texts and statistics that need no window: event list rows, page ranges, the filter's
// categories and the Event Summary's accumulators, against literal texts and a plain reference.
#include <gtest/gtest.h>

#include <cstring>

#include "event_summary.h"
#include "page_texts.h"
#include "support/comma_locale.h"

namespace {

using namespace kestrivane11;

// Value-initialises the record, so every field not passed here stays zero, and maps the peak
// argument onto max_current.
EventRecord Record(uint8_t type, uint8_t category, uint32_t time, uint32_t duration = 0,
                   uint32_t consumption = 0, uint32_t peak = 0) {
    EventRecord r{};
    r.type = type;
    r.category = category;
    r.time = time;
    r.duration = duration;
    r.consumption = consumption;
    r.max_current = peak;
    return r;
}

// Fills description slots in order, so slot k holds the name of category k+1 (Wake is category 1
// in the row test), and an empty string leaves its slot all zero.
TestDescriptions Names(std::initializer_list<const char*> names) {
    TestDescriptions d{};
    int k = 0;
    // strncpy pads shorter names with NULs but writes no NUL after a 32-character name, which is
    // how the row test gets a name that fills its field.
    for (const char* name : names)
        std::strncpy(d.description[k++], name, 32);
    return d;
}

// Builds the category texts from the names the way the page would, then reads back exactly the six
// cells 0 to 5 so a row compares as one vector.
std::vector<std::string> Row(EventListKind kind, int position, const EventRecord& record,
                             const TestDescriptions& names = TestDescriptions{}) {
    const std::vector<std::string> categoryTexts = CategoryCellTexts(names);
    EventRowTexts row;
    MakeEventRow(kind, position, record, categoryTexts, row);
    std::vector<std::string> cells;
    for (int c = 0; c < 6; ++c)
        cells.push_back(row.Cell(c));
    return cells;
}

// Times are in tenths of a second, so 12345 shows as 1234.5 sec; a scheduled row shows its
// duration and consumption fields as currents, so 1500 reads 1.500 uA where an event row would
// read 1.500 msec.
TEST(EventRowTest, EachKindOfListAndTheTextsOfItsColumns) {
    // Category 0 is Uncategorized whatever the names say; the empty second name makes category 2
    // fall back to No Description.
    const TestDescriptions names = Names({"Wake", "", "ThirtyTwoCharactersFillTheField!"});
    struct Case {
        EventListKind kind;
        int position;
        EventRecord record;
        std::vector<std::string> cells;
    } cases[] = {
        {EventListKind::Scheduled,
         0,
         Record(1, 0, 0, 1500, 999, 1234567),
         {"0", "Scheduled", "0.0 sec", "1.500 uA", "999 nA", "1.235 mA"}},
        {EventListKind::Current,
         7,
         Record(0, 0, 5, 999, 500, 999),
         {"7", "Uncategorized", "0.5 sec", "999 usec", "500 nA*sec", "999 nA"}},
        {EventListKind::Current,
         100000,
         Record(0, 1, 12345, 1000, 1500, 2000),
         {"100000", "Wake", "1234.5 sec", "1.000 msec", "1.500 uA*sec", "2.000 uA"}},
        // The tenth of a second at any magnitude: about 116 days, 3.2 years, the largest time.
        {EventListKind::Current,
         1,
         Record(0, 3, 123456789, 1000000, 0, 0),
         {"1", "ThirtyTwoCharactersFillTheField!", "12345678.9 sec", "1.000 sec", "0 nA*sec", "0 nA"}},
        {EventListKind::Current,
         6,
         Record(0, 0, 100224005),
         {"6", "Uncategorized", "10022400.5 sec", "0 usec", "0 nA*sec", "0 nA"}},
        {EventListKind::Scheduled,
         7,
         Record(1, 0, 1000000000),
         {"7", "Scheduled", "100000000.0 sec", "0 nA", "0 nA", "0 nA"}},
        {EventListKind::Current,
         8,
         Record(0, 0, 0xFFFFFFFFu),
         {"8", "Uncategorized", "429496729.5 sec", "0 usec", "0 nA*sec", "0 nA"}},
        // An unnamed category, and category bytes that name no category.
        {EventListKind::Current,
         2,
         Record(0, 2, 10),
         {"2", "No Description", "1.0 sec", "0 usec", "0 nA*sec", "0 nA"}},
        {EventListKind::Current,
         3,
         Record(0, 17, 10),
         {"3", "No Description", "1.0 sec", "0 usec", "0 nA*sec", "0 nA"}},
        {EventListKind::Current,
         4,
         Record(0, 255, 10),
         {"4", "No Description", "1.0 sec", "0 usec", "0 nA*sec", "0 nA"}},
        // A duration beyond the formatter's signed range stays a duration.
        {EventListKind::Current,
         5,
         Record(0, 0, 10, 0x80000000u, 0, 0),
         {"5", "Uncategorized", "1.0 sec", "2147.484 sec", "0 nA*sec", "0 nA"}},
        {EventListKind::Triggered, 9, Record(2, 1, 20, 5, 6, 7), {"9", "", "2.0 sec", "", "", ""}},
    };
    // Streams the position cell so a failing case can be told apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(Row(c.kind, c.position, c.record, names), c.cells) << c.cells[0];
}

// The expected texts use a point even while the process locale's decimal separator is a comma.
TEST(EventRowTest, NumbersKeepThePointInACommaLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    EXPECT_EQ(Row(EventListKind::Current, 1, Record(0, 0, 12345, 1000, 1500, 2000))[2], "1234.5 sec");
    EXPECT_EQ(Row(EventListKind::Current, 1, Record(0, 0, 12345, 1000, 1500, 2000))[3], "1.000 msec");
    // %3.3g keeps three significant digits, so 12.3456 becomes 12.3.
    EXPECT_EQ(FormatText("%3.3g %%", 12.3456), "12.3 %");
    const std::vector<EventRecord> log = {Record(0, 0, 100), Record(0, 0, 125)};
    // The two records are 25 tenths apart, so the one gap and its average both read 2.5 sec.
    EXPECT_EQ(SummaryColumnTexts(SummarizeEvents(log.data(), 2)[0])[1], "2.5 sec");
}

// Each page holds 100000 records and the last page ends at count minus 1, so 100001 records leave
// a page holding only record 100000.
TEST(PageRangeTest, PagesOfAHundredThousand) {
    // No records give no page at all, not an empty 0 to -1 range.
    EXPECT_TRUE(PageRangeTexts(0).empty());
    EXPECT_EQ(PageRangeTexts(99999), std::vector<std::string>{"0 to 99998"});
    EXPECT_EQ(PageRangeTexts(100000), std::vector<std::string>{"0 to 99999"});
    EXPECT_EQ(PageRangeTexts(100001), (std::vector<std::string>{"0 to 99999", "100000 to 100000"}));
    EXPECT_EQ(PageRangeTexts(250000),
              (std::vector<std::string>{"0 to 99999", "100000 to 199999", "200000 to 249999"}));
}

TEST(FilterCategoriesTest, NamedCategoriesWithinSixteen) {
    TestConfig config{};
    config.num_event_types = 3;
    // The count 3 admits categories 1 to 3 and drops the empty second name; D, category 4, lies
    // beyond the count.
    EXPECT_EQ(NamedCategories(config, Names({"A", "", "C", "D"})), (std::vector<int>{1, 3}));
    config.num_event_types = 0;
    EXPECT_TRUE(NamedCategories(config, Names({"A"})).empty());
    TestDescriptions all{};
    for (int k = 0; k < 16; ++k)
        std::snprintf(all.description[k], 32, "C%d", k + 1);
    // Any count above 16 is held to the 16 description slots.
    for (uint8_t n : {16, 17, 255}) {
        config.num_event_types = n;
        EXPECT_EQ(NamedCategories(config, all).size(), 16u) << int(n);
    }
    // A name that fills its field has no NUL and ends with the field.
    TestDescriptions full{};
    std::memset(full.description[0], 'x', 32);
    std::memset(full.description[1], 'y', 32);
    // The 32 x characters are returned without running on into the y characters of the next slot.
    EXPECT_EQ(CategoryName(full, 1), std::string(32, 'x'));
    // Category 17 has no slot, so its name is empty.
    EXPECT_EQ(CategoryName(full, 17), "");
}

// Summarises the records and returns the texts of one category, category 1 by default, since
// SummarizeEvents indexes its result by category number.
std::array<std::string, kSummaryRows> Column(const std::vector<EventRecord>& records, int category = 1) {
    return SummaryColumnTexts(SummarizeEvents(records.data(), uint32_t(records.size()))[size_t(category)]);
}

TEST(EventSummaryTest, TheTextsOfAColumn) {
    using Texts = std::array<std::string, kSummaryRows>;
    const std::string na = "NA";
    // Rows are count, then minimum, maximum and average of the gap between events, of duration, of
    // charge and of peak; with no events only the count is shown.
    EXPECT_EQ(Column({}), (Texts{"0", na, na, na, na, na, na, na, na, na, na, na, na}));
    // One event has no gap, so the three gap rows stay NA while minimum, maximum and average all
    // equal the single value.
    EXPECT_EQ(Column({Record(0, 1, 50, 1500, 2500, 3500)}),
              (Texts{"1", na, na, na, "1.500 msec", "1.500 msec", "1.500 msec", "2.500 uA*sec",
                     "2.500 uA*sec", "2.500 uA*sec", "3.500 uA", "3.500 uA", "3.500 uA"}));
    const Texts twoApart = Column({Record(0, 1, 100), Record(0, 1, 125)});
    EXPECT_EQ((std::vector<std::string>{twoApart[1], twoApart[2], twoApart[3]}),
              (std::vector<std::string>{"2.5 sec", "2.5 sec", "2.5 sec"}));
    // The sum 3 over two gaps is cut to 1 before the division by 10.
    const Texts three = Column({Record(0, 1, 0), Record(0, 1, 1), Record(0, 1, 3)});
    EXPECT_EQ((std::vector<std::string>{three[1], three[2], three[3]}),
              (std::vector<std::string>{"0.1 sec", "0.2 sec", "0.1 sec"}));
    // The average duration is cut to whole microseconds, the average charge is not.
    const Texts averages = Column({Record(0, 1, 0, 1, 1000), Record(0, 1, 1, 2, 2000)});
    EXPECT_EQ(averages[6], "1 usec");
    EXPECT_EQ((std::vector<std::string>{averages[7], averages[8], averages[9]}),
              (std::vector<std::string>{"1.000 uA*sec", "2.000 uA*sec", "1.500 uA*sec"}));
}

TEST(EventSummaryTest, OnlyCurrentEventsOfCategoriesUpToSixteenCount) {
    // Scheduled records carry an average current where events carry a duration; neither they,
    // triggered records nor records of an unknown type count in any category.
    const std::vector<EventRecord> log = {Record(1, 0, 10, 5000000, 4000, 6000),
                                          Record(2, 0, 20),
                                          Record(0, 0, 30, 100),
                                          Record(3, 1, 35, 7),
                                          Record(0, 5, 40),
                                          Record(0, 17, 50),
                                          Record(0, 255, 60),
                                          Record(1, 16, 70),
                                          Record(0, 0, 90, 300),
                                          Record(255, 0, 95, 999)};
    // The summary has a slot for each category 0 to 16, and only type-0 records reach it.
    const EventSummary summary = SummarizeEvents(log.data(), uint32_t(log.size()));
    EXPECT_EQ(summary[0].count, 2u);
    // The category-0 events at times 30 and 90 give the single gap of 60; the scheduled record at
    // 10 and the triggered one at 20 do not shorten it.
    EXPECT_EQ(summary[0].betweenMin, 60u);
    EXPECT_EQ(summary[0].betweenMax, 60u);
    EXPECT_EQ(summary[0].durationMin, 100u);
    EXPECT_EQ(summary[0].durationMax, 300u);
    // The type-3 record of category 1 is not a current event, so category 1 stays empty.
    EXPECT_EQ(summary[1].count, 0u);
    EXPECT_EQ(summary[5].count, 1u);
    // The record of category 16 is scheduled, so it is not counted.
    EXPECT_EQ(summary[16].count, 0u);
    uint32_t total = 0;
    for (const CategorySummary& s : summary)
        total += s.count;
    // The two category-0 events and the one of category 5 are all that count; categories 17 and
    // 255 fall outside every slot.
    EXPECT_EQ(total, 3u);
}

}  // namespace
