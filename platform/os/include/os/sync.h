// Events and semaphores with the wait semantics of their Windows counterparts.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "os/time.h"

namespace os {

enum class WaitResult { Signalled, Timeout };

// An event: auto-reset (one Set releases exactly one wait, and stays set until a wait takes it)
// or manual-reset (stays set until Reset).
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits at most the given milliseconds (kInfinite: no limit).
    WaitResult Wait(uint32_t milliseconds);
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    const bool m_manualReset;
    bool m_set;
};

// A counting semaphore with a maximum count.
class Semaphore {
public:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds count; refuses (returns false, nothing changed) when the maximum would be passed.
    bool Release(int32_t count = 1);
    WaitResult Wait(uint32_t milliseconds);
    int32_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int32_t m_count;
    const int32_t m_maximum;
};

}  // namespace os
