// The hand-over of sample blocks from the PC Processing streaming thread to its processing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

// The blocks waiting to be processed, oldest first, with a counting semaphore released once per
// block. The producer allocates each block and hands it over; the consumer owns what it takes.
// Only pointers move, and the queue's own storage grows only when the backlog is longer than
// ever before, so the steady stream allocates nothing here.
class BlockQueue {
public:
    BlockQueue();
    // Frees the blocks still queued.
    ~BlockQueue();
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Producer: adds the block behind the newest one and releases the semaphore by one.
    void Push(std::unique_ptr<SampleBlock> block);
    // Consumer: waits at most the given milliseconds on the semaphore and takes the oldest block;
    // null when none came in time.
    std::unique_ptr<SampleBlock> Pop(uint32_t milliseconds);
    // Frees every block queued and takes their counts off the semaphore; returns how many.
    size_t Clear();

    size_t Size() const;
    // The longest backlog since construction or the last ResetMaxSize.
    size_t MaxSize() const;
    void ResetMaxSize();

private:
    void Grow();

    mutable CriticalSection m_lock;
    os::Semaphore m_semaphore;
    std::unique_ptr<SampleBlock*[]> m_ring;  // owning pointers, m_size of them from m_head on
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_size = 0;
    size_t m_maxSize = 0;
};

}  // namespace pcprocessing
