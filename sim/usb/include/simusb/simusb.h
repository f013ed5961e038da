// Our simulated USB bridge driver, as a library.
//
// libkestrivane-simusb.so exports the ten FT_* entry points of d2xx/d2xx.h with C linkage; the
// programs load it through $KESTRIVANE_D2XX_LIBRARY. Its device list holds
//   1. the devices attached in-process (tests, below), then
//   2. the devices served by a kestrivane-sim process on the Unix socket $KESTRIVANE_SIM_USB
//      (read at every FT_CreateDeviceInfoList).
// Records carry the description at byte 32. Reads return what arrived when the read time-out ran
// out, with status 0 (time-out 0 = wait without limit, as the vendor's driver); FT_ResetDevice
// purges both directions; a removed device fails reads and writes with FT_IO_ERROR, and so does a
// device whose simulator went away.
//
// In-process use (link libkysimusb_inproc, which brings the device core):
//
//     auto device = std::make_shared<sim::SimDevice>();
//     int id = simusb::AttachInProcess(device);          // listed as "Kestrivane A"
//     d2xx::InstallDriver(simusb::DriverTable());        // the USB link now finds it
//     ...
//     d2xx::InstallDriver(nullptr);
//     simusb::Detach(id);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "d2xx/d2xx.h"

namespace sim {
class SimDevice;
}

namespace simusb {

// The driver's entry points as a table (the same functions the shared library exports).
const d2xx::Api* DriverTable();

// Lists a device in this process's driver, after those attached before. A null device is listed
// and opens but never answers. The driver serves the device's in-process link (SimDevice's own
// endpoint calls, so a test reads what the driver's host is sent there): opening the device calls
// OnLinkOpened(LinkKind::Usb), closing it OnLinkClosed. Returns an id for Detach. (Library
// kysimusb_inproc.)
int AttachInProcess(std::shared_ptr<sim::SimDevice> device, const std::string& description = "Kestrivane A",
                    const std::string& serial = std::string());
// Removes a device from the list; handles already open keep working until closed.
void Detach(int id);
void DetachAll();

// How long a device served by kestrivane-sim may take beyond a call's own time-out (default
// 5000 ms) before the call reports the time-out: a read returns what came in time, a write counts
// nothing written, a reset fails. The device stays usable: a reply that comes later is taken in
// its turn (a late read's bytes go to the next reads). For tests that stall the simulator.
void SetServerGraceMs(uint32_t milliseconds);

}  // namespace simusb
