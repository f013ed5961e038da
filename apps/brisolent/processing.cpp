/*
 * Finds current events in the held capture using hysteresis. Reset turns the configured thresholds
 * into start and end levels on the sample scale. FindEvents scans the capture block by block,
 * using each block's maximum, minimum and sum to pass over blocks that cannot change the state,
 * and walks the samples of every other block. The state (m_inEvent, m_hold, m_eventSum) lasts from
 * one block to the next. EndEvent converts the sum into a consumption, drops small events and
 * gives each one a category; an event still open when the blocks run out is not listed.
 */
#include "processing.h"

#include <algorithm>
#include <climits>
#include <string>

#include "capture.h"
#include "device/kvan_data.h"
#include "device/layouts.h"
#include "graph/current_series.h"
#include "kvan/kvan.h"

namespace brisolent {

namespace {

using u128 = unsigned __int128;

// Sums from here on are divided before they are scaled, as the device does.
constexpr int64_t kLargeSum = 900000000000000;

int32_t Level(int32_t nanoamps, uint16_t word) {
    if (word == 0)
        return 0;
    // Example: 5000 nA with a word of 250 gives a level of 2000. A word of 0 gives level 0, which
    // avoids a division by zero.
    const int64_t level = int64_t(nanoamps) * 100 / word;
    return level > INT32_MAX ? INT32_MAX : level < INT32_MIN ? INT32_MIN : int32_t(level);
}

// nA·s of an event sum (counts x samples, not negative): sum x word / 100000000, saturated.
uint32_t Consumption(int64_t sum, uint16_t word) {
    // The 128-bit product cannot overflow. Example: a sum of 200000000 with a word of 50 gives
    // 100. In the large branch the last two digits of the sum are dropped before scaling.
    const u128 v = sum >= kLargeSum ? u128(uint64_t(sum) / 100) * word / 1000000u
                                    : u128(uint64_t(sum)) * word / 100000000u;
    return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
}

}  // namespace

Processing::Processing(Capture* capture, QObject* parent) : QObject(parent), m_capture(capture) {}

void Processing::Reset() {
    const KvanData& data = *m_capture->GetKvan()->GetData();
    const TestConfig& config = data.mt304.Image();
    const uint16_t word = data.mt301.Image().current_scale;
    m_startLevel = Level(config.current_threshold, word);
    m_endLevel = Level(config.current_threshold_low, word);
    m_events.clear();
    m_inEvent = false;
    m_hold = 0;
}

void Processing::FindEvents() {
    Reset();
    if (!m_capture->IsHeld())
        return;
    const CurrentSeries& series = *m_capture->GetCurrentSeries();
    const TestConfig& config = m_capture->GetKvan()->GetData()->mt304.Image();
    const uint32_t startHold = config.start_hold;
    const uint32_t filter = config.filter_time;
    const int32_t startLevel = m_startLevel;
    const int32_t endLevel = m_endLevel;
    const int32_t* c = series.m_data;
    const int blocks = std::min(m_capture->GetCapturedLength(), series.m_blocks);
    for (int b = 0; b < blocks; ++b) {
        // A block none of whose samples reaches the start level leaves a quiet stretch quiet, and
        // one none of whose samples falls below the end level carries an event through.
        if (!m_inEvent && series.m_maximum->m_data[b] < startLevel) {
            m_hold = 0;
            continue;
        }
        if (m_inEvent && series.m_minimum->m_data[b] >= endLevel) {
            // Adding the block's sum at once gives the same total as adding each of its samples.
            m_eventSum += series.m_sum->m_data[b];
            m_hold = 0;
            continue;
        }
        const int64_t end = int64_t(b + 1) * Capture::kBlockSamples;
        for (int64_t i = int64_t(b) * Capture::kBlockSamples; i < end; ++i) {
            const int32_t x = c[i];
            if (m_inEvent) {
                m_eventSum += x;
                if (x >= endLevel) {
                    m_hold = 0;
                } else if (++m_hold > filter) {
                    m_hold = 0;
                    EndEvent(i);
                }
            } else if (x < startLevel) {
                m_hold = 0;
            } else if (++m_hold > startHold) {
                m_eventStart = i;
                m_eventSum = 0;
                m_inEvent = true;
                m_hold = 0;
            }
        }
    }
}

void Processing::EndEvent(int64_t i) {
    m_inEvent = false;
    if (m_eventSum < 0)
        return;
    const KvanData& data = *m_capture->GetKvan()->GetData();
    const TestConfig& config = data.mt304.Image();
    // Subtracting start_hold moves the start back to the first sample of the high run.
    const int64_t start = m_eventStart - int64_t(config.start_hold);
    // Here i is the (filter_time+1)th low sample, so i - filter_time is the first low sample.
    // Example: a start of 100 with i = 260 and a filter of 10 gives a duration of 150.
    const int64_t duration = i - int64_t(config.filter_time) - start;
    const uint32_t consumption = Consumption(m_eventSum, data.mt301.Image().current_scale);
    if (consumption < config.consumption_threshold)
        return;
    const int category = GetCategory(uint32_t(duration), consumption);
    m_events.push_back({int32_t(start), int32_t(duration), consumption, category});
}

int Processing::GetCategory(uint32_t duration, uint32_t consumption) const {
    // FindCategory takes the consumption before the duration, the reverse of this method's own
    // parameter order.
    return FindCategory(m_capture->GetKvan()->GetData()->mt304.Image(), consumption, duration);
}

QString Processing::GetCategoryName(int category) const {
    if (category < 1 || !IsCategoryNumber(unsigned(category)))
        return QStringLiteral("Uncategorized");
    const TestDescriptions& names = m_capture->GetKvan()->GetData()->mt305.Image();
    // Categories count from 1, while the descriptions are indexed from 0.
    const std::string name = ReadFixedText(names.description[category - 1]);
    return QString::fromUtf8(name.data(), int(name.size()));
}

}  // namespace brisolent
