// CRC-16 of the device frames, the firmware image and the test data file: reflected polynomial
// 0x8408, usually started at 0xFFFF; the result is complemented and byte-swapped.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kCrc16Polynomial = 0x8408;

// One register step per bit over the data, without a final step, so calls can be chained.
uint16_t Crc16Update(const void* data, size_t length, uint16_t reg, uint16_t polynomial = kCrc16Polynomial);
// Crc16Update, then the complement of the register with its two bytes swapped.
uint16_t Crc16(const void* data, size_t length, uint16_t initial = 0xFFFF);
// The final step of Crc16 alone, for a register chained over several buffers.
inline uint16_t Crc16Finish(uint16_t reg) {
    return static_cast<uint16_t>(~((reg << 8) | (reg >> 8)));
}

// The plain bit-by-bit register step: the reference the fast form is checked and measured against.
uint16_t Crc16UpdateBitwise(const void* data, size_t length, uint16_t reg,
                            uint16_t polynomial = kCrc16Polynomial);
