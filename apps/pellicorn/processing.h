// Event detection over a capture: finds the current events in the current counts with the
// thresholds and hold counts of the facade's test configuration (MT304) and the current scale word
// of MT301, measures and categorises them.
//
// An event opens at the sample that makes more than the start hold consecutive samples at or
// above the start level (current_threshold x 100 / word) and closes at the sample that makes more
// than filter_time consecutive samples below the end level (current_threshold_low x 100 / word).
// Its sum covers the samples after the opening one up to and including the closing one; its start
// is the opening sample less the start hold, its length ends filter_time samples before the
// closing one. Events with a negative sum or a consumption (sum x word / 10^8, µA·ms) below
// consumption_threshold are dropped; an event still open after the last sample too. The category
// is the first of the first min(num_event_types, 16) categories whose consumption and duration
// windows hold the event, else 0.
//
// Every run starts from a clean state, so two runs over one capture give the same list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Kvan;

namespace pellicorn {

struct CaptureEvent {
    int32_t start;         // first sample
    int32_t length;        // samples (µs)
    uint32_t consumption;  // µA·ms, saturated
    int32_t category;      // 0 uncategorised, 1 to 16
};

class Processing {
public:
    static constexpr size_t kInitialRoom = 1000;

    // device: whose MT301 and MT304 copies are read at each run (not owned).
    explicit Processing(Kvan* device);

    // Rebuilds the event list over samples [0, count).
    void FindEvents(const int32_t* samples, int32_t count);

    // Forgets the events of the last run (their capture is no longer held).
    void Clear() { m_events.clear(); }

    const CaptureEvent* Events() const { return m_events.data(); }
    int32_t EventCount() const { return static_cast<int32_t>(m_events.size()); }

private:
    void EndEvent(int32_t i);

    std::vector<CaptureEvent> m_events;
    Kvan* m_device;
    bool m_inEvent = false;
    int32_t m_startLevel = 0;
    int32_t m_endLevel = 0;
    int32_t m_startIndex = 0;
    int64_t m_holdCount = 0;
    int64_t m_sum = 0;
    uint32_t m_word = 0;
};

}  // namespace pellicorn
