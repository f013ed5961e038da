/*
 * Checks and unpacks the device's bulk sample blocks. BulkBlockValid needs both the marker and the
 * stored little-endian sum to match BulkBlockSum. UnpackBulkBlock copies the 500 current counts
 * and 500 voltage words into caller buffers, which must each hold 500 values.
 */
#include "device/bulk_block.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint16_t BulkBlockSum(const uint8_t* block) {
    uint32_t total = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // psadbw adds sixteen bytes into two 64-bit lanes that cannot overflow here.
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    // 3004 bytes give 187 full 16-byte loads (2992 bytes); the scalar loop below adds the last 12.
    for (; i + 16 <= kBulkSumOffset; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(bytes, zero));
    }
    // Each lane's total is at most 3004 * 255 = 766020, so its low 32 bits are the whole lane.
    total = uint32_t(_mm_cvtsi128_si32(lanes)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(lanes, 8)));
#endif
    for (; i < kBulkSumOffset; ++i)
        total += block[i];
    // Truncating to 16 bits is the modulo 65536.
    return static_cast<uint16_t>(total);
}

bool BulkBlockValid(const uint8_t* block) {
    const uint16_t stored = static_cast<uint16_t>(block[kBulkSumOffset] | (block[kBulkSumOffset + 1] << 8));
    return block[0] == kBulkMarker && BulkBlockSum(block) == stored;
}

void UnpackBulkBlock(const uint8_t* block, int32_t* current, uint16_t* voltage) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Here the wire layout already matches int32 and uint16 in memory.
    std::memcpy(current, block + kBulkCurrentOffset, 4 * kBulkSamplesPerBlock);
    std::memcpy(voltage, block + kBulkVoltageOffset, 2 * kBulkSamplesPerBlock);
#else
    for (size_t i = 0; i < kBulkSamplesPerBlock; ++i) {
        const uint8_t* c = block + kBulkCurrentOffset + 4 * i;
        current[i] = static_cast<int32_t>(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
                                          uint32_t(c[3]) << 24);
        const uint8_t* v = block + kBulkVoltageOffset + 2 * i;
        voltage[i] = static_cast<uint16_t>(v[0] | v[1] << 8);
    }
#endif
}
