// A plain reference of PC Processing's detection, written sample by sample straight from the
// rules, for comparison with the detector's faster passes on random signals; and helpers that
// build sample blocks.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "device/layouts.h"
#include "kvan/block_queue.h"

namespace pctest {

using u128 = unsigned __int128;

// A block of samples 1000 k .. 1000 k + 999 of a signal given per sample.
inline std::unique_ptr<pcprocessing::SampleBlock> MakeBlock(
    uint64_t k, const std::function<void(uint64_t sample, int32_t* count, uint16_t* word)>& signal) {
    // The callback gets the global sample number k * 1000 + i for each slot, so blocks made with k
    // = 0, 1, 2 cover consecutive samples. It fills both the count and the word of each slot.
    auto block = std::make_unique<pcprocessing::SampleBlock>();
    for (size_t i = 0; i < pcprocessing::SampleBlock::kSamples; ++i)
        signal(k * 1000 + i, &block->current[i], &block->words[i]);
    return block;
}

// Constant segments over a baseline, with one voltage word throughout.
struct Segment {
    uint64_t start;
    uint64_t length;
    int32_t count;
};
inline std::function<void(uint64_t, int32_t*, uint16_t*)> Segments(std::vector<Segment> segments,
                                                                   int32_t baseline = 0,
                                                                   uint16_t word = 2703) {
    // The lambda captures the segments by value, so it outlives the caller's vector. The first
    // segment that contains s wins on overlap. The test is written as s - start < length so that
    // start + length cannot overflow. Example: {500, 3, 40} gives 40 at samples 500 to 502 and the
    // baseline at 503.
    return [segments, baseline, word](uint64_t s, int32_t* count, uint16_t* w) {
        *count = baseline;
        for (const Segment& seg : segments)
            if (s >= seg.start && s - seg.start < seg.length) {
                *count = seg.count;
                break;
            }
        *w = word;
    };
}

// The reference: every rule applied one sample at a time, in the order the rules give.
class ReferenceDetector {
public:
    struct Event {
        EventRecord record;
        std::vector<uint64_t> blocks;  // the blocks its waveform file holds
    };

    ReferenceDetector(const TestConfig& config, uint16_t currentWord, uint16_t voltageWord, size_t maxBlocks)
        : m_config(config), m_word(currentWord), m_vword(voltageWord), m_maxBlocks(maxBlocks) {
        // Thresholds are turned into sample counts as threshold * 100 / word, e.g. 12345 * 100 /
        // 2703 = 456. A zero word leaves both at 0.
        if (m_word != 0) {
            m_start = Clamp32(int64_t(config.current_threshold) * 100 / m_word);
            m_end = Clamp32(int64_t(config.current_threshold_low) * 100 / m_word);
        }
        std::memset(&m_status, 0, sizeof m_status);
        m_status.test_running = 1;
    }

    // Block must be fed consecutive blocks, since the block index and every sample number come
    // from m_counter. One hold counter serves both states and is reset on every state change.
    void Block(const pcprocessing::SampleBlock& b) {
        const uint64_t index = m_counter / 1000;
        m_blockSaved = false;
        int64_t blockSum = 0;
        for (size_t i = 0; i < 1000; ++i) {
            const int32_t x = b.current[i];
            const uint16_t v = b.words[i] & 0xFFF;
            blockSum += x;
            m_periodMax = std::max(m_periodMax, x);
            m_periodMinV = std::min(m_periodMinV, v);
            m_periodMaxV = std::max(m_periodMaxV, v);
            if (m_inEvent) {
                m_sum += x;
                m_eMinV = std::min(m_eMinV, v);
                m_eMaxV = std::max(m_eMaxV, v);
                m_eMax = std::max(m_eMax, x);
                // An event ends on the (filter_time + 1)th consecutive sample below m_end. Those
                // samples are already in m_sum. Save comes before End because End takes m_saved
                // away.
                if (x < m_end) {
                    if (++m_hold > m_config.filter_time) {
                        m_hold = 0;
                        Save(index);
                        End(i);
                    }
                } else {
                    m_hold = 0;
                }
            } else {
                if (x >= m_start) {
                    // An event starts on the (start_hold + 1)th consecutive sample at or above
                    // m_start. Example: start_hold 5 and samples 1000 to 1005 high give
                    // m_eventStart 1005, and the files start at block (1005 - 5) / 1000 = 1.
                    if (++m_hold > m_config.start_hold) {
                        m_hold = 0;
                        m_eventStart = m_counter + i;
                        m_sum = 0;
                        m_eMax = 0;
                        m_eMinV = 65535;
                        m_eMaxV = 0;
                        m_inEvent = true;
                        m_saved.clear();
                        // The file begins with the block of the event's first sample, start-hold
                        // samples before its detection.
                        for (uint64_t k = (m_eventStart - m_config.start_hold) / 1000; k <= index; ++k) {
                            // Clearing the flag before each Save records every block from the
                            // first sample's block to the current one once each, up to
                            // m_maxBlocks.
                            m_blockSaved = false;
                            Save(k);
                        }
                    }
                } else {
                    m_hold = 0;
                }
            }
        }
        // A block whose sum lies within plus or minus noise_floor, the bounds included, adds no
        // charge.
        if (blockSum < -int64_t(m_config.noise_floor) || blockSum > int64_t(m_config.noise_floor))
            m_blockCharge += blockSum;
        m_counter += 1000;
        // A status is published every 1000 blocks, i.e. every 1,000,000 samples.
        if (++m_blockCounter == 1000) {
            Publish();
            m_blockCounter = 0;
        }
        // m_blockSaved was cleared at the top, so a running event records this block unless it is
        // already saved.
        if (m_inEvent)
            Save(index);
    }

    std::vector<Event> events;     // appended records with their blocks (current events)
    std::vector<EventRecord> log;  // every appended record
    std::vector<TestStatus> statuses;

private:
    static int32_t Clamp32(int64_t v) {
        return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
    }
    static uint32_t Sat32(u128 v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }
    // Charge to current is charge * word / 100000000, e.g. 100000000 gives 2703 with word 2703.
    // Charge of zero or less gives 0.
    uint32_t Na(int64_t charge) const { return charge <= 0 ? 0 : Sat32(u128(charge) * m_word / 100000000u); }
    uint16_t Mv(uint16_t c) const {
        // The 12-bit code is scaled by vword / 1000 and capped at 65535, e.g. 4095 * 2703 / 1000 =
        // 11068.
        return uint16_t(std::min<uint64_t>(65535, uint64_t(c) * m_vword / 1000));
    }

    void Save(uint64_t index) {
        // Save adds at most one block per Block call and at most m_maxBlocks blocks per event.
        // Later blocks are dropped.
        if (m_blockSaved || m_saved.size() >= m_maxBlocks)
            return;
        m_saved.push_back(index);
        m_blockSaved = true;
    }

    void End(size_t i) {
        m_inEvent = false;
        std::vector<uint64_t> blocks;
        blocks.swap(m_saved);
        m_blockSaved = false;
        // An event with a negative sum, or with a consumption below the threshold, leaves no
        // record, and its blocks are dropped with it.
        if (m_sum < 0)
            return;
        // Sums of at least 900000000000000 are divided by 100 before scaling, which drops their
        // last two digits.
        const u128 f128 = m_sum >= 900000000000000 ? u128(m_sum / 100) * m_word / 1000000u
                                                   : u128(m_sum) * m_word / 100000000u;
        const uint32_t f = Sat32(f128);
        if (f < m_config.consumption_threshold)
            return;
        m_eventChargeSince += m_sum;
        const uint32_t d =
            uint32_t(uint64_t(m_config.start_hold) - m_config.filter_time + (m_counter + i) - m_eventStart);
        m_active += d;
        EventRecord r{};
        std::memset(&r, 0, sizeof r);
        r.type = kRecordCurrentEvent;
        int category = 0;
        const int used = std::min<int>(m_config.num_event_types, 16);
        // Categories are tried in order with half-open ranges, and the first match wins. A match
        // at k is stored as k + 1, and 0 means no match. At most 16 categories are used.
        for (int k = 0; k < used && !category; ++k) {
            const EventCategory& c = m_config.event[k];
            if (f >= c.min_current && f < c.max_current && d >= c.min_time && d < c.max_time)
                category = k + 1;
        }
        r.category = uint8_t(category);
        // Times are in units of 100000 samples.
        r.time = uint32_t(m_eventStart / 100000);
        r.duration = d;
        r.consumption = f;
        r.max_current = m_eMax <= 0 ? 0 : Sat32(u128(m_eMax) * m_word / 100);
        r.min_voltage = Mv(m_eMinV);
        r.max_voltage = Mv(m_eMaxV);
        // Events with no category are counted in slot 0.
        m_status.category_status[category].num_events += 1;
        m_status.category_status[category].consumption += f;
        log.push_back(r);
        events.push_back({r, blocks});
    }

    void Publish() {
        // m_lastSecond is the charge since the previous status. Quiescent charge is updated only
        // when no event ran at either status, and is that charge minus the charge of events ended
        // meanwhile.
        m_lastSecond = m_blockCharge - m_chargeAtStatus;
        if (m_idleAtStatus && !m_inEvent)
            m_quiescent = m_lastSecond - m_eventChargeSince;
        // Whole millions move into m_total and the rest carries over, e.g. 2500000 adds 2 and
        // keeps 500000. Negative charge is not moved.
        if (m_blockCharge > 0) {
            m_total += uint64_t(m_blockCharge / 1000000);
            m_blockCharge %= 1000000;
        }
        m_chargeAtStatus = m_blockCharge;
        ++m_elapsed;
        m_average = uint32_t(std::min<uint64_t>(UINT32_MAX, m_total / m_elapsed));
        TestStatus p = m_status;
        // The active share is active samples * 1000000 / samples. m_counter is at least 1000,000
        // here.
        p.active_percentage = Sat32(u128(m_active) * 1000000 / m_counter);
        m_idleAtStatus = !m_inEvent;
        m_eventChargeSince = 0;
        p.average_current = m_average >= 200000 ? Sat32(u128(m_average / 100) * m_word)
                                                : Sat32(u128(m_average) * m_word / 100);
        p.inst_current = Na(m_lastSecond);
        const u128 total =
            m_total >= 900000000000000ull ? u128(m_total / 100) * m_word : u128(m_total) * m_word / 100;
        p.total_consumption = total > UINT64_MAX ? UINT64_MAX : uint64_t(total);
        p.quiescent_current = Na(m_quiescent);
        p.reserved34 = 0;
        p.elapsed_time = m_elapsed;
        // Percentages are in hundredths of a percent. Slots 0 through the number of used
        // categories are filled, only when the total is nonzero.
        if (p.total_consumption != 0)
            for (int k = 0; k <= std::min<int>(m_config.num_event_types, 16); ++k)
                p.category_status[k].consumption_percentage =
                    Sat32(u128(p.category_status[k].consumption) * 10000 / p.total_consumption);
        statuses.push_back(p);
        // A summary record follows every summary_period statuses. Its duration holds the average
        // total per status over the period, and the period's extremes restart after it.
        if (m_config.summary_period != 0 && ++m_summaryCounter == m_config.summary_period) {
            EventRecord r{};
            std::memset(&r, 0, sizeof r);
            r.type = kRecordScheduled;
            r.time = uint32_t(m_counter / 100000);
            const uint64_t q = (m_total - m_totalAtSummary) / m_config.summary_period;
            r.duration = q >= 200000 ? Sat32(u128(q / 100) * m_word) : Sat32(u128(q) * m_word / 100);
            m_totalAtSummary = m_total;
            r.consumption = Na(m_quiescent);
            r.max_current = m_periodMax <= 0 ? 0 : Sat32(u128(m_periodMax) * m_word / 100);
            r.min_voltage = Mv(m_periodMinV);
            r.max_voltage = Mv(m_periodMaxV);
            m_periodMax = INT32_MIN;
            m_periodMinV = 65535;
            m_periodMaxV = 0;
            log.push_back(r);
            m_summaryCounter = 0;
        }
    }

    TestConfig m_config;
    uint16_t m_word, m_vword;
    size_t m_maxBlocks;
    // These are the start and end thresholds in counts.
    int32_t m_start = 0, m_end = 0;
    TestStatus m_status;
    uint64_t m_counter = 0, m_eventStart = 0, m_active = 0, m_total = 0, m_totalAtSummary = 0;
    // m_blockCharge keeps the charge left below one million after each status.
    int64_t m_sum = 0, m_blockCharge = 0, m_chargeAtStatus = 0, m_eventChargeSince = 0, m_lastSecond = 0,
            m_quiescent = 0;
    int32_t m_eMax = 0, m_periodMax = INT32_MIN;
    uint16_t m_eMinV = 0, m_eMaxV = 0, m_periodMinV = 65535, m_periodMaxV = 0;
    bool m_inEvent = false, m_idleAtStatus = false, m_blockSaved = false;
    uint32_t m_hold = 0, m_elapsed = 0, m_average = 0;
    int m_blockCounter = 0, m_summaryCounter = 0;
    // This holds the indices of the blocks saved for the running event, in order.
    std::vector<uint64_t> m_saved;
};

}  // namespace pctest
