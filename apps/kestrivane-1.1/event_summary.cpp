/*
 * Builds the Event Summary page's statistics in one pass over the log records and turns one
 * category's accumulator into its column of texts. SummarizeEvents feeds each current event into
 * the accumulator its category byte selects and keeps count, sums, minima and maxima. Each new
 * event's time is compared with the previous event of that category. SummaryColumnTexts then
 * derives averages from those sums and formats them as seconds, durations, charges and currents.
 */
#include "event_summary.h"

#include "page_texts.h"

namespace kestrivane11 {

namespace {

void Extremes(uint32_t value, uint64_t& sum, uint32_t& min, uint32_t& max) {
    sum += value;
    if (value < min)
        min = value;
    if (value > max)
        max = value;
}

std::string Seconds(double tenths) {
    return FormatText("%.1f sec", tenths / 10.0);
}

}  // namespace

EventSummary SummarizeEvents(const EventRecord* records, uint32_t count) {
    EventSummary summary;
    for (uint32_t i = 0; i < count; ++i) {
        const EventRecord& record = records[i];
        // Only records of type kRecordCurrentEvent count, and only when their category is at most
        // kMaxCategories, so the index stays inside the summary array.
        if (record.type != kRecordCurrentEvent || record.category > kMaxCategories)
            continue;
        CategorySummary& a = summary[record.category];
        const uint32_t time = record.time;
        // The first event of a category has no predecessor, so it adds no interval.
        if (a.count > 0) {
            const uint32_t d = time - a.lastTime;
            if (d < a.betweenMin)
                a.betweenMin = d;
            if (d > a.betweenMax)
                a.betweenMax = d;
            a.betweenSum += uint64_t(int64_t(int32_t(d)));
        }
        ++a.count;
        // lastTime advances after the interval is taken, so the next event measures from this one.
        a.lastTime = time;
        Extremes(record.consumption, a.consumptionSum, a.consumptionMin, a.consumptionMax);
        Extremes(record.duration, a.durationSum, a.durationMin, a.durationMax);
        Extremes(record.max_current, a.peakSum, a.peakMin, a.peakMax);
    }
    return summary;
}

std::array<std::string, kSummaryRows> SummaryColumnTexts(const CategorySummary& a) {
    std::array<std::string, kSummaryRows> rows;
    rows[0] = FormatText("%u", a.count);
    for (int r = 1; r < kSummaryRows; ++r)
        rows[size_t(r)] = "NA";
    if (a.count == 0)
        return rows;
    if (a.count >= 2) {
        rows[1] = Seconds(double(a.betweenMin));
        rows[2] = Seconds(double(a.betweenMax));
        // The average interval divides by count - 1, the number of gaps. For example, times 10, 30
        // and 70 give gaps 20 and 40, sum 60, 60 / 2 = 30, shown as "3.0 sec".
        rows[3] = Seconds(double(a.betweenSum / uint64_t(a.count - 1)));
    }
    rows[4] = DurationText(a.durationMin);
    rows[5] = DurationText(a.durationMax);
    // The duration average is an integer division, and its fraction is dropped before
    // DurationText.
    rows[6] = DurationText(uint32_t(a.durationSum / a.count));
    rows[7] = ChargeText(double(a.consumptionMin));
    rows[8] = ChargeText(double(a.consumptionMax));
    rows[9] = ChargeText(double(a.consumptionSum) / double(a.count));
    rows[10] = CurrentText(double(a.peakMin));
    rows[11] = CurrentText(double(a.peakMax));
    rows[12] = CurrentText(double(a.peakSum) / double(a.count));
    return rows;
}

}  // namespace kestrivane11
