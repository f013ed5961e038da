// The communication monitor: records of a link's traffic, sent to a viewer on the local machine.
//
// A KyMonitor collects records in a locked buffer; one MonitorThread per process flushes every
// registered monitor every 500 ms; MonitorSocket (device/monitor_socket.h) sends what a flush takes
// to the viewer at 127.0.0.1:25678. A link records traffic only while a monitor is attached to it and open.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "device/threads.h"

// Record types.
enum KyMonitorRecordType : uint8_t {
    kMonitorName = 1,
    kMonitorOpened = 2,
    kMonitorClosed = 3,
    kMonitorRead = 4,
    kMonitorWritten = 5,
    kMonitorText = 6,
};

// One record, little-endian: uint32 length of what follows (n + 5), uint32 millisecond tick count,
// uint8 type, n data bytes.
constexpr uint32_t kMonitorRecordHeaderSize = 9;

class KyMonitor {
public:
    // Registers itself with the process's monitor thread.
    KyMonitor();
    // Unregisters itself (a subclass with members of its own does so first in its own destructor).
    virtual ~KyMonitor();
    KyMonitor(const KyMonitor&) = delete;
    KyMonitor& operator=(const KyMonitor&) = delete;

    virtual void Open(const std::string& name);
    virtual void Close();
    // Takes the whole buffer and sends it; never raises.
    virtual void Flush();
    virtual void Send(const std::string& bytes);
    virtual void Record(uint8_t type, const void* data, uint32_t length);
    // "DT:yyyy.mm.dd hh:mm:ss.mmm Name:" in UTC, followed by the name.
    virtual void WriteNameLine(const std::string& name);
    virtual void OnOpen();
    virtual void OnClose();
    virtual void OnRead(const void* data, uint32_t length);
    virtual void OnWrite(const void* data, uint32_t length);
    virtual void Text(const std::string& text);

    bool IsOpen() const { return m_open; }

protected:
    CriticalSection m_lock;
    std::atomic<bool> m_open{false};
    std::string m_buffer;  // under m_lock
};

// The process's one monitor thread, created by the first registration and deleted (stopped and
// joined) by the unregistration that empties its list.
class MonitorThread : public KyThread {
public:
    static constexpr uint32_t kFlushIntervalMs = 500;

    // Adds the monitor to the list (nothing when it is there already), creating and starting the
    // thread when there is none.
    static void Register(KyMonitor* monitor);
    // Removes the monitor (nothing when it is not registered); deletes the thread when the list is
    // then empty, after the registry lock is released.
    static void Unregister(KyMonitor* monitor);
    // For tests and diagnostics: the current thread object (nullptr when none) and whether a
    // monitor is registered.
    static MonitorThread* Current();
    static bool IsRegistered(KyMonitor* monitor);

    ~MonitorThread() override;

protected:
    void Run() override;

private:
    MonitorThread();

    std::vector<KyMonitor*> m_monitors;  // under the registry lock
    std::atomic<bool> m_running{false};
};
