// Whole device operations through the library against the simulated device: a Remote test run and
// read back as the main program does it, and a firmware upgrade over USB and TCP.
#include <gtest/gtest.h>

#include <cstring>

#include "device/errors.h"
#include "device/firmware_image.h"
#include "device/log_data.h"
#include "sim_rig.h"
#include "support/caught.h"
#include "support/firmware_image_builder.h"

namespace integ {
namespace {

// Reads the event log the way the reading dialog does: the count, then the whole table when it is
// small, else chunks of 400 records.
void ReadLog(SimRig& rig) {
    cMT303& log = rig.Data().mt303;
    log.ReadNew(0, 4);
    const uint32_t count = log.GetCount();
    if (count <= 50) {
        log.Read();
        return;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t chunk = std::min<uint32_t>(400, count - done);
        log.ReadNew(4 + 22 * done, static_cast<uint16_t>(22 * chunk));
        done += chunk;
    }
}

TEST(RemoteTest, EventsReadThroughTheLibraryMatchTheGroundTruth) {
    SimRig rig(Via::UsbInProcess);
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    KvanData& data = rig.Data();
    data.mt304.Read();
    data.mt305.Read();

    data.mf304.SetRequest(0);
    data.mf304.Execute();
    EXPECT_FALSE(rig.Facade().ControlTransfer(-1, 0));  // no stream while a test runs
    rig.Device().Advance(12000);                        // 12 s of signal
    data.mf304.SetRequest(1);
    data.mf304.Execute();

    data.mt302.Read();
    const TestStatus& status = data.mt302.Image();
    EXPECT_EQ(status.test_running, 0);
    EXPECT_EQ(status.elapsed_time, 12u);

    ReadLog(rig);
    rig.Facade().BuildLogData();
    const cMT303& log = data.mt303;
    ASSERT_EQ(log.GetCount(), rig.Device().LogRecords().size());
    const auto records = rig.Device().LogRecords();
    for (uint32_t i = 0; i < log.GetCount(); ++i)
        ASSERT_EQ(std::memcmp(&log.Record(i), records[i].data(), 22), 0) << "record " << i;

    // The current events the device logged are the oracle's logged events, in order.
    const std::vector<sim::DetectedEvent> oracle = rig.Device().OracleEvents(rig.Device().TestSamples());
    std::vector<const sim::DetectedEvent*> logged;
    for (const auto& e : oracle)
        if (e.logged)
            logged.push_back(&e);
    const LogData& view = rig.Facade().GetLogData();
    ASSERT_EQ(view.Current().size(), logged.size());
    ASSERT_GT(logged.size(), 20u);  // wake-ups, sensor reads, radio bursts over 12 s
    const uint32_t detectionTolerance = data.mt304.Image().start_hold + data.mt304.Image().filter_time;
    for (size_t k = 0; k < logged.size(); ++k) {
        const EventRecord& record = log.Record(view.Current()[k]);
        EXPECT_EQ(record.category, logged[k]->category) << k;
        EXPECT_EQ(uint32_t(record.time), uint32_t(logged[k]->detection / 100000)) << k;
        const int64_t duration = int64_t(uint32_t(record.duration)) - int64_t(logged[k]->duration);
        EXPECT_LE(std::abs(duration), int64_t(detectionTolerance)) << k;
    }
    // Every category list holds only its own category's events.
    for (int c = 1; c <= 16; ++c)
        for (uint32_t index : view.Category(c))
            EXPECT_EQ(log.Record(index).category, c);
}

struct Progress {
    std::vector<int32_t> values;
    static void Report(void* user, int32_t percent) {
        static_cast<Progress*>(user)->values.push_back(percent);
    }
};

TEST(FirmwareUpgrade, A64KiBImageGoesOverUsbIn33Chunks) {
    sim::SimConfig config = BaseConfig();
    config.eraseMs = 0;
    config.rebootMs = 0;
    SimRig rig(Via::UsbInProcess, config);
    ASSERT_EQ(rig.Start(), "");
    TempDir dir;
    FirmwareImageSpec spec;
    spec.imageSize = 65536 - 16;  // with the 16-byte trailer: 64 KiB on the wire
    spec.major = 3;
    spec.minor = 1;
    ASSERT_TRUE(WriteFirmwareFile(dir.File("good.bin"), BuildFirmwareImage(spec)));

    Progress progress;
    FirmwareImage image(rig.Facade().GetProtocol(), &Progress::Report, &progress);
    image.Load(dir.File("good.bin"));
    EXPECT_EQ(image.GetVersionText(), "3.1");
    image.Upload();  // opens the closed link itself and closes it again

    EXPECT_FALSE(rig.Facade().GetLink()->IsConnected());
    std::vector<int32_t> want = {5, 10};
    for (int i = 1; i <= 33; ++i)
        want.push_back(10 + 80 * i / 33);
    want.push_back(90);
    EXPECT_EQ(progress.values, want);
    size_t writes = 0;
    for (const auto& e : rig.Device().Trace())
        writes += e.kind == sim::TraceKind::Write && e.number == 2548;
    EXPECT_EQ(writes, 33u);

    rig.Device().Advance(10);  // the reboot
    rig.Open();
    rig.Data().st001.Read();
    EXPECT_EQ(rig.Data().st001.Image().major_version, 3);
    EXPECT_EQ(rig.Data().st001.Image().minor_version, 1);
}

TEST(FirmwareUpgrade, AnImageUnderAnotherKeyIsRejectedByTheDevice) {
    sim::SimConfig config = BaseConfig();
    config.eraseMs = 0;
    std::array<uint8_t, 16> other{};  // the device checks with a key of its own
    other.fill(0x5A);
    config.firmwareKey = other;
    SimRig rig(Via::UsbInProcess, config);
    ASSERT_EQ(rig.Start(), "");
    TempDir dir;
    FirmwareImageSpec spec;
    spec.imageSize = 4096;
    ASSERT_TRUE(WriteFirmwareFile(dir.File("good.bin"), BuildFirmwareImage(spec)));
    FirmwareImage image(rig.Facade().GetProtocol());
    image.Load(dir.File("good.bin"));
    const Caught refused = Catch([&] { image.Upload(); });
    EXPECT_EQ(refused.message, "Invalid image detected");
    EXPECT_EQ(refused.category, 5);
    EXPECT_EQ(refused.code, 0x80020017u);
    EXPECT_FALSE(rig.Facade().GetLink()->IsConnected());
}

// A failed upgrade says why: the device ended the TCP link, or it is running a test and will not
// start an upgrade until the test has been stopped.
TEST(FirmwareUpgrade, AFailureNamesItsReason) {
    struct Case {
        const char* name;
        Via via;
        sim::FaultSpec fault;
        bool testRunning;
        uint32_t code;
        std::string message;
    };
    sim::FaultSpec closed;  // the device drops the connection at the third chunk
    closed.kind = sim::FaultKind::TcpClose;
    closed.match = sim::Match::Write;
    closed.skip = 2;
    const Case cases[] = {
        {"link closed by the device", Via::Tcp, closed, false, kErrSocketClosed,
         "Connection closed unexpectedly. Socket Error: 0 (closed by the device)"},
        {"test running",
         Via::UsbInProcess,
         {},
         true,
         kErrC12Response,
         "C12 Procedure Response Code Error: 0x03 (the device is running a test: stop the test first)"},
        {"test running, over TCP",
         Via::Tcp,
         {},
         true,
         kErrC12Response,
         "C12 Procedure Response Code Error: 0x03 (the device is running a test: stop the test first)"},
    };
    TempDir dir;
    FirmwareImageSpec spec;
    spec.imageSize = 8192;
    ASSERT_TRUE(WriteFirmwareFile(dir.File("good.bin"), BuildFirmwareImage(spec)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = BaseConfig();
        config.eraseMs = 0;
        SimRig rig(c.via, config);
        ASSERT_EQ(rig.Start(), "");
        if (c.testRunning) {
            rig.Open();
            rig.Data().mf304.SetRequest(0);
            rig.Data().mf304.Execute();
            ASSERT_TRUE(rig.Close());
        }
        rig.Device().InjectFault(c.fault);
        Progress progress;
        FirmwareImage image(rig.Facade().GetProtocol(), &Progress::Report, &progress);
        image.Load(dir.File("good.bin"));
        const Caught failed = Catch([&] { image.Upload(); });
        EXPECT_EQ(failed.code, c.code) << failed;
        EXPECT_EQ(failed.message, c.message);
        EXPECT_EQ(progress.values.back(), 0);
        EXPECT_FALSE(rig.Facade().GetLink()->IsConnected());
    }
}

// Over TCP the device ends the link once it has confirmed the image and restarts: the next request
// fails on the link it closed, which the upgrade takes as its expected end (a time-out on another
// link, or a refused image, is not); after the restart a new connection finds the new version.
TEST(FirmwareUpgrade, OverTcpTheDeviceEndsTheLinkAsItRestarts) {
    sim::SimConfig config = BaseConfig();
    config.eraseMs = 0;
    SimRig rig(Via::Tcp, config);
    ASSERT_EQ(rig.Start(), "");
    TempDir dir;
    FirmwareImageSpec spec;
    spec.imageSize = 8192;
    spec.major = 3;
    spec.minor = 4;
    ASSERT_TRUE(WriteFirmwareFile(dir.File("good.bin"), BuildFirmwareImage(spec)));
    FirmwareImage image(rig.Facade().GetProtocol());
    image.Load(dir.File("good.bin"));
    rig.Open();
    image.Upload();
    rig.Device().Advance(15000);  // the restart
    try {
        rig.Data().st001.Read();
        ADD_FAILURE() << "the link outlived the restart";
    } catch (const KyException& e) {
        EXPECT_TRUE(FirmwareImage::RestartEndedLink(e)) << e.What();
    }
    EXPECT_FALSE(FirmwareImage::RestartEndedLink(KyEInterfaceReadTimeout(0)));
    EXPECT_FALSE(FirmwareImage::RestartEndedLink(
        KyException(kCategoryCommunication, kErrFirmware, "Invalid image detected")));

    ASSERT_TRUE(rig.Close());
    rig.Open();
    rig.Data().st001.Read();
    EXPECT_EQ(rig.Data().st001.Image().major_version, 3);
    EXPECT_EQ(rig.Data().st001.Image().minor_version, 4);
}

}  // namespace
}  // namespace integ
