/*
 * Runs the Remote-mode test engine. Start resets all state and decodes the configuration;
 * ProcessBlock then takes each 1000-sample block. A block is first reduced to its sum, peak and
 * voltage range. Only blocks with a rising edge on bit 15, an open event, or a sample at the start
 * level go through the per-sample Detect, whose EndEvent measures, counts and logs events. Block
 * sums feed the charge total, the per-second mean and the 10 ms windows. Every 1000 blocks Publish
 * writes the status, and every summaryPeriod publications WriteSummary appends a record.
 */
#include "remote_engine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sim/frame.h"
#include "sim/types.h"

namespace sim {

namespace {

// Ten blocks make one 10 ms window, so a window is 10000 samples.
constexpr uint32_t kWindowBlocks = 10;  // 10 ms
constexpr uint32_t kSecondBlocks = 1000;

uint32_t SaturateU32(uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// counts (or counts x seconds) to nA (or nA.s): value x word / 100, exact (the product in 128
// bits), saturated.
uint64_t CountsToNano(uint64_t value, uint32_t word) {
    const unsigned __int128 nano = static_cast<unsigned __int128>(value) * word / 100;
    return nano > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(nano);
}

}  // namespace

// Assigning a fresh RemoteEngine clears every counter and flag left by an earlier test. status
// must point at kStatusBytes bytes. Setting the start time and running = 1 at once lets a read
// before the first second see them.
void RemoteEngine::Start(const uint8_t* mt304, uint16_t currentWord, uint16_t voltageWord, uint32_t startTime,
                         std::vector<uint8_t>* log, uint64_t logCapacity, uint8_t* status) {
    *this = RemoteEngine();
    m_config = TestConfig::FromTable(mt304);
    m_word = EffectiveCurrentWord(currentWord);
    m_voltageWord = voltageWord;
    m_startLevel = LevelToCount(m_config.threshold, m_word);
    m_endLevel = LevelToCount(m_config.thresholdLow, m_word);
    m_startTime = startTime;
    m_log = log;
    m_capacity = logCapacity;
    m_status = status;
    m_running = true;
    std::memset(m_status, 0, kStatusBytes);
    PutLe32(m_status + 12, m_startTime);
    m_status[32] = 1;
}

void RemoteEngine::ProcessBlock(const int32_t* counts, const uint16_t* words) {
    if (!m_running)
        return;
    if (m_samples == 0)
        m_line4 = (words[0] & 0x8000) != 0;  // a line already high at the start is no edge
    // One pass for the block's sum and extremes; the detector looks at single samples only when
    // an event is open or the block reaches the start level.
    int64_t sum = 0;
    int32_t maxCount = INT32_MIN;
    uint16_t minV = 0xFFFF, maxV = 0, anyWord = 0, allWords = 0xFFFF;
    for (size_t i = 0; i < kBlockSamples; ++i) {
        const int32_t b = counts[i];
        sum += b;
        maxCount = std::max(maxCount, b);
    }
    for (size_t i = 0; i < kBlockSamples; ++i) {
        const uint16_t w = words[i];
        const uint16_t v = w & 0xFFF;
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
        anyWord |= w;
        allWords &= w;
    }
    // Only a block with bit 15 set somewhere, and not high from the block's start through every
    // sample, can hold a rising edge. A line low before the block and high throughout still has an
    // edge at sample 0.
    const bool edges = (anyWord & 0x8000) && !(m_line4 && (allWords & 0x8000));
    if (edges)
        Detect<true>(counts, words);
    else if (m_inEvent || maxCount >= m_startLevel)
        Detect<false>(counts, words);
    else
        m_hold = 0;
    // The line state carried to the next block is that of this block's last sample.
    m_line4 = (words[kBlockSamples - 1] & 0x8000) != 0;
    m_samples += kBlockSamples;

    // Only block sums beyond plus or minus noiseFloor enter the charge total; the second's mean
    // and the windows take every block. With a floor of 500, a block sum of 300 stays out of the
    // total but counts in m_secondSum.
    const int64_t floor = m_config.noiseFloor;
    if (sum > floor || sum < -floor)
        m_blockCharge += sum;
    m_secondSum += sum;
    m_periodMax = std::max(m_periodMax, maxCount);
    m_periodMinV = std::min(m_periodMinV, minV);
    m_periodMaxV = std::max(m_periodMaxV, maxV);
    m_windowSum += sum;
    // At each whole window the lowest window sum is kept, once for the second and once for the
    // summary period.
    if (++m_blocksInWindow == kWindowBlocks) {
        if (!m_secondHasWindow || m_windowSum < m_secondMinWindow)
            m_secondMinWindow = m_windowSum;
        if (!m_periodHasWindow || m_windowSum < m_periodMinWindow)
            m_periodMinWindow = m_windowSum;
        m_secondHasWindow = m_periodHasWindow = true;
        m_windowSum = 0;
        m_blocksInWindow = 0;
    }
    // Each 1000 blocks is one second of signal. With summaryPeriod 60, a summary follows every
    // 60th publication.
    if (++m_blocksInSecond == kSecondBlocks) {
        Publish(false);
        if (m_config.summaryPeriod != 0 && ++m_summaryCounter >= m_config.summaryPeriod)
            WriteSummary();
    }
}

// kEdges removes the line check from blocks without edges. The hold rules match
// ReferenceDetector::Feed, with sample index m_samples + i. Type-2 record times are in units of
// 100000 samples.
template <bool kEdges>
void RemoteEngine::Detect(const int32_t* counts, const uint16_t* words) {
    bool line4 = m_line4;
    for (size_t i = 0; i < kBlockSamples; ++i) {
        if (kEdges) {
            const bool now = (words[i] & 0x8000) != 0;
            if (now && !line4) {
                // A triggered record: only its time says anything.
                uint8_t record[kEventRecordBytes] = {2, 0};
                PutLe32(record + 2, static_cast<uint32_t>((m_samples + i) / 100000));
                Append(record);
            }
            line4 = now;
        }
        const int32_t b = counts[i];
        if (m_inEvent) {
            m_sum += b;
            m_eventMax = std::max(m_eventMax, b);
            const uint16_t v = words[i] & 0xFFF;
            m_eventMinV = std::min(m_eventMinV, v);
            m_eventMaxV = std::max(m_eventMaxV, v);
            if (b < m_endLevel) {
                if (++m_hold > m_config.filter) {
                    m_hold = 0;
                    EndEvent(m_samples + i);
                }
            } else {
                m_hold = 0;
            }
        } else if (b >= m_startLevel) {
            if (++m_hold > m_config.startHold) {
                m_hold = 0;
                m_inEvent = true;
                // The event's extremes restart with the maximum at 0, and the opening sample is
                // not included.
                m_detection = m_samples + i;
                m_sum = 0;
                m_eventMax = 0;
                m_eventMinV = 0xFFFF;
                m_eventMaxV = 0;
            }
        } else {
            m_hold = 0;
        }
    }
}

// The keep rules and duration match ReferenceDetector::End. Every kept event adds to its
// category's statistics and to m_activeUs whether or not it is logged. m_stats has kMaxCategories
// + 1 entries, so index 0 holds uncategorised events.
void RemoteEngine::EndEvent(uint64_t endSample) {
    m_inEvent = false;
    if (m_sum < 0)
        return;
    DetectedEvent e;
    e.consumption = ConsumptionNaS(m_sum, m_word);
    if (e.consumption < m_config.consumptionThreshold)
        return;
    e.detection = m_detection;
    e.end = endSample;
    e.sum = m_sum;
    e.duration =
        static_cast<uint32_t>(uint64_t(m_config.startHold) - m_config.filter + endSample - m_detection);
    e.category = m_config.Categorise(e.consumption, e.duration);
    e.maxCount = m_eventMax;
    e.minVoltage = m_eventMinV;
    e.maxVoltage = m_eventMaxV;
    m_activeUs += e.duration;
    m_stats[e.category].count += 1;
    m_stats[e.category].consumption += e.consumption;
    if (m_config.Logs(e.category))
        Append(e.Record(m_word, m_voltageWord).data());
}

// Capacity counts records: with capacity 100 and 100 records stored, every further record is
// dropped.
void RemoteEngine::Append(const uint8_t* record) {
    // A full log keeps what it has; the statistics go on.
    if (m_log->size() / kEventRecordBytes >= m_capacity)
        return;
    m_log->insert(m_log->end(), record, record + kEventRecordBytes);
}

// Mean current is sum * word / (samples * 100). A sum of 2,000,000 over 10000 samples at word 100
// gives 200 nA, and a sum of zero or less gives 0.
uint32_t RemoteEngine::MeanCurrent(int64_t sum, uint64_t samples) const {
    if (sum <= 0 || samples == 0)
        return 0;
    const unsigned __int128 nano = static_cast<unsigned __int128>(static_cast<uint64_t>(sum)) * m_word /
                                   (static_cast<unsigned __int128>(samples) * 100);
    return nano > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nano);
}

void RemoteEngine::Publish(bool final) {
    const uint64_t secondSamples = uint64_t(m_blocksInSecond) * kBlockSamples;
    // Whole millions of the block charge (counts x samples) move into the total (counts x s).
    if (m_blockCharge > 0) {
        // A block charge of 2,500,000 moves 2 into the total and leaves 500,000. A negative block
        // charge stays as it is and offsets later blocks.
        m_totalCharge += static_cast<uint64_t>(m_blockCharge / 1000000);
        m_blockCharge %= 1000000;
    }
    // m_elapsed is at least 1 from here on, so the average below never divides by zero.
    m_elapsed += 1;

    uint8_t s[kStatusBytes] = {};
    // The 64-bit total in nA.s fills bytes 0-7, low word first.
    const uint64_t total = CountsToNano(m_totalCharge, m_word);
    PutLe32(s + 0, static_cast<uint32_t>(total));
    PutLe32(s + 4, static_cast<uint32_t>(total >> 32));
    PutLe32(s + 8, m_elapsed);
    PutLe32(s + 12, m_startTime);
    // The average current is the count-seconds per elapsed second, converted to nA.
    PutLe32(s + 16, SaturateU32(CountsToNano(m_totalCharge / m_elapsed, m_word)));
    PutLe32(s + 20, MeanCurrent(m_secondSum, secondSamples));
    // The active share is in parts per million: summed event durations over all samples.
    PutLe32(s + 24, m_samples ? SaturateU32(m_activeUs * 1000000 / m_samples) : 0);
    // The lowest 10 ms window of the second; a last partial second without a whole window uses
    // what it has.
    if (m_secondHasWindow)
        PutLe32(s + 28, MeanCurrent(m_secondMinWindow, uint64_t(kWindowBlocks) * kBlockSamples));
    else if (m_blocksInWindow > 0)
        PutLe32(s + 28, MeanCurrent(m_windowSum, uint64_t(m_blocksInWindow) * kBlockSamples));
    s[32] = final ? 0 : 1;
    const size_t n = m_config.CategoryCount();
    // All kMaxCategories + 1 entries are written at 40 + 16k. The share, in hundredths of a
    // percent, is only set up to CategoryCount(): 2500 of a 10000 total gives 2500 (25.00%).
    for (size_t k = 0; k <= kMaxCategories; ++k) {
        uint8_t* e = s + 40 + 16 * k;
        PutLe32(e + 0, static_cast<uint32_t>(m_stats[k].consumption));
        PutLe32(e + 4, static_cast<uint32_t>(m_stats[k].consumption >> 32));
        PutLe32(e + 8, m_stats[k].count);
        if (total != 0 && k <= n) {
            const unsigned __int128 share =
                static_cast<unsigned __int128>(m_stats[k].consumption) * 10000 / total;
            PutLe32(e + 12, share > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(share));
        }
    }
    // One copy: a read never sees half of one status and half of the next.
    std::memcpy(m_status, s, kStatusBytes);

    // Only the second's sums restart; a window in progress carries into the next second.
    m_blocksInSecond = 0;
    m_secondSum = 0;
    m_secondHasWindow = false;
}

// Type-1 record times are elapsed * 10, in tenths of a second like the samples / 100000 of the
// other records.
void RemoteEngine::WriteSummary() {
    m_summaryCounter = 0;
    uint8_t r[kEventRecordBytes] = {1, 0};
    PutLe32(r + 2, m_elapsed * 10);
    // This is the period's count-seconds per second, a mean count: 600 over 60 seconds gives 10,
    // reported as 10 * word / 100 nA.
    const uint64_t periodCharge = (m_totalCharge - m_totalAtSummary) / m_config.summaryPeriod;
    m_totalAtSummary = m_totalCharge;
    PutLe32(r + 6, SaturateU32(CountsToNano(periodCharge, m_word)));
    if (m_periodHasWindow)
        PutLe32(r + 10, MeanCurrent(m_periodMinWindow, uint64_t(kWindowBlocks) * kBlockSamples));
    const int64_t peak = m_periodMax > 0 ? int64_t(m_periodMax) * m_word / 100 : 0;
    PutLe32(r + 14, SaturateU32(static_cast<uint64_t>(peak)));
    // The voltage fields stay 0 when no block has set the period's minimum and maximum.
    if (m_periodMinV <= m_periodMaxV) {
        PutLe16(r + 18, static_cast<uint16_t>(
                            std::min<uint32_t>(uint32_t(m_periodMinV) * m_voltageWord / 1000, 0xFFFF)));
        PutLe16(r + 20, static_cast<uint16_t>(
                            std::min<uint32_t>(uint32_t(m_periodMaxV) * m_voltageWord / 1000, 0xFFFF)));
    }
    // The period's extremes restart from neutral values for the next summary.
    m_periodMax = INT32_MIN;
    m_periodMinV = 0xFFFF;
    m_periodMaxV = 0;
    m_periodHasWindow = false;
    Append(r);
}

// Stop does nothing when the engine is not running. With no block since the last publication, only
// the running flag is cleared and the last full second's status stays.
void RemoteEngine::Stop() {
    if (!m_running)
        return;
    m_running = false;
    m_inEvent = false;  // an event still open is dropped, as PC Processing drops it
    if (m_blocksInSecond > 0) {
        Publish(true);
    } else {
        m_status[32] = 0;
    }
}

}  // namespace sim
