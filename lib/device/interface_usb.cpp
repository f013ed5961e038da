/*
 * Drives the device over USB through the driver function table returned by d2xx::Driver. Open
 * searches the driver's device list for the first record whose description equals kDescription,
 * opens it, and keeps the table and handle only after success; an m_handle equal to kClosed marks
 * the link closed. ErrorFromStatus turns driver statuses into system error numbers, so the
 * messages raised show a system error number like those of the other links. ReadWithTimeout sets
 * the driver's read and write time-outs on every call.
 */
#include "device/interface_usb.h"

#include <cstring>
#include <vector>

#include "device/errors.h"
#include "os/error.h"

namespace {

// The thread's last error for a driver status, so the messages show a system error number.
uint32_t ErrorFromStatus(FT_STATUS status) {
    switch (status) {
        case FT_OK:
            return os::kErrorSuccess;
        case FT_INVALID_HANDLE:
            return os::kErrorInvalidHandle;
        case FT_DEVICE_NOT_FOUND:
        case FT_DEVICE_NOT_OPENED:
            return os::kErrorDeviceNotConnected;
        case FT_INSUFFICIENT_RESOURCES:
            return os::kErrorNotEnoughMemory;
        case FT_INVALID_PARAMETER:
            return os::kErrorInvalidParameter;
        // Any status not listed counts as a general failure.
        default:
            return os::kErrorGenFailure;
    }
}

bool IsKestrivane(const FT_DEVICE_LIST_INFO_NODE& record) {
    // The driver's field need not end in a NUL, so its length is bounded by the field size, and
    // the description must match exactly, not only as a prefix.
    const size_t length = sizeof InterfaceUsb::kDescription - 1;
    return strnlen(record.Description, sizeof record.Description) == length &&
           std::memcmp(record.Description, InterfaceUsb::kDescription, length) == 0;
}

}  // namespace

InterfaceUsb::InterfaceUsb() {
    m_linkType = kLinkUsb;
    m_intervalTimeout = 500;
    m_readTimeout = 4000;
    m_writeTimeout = 4000;
}

InterfaceUsb::~InterfaceUsb() {
    // The handle is closed without a monitor report.
    if (m_handle != kClosed)
        m_api->Close(m_handle);
}

void InterfaceUsb::Open() {
    CInterface::Open();
    const d2xx::Api* api = d2xx::Driver();
    int chosen = -1;
    // Without a driver the error is module-not-found, and chosen stays -1, so the null api is
    // never called.
    if (!api) {
        os::SetLastError(os::kErrorModNotFound);
    } else {
        // A list the driver cannot build or copy counts as no devices.
        uint32_t count = 0;
        // A count above kMaxDevices is treated as no devices, which bounds the list allocated.
        if (api->CreateDeviceInfoList(&count) != FT_OK || count > kMaxDevices)
            count = 0;
        std::vector<FT_DEVICE_LIST_INFO_NODE> records(count);
        uint32_t listed = count;
        if (count > 0 && api->GetDeviceInfoList(records.data(), &listed) != FT_OK)
            listed = 0;
        // The driver may report more records than were allocated; capping at count keeps the
        // search inside records.
        if (listed > count)
            listed = count;
        for (uint32_t i = 0; i < listed && chosen < 0; ++i)
            if (IsKestrivane(records[i]))
                chosen = static_cast<int>(i);
        // This is set before the check below, so a failed search raises with device-not-connected.
        os::SetLastError(os::kErrorDeviceNotConnected);
    }
    if (chosen < 0)
        ThrowSystemError("No Kestrivane Found");

    FT_HANDLE handle = kClosed;
    const FT_STATUS status = api->Open(chosen, &handle);
    // An FT_OK status without a handle counts as an invalid handle.
    if (status != FT_OK || handle == kClosed) {
        os::SetLastError(ErrorFromStatus(status != FT_OK ? status : FT_INVALID_HANDLE));
        ThrowSystemError("Could not open usb port");
    }
    // The table and handle are stored only now, so a failed open leaves the link closed.
    m_api = api;
    m_handle = handle;
    // These 100 ms time-outs hold until ReadWithTimeout sets others.
    api->SetTimeouts(handle, 100, 100);
    api->SetUSBParameters(handle, 65536, 0);
    api->SetLatencyTimer(handle, 2);
    ReportOpened();
}

void InterfaceUsb::Close() {
    if (m_handle == kClosed)
        return;
    m_api->Close(m_handle);
    m_handle = kClosed;
    ReportClosed();
}

void InterfaceUsb::ThrowPortError(FT_STATUS status) {
    os::SetLastError(ErrorFromStatus(status));
    if (m_handle != kClosed)
        ThrowSystemError("Operation error with USB port");
    ThrowSystemError("USB port was not connected first");
}

int InterfaceUsb::Read(void* buffer, int count) {
    if (m_handle == kClosed)
        ThrowPortError(FT_INVALID_HANDLE);
    if (count <= 0)
        return 0;
    uint32_t done = 0;
    const FT_STATUS status = m_api->Read(m_handle, buffer, static_cast<uint32_t>(count), &done);
    if (status != FT_OK)
        ThrowPortError(status);
    // done is capped at count before the cast back to int.
    return static_cast<int>(done < static_cast<uint32_t>(count) ? done : static_cast<uint32_t>(count));
}

int InterfaceUsb::ReadWithTimeout(void* buffer, int count, int timeoutMs) {
    if (m_handle == kClosed)
        ThrowPortError(FT_INVALID_HANDLE);
    // A time-out below 0 is passed as 0, and the write time-out is sent along with the read one
    // because one driver call sets both.
    m_api->SetTimeouts(m_handle, static_cast<uint32_t>(timeoutMs > 0 ? timeoutMs : 0),
                       static_cast<uint32_t>(m_writeTimeout > 0 ? m_writeTimeout : 0));
    return Read(buffer, count);
}

int InterfaceUsb::Write(const void* buffer, int count) {
    if (m_handle == kClosed)
        ThrowPortError(FT_INVALID_HANDLE);
    if (count <= 0)
        return 0;
    uint32_t done = 0;
    const FT_STATUS status =
        m_api->Write(m_handle, const_cast<void*>(buffer), static_cast<uint32_t>(count), &done);
    if (status != FT_OK)
        ThrowPortError(status);
    if (done < static_cast<uint32_t>(count)) {
        // The write time-out ran out with bytes left: the device would see half a request.
        os::SetLastError(os::kErrorTimeout);
        ThrowSystemError("Operation error with USB port");
    }
    return count;
}

void InterfaceUsb::Reset() {
    // This does nothing on a closed link.
    if (m_handle != kClosed)
        m_api->ResetDevice(m_handle);
}
