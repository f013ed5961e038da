// The USB link: the first attached device described "Kestrivane A", through the USB bridge driver.
#pragma once

#include <cstdint>
#include <string>

#include "d2xx/d2xx.h"
#include "device/interface.h"

class InterfaceUsb : public CInterface {
public:
    static constexpr char kDescription[] = "Kestrivane A";
    // Cap on the driver's device count: a count beyond it is taken as a failed list.
    static constexpr uint32_t kMaxDevices = 256;

    InterfaceUsb();
    ~InterfaceUsb() override;

    void Open() override;
    void Close() override;
    // One driver read: returns when count bytes arrived or the driver's read time-out ran out.
    int Read(void* buffer, int count) override;
    // Sets the driver time-outs (the given read time-out, the link's write time-out), then Read.
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override;
    // One driver write; fewer bytes written than asked raise "Operation error with USB port".
    int Write(const void* buffer, int count) override;
    std::string GetName() override { return "USB"; }
    // The driver's device reset (it drops what is queued); the result is not checked.
    void Reset() override;
    bool IsConnected() override { return m_handle != kClosed; }

private:
    static inline FT_HANDLE const kClosed = reinterpret_cast<FT_HANDLE>(static_cast<intptr_t>(-1));

    [[noreturn]] void ThrowPortError(FT_STATUS status);

    const d2xx::Api* m_api = nullptr;  // the driver that opened the handle
    FT_HANDLE m_handle = kClosed;
};
