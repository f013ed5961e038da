// The Event Summary page's statistics: one pass over the event log in stored order with one
// accumulator per category byte 0 to 16, and the texts of a category's column. No window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/layouts.h"

namespace kestrivane11 {

struct CategorySummary {
    uint32_t count = 0;
    uint32_t lastTime = 0;  // time stamp of the category's latest record, 1/10 s
    uint64_t betweenSum = 0;
    uint32_t betweenMin = 0xFFFFFFFF;
    uint32_t betweenMax = 0;
    uint64_t consumptionSum = 0;
    uint32_t consumptionMin = 0xFFFFFFFF;
    uint32_t consumptionMax = 0;
    uint64_t durationSum = 0;
    uint32_t durationMin = 0xFFFFFFFF;
    uint32_t durationMax = 0;
    uint64_t peakSum = 0;
    uint32_t peakMax = 0;
    uint32_t peakMin = 0xFFFFFFFF;
};

using EventSummary = std::array<CategorySummary, kCategoryStatusEntries>;

// Current events only (record type 0) count, each in the accumulator its category byte names; the
// time between events is taken between consecutive events of one category, in log order, as a
// 32-bit difference added to the sum sign-extended. Scheduled and triggered records, records of any
// other type and events whose category byte is above 16 count nowhere.
EventSummary SummarizeEvents(const EventRecord* records, uint32_t count);

// Rows 1 to 13 of a category's column ("Num Occurances" to "Avg Peak Current"): rows 2 to 4 "NA"
// below two records, rows 5 to 13 "NA" without records.
constexpr int kSummaryRows = 13;
std::array<std::string, kSummaryRows> SummaryColumnTexts(const CategorySummary& summary);

}  // namespace kestrivane11
