// The USB bridge driver as the USB link sees it: a table of the ten driver entry points it uses,
// with the driver's usual C names and calling conventions.
//
// The table is filled at first use by loading a shared library: $KESTRIVANE_D2XX_LIBRARY, else the
// vendor's usual Linux library name ("libftd2xx.so"). When none loads, or a symbol is missing, there
// is no table and the link sees no devices. Tests may install a table of their own.
#pragma once

#include <cstdint>

extern "C" {

typedef uint32_t FT_STATUS;
typedef void* FT_HANDLE;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 18,
};

// One record of the device list. The description is a NUL-terminated text at byte 32; callers
// allocate count x sizeof(FT_DEVICE_LIST_INFO_NODE).
typedef struct {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

static_assert(__builtin_offsetof(FT_DEVICE_LIST_INFO_NODE, Description) == 32, "description at byte 32");

typedef FT_STATUS (*PFN_FT_CreateDeviceInfoList)(uint32_t* numDevices);
typedef FT_STATUS (*PFN_FT_GetDeviceInfoList)(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* numDevices);
typedef FT_STATUS (*PFN_FT_Open)(int deviceNumber, FT_HANDLE* handle);
typedef FT_STATUS (*PFN_FT_SetTimeouts)(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
typedef FT_STATUS (*PFN_FT_SetUSBParameters)(FT_HANDLE handle, uint32_t inTransferSize,
                                             uint32_t outTransferSize);
typedef FT_STATUS (*PFN_FT_SetLatencyTimer)(FT_HANDLE handle, uint8_t milliseconds);
typedef FT_STATUS (*PFN_FT_Read)(FT_HANDLE handle, void* buffer, uint32_t bytesToRead,
                                 uint32_t* bytesReturned);
typedef FT_STATUS (*PFN_FT_Write)(FT_HANDLE handle, void* buffer, uint32_t bytesToWrite,
                                  uint32_t* bytesWritten);
typedef FT_STATUS (*PFN_FT_Close)(FT_HANDLE handle);
typedef FT_STATUS (*PFN_FT_ResetDevice)(FT_HANDLE handle);

}  // extern "C"

namespace d2xx {

struct Api {
    PFN_FT_CreateDeviceInfoList CreateDeviceInfoList;
    PFN_FT_GetDeviceInfoList GetDeviceInfoList;
    PFN_FT_Open Open;
    PFN_FT_SetTimeouts SetTimeouts;
    PFN_FT_SetUSBParameters SetUSBParameters;
    PFN_FT_SetLatencyTimer SetLatencyTimer;  // the "further setting" applied once after opening
    PFN_FT_Read Read;
    PFN_FT_Write Write;
    PFN_FT_Close Close;
    PFN_FT_ResetDevice ResetDevice;
};

// The driver table, loaded at first use; nullptr when no driver library could be loaded.
const Api* Driver();
// Replaces the table (tests); nullptr goes back to loading the library at next use.
void InstallDriver(const Api* api);
// The library name that Driver() loads.
const char* DriverLibraryName();

}  // namespace d2xx
