// Device behaviour around the tests: calibration policies and their effect, the firmware upgrade
// with the full image check and the reboot, the network tables, and the power-on text options.
#include <gtest/gtest.h>

#include "sim/sequences.h"
#include "sim_test_util.h"
#include "support/firmware_image_builder.h"
#include "support/temp_dir.h"

using namespace simtest;
using sim::SimDevice;

namespace {

uint8_t Calibrate(SimDevice& dev, uint8_t sub, int32_t value) {
    auto request = Le32(value);
    request.insert(request.begin(), sub);
    const auto reply = Exchange(dev, sim::ProcedureRequest(sim::kMF302, request));
    return reply.size() == 8 ? reply[7] : 0xEE;
}

TEST(SimCalibration, Policies) {
    using P = sim::CalibrationPolicy;
    struct Case {
        P policy;
        uint8_t sub;
        int32_t value;
        bool cable;
        uint8_t status;
    };
    const Case cases[] = {
        // Within 5 % of the reference.
        {P::Reference, 1, 250000, true, 1},
        {P::Reference, 1, 262500, true, 1},
        {P::Reference, 1, 262501, true, 0},
        {P::Reference, 1, 237500, true, 1},
        {P::Reference, 1, 237499, true, 0},
        {P::Reference, 3, 10400000, true, 1},
        {P::Reference, 3, 2000000, true, 0},
        {P::Reference, 4, 2500000, true, 1},
        {P::Reference, 5, 4000000, true, 0},
        {P::Reference, 0, 0, false, 1},
        {P::Reference, 0, 0, true, 0},
        {P::Reference, 2, 250000, true, 0},
        // Forced.
        {P::AcceptAll, 0, 0, true, 1},
        {P::AcceptAll, 1, -769803776, true, 1},
        {P::AcceptAll, 2, 0, true, 0},
        {P::AcceptAll, 6, 0, true, 0},
        {P::RejectAll, 0, 0, false, 0},
        {P::RejectAll, 1, 250000, true, 0},
    };
    for (const auto& c : cases) {
        sim::SimConfig config;
        config.calibration = c.policy;
        SimDevice dev(config);
        dev.SetCableConnected(c.cable);
        EXPECT_EQ(Calibrate(dev, c.sub, c.value), c.status)
            << int(c.policy) << " sub " << int(c.sub) << " value " << c.value;
    }
    // Nothing is accepted while a transfer streams.
    sim::SimConfig config;
    config.calibration = P::AcceptAll;
    SimDevice dev(config);
    SendRequest(dev, Mf305(0, -1));
    PullFrame(dev);
    SendRequest(dev, sim::ProcedureRequest(sim::kMF302, {1, 0x90, 0xD0, 0x03, 0x00}));
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 05 09 2e 00 00 00");
}

double MeanCount(SimDevice& dev) {
    SendRequest(dev, Mf305(0, 20));
    PullFrame(dev);
    const auto bytes = Drain(dev);
    double sum = 0;
    for (size_t b = 0; b < 20; ++b)
        for (size_t i = 0; i < 500; ++i)
            sum += int32_t(sim::GetLe32(&bytes[b * sim::kBlockBytes + 4 + 4 * i]));
    Exchange(dev, Mf305(0, 0));
    return sum / 10000;
}

TEST(SimCalibration, AcceptedCalibrationsRemoveTheErrorsAndMf303BringsThemBack) {
    SimDevice dev;
    auto c = dev.SignalContext();
    EXPECT_EQ(c.offsetErrorNa, 30);
    EXPECT_EQ(c.gainLow, 1.002);
    EXPECT_EQ(c.gainHigh, 1.002);
    EXPECT_EQ(c.voltageGain, 1.0);  // the voltage reads true

    // Offset: the cable off, the reading is the offset error (and noise) until calibrated.
    dev.SetCableConnected(false);
    EXPECT_NEAR(MeanCount(dev), 30, 2);
    EXPECT_EQ(Calibrate(dev, 0, 0), 1);
    EXPECT_NEAR(MeanCount(dev), 0, 2);
    dev.SetCableConnected(true);

    EXPECT_EQ(Calibrate(dev, 1, 9999), 0);  // rejected: nothing changes
    EXPECT_EQ(dev.SignalContext().gainLow, 1.002);
    EXPECT_EQ(Calibrate(dev, 1, 250000), 1);
    EXPECT_EQ(Calibrate(dev, 3, 10000000), 1);
    EXPECT_EQ(Calibrate(dev, 4, 2500000), 1);
    c = dev.SignalContext();
    EXPECT_EQ(c.offsetErrorNa, 0);
    EXPECT_EQ(c.gainLow, 1.0);
    EXPECT_EQ(c.gainHigh, 1.0);
    EXPECT_EQ(c.voltageGain, 1.0);
    Exchange(dev, sim::ProcedureRequest(sim::kMF307, {1}));
    EXPECT_EQ(Calibrate(dev, 5, 50000), 0);
    EXPECT_EQ(Calibrate(dev, 5, 5000000), 1);

    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF303, {}))), "00 00 04 09 2f 00 00");
    c = dev.SignalContext();
    EXPECT_EQ(c.offsetErrorNa, 30);
    EXPECT_EQ(c.gainLow, 1.002);
    EXPECT_EQ(c.gainHigh, 1.002);
    EXPECT_EQ(c.voltageGain, 1.0);
}

class SimFirmware : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_registry{"KESTRIVANE_REGISTRY", m_dir.File("registry.reg")};

    static std::vector<uint8_t> Image(const FirmwareImageSpec& spec) {
        const auto file = BuildFirmwareImage(spec);
        return std::vector<uint8_t>(file.begin() + 3, file.end());  // what goes to MT500
    }

    // MF500, the image in chunks as the programs write it, MF501; the MF501 status byte.
    static uint8_t Upgrade(SimDevice& dev, const std::vector<uint8_t>& image, size_t chunk = 2030) {
        Exchange(dev, sim::ProcedureRequest(sim::kMF500, {}));
        for (size_t at = 0; at < image.size(); at += chunk) {
            const size_t n = std::min(chunk, image.size() - at);
            const std::vector<uint8_t> piece(image.begin() + at, image.begin() + at + n);
            if (ToHex(Exchange(dev, sim::WriteRequest(sim::kMT500, uint32_t(at), piece))) != "00")
                return 0xEE;
        }
        const auto reply = Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}));
        return reply.size() == 8 ? reply[7] : 0xEE;
    }

    static sim::SimConfig Quick() {
        sim::SimConfig config;
        config.eraseMs = 0;
        config.rebootMs = 3000;
        return config;
    }
};

TEST_F(SimFirmware, AcceptedImageRebootsIntoItsVersion) {
    sim::SimConfig config = Quick();
    config.eraseMs = 1500;
    SimDevice dev(config);
    // State before: a test ran, the network is DHCP, tables written, calibrated, range 0-10 V.
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    dev.Advance(1000);
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {1}));
    auto net = Exchange(dev, sim::ReadRequest(sim::kMT101, 0, 89));
    std::vector<uint8_t> cfg(net.begin() + 3, net.end());
    cfg[0] = 1;
    Exchange(dev, sim::WriteRequest(sim::kMT101, 0, cfg));
    const std::vector<uint8_t> ntp = {1, 10, 0, 0, 9, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Exchange(dev, sim::WriteRequest(sim::kMT110, 0, ntp));
    Exchange(dev, sim::WriteRequest(sim::kMT304, 0, Le32(30000)));
    Exchange(dev, sim::WriteRequest(sim::kMT305, 0, {'X', 0}));
    Exchange(dev, sim::WriteRequest(sim::kMT100, 0, {1, 2, 3}));
    Exchange(dev, sim::ProcedureRequest(sim::kMF307, {1}));
    EXPECT_EQ(Calibrate(dev, 1, 250000), 1);
    dev.Advance(5000);
    dev.ClearTrace();

    FirmwareImageSpec spec;
    spec.major = 3;
    spec.minor = 1;
    spec.imageSize = 65536;
    const auto image = Image(spec);
    // MF500 answers after the erase time.
    SendRequest(dev, sim::ProcedureRequest(sim::kMF500, {}));
    dev.Advance(1499);
    EXPECT_EQ(dev.BytesReady(), 0u);
    dev.Advance(1);
    EXPECT_EQ(ToHex(PullFrame(dev)), "00 00 04 09 f4 00 00");
    for (size_t at = 0; at < image.size(); at += 2030) {
        const std::vector<uint8_t> piece(image.begin() + at,
                                         image.begin() + std::min(at + 2030, image.size()));
        ASSERT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT500, uint32_t(at), piece))), "00");
        dev.Advance(5);
    }
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}))), "00 00 05 09 f5 00 00 00");
    EXPECT_TRUE(dev.IsRebooting());
    EXPECT_FALSE(dev.EndpointOf(sim::LinkKind::InProcess).TakeCloseRequest());  // only a TCP connection drops

    // Silent while rebooting: what arrives is dropped.
    SendRequest(dev, sim::ReadRequest(sim::kST001, 0, 6));
    dev.Advance(2999);
    EXPECT_EQ(dev.BytesReady(), 0u);
    EXPECT_EQ(dev.Trace().back().kind, sim::TraceKind::Dropped);
    dev.Advance(1);
    EXPECT_FALSE(dev.IsRebooting());
    EXPECT_EQ(dev.TableBytes(sim::kMT102)[0], 1);  // DHCP starts over
    dev.Advance(12000);
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kST001, 0, 6))), "00 00 06 03 01 00 00 00 00");
    // The upgrade as the programs send it, ST001 15 s after MF501.
    EXPECT_EQ(sim::seq::Check(dev.Trace(), sim::seq::FirmwareUpgrade(image.size(), sim::LinkKind::Usb)), "");

    // Cleared: status, log, the volatile tables, the range, the clock. Kept: network, NTP,
    // test configuration and descriptions, calibration.
    auto read = [&](uint16_t table, uint32_t offset, uint16_t count) {
        const auto r = Exchange(dev, sim::ReadRequest(table, offset, count));
        return std::vector<uint8_t>(r.begin() + 3, r.end());
    };
    EXPECT_EQ(read(sim::kMT302, 0, 40), std::vector<uint8_t>(40, 0));
    EXPECT_EQ(read(sim::kMT303, 0, 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(read(sim::kMT100, 0, 3), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(read(sim::kMT301, 16, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(read(sim::kMT101, 0, 1), std::vector<uint8_t>{1});
    EXPECT_EQ(read(sim::kMT102, 0, 1), std::vector<uint8_t>{2});
    EXPECT_EQ(read(sim::kMT110, 0, 17), ntp);
    EXPECT_EQ(read(sim::kMT304, 0, 4), Le32(30000));
    EXPECT_EQ(read(sim::kMT305, 0, 2), (std::vector<uint8_t>{'X', 0}));
    EXPECT_EQ(dev.SignalContext().gainLow, 1.0);
    Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}));
    EXPECT_EQ(read(sim::kMT302, 12, 4), Le32(12));  // seconds since the device came back
}

// On a running clock the device does its clock work on its own time, with nobody calling it
// (TestSamples and IsRebooting only look): a Remote test runs on, and the device comes back from
// a firmware reboot. The manual clock moves by Advance alone.
TEST_F(SimFirmware, ARunningClockWorksWithNobodyCalling) {
    sim::SimConfig config = Quick();
    config.clockMode = sim::ClockMode::Accelerated;
    config.speed = 20;
    SimDevice dev(config);
    SimDevice manual(Quick());
    EXPECT_EQ(ToHex(Exchange(manual, sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    EXPECT_TRUE(WaitFor([&] { return dev.TestSamples() >= 3000000; }));  // 3 s of signal
    EXPECT_EQ(manual.TestSamples(), 0u);  // started before, and still where it began
    EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF304, {1}))), "00 00 04 09 30 00 00");
    ASSERT_EQ(Upgrade(dev, Image(FirmwareImageSpec())), 0);  // accepted: a reboot of 3 s of signal
    EXPECT_TRUE(WaitFor([&] { return !dev.IsRebooting(); }));

    manual.Advance(1000);
    EXPECT_EQ(manual.TestSamples(), 1000000u);
}

TEST_F(SimFirmware, ImagesThatDoNotCheckOut) {
    FirmwareImageSpec spec;
    const auto good = Image(spec);
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        bool fullCheck;
        uint8_t status;
        const char* version;  // ST001 after the reboot time
    };
    FirmwareImageSpec otherKey = spec;
    otherKey.key[0] ^= 0x5A;
    auto damaged = good;
    damaged[100] ^= 1;
    auto noVersion = good;
    noVersion[6] = noVersion[7] = 0;  // not covered by the check: minor + 1
    auto shortLength = good;
    shortLength[0] -= 16;
    const Case cases[] = {
        {"valid", good, true, 0, "02 08"},
        {"another key", Image(otherKey), true, 1, "02 07"},
        {"a damaged body", damaged, true, 1, "02 07"},
        {"a damaged body, structure only", damaged, false, 0, "02 08"},
        {"no version in the image", noVersion, true, 0, "02 08"},
        {"L + 16 is not what was written", shortLength, true, 1, "02 07"},
    };
    for (const auto& c : cases) {
        sim::SimConfig config = Quick();
        config.fullImageCheck = c.fullCheck;
        SimDevice dev(config);
        EXPECT_EQ(Upgrade(dev, c.image), c.status) << c.name;
        dev.Advance(3000);
        EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kST001, 0, 2))),
                  std::string("00 00 02 ") + c.version)
            << c.name;
        // The upgrade is over either way: MT500 refuses writes, MF501 says "no upgrade begun".
        EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT500, 0, {1}))), "05") << c.name;
        EXPECT_EQ(ToHex(Exchange(dev, sim::ProcedureRequest(sim::kMF501, {}))), "00 00 05 09 f5 00 00 02");
    }
    // The device may be given its own key: then the programs' images are refused.
    sim::SimConfig config = Quick();
    config.firmwareKey = otherKey.key;
    SimDevice dev(config);
    EXPECT_EQ(Upgrade(dev, good), 1);
    EXPECT_EQ(Upgrade(dev, Image(otherKey)), 0);
}

TEST(SimNetwork, TablesAndInjectedStatus) {
    SimDevice dev;
    // MT110 is stored as written, all 17 bytes.
    const std::vector<uint8_t> ntp = {1, 192, 168, 1, 2, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F};
    EXPECT_EQ(ToHex(Exchange(dev, sim::WriteRequest(sim::kMT110, 0, ntp))), "00");
    auto r = Exchange(dev, sim::ReadRequest(sim::kMT110, 0, 17));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 3, r.end()), ntp);
    // A status the programs do not know (3 or more) can be put in for their error paths.
    EXPECT_TRUE(dev.Poke(sim::kMT102, 0, {3}));
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT102, 0, 1))), "00 00 01 03");
    // Static again: MT102 follows at once, with the addresses as written.
    r = Exchange(dev, sim::ReadRequest(sim::kMT101, 0, 89));
    std::vector<uint8_t> cfg(r.begin() + 3, r.end());
    cfg[0] = 0;
    cfg[4] = 99;
    Exchange(dev, sim::WriteRequest(sim::kMT101, 0, cfg));
    EXPECT_EQ(ToHex(Exchange(dev, sim::ReadRequest(sim::kMT102, 0, 5))), "00 00 05 00 c0 a8 01 63");
}

TEST(SimOptions, TextsThatFillTheirFields) {
    sim::SimConfig config;
    config.serialNumber = "KV2-0123456789AB";  // 16 characters: no NUL
    config.testDescription = std::string(64, 'D');
    config.categoryNames = {std::string(32, 'N'), "Short"};
    SimDevice dev(config);
    auto read = [&](uint16_t table, uint32_t offset, uint16_t count) {
        const auto r = Exchange(dev, sim::ReadRequest(table, offset, count));
        return std::string(r.begin() + 3, r.end());
    };
    EXPECT_EQ(read(sim::kMT001, 0, 24), std::string("KV2-0123456789AB") + "Bench A" + '\0');
    EXPECT_EQ(read(sim::kMT305, 0, 65), std::string(64, 'D') + 'N');
    EXPECT_EQ(read(sim::kMT305, 64, 38), std::string(32, 'N') + "Short" + '\0');
    EXPECT_EQ(read(sim::kMT305, 128, 12), std::string("Radio TX") + std::string(4, '\0'));
}

}  // namespace
