/*
 * Builds and parses link frames. A frame is a start byte, four zero bytes, a big-endian payload
 * length at offset 5, the payload from offset 7, and a big-endian CRC-16 over header and payload.
 * The request builders make read, write and procedure payloads, which AppendFrame wraps.
 * ParseFrame finds the next frame in received bytes and reports how many bytes it skipped and
 * consumed.
 */
#include "sim/frame.h"

#include <algorithm>

#include "device/crc16.h"
#include "sim/types.h"

namespace sim {

// The CRC starts from 0xFFFF and covers the 7 header bytes plus the payload.
uint16_t FrameCrc(const uint8_t* frame, size_t payloadLength) {
    return Crc16(frame, 7 + payloadLength, 0xFFFF);
}

// Appends in place, so several frames can queue in one buffer; the length field holds 16 bits.
void AppendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
    const size_t start = out.size();
    out.resize(start + length + kFrameOverhead);
    uint8_t* f = out.data() + start;
    f[0] = kStartByte;
    f[1] = f[2] = f[3] = f[4] = 0;
    PutBe16(f + 5, static_cast<uint16_t>(length));
    for (size_t i = 0; i < length; ++i)
        f[7 + i] = payload[i];
    PutBe16(f + 7 + length, FrameCrc(f, length));
}

std::vector<uint8_t> ReadRequest(uint16_t table, uint32_t offset, uint16_t count) {
    std::vector<uint8_t> p(9);
    p[0] = kServiceRead;
    PutBe16(&p[1], table);
    PutBe32(&p[3], offset);
    PutBe16(&p[7], count);
    return p;
}

std::vector<uint8_t> WriteRequest(uint16_t table, uint32_t offset, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p(9 + data.size());
    p[0] = kServiceWrite;
    PutBe16(&p[1], table);
    PutBe32(&p[3], offset);
    PutBe16(&p[7], static_cast<uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), p.begin() + 9);
    return p;
}

std::vector<uint8_t> ProcedureRequest(uint16_t procedure, const std::vector<uint8_t>& request,
                                      uint8_t sequence) {
    // Layout: service, table, a length of the request plus 3 (procedure and sequence), procedure,
    // sequence, then the request bytes.
    std::vector<uint8_t> p(8 + request.size());
    p[0] = kServiceProcedure;
    PutBe16(&p[1], kProcedureTable);
    PutBe16(&p[3], static_cast<uint16_t>(request.size() + 3));
    PutBe16(&p[5], procedure);
    p[7] = sequence;
    std::copy(request.begin(), request.end(), p.begin() + 8);
    return p;
}

// Bytes before the first start byte are counted in skipped. If a whole frame is not there yet,
// consumed stays 0 and neither Ok nor BadCrc is set. On a CRC mismatch, consumed still spans the
// frame so it can be dropped.
ParsedFrame ParseFrame(const uint8_t* data, size_t length) {
    ParsedFrame r;
    size_t i = 0;
    while (i < length && data[i] != kStartByte)
        ++i;
    r.skipped = i;
    // Fewer than 7 bytes from the start byte means the length field cannot be read yet.
    if (length - i < 7)
        return r;
    const size_t l = GetBe16(data + i + 5);
    if (length - i < l + kFrameOverhead)
        return r;
    r.consumed = i + l + kFrameOverhead;
    if (GetBe16(data + i + 7 + l) != FrameCrc(data + i, l)) {
        r.status = ParsedFrame::BadCrc;
        return r;
    }
    r.status = ParsedFrame::Ok;
    r.payload.assign(data + i + 7, data + i + 7 + l);
    return r;
}

}  // namespace sim
