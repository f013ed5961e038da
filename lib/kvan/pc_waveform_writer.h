// PC Processing's waveform files, written on threads of their own.
//
// The detector hands over an event's kept blocks as soon as the event's record is in the log; the
// writer threads write them as waveform<n>.cap in the results folder and hand the blocks back to
// the block pool. Files go out in batches (CaptureFileBatch): each one whole under a temporary
// name, then the batch's files flushed to disk together and renamed into place, and once all that
// a thread took is in place their folder flushed, so the processing thread never waits for the
// disk and no file is ever seen in part. Each thread takes up to a batch of what is queued when
// it comes round, so a busy stream of events costs one flush of the folder per batch, not one per
// file; only the files written and their folder are flushed. Several threads keep the disk busy
// while each waits for its own batch: a file's creation and its flush wait for the disk, not for
// the processor.
//
// Every file waiting keeps a descriptor open until its batch is committed, so the writers together
// hold no more than the process's limit of open files allows, less a reserve for what the rest
// of the program keeps open (links, sockets, the windows); each writer takes at most its share of
// that at a time. A writer that meets the bound, or an open that fails for want of descriptors all
// the same, first commits what it holds and then tries again: a file is never left out for want of
// descriptors that the writers themselves hold.
//
// The blocks waiting to be written are bounded (kMaxPendingBlocks by default). The processing thread hands
// files over with TrySubmit, which never waits: a file that would go beyond the bound is left out
// (its blocks stay the caller's) and counted, so a disk that cannot keep up costs files, never
// events or memory. For each record number of a test the writer knows what became of its file
// (FileState).
//
// Once warm nothing is allocated: the jobs, their block lists and their path texts are reused.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvan/block_queue.h"
#include "kvan/capture_file.h"

namespace pcprocessing {

// The folders of PC tests in a test directory are "KvanTest_..." (Processing::StartTest). While a
// test runs its folder is held locked, so that a cleaner of another program's start leaves it
// alone: LockTestFolder returns the descriptor that holds the lock (closing it lets go), or -1.
int LockTestFolder(const std::string& folder);
// Removes what writers that were killed left behind in the test folders of testDirectory: only
// regular files named as the writers name their files while they are written
// (IsTemporaryWaveformName, IsTemporaryResultsName), only in folders that no running test holds. A
// test's folder is held from its start until its last waveform file is in place, after its
// results.tst was saved, so a test killed while it saved its files leaves its results.tst (the
// last one saved while it ran, or its final one) and the files already in place, and only its
// temporaries go. Returns how many files went.
size_t RemoveInterruptedTestFiles(const std::string& testDirectory);
// waveform<number>.cap.tmp<six characters of 0-9 and a-z>.
bool IsTemporaryWaveformName(const char* name);
// results.tst.tmp<six characters of 0-9 and a-z>: a test data file being saved in a test folder.
bool IsTemporaryResultsName(const char* name);

// What became of the waveform file of one record.
enum class WaveformFileState : uint8_t {
    kNone,     // none was asked for (not a current event, or no file for it)
    kQueued,   // waiting to be written
    kWritten,  // on disk with its name
    kFailed,   // could not be written or made durable
    kSkipped,  // left out: the writer had no room for it, the disk could not keep up
};

class WaveformWriter {
public:
    // The most blocks waiting to be written (2 minutes of events at the device's pace, 120 MB):
    // beyond it Submit waits for the writer and TrySubmit leaves the file out, so a disk that
    // cannot keep up never fills the memory.
    static constexpr size_t kMaxPendingBlocks = 20000;
    // Record numbers 1 .. kTrackedRecords have their file's state kept (an event log's most).
    static constexpr uint32_t kTrackedRecords = 1000000;
    // Writer threads: each waits on the disk for its own batch while the others write theirs.
    static constexpr size_t kWriters = 8;
    // Descriptors left to the rest of the program at the least: a quarter of the process's limit,
    // and never fewer than this.
    static constexpr size_t kReservedDescriptors = 128;
    // How long a file waits for a descriptor that nobody in the writer holds (the rest of the
    // program has them all) before it is left out.
    static constexpr int kDescriptorWaitMs = 60000;

    // pool: where written blocks go back to (null: they are freed). sync: how the files get to
    // disk (null: the system's), which must outlive the writer. maxPendingBlocks: the bound of the
    // blocks waiting to be written (tests give a small one).
    explicit WaveformWriter(BlockPool* pool = nullptr, CaptureFileSync* sync = nullptr,
                            size_t maxPendingBlocks = kMaxPendingBlocks);
    // Writes what is queued, then ends the thread.
    ~WaveformWriter();
    WaveformWriter(const WaveformWriter&) = delete;
    WaveformWriter& operator=(const WaveformWriter&) = delete;

    // Queues <folder>/waveform<recordNumber>.cap of the blocks in `blocks`, oldest first, which
    // the writer owns from now on; `blocks` comes back empty (with the room of an earlier list).
    // Waits while the bound of blocks is queued. A file that cannot be written is left out (see
    // FilesLeftOut).
    void Submit(const std::string& folder, uint32_t recordNumber, double currentScale, double voltageScale,
                std::vector<SampleBlock*>& blocks);
    // As Submit, but never waits: when the blocks would take the writer beyond its bound
    // the file is left out (counted in FilesSkipped, its state kSkipped) and false returned;
    // `blocks` then stays as it was, the caller's.
    bool TrySubmit(const std::string& folder, uint32_t recordNumber, double currentScale, double voltageScale,
                   std::vector<SampleBlock*>& blocks);
    // The file of this record is on its way (kQueued) before it is submitted; by the thread that
    // submits.
    void MarkQueued(uint32_t recordNumber) { SetState(recordNumber, WaveformFileState::kQueued); }
    // What became of the file of this record since the last ClearFileStates (any thread); kNone
    // beyond kTrackedRecords.
    WaveformFileState FileState(uint32_t recordNumber) const;
    // Forgets the states of the files submitted so far, for a new test; by the thread that
    // submits, once Flush has returned.
    void ClearFileStates();
    // Waits until every file submitted so far is on disk (its data and its name) or left out.
    // Called by the thread that submits (the count of jobs done is then the count of the jobs
    // submitted before the call).
    void Flush();
    // Files written since construction, counted once they are on disk with their names.
    uint64_t FilesWritten() const;
    // Files submitted and not yet written or left out.
    uint64_t FilesPending() const;
    // Files given up since construction: not writable, or not made durable. They are not counted
    // as written.
    uint64_t FilesLeftOut() const;
    // Files TrySubmit left out since construction, for want of room. Not counted in FilesLeftOut.
    uint64_t FilesSkipped() const;
    // The most descriptors the writers hold at once under the process's present limit.
    static size_t DescriptorBudget();

private:
    struct Job {
        std::string folder;
        uint32_t recordNumber = 0;
        double currentScale = 0;
        double voltageScale = 0;
        std::vector<SampleBlock*> blocks;
    };

    // One writer thread's own.
    struct Writer {
        explicit Writer(CaptureFileSync* sync) : batch(sync), durable(new bool[CaptureFileBatch::kMaxFiles]) {
            inBatch.reserve(CaptureFileBatch::kMaxFiles);
        }
        std::vector<Job> working;
        CaptureFileBatch batch;
        std::vector<uint32_t> inBatch;    // the record numbers of the batch's files, in order
        std::unique_ptr<bool[]> durable;  // Commit's word on each of them
        std::string path;
        std::thread thread;
    };

    // Jobs made at the start, with room for a path and an event's blocks, so that the first busy
    // seconds cost no allocations either.
    static void MakeRoom(std::vector<Job>& jobs, size_t count);
    // Queues a job; under m_mutex (held by `lock`, which it releases).
    void Enqueue(std::unique_lock<std::mutex>& lock, const std::string& folder, uint32_t recordNumber,
                 double currentScale, double voltageScale, std::vector<SampleBlock*>& blocks);
    void SetState(uint32_t recordNumber, WaveformFileState state);
    void Run(Writer& writer);
    size_t Write(Writer& writer, size_t count);
    // Adds one job's file to the writer's batch, committing the batch first when descriptors
    // run short (into *durable). False when the file is left out.
    bool Add(Writer& writer, uint32_t recordNumber, const CaptureBlocks& capture, size_t* durable);
    size_t Commit(Writer& writer);
    // Takes a descriptor of the budget; false when all are held.
    bool TakeDescriptor();
    void ReturnDescriptors(size_t count);
    // Waits (at most `milliseconds`) until a writer returns descriptors; false on the time-out.
    bool WaitForDescriptors(int milliseconds);
    void Recycle(std::vector<SampleBlock*>& blocks);

    BlockPool* m_pool;
    const size_t m_maxPendingBlocks;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;  // jobs queued, or the end
    std::condition_variable m_done;  // jobs written
    // The jobs waiting are m_queued[m_queuedHead, m_queuedCount); the slots before them were
    // given to a writer for its spent jobs and are used again once the queue is moved up.
    std::vector<Job> m_queued;
    size_t m_queuedHead = 0;
    size_t m_queuedCount = 0;
    size_t m_pendingBlocks = 0;  // in jobs queued or being written
    uint64_t m_submitted = 0;
    uint64_t m_finished = 0;  // jobs written or left out
    uint64_t m_written = 0;
    uint64_t m_skipped = 0;
    bool m_stop = false;
    // The state of each record's file (index: record number - 1), and the highest record number
    // given a state since the last ClearFileStates.
    std::unique_ptr<std::atomic<uint8_t>[]> m_states;
    std::atomic<uint32_t> m_highestState{0};
    // Descriptors of files held by the writers' batches, and returns of them since construction.
    std::condition_variable m_descriptorsReturned;
    size_t m_heldDescriptors = 0;
    uint64_t m_returns = 0;

    std::vector<std::unique_ptr<Writer>> m_writers;
};

}  // namespace pcprocessing
