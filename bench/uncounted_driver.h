// The simulated USB driver with its calls left out of the allocation count (alloc_counter.h): the
// device and its driver stand in for hardware. Install it with d2xx::InstallDriver(&kUncountedDriver).
#pragma once

#include "alloc_counter.h"
#include "d2xx/d2xx.h"
#include "simusb/simusb.h"

namespace kybench {
namespace uncounted {

// The simulator's driver table is fetched and dereferenced on every call.
inline const d2xx::Api& Sim() {
    return *simusb::DriverTable();
}

// Each wrapper keeps a ScopedUncounted alive for exactly the forwarded call, so allocations the
// simulated driver makes then are left out of the count. The simulator's status is returned
// unchanged.
inline FT_STATUS UCreate(uint32_t* n) {
    kybench::ScopedUncounted u;
    return Sim().CreateDeviceInfoList(n);
}
inline FT_STATUS UList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* n) {
    kybench::ScopedUncounted u;
    return Sim().GetDeviceInfoList(list, n);
}
inline FT_STATUS UOpen(int index, FT_HANDLE* h) {
    kybench::ScopedUncounted u;
    return Sim().Open(index, h);
}
inline FT_STATUS USetTimeouts(FT_HANDLE h, uint32_t r, uint32_t w) {
    kybench::ScopedUncounted u;
    return Sim().SetTimeouts(h, r, w);
}
inline FT_STATUS USetUsb(FT_HANDLE h, uint32_t in, uint32_t out) {
    kybench::ScopedUncounted u;
    return Sim().SetUSBParameters(h, in, out);
}
inline FT_STATUS ULatency(FT_HANDLE h, uint8_t ms) {
    kybench::ScopedUncounted u;
    return Sim().SetLatencyTimer(h, ms);
}
inline FT_STATUS URead(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* done) {
    kybench::ScopedUncounted u;
    return Sim().Read(h, buffer, count, done);
}
inline FT_STATUS UWrite(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* done) {
    kybench::ScopedUncounted u;
    return Sim().Write(h, buffer, count, done);
}
inline FT_STATUS UClose(FT_HANDLE h) {
    kybench::ScopedUncounted u;
    return Sim().Close(h);
}
inline FT_STATUS UReset(FT_HANDLE h) {
    kybench::ScopedUncounted u;
    return Sim().ResetDevice(h);
}

}  // namespace uncounted

// The positional initializer must follow d2xx::Api's member order: create, list, open, timeouts,
// USB parameters, latency, read, write, close, reset.
inline const d2xx::Api kUncountedDriver = {
    uncounted::UCreate,  uncounted::UList, uncounted::UOpen,  uncounted::USetTimeouts, uncounted::USetUsb,
    uncounted::ULatency, uncounted::URead, uncounted::UWrite, uncounted::UClose,       uncounted::UReset};

}  // namespace kybench
