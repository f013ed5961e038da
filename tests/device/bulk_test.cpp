// Bulk sample blocks: checking and unpacking a pair.
#include <gtest/gtest.h>

#include <cstring>

#include "device/bulk_block.h"
#include "device/protocol_simple_c12.h"
#include "support/caught.h"
#include "support/memory_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of the plain byte sum of every byte before kBulkSumOffset, low byte
// first, in the two bytes at that offset. The sum runs in 32 bits and the uint8_t casts drop
// anything past 16 bits. Cases that spoil a block call it again when the block should still pass.
void StoreSum(Bytes& block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBulkSumOffset; ++i)
        sum += block[i];
    block[kBulkSumOffset] = uint8_t(sum);
    block[kBulkSumOffset + 1] = uint8_t(sum >> 8);
}

// A valid block whose samples are numbered from first.
Bytes Block(int32_t first) {
    // The block starts zeroed, so unused bytes add nothing to the sum unless a case sets them.
    Bytes b(kBulkBlockSize, 0);
    b[0] = kBulkMarker;
    for (size_t i = 0; i < kBulkSamplesPerBlock; ++i) {
        // Sample i of the block is (first + i) * -977. Block(0) followed by Block(500) therefore
        // gives sample n = n * -977 for n from 0 to 999, which the pair test checks.
        const int32_t current = (first + int32_t(i)) * -977;
        std::memcpy(&b[kBulkCurrentOffset + 4 * i], &current, 4);
        // The low 12 bits hold the sample number and the top 4 bits hold the index within the
        // block. For first 500 and i 17 this gives 517 | (1 << 12). That is why the check uses i %
        // 500.
        const uint16_t word = uint16_t(((first + i) & 0xFFF) | ((i & 0xF) << 12));
        std::memcpy(&b[kBulkVoltageOffset + 2 * i], &word, 2);
    }
    // The sum goes in last because it covers every sample byte written above.
    StoreSum(b);
    return b;
}

Bytes Pair(const Bytes& a, const Bytes& b) {
    Bytes p = a;
    p.insert(p.end(), b.begin(), b.end());
    return p;
}

// current is declared before protocol, so it is initialized first; protocol is built from its
// address and reaches the MemoryLink through it. samples and words hold the 1000 outputs of one
// pair.
struct Stream {
    Stream() : current(&link), protocol(&current) { link.Open(); }
    MemoryLink link;
    CInterface* current;
    ProtocolSimpleC12 protocol;
    int32_t samples[1000];
    uint16_t words[1000];
};

TEST(BulkRead, APairGivesAThousandSamples) {
    Stream s;
    s.link.maxPerRead = 1000;
    s.link.Feed(Pair(Block(0), Block(500)));
    EXPECT_TRUE(s.protocol.BulkRead(s.samples, s.words, 1));  // the count is not looked at
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(s.samples[i], i * -977) << i;
        ASSERT_EQ(s.words[i], uint16_t((i & 0xFFF) | ((i % 500 & 0xF) << 12))) << i;
    }
    // The pair is consumed exactly, leaving nothing behind for the next exchange.
    EXPECT_EQ(s.link.Pending(), 0u);
}

TEST(BulkRead, BadMarkersAndSumsAreRejected) {
    struct Case {
        const char* what;
        void (*spoil)(Bytes&);
        bool valid;
    };
    const Case cases[] = {
        {"marker 0xB4 with a right sum",
         [](Bytes& b) {
             b[0] = 0xB4;
             StoreSum(b);
         },
         false},
        {"sum bytes swapped", [](Bytes& b) { std::swap(b[kBulkSumOffset], b[kBulkSumOffset + 1]); }, false},
        {"unused byte changed, sum kept", [](Bytes& b) { b[2] = 0x40; }, false},
        {"unused bytes counted in the sum",
         [](Bytes& b) {
             b[1] = 0x12;
             b[2] = 0x34;
             b[3] = 0x56;
             StoreSum(b);
         },
         true},
        {"sum past 16 bits",
         [](Bytes& b) {
             std::memset(&b[1], 0xFF, kBulkSumOffset - 1);  // 3003 x 255 + 0xB5 is far above 65535
             StoreSum(b);
         },
         true},
    };
    // Each case is judged twice: directly by BulkBlockValid, and through a full BulkRead whose
    // second block is good, so only the spoiled first block can decide the outcome.
    for (const Case& k : cases) {
        Bytes block = Block(0);
        k.spoil(block);
        EXPECT_EQ(BulkBlockValid(block.data()), k.valid) << k.what;
        Stream s;
        s.link.Feed(Pair(block, Block(500)));
        const Caught c = Catch([&] { s.protocol.BulkRead(s.samples, s.words, 1000); });
        if (k.valid) {
            EXPECT_FALSE(c.thrown) << k.what << ": " << c;
            continue;
        }
        // A rejected block must raise this exact category, code and message.
        EXPECT_EQ(c.category, 5) << k.what;
        EXPECT_EQ(c.code, 0x80020014u) << k.what;
        EXPECT_EQ(c.message, "Invalid Checksum in Bulk transfer") << k.what;
    }
}

// Compares BulkBlockSum with a 32-bit byte sum cut to 16 bits over 200 pseudo-random blocks. Every
// third round fills the block with 0xFF so the sum runs far past 65535.
TEST(BulkRead, TheBlockSumMatchesAPlainByteSum) {
    uint32_t x = 7;
    for (int round = 0; round < 200; ++round) {
        Bytes block(kBulkBlockSize);
        for (auto& b : block) {
            // Linear congruential step; its top byte is used as the next block byte.
            x = x * 1664525u + 1013904223u;
            b = round % 3 == 0 ? 0xFF : uint8_t(x >> 24);
        }
        uint32_t sum = 0;
        for (size_t i = 0; i < kBulkSumOffset; ++i)
            sum += block[i];
        ASSERT_EQ(BulkBlockSum(block.data()), uint16_t(sum)) << round;
    }
}

// Flipping one bit of the second block breaks its sum. The first block's 500 samples are still
// written, and sample 500 keeps the zero from the memset, so blocks are checked and unpacked one
// at a time.
TEST(BulkRead, ABadSecondBlockLeavesTheFirstBlocksSamples) {
    Stream s;
    Bytes second = Block(500);
    second[100] ^= 1;
    s.link.Feed(Pair(Block(0), second));
    std::memset(s.samples, 0, sizeof s.samples);
    EXPECT_EQ(Catch([&] { s.protocol.BulkRead(s.samples, s.words, 1000); }).code, 0x80020014u);
    EXPECT_EQ(s.samples[499], 499 * -977);
    EXPECT_EQ(s.samples[500], 0);
}

// Dropping the last byte of the pair leaves 6011 bytes, so the read runs short. The link is left
// with a read timeout of 1, but the first timeout it records must be the protocol's 37. BulkRead
// therefore sets the link's read timeout from the reply timeout before reading.
TEST(BulkRead, AShortPairTimesOutWithinTheReplyTimeout) {
    Stream s;
    s.protocol.SetTimeout(37);
    s.current->SetReadTimeout(1);  // whatever the last exchange left behind
    Bytes pair = Pair(Block(0), Block(500));
    pair.pop_back();
    s.link.Feed(pair);
    const Caught c = Catch([&] { s.protocol.BulkRead(s.samples, s.words, 1000); });
    EXPECT_EQ(c.code, 0x80020009u);
    EXPECT_EQ(c.message, "Interface read timeout: 6011 bytes read successfully");
    ASSERT_FALSE(s.link.timeouts.empty());
    EXPECT_EQ(s.link.timeouts.front(), 37);
}

}  // namespace
