/* A driver library with the entry points of the USB bridge driver and no devices, to test the
   loader. Built twice: complete, and without FT_ResetDevice. */
#include <stdint.h>

typedef uint32_t FT_STATUS;

FT_STATUS FT_CreateDeviceInfoList(uint32_t* n) {
    *n = 0;
    return 0;
}
FT_STATUS FT_GetDeviceInfoList(void* list, uint32_t* n) {
    (void)list;
    *n = 0;
    return 0;
}
FT_STATUS FT_Open(int index, void** handle) {
    (void)index;
    (void)handle;
    return 2;
}
FT_STATUS FT_SetTimeouts(void* h, uint32_t r, uint32_t w) {
    (void)h;
    (void)r;
    (void)w;
    return 1;
}
FT_STATUS FT_SetUSBParameters(void* h, uint32_t i, uint32_t o) {
    (void)h;
    (void)i;
    (void)o;
    return 1;
}
FT_STATUS FT_SetLatencyTimer(void* h, uint8_t t) {
    (void)h;
    (void)t;
    return 1;
}
FT_STATUS FT_Read(void* h, void* b, uint32_t n, uint32_t* d) {
    (void)h;
    (void)b;
    (void)n;
    *d = 0;
    return 1;
}
FT_STATUS FT_Write(void* h, void* b, uint32_t n, uint32_t* d) {
    (void)h;
    (void)b;
    (void)n;
    *d = 0;
    return 1;
}
FT_STATUS FT_Close(void* h) {
    (void)h;
    return 1;
}
#ifndef KY_DRIVER_INCOMPLETE
FT_STATUS FT_ResetDevice(void* h) {
    (void)h;
    return 1;
}
#endif
