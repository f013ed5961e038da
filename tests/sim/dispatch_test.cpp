// Dispatch, error codes, the table catalogue and the procedures, seen from the host.
#include <gtest/gtest.h>

#include "sim_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

// Returns its argument unchanged, so a braced byte list can stand in the case table where the
// other rows hold vectors from the request builders.
std::vector<uint8_t> Raw(std::vector<uint8_t> p) {
    return p;
}

// Each case runs on a new device, so every request meets the power-on state. Each case checks both
// the reply bytes and the single trace entry that the request leaves.
TEST(SimDispatch, ErrorCodesAndMalformedRequests) {
    // One row: a payload handed to Exchange, the expected reply as hex text, and the trace flag
    // bits that request should set.
    struct Case {
        const char* name;
        std::vector<uint8_t> request;
        // The first byte of this reply is also checked as the response code recorded in the trace.
        const char* reply;
        // 0 where the case sets no trace flag.
        uint32_t flag;
    };
    // Builds an otherwise ordinary MF306 request and overwrites the big-endian 16-bit field at
    // bytes 1..2, so only the table field is wrong.
    auto procWithTable = [](uint16_t table) {
        auto p = sim::ProcedureRequest(sim::kMF306, {0});
        sim::PutBe16(&p[1], table);
        return p;
    };
    // Same approach, but for the big-endian count field at bytes 3..4.
    auto procWithCount = [](uint16_t count) {
        auto p = sim::ProcedureRequest(sim::kMF306, {0});
        sim::PutBe16(&p[3], count);
        return p;
    };
    // One byte after a well-formed read makes the payload longer than its own length field.
    auto readWithExtraByte = sim::ReadRequest(sim::kST001, 0, 6);
    readWithExtraByte.push_back(0);
    // Removing the last data byte leaves two bytes where the count promises three.
    auto writeShort = sim::WriteRequest(sim::kMT100, 0, {1, 2, 3});
    writeShort.pop_back();
    // Read, write and dispatch errors reply with a single code byte. Procedure-level refusals come
    // back as a full procedure reply with result 0. A zero-byte read succeeds with only the 3-byte
    // header.
    const Case cases[] = {
        {"unknown service", Raw({0x55, 0, 1}), "02", 0},
        {"empty payload", Raw({}), "01", sim::kFlagWrongLength},
        {"unknown table", sim::ReadRequest(9999, 0, 1), "02", 0},
        {"read past the end", sim::ReadRequest(sim::kMT301, 30, 3), "04", 0},
        {"offset past the end", sim::ReadRequest(sim::kST001, 0xFFFFFFFF, 1), "04", 0},
        {"write to a read-only table", sim::WriteRequest(sim::kST001, 0, {9}), "04", 0},
        {"write past the end", sim::WriteRequest(sim::kMT100, 4, {1, 2, 3}), "04", 0},
        {"image write outside an upgrade", sim::WriteRequest(sim::kMT500, 0, {1}), "05", 0},
        {"read with L too long", readWithExtraByte, "01", sim::kFlagWrongLength},
        {"write whose count does not match L", writeShort, "01", sim::kFlagWrongLength},
        {"procedure table field not 7", procWithTable(8), "01", sim::kFlagTableNot7},
        {"procedure count field wrong", procWithCount(5), "01", sim::kFlagWrongLength},
        {"unknown procedure", sim::ProcedureRequest(999, {}), "00 00 04 03 e7 00 06", 0},
        {"wrong request length", sim::ProcedureRequest(sim::kMF305, {0, 0, 0, 0}), "00 00 04 09 31 00 02", 0},
        {"sub-command byte missing", sim::ProcedureRequest(sim::kMF307, {}), "00 00 04 09 33 00 02", 0},
        {"read of 0 bytes", sim::ReadRequest(sim::kMT303, 4, 0), "00 00 00", 0},
        {"sequence number echoed", sim::ProcedureRequest(sim::kSF003, {}, 0x5A), "00 00 04 00 03 5a 00", 0},
    };
    for (const auto& c : cases) {
        SimDevice dev;
        // Both sides go through ToHex, so a failure prints readable hex instead of raw bytes.
        EXPECT_EQ(ToHex(Exchange(dev, c.request)), ToHex(Hex(c.reply))) << c.name;
        const auto trace = dev.Trace();
        // An ASSERT inside the loop ends the whole test before trace[0] is indexed when the trace
        // count is not one.
        ASSERT_EQ(trace.size(), 1u) << c.name;
        EXPECT_EQ(trace[0].flags, c.flag) << c.name;
        EXPECT_EQ(trace[0].responseCode, Hex(c.reply)[0]) << c.name;
    }
}

// Flipping the low bit of the frame's last byte breaks the CRC while the length stays intact.
TEST(SimDispatch, BadCrcIsDroppedSilentlyAndTheNextFrameIsServed) {
    SimDevice dev;
    auto bad = sim::MakeFrame(sim::ReadRequest(sim::kST001, 0, 6));
    bad.back() ^= 1;
    Send(dev, bad);
    // A frame with a bad CRC queues no reply bytes at all.
    EXPECT_EQ(dev.BytesReady(), 0u);
    // The next good frame is served, so the receiver is back in step after the bad one.
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kST001, 0, 2)), Hex("00 00 02 02 07"));
    const auto trace = dev.Trace();
    // Two entries: the discarded frame first, then the served read.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].kind, sim::TraceKind::BadCrc);
    EXPECT_TRUE(trace[0].Has(sim::kFlagCrcError));
    EXPECT_FALSE(trace[0].replied);
}

TEST(SimDispatch, IncompleteFrameIsGivenUpAfterAGap) {
    SimDevice dev;
    const auto frame = sim::MakeFrame(sim::ReadRequest(sim::kST001, 0, 6));
    // Only the first 10 bytes of the frame arrive, which leaves the receiver mid-frame.
    dev.OnBytesFromHost(frame.data(), 10);
    // With no further bytes for 600 ms, the partial frame is discarded, so the next request is
    // parsed from its own start.
    dev.Advance(600);
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kST001, 0, 1)), Hex("00 00 01 02"));
    // The abandoned partial frame is recorded first, ahead of the served read.
    EXPECT_EQ(dev.Trace()[0].kind, sim::TraceKind::Dropped);
}

TEST(SimDispatch, EveryCatalogueTableHasItsSizeAndAccess) {
    struct Entry {
        uint16_t table;
        uint32_t size;
        char access;  // r = read-only, w = read-write, o = write-only
    };
    const Entry catalogue[] = {
        {sim::kST001, 6, 'r'},   {sim::kMT001, 64, 'r'},  {sim::kMT100, 6, 'w'}, {sim::kMT101, 89, 'w'},
        {sim::kMT102, 13, 'r'},  {sim::kMT110, 17, 'w'},  {sim::kMT111, 5, 'w'}, {sim::kMT300, 128, 'w'},
        {sim::kMT301, 32, 'r'},  {sim::kMT302, 312, 'r'}, {sim::kMT303, 4, 'r'}, {sim::kMT304, 348, 'w'},
        {sim::kMT305, 576, 'w'}, {sim::kMT306, 32, 'w'},  {sim::kMT401, 7, 'w'}, {sim::kMT500, 1048576, 'o'}};
    // One device serves the whole catalogue, so writes persist across tables. Each table's
    // read-back covers only the bytes just written to it.
    SimDevice dev;
    for (const auto& e : catalogue) {
        // Failures inside this iteration are tagged with the table number.
        SCOPED_TRACE(e.table);
        // The last byte is served, the byte after it is not.
        EXPECT_EQ(Exchange(dev, sim::ReadRequest(e.table, e.size - 1, 1)).size(), 4u);
        // An offset equal to the size is one past the end and gets the single-byte 04. The
        // successful read above is 4 bytes: the 3-byte header plus one data byte.
        EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(e.table, e.size, 1))), "04");
        // Writes are capped at 40 bytes: MT100 (6 bytes) is filled whole, while MT302 (312 bytes)
        // and the image area get only 40.
        const std::vector<uint8_t> data(e.size < 40 ? e.size : 40, 0x5A);
        const auto reply = Exchange(dev, sim::WriteRequest(e.table, 0, data));
        if (e.access == 'w') {
            EXPECT_EQ(ToHex(reply), "00");
            // Reads back the same length; bytes from index 3 onward are the data after the header.
            const auto back = Exchange(dev, sim::ReadRequest(e.table, 0, uint16_t(data.size())));
            EXPECT_EQ(std::vector<uint8_t>(back.begin() + 3, back.end()), data);
        } else if (e.access == 'r') {
            EXPECT_EQ(ToHex(reply), "04");
        } else {
            EXPECT_EQ(ToHex(reply), "05");  // the image area takes writes only during an upgrade
            // At power-on the image area reads back zeros, here at offset 1000.
            EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(e.table, 1000, 3))), "00 00 03 00 00 00");
        }
    }
}

TEST(SimDispatch, PowerOnContents) {
    SimDevice dev;
    // Returns only the data part as hex, dropping the 3-byte reply header.
    auto read = [&](uint16_t table, uint32_t offset, uint16_t count) {
        auto r = Exchange(dev, sim::ReadRequest(table, offset, count));
        return ToHex(std::vector<uint8_t>(r.begin() + 3, r.end()));
    };
    EXPECT_EQ(read(sim::kMT001, 0, 16),
              ToHex(Hex("4b 56 32 2d 30 30 30 31 32 33 00 00 00 00 00 00")));    // KV2-000123
    EXPECT_EQ(read(sim::kMT001, 16, 8), ToHex(Hex("42 65 6e 63 68 20 41 00")));  // Bench A
    EXPECT_EQ(read(sim::kMT301, 10, 7), "64 00 c5 04 8a 09 00");                 // 100, 1221, 2442, range 0
    EXPECT_EQ(read(sim::kMT101, 0, 13), "00 c0 a8 01 14 ff ff ff 00 c0 a8 01 01");
    EXPECT_EQ(read(sim::kMT101, 85, 4), "50 00 90 1f");
    // At power-on the first 13 bytes of MT102 match those of MT101.
    EXPECT_EQ(read(sim::kMT102, 0, 13), "00 c0 a8 01 14 ff ff ff 00 c0 a8 01 01");
    EXPECT_EQ(read(sim::kMT304, 0, 28),
              "20 4e 00 00 04 29 00 00 64 00 00 00 03 00 00 00 14 00 00 00 e8 03 00 00 04 00 0a 00");
    EXPECT_EQ(read(sim::kMT304, 28 + 60, 20), "00 00 00 00 40 0d 03 00 40 42 0f 00 20 4e 00 00 a0 86 01 00");
    EXPECT_EQ(read(sim::kMT305, 64 + 96, 12),
              ToHex(Hex("46 6c 61 73 68 20 77 72 69 74 65 00")));  // Flash write
}

TEST(SimDispatch, ReplySizeLimitsFollowTheLink) {
    SimDevice dev;
    // The link kind sets the largest read the device will answer. TCP allows 1388 data bytes (a
    // 1391-byte reply) and refuses 1389.
    dev.OnLinkOpened(sim::LinkKind::Tcp);
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT500, 0, 1388)).size(), 3u + 1388);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT500, 0, 1389))), "04");
    // Switching the same device to USB raises the limit to 2036 data bytes; 2037 is refused with
    // 04.
    dev.OnLinkOpened(sim::LinkKind::Usb);
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT500, 0, 2036)).size(), 3u + 2036);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT500, 0, 2037))), "04");
}

TEST(SimDispatch, RequestFramesUpTo2048BytesAreAccepted) {
    sim::SimConfig config;
    // With zero erase time, MF500 answers at once instead of after a delay as in the upgrade test.
    config.eraseMs = 0;
    SimDevice dev(config);
    // MF500 opens the upgrade, and only then does MT500 accept writes.
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF500, {}))), "00 00 04 09 f4 00 00");
    // 2030 data bytes plus the write header and framing come to exactly 2048 bytes, as the next
    // line checks.
    const auto chunk = sim::WriteRequest(sim::kMT500, 0, std::vector<uint8_t>(2030, 7));
    EXPECT_EQ(sim::MakeFrame(chunk).size(), 2048u);
    EXPECT_EQ(ToHex(Exchange(dev, chunk)), "00");
    // One more data byte pushes the frame past 2048. It is refused with 04 and traced as TooLarge.
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT500, 2030, std::vector<uint8_t>(2031, 7)))),
              "04");
    EXPECT_EQ(dev.Trace().back().kind, sim::TraceKind::TooLarge);
}

// Refusals the PC expects as data: response 0, result 0, the answer in the status byte.
TEST(SimProcedures, CalibrationAnswersInTheStatusByte) {
    struct Case {
        uint8_t sub;
        int32_t value;
        bool cableConnected;
        uint8_t status;
    };
    // Example: sub 0 with the cable connected gives status 0, and without it gives 1.
    const Case cases[] = {
        {0, 0, true, 0},       {0, 0, false, 1},       {1, 250000, true, 1},     {1, 9999, true, 0},
        {2, 250000, true, 0},  {3, 10000000, true, 1}, {3, -769803776, true, 0}, {4, 2500000, true, 1},
        {5, 5000000, true, 1}, {5, 10000001, true, 0}, {6, 1000000, true, 0},
    };
    for (const auto& c : cases) {
        SimDevice dev;
        dev.SetCableConnected(c.cableConnected);
        // The payload is the sub-command byte followed by the value as 4 little-endian bytes.
        auto request = Le32(c.value);
        request.insert(request.begin(), c.sub);
        const auto reply = Exchange(dev, sim::ProcedureRequest(sim::kMF302, request));
        // Every reply byte is fixed except the last one, which carries the status.
        EXPECT_EQ(ToHex(reply), ToHex({0, 0, 5, 0x09, 0x2E, 0, 0, c.status})) << int(c.sub) << " " << c.value;
    }
}

TEST(SimProcedures, StateChangingProcedures) {
    SimDevice dev;
    // MF307 selects the voltage range byte of MT301.
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF307, {1}))), "00 00 04 09 33 00 00");
    // Byte 16 of MT301 holds the range that MF307 selected.
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT301, 16, 1)).back(), 1);
    Exchange(dev, sim::ProcedureRequest(sim::kMF307, {0}));
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT301, 16, 1)).back(), 0);

    // MF111 sets the clock; an MF304 start stamps the status with it and sets running.
    dev.Advance(2500);
    // The clock is set 2500 ms after power-on.
    Exchange(dev, sim::ProcedureRequest(sim::kMF111, Le32(1700000000)));
    // One more second passes before the start, so the start stamp read below is 1700000000 + 1.
    dev.Advance(1000);
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    EXPECT_TRUE(dev.IsTestRunning());
    // The 25 bytes from offset 8 cover the elapsed seconds (offset 8), the start stamp (offset 12)
    // and, as the last byte, the running flag (offset 32).
    auto status = Exchange(dev, sim::ReadRequest(sim::kMT302, 8, 25));
    EXPECT_EQ(ToHex({status.begin() + 3, status.begin() + 11}), "00 00 00 00 " + ToHex(Le32(1700000001)));
    EXPECT_EQ(status.back(), 1);
    dev.Advance(3200);
    status = Exchange(dev, sim::ReadRequest(sim::kMT302, 8, 4));
    // 3200 ms of running reads as 3, so only whole seconds are counted.
    EXPECT_EQ(ToHex({status.begin() + 3, status.end()}), "03 00 00 00");  // elapsed seconds
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {1}));
    EXPECT_FALSE(dev.IsTestRunning());
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT302, 32, 1)).back(), 0);
}

TEST(SimProcedures, ClockCountsFromPowerOnWithoutMf111) {
    SimDevice dev;
    dev.Advance(7000);
    // Without MF111 the clock counts seconds from power-on: after 7000 ms the start stamp at
    // offset 12 reads 7.
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    const auto status = Exchange(dev, sim::ReadRequest(sim::kMT302, 12, 4));
    EXPECT_EQ(ToHex({status.begin() + 3, status.end()}), "07 00 00 00");
}

TEST(SimProcedures, ConflictsGiveResultThree) {
    SimDevice dev;
    // SendRequest and PullFrame take only the reply frame, leaving whatever the transfer queues
    // behind it.
    SendRequest(dev, Mf305(0, -1));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    // A test start while a transfer is under way is refused with result 3.
    SendRequest(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 04 09 30 00 03");  // queued blocks come after it
    // After this request's reply, nothing more is queued. The start on the next lines then
    // succeeds.
    SendRequest(dev, Mf305(0, 0));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 31 00 00 00");
    EXPECT_EQ(dev.BytesReady(), 0u);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    // MF500 while a test runs is refused with result 3.
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF500, {}))), "00 00 04 09 f4 00 03");
}

TEST(SimProcedures, FirmwareUpgradeStructuralCheckAndReboot) {
    sim::SimConfig config;
    config.eraseMs = 1500;
    config.rebootMs = 3000;
    config.fullImageCheck = false;  // the image here is structure only
    SimDevice dev(config);
    dev.OnLinkOpened(sim::LinkKind::Tcp);
    // Without MF500 the end answers 2 as data.
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}))), "00 00 05 09 f5 00 00 02");

    // MF500 answers after the erase time.
    SendRequest(dev, sim::ProcedureRequest(sim::kMF500, {}));
    // The MF500 reply is held until the erase time has passed.
    EXPECT_EQ(dev.BytesReady(), 0u);
    dev.Advance(1500);
    // Drain returns raw framed bytes, so the expected reply is framed with MakeFrame before
    // comparing.
    EXPECT_EQ(ToHex(Drain(dev)), ToHex(sim::MakeFrame(Hex("00 00 04 09 f4 00 00"))));

    // A 48-byte image with a little-endian length of 32 in bytes 0..3 and chosen values in bytes 6
    // and 7.
    std::vector<uint8_t> image(48, 0x11);
    const auto length = Le32(32);
    std::copy(length.begin(), length.end(), image.begin());
    image[6] = 3;
    image[7] = 1;
    // The image is written in two chunks, bytes 0..19 and then 20..47, with nothing skipped.
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT500, 0, {image.begin(), image.begin() + 20}))),
              "00");
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT500, 20, {image.begin() + 20, image.end()}))),
              "00");
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}))), "00 00 05 09 f5 00 00 00");
    EXPECT_TRUE(dev.IsRebooting());
    EXPECT_TRUE(dev.EndpointOf(sim::LinkKind::InProcess)
                    .TakeCloseRequest());  // the network connection drops with the reboot
    // While the device is rebooting, requests get no reply.
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 2));
    EXPECT_EQ(dev.BytesReady(), 0u);  // silent while rebooting
    dev.Advance(3000);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kST001, 0, 2))), "00 00 02 03 01");
}

TEST(SimProcedures, UpgradeWithAGapIsRefused) {
    sim::SimConfig config;
    config.eraseMs = 0;
    SimDevice dev(config);
    Exchange(dev, sim::ProcedureRequest(sim::kMF500, {}));
    std::vector<uint8_t> image(48, 0);
    image[0] = 32;
    Exchange(dev, sim::WriteRequest(sim::kMT500, 0, {image.begin(), image.begin() + 16}));
    // Bytes 16..19 are never written, so MF501 reports status 1, no reboot follows, and ST001
    // keeps its old bytes.
    Exchange(dev, sim::WriteRequest(sim::kMT500, 20, {image.begin() + 20, image.end()}));
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}))), "00 00 05 09 f5 00 00 01");
    EXPECT_FALSE(dev.IsRebooting());
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kST001, 0, 2))), "00 00 02 02 07");
}

TEST(SimProcedures, NetworkStatusFollowsTheConfiguration) {
    SimDevice dev;
    // Reads all 89 bytes of MT101 and keeps the data part, so the write-back changes only the
    // bytes set below.
    auto net = Exchange(dev, sim::ReadRequest(sim::kMT101, 0, 89));
    std::vector<uint8_t> cfg(net.begin() + 3, net.end());
    cfg[0] = 0;
    cfg[1] = 10, cfg[2] = 0, cfg[3] = 0, cfg[4] = 7;
    Exchange(dev, sim::WriteRequest(sim::kMT101, 0, cfg));
    // With mode 0, MT102 mirrors the mode byte and the four address bytes just written.
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT102, 0, 5))), "00 00 05 00 0a 00 00 07");

    cfg[0] = 1;
    // With mode 1, MT102 first shows status 1 and a zero address.
    Exchange(dev, sim::WriteRequest(sim::kMT101, 0, cfg));
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT102, 0, 5))), "00 00 05 01 00 00 00 00");
    // At 1999 ms the status is still 1, and one more ms moves it on, so the change happens at
    // exactly 2000 ms.
    dev.Advance(1999);
    EXPECT_EQ(Exchange(dev, sim::ReadRequest(sim::kMT102, 0, 1)).back(), 1);
    dev.Advance(1);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT102, 0, 13))),
              "00 00 0d 02 c0 a8 01 39 ff ff ff 00 c0 a8 01 01");
}

TEST(SimProcedures, StrictConfigurationRefusesInconsistentThresholds) {
    sim::SimConfig config;
    // With strictConfig, MT304 writes that the device judges inconsistent are refused with 04.
    config.strictConfig = true;
    SimDevice dev(config);
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT304, 4, Le32(20000)))), "04");
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT304, 24, {17}))), "04");
    // 20000 at offset 4 is refused while 19999 is accepted, so the check sits exactly at that
    // boundary.
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT304, 4, Le32(19999)))), "00");
}

}  // namespace
