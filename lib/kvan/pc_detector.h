// PC Processing's event detection: what the device does in Remote Processing mode, done on the PC
// over the streamed sample blocks.
//
// For every block the detector finds current events with the thresholds and hold counts of the
// test configuration, measures and categorises each one, appends it as an EventRecord to the
// facade's event log, keeps the per-category statistics and has the samples of the event written
// as a capture file waveform<n>.cap into the results folder (by its WaveformWriter, on the
// writer's own thread, so the files never hold up detection). Once per second of signal it
// publishes an emulated TestStatus; once per summary period it appends a scheduled summary record.
//
// The detector is the arithmetic of the engine without the streaming and processing threads: the
// processing thread of `Processing` (pc_processing.h) feeds it, and the tests and benchmarks drive
// it directly. It is used by one thread at a time; SampleCount may be read from any thread.
//
// Counts are current counts (word / 100 nA each, the current scale word of MT301), 12-bit voltage
// counts (the voltage scale word in µV each) and one sample per microsecond. Everything is
// integer arithmetic; products that could leave 64 bits are computed wider and every value
// stored into a narrower field saturates, so extreme counts never wrap into small ones.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/layouts.h"
#include "kvan/block_queue.h"
#include "kvan/pc_waveform_writer.h"

class KvanData;

namespace pcprocessing {

// What the detector produces, told on the thread that runs it.
class DetectorListener {
public:
    virtual ~DetectorListener() = default;
    // A record (current event or scheduled summary) was appended to the facade's event log.
    virtual void OnRecordAppended() = 0;
    // The status of the second of signal just processed (also the final one of Finish).
    virtual void OnStatus(const TestStatus& status) = 0;
};

class Detector {
public:
    // The samples kept for one event's waveform file: its first 10 seconds. An event that goes
    // on longer is still measured to its end; its file holds its first 10 seconds only, so a
    // current that never falls back cannot use up the memory.
    static constexpr size_t kMaxWaveformBlocks = 10000;
    // The room every list of an event's blocks starts with: events up to this many blocks never
    // grow one (the lists go round between the detector and the waveform writer).
    static constexpr size_t kKeptListRoom = 64;

    // data: the facade's tables (MT301 scales, MT302 status, MT303 log, MT304 configuration).
    // pool: where spent blocks go back to, and where the detector takes the rare copy it needs
    // (null: they are freed and allocated). sync: how the waveform files get to disk (null: the
    // system's; see CaptureFileSync), which must outlive the detector; maxPendingBlocks: the
    // waveform writer's bound (see WaveformWriter).
    explicit Detector(KvanData& data, DetectorListener* listener = nullptr, BlockPool* pool = nullptr,
                      CaptureFileSync* sync = nullptr,
                      size_t maxPendingBlocks = WaveformWriter::kMaxPendingBlocks);
    // Writes the waveform files still queued.
    ~Detector();
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // Begins a test: PrepareTest, then BeginTest.
    void Begin(const std::string& resultsFolder, uint32_t startTime) {
        PrepareTest(startTime);
        BeginTest(resultsFolder);
    }
    // The tables of a new test: the facade's event log emptied with room for
    // cMT303::kMaxRecords records, the emulated status zeroed with this start time (seconds since
    // 1970) and running 1, and put into the facade's status table with the PC Processing mark;
    // the waveform files' states and counts of the last test forgotten.
    void PrepareTest(uint32_t startTime);
    // The detector of a new test: every counter, sum and charge zero, blocks kept for an event of
    // an earlier test dropped; takes the test configuration (MT304), the current scale word and
    // the voltage scale word of the selected range (MT301) and the start and end levels from
    // them. resultsFolder: where waveform files go; empty writes none.
    void BeginTest(const std::string& resultsFolder);

    // Processes the next block of the stream. The block is handed back unless the detector kept
    // it: for an event (until the event's waveform file is written, on the waveform writer's
    // threads, which hand it to the pool), or because an event about to start may have begun in
    // it (its last samples are at or above the start level; handed to the pool once that is
    // decided). An event's waveform file holds every block from the one of its first sample, that
    // is start-hold samples before it was detected, to the one it ended in, at most
    // kMaxWaveformBlocks. The file is handed to the writer without waiting: when the writer has
    // no room (the disk cannot keep up) the event is still recorded and counted, its file left
    // out (WaveformFilesSkipped).
    std::unique_ptr<SampleBlock> ProcessBlock(std::unique_ptr<SampleBlock> block);

    // Ends the test: an event still open is dropped, the emulated status says not running, and
    // the final status (the last second's figures with the statistics as they are now, and the
    // total consumption over every sample processed, as the statistics count) goes into
    // the facade's status table with the PC Processing mark and to the listener. The waveform
    // files of the test may still be on their way (FlushWaveforms waits for them). Returns the
    // status.
    TestStatus EndTest();
    // EndTest, then waits until the waveform files of the test are written (or left out).
    TestStatus Finish() {
        const TestStatus status = EndTest();
        FlushWaveforms();
        return status;
    }

    // Frees the blocks kept for an open event.
    void DropKeptBlocks();
    // Waits until the waveform files of the events ended so far are written (or left out).
    void FlushWaveforms() { m_writer.Flush(); }
    uint64_t WaveformFilesWritten() const { return m_writer.FilesWritten(); }
    // Waveform files of ended events not yet written (any thread).
    uint64_t WaveformFilesPending() const { return m_writer.FilesPending(); }
    // Of the current or last test (any thread): events whose waveform files were left out because
    // the writer had no room, the disk not keeping up; and files that could not be written.
    uint64_t WaveformFilesSkipped() const {
        return m_writer.FilesSkipped() - m_skippedBefore.load(std::memory_order_relaxed);
    }
    uint64_t WaveformFilesFailed() const {
        return m_writer.FilesLeftOut() - m_failedBefore.load(std::memory_order_relaxed);
    }
    // What became of the waveform file of record `recordNumber` (1-based) of the current or last
    // test (any thread).
    WaveformFileState FileState(uint32_t recordNumber) const { return m_writer.FileState(recordNumber); }

    // Samples processed since PrepareTest or BeginTest (any thread).
    uint64_t SampleCount() const { return m_samplesDone.load(std::memory_order_relaxed); }
    bool InEvent() const { return m_inEvent; }
    size_t KeptBlocks() const { return m_kept.size(); }
    int32_t StartLevel() const { return m_startLevel; }
    int32_t EndLevel() const { return m_endLevel; }
    const std::string& ResultsFolder() const { return m_folder; }

private:
    void StartEvent(size_t i);
    void EndEvent(size_t i);
    void Keep();
    // The block being processed, for a list of blocks: itself, or a copy when it is in another's
    // hands already.
    SampleBlock* TakeCurrent();
    // An event detected at sample i of this block: the blocks of its samples before this block.
    void TakeLead(size_t i);
    // At the end of a block outside an event, with `hold` samples at or above the start level
    // ending it: keeps the blocks those samples lie in.
    void KeepLead(uint32_t hold);
    void DropLead();
    void Discard();
    // Forgets the waveform files' states and counts of the last test; once the writer is idle.
    void ForgetFiles();
    void Recycle(SampleBlock* block);
    void PublishStatus();
    // final: the status at the end of the test, whose total also counts the samples after the
    // last whole second.
    void FillStatus(TestStatus& status, bool final = false) const;
    void PutStatusInTable(const TestStatus& status);
    void WriteSummaryRecord();
    void QueueWaveformFile(uint32_t recordNumber);
    uint32_t Consumption(int64_t sum) const;

    KvanData& m_data;
    DetectorListener* m_listener;
    std::string m_folder;

    int32_t m_startLevel = 0;
    int32_t m_endLevel = 0;
    uint64_t m_eventStart = 0;
    int32_t m_periodMaxCurrent = 0;
    uint16_t m_periodMinVoltage = 0;
    uint16_t m_periodMaxVoltage = 0;
    int32_t m_eventMaxCurrent = 0;
    uint16_t m_voltageWord = 0;
    uint16_t m_eventMinVoltage = 0;
    uint16_t m_eventMaxVoltage = 0;
    bool m_inEvent = false;
    uint32_t m_hold = 0;
    int64_t m_eventSum = 0;
    int64_t m_blockCharge = 0;
    int64_t m_blockChargeAtStatus = 0;
    uint64_t m_totalCharge = 0;  // counts x seconds
    uint64_t m_totalChargeAtSummary = 0;
    bool m_idleAtLastStatus = false;
    int64_t m_eventChargeSinceStatus = 0;
    int64_t m_lastSecondCharge = 0;
    int64_t m_quiescentCharge = 0;
    uint64_t m_sampleCounter = 0;
    // Wider than the 16 bits of old, so a test of more than 18 hours keeps a valid average.
    uint32_t m_elapsedSeconds = 0;
    uint64_t m_activeSamples = 0;
    uint32_t m_average = 0;
    uint16_t m_currentWord = 0;
    int32_t m_blockCounter = 0;
    int32_t m_summaryCounter = 0;
    TestConfig m_config{};
    TestStatus m_status{};

    BlockPool* m_pool;
    // Blocks of the event in progress, oldest first, owned.
    std::vector<SampleBlock*> m_kept;
    // Outside an event: the blocks of the samples at or above the start level that end the last
    // block, oldest first, owned; the event they may start began in them.
    std::vector<SampleBlock*> m_lead;
    // The block being processed, during ProcessBlock; `gone` once it is no longer its caller's
    // (kept for an event, or its event's file queued). A second event in the same block then
    // keeps a copy, so that no block is in two events' hands.
    SampleBlock* m_current = nullptr;
    bool m_currentGone = false;
    bool m_keptThisBlock = false;  // the event in progress holds this block (or its copy)
    // Events that ended in the block being processed, with their blocks: their files are queued
    // once the whole block is processed, so the writer never hands back a block still being read.
    struct Ended {
        uint32_t recordNumber = 0;
        std::vector<SampleBlock*> blocks;
    };
    std::vector<Ended> m_ended;  // the first m_endedCount are waiting
    size_t m_endedCount = 0;
    WaveformWriter m_writer;

    std::atomic<uint64_t> m_samplesDone{0};
    // The writer's counts when the test began.
    std::atomic<uint64_t> m_skippedBefore{0};
    std::atomic<uint64_t> m_failedBefore{0};
};

}  // namespace pcprocessing
