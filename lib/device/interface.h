// The byte-stream link between the PC and the device, and its placeholder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/threads.h"

class KyMonitor;

// Link types.
enum KyLinkType : int32_t {
    kLinkPlaceholder = 0,
    kLinkSerial = 1,
    kLinkTcp = 2,
    kLinkUsb = 3,
};

// The placeholder link and the base of the three real links. It derives from KyThread (unlimited
// starts) but is never started; Run has no work.
class CInterface : public KyThread {
public:
    CInterface();
    ~CInterface() override;

    // Base: "Interface already connected" when connected; opens an attached monitor with GetName().
    virtual void Open();
    // Base: "Connection not established".
    virtual void Close();
    virtual int Read(void* buffer, int count);
    virtual int ReadWithTimeout(void* buffer, int count, int timeoutMs);
    virtual int Write(const void* buffer, int count);
    virtual std::string GetName();  // "Interface"
    virtual void Reset();           // nothing
    virtual bool IsConnected();     // false

    // Reads up to count bytes within timeoutMs, looping over ReadWithTimeout.
    int ReadTimed(void* buffer, int count, int timeoutMs);
    // ReadTimed with the read time-out; fewer bytes raise KyEInterfaceReadTimeout.
    int ReadExact(void* buffer, int count);
    // Write, then the monitor report of the bytes written.
    int WriteReported(const void* buffer, int count);

    void SetIntervalTimeout(int32_t ms) { m_intervalTimeout = ms; }
    void SetReadTimeout(int32_t ms) { m_readTimeout = ms; }
    void SetWriteTimeout(int32_t ms) { m_writeTimeout = ms; }
    int32_t GetIntervalTimeout() const { return m_intervalTimeout; }
    int32_t GetReadTimeout() const { return m_readTimeout; }
    int32_t GetWriteTimeout() const { return m_writeTimeout; }
    int32_t GetLinkType() const { return m_linkType; }

    void SetMonitor(std::shared_ptr<KyMonitor> monitor) { m_monitor = std::move(monitor); }

protected:
    void Run() override {}

    // Monitor reports: nothing unless a monitor is attached and open.
    void ReportOpened();
    void ReportClosed();
    void ReportRead(const void* data, int count);
    void ReportWritten(const void* data, int count);

    std::shared_ptr<KyMonitor> m_monitor;
    int32_t m_intervalTimeout = 0;
    int32_t m_readTimeout = 0;
    int32_t m_writeTimeout = 0;
    int32_t m_linkType = kLinkPlaceholder;
};
