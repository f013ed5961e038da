/*
 * Drives the Kvan facade over an in-memory link that a scripted device answers at once. The tests
 * cover the starting state, switching links and the chunk limits that come with each link, and the
 * payloads the calibration and control procedures send. They also check that a command opens a
 * closed link and closes it again, leaves an already open link open, and leaves the link open when
 * a procedure fails.
 */
#include <gtest/gtest.h>

#include "kvan/kvan.h"
#include "support/c12_frames.h"
#include "support/memory_link.h"

namespace {

// A memory link whose "device" answers every procedure with the given status byte and records
// which procedures it saw.
struct ScriptedDevice {
    MemoryLink* link = nullptr;
    std::vector<c12::Request> requests;
    c12::Bytes answer;   // response data of every procedure
    uint8_t result = 0;  // procedure result code
    c12::FrameSplitter splitter;

    std::unique_ptr<MemoryLink> Make() {
        auto made = std::make_unique<MemoryLink>(kLinkUsb);
        link = made.get();
        // Writes may split or join frames, so the splitter gathers them; each whole frame is
        // parsed, recorded and answered before the write returns, so a command finds its reply
        // waiting.
        made->onWrite = [this](const uint8_t* data, int count) {
            splitter.Add(data, size_t(count));
            c12::Bytes frame;
            while (splitter.Next(&frame)) {
                requests.push_back(c12::Parse(frame));
                link->Feed(c12::ProcReply(requests.back().procedure, result, answer));
            }
        };
        return made;
    }
};

TEST(Kvan, StartsUnconnectedWithThePlaceholder) {
    Kvan kvan;
    EXPECT_EQ(kvan.GetLink()->GetLinkType(), kLinkPlaceholder);
    EXPECT_FALSE(kvan.GetProtocol()->IsConnected());
    EXPECT_FALSE(kvan.IsConfigLoaded());
    EXPECT_EQ(kvan.GetVersion(), 1);
    EXPECT_TRUE(kvan.GetTestDirectory().empty());
    EXPECT_THROW(kvan.GetProtocol()->Close(), KyEInterfaceNotEstablished);
}

TEST(Kvan, LinkChoiceReplacesTheLinkAndItsLimits) {
    Kvan kvan;
    kvan.ConnectSerial("/dev/null-port", 115200);
    EXPECT_EQ(kvan.GetLink()->GetLinkType(), kLinkSerial);
    kvan.ConnectUsb();
    EXPECT_EQ(kvan.GetLink()->GetLinkType(), kLinkUsb);
    // The test expects a USB link to read in chunks of 2036 bytes, and a socket link to read in
    // chunks of 1388 bytes and write in chunks of 1382.
    EXPECT_EQ(kvan.GetProtocol()->GetMaxReadChunk(), 2036);
    EXPECT_FALSE(kvan.GetLink()->IsConnected());
    kvan.ConnectSocket("192.168.1.20", 8080);
    EXPECT_EQ(kvan.GetLink()->GetName(), "192.168.1.20:8080");
    EXPECT_EQ(kvan.GetProtocol()->GetMaxReadChunk(), 1388);
    EXPECT_EQ(kvan.GetProtocol()->GetMaxWriteChunk(), 1382);
}

TEST(Kvan, CalibrationsOpenAClosedLinkAndCloseItAgain) {
    struct Case {
        const char* name;
        std::function<bool(Kvan&)> call;
        uint8_t command;
        int32_t value;
    } cases[] = {
        {"offset", [](Kvan& k) { return k.CalibrateOffset(); }, 0, 0},
        {"current low", [](Kvan& k) { return k.CalibrateCurrentLow(250000); }, 1, 250000},
        {"current high", [](Kvan& k) { return k.CalibrateCurrentHigh(10000000); }, 3, 10000000},
        {"voltage low", [](Kvan& k) { return k.CalibrateVoltageLow(2500000); }, 4, 2500000},
        {"voltage high", [](Kvan& k) { return k.CalibrateVoltageHigh(5000000); }, 5, 5000000},
    };
    for (const auto& c : cases) {
        // The first byte of the answer is the device's status: a calibration returns true only for
        // 1 and false for 0, and in both cases the link is closed again afterwards.
        for (uint8_t status : {1, 0}) {
            Kvan kvan;
            ScriptedDevice device;
            device.answer = {status};
            kvan.ConnectLink(device.Make());
            EXPECT_EQ(c.call(kvan), status == 1) << c.name;
            EXPECT_FALSE(kvan.GetLink()->IsConnected()) << c.name;
            ASSERT_EQ(device.requests.size(), 1u);
            EXPECT_EQ(device.requests[0].procedure, 2350);
            // The command byte is followed by the value as four little-endian bytes; 250000 is
            // 0x0003D090, giving {1, 0x90, 0xD0, 0x03, 0x00}.
            const c12::Bytes want = {c.command, uint8_t(c.value), uint8_t(c.value >> 8),
                                     uint8_t(c.value >> 16), uint8_t(c.value >> 24)};
            EXPECT_EQ(device.requests[0].data, want) << c.name;
        }
    }
}

TEST(Kvan, CommandsOnAnOpenLinkLeaveItOpen) {
    Kvan kvan;
    ScriptedDevice device;
    device.answer = {1};
    kvan.ConnectLink(device.Make());
    // Opened by the test, so none of the commands below closes it.
    kvan.GetProtocol()->Open();
    EXPECT_TRUE(kvan.CalibrateOffset());
    kvan.SetVoltageRange(1);
    kvan.RevertCalibration();
    EXPECT_TRUE(kvan.GetLink()->IsConnected());
    ASSERT_EQ(device.requests.size(), 3u);
    // SetVoltageRange(1) sends procedure 2355 with the range as its one byte; RevertCalibration
    // sends 2351.
    EXPECT_EQ(device.requests[1].procedure, 2355);
    EXPECT_EQ(device.requests[1].data, c12::Bytes{1});
    EXPECT_EQ(device.requests[2].procedure, 2351);
}

TEST(Kvan, AFailedProcedureLeavesTheLinkItOpenedOpen) {
    Kvan kvan;
    ScriptedDevice device;
    // A nonzero result code makes every reply a failed procedure; the throw leaves connected the
    // link that the call itself opened.
    device.result = 2;
    kvan.ConnectLink(device.Make());
    EXPECT_THROW(kvan.CalibrateOffset(), KyEProtocolC12ProcNOK);
    EXPECT_TRUE(kvan.GetLink()->IsConnected());
}

TEST(Kvan, ControlTransferAnswersTheDevicesStatus) {
    Kvan kvan;
    ScriptedDevice device;
    kvan.ConnectLink(device.Make());
    EXPECT_THROW(kvan.ControlTransfer(-1, 0), KyEInterfaceNotEstablished);  // never opens the link
    kvan.GetProtocol()->Open();
    device.answer = {0};
    // Here a status of 0 means accepted, the reverse of the calibrations.
    EXPECT_TRUE(kvan.ControlTransfer(0, 0));
    device.answer = {1};
    EXPECT_FALSE(kvan.ControlTransfer(-1, 0));
    device.answer = {};  // no status byte: never taken for "accepted"
    EXPECT_FALSE(kvan.ControlTransfer(-1, 0));
    ASSERT_EQ(device.requests.size(), 3u);
    // requests[1] comes from ControlTransfer(-1, 0): the byte 0, then -1 as four little-endian
    // bytes, each 0xFF.
    EXPECT_EQ(device.requests[1].data, (c12::Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
