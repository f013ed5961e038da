// Frames of the device protocol as a scripted peer sees them: building replies, splitting and
// reading requests. Test code only; deliberately plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/crc16.h"

namespace c12 {

using Bytes = std::vector<uint8_t>;

inline uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// 0xAB, four zero bytes, L, payload, CRC-16 big-endian.
inline Bytes Frame(const Bytes& payload) {
    Bytes f = {0xAB, 0, 0, 0, 0, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    const uint16_t crc = Crc16(f.data(), f.size(), 0xFFFF);
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

inline Bytes ReadReply(const Bytes& data, uint8_t code = 0) {
    Bytes p = {code, uint8_t(data.size() >> 8), uint8_t(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    return Frame(p);
}

inline Bytes WriteReply(uint8_t code = 0) {
    return Frame({code});
}

inline Bytes ProcReply(uint16_t procedure, uint8_t result, const Bytes& data = {}, uint8_t code = 0) {
    const size_t k = data.size() + 4;
    Bytes p = {code, uint8_t(k >> 8), uint8_t(k), uint8_t(procedure >> 8), uint8_t(procedure), 0, result};
    p.insert(p.end(), data.begin(), data.end());
    return Frame(p);
}

// One request frame, taken apart.
struct Request {
    Bytes frame;
    uint8_t service = 0;
    uint16_t table = 0;      // read and write; 7 for a procedure
    uint32_t offset = 0;     // read and write
    uint16_t count = 0;      // read and write: n; procedure: r + 3
    uint16_t procedure = 0;  // procedure
    Bytes data;              // write data or procedure request bytes
    bool crcOk = false;

    const uint8_t* Payload() const { return frame.data() + 7; }
    uint16_t Length() const { return Be16(frame.data() + 5); }
};

inline Request Parse(const Bytes& frame) {
    Request r;
    r.frame = frame;
    const size_t length = Be16(frame.data() + 5);
    r.crcOk = Crc16(frame.data(), 7 + length, 0xFFFF) == Be16(frame.data() + 7 + length);
    const uint8_t* p = frame.data() + 7;
    if (length >= 1)
        r.service = p[0];
    if ((r.service == 0x3E || r.service == 0x4E) && length >= 9) {
        r.table = Be16(p + 1);
        r.offset = Be32(p + 3);
        r.count = Be16(p + 7);
        r.data.assign(p + 9, p + length);
    } else if (r.service == 0x40 && length >= 8) {
        r.table = Be16(p + 1);
        r.count = Be16(p + 3);
        r.procedure = Be16(p + 5);
        r.data.assign(p + 8, p + length);
    }
    return r;
}

// Collects a byte stream and hands out whole frames, skipping bytes before a start byte.
class FrameSplitter {
public:
    void Add(const uint8_t* data, size_t size) { m_pending.insert(m_pending.end(), data, data + size); }

    bool Next(Bytes* frame) {
        size_t start = 0;
        while (start < m_pending.size() && m_pending[start] != 0xAB)
            ++start;
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(start));
        if (m_pending.size() < 7)
            return false;
        const size_t total = 9 + size_t(Be16(m_pending.data() + 5));
        if (m_pending.size() < total)
            return false;
        frame->assign(m_pending.begin(), m_pending.begin() + long(total));
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(total));
        return true;
    }

private:
    Bytes m_pending;
};

}  // namespace c12
