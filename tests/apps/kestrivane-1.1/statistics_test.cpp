// The Event Summary's statistics against the main program 2.0's: the 1.1 page sums the current
// events in one pass by their category byte, the 2.0 page each category's current events through
// the sorted view. On logs of categories 0 to 16 whose times never go back, with scheduled,
// triggered and unknown records among the events in every other round, they agree, field by field
// and in every text of the column.
#include <gtest/gtest.h>

#include <random>

#include "event_models.h"
#include "event_summary.h"
#include "kvan/kvan.h"

namespace {

using kestrivane11::CategorySummary;

CategorySummary FromMain20(const kestrivane::CategoryStatistics& s) {
    CategorySummary c;
    c.count = s.count;
    c.lastTime = s.lastTime;
    c.betweenSum = s.gapSum;
    c.betweenMin = s.count > 1 ? s.gapMinimum : 0xFFFFFFFF;
    c.betweenMax = s.gapMaximum;
    c.consumptionSum = s.consumptionSum;
    c.consumptionMin = s.consumptionMinimum;
    c.consumptionMax = s.consumptionMaximum;
    c.durationSum = s.durationSum;
    c.durationMin = s.durationMinimum;
    c.durationMax = s.durationMaximum;
    c.peakSum = s.peakSum;
    c.peakMax = s.peakMaximum;
    c.peakMin = s.peakMinimum;
    return c;
}

TEST(StatisticsTest, TheOnePassAgreesWithTheMainProgram20) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const uint32_t n = round == 0 ? 0 : random() % 3000;
        cMT303 log(nullptr);
        log.Resize(n);
        uint32_t time = 0;
        for (uint32_t i = 0; i < n; ++i) {
            time += random() % 50;
            EventRecord& r = log.Record(i);
            r.type = round % 2 == 0 ? uint8_t(kRecordCurrentEvent) : uint8_t(random() % 4);
            r.category = uint8_t(random() % (round < 10 ? 17 : 3));
            r.time = time;
            r.duration = random() % 100000;
            r.consumption = random();
            r.max_current = random() % 5000000;
        }
        LogData view;
        view.Build(log);
        kestrivane::Statistics main20;
        kestrivane::ComputeCategoryStatistics(log, view, main20);
        const kestrivane11::EventSummary main11 =
            kestrivane11::SummarizeEvents(log.Records(), log.GetCount());
        for (int k = 0; k <= kMaxCategories; ++k) {
            const CategorySummary expected = FromMain20(main20[k]);
            const CategorySummary& got = main11[size_t(k)];
            SCOPED_TRACE(testing::Message() << "round " << round << " category " << k);
            EXPECT_EQ(got.count, expected.count);
            if (got.count == 0)
                continue;
            EXPECT_EQ(got.betweenSum, expected.betweenSum);
            EXPECT_EQ(got.betweenMax, expected.betweenMax);
            EXPECT_EQ(got.consumptionSum, expected.consumptionSum);
            EXPECT_EQ(got.durationSum, expected.durationSum);
            EXPECT_EQ(got.peakSum, expected.peakSum);
            EXPECT_EQ(kestrivane11::SummaryColumnTexts(got), kestrivane11::SummaryColumnTexts(expected));
        }
    }
}

}  // namespace
