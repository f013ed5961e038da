/*
 * Runs event detection as a state machine over one capture. FindEvents reads the thresholds, hold
 * counts and scale word, resets its state and walks the samples. EndEvent turns each closed event
 * into a CaptureEvent or drops it. The open event's start, sum and hold count live in members that
 * the two methods share.
 */
#include "processing.h"

#include <algorithm>
#include <climits>

#include "device/layouts.h"
#include "kvan/kvan.h"

namespace pellicorn {

namespace {

// threshold x 100 / word, in 64 bits and saturated: a threshold above 21 mA must not wrap.
int32_t Level(int32_t threshold, uint32_t word) {
    // A zero scale word gives level 0, so every sample at or above zero counts toward opening.
    // Otherwise, for example, a threshold of 1000 with word 400 gives level 250.
    if (word == 0)
        return 0;
    const int64_t level = static_cast<int64_t>(threshold) * 100 / word;
    return static_cast<int32_t>(std::clamp<int64_t>(level, INT32_MIN, INT32_MAX));
}

}  // namespace

Processing::Processing(Kvan* device) : m_device(device) {
    m_events.reserve(kInitialRoom);
}

void Processing::FindEvents(const int32_t* samples, int32_t count) {
    const KvanData& data = *m_device->GetData();
    const TestConfig& config = data.mt304.Image();
    m_word = data.mt301.Image().current_scale;
    m_startLevel = Level(config.current_threshold, m_word);
    m_endLevel = Level(config.current_threshold_low, m_word);
    const int64_t startHold = config.start_hold;
    const int64_t filter = config.filter_time;
    m_events.clear();
    m_inEvent = false;
    m_holdCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        if (!m_inEvent) {
            // Any sample below the start level restarts the count. With a start hold of 2, samples
            // at or above the level at indices 5, 6 and 7 open the event at 7.
            m_holdCount = s < m_startLevel ? 0 : m_holdCount + 1;
            if (m_holdCount > startHold) {
                m_holdCount = 0;
                m_startIndex = i;
                // The sum starts after the opening sample, which is never added.
                m_sum = 0;
                m_inEvent = true;
            }
        } else {
            m_sum += s;
            // Mirrors the opening rule: consecutive samples below the end level close the event
            // once their count passes filter_time.
            m_holdCount = s < m_endLevel ? m_holdCount + 1 : 0;
            if (m_holdCount > filter) {
                m_holdCount = 0;
                EndEvent(i);
            }
        }
    }
}

void Processing::EndEvent(int32_t i) {
    // The flag is cleared first, so a dropped event also ends and detection resumes at the next
    // sample.
    m_inEvent = false;
    if (m_sum < 0)
        return;
    const TestConfig& config = m_device->GetData()->mt304.Image();
    const int64_t start = static_cast<int64_t>(m_startIndex) - config.start_hold;
    // Opening at 7 with start hold 2 and closing at 30 with filter_time 3 gives start 5 and length
    // 30 - 5 - 3 = 22.
    const int64_t length = static_cast<int64_t>(i) - start - config.filter_time;
    // The sum of a capture is below 2^31 x 2.4 x 10^8, the word below 2^16: 128 bits hold the product.
    const __int128 product = static_cast<__int128>(m_sum) * m_word / 100000000;
    const uint32_t consumption = product > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(product);
    if (consumption < config.consumption_threshold)
        return;
    CaptureEvent event;
    event.start = static_cast<int32_t>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    event.length = static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
    event.consumption = consumption;
    event.category = FindCategory(config, consumption, static_cast<uint32_t>(event.length));
    // When full, the room grows by half, starting from the 1000 reserved at construction.
    if (m_events.size() == m_events.capacity())
        m_events.reserve(m_events.capacity() + m_events.capacity() / 2);
    m_events.push_back(event);
}

}  // namespace pellicorn
