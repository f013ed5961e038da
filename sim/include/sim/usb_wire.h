// The messages between libkestrivane-simusb.so (client) and the USB transport of kestrivane-sim
// (server) over the Unix socket named by $KESTRIVANE_SIM_USB.
//
// Every message is a 5-byte header, type (u8) and payload length (u32 little-endian), then the
// payload. The client sends a request and waits for its reply; the server never sends anything
// unasked. One connection either lists the devices or, after a successful OPEN, carries the
// traffic of one open handle; closing it closes the device.
//
//   LIST                               -> LIST_REPLY   u32 n, n x (u32 id, u8 len, description,
//                                                       u8 len, serial)
//   OPEN   u32 id                      -> OPEN_REPLY   u32 status
//   WRITE  bytes                       -> WRITE_REPLY  u32 status, u32 written
//   READ   u32 count, u32 timeout ms   -> READ_REPLY   u32 status, bytes (returns when count
//                                                       bytes came or the time-out ran out;
//                                                       timeout 0xFFFFFFFF waits without limit)
//   RESET                              -> RESET_REPLY  u32 status (both directions purged)
//
// Status values are the driver's FT_STATUS numbers (0 = FT_OK). A removed device answers
// FT_IO_ERROR; an OPEN of a device another connection holds FT_DEVICE_NOT_OPENED.
#pragma once

#include <cstdint>

namespace sim {
namespace usbwire {

enum Type : uint8_t {
    kList = 1,
    kOpen = 2,
    kWrite = 3,
    kRead = 4,
    kReset = 5,
    kReply = 0x80,  // a reply's type is the request's type | kReply
};

constexpr size_t kHeaderBytes = 5;
constexpr uint32_t kMaxPayload = 1u << 20;  // larger payloads are refused (connection dropped)
constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;

}  // namespace usbwire
}  // namespace sim
