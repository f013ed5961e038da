// The Remote-mode test engine: what the device does with its own samples between an MF304 start
// and stop. It is fed one 1000-sample block per millisecond of the test, detects and measures
// current events, keeps the totals and the per-category statistics, appends event, scheduled and
// triggered records to the log, and publishes the status table once per second of signal.
//
// The event rules are those of sim/detector.h; this is the fast form: a block whose samples all
// stay below the start level outside an event costs one pass of sums and extremes.
//
// Records: type 0 for a kept event whose category is 0 or logs; type 1 every `summaryPeriod`
// seconds (average, lowest 10 ms window, peak, voltages); type 2 at each rising edge of line 4. A
// full log keeps its records while the statistics go on. The status (MT302) is written whole once
// per second of signal: the total from the block sums outside the noise floor (whole
// count-seconds), elapsed seconds (32 bits), start time, average, the last second's mean
// (inst_current) and lowest 10 ms window (quiescent_current), active share, running, and per
// category consumption, count and share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/detector.h"

namespace sim {

class RemoteEngine {
public:
    static constexpr size_t kBlockSamples = 1000;

    // A new test: the configuration snapshot (348 bytes), the MT301 current word as stored, the
    // voltage word of the selected range, the start time for the status, and the log to append
    // to (erased by the caller) with its capacity in records. `status` is the 312-byte MT302
    // image, written whole at every publication.
    void Start(const uint8_t* mt304, uint16_t currentWord, uint16_t voltageWord, uint32_t startTime,
               std::vector<uint8_t>* log, uint64_t logCapacity, uint8_t* status);
    // The next 1000 samples of the test.
    void ProcessBlock(const int32_t* counts, const uint16_t* words);
    // The test stops: an open event is dropped, the samples since the last status count as a
    // last (partial) second, and the status is published with running = 0.
    void Stop();

    bool Running() const { return m_running; }
    uint64_t Samples() const { return m_samples; }
    const TestConfig& Config() const { return m_config; }

private:
    template <bool kEdges>
    void Detect(const int32_t* counts, const uint16_t* words);
    void EndEvent(uint64_t endSample);
    void Append(const uint8_t* record);
    void Publish(bool final);
    void WriteSummary();
    uint32_t MeanCurrent(int64_t sum, uint64_t samples) const;

    struct Stats {
        uint64_t consumption = 0;
        uint32_t count = 0;
    };

    TestConfig m_config;
    uint32_t m_word = 100;
    uint16_t m_voltageWord = 1221;
    int32_t m_startLevel = 0, m_endLevel = 0;
    uint32_t m_startTime = 0;
    std::vector<uint8_t>* m_log = nullptr;
    uint64_t m_capacity = 0;
    uint8_t* m_status = nullptr;
    bool m_running = false;

    // Detector.
    bool m_inEvent = false;
    uint64_t m_hold = 0;
    uint64_t m_detection = 0;
    int64_t m_sum = 0;
    int32_t m_eventMax = 0;
    uint16_t m_eventMinV = 0xFFFF, m_eventMaxV = 0;
    bool m_line4 = false;
    uint64_t m_samples = 0;

    // Totals.
    int64_t m_blockCharge = 0;   // block sums outside the noise floor, counts x samples
    uint64_t m_totalCharge = 0;  // counts x seconds
    uint32_t m_elapsed = 0;      // seconds
    uint64_t m_activeUs = 0;
    std::array<Stats, kMaxCategories + 1> m_stats{};

    // The second in progress: all samples' sum, and the 10 ms windows.
    uint32_t m_blocksInSecond = 0;
    int64_t m_secondSum = 0;
    int64_t m_windowSum = 0;
    uint32_t m_blocksInWindow = 0;
    bool m_secondHasWindow = false;
    int64_t m_secondMinWindow = 0;

    // The summary period in progress.
    uint32_t m_summaryCounter = 0;
    uint64_t m_totalAtSummary = 0;
    int32_t m_periodMax = INT32_MIN;
    uint16_t m_periodMinV = 0xFFFF, m_periodMaxV = 0;
    bool m_periodHasWindow = false;
    int64_t m_periodMinWindow = 0;
};

}  // namespace sim
