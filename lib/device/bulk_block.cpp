#include "device/bulk_block.h"

#include <cstring>

uint16_t BulkBlockSum(const uint8_t* block) {
    // 3004 bytes of at most 255 each cannot overflow 32 bits; the compiler vectorises this loop.
    uint32_t sum = 0;
    for (size_t i = 0; i < kBulkSumOffset; ++i)
        sum += block[i];
    return static_cast<uint16_t>(sum);
}

bool BulkBlockValid(const uint8_t* block) {
    const uint16_t stored = static_cast<uint16_t>(block[kBulkSumOffset] | (block[kBulkSumOffset + 1] << 8));
    return block[0] == kBulkMarker && BulkBlockSum(block) == stored;
}

void UnpackBulkBlock(const uint8_t* block, int32_t* current, uint16_t* voltage) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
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
