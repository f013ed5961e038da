/*
 * Computes a reflected CRC-16 over bytes. Crc16Update uses slicing-by-8 tables for
 * kCrc16Polynomial and falls back to the bit-at-a-time Crc16UpdateBitwise for any other
 * polynomial. Both carry the register between calls, so a buffer may go in pieces. Crc16 runs one
 * update from an initial value, then applies Crc16Finish.
 */
#include "device/crc16.h"

#include <cstring>

namespace {

// Slicing-by-8 tables for the reflected polynomial 0x8408: table[0] is the classic byte table,
// table[k][b] the register contribution of byte b followed by k zero bytes.
struct Tables {
    uint16_t t[8][256];
    Tables() {
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t r = static_cast<uint16_t>(b);
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ kCrc16Polynomial)
                            : static_cast<uint16_t>(r >> 1);
            t[0][b] = r;
        }
        // Each t[k] is t[k-1] pushed through one more zero byte, so t[0] must be complete first.
        for (unsigned b = 0; b < 256; ++b)
            for (int k = 1; k < 8; ++k)
                t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
    }
};

const Tables& CrcTables() {
    // Built once, on first use; function-local static initialisation is thread-safe in C++11.
    static const Tables tables;
    return tables;
}

}  // namespace

uint16_t Crc16UpdateBitwise(const void* data, size_t length, uint16_t reg, uint16_t polynomial) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        unsigned byte = p[i];
        for (int bit = 0; bit < 8; ++bit, byte >>= 1) {
            // LSB first: the register's low bit meets the byte's next bit.
            if ((reg ^ byte) & 1)
                reg = static_cast<uint16_t>((reg >> 1) ^ polynomial);
            else
                reg = static_cast<uint16_t>(reg >> 1);
        }
    }
    return reg;
}

uint16_t Crc16Update(const void* data, size_t length, uint16_t reg, uint16_t polynomial) {
    if (polynomial != kCrc16Polynomial)
        return Crc16UpdateBitwise(data, length, reg, polynomial);
    const auto& t = CrcTables().t;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t r = reg;
    while (length >= 8) {
        // Only the first two bytes meet the 16-bit register. Those bytes lie seven and six bytes
        // from the end of the group, hence t[7] and t[6]; p[2] to p[7] take t[5] to t[0].
        const uint32_t lo = r ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8);
        r = t[7][lo & 0xFF] ^ t[6][lo >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^
            t[0][p[7]];
        p += 8;
        length -= 8;
    }
    // The tail of fewer than 8 bytes, e.g. 13 bytes: one 8-byte round, then 5 single steps.
    while (length--)
        r = (r >> 8) ^ t[0][(r ^ *p++) & 0xFF];
    return static_cast<uint16_t>(r);
}

uint16_t Crc16(const void* data, size_t length, uint16_t initial) {
    return Crc16Finish(Crc16Update(data, length, initial));
}
