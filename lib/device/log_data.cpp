/*
 * Files each record number of an event log into lists by record type and current-event category,
 * and maps list indices to those lists. Build clears first, may size every list in a counting
 * pass, then files records in a second pass; GetList serves both the sizing and the accessors.
 */
#include "device/log_data.h"

#include "device/errors.h"
#include "device/event_log.h"

void LogData::Clear() {
    m_scheduled.clear();
    m_triggered.clear();
    m_current.clear();
    for (List& list : m_categories)
        list.clear();
}

void LogData::Build(const cMT303& log) {
    Clear();
    const uint32_t count = log.GetCount();
    // An empty log leaves every list empty but keeps its memory.
    if (count == 0)
        return;
    // Only the type and category bytes are looked at: walk the raw records rather than copy them.
    const uint8_t* const first = log.GetBuffer() + cMT303::kHeaderSize;
    // Size every list first, so a large log is filed without the lists growing step by step.
    // A rebuild into lists that are large enough already skips this.
    if (m_current.capacity() < count) {
        uint32_t sizes[kListCount] = {};
        const uint8_t* record = first;
        for (uint32_t n = 0; n < count; ++n, record += cMT303::kRecordSize) {
            switch (record[0]) {
                case kRecordScheduled:
                    ++sizes[kScheduledList];
                    break;
                case kRecordTriggered:
                    ++sizes[kTriggeredList];
                    break;
                case kRecordCurrentEvent:
                    ++sizes[kCurrentList];
                    // The category byte is unsigned, so only the upper bound needs checking;
                    // category 0 counts toward the uncategorised list at index 3.
                    if (record[1] <= kMaxCategories)
                        ++sizes[kFirstCategoryList + record[1]];
                    break;
                default:
                    break;
            }
        }
        // Index i here is the same index GetList maps, so each count sizes its own list.
        for (int32_t i = 0; i < kListCount; ++i)
            GetList(i).reserve(sizes[i]);
    }
    const uint8_t* record = first;
    for (uint32_t n = 0; n < count; ++n, record += cMT303::kRecordSize) {
        switch (record[0]) {
            case kRecordScheduled:
                m_scheduled.push_back(n);
                break;
            case kRecordTriggered:
                m_triggered.push_back(n);
                break;
            case kRecordCurrentEvent: {
                m_current.push_back(n);
                const uint8_t category = record[1];
                // A current event with category 17 is filed in m_current only.
                if (category <= kMaxCategories)
                    m_categories[category].push_back(n);
                break;
            }
            default:
                break;
        }
    }
}

LogData::List& LogData::GetList(int32_t index) {
    // The result refers to a member of this non-const object, so removing const changes no const
    // object.
    return const_cast<List&>(static_cast<const LogData*>(this)->GetList(index));
}

const LogData::List& LogData::GetList(int32_t index) const {
    switch (index) {
        case kScheduledList:
            return m_scheduled;
        case kTriggeredList:
            return m_triggered;
        case kCurrentList:
            return m_current;
        default:
            // Index 7 gives m_categories[4], category 4's list; a negative index or one of 20 and
            // above throws.
            if (index >= kFirstCategoryList && index < kListCount)
                return m_categories[index - kFirstCategoryList];
            throw KyException("Invalid category index");
    }
}
