// The trace: one entry per request (and its reply) and per link event, with device-clock
// timestamps, for tests to assert sequences and catch protocol misuse.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/faults.h"
#include "sim/types.h"

namespace sim {

enum class TraceKind : uint8_t {
    Read,
    Write,
    Procedure,
    Unknown,   // unknown service byte, or an empty payload
    BadCrc,    // a request frame with a CRC error: dropped, not answered
    TooLarge,  // a request frame above the largest accepted size
    Dropped,   // bytes dropped: an incomplete frame given up, or bytes received while rebooting
    LinkOpened,
    LinkClosed,
    Reset,  // the USB bridge purge
};

const char* TraceKindName(TraceKind kind);

// Protocol-misuse and notable-condition flags.
enum TraceFlag : uint32_t {
    kFlagReplyNotDrained = 1u << 0,  // the request came before the previous reply was fully read
    kFlagCrcError = 1u << 1,         // the request's CRC was wrong
    kFlagWrongLength = 1u << 2,      // L or the count field does not fit the request
    kFlagTableNot7 = 1u << 3,        // a procedure request whose table field is not 7
    kFlagDuringStreaming = 1u << 4,  // a request other than a stop while blocks were streaming
    kFlagSkippedBytes = 1u << 5,     // bytes before the start byte were skipped
    kFlagStopLost = 1u << 6,         // the request was discarded by the StopLost fault
};

struct TraceEntry {
    uint64_t timeUs = 0;   // device clock when the request was complete
    uint64_t replyUs = 0;  // device clock when the reply was queued (its first byte ready)
    TraceKind kind = TraceKind::Read;
    uint16_t number = 0;  // table or procedure
    uint32_t offset = 0;  // table offset
    uint32_t count = 0;   // table bytes; procedure request bytes r
    bool replied = false;
    uint8_t responseCode = 0;
    uint8_t resultCode = 0;  // procedures
    int16_t status = -1;     // MF302, MF305, MF501 status byte; -1 when none
    uint32_t flags = 0;
    FaultKind fault = FaultKind::None;  // the fault applied to the reply
    uint8_t argLength = 0;              // procedure request bytes kept (at most 8)
    std::array<uint8_t, 8> args{};
    uint32_t skipped = 0;                 // bytes skipped before the frame, or dropped
    LinkKind link = LinkKind::InProcess;  // the link it came over (a link event: that link)

    bool Has(TraceFlag flag) const { return (flags & flag) != 0; }
};

// One line: "  12.345678 read table=2351 offset=0 count=4 -> code=0x00 link=usb [!flags]"; a link
// event: "  12.345678 link-closed link=tcp".
std::string FormatTraceEntry(const TraceEntry& entry);

}  // namespace sim
