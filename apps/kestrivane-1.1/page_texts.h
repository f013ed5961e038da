// The texts of the main window's pages that need no window: numbers as the Status, Event List and
// Event Summary pages show them, the event filter's categories and the event list's pages. Every
// number keeps the point as its decimal separator whatever the locale.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/layouts.h"

namespace kestrivane11 {

// The buffer every page formats a number into (at most 24 characters).
constexpr size_t kTextSize = 25;
using CellText = std::array<char, kTextSize>;

// printf into a cell text, cut to its size, in the C locale.
void FormatCell(CellText& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The unit texts of the library's formatters, from the device's integer units.
std::string CurrentText(double nanoamperes);       // FormatCurrent of the value / 1000
std::string ChargeText(double nanoampereSeconds);  // FormatCharge of the value / 1000
// FormatTime of a duration in microseconds. Durations of 2^31 us and more, which the formatter's
// signed argument cannot hold, are shown in seconds from their unsigned value.
void DurationCell(CellText& out, uint32_t microseconds);
std::string DurationText(uint32_t microseconds);

// The Status page's start time: below 35 days the plain number of seconds, else the local date and
// time as "Wed Feb  5 00:00:00 1970" followed by a line feed.
std::string StartTimeText(uint32_t startTime);
// FormatElapsedTime; seconds beyond the signed 32-bit range are shown as its largest value.
std::string ElapsedTimeText(uint32_t seconds);

// The name of category k (1 to 16) of the description image: up to its first NUL, never past its
// 32 bytes; empty when it has none.
std::string CategoryName(const TestDescriptions& descriptions, int k);
// The event list's category column for each category byte 0 to 255: "Uncategorized" for 0, the
// name of categories 1 to 16 or "No Description" when it has none, and "No Description" for any
// byte above 16, which names no category.
std::vector<std::string> CategoryCellTexts(const TestDescriptions& descriptions);

// The categories the event filter offers after its four fixed items: each configured category
// (1 to min(num_event_types, 16)) whose name is not empty, in ascending order.
std::vector<int> NamedCategories(const TestConfig& config, const TestDescriptions& descriptions);

// The event list is shown in pages of this many entries.
constexpr int kEventPageSize = 100000;
// The range selector's items for a list of n entries: "0 to 99999", "100000 to 199999", ..., the
// last one ending at the list's last position.
std::vector<std::string> PageRangeTexts(size_t n);

// The columns 1 to 5 of one row of the event list for a record, by the kind of list shown.
enum class EventListKind { Scheduled, Triggered, Current };
// The kind of list a filter position shows: 0 scheduled, 1 triggered, 2 and above current events.
EventListKind ListKindOfFilter(int position);
struct EventRowTexts {
    CellText cells[6];          // 0 the entry's position in the list, 2 to 5 the record's values
    const char* category = "";  // column 1: "Scheduled", the category text, or empty (triggered)
    const char* Cell(int col) const { return col == 1 ? category : cells[col].data(); }
};
// categoryTexts: CategoryCellTexts of the description image (current-event lists only).
void MakeEventRow(EventListKind kind, int position, const EventRecord& record,
                  const std::vector<std::string>& categoryTexts, EventRowTexts& out);

}  // namespace kestrivane11
