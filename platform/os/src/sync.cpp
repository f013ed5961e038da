/*
 * Event and Semaphore built from a mutex, a condition variable and a guarded flag or count.
 * Time-outs are in milliseconds, where kInfinite waits without limit and 0 only tests. A
 * successful Semaphore wait takes one count and an auto-reset Event wait clears the flag, both
 * under the lock.
 */
#include "os/sync.h"

#include <chrono>

#include "os/error.h"

namespace os {

namespace {

// Waits on cv until ready() or the time runs out; returns ready(). A wait of 0 only looks: a timed
// wait on the condition that has already run out may still give the processor away.
template <typename Ready>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t milliseconds,
             Ready ready) {
    if (milliseconds == 0)
        return ready();
    if (milliseconds == kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    // Waiters are woken after the lock is dropped: a manual-reset event wakes every waiter since
    // all may pass, an auto-reset one wakes one since only one can take the signal.
    if (m_manualReset)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

WaitResult Event::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitFor(lock, m_cv, milliseconds, [this] { return m_set; }))
        return WaitResult::Timeout;
    // The waiter that saw an auto-reset event consumes it, so a second waiter goes on waiting.
    if (!m_manualReset)
        m_set = false;
    return WaitResult::Signalled;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : m_count(initialCount), m_maximum(maximumCount) {}

bool Semaphore::Release(int32_t count) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Written as a difference so m_count + count cannot overflow; e.g. with maximum 5 and
        // count 3, Release(3) fails and Release(2) brings it to 5. Zero or negative counts also
        // fail.
        if (count <= 0 || count > m_maximum - m_count) {
            SetLastError(kErrorInvalidParameter);
            return false;
        }
        m_count += count;
    }
    // Several units can satisfy several waiters, so all are woken to recheck.
    if (count == 1)
        m_cv.notify_one();
    else
        m_cv.notify_all();
    return true;
}

WaitResult Semaphore::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitFor(lock, m_cv, milliseconds, [this] { return m_count > 0; }))
        return WaitResult::Timeout;
    --m_count;
    return WaitResult::Signalled;
}

int32_t Semaphore::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

}  // namespace os
