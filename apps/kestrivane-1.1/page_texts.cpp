/*
 * Turns the device's integer readings into the texts the main window's pages show. The
 * printf-style formatters run under a ScopedCLocale guard so that a fraction is written with a
 * point. Values the device keeps in nano-units are divided by 1000 before they go to the library
 * formatters. Unsigned 32-bit values too large for those formatters' signed arguments are handled
 * on their own. Category names go into a 256-entry table indexed by an event record's category
 * byte, from which each event row takes its category text.
 */
#include "page_texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "device/c_locale.h"
#include "device/text.h"

namespace kestrivane11 {

namespace {

constexpr uint32_t kStartTimeIsDate = 3024000;  // 35 days in seconds
constexpr uint32_t kLargestSigned = 0x7FFFFFFF;

}  // namespace

void FormatCell(CellText& out, const char* format, ...) {
    // vsnprintf cuts the text to out.size() - 1 characters and ends it with a NUL, so a
    // 30-character result keeps its first 24 characters.
    const ScopedCLocale point;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
}

std::string FormatText(const char* format, ...) {
    const ScopedCLocale point;
    CellText out;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    return out.data();
}

std::string CurrentText(double nanoamperes) {
    CellText out;
    // The formatter gets the value divided by 1000: 2500 nA is passed as 2.5.
    return FormatCurrent(nanoamperes / 1000.0, out.data(), out.size());
}

std::string ChargeText(double nanoampereSeconds) {
    CellText out;
    return FormatCharge(nanoampereSeconds / 1000.0, out.data(), out.size());
}

void DurationCell(CellText& out, uint32_t microseconds) {
    // 3000000000 us is above 2147483647 and shows as "3000.000 sec"; 2147483647 itself still goes
    // to FormatTime.
    if (microseconds > kLargestSigned)
        FormatCell(out, "%.3f sec", double(microseconds) / 1000000.0);
    else
        FormatTime(int32_t(microseconds), out.data(), out.size());
}

std::string DurationText(uint32_t microseconds) {
    CellText out;
    DurationCell(out, microseconds);
    return out.data();
}

std::string StartTimeText(uint32_t startTime) {
    // 3023999 shows as "3023999"; from 3024000 on, the value is taken as seconds of a time_t.
    if (startTime < kStartTimeIsDate)
        return FormatText("%i", int(startTime));
    // The whole unsigned range is a date: time_t is 64 bits wide.
    const time_t moment = time_t(startTime);
    struct tm local;
    char text[64];
    // If the value cannot be converted to local time or to text, the raw unsigned number is shown
    // instead.
    if (!localtime_r(&moment, &local) || !asctime_r(&local, text))
        return FormatText("%u", startTime);
    return text;
}

std::string ElapsedTimeText(uint32_t seconds) {
    CellText out;
    // The value is clamped before the signed cast: 4000000000 is passed as 2147483647.
    return FormatElapsedTime(int32_t(seconds > kLargestSigned ? kLargestSigned : seconds), out.data(),
                             out.size());
}

std::string CategoryName(const TestDescriptions& descriptions, int k) {
    // The bounds check keeps description[k - 1] inside the table.
    if (k < 1 || k > kMaxCategories)
        return std::string();
    return ReadFixedText(descriptions.description[k - 1]);
}

std::vector<std::string> CategoryCellTexts(const TestDescriptions& descriptions) {
    // 256 entries, so that any category byte of a record indexes this table; entries above
    // kMaxCategories keep "No Description".
    std::vector<std::string> texts(256, "No Description");
    texts[0] = "Uncategorized";
    for (int k = 1; k <= kMaxCategories; ++k) {
        std::string name = CategoryName(descriptions, k);
        if (!name.empty())
            texts[size_t(k)] = std::move(name);
    }
    return texts;
}

std::vector<int> NamedCategories(const TestConfig& config, const TestDescriptions& descriptions) {
    std::vector<int> categories;
    // Only the first byte is tested: a name is empty exactly when that byte is NUL.
    for (int k = 1; k <= UsedCategories(config); ++k)
        if (descriptions.description[k - 1][0] != '\0')
            categories.push_back(k);
    return categories;
}

std::vector<std::string> PageRangeTexts(size_t n) {
    std::vector<std::string> texts;
    for (size_t first = 0; first < n; first += kEventPageSize) {
        // For n = 250000 this gives "0 to 99999", "100000 to 199999" and "200000 to 249999"; for n
        // = 0 the list is empty.
        const size_t last = std::min(n, first + kEventPageSize) - 1;
        texts.push_back(FormatText("%i to %i", int(first), int(last)));
    }
    return texts;
}

EventListKind ListKindOfFilter(int position) {
    if (position == 0)
        return EventListKind::Scheduled;
    if (position == 1)
        return EventListKind::Triggered;
    return EventListKind::Current;
}

void MakeEventRow(EventListKind kind, int position, const EventRecord& record,
                  const std::vector<std::string>& categoryTexts, EventRowTexts& out) {
    // cells[1] is not written: Cell(1) returns the category pointer instead.
    FormatCell(out.cells[0], "%i", position);
    // The tenth of a second at any magnitude, as the CSV report writes the time.
    char tenths[16];
    // The record's time goes to FormatTenths as an unsigned count of tenths.
    FormatCell(out.cells[2], "%s sec", FormatTenths(uint32_t(record.time), tenths, sizeof tenths));
    switch (kind) {
        case EventListKind::Scheduled:
            // The category pointers are string literals here, but in the Current case the pointer
            // points into categoryTexts, which must outlive the row.
            out.category = "Scheduled";
            FormatCurrent(double(uint32_t(record.duration)) / 1000.0, out.cells[3].data(), kTextSize);
            FormatCurrent(double(uint32_t(record.consumption)) / 1000.0, out.cells[4].data(), kTextSize);
            FormatCurrent(double(uint32_t(record.max_current)) / 1000.0, out.cells[5].data(), kTextSize);
            break;
        case EventListKind::Current:
            // This indexing needs the 256-entry table from CategoryCellTexts.
            out.category = categoryTexts[record.category].c_str();
            DurationCell(out.cells[3], record.duration);
            FormatCharge(double(uint32_t(record.consumption)) / 1000.0, out.cells[4].data(), kTextSize);
            FormatCurrent(double(uint32_t(record.max_current)) / 1000.0, out.cells[5].data(), kTextSize);
            break;
        case EventListKind::Triggered:
            out.category = "";
            // Triggered rows keep their position and time; columns 3 to 5 are emptied.
            for (int c = 3; c <= 5; ++c)
                out.cells[c][0] = '\0';
            break;
    }
}

}  // namespace kestrivane11
