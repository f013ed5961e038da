// The worker-thread base and the recursive lock of the library.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "os/sync.h"
#include "os/time.h"

// A lock that the owning thread may enter again.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // The lock lives as long as the object; Init and Delete are kept for the callers' symmetry.
    void Init() {}
    void Delete() {}
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection* section) : m_section(section) { m_section->Enter(); }
    ~CriticalSectionLock() { m_section->Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection* m_section;
};

// Worker-thread base: Run executes on a new thread at each Start.
class KyThread {
public:
    // WaitForStop results.
    enum : int { kStopRequested = 0, kTimedOut = 3 };

    explicit KyThread(int32_t maxStarts);
    // Never waits and never ends the program: a thread that already finished is joined, one that
    // still runs is left to end on its own. Subclasses stop their thread in their own destructor.
    virtual ~KyThread();
    KyThread(const KyThread&) = delete;
    KyThread& operator=(const KyThread&) = delete;

    virtual void Start();
    // kTimedOut (3) when the time ran out without a stop request, kStopRequested (0) otherwise.
    virtual int WaitForStop(uint32_t milliseconds);
    virtual int SignalStop();
    // Waits for the thread of the last start to end: 3 when the time ran out, else 0 (also when
    // the object was never started).
    int Join(uint32_t milliseconds = os::kInfinite);

    uint32_t ThreadId() const { return m_threadId; }
    int32_t StartCount() const { return m_startCount; }

protected:
    virtual void Run() = 0;

private:
    struct Handle;
    void ReleaseHandle();

    uint32_t m_threadId = 0;
    int32_t m_maxStarts;
    int32_t m_startCount = 0;
    CriticalSection m_lock;
    os::Event m_stopEvent{false, false};
    std::shared_ptr<Handle> m_handle;
};
