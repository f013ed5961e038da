// The current events of the held capture, found with the device's own rules: the thresholds, hold
// counts, consumption threshold and categories of the facade's test configuration (MT304) and the
// current scale word of MT301 (which a capture or a file load keeps up to date).
//
// The rules are PC Processing's, applied to a finished capture: an event starts once more than
// `start_hold` samples in a row were at or above the start level (current_threshold x 100 / word
// counts) and ends once more than `filter_time` samples in a row were below the end level
// (current_threshold_low x 100 / word); its start is moved back by the start hold, its duration
// is end - filter_time - start, its consumption in nA·s is sum x word / 100000000 (64 bits and
// more, saturated), and it is kept when its sum is not negative and its consumption reaches the
// consumption threshold. An event still open at the end of the capture is not listed.
//
// Only the captured samples are scanned (a stopped capture's zero-filled tail is not). Whole blocks
// that cannot start or end an event are passed over by their summaries.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace brisolent {

class Capture;

class Processing : public QObject {
    Q_OBJECT

public:
    struct Event {
        int32_t start;         // sample index (us)
        int32_t duration;      // samples (us)
        uint32_t consumption;  // nA·s
        int32_t category;      // 0 uncategorised, 1 to 16
    };

    Processing(Capture* capture, QObject* parent = nullptr);

    // Takes the levels from the tables (both 0 with a current scale word of 0) and empties the list.
    void Reset();
    // Reset, then scans the held capture (nothing when none is held).
    void FindEvents();
    // The first of MT304's categories in use (at most 16) whose bounds hold both values, numbered
    // from 1; 0 when none does.
    int GetCategory(uint32_t duration, uint32_t consumption) const;
    // "Uncategorized" below 1 or above 16, else MT305's description of the category.
    QString GetCategoryName(int category) const;

    const std::vector<Event>& Events() const { return m_events; }
    int32_t StartLevel() const { return m_startLevel; }
    int32_t EndLevel() const { return m_endLevel; }

private:
    void EndEvent(int64_t i);

    Capture* m_capture;
    bool m_inEvent = false;
    int32_t m_startLevel = 0;
    int32_t m_endLevel = 0;
    int64_t m_eventStart = 0;
    uint32_t m_hold = 0;
    int64_t m_eventSum = 0;
    std::vector<Event> m_events;
};

}  // namespace brisolent
