// The entry points of libkestrivane-simusb.so, with the vendor driver's C names.
#include "driver.h"

// Default visibility keeps these symbols exported from the shared library even when the build
// hides symbols by default.
#define KY_EXPORT __attribute__((visibility("default")))

extern "C" {

// Each export forwards unchanged to simusb::ft, so the shared library runs the same code as
// DriverTable. extern "C" keeps the names unmangled, so they can be looked up by their C names.
KY_EXPORT FT_STATUS FT_CreateDeviceInfoList(uint32_t* numDevices) {
    return simusb::ft::CreateDeviceInfoList(numDevices);
}
KY_EXPORT FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* numDevices) {
    return simusb::ft::GetDeviceInfoList(list, numDevices);
}
KY_EXPORT FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
    return simusb::ft::Open(deviceNumber, handle);
}
KY_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
    return simusb::ft::SetTimeouts(handle, readTimeoutMs, writeTimeoutMs);
}
KY_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize, uint32_t outTransferSize) {
    return simusb::ft::SetUSBParameters(handle, inTransferSize, outTransferSize);
}
KY_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds) {
    return simusb::ft::SetLatencyTimer(handle, milliseconds);
}
KY_EXPORT FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned) {
    return simusb::ft::Read(handle, buffer, bytesToRead, bytesReturned);
}
KY_EXPORT FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten) {
    return simusb::ft::Write(handle, buffer, bytesToWrite, bytesWritten);
}
KY_EXPORT FT_STATUS FT_Close(FT_HANDLE handle) {
    return simusb::ft::Close(handle);
}
KY_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
    return simusb::ft::ResetDevice(handle);
}

}  // extern "C"
