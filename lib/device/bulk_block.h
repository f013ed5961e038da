// Bulk sample blocks: how the device streams raw samples outside the request/response frames.
//
// A block is 3006 bytes, little-endian: marker 0xB5, three bytes the PC does not use, 500 int32
// current counts, 500 uint16 words (voltage count in bits 0-11, the four digital lines in bits
// 12-15), and the uint16 sum of bytes 0 to 3003 modulo 65536. Two blocks (1000 samples, one
// millisecond of signal) make one read.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kBulkMarker = 0xB5;
constexpr size_t kBulkSamplesPerBlock = 500;
constexpr size_t kBulkCurrentOffset = 4;
constexpr size_t kBulkVoltageOffset = kBulkCurrentOffset + 4 * kBulkSamplesPerBlock;  // 2004
constexpr size_t kBulkSumOffset = kBulkVoltageOffset + 2 * kBulkSamplesPerBlock;      // 3004
constexpr size_t kBulkBlockSize = kBulkSumOffset + 2;                                 // 3006
constexpr size_t kBulkBlocksPerRead = 2;
constexpr size_t kBulkReadSize = kBulkBlocksPerRead * kBulkBlockSize;              // 6012
constexpr size_t kBulkSamplesPerRead = kBulkBlocksPerRead * kBulkSamplesPerBlock;  // 1000

// The sum of bytes 0 to 3003 of a block, modulo 65536.
uint16_t BulkBlockSum(const uint8_t* block);
// True when the marker is 0xB5 and the stored sum matches.
bool BulkBlockValid(const uint8_t* block);
// Copies the block's 500 current counts and 500 voltage words.
void UnpackBulkBlock(const uint8_t* block, int32_t* current, uint16_t* voltage);
