// Request and reply frames written out byte for byte (start byte, length, payload, CRC) and sent
// through the device endpoint, so a change of the framing, the CRC or a reply shows here.
#include <gtest/gtest.h>

#include "sim_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

struct Vector {
    const char* name;
    const char* request;
    const char* reply;
};

TEST(SimFrameVectors, RequestsGetTheirRepliesByteForByte) {
    SimDevice dev;
    const Vector steps[] = {
        {"read ST001", "ab 00 00 00 00 00 09 3e 00 01 00 00 00 00 00 06 cd 66",
         "ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 11 2f"},
        {"MF305 stop while idle", "ab 00 00 00 00 00 0d 40 00 07 00 08 09 31 00 00 00 00 00 00 bb 84",
         "ab 00 00 00 00 00 08 00 00 05 09 31 00 00 00 4d ad"},
        {"MF304 start", "ab 00 00 00 00 00 09 40 00 07 00 04 09 30 00 00 f0 3c",
         "ab 00 00 00 00 00 07 00 00 04 09 30 00 00 85 28"},
        {"MF305 start refused while a test runs",
         "ab 00 00 00 00 00 0d 40 00 07 00 08 09 31 00 00 ff ff ff ff 22 77",
         "ab 00 00 00 00 00 08 00 00 05 09 31 00 00 01 c4 bc"},
    };
    for (const auto& v : steps) {
        Send(dev, Hex(v.request));
        EXPECT_EQ(ToHex(Drain(dev)), ToHex(Hex(v.reply))) << v.name;
    }
}

TEST(SimFrameVectors, StartAcceptedThenStreamsAfterTheReply) {
    SimDevice dev;
    Send(dev, Hex("ab 00 00 00 00 00 0d 40 00 07 00 08 09 31 00 00 ff ff ff ff 22 77"));
    const auto reply = Hex("ab 00 00 00 00 00 08 00 00 05 09 31 00 00 00 4d ad");
    const auto bytes = dev.PullBytesToHost(reply.size() + 1);
    ASSERT_EQ(bytes.size(), reply.size() + 1);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)), ToHex(reply));
    EXPECT_EQ(bytes.back(), sim::kBlockMarker);
}

TEST(SimFrameVectors, WriteReplyAndALogCountReadFrame) {
    SimDevice dev;
    SendRequest(dev, sim::WriteRequest(sim::kMT100, 0, {1, 2, 3}));
    EXPECT_EQ(ToHex(Drain(dev)), "ab 00 00 00 00 00 01 00 d5 40");

    // The request frame for 4 bytes of MT303 at offset 0 builds to the bytes below, and the device
    // answers it with the empty log's count.
    EXPECT_EQ(ToHex(sim::MakeFrame(sim::ReadRequest(sim::kMT303, 0, 4))),
              "ab 00 00 00 00 00 09 3e 09 2f 00 00 00 00 00 04 7e 0c");
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4)), Hex("00 00 04 00 00 00 00"));
}

TEST(SimFrameVectors, RequestsMayArriveInPiecesAndAfterNoise) {
    SimDevice dev;
    const auto frame = Hex("ab 00 00 00 00 00 09 3e 00 01 00 00 00 00 00 06 cd 66");
    Send(dev, Hex("00 13 37"));
    for (uint8_t b : frame) {
        EXPECT_EQ(dev.BytesReady(), 0u);
        dev.OnBytesFromHost(&b, 1);
    }
    EXPECT_EQ(ToHex(Drain(dev)), "ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 11 2f");
    const auto trace = dev.Trace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_TRUE(trace[0].Has(sim::kFlagSkippedBytes));
    EXPECT_EQ(trace[0].skipped, 3u);
}

}  // namespace
