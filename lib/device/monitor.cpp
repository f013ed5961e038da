#include "device/monitor.h"

#include <algorithm>
#include <ctime>

#include "device/text.h"
#include "os/time.h"

namespace {

// The registry lock guards the process's monitor thread pointer and its list. Lock order: the
// registry lock, then a monitor's own lock (inside Flush).
CriticalSection& RegistryLock() {
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

MonitorThread* g_thread = nullptr;  // under RegistryLock()

void PutUint32(std::string* out, uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out->append(b, 4);
}

}  // namespace

// --- KyMonitor --------------------------------------------------------------------------------

KyMonitor::KyMonitor() {
    MonitorThread::Register(this);
}

KyMonitor::~KyMonitor() {
    MonitorThread::Unregister(this);
}

void KyMonitor::Open(const std::string& name) {
    m_open = true;
    MonitorThread::Register(this);
    WriteNameLine(name);
}

void KyMonitor::Close() {
    MonitorThread::Unregister(this);
    m_open = false;
}

void KyMonitor::Flush() {
    try {
        std::string taken;
        {
            CriticalSectionLock lock(&m_lock);
            taken.swap(m_buffer);
        }
        if (!taken.empty())
            Send(taken);
    } catch (...) {
        // A viewer that is gone costs the records of this flush, nothing more.
    }
}

void KyMonitor::Send(const std::string&) {}

void KyMonitor::Record(uint8_t type, const void* data, uint32_t length) {
    CriticalSectionLock lock(&m_lock);
    PutUint32(&m_buffer, length + 5);
    PutUint32(&m_buffer, os::GetTickCount());
    m_buffer.push_back(static_cast<char>(type));
    if (length)
        m_buffer.append(static_cast<const char*>(data), length);
}

void KyMonitor::WriteNameLine(const std::string& name) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    const std::string line =
        FormatString("DT:%04u.%02u.%02u %02u:%02u:%02u.%03u Name:", unsigned(utc.tm_year + 1900),
                     unsigned(utc.tm_mon + 1), unsigned(utc.tm_mday), unsigned(utc.tm_hour),
                     unsigned(utc.tm_min), unsigned(utc.tm_sec), unsigned(now.tv_nsec / 1000000)) +
        name;
    Record(kMonitorName, line.data(), static_cast<uint32_t>(line.size()));
}

void KyMonitor::OnOpen() {
    Record(kMonitorOpened, nullptr, 0);
}

void KyMonitor::OnClose() {
    Record(kMonitorClosed, nullptr, 0);
}

void KyMonitor::OnRead(const void* data, uint32_t length) {
    Record(kMonitorRead, data, length);
}

void KyMonitor::OnWrite(const void* data, uint32_t length) {
    Record(kMonitorWritten, data, length);
}

void KyMonitor::Text(const std::string& text) {
    Record(kMonitorText, text.data(), static_cast<uint32_t>(text.size()));
}

// --- MonitorThread ----------------------------------------------------------------------------

MonitorThread::MonitorThread() : KyThread(1) {}

MonitorThread::~MonitorThread() {
    {
        CriticalSectionLock lock(&RegistryLock());
        m_monitors.clear();
    }
    m_running = false;
    SignalStop();
    Join(os::kInfinite);
}

void MonitorThread::Register(KyMonitor* monitor) {
    CriticalSectionLock lock(&RegistryLock());
    MonitorThread* created = nullptr;
    MonitorThread* thread = g_thread;
    if (!thread)
        thread = created = new MonitorThread;
    auto& list = thread->m_monitors;
    if (std::find(list.begin(), list.end(), monitor) == list.end()) {
        list.push_back(monitor);
        if (created) {
            g_thread = created;
            try {
                created->Start();
            } catch (...) {
                // No thread: take everything back, so no list keeps a monitor whose constructor failed.
                g_thread = nullptr;
                delete created;
                throw;
            }
            created = nullptr;
        }
    }
    delete created;  // the monitor was listed already (only possible when a thread existed)
}

void MonitorThread::Unregister(KyMonitor* monitor) {
    MonitorThread* finished = nullptr;
    {
        CriticalSectionLock lock(&RegistryLock());
        if (!g_thread)
            return;
        auto& list = g_thread->m_monitors;
        const auto it = std::find(list.begin(), list.end(), monitor);
        if (it == list.end())
            return;
        list.erase(it);
        if (list.empty()) {
            finished = g_thread;
            g_thread = nullptr;
        }
    }
    // Outside the lock, so the thread can finish a flush under way before it is joined.
    delete finished;
}

MonitorThread* MonitorThread::Current() {
    CriticalSectionLock lock(&RegistryLock());
    return g_thread;
}

bool MonitorThread::IsRegistered(KyMonitor* monitor) {
    CriticalSectionLock lock(&RegistryLock());
    return g_thread && std::find(g_thread->m_monitors.begin(), g_thread->m_monitors.end(), monitor) !=
                           g_thread->m_monitors.end();
}

void MonitorThread::Run() {
    m_running = true;
    while (m_running) {
        if (WaitForStop(kFlushIntervalMs) == kStopRequested)
            return;
        CriticalSectionLock lock(&RegistryLock());
        // A monitor registers itself in its base constructor, so one may still be under
        // construction here: call the base Flush directly (no virtual dispatch on a half-built
        // object). It calls the virtual Send only with records, which a monitor under
        // construction cannot have yet.
        for (size_t i = 0; i < m_monitors.size(); ++i)
            m_monitors[i]->KyMonitor::Flush();
    }
}
