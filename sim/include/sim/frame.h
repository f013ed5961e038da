// The device's own framing: start byte 0xAB, four zero bytes, big-endian payload length L, the
// payload, and a big-endian Crc16 (initial 0xFFFF) over everything before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline uint16_t GetBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t GetBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The CRC of a frame: Crc16 over its first 7 + L bytes.
uint16_t FrameCrc(const uint8_t* frame, size_t payloadLength);

// Appends a whole frame around the payload to out.
void AppendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length);
inline std::vector<uint8_t> MakeFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    AppendFrame(out, payload.data(), payload.size());
    return out;
}

// Request payloads, for tests and tools.
std::vector<uint8_t> ReadRequest(uint16_t table, uint32_t offset, uint16_t count);
std::vector<uint8_t> WriteRequest(uint16_t table, uint32_t offset, const std::vector<uint8_t>& data);
std::vector<uint8_t> ProcedureRequest(uint16_t procedure, const std::vector<uint8_t>& request,
                                      uint8_t sequence = 0);

// A frame found in a byte stream (host side, for tests and tools): the payload of the first whole
// frame at or after the first start byte.
struct ParsedFrame {
    enum Status { Incomplete, Ok, BadCrc } status = Incomplete;
    size_t skipped = 0;   // bytes before the start byte
    size_t consumed = 0;  // skipped + frame length (0 while incomplete)
    std::vector<uint8_t> payload;
};
ParsedFrame ParseFrame(const uint8_t* data, size_t length);

}  // namespace sim
