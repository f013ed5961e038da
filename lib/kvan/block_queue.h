// The hand-over of sample blocks from the PC Processing streaming thread to its processing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/threads.h"
#include "os/sync.h"

namespace pcprocessing {

// One millisecond of signal as one bulk read delivers it: 1000 current counts, then 1000 words
// whose bits 0 to 11 are the voltage count and bits 12 to 15 the four digital lines.
struct SampleBlock {
    static constexpr size_t kSamples = 1000;
    int32_t current[kSamples];
    uint16_t words[kSamples];
};
static_assert(sizeof(SampleBlock) == 6000, "a block is the 6000 bytes of one bulk read");

// Spent blocks, kept for the streaming side to fill again, so that the steady stream allocates no
// blocks. Any thread may hand blocks back or take them. At most kMaxSpare blocks (6 MB) are kept;
// more are freed, so the memory of a long event goes back once its waveform is written.
class BlockPool {
public:
    static constexpr size_t kMaxSpare = 1024;

    BlockPool();
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A spent block (its samples are whatever they were), or a new one when none is kept.
    std::unique_ptr<SampleBlock> Take();
    // Keeps the block for a later Take, or frees it when kMaxSpare are kept already.
    void Give(std::unique_ptr<SampleBlock> block);
    size_t Spare() const;
    // Blocks Take had to make, since construction.
    uint64_t Made() const;

private:
    mutable std::mutex m_mutex;
    std::vector<SampleBlock*> m_spare;  // owned; room for kMaxSpare from the start
    uint64_t m_made = 0;
};

// The blocks waiting to be processed, oldest first, with a counting semaphore released once per
// block. The producer takes each block from the queue's pool (Take) and hands it over; the
// consumer owns what it takes and hands it back (GiveBack) once it is spent. Only pointers move,
// and the queue's own storage grows only when the backlog is longer than ever before, so the
// steady stream allocates nothing here.
class BlockQueue {
public:
    BlockQueue();
    // Frees the blocks still queued.
    ~BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Producer: adds the block behind the newest one and releases the semaphore by one; after
    // MarkEnd the block goes back to the pool instead.
    void Push(std::unique_ptr<SampleBlock> block);
    // Consumer: waits at most the given milliseconds on the semaphore and takes the oldest block;
    // null when none came in time.
    std::unique_ptr<SampleBlock> Pop(uint32_t milliseconds);
    // Hands every block queued back to the pool and takes their counts off the semaphore;
    // returns how many. The queue takes blocks again (after MarkEnd).
    size_t Clear();
    // The blocks queued now are the last: those pushed from now until the next Clear are not
    // queued. Pop hands out what is queued as before.
    void MarkEnd();
    // Blocks pushed (and queued) since construction or the last Clear.
    uint64_t Pushed() const;

    // A block for the producer to fill: a spent one or a new one.
    std::unique_ptr<SampleBlock> Take() { return m_pool.Take(); }
    // A spent block, for the producer to fill again.
    void GiveBack(std::unique_ptr<SampleBlock> block) { m_pool.Give(std::move(block)); }
    BlockPool& Pool() { return m_pool; }

    size_t Size() const;
    // The longest backlog since construction or the last ResetMaxSize.
    size_t MaxSize() const;
    void ResetMaxSize();

private:
    void Grow();

    BlockPool m_pool;
    mutable CriticalSection m_lock;
    os::Semaphore m_semaphore;
    std::unique_ptr<SampleBlock*[]> m_ring;  // owning pointers, m_size of them from m_head on
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_size = 0;
    size_t m_maxSize = 0;
    uint64_t m_pushed = 0;
    bool m_ended = false;
};

}  // namespace pcprocessing
