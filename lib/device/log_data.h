// The sorted view of an event log: lists of record numbers by kind and by category, rebuilt
// whenever the log changes, so the pages can filter and sum without scanning the log. It holds
// record numbers only; the records stay in the log's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "device/layouts.h"

class cMT303;

class LogData {
public:
    using List = std::vector<uint32_t>;

    // GetList indices: the three kind lists, then category list k at kFirstCategoryList + k
    // (k = 0 uncategorised, 1 to 16).
    enum : int32_t {
        kScheduledList = 0,
        kTriggeredList = 1,
        kCurrentList = 2,
        kFirstCategoryList = 3,
        kListCount = kFirstCategoryList + kCategoryStatusEntries,
    };

    // Empties every list; the lists themselves (and their memory) remain.
    void Clear();

    // Rebuilds the view from a log: record n, in log order, goes to the scheduled list (type 1),
    // the triggered list (type 2), or the current list (type 0) and, when its category byte is at
    // most 16, that category's list. Records of other types, and the category of a current event
    // above 16, index nothing.
    void Build(const cMT303& log);

    // Throws KyException "Invalid category index" for an index outside 0 to 19.
    List& GetList(int32_t index);
    const List& GetList(int32_t index) const;

    const List& Scheduled() const { return m_scheduled; }
    const List& Triggered() const { return m_triggered; }
    const List& Current() const { return m_current; }
    // Category list k, 0 to 16; throws like GetList otherwise.
    const List& Category(int32_t k) const { return GetList(kFirstCategoryList + k); }

private:
    List m_scheduled;
    List m_triggered;
    List m_current;
    List m_categories[kCategoryStatusEntries];
};

// The facade's rebuild of its sorted view from its event log.
inline void BuildLogData(LogData& view, const cMT303& log) {
    view.Build(log);
}
