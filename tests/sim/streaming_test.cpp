// The event log at arbitrary offsets, and bulk streaming: block layout, pacing, stop, Reset, close.
#include <gtest/gtest.h>

#include <utility>

#include "sim/signal_model.h"
#include "sim_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

std::vector<uint8_t> Record(uint32_t i) {
    std::vector<uint8_t> r(sim::kEventRecordBytes);
    for (size_t k = 0; k < r.size(); ++k)
        r[k] = static_cast<uint8_t>(i * 31 + k * 7 + 1);
    return r;
}

TEST(SimEventLog, ServedAtAnyOffsetAndLength) {
    constexpr uint32_t kRecords = 500;
    SimDevice dev;
    std::vector<uint8_t> expected = Le32(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        const auto r = Record(i);
        ASSERT_TRUE(dev.AppendLogRecord(r.data()));
        expected.insert(expected.end(), r.begin(), r.end());
    }
    ASSERT_EQ(expected.size(), 4u + 22 * kRecords);
    // Unaligned chunks as the protocol cuts them, and odd pieces anywhere.
    uint64_t x = 7;
    for (int i = 0; i < 300; ++i) {
        x = sim::SplitMix64(x);
        const uint32_t offset = uint32_t(x % expected.size());
        const uint16_t count = uint16_t(std::min<uint64_t>((x >> 32) % 2037, expected.size() - offset));
        const auto reply = Exchange(dev, sim::ReadRequest(sim::kMT303, offset, count));
        ASSERT_EQ(reply.size(), 3u + count);
        ASSERT_TRUE(std::equal(reply.begin() + 3, reply.end(), expected.begin() + offset))
            << offset << "+" << count;
    }
    std::vector<uint8_t> whole;
    for (uint32_t at = 0; at < expected.size(); at += 2036) {
        const uint16_t n = uint16_t(std::min<size_t>(2036, expected.size() - at));
        const auto reply = Exchange(dev, sim::ReadRequest(sim::kMT303, at, n));
        whole.insert(whole.end(), reply.begin() + 3, reply.end());
    }
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, uint32_t(expected.size()) - 1, 2))), "04");
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, uint32_t(expected.size()), 0))), "00 00 00");
}

TEST(SimEventLog, CountOverrideForHugeLogs) {
    SimDevice dev;
    const auto r = Record(0);
    dev.AppendLogRecord(r.data());
    for (uint32_t count : {0xFFFFFFFFu, 100000000u}) {
        dev.SetLogCountOverride(count);
        EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4))),
                  "00 00 04 " + ToHex(Le32(int32_t(count))));
        // The real record is there; beyond it the table reads as zeros.
        auto first = Exchange(dev, sim::ReadRequest(sim::kMT303, 4, 22));
        EXPECT_EQ(std::vector<uint8_t>(first.begin() + 3, first.end()), r);
        EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, 4 + 22 * 5000, 2))), "00 00 02 00 00");
    }
    dev.SetLogCountOverride(std::nullopt);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4))), "00 00 04 01 00 00 00");
}

TEST(SimEventLog, TestStartErasesTheLog) {
    SimDevice dev;
    const auto r = Record(0);
    dev.AppendLogRecord(r.data());
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4))), "00 00 04 00 00 00 00");
}

// A scripted signal gives exact counts: an ideal device (no calibration errors), word 100.
std::unique_ptr<sim::SignalModel> FiveMilliamps() {
    return std::make_unique<sim::ScriptedSignal>(
        std::vector<sim::ScriptedSignal::Segment>{{0, 1u << 30, 5000000.0}});
}

void CheckBlock(const uint8_t* b, uint32_t sequence) {
    EXPECT_EQ(b[0], sim::kBlockMarker);
    EXPECT_EQ(uint32_t(b[1] | (b[2] << 8) | (b[3] << 16)), sequence);
    uint32_t sum = 0;
    for (size_t i = 0; i < 3004; ++i)
        sum += b[i];
    EXPECT_EQ(sim::GetLe16(b + 3004), uint16_t(sum));
}

TEST(SimStreaming, PositiveCountGivesExactlyThatManyBlocksThenSilence) {
    SimDevice dev(sim::SimConfig(), FiveMilliamps());
    SendRequest(dev, Mf305(0, 3));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    const auto bytes = Drain(dev);
    ASSERT_EQ(bytes.size(), 3 * sim::kBlockBytes);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint8_t* b = &bytes[k * sim::kBlockBytes];
        CheckBlock(b, k);
        for (size_t i = 0; i < 500; ++i) {
            ASSERT_EQ(int32_t(sim::GetLe32(b + 4 + 4 * i)), 5000000);
            ASSERT_EQ(sim::GetLe16(b + 2004 + 2 * i), 2703);  // 3300 mV with word 1221
        }
    }
    EXPECT_FALSE(dev.IsStreaming());
    // The host still stops afterwards and gets a normal reply.
    EXPECT_EQ(ToHex(Exchange(dev, Mf305(0, 0))), "00 00 05 09 31 00 00 00");
}

// Real-time pacing on a clock moved by the reader: each read that finds too little moves the clock
// by what the feed gives, even a read whose time-out has already run out (a reader held up past
// it); while the feed gives nothing the device is silent; blocks come in order, none twice.
TEST(SimStreaming, AReadFeedMovesTheClockAsTheHostReads) {
    sim::SimConfig config;
    config.pacing = sim::Pacing::RealTime;
    SimDevice dev(config);
    uint64_t feed = 0;  // device time the next read may move the clock by
    int asked = 0;
    dev.SetReadFeed([&] {
        ++asked;
        return std::exchange(feed, 0);
    });
    uint8_t reply[17];
    SendRequest(dev, Mf305(0, -1));
    ASSERT_EQ(dev.ReadFromDevice(reply, sizeof reply, 0), sizeof reply);
    EXPECT_EQ(asked, 0);  // the reply was there: the clock stays

    std::vector<uint8_t> blocks(2 * sim::kBlockBytes);
    feed = 1000;
    EXPECT_EQ(dev.ReadFromDevice(blocks.data(), blocks.size(), 0), blocks.size());
    EXPECT_EQ(dev.NowUs(), 1000u);
    CheckBlock(&blocks[0], 0);
    CheckBlock(&blocks[sim::kBlockBytes], 1);
    // A feed of half a block makes nothing yet; the next read finds the rest of it.
    feed = 250;
    EXPECT_EQ(dev.ReadFromDevice(blocks.data(), sim::kBlockBytes, 0), 0u);
    feed = 250;
    EXPECT_EQ(dev.ReadFromDevice(blocks.data(), sim::kBlockBytes, 0), sim::kBlockBytes);
    CheckBlock(&blocks[0], 2);
    // Nothing fed: silent until the time-out.
    asked = 0;
    EXPECT_EQ(dev.ReadFromDevice(blocks.data(), sim::kBlockBytes, 20), 0u);
    EXPECT_GE(asked, 2);  // asked again while the read waited
    EXPECT_EQ(dev.NowUs(), 1500u);

    // The feed is asked only while the device streams.
    SendRequest(dev, Mf305(0, 0));
    ASSERT_EQ(dev.ReadFromDevice(reply, sizeof reply, 1000), sizeof reply);
    asked = 0;
    feed = 1000;
    EXPECT_EQ(dev.ReadFromDevice(blocks.data(), 1, 10), 0u);
    EXPECT_EQ(asked, 0);
    dev.SetReadFeed(nullptr);
}

TEST(SimStreaming, StopFinishesTheBlockInProgressThenReplies) {
    SimDevice dev;
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    const auto first = dev.PullBytesToHost(sim::kBlockBytes + 1000);
    ASSERT_EQ(first.size(), sim::kBlockBytes + 1000);
    SendRequest(dev, Mf305(0, 0));
    auto rest = dev.PullBytesToHost(sim::kBlockBytes - 1000);
    std::vector<uint8_t> block(first.begin() + sim::kBlockBytes, first.end());
    block.insert(block.end(), rest.begin(), rest.end());
    CheckBlock(block.data(), 1);
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    EXPECT_EQ(dev.BytesReady(), 0u);
    EXPECT_FALSE(dev.IsStreaming());
}

TEST(SimStreaming, BlocksInFlightStillComeBeforeTheStopReply) {
    sim::SimConfig config;
    config.fifoInFlightBytes = 16 * 1024;
    SimDevice dev(config);
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    dev.PullBytesToHost(1000);
    SendRequest(dev, Mf305(0, 0));
    // The rest of block 0, then the whole blocks within 16 KiB counted from the host's position.
    const size_t inFlight = (sim::kBlockBytes - 1000) + 4 * sim::kBlockBytes;
    const auto bytes = dev.PullBytesToHost(inFlight);
    ASSERT_EQ(bytes.size(), inFlight);
    CheckBlock(&bytes[sim::kBlockBytes - 1000 + 3 * sim::kBlockBytes], 4);
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    EXPECT_EQ(dev.BytesReady(), 0u);
}

TEST(SimStreaming, OtherRequestsAreAnsweredBetweenBlocks) {
    SimDevice dev;
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    dev.PullBytesToHost(10);
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 2));
    const auto rest = dev.PullBytesToHost(sim::kBlockBytes - 10);
    EXPECT_EQ(rest.size(), sim::kBlockBytes - 10);
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 02 02 07");
    const auto next = dev.PullBytesToHost(sim::kBlockBytes);
    ASSERT_EQ(next.size(), sim::kBlockBytes);
    CheckBlock(next.data(), 1);
    EXPECT_TRUE(dev.IsStreaming());
    EXPECT_TRUE(dev.Trace().back().Has(sim::kFlagDuringStreaming));
}

TEST(SimStreaming, ResetPurgesButStreamingGoesOn) {
    SimDevice dev;
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    dev.PullBytesToHost(100);
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 2));
    dev.PurgeLink();
    EXPECT_TRUE(dev.IsStreaming());
    // What was queued (the partial block, the reply, the window of blocks) is gone; new blocks
    // start whole.
    const uint64_t made = dev.BlocksGenerated();
    const auto next = dev.PullBytesToHost(sim::kBlockBytes);
    ASSERT_EQ(next.size(), sim::kBlockBytes);
    CheckBlock(next.data(), uint32_t(made));
    EXPECT_EQ(dev.Trace().back().kind, sim::TraceKind::Reset);
}

TEST(SimStreaming, ResetKeepsWhatTheDeviceHasNotProducedYet) {
    sim::SimConfig config;
    config.eraseMs = 100;
    SimDevice dev(config);
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    SendRequest(dev, sim::ProcedureRequest(sim::kMF500, {}));
    dev.PurgeLink();
    EXPECT_EQ(dev.BytesReady(), 0u);
    dev.Advance(100);
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 04 09 f4 00 00");
}

TEST(SimStreaming, CloseDropsBufferedBytesAndStopsUnlessConfigured) {
    for (bool survives : {false, true}) {
        sim::SimConfig config;
        config.streamSurvivesClose = survives;
        SimDevice dev(config);
        dev.OnLinkOpened(sim::LinkKind::Usb);
        SendRequest(dev, Mf305(0, -1));
        dev.PullBytesToHost(50);
        dev.OnLinkClosed();
        EXPECT_EQ(dev.IsStreaming(), survives);
        const auto next = dev.PullBytesToHost(sim::kBlockBytes);
        if (survives) {
            ASSERT_EQ(next.size(), sim::kBlockBytes);
            EXPECT_EQ(next[0], sim::kBlockMarker);
        } else {
            EXPECT_TRUE(next.empty());
        }
    }
}

TEST(SimStreaming, RealTimePacingTwoBlocksPerMillisecond) {
    sim::SimConfig config;
    config.pacing = sim::Pacing::RealTime;
    SimDevice dev(config);
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    EXPECT_EQ(dev.BytesReady(), 0u);
    dev.AdvanceUs(499);
    EXPECT_EQ(dev.BytesReady(), 0u);
    dev.AdvanceUs(1);
    EXPECT_EQ(dev.BytesReady(), sim::kBlockBytes);
    dev.Advance(10);
    EXPECT_EQ(dev.BytesReady(), 21 * sim::kBlockBytes);
}

TEST(SimStreaming, OverflowDropsWholeBlocks) {
    sim::SimConfig config;
    config.pacing = sim::Pacing::RealTime;
    config.overflow = true;
    config.fifoBytes = 10 * sim::kBlockBytes;
    SimDevice dev(config);
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    dev.Advance(100);
    EXPECT_EQ(dev.BlocksGenerated(), 200u);
    EXPECT_EQ(dev.BytesReady(), 10 * sim::kBlockBytes);
}

TEST(SimStreaming, StartWhileStreamingRestartsTheSampleIndex) {
    SimDevice dev;
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    dev.PullBytesToHost(5 * sim::kBlockBytes);
    SendRequest(dev, Mf305(0, -1));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    const auto b = dev.PullBytesToHost(sim::kBlockBytes);
    CheckBlock(b.data(), 0);
}

TEST(SimStreaming, SameSeedSameStreamOtherSeedOtherStream) {
    auto capture = [](uint64_t seed) {
        sim::SimConfig config;
        config.seed = seed;
        SimDevice dev(config);
        SendRequest(dev, Mf305(0, 400));  // 200 ms: the first wake-up pulse at 50 ms
        PullFrame(dev);
        return Drain(dev, 2 << 20);
    };
    const auto a = capture(42);
    EXPECT_EQ(a.size(), 400 * sim::kBlockBytes);
    EXPECT_EQ(a, capture(42));
    EXPECT_NE(a, capture(43));
    // The 1.5 mA pulse at 50 ms (block 100) stands out from the 1 uA baseline.
    EXPECT_GT(int32_t(sim::GetLe32(&a[100 * sim::kBlockBytes + 4 + 4 * 100])), 1000000);
    EXPECT_LT(int32_t(sim::GetLe32(&a[99 * sim::kBlockBytes + 4])), 2000);
}

TEST(SimStreaming, VoltageRangeAndHighRangeFlagReachTheSamples) {
    SimDevice dev(sim::SimConfig(), FiveMilliamps());
    Exchange(dev, sim::ProcedureRequest(sim::kMF307, {1}));
    SendRequest(dev, Mf305(1, 1));
    PullFrame(dev);
    const auto b = Drain(dev);
    ASSERT_EQ(b.size(), sim::kBlockBytes);
    EXPECT_EQ(sim::GetLe16(&b[2004]), 1351);  // 3300 mV with word 2442
}

}  // namespace
