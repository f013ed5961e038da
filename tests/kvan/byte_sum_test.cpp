/*
 * Checks ByteSum against a plain byte loop at every length up to 300 and at 16 start offsets, and
 * checks that sums wrap at 32 bits and can be chained across a split buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvan/byte_sum.h"

namespace {

uint32_t PlainByteSum(const uint8_t* p, size_t n, uint32_t sum) {
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

TEST(ByteSum, MatchesAPlainLoopAtEveryLengthAndAlignment) {
    std::vector<uint8_t> data(512);
    uint32_t x = 7;
    for (auto& b : data) {
        // A linear congruential step with a fixed seed gives the same pseudo-random bytes on each
        // run; its top byte is kept.
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length = 0; length + offset <= 300; ++length)
            ASSERT_EQ(ByteSum(data.data() + offset, length, 0x12345678u),
                      PlainByteSum(data.data() + offset, length, 0x12345678u))
                << "offset " << offset << " length " << length;
}

TEST(ByteSum, WrapsAt32BitsAndChains) {
    // 17 MB of 0xFF sums past 2^32.
    const std::vector<uint8_t> data(17u << 20, 0xFF);
    // Computed in 64 bits and then truncated: 0xFFFFFFF0 + 255 × 17 MiB overflows 2^32, so
    // equality shows the wrap.
    const uint64_t exact = 0xFFFFFFF0u + 255ull * data.size();
    EXPECT_EQ(ByteSum(data.data(), data.size(), 0xFFFFFFF0u), static_cast<uint32_t>(exact));
    // The extra 3 bytes put the split off an 8-byte boundary, and the first sum is passed in as
    // the second call's start.
    const size_t half = data.size() / 2 + 3;
    EXPECT_EQ(ByteSum(data.data() + half, data.size() - half, ByteSum(data.data(), half, 0xFFFFFFF0u)),
              static_cast<uint32_t>(exact));
}

}  // namespace
