// Trace assertions: the suite's request sequences checked against traces made by sending the
// requests a program would send, and the accounts of a mismatch.
#include <gtest/gtest.h>

#include "sim/sequences.h"
#include "sim_test_util.h"

using namespace simtest;
using sim::SimDevice;
namespace seq = sim::seq;

namespace {

// Replays the program's event-log read: the three setup tables, the record count twice, then the
// records from offset 4. With 50 records or fewer it makes one read; with more it reads 8800-byte
// chunks split into frame-sized reads. When dropChunk is set, the second frame of the second chunk
// is skipped so that a mismatch can be produced.
void ReadLogAsTheProgramDoes(SimDevice& dev, uint32_t records, size_t frame, bool dropChunk = false) {
    Exchange(dev, sim::ReadRequest(sim::kMT304, 0, 348));
    Exchange(dev, sim::ReadRequest(sim::kMT305, 0, 576));
    Exchange(dev, sim::ReadRequest(sim::kMT302, 0, 312));
    Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4));
    Exchange(dev, sim::ReadRequest(sim::kMT303, 0, 4));  // the count again: unchanged
    const uint64_t bytes = uint64_t(records) * 22;
    // 50 records need 4 + 1100 = 1104 bytes, which fits one uint16_t length. With 0 records the
    // read is the 4-byte count alone.
    if (records <= 50) {
        Exchange(dev, sim::ReadRequest(sim::kMT303, 0, uint16_t(4 + bytes)));
        return;
    }
    // For 1000 records there are 22000 bytes, so chunks start at 0, 8800 and 17600, and the last
    // chunk holds only 4400 bytes.
    for (uint64_t chunk = 0; chunk < bytes; chunk += 8800)
        for (uint64_t at = 0; at < std::min<uint64_t>(8800, bytes - chunk); at += frame) {
            // Over USB with a 2036-byte frame, this skips the read at 4 + 8800 + 2036 = 10840.
            if (dropChunk && chunk == 8800 && at == frame)
                continue;
            // The last frame of a chunk is shortened to what is left of it. In chunk 0, the frame
            // at 8144 gets 8800 - 8144 = 656 bytes.
            const auto n = std::min<uint64_t>(frame, std::min<uint64_t>(8800, bytes - chunk) - at);
            // The added 4 skips the count field in front of the records.
            Exchange(dev, sim::ReadRequest(sim::kMT303, uint32_t(4 + chunk + at), uint16_t(n)));
        }
}

// Appends identical 22-byte records, each byte set to 1, so the log holds exactly `records`
// entries.
void FillLog(SimDevice& dev, uint32_t records) {
    const std::vector<uint8_t> r(22, 1);
    for (uint32_t i = 0; i < records; ++i)
        dev.AppendLogRecord(r.data());
}

TEST(SimSequences, EventLogReads) {
    for (const auto link : {sim::LinkKind::Usb, sim::LinkKind::Tcp}) {
        // USB and TCP use different frame sizes, so the same log takes a different number of reads
        // on each link.
        const size_t frame = link == sim::LinkKind::Tcp ? 1388 : 2036;
        // The record counts 50 and 51 sit on either side of the single-read limit, and 0 is the
        // empty log.
        for (uint32_t records : {0u, 50u, 51u, 1000u}) {
            SimDevice dev;
            dev.OnLinkOpened(link);
            FillLog(dev, records);
            ReadLogAsTheProgramDoes(dev, records, frame);
            // Check returns an empty string when the trace matches the whole sequence; the record
            // count is printed only on failure.
            EXPECT_EQ(seq::Check(dev.Trace(), seq::EventLogRead(records, link)), "") << records;
        }
    }
    // 1000 records over USB: 22000 bytes in chunks of 8800 (4 x 2036 + 656) and 4400 (2 x 2036 + 328).
    EXPECT_EQ(seq::EventLogRead(1000, sim::LinkKind::Usb).size(), 4u + 5 + 5 + 3);
    // Over TCP an 8800-byte chunk needs 6 x 1388 + 472, which is 7 reads. The 4400-byte chunk
    // needs 3 x 1388 + 236, which is 4 reads.
    EXPECT_EQ(seq::EventLogRead(1000, sim::LinkKind::Tcp).size(), 4u + 7 + 7 + 4);

    // One frame missing: the account names the step and the entry where it went wrong.
    SimDevice dev;
    FillLog(dev, 1000);
    ReadLogAsTheProgramDoes(dev, 1000, 2036, true);
    const std::string account = seq::Check(dev.Trace(), seq::EventLogRead(1000, sim::LinkKind::Usb));
    // Steps count from 1 with the count reads as one of the four setup steps, while trace entries
    // count from 0 over all five setup reads. Both land on the dropped read.
    EXPECT_NE(account.find("expected read MT303 [10840,12876) (step 11 of 17) at trace entry 11"),
              std::string::npos)
        << account;
}

TEST(SimSequences, CapturesWithLinkEventsAndStopRetries) {
    SimDevice dev;
    dev.OnLinkOpened(sim::LinkKind::Usb);
    Exchange(dev, sim::ReadRequest(sim::kST001, 0, 6));
    Exchange(dev, sim::ProcedureRequest(sim::kMF307, {1}));
    Exchange(dev, sim::ReadRequest(sim::kMT301, 0, 32));
    SendRequest(dev, Mf305(1, 2000));
    PullFrame(dev);
    dev.InjectFault({sim::FaultKind::StopLost, 2});
    for (int i = 0; i < 3; ++i)
        SendRequest(dev, Mf305(0, 0));  // the first two vanish: the host tries again
    Drain(dev);
    dev.OnLinkClosed();
    const auto trace = dev.Trace();
    // Changing the third argument to false, or the first from 1 to 0, makes Check report a
    // mismatch.
    EXPECT_EQ(seq::Check(trace, seq::Capture20(1, 2000, true)), "");
    EXPECT_NE(seq::Check(trace, seq::Capture20(1, 2000, false)), "");
    EXPECT_NE(seq::Check(trace, seq::Capture20(0, 2000, true)), "");
    // Find returns an empty string when the sequence appears anywhere in the trace rather than
    // across all of it.
    EXPECT_EQ(seq::Find(trace, seq::TransferStop()), "");
    // The search fails because three stops, not one or two, lie between the capture start and the
    // link close.
    EXPECT_NE(seq::Find(trace, {seq::Mf305(1, 2000), seq::Repeat(seq::Mf305(0, 0), 1, 2), seq::LinkClosed()}),
              "");  // there were three stops
    // Link events count only when the sequence is about them.
    EXPECT_EQ(seq::Find(trace, {seq::ReadWhole(sim::kST001), seq::Procedure(sim::kMF307)}), "");

    // The 1.1 capture program: one stop, then the bridge reset, the link left open.
    SimDevice old;
    // No link is opened here, and the trace is closed by PurgeLink instead of OnLinkClosed.
    Exchange(old, sim::ReadRequest(sim::kMT301, 0, 32));
    SendRequest(old, Mf305(0, -1));
    PullFrame(old);
    SendRequest(old, Mf305(0, 0));
    old.PurgeLink();
    EXPECT_EQ(seq::Check(old.Trace(), seq::Capture11(0, -1, false)), "");
}

TEST(SimSequences, ProgramStartsAndPages) {
    SimDevice dev;
    for (uint16_t t : {sim::kMT304, sim::kMT305, sim::kMT302})
        Exchange(dev, sim::ReadRequest(t, 0, uint16_t(seq::TableSize(t))));
    for (int i = 0; i < 3; ++i)
        Exchange(dev, sim::ReadRequest(sim::kMT302, 0, 312));      // the status page's timer
    // Check fails here because the three extra MT302 reads come after the connect sequence.
    EXPECT_NE(seq::Check(dev.Trace(), seq::RemoteConnect()), "");  // the status reads follow it
    EXPECT_EQ(seq::Find(dev.Trace(), seq::RemoteConnect()), "");
    seq::Sequence connected = seq::RemoteConnect();
    // A repeat of 0 to 1000 whole MT302 reads absorbs the timer reads, so the extended sequence
    // matches the full trace.
    connected.push_back(seq::Repeat(seq::ReadWhole(sim::kMT302), 0, 1000));
    EXPECT_EQ(seq::Check(dev.Trace(), connected), "");

    // The trace is cleared so each sequence is checked against only its own requests.
    dev.ClearTrace();
    for (uint16_t t : {sim::kST001, sim::kMT001, sim::kMT101, sim::kMT102, sim::kMT110, sim::kMT301})
        Exchange(dev, sim::ReadRequest(t, 0, uint16_t(seq::TableSize(t))));
    EXPECT_EQ(seq::Check(dev.Trace(), seq::DevicePageRead(false)), "");
    EXPECT_NE(seq::Check(dev.Trace(), seq::DevicePageRead(true)), "");

    dev.ClearTrace();
    Exchange(dev, sim::ProcedureRequest(sim::kMF111, Le32(1700000000)));
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    for (uint16_t t : {sim::kMT304, sim::kMT305, sim::kMT302})
        Exchange(dev, sim::ReadRequest(t, 0, uint16_t(seq::TableSize(t))));
    EXPECT_EQ(seq::Check(dev.Trace(), seq::TestStart(true)), "");
    EXPECT_NE(seq::Check(dev.Trace(), seq::TestStart(false)), "");
    // This request is sent after the checks, so no sequence here is tested against it.
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {1}));

    dev.ClearTrace();
    Exchange(dev, sim::ReadRequest(sim::kST001, 0, 6));
    Exchange(dev, sim::ReadRequest(sim::kMT301, 0, 32));
    SendRequest(dev, Mf305(0, -1));
    // The trace ends with the stop request sent but no frame pulled.
    EXPECT_EQ(seq::Check(dev.Trace(), seq::PcProcessingStart()), "");
}

TEST(SimSequences, FirmwareUpgradeTimingAndChunks) {
    // Builds the whole upgrade on a fresh device and returns its trace. Erase time and the full
    // image check are turned off in the config.
    auto run = [](sim::LinkKind link, uint64_t waitMs) {
        sim::SimConfig config;
        config.eraseMs = 0;
        config.fullImageCheck = false;
        SimDevice dev(config);
        dev.OnLinkOpened(link);
        // Chunks are 6 bytes smaller than the link's frame. The 5008-byte image takes 3 writes
        // over USB (2030 + 2030 + 948) and 4 over TCP (3 x 1382 + 862).
        const size_t chunk = link == sim::LinkKind::Tcp ? 1382 : 2030;
        std::vector<uint8_t> image(5008, 0);
        image[0] = 0x80, image[1] = 0x13;  // L = 4992
        Exchange(dev, sim::ProcedureRequest(sim::kMF500, {}));
        for (size_t at = 0; at < image.size(); at += chunk)
            Exchange(dev, sim::WriteRequest(
                              sim::kMT500, uint32_t(at),
                              {image.begin() + at, image.begin() + std::min(at + chunk, image.size())}));
        Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}));
        // The wait before the ST001 read is what the timing rule measures.
        dev.Advance(waitMs);
        Exchange(dev, sim::ReadRequest(sim::kST001, 0, 6));
        return dev.Trace();
    };
    EXPECT_EQ(seq::Check(run(sim::LinkKind::Usb, 15000), seq::FirmwareUpgrade(5008, sim::LinkKind::Usb)), "");
    EXPECT_EQ(seq::Check(run(sim::LinkKind::Tcp, 15000), seq::FirmwareUpgrade(5008, sim::LinkKind::Tcp)), "");
    // The TCP trace has one write more than the USB sequence expects.
    EXPECT_NE(seq::Check(run(sim::LinkKind::Tcp, 15000), seq::FirmwareUpgrade(5008, sim::LinkKind::Usb)), "");
    const std::string early =
        seq::Check(run(sim::LinkKind::Usb, 14999), seq::FirmwareUpgrade(5008, sim::LinkKind::Usb));
    // A wait 1 ms short of 15000 must be reported by Check.
    EXPECT_NE(early.find("at least 15000 ms after"), std::string::npos) << early;
}

}  // namespace
