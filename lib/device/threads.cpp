#include "device/threads.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "device/errors.h"
#include "os/error.h"

// The thread of one start, with an event set when Run has returned, so Join can time out and a
// destructor can tell a finished thread from a running one.
struct KyThread::Handle {
    std::thread thread;
    os::Event finished{true, false};
};

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
}

KyThread::KyThread(int32_t maxStarts) : m_maxStarts(maxStarts) {}

KyThread::~KyThread() {
    ReleaseHandle();
}

void KyThread::ReleaseHandle() {
    if (!m_handle || !m_handle->thread.joinable())
        return;
    if (m_handle->finished.IsSet())
        m_handle->thread.join();
    else
        m_handle->thread.detach();
}

void KyThread::Start() {
    CriticalSectionLock lock(&m_lock);
    if (m_startCount == m_maxStarts)
        throw KyException(kCategorySystem, kErrSystem, "Max threads reached");
    auto handle = std::make_shared<Handle>();
    try {
        // The lambda keeps the handle alive, so a thread left running by a destroyed or
        // restarted object still has its event.
        handle->thread = std::thread([this, handle] {
            try {
                Run();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "thread ended by an uncaught error: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "thread ended by an uncaught error\n");
            }
            handle->finished.Set();
        });
    } catch (const std::system_error& e) {
        os::SetLastErrorFromErrno(e.code().value() ? e.code().value() : EAGAIN);
        ThrowSystemError("Error creating thread");
    }
    ReleaseHandle();
    m_handle = std::move(handle);
    m_threadId = g_nextThreadId++;
    ++m_startCount;
}

int KyThread::WaitForStop(uint32_t milliseconds) {
    return m_stopEvent.Wait(milliseconds) == os::WaitResult::Timeout ? kTimedOut : kStopRequested;
}

int KyThread::SignalStop() {
    m_stopEvent.Set();
    return 0;
}

int KyThread::Join(uint32_t milliseconds) {
    std::shared_ptr<Handle> handle;
    {
        CriticalSectionLock lock(&m_lock);
        handle = m_handle;
    }
    if (!handle)
        return 0;
    if (handle->finished.Wait(milliseconds) == os::WaitResult::Timeout)
        return kTimedOut;
    return 0;
}
