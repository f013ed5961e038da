// Numbers and small enums shared by the simulated device and its transports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// The link a host uses; it sets the largest reply frame (1400 bytes on TCP, 2048 otherwise) and
// the reply latency. The in-process link behaves as USB unless told otherwise.
enum class LinkKind : uint8_t { InProcess = 0, Usb = 1, Serial = 2, Tcp = 3 };
constexpr size_t kLinkKinds = 4;
const char* LinkKindName(LinkKind kind);

// How the device clock runs: by hand (Advance), with the wall clock, or k times faster.
enum class ClockMode : uint8_t { Manual, RealTime, Accelerated };

// How bulk blocks are released: two per millisecond of device time, or as fast as the host
// collects them (back-pressure, nothing lost).
enum class Pacing : uint8_t { RealTime, Fast };

// Frame limits.
constexpr size_t kFrameOverhead = 9;       // start byte, 4 zero bytes, L, CRC
constexpr size_t kMaxRequestFrame = 2048;  // an MT500 chunk: 9 + 9 + 2030
constexpr size_t kMaxReplyFrame = 2048;    // USB, serial, in-process
constexpr size_t kMaxReplyFrameTcp = 1400;
constexpr uint8_t kStartByte = 0xAB;

// Request service bytes.
constexpr uint8_t kServiceRead = 0x3E;
constexpr uint8_t kServiceWrite = 0x4E;
constexpr uint8_t kServiceProcedure = 0x40;
constexpr uint16_t kProcedureTable = 7;

// Response codes for real errors, in the manner of the C12 conventions.
constexpr uint8_t kResponseOk = 0x00;
constexpr uint8_t kResponseMalformed = 0x01;    // L does not match the count, table field not 7
constexpr uint8_t kResponseUnsupported = 0x02;  // unknown service or table
constexpr uint8_t kResponseRange = 0x04;        // outside the table, read-only table, frame too large
constexpr uint8_t kResponseBusy = 0x05;         // MT500 written outside an upgrade

// Procedure result codes.
constexpr uint8_t kResultOk = 0;
constexpr uint8_t kResultBadRequest = 2;  // wrong request length or sub-command
constexpr uint8_t kResultConflict = 3;    // for example a test start while streaming
constexpr uint8_t kResultUnknown = 6;     // unknown procedure

// Tables.
enum TableNumber : uint16_t {
    kST001 = 1,
    kMT001 = 2049,
    kMT100 = 2148,
    kMT101 = 2149,
    kMT102 = 2150,
    kMT110 = 2158,
    kMT111 = 2159,
    kMT300 = 2348,
    kMT301 = 2349,
    kMT302 = 2350,
    kMT303 = 2351,
    kMT304 = 2352,
    kMT305 = 2353,
    kMT306 = 2354,
    kMT401 = 2449,
    kMT500 = 2548,
};

// Procedures.
enum ProcedureNumber : uint16_t {
    kSF003 = 3,
    kMF111 = 2159,
    kMF302 = 2350,
    kMF303 = 2351,
    kMF304 = 2352,
    kMF305 = 2353,
    kMF306 = 2354,
    kMF307 = 2355,
    kMF500 = 2548,
    kMF501 = 2549,
};

// Bulk blocks.
constexpr size_t kBlockSamples = 500;
constexpr size_t kBlockBytes = 3006;
constexpr uint8_t kBlockMarker = 0xB5;
constexpr size_t kBlockCurrentOffset = 4;
constexpr size_t kBlockWordOffset = 2004;
constexpr size_t kBlockSumOffset = 3004;

constexpr size_t kEventRecordBytes = 22;

}  // namespace sim
