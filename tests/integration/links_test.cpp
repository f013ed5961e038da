// Each link against the simulated device over its real transport: tables, procedures and sample
// streams, the reply and block faults the device can be made to produce, and what the protocol
// does after them (drain, stale replies, the lock, the bulk read budget).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/interface_serial.h"
#include "integ_util.h"
#include "sim/frame.h"
#include "sim_rig.h"
#include "support/wait_for.h"

namespace integ {
namespace {

using Clock = std::chrono::steady_clock;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        s += b;
    }
    return s;
}

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

void ExpectVersion27(SimRig& rig) {
    rig.Data().st001.Clear();
    rig.Data().st001.Read();
    EXPECT_EQ(rig.Data().st001.Image().major_version, 2);
    EXPECT_EQ(rig.Data().st001.Image().minor_version, 7);
}

// Stops an unbounded stream as the capture engines do: the stop is sent again (after the protocol
// drained what was in flight) until the device answers it. Returns the attempts used, 0 on failure.
int StopStream(Kvan& kvan, int attempts = 20) {
    for (int i = 1; i <= attempts; ++i) {
        try {
            if (kvan.ControlTransfer(0, 0))
                return i;
        } catch (const KyException&) {
        }
    }
    return 0;
}

class Links : public ::testing::TestWithParam<Via> {};

INSTANTIATE_TEST_SUITE_P(Each, Links, ::testing::ValuesIn(AllLinks()),
                         [](const ::testing::TestParamInfo<Via>& info) {
                             return std::string(ViaName(info.param));
                         });

TEST_P(Links, TablesWritesAndProcedures) {
    SimRig rig(GetParam());
    ASSERT_EQ(rig.Start(), "");
    auto tap = std::make_shared<WriteTap>();
    rig.Facade().GetLink()->SetMonitor(tap);
    rig.Open();
    sim::SimDevice& dev = rig.Device();
    ProtocolSimpleC12& p = rig.Protocol();
    KvanData& d = rig.Data();

    // The read of the event log's count goes out as the 18 bytes every device knows, and the
    // device answers it.
    uint8_t count[4] = {9, 9, 9, 9};
    p.ReadTableAt(sim::kMT303, 0, 4, count);
    EXPECT_EQ(Hex(tap->Take()), "ab 00 00 00 00 00 09 3e 09 2f 00 00 00 00 00 04 7e 0c");
    EXPECT_EQ(Hex({count, count + 4}), "00 00 00 00");
    rig.Facade().GetLink()->SetMonitor(nullptr);

    ExpectVersion27(rig);
    d.mt001.Read();
    EXPECT_EQ(std::string(d.mt001.Image().serial_number, 10), "KV2-000123");

    // Reads and writes longer than a packet travel in the link's chunks and arrive whole.
    std::vector<uint8_t> upload(5000, 0xEE);
    p.ReadTableAt(sim::kMT500, 0, 5000, upload.data());  // the upload area reads as zeros
    EXPECT_EQ(upload, std::vector<uint8_t>(5000, 0));
    d.mf500.Execute();  // opens the upload area for writing
    for (size_t i = 0; i < upload.size(); ++i)
        upload[i] = uint8_t(i * 31 + (i >> 8));
    p.WriteTableAt(sim::kMT500, 10, 5000, upload.data());
    const std::vector<uint8_t> stored = dev.TableBytes(sim::kMT500);
    ASSERT_EQ(stored.size(), 5010u);
    EXPECT_TRUE(std::equal(upload.begin(), upload.end(), stored.begin() + 10));
    Ranges reads, writes;
    AppendChunks(reads, 0, 5000, rig.ReadChunk());
    AppendChunks(writes, 10, 5000, rig.WriteChunk());
    EXPECT_EQ(TableRequests(dev, sim::TraceKind::Read, sim::kMT500), reads);
    EXPECT_EQ(TableRequests(dev, sim::TraceKind::Write, sim::kMT500), writes);

    // A whole table written and read back.
    for (size_t i = 0; i < sizeof d.mt300.Image().bytes; ++i)
        d.mt300.Image().bytes[i] = uint8_t(0xA0 ^ i);
    const std::vector<uint8_t> image(d.mt300.Image().bytes, d.mt300.Image().bytes + 128);
    d.mt300.Write();
    EXPECT_EQ(dev.TableBytes(sim::kMT300), image);
    d.mt300.Clear();
    d.mt300.Read();
    EXPECT_EQ(std::vector<uint8_t>(d.mt300.Image().bytes, d.mt300.Image().bytes + 128), image);

    // Procedures with and without request and response bytes; the facade's commands leave an open
    // link open.
    d.sf003.Execute();
    d.mf111.SetRequest(1700000000u);
    d.mf111.Execute();
    EXPECT_TRUE(rig.Facade().CalibrateCurrentLow(100000));
    rig.Facade().SetVoltageRange(kVoltageRange10V);
    EXPECT_TRUE(p.IsConnected());
    d.mt301.Read();
    EXPECT_EQ(d.mt301.Image().voltage_range, kVoltageRange10V);

    const auto requests = Requests(dev);
    const auto calibration = std::find_if(requests.begin(), requests.end(), [](const sim::TraceEntry& e) {
        return e.kind == sim::TraceKind::Procedure && e.number == sim::kMF302;
    });
    ASSERT_NE(calibration, requests.end());
    EXPECT_EQ(calibration->count, 5u);
    EXPECT_EQ(Hex({calibration->args.begin(), calibration->args.begin() + 5}), "01 a0 86 01 00");
    EXPECT_EQ(calibration->status, 1);
    EXPECT_EQ(Misuse(dev), std::vector<std::string>{});
}

TEST_P(Links, ACountedStreamThenItsStop) {
    SimRig rig(GetParam(), BaseConfig(), std::make_unique<RampSignal>());
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    ASSERT_TRUE(rig.Facade().ControlTransfer(8, 0));
    std::vector<int32_t> current(1000);
    std::vector<uint16_t> voltage(1000);
    for (int pair = 0; pair < 4; ++pair) {
        ASSERT_TRUE(rig.Protocol().BulkRead(current.data(), voltage.data(), 1000));
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(current[size_t(i)], pair * 1000 + i) << pair;
            ASSERT_EQ(voltage[size_t(i)], uint16_t(pair * 1000 + i)) << pair;
        }
    }
    // Eight blocks and then silence: the stop still gets its answer at once.
    EXPECT_TRUE(rig.Facade().ControlTransfer(0, 0));
    EXPECT_EQ(rig.Device().BlocksGenerated(), 8u);
    ExpectVersion27(rig);
    EXPECT_EQ(Misuse(rig.Device()), std::vector<std::string>{});
}

TEST_P(Links, AnUnboundedStreamStopsWithinTheRetries) {
    SimRig rig(GetParam(), BaseConfig(), std::make_unique<RampSignal>());
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    ASSERT_TRUE(rig.Facade().ControlTransfer(-1, 0));
    std::vector<int32_t> current(1000);
    std::vector<uint16_t> voltage(1000);
    for (int pair = 0; pair < 50; ++pair) {
        ASSERT_TRUE(rig.Protocol().BulkRead(current.data(), voltage.data(), 1000));
        ASSERT_EQ(current[0], pair * 1000);
        ASSERT_EQ(current[999], pair * 1000 + 999);
    }
    // On the serial and TCP links blocks are already on their way when the stop goes out; the
    // first answer may be lost among them, a later stop is answered.
    EXPECT_GT(StopStream(rig.Facade()), 0);
    EXPECT_FALSE(rig.Device().IsStreaming());
    ExpectVersion27(rig);
}

// A reply fault of the device and what the request it hit raises on each link.
struct ReplyFault {
    const char* name;
    sim::FaultSpec fault;
    bool procedure;  // the request is MF307, otherwise a read of ST001
    uint32_t code;   // 0: the request succeeds
    const char* message;
    bool timesOut;  // the error comes when the reply time-out runs out
};

TEST_P(Links, EachReplyFaultFailsOneRequestAndTheNextSucceeds) {
    using K = sim::FaultKind;
    const bool tcp = GetParam() == Via::Tcp;
    const char* silence = tcp ? "Socket Read Timeout" : "Interface read timeout: 0 bytes read successfully";
    const uint32_t silenceCode = tcp ? kErrSocketReadTimeout : kErrReadTimeout;
    const ReplyFault faults[] = {
        {"swapped CRC", {K::SwappedCrc}, false, kErrInvalidCrc, "Invalid CRC", false},
        {"wrong CRC", {K::WrongCrc}, false, kErrInvalidCrc, "Invalid CRC", false},
        {"garbage first", {K::GarbageBefore, 1, 2}, false, 0, "", false},
        {"three pieces", {K::SplitReply, 1, 3, 40}, false, 0, "", false},
        // On TCP a silent socket raises in the start-byte wait itself.
        {"garbage then silence",
         {K::GarbageThenSilence, 1, 3},
         false,
         tcp ? kErrSocketReadTimeout : kErrStartCharacter,
         tcp ? "Socket Read Timeout" : "Not valid start character in the 3 received bytes",
         true},
        {"no reply", {K::NoReply}, false, silenceCode, silence, true},
        {"cut after 10 bytes",
         {K::CutReply, 1, 10},
         false,
         silenceCode,
         tcp ? "Socket Read Timeout" : "Interface read timeout: 3 bytes read successfully",
         true},
        {"L of 0", {K::ZeroLength}, false, kErrInvalidLength, "Invalid Length: 0", false},
        {"response code 4",
         {K::ResponseCode, 1, 4},
         false,
         kErrC12Response,
         "C12 Response Code Error: 0x04",
         false},
        {"a bare success code",
         {K::ResponseCode, 1, 0},
         false,
         kErrInvalidLength,
         "Invalid Length: 1",
         false},
        {"procedure result 2",
         {K::ProcResult, 1, 2},
         true,
         kErrC12Response,
         "C12 Procedure Response Code Error: 0x02",
         false},
        {"procedure L of 6", {K::ProcShortLength}, true, kErrInvalidLength, "Invalid Length: 6", false},
        {"procedure count off", {K::ProcCountMismatch}, true, kErrInvalidLength, "Invalid Length: 7", false},
    };
    // The replies that time out wait 150 ms; those that come (in pieces, late) have 20 s, so the
    // transports' threads may be held up on a busy machine.
    constexpr int32_t kTimeoutMs = 150, kReplyMs = 20000;
    SimRig rig(GetParam(), RealTimeConfig());
    ASSERT_EQ(rig.Start(kReplyMs), "");
    rig.Open();
    sim::SimDevice& dev = rig.Device();
    KvanData& d = rig.Data();
    for (const ReplyFault& f : faults) {
        SCOPED_TRACE(f.name);
        dev.ClearTrace();
        dev.InjectFault(f.fault);
        rig.Protocol().SetTimeout(f.timesOut ? kTimeoutMs : kReplyMs);
        const auto start = Clock::now();
        const Caught failure = Catch([&] {
            if (f.procedure) {
                d.mf307.SetRequest(kVoltageRange5V);
                d.mf307.Execute();
            } else {
                d.st001.Read();
            }
        });
        const int64_t ms = MsSince(start);
        EXPECT_EQ(dev.ArmedFaults(), 0u);
        EXPECT_EQ(failure.code, f.code) << failure;
        EXPECT_TRUE(StartsWith(failure.message, f.message)) << failure;
        if (f.timesOut) {
            EXPECT_GE(ms, kTimeoutMs - 5);
            EXPECT_LT(ms, kTimeoutMs + 1500);  // the reply time-out, never the default seconds
        }
        // The link is usable again: the next request gets its own reply.
        rig.Protocol().SetTimeout(kReplyMs);
        ExpectVersion27(rig);
        EXPECT_EQ(Misuse(dev), std::vector<std::string>{});
    }
}

TEST_P(Links, LateRepliesNeverAnswerTheNextRequest) {
    // The device clock stands still, so MF500's reply (after 100 ms of erasing) comes exactly when
    // the test moves the clock: always after the request has failed on its time-out.
    sim::SimConfig config = BaseConfig();
    config.eraseMs = 100;
    SimRig rig(GetParam(), config);
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    sim::SimDevice& dev = rig.Device();
    KvanData& d = rig.Data();
    constexpr int32_t kTimeoutMs = 200, kReplyMs = 20000;

    // The late reply is there before the next request goes out: that request drains it first, so
    // the table read gets its own reply and not the 7-byte one of MF500. (The serial and TCP
    // servers send what the device has as soon as it is there: the test waits until they took
    // it, so the reply is on its way however late their threads run.)
    rig.Protocol().SetTimeout(kTimeoutMs);
    EXPECT_TRUE(Catch([&] { d.mf500.Execute(); }).thrown);
    dev.Advance(100);
    if (GetParam() == Via::Serial || GetParam() == Via::Tcp) {
        ASSERT_TRUE(WaitUntil([&] { return dev.BytesReady() == 0; }));
    }
    rig.Protocol().SetTimeout(kReplyMs);
    d.mt001.Read();
    EXPECT_EQ(std::string(d.mt001.Image().serial_number, 10), "KV2-000123");
    EXPECT_EQ(Misuse(dev), std::vector<std::string>{});

    // The late reply comes only after the next request went out: the procedure passes over the
    // stale reply and takes its own.
    rig.Protocol().SetTimeout(kTimeoutMs);
    EXPECT_TRUE(Catch([&] { d.mf500.Execute(); }).thrown);
    rig.Protocol().SetTimeout(kReplyMs);  // the mover has all the time it needs to see the request
    std::thread mover([&] {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            const auto requests = Requests(dev);
            if (!requests.empty() && requests.back().number == sim::kMF307)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        dev.Advance(100);
    });
    d.mf307.SetRequest(kVoltageRange10V);
    const Caught failure = Catch([&] { d.mf307.Execute(); });
    mover.join();
    EXPECT_FALSE(failure.thrown) << failure;
    EXPECT_EQ(dev.TableBytes(sim::kMT301)[16], 1);
    const auto requests = Requests(dev);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().number, sim::kMF307);
    EXPECT_TRUE(requests.back().Has(sim::kFlagReplyNotDrained));  // MF500's reply was still to come
    ExpectVersion27(rig);
}

// Every reply comes 300 ms of device time after its request, and the device clock moves only when
// the test moves it: the first read times out, the drain before the next read finds nothing, and
// its reply comes only together with the next one, in front of it. The read of the 6-byte
// identification table then meets the reply of another table, longer or shorter than its own,
// and refuses it; the read after that drains the stale reply and gets its own.
TEST_P(Links, ALateReadReplyOfAnotherLengthIsRefused) {
    struct Case {
        const char* name;
        uint16_t table;
        uint32_t count;
    };
    const Case cases[] = {{"the 64-byte names", sim::kMT001, 64},
                          {"the 312-byte status", sim::kMT302, 312},
                          {"the 4-byte count", sim::kMT303, 4}};
    sim::SimConfig config = BaseConfig();
    config.latencyUs.fill(300000);
    SimRig rig(GetParam(), config);
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    sim::SimDevice& dev = rig.Device();
    KvanData& d = rig.Data();
    // Moves the device clock by the latency once the device has seen `requests` requests.
    auto answerAfter = [&dev](size_t requests) {
        return std::thread([&dev, requests] {
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            while (Requests(dev).size() < requests && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            dev.Advance(300);
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev.ClearTrace();
        std::vector<uint8_t> bytes(c.count);
        rig.Protocol().SetTimeout(500);  // the clock stands still: this read times out
        const Caught missed = Catch([&] { rig.Protocol().ReadTableAt(c.table, 0, c.count, bytes.data()); });
        EXPECT_TRUE(missed.thrown);
        rig.Protocol().SetTimeout(20000);  // the mover has all the time it needs to see each request

        std::thread mover = answerAfter(2);
        d.st001.Clear();
        const Caught stale = Catch([&] { d.st001.Read(); });
        mover.join();
        EXPECT_EQ(stale.code, kErrInvalidLength) << stale;
        EXPECT_EQ(stale.message, "Invalid Length: " + std::to_string(c.count + 3));

        mover = answerAfter(3);
        const Caught own = Catch([&] { ExpectVersion27(rig); });
        mover.join();
        EXPECT_FALSE(own.thrown) << own;
    }
}

TEST_P(Links, TwoThreadsShareTheProtocolWithoutMixingFrames) {
    SimRig rig(GetParam());
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        for (int i = 0; i < 60; ++i) {
            try {
                uint8_t names[64] = {};
                rig.Protocol().ReadTableAt(sim::kMT001, 0, 64, names);
                if (std::memcmp(names, "KV2-000123", 10) != 0)
                    ++wrong;
            } catch (const KyException&) {
                ++wrong;
            }
        }
    });
    for (int i = 0; i < 60; ++i) {
        try {
            const uint8_t range = uint8_t(i & 1);
            rig.Facade().SetVoltageRange(range);
            uint8_t stored = 0xFF;
            rig.Protocol().ReadTableAt(sim::kMT301, 16, 1, &stored);
            if (stored != range)
                ++wrong;
        } catch (const KyException&) {
            ++wrong;
        }
    }
    reader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Requests(rig.Device()).size(), 180u);
    EXPECT_EQ(Misuse(rig.Device()), std::vector<std::string>{});
}

TEST_P(Links, ABulkReadHasTheWholeReplyTimeout) {
    // Every reply comes 1.2 s late, so the transfer's start leaves only 0.8 s of its 2 s
    // time-out; the first block then stalls 1 s after the reply. The pair still arrives within
    // the read's own budget of 2 s, with a second to spare for a busy machine.
    sim::SimConfig config = RealTimeConfig();
    config.latencyUs.fill(1200000);
    SimRig rig(GetParam(), config, std::make_unique<RampSignal>());
    ASSERT_EQ(rig.Start(2000), "");
    rig.Open();
    rig.Device().InjectFault({sim::FaultKind::StallMidBlock, 1, 0, 2200});
    ASSERT_TRUE(rig.Facade().ControlTransfer(-1, 0));
    std::vector<int32_t> current(1000);
    std::vector<uint16_t> voltage(1000);
    const Caught failure = Catch([&] { rig.Protocol().BulkRead(current.data(), voltage.data(), 1000); });
    EXPECT_FALSE(failure.thrown) << failure;
    EXPECT_EQ(current[999], 999);
    EXPECT_GT(StopStream(rig.Facade()), 0);
}

TEST_P(Links, ABadBlockEndsTheReadAndTheLinkRecoversAfterTheStop) {
    struct Case {
        const char* name;
        sim::FaultKind kind;
        bool second;  // the pair's second block is the bad one
    };
    const Case cases[] = {{"marker 0xB4", sim::FaultKind::BadMarker, false},
                          {"sum bytes swapped", sim::FaultKind::SwappedSum, false},
                          {"second block's marker", sim::FaultKind::BadMarker, true},
                          {"second block's sum", sim::FaultKind::SwappedSum, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks come as the device clock moves, so each fault lands on the block meant.
        sim::SimConfig config = BaseConfig();
        config.pacing = sim::Pacing::RealTime;
        SimRig rig(GetParam(), config, std::make_unique<RampSignal>());
        ASSERT_EQ(rig.Start(), "");
        rig.Open();
        ASSERT_TRUE(rig.Facade().ControlTransfer(-1, 0));
        if (!c.second)
            rig.Device().InjectFault({c.kind});
        rig.Device().AdvanceUs(500);
        if (c.second)
            rig.Device().InjectFault({c.kind});
        rig.Device().AdvanceUs(500);
        std::vector<int32_t> current(1000, -7);
        std::vector<uint16_t> voltage(1000, 7);
        const Caught failure = Catch([&] { rig.Protocol().BulkRead(current.data(), voltage.data(), 1000); });
        EXPECT_EQ(failure.code, kErrBulkChecksum) << failure;
        EXPECT_EQ(failure.message, "Invalid Checksum in Bulk transfer");
        EXPECT_EQ(current[0], c.second ? 0 : -7);
        EXPECT_EQ(current[499], c.second ? 499 : -7);
        EXPECT_EQ(current[500], -7);
        EXPECT_EQ(voltage[999], 7);
        EXPECT_TRUE(rig.Facade().ControlTransfer(0, 0));
        ExpectVersion27(rig);
    }
}

TEST(SerialPorts, TheSimulatorsPtyIsListedAndOpensByItsEntry) {
    SimRig rig(Via::Serial);
    ASSERT_EQ(rig.Start(), "");
    std::string entry;
    for (const std::string& port : InterfaceSerial::ListPorts())
        if (StartsWith(port, rig.SerialPort() + " <"))
            entry = port;
    ASSERT_FALSE(entry.empty()) << rig.SerialPort();
    EXPECT_NE(entry.find("KestrivaneSim"), std::string::npos) << entry;
    // The connection bar passes the entry up to its first blank.
    rig.Facade().ConnectSerial(entry.substr(0, entry.find(' ')), 115200);
    rig.Open();
    ExpectVersion27(rig);
}

}  // namespace
}  // namespace integ
