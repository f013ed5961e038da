// Fault injection, the trace, and the device clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/clock.h"
#include "sim_test_util.h"

using namespace simtest;
using sim::FaultKind;
using sim::FaultSpec;
using sim::SimDevice;

namespace {

// The complete framed reply to ReadSt001 when no fault is armed. Each case compares against it to
// show that a fault fired once and is gone.
const char kSt001Reply[] = "ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 11 2f";

// Returns raw bytes, not a parsed payload: everything the device queued for the host after a
// 6-byte read at offset 0 of ST001, framing and any fault damage included.
std::vector<uint8_t> ReadSt001(SimDevice& dev) {
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    return Drain(dev);
}

// A fault with no count given fires on the next exchange only. With CutReply and no length, this
// case keeps 9 of the 18 bytes; with a length of 5 it keeps 5. ResponseCode turns the reply into a
// freshly framed one-byte payload holding the code.
TEST(SimFaults, ReplyFaultsShapeTheRawBytes) {
    struct Case {
        FaultSpec fault;
        const char* bytes;  // what the host receives instead of the reply
    };
    const Case cases[] = {
        {{FaultKind::NoReply}, ""},
        {{FaultKind::WrongCrc}, "ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 11 30"},
        {{FaultKind::SwappedCrc}, "ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 2f 11"},
        {{FaultKind::CutReply, 1, 5}, "ab 00 00 00 00"},
        {{FaultKind::CutReply}, "ab 00 00 00 00 00 09 00 00"},
        {{FaultKind::ResponseCode, 1, 0x0A}, "ab 00 00 00 00 00 01 0a 8f ef"},
        {{FaultKind::TcpClose}, ""},
    };
    for (const auto& c : cases) {
        // A fresh device for each case, so nothing armed or queued by one case reaches the next.
        SimDevice dev;
        dev.InjectFault(c.fault);
        EXPECT_EQ(ToHex(ReadSt001(dev)), ToHex(Hex(c.bytes))) << sim::FaultName(c.fault.kind);
        // Only the TcpClose case leaves a close request on the in-process endpoint. Like NoReply,
        // it sends no bytes at all.
        EXPECT_EQ(dev.EndpointOf(sim::LinkKind::InProcess).TakeCloseRequest(),
                  c.fault.kind == FaultKind::TcpClose);
        // The trace's last entry names the fault that shaped this exchange.
        EXPECT_EQ(dev.Trace().back().fault, c.fault.kind);
        // Once only: the next exchange is normal again.
        EXPECT_EQ(ToHex(ReadSt001(dev)), kSt001Reply) << sim::FaultName(c.fault.kind);
    }
}

// The reply keeps its framing with an empty payload. Nine bytes is the 7 bytes before the payload
// plus the 2 CRC bytes, so it still parses Ok.
TEST(SimFaults, ZeroLengthFrameIsWellFormed) {
    SimDevice dev;
    dev.InjectFault({FaultKind::ZeroLength});
    const auto bytes = ReadSt001(dev);
    const auto f = sim::ParseFrame(bytes.data(), bytes.size());
    EXPECT_EQ(f.status, sim::ParsedFrame::Ok);
    EXPECT_EQ(bytes.size(), 9u);
    EXPECT_TRUE(f.payload.empty());
}

TEST(SimFaults, GarbageIsNeverAStartByte) {
    SimDevice dev;
    // Three hundred noise bytes, then the full 18-byte reply. None of the noise equals the start
    // byte, so a host scanning for a frame start cannot lock onto it.
    dev.InjectFault({FaultKind::GarbageBefore, 1, 300});
    auto bytes = ReadSt001(dev);
    ASSERT_EQ(bytes.size(), 300u + 18);
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 300, sim::kStartByte), 0);
    EXPECT_EQ(ToHex({bytes.begin() + 300, bytes.end()}), kSt001Reply);

    // GarbageThenSilence with 3: exactly 3 noise bytes and then no reply at all.
    dev.InjectFault({FaultKind::GarbageThenSilence, 1, 3});
    bytes = ReadSt001(dev);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), sim::kStartByte), 0);
}

TEST(SimFaults, SplitReplyComesInPiecesOverTime) {
    SimDevice dev;
    // The 18 bytes come in 3 pieces of 6, one every 200 ms of device time. The first piece comes
    // at once, and the second comes at 200 ms, not at 199.
    dev.InjectFault({FaultKind::SplitReply, 1, 3, 200});
    EXPECT_EQ(ReadSt001(dev).size(), 6u);
    dev.Advance(199);
    EXPECT_EQ(dev.BytesReady(), 0u);
    dev.Advance(1);
    EXPECT_EQ(Drain(dev).size(), 6u);
    dev.Advance(200);
    EXPECT_EQ(Drain(dev).size(), 6u);
}

// Procedure faults stay armed through requests that are not procedures. They are used in the order
// they were armed: ProcResult serves two procedures of any number, then ProcShortLength takes one
// and ProcCountMismatch the next.
TEST(SimFaults, ProcedureFaultsWaitForAProcedureAndApplyNTimes) {
    SimDevice dev;
    dev.InjectFault({FaultKind::ProcResult, 2});
    dev.InjectFault({FaultKind::ProcShortLength});
    dev.InjectFault({FaultKind::ProcCountMismatch});
    EXPECT_EQ(ToHex(ReadSt001(dev)), kSt001Reply);  // not a procedure: untouched
    EXPECT_EQ(ToHex(Exchange(dev, Mf305(0, 0))), "00 00 04 09 31 00 02");
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF307, {0}))), "00 00 04 09 33 00 02");
    EXPECT_EQ(ToHex(Exchange(dev, Mf305(0, 0))), "00 00 03 09 31 00");        // L = 6
    EXPECT_EQ(ToHex(Exchange(dev, Mf305(0, 0))), "00 00 06 09 31 00 00 00");  // k = L - 2
    // The fifth exchange is the untouched reply, and every fault is spent.
    EXPECT_EQ(ToHex(Exchange(dev, Mf305(0, 0))), "00 00 05 09 31 00 00 00");
    EXPECT_EQ(dev.ArmedFaults(), 0u);
}

// A device that refuses a request carries nothing of it out; one whose answer is lost or damaged
// on the way has carried it out.
TEST(SimFaults, ARefusedRequestIsNotCarriedOutALostOrDamagedAnswerIs) {
    // Only a refusal counts as not carried out: a procedure result fault, or a nonzero response
    // code. A response code of 0, a bad CRC, a lost reply and a cut reply all leave the request
    // done.
    const struct {
        FaultSpec fault;
        bool carriedOut;
    } cases[] = {
        {{FaultKind::ProcResult, 1, 3}, false},
        {{FaultKind::ProcResult}, false},
        {{FaultKind::ResponseCode, 1, 4}, false},
        {{FaultKind::ResponseCode, 1, 0}, true},
        {{FaultKind::WrongCrc}, true},
        {{FaultKind::NoReply}, true},
        {{FaultKind::CutReply}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::FaultName(c.fault.kind));
        SimDevice dev;
        dev.InjectFault(c.fault);
        SendRequest(dev, sim::ProcedureRequest(sim::kMF304, {0}));
        Drain(dev);
        // MF304 with argument 0 starts a test, so IsTestRunning shows whether the request took
        // effect.
        EXPECT_EQ(dev.IsTestRunning(), c.carriedOut);
        EXPECT_EQ(dev.ArmedFaults(), 0u);

        // A ProcResult fault would stay armed through the write, so the table half of the check is
        // skipped for it.
        if (c.fault.kind == FaultKind::ProcResult)
            continue;  // waits for a procedure
        // A snapshot, so the write's effect shows as a change in the table's bytes.
        const std::vector<uint8_t> before = dev.TableBytes(sim::kMT305);
        dev.InjectFault(c.fault);
        SendRequest(dev, sim::WriteRequest(sim::kMT305, 0, {'N', 'e', 'w'}));
        Drain(dev);
        EXPECT_EQ(dev.TableBytes(sim::kMT305) != before, c.carriedOut);
    }
}

TEST(SimFaults, MatchLimitsAFaultToOneTable) {
    SimDevice dev;
    // With match and number set, the fault fires only on reads of MT302. The ST001 read first
    // passes untouched, and the failing read's payload is the lone code 04.
    FaultSpec f{FaultKind::ResponseCode, 1, 4};
    f.match = sim::Match::Read;
    f.number = sim::kMT302;
    dev.InjectFault(f);
    EXPECT_EQ(ToHex(ReadSt001(dev)), kSt001Reply);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT302, 0, 4))), "04");

    // Skipping lets the first matching reads pass: the third read of the table fails.
    f.skip = 2;
    dev.InjectFault(f);
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT302, 0, 4))), "04") << i;
    EXPECT_EQ(ToHex(ReadSt001(dev)), kSt001Reply);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT302, 0, 4))), "04");
    EXPECT_EQ(dev.ArmedFaults(), 0u);
}

TEST(SimFaults, BulkFaults) {
    SimDevice dev;
    dev.InjectFault({FaultKind::BadMarker});
    dev.InjectFault({FaultKind::SwappedSum});
    // Both bulk faults are armed before the stream starts, and both land on the first block.
    SendRequest(dev, Mf305(0, 3));
    PullFrame(dev);
    // The fault that is armed first meets the first block; both apply to it.
    auto b = dev.PullBytesToHost(sim::kBlockBytes);
    EXPECT_EQ(b[0], 0xB4);
    const uint16_t sum = sim::BlockSum(b.data());
    // The sum sits at bytes 3004 and 3005 high byte first, the reverse of the little-endian order
    // GetLe16 reads at kBlockSumOffset elsewhere.
    EXPECT_EQ(b[3004], uint8_t(sum >> 8));
    EXPECT_EQ(b[3005], uint8_t(sum));

    sim::SimConfig config;
    SimDevice stall(config);
    // The pull stops half a block in. Nothing more comes until 300 ms have passed; then the rest
    // of that block and the whole second block come together.
    stall.InjectFault({FaultKind::StallMidBlock, 1, 0, 300});
    SendRequest(stall, Mf305(0, 2));
    PullFrame(stall);
    EXPECT_EQ(stall.PullBytesToHost(sim::kBlockBytes).size(), sim::kBlockBytes / 2);
    stall.Advance(299);
    EXPECT_EQ(stall.BytesReady(), 0u);
    stall.Advance(1);
    EXPECT_EQ(stall.PullBytesToHost(2 * sim::kBlockBytes).size(), sim::kBlockBytes / 2 + sim::kBlockBytes);
}

TEST(SimFaults, FirstTwoStopsLost) {
    SimDevice dev;
    // The first two stops sent during the stream are dropped: there is no reply and blocks keep
    // coming. The third stop is answered and ends the stream.
    dev.InjectFault({FaultKind::StopLost, 2});
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    for (int i = 0; i < 2; ++i) {
        // Empties what the stream queued, so the next pull shows what follows the stop.
        dev.PullBytesToHost(100 * sim::kBlockBytes);
        SendRequest(dev, Mf305(0, 0));
        EXPECT_TRUE(dev.IsStreaming());
        const auto b = dev.PullBytesToHost(sim::kBlockBytes);
        EXPECT_EQ(b[0], sim::kBlockMarker);  // no reply, only more blocks
    }
    dev.PullBytesToHost(99 * sim::kBlockBytes);
    SendRequest(dev, Mf305(0, 0));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    EXPECT_FALSE(dev.IsStreaming());
    size_t lost = 0;
    for (const auto& e : dev.Trace())
        lost += e.Has(sim::kFlagStopLost);
    EXPECT_EQ(lost, 2u);
}

TEST(SimFaults, LinkFaultFlagsAndStateFaults) {
    SimDevice dev;
    EXPECT_TRUE(dev.IsListed());
    dev.SetListed(false);
    dev.SetUsbRemoved(true);
    EXPECT_FALSE(dev.IsListed());
    EXPECT_TRUE(dev.IsUsbRemoved());
    // Names without NUL and an out-of-range category count, straight into the tables.
    EXPECT_TRUE(dev.Poke(sim::kMT305, 64, std::vector<uint8_t>(32, 'N')));
    EXPECT_TRUE(dev.Poke(sim::kMT304, 24, {20}));
    EXPECT_TRUE(dev.Poke(sim::kMT102, 0, {3}));
    EXPECT_FALSE(dev.Poke(sim::kMT304, 340, std::vector<uint8_t>(9, 0)));
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT304, 24, 1)).back(), 20);
    // The 32-byte name at 64 fills bytes 64 to 95. A 2-byte read at 95 returns its last 'N' and
    // then the first byte of the next entry.
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT305, 95, 2)),
              Hex("00 00 02 4e 53"));  // runs straight into the next name
}

TEST(SimTrace, RecordsTheSequenceWithTimes) {
    SimDevice dev;
    dev.OnLinkOpened(sim::LinkKind::Usb);
    // Advance counts milliseconds: the times below are 5 ms, then 5+1 ms, then 5+1+2 ms, in
    // microseconds.
    dev.Advance(5);
    Exchange(dev, sim::ReadRequest(sim::kST001, 0, 6));
    dev.Advance(1);
    Exchange(dev, sim::ReadRequest(sim::kMT301, 0, 32));
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    dev.Advance(2);
    // Takes up the whole stream before the stop, so no entry is flagged for an undrained reply.
    dev.PullBytesToHost(1 << 20);
    SendRequest(dev, Mf305(0, 0));
    dev.OnLinkClosed();

    const auto t = dev.Trace();
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].kind, sim::TraceKind::LinkOpened);
    EXPECT_EQ(t[1].kind, sim::TraceKind::Read);
    EXPECT_EQ(t[1].number, sim::kST001);
    EXPECT_EQ(t[1].count, 6u);
    EXPECT_EQ(t[1].timeUs, 5000u);
    EXPECT_EQ(t[2].number, sim::kMT301);
    EXPECT_EQ(t[2].timeUs, 6000u);
    EXPECT_EQ(t[3].kind, sim::TraceKind::Procedure);
    EXPECT_EQ(t[3].number, sim::kMF305);
    EXPECT_EQ(ToHex({t[3].args.begin(), t[3].args.begin() + t[3].argLength}), "00 ff ff ff ff");
    EXPECT_EQ(t[3].status, 0);
    EXPECT_EQ(t[4].timeUs, 8000u);
    EXPECT_EQ(ToHex({t[4].args.begin(), t[4].args.begin() + t[4].argLength}), "00 00 00 00 00");
    EXPECT_FALSE(t[4].Has(sim::kFlagDuringStreaming));
    EXPECT_EQ(t[5].kind, sim::TraceKind::LinkClosed);
    for (const auto& e : t)
        EXPECT_FALSE(e.Has(sim::kFlagReplyNotDrained));
    EXPECT_NE(sim::FormatTraceEntry(t[3]).find(
                  "proc procedure=2353 request=5 args=00ffffffff -> code=0x00 result=0 status=0"),
              std::string::npos)
        << sim::FormatTraceEntry(t[3]);
}

TEST(SimTrace, FlagsProtocolMisuse) {
    SimDevice dev;
    // A second request before the first reply was read.
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    // The second request comes before the first reply was pulled. Only its own trace entry is
    // flagged, and both replies are queued in order.
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 06 02 07 00 00 00 00");
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 06 02 07 00 00 00 00");  // replies stay in order
    auto t = dev.Trace();
    EXPECT_FALSE(t[0].Has(sim::kFlagReplyNotDrained));
    EXPECT_TRUE(t[1].Has(sim::kFlagReplyNotDrained));

    dev.ClearTrace();
    auto badCrc = sim::MakeFrame(sim::ReadRequest(sim::kST001, 0, 6));
    // Flipping one bit of the frame breaks its CRC. The entry's flags equal kFlagCrcError alone,
    // so no other flag is set.
    badCrc[10] ^= 0x40;
    Send(dev, badCrc);
    auto procTable = sim::ProcedureRequest(sim::kMF305, {0, 0, 0, 0, 0});
    // Changing payload byte 2 gives an entry flagged only kFlagTableNot7. Changing byte 4 below
    // gives only kFlagWrongLength.
    procTable[2] = 9;
    Exchange(dev, procTable);
    auto procCount = sim::ProcedureRequest(sim::kMF305, {0, 0, 0, 0, 0});
    procCount[4] = 9;
    Exchange(dev, procCount);
    t = dev.Trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].flags, uint32_t(sim::kFlagCrcError));
    EXPECT_EQ(t[1].flags, uint32_t(sim::kFlagTableNot7));
    EXPECT_EQ(t[2].flags, uint32_t(sim::kFlagWrongLength));
}

TEST(SimTrace, SinkSeesEveryEntryAndCapacityKeepsTheNewest) {
    sim::SimConfig config;
    config.traceCapacity = 3;
    SimDevice dev(config);
    std::vector<std::string> lines;
    // The sink receives every entry as it is made, whatever the capacity.
    dev.SetTraceSink([&](const sim::TraceEntry& e) { lines.push_back(sim::FormatTraceEntry(e)); });
    for (uint16_t i = 0; i < 5; ++i)
        Exchange(dev, sim::ReadRequest(sim::kMT300, i, 1));
    EXPECT_EQ(lines.size(), 5u);
    const auto t = dev.Trace();
    ASSERT_EQ(t.size(), 3u);
    // With a capacity of 3, five reads keep only the entries at offsets 2, 3 and 4.
    EXPECT_EQ(t[0].offset, 2u);
    EXPECT_EQ(t[2].offset, 4u);
}

TEST(SimClockModes, ManualRealTimeAndAccelerated) {
    sim::SimClock manual(sim::ClockMode::Manual);
    EXPECT_EQ(manual.NowUs(), 0u);
    manual.AdvanceUs(1234);
    EXPECT_EQ(manual.NowUs(), 1234u);

    // Each clock against the wall time around it, so a held-up thread changes nothing.
    using Steady = std::chrono::steady_clock;
    auto usSince = [](Steady::time_point t) {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - t).count());
    };
    // Taken before both clocks exist, so each clock's reading can be no more than the wall time
    // since then, times 50 for the fast clock. A sleep of 20 ms sets the lower bounds.
    const auto before = Steady::now();
    sim::SimClock real(sim::ClockMode::RealTime);
    sim::SimClock fast(sim::ClockMode::Accelerated, 50.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t r = real.NowUs(), f = fast.NowUs();
    const uint64_t wall = usSince(before);
    EXPECT_GE(r, 20000u);
    EXPECT_LE(r, wall);
    EXPECT_GE(f, 50u * 20000);
    EXPECT_LE(f, 50 * wall);
    real.AdvanceUs(10000000);                    // ignored outside manual mode
    const uint64_t afterAdvance = real.NowUs();  // read before the wall time it is held against
    EXPECT_LE(afterAdvance, usSince(before));
}

// The clock stays manual while real-time pacing decides the blocks. Twenty steps of 333 us with
// seed 9 must give the same bytes on every run.
TEST(SimClockModes, ManualRunsAreDeterministic) {
    auto run = [] {
        sim::SimConfig config;
        config.pacing = sim::Pacing::RealTime;
        config.seed = 9;
        SimDevice dev(config);
        SendRequest(dev, Mf305(0, -1));
        std::vector<uint8_t> all;
        for (int i = 0; i < 20; ++i) {
            dev.AdvanceUs(333);
            const auto b = Drain(dev);
            all.insert(all.end(), b.begin(), b.end());
            if (i == 10)
                SendRequest(dev, sim::ReadRequest(sim::kMT302, 0, 40));
        }
        return all;
    };
    const auto a = run();
    // A 17-byte start reply, 13 blocks, and the 52-byte frame answering the MT302 read: 7 header
    // bytes, 43 payload bytes and 2 CRC bytes.
    EXPECT_EQ(a.size(), 17u + 13 * sim::kBlockBytes + 52);
    EXPECT_EQ(a, run());
}

TEST(SimEndpoint, ReadFromDeviceWaitsForBytesFromAnotherThread) {
    SimDevice dev;
    uint8_t buffer[32];
    // The time-out is in milliseconds. With nothing sent, 20 ms pass and 0 bytes come back.
    EXPECT_EQ(dev.ReadFromDevice(buffer, sizeof buffer, 20), 0u);  // silent: the time-out runs out
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    });
    // Blocks until the host thread's request has been answered with all 18 bytes, well inside the
    // time-out.
    EXPECT_EQ(dev.ReadFromDevice(buffer, 18, 20000), 18u);
    host.join();
    EXPECT_EQ(ToHex({buffer, buffer + 18}), kSt001Reply);
    // Asking for more than comes returns what came when the time-out runs out.
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    EXPECT_EQ(dev.ReadFromDevice(buffer, sizeof buffer, 30), 18u);
    // Any-bytes mode returns at once with what is there.
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    // The false argument selects any-bytes mode, which returns the 18 queued bytes instead of
    // waiting for all 32.
    EXPECT_EQ(dev.ReadFromDevice(buffer, sizeof buffer, 5000, false), 18u);
}

}  // namespace
