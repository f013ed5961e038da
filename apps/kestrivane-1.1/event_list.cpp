// The Event List page (the list the filter selects, in pages of 100000 entries) and the Event
// Summary page (per-category statistics of the whole log).
#include <algorithm>

#include "device/errors.h"
#include "event_summary.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "page_texts.h"

namespace kestrivane11 {

namespace {

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

const char* const kScheduledTitles[6] = {"Index", "Format", "Time", "Average", "Quiescent", "Peak Value"};
const char* const kCurrentTitles[6] = {"Index", "Category", "Time", "Duration", "Total", "Peak Value"};

}  // namespace

// Indexes 0 to 2 pick the fixed lists and every later index picks a category list through
// m_filterCategories, shifted by three: index 5 reads m_filterCategories[2]. A negative index
// wraps to a large unsigned value and is refused by the same size check.
const LogData::List& TSDIAppForm::GetEventList(const LogData& lists, int index) const {
    switch (index) {
        case 0:
            return lists.Scheduled();
        case 1:
            return lists.Triggered();
        case 2:
            return lists.Current();
        default:
            break;
    }
    const unsigned item = unsigned(index) - 3u;
    if (item >= m_filterCategories.size())
        throw KyException("Invalid category index");
    return lists.Category(m_filterCategories[item]);
}

void TSDIAppForm::ShowEventPage(const LogData::List& list, int first, int count) {
    // A page that starts past the list (the filter was refilled under an older range) is empty.
    const size_t size = list.size();
    // A negative first also gives begin == size, so nothing is shown.
    const size_t begin = first < 0 ? size : std::min(size_t(first), size);
    // The count is clipped to what remains: a list of 250000 with first 200000 and count 100000
    // shows 50000 rows.
    const size_t shown = count > 0 ? std::min(size_t(count), size - begin) : 0;
    // Row 0 is the heading row, so data row i goes to grid row i + 1.
    EventListGrid->SetRowCount(int(shown) + 1);

    const int selected = EventFilterCB->ItemIndex();
    const EventListKind kind = ListKindOfFilter(selected);
    // A triggered list leaves the heading row's titles as they stand.
    if (kind != EventListKind::Triggered) {
        const char* const* titles = kind == EventListKind::Scheduled ? kScheduledTitles : kCurrentTitles;
        for (int c = 0; c < 6; ++c)
            EventListGrid->SetCells(c, 0, QString::fromLatin1(titles[c]));
    }

    const KvanData& data = *Device->GetData();
    const cMT303& log = data.mt303;
    // The lists may describe an earlier log than the table holds now (a failed read): a record
    // past the table's count is never reached.
    const uint32_t records = log.GetCount();
    const std::vector<std::string> categoryTexts = CategoryCellTexts(data.mt305.Image());
    EventRowTexts row;
    for (size_t i = 0; i < shown; ++i) {
        const size_t position = begin + i;
        const int r = int(i) + 1;
        const uint32_t record = list[position];
        // A record past the table gets only its position in the first column and blanks elsewhere,
        // so the row count still matches the page.
        if (record < records) {
            MakeEventRow(kind, int(position), log.Record(record), categoryTexts, row);
            for (int c = 0; c < 6; ++c)
                EventListGrid->SetCells(c, r, QString::fromUtf8(row.Cell(c)));
        } else {
            EventListGrid->SetCells(0, r, Text(FormatText("%i", int(position))));
            for (int c = 1; c < 6; ++c)
                EventListGrid->SetCells(c, r, QString());
        }
    }
    // The label counts the whole filtered list, not the page shown.
    NumFilteredEntriesLabel->SetCaption(Text(FormatText("%i", int(size))));
}

void TSDIAppForm::EventFilterCBChange(TObject*) {
    const LogData::List& list = GetEventList(Device->GetLogData(), EventFilterCB->ItemIndex());
    const size_t n = list.size();
    // A list shorter than one page needs no range selector and is shown whole. A list of exactly
    // kEventPageSize entries already gets the selector.
    if (n < size_t(kEventPageSize)) {
        EventRangeSelectCB->SetVisible(false);
        ShowEventPage(list, 0, int(n));
        return;
    }
    EventRangeSelectCB->Items->Clear();
    EventRangeSelectCB->SetVisible(true);
    for (const std::string& range : PageRangeTexts(n))
        EventRangeSelectCB->Items->Add(Text(range));
    EventRangeSelectCB->SetItemIndex(0);
    // After a refill, the selector and the grid both start at the first page.
    ShowEventPage(list, 0, kEventPageSize);
}

void TSDIAppForm::EventRangeSelectCBChange(TObject*) {
    const LogData::List& list = GetEventList(Device->GetLogData(), EventFilterCB->ItemIndex());
    // The product is taken in 64 bits so that a high item index times the page size cannot
    // overflow int. For example, item 2 with a list of 250000 gives first 200000 and count 50000.
    const int64_t first = int64_t(EventRangeSelectCB->ItemIndex()) * kEventPageSize;
    // When the list has shrunk below first, the count goes negative, and ShowEventPage then shows
    // an empty page.
    const int64_t count = std::min<int64_t>(int64_t(list.size()) - first, kEventPageSize);
    ShowEventPage(list, int(first), int(count));
}

void TSDIAppForm::UpdateSummary() {
    const KvanData& data = *Device->GetData();
    const cMT303& log = data.mt303;
    const EventSummary summary = SummarizeEvents(log.Records(), log.GetCount());
    const int categories = UsedCategories(data.mt304.Image());
    SummaryGrid->SetCells(1, 0, QStringLiteral("Uncategorized"));
    // Column j + 1 holds category j, from category 0 ("Uncategorized" in column 1) to the last
    // used category inclusive.
    for (int j = 0; j <= categories; ++j) {
        const int col = j + 1;
        // Only categories from 1 take their heading from the configured names; column 1 keeps its
        // fixed heading.
        if (j >= 1)
            SummaryGrid->SetCells(col, 0, Text(CategoryName(data.mt305.Image(), j)));
        const auto rows = SummaryColumnTexts(summary[size_t(j)]);
        for (int r = 0; r < kSummaryRows; ++r)
            SummaryGrid->SetCells(col, r + 1, Text(rows[size_t(r)]));
    }
    // The columns of categories this configuration does not have, which an earlier one may have
    // filled, are empty.
    for (int col = categories + 2; col <= kMaxCategories + 1; ++col)
        for (int r = 0; r <= kSummaryRows; ++r)
            SummaryGrid->SetCells(col, r, QString());
}

}  // namespace kestrivane11
