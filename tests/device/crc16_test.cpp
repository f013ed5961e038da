/*
 * Checks the CRC-16 functions against one another. Crc16, and Crc16Finish applied to the bitwise
 * update, give fixed results for the nine ASCII digits and for a device frame. The fast
 * Crc16Update agrees with Crc16UpdateBitwise over many lengths and start values. Passing the first
 * part's result as the start value for the rest gives the same value as one pass over the whole
 * data.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "device/crc16.h"

namespace {

TEST(Crc16, CheckValueOfTheNineDigits) {
    EXPECT_EQ(Crc16("123456789", 9, 0xFFFF), 0x6E90);
    EXPECT_EQ(Crc16Finish(Crc16UpdateBitwise("123456789", 9, 0xFFFF)), 0x6E90);
}

TEST(Crc16, DeviceFrameExample) {
    // A read request frame: the CRC over everything before it is sent big-endian.
    const uint8_t frame[] = {0xAB, 0, 0, 0, 0, 0x00, 0x09, 0x3E, 0x09, 0x2F, 0, 0, 0, 0, 0x00, 0x04};
    EXPECT_EQ(Crc16(frame, sizeof frame, 0xFFFF), 0x7E0C);
}

TEST(Crc16, FastFormMatchesTheBitwiseFormAndChains) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(4099);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    // Lengths 7, 8 and 9 sit on either side of 8, and 0 checks that empty input returns the start
    // value unchanged in both forms.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 63u, 4099u}) {
        for (uint16_t init : {0xFFFF, 0x0000, 0x1234}) {
            EXPECT_EQ(Crc16Update(data.data(), length, init), Crc16UpdateBitwise(data.data(), length, init))
                << length;
        }
    }
    // Splits at 0 and at the full size leave one part empty, so chaining must then reproduce the
    // one-pass result as it is.
    for (size_t split : {0u, 1u, 13u, 2048u, 4099u}) {
        const uint16_t first = Crc16Update(data.data(), split, 0xFFFF);
        EXPECT_EQ(Crc16Update(data.data() + split, data.size() - split, first),
                  Crc16Update(data.data(), data.size(), 0xFFFF));
    }
    // Another polynomial falls back to the plain form.
    EXPECT_EQ(Crc16Update(data.data(), 100, 0xFFFF, 0xA001),
              Crc16UpdateBitwise(data.data(), 100, 0xFFFF, 0xA001));
}

}  // namespace
