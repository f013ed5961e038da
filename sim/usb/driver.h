// Inside the simulated USB driver: devices are reached through endpoints, listed by sources.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "d2xx/d2xx.h"

namespace simusb {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// One open device.
class Endpoint {
public:
    virtual ~Endpoint() = default;  // closes the device
    virtual FT_STATUS Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs) = 0;
    // Waits until length bytes came or the time-out ran out (kWaitForever: no limit).
    virtual FT_STATUS Read(uint8_t* data, uint32_t length, uint32_t* got, uint32_t timeoutMs) = 0;
    virtual FT_STATUS Purge() = 0;
};

// One entry of the device list.
struct Listed {
    std::string description;
    std::string serial;
    std::function<std::unique_ptr<Endpoint>(FT_STATUS*)> open;
};

// In-process devices, added by AttachInProcess.
struct InProcessEntry {
    int id;
    std::function<bool()> listed;
    Listed entry;
};
void AddInProcess(InProcessEntry entry);
void RemoveInProcess(int id);  // id < 0: all
int NextInProcessId();

// The devices of the kestrivane-sim process at the socket path (none when it does not answer).
std::vector<Listed> ListSocketDevices(const std::string& path);

namespace ft {
FT_STATUS CreateDeviceInfoList(uint32_t* numDevices);
FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* numDevices);
FT_STATUS Open(int deviceNumber, FT_HANDLE* handle);
FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
FT_STATUS SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize, uint32_t outTransferSize);
FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds);
FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned);
FT_STATUS Write(FT_HANDLE handle, void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten);
FT_STATUS Close(FT_HANDLE handle);
FT_STATUS ResetDevice(FT_HANDLE handle);
}  // namespace ft

}  // namespace simusb
