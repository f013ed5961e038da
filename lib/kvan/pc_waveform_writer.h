// PC Processing's waveform files, written on a thread of their own.
//
// The detector hands over an event's kept blocks as soon as the event's record is in the log; the
// writer thread writes them as waveform<n>.cap in the results folder and hands the blocks back to
// the block pool. Files go out in batches (CaptureFileBatch): each one whole under a temporary
// name, then the batch's files flushed to disk together and renamed into place, and once all that
// was queued is in place their folder flushed, so the processing thread never waits for the disk
// and no file is ever seen in part. The writer takes whatever was queued when it came round, so a
// busy stream of events costs one flush of the folder per round, not one per file; only the
// files written and their folder are flushed.
//
// Once warm nothing is allocated: the jobs, their block lists and their path texts are reused.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvan/block_queue.h"
#include "kvan/capture_file.h"

namespace pcprocessing {

class WaveformWriter {
public:
    // The most blocks waiting to be written (2 minutes of events at the device's pace, 120 MB):
    // beyond it Submit waits for the writer, so a disk that cannot keep up holds up processing
    // rather than filling the memory.
    static constexpr size_t kMaxPendingBlocks = 20000;

    // pool: where written blocks go back to (null: they are freed). sync: how the files get to
    // disk (null: the system's), which must outlive the writer.
    explicit WaveformWriter(BlockPool* pool = nullptr, CaptureFileSync* sync = nullptr);
    // Writes what is queued, then ends the thread.
    ~WaveformWriter();
    WaveformWriter(const WaveformWriter&) = delete;
    WaveformWriter& operator=(const WaveformWriter&) = delete;

    // Queues <folder>/waveform<recordNumber>.cap of the blocks in `blocks`, oldest first, which
    // the writer owns from now on; `blocks` comes back empty (with the room of an earlier list).
    // Waits while kMaxPendingBlocks are queued. A file that cannot be written is left out.
    void Submit(const std::string& folder, uint32_t recordNumber, double currentScale, double voltageScale,
                std::vector<SampleBlock*>& blocks);
    // Waits until every file submitted so far is on disk (its data and its name) or left out.
    void Flush();
    // Files written since construction, counted once they are on disk.
    uint64_t FilesWritten() const;

private:
    struct Job {
        std::string folder;
        uint32_t recordNumber = 0;
        double currentScale = 0;
        double voltageScale = 0;
        std::vector<SampleBlock*> blocks;
    };

    // Jobs made at the start, with room for a path and an event's blocks, so that the first busy
    // seconds cost no allocations either.
    static void MakeRoom(std::vector<Job>& jobs);
    void Run();
    void Write(std::vector<Job>& jobs, size_t count);
    void Recycle(std::vector<SampleBlock*>& blocks);

    BlockPool* m_pool;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;  // jobs queued, or the end
    std::condition_variable m_done;  // jobs written
    std::vector<Job> m_queued;       // the first m_queuedCount are waiting
    size_t m_queuedCount = 0;
    size_t m_pendingBlocks = 0;  // in jobs queued or being written
    uint64_t m_submitted = 0;
    uint64_t m_finished = 0;  // jobs written or left out
    uint64_t m_written = 0;
    bool m_stop = false;

    // The writer thread's own.
    std::vector<Job> m_working;
    CaptureFileBatch m_batch;
    std::string m_path;
    std::thread m_thread;
};

}  // namespace pcprocessing
