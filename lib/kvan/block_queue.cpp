/*
 * Hands heap-allocated sample blocks from a producer to a consumer. BlockPool recycles spent
 * blocks under a mutex. BlockQueue keeps a growable ring of owning pointers under a critical
 * section, with a semaphore counting the queued blocks. Push stores a block and then releases the
 * semaphore. Pop waits on the semaphore and then takes the oldest block under the lock. Clear
 * hands the queued blocks back to the pool and takes their counts off the semaphore.
 */
#include "kvan/block_queue.h"

#include <climits>

namespace pcprocessing {

BlockPool::BlockPool() {
    // With this room, push_back in Give never reallocates, since Give pushes only while fewer than
    // kMaxSpare blocks are kept.
    m_spare.reserve(kMaxSpare);
}

BlockPool::~BlockPool() {
    for (SampleBlock* b : m_spare)
        delete b;
}

std::unique_ptr<SampleBlock> BlockPool::Take() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
            std::unique_ptr<SampleBlock> block(m_spare.back());
            m_spare.pop_back();
            return block;
        }
        // Only the count is kept under the lock; the block itself is allocated after the lock is
        // left.
        ++m_made;
    }
    return std::make_unique<SampleBlock>();
}

void BlockPool::Give(std::unique_ptr<SampleBlock> block) {
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // When the pool is full, the block is not released, so its unique_ptr frees it on return.
    if (m_spare.size() < kMaxSpare)
        m_spare.push_back(block.release());
}

size_t BlockPool::Spare() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_spare.size();
}

uint64_t BlockPool::Made() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_made;
}

BlockQueue::BlockQueue() : m_semaphore(0, INT32_MAX) {
    m_capacity = 1024;  // a second of backlog before the ring grows
    m_ring.reset(new SampleBlock*[m_capacity]);
}

BlockQueue::~BlockQueue() {
    Clear();
}

void BlockQueue::Grow() {
    // The ring is unrolled from its head: with capacity 4, head 3 and size 4, slots 3, 0, 1, 2
    // become slots 0 to 3 of an 8-slot ring whose head is 0.
    const size_t capacity = m_capacity * 2;
    std::unique_ptr<SampleBlock*[]> ring(new SampleBlock*[capacity]);
    for (size_t i = 0; i < m_size; ++i)
        ring[i] = m_ring[(m_head + i) % m_capacity];
    m_ring = std::move(ring);
    m_capacity = capacity;
    m_head = 0;
}

void BlockQueue::Push(std::unique_ptr<SampleBlock> block) {
    if (!block)
        return;
    {
        CriticalSectionLock lock(&m_lock);
        if (m_ended) {
            // The semaphore is not released here, so its count still matches the blocks in the
            // ring.
            m_pool.Give(std::move(block));
            return;
        }
        if (m_size == m_capacity)
            Grow();
        m_ring[(m_head + m_size) % m_capacity] = block.release();
        ++m_size;
        ++m_pushed;
        if (m_size > m_maxSize)
            m_maxSize = m_size;
    }
    // Released after the lock is left, one count per queued block.
    m_semaphore.Release(1);
}

std::unique_ptr<SampleBlock> BlockQueue::Pop(uint32_t milliseconds) {
    if (m_semaphore.Wait(milliseconds) == os::WaitResult::Timeout)
        return nullptr;
    CriticalSectionLock lock(&m_lock);
    // This happens when the semaphore was passed but a Clear emptied the ring before this lock was
    // taken.
    if (m_size == 0)
        return nullptr;  // taken by a Clear meanwhile
    std::unique_ptr<SampleBlock> block(m_ring[m_head]);
    m_head = (m_head + 1) % m_capacity;
    --m_size;
    return block;
}

size_t BlockQueue::Clear() {
    size_t n;
    {
        CriticalSectionLock lock(&m_lock);
        n = m_size;
        for (size_t i = 0; i < m_size; ++i)
            m_pool.Give(std::unique_ptr<SampleBlock>(m_ring[(m_head + i) % m_capacity]));
        m_head = 0;
        m_size = 0;
        m_pushed = 0;
        m_ended = false;
    }
    // Zero-timeout waits take off the counts of the blocks cleared without blocking.
    for (size_t i = 0; i < n; ++i)
        m_semaphore.Wait(0);
    return n;
}

void BlockQueue::MarkEnd() {
    CriticalSectionLock lock(&m_lock);
    m_ended = true;
}

uint64_t BlockQueue::Pushed() const {
    CriticalSectionLock lock(&m_lock);
    return m_pushed;
}

size_t BlockQueue::Size() const {
    CriticalSectionLock lock(&m_lock);
    return m_size;
}

size_t BlockQueue::MaxSize() const {
    CriticalSectionLock lock(&m_lock);
    return m_maxSize;
}

void BlockQueue::ResetMaxSize() {
    CriticalSectionLock lock(&m_lock);
    // Reset to the current backlog rather than to zero, so MaxSize is never below what is still
    // queued.
    m_maxSize = m_size;
}

}  // namespace pcprocessing
