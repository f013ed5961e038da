// Which listed device the USB link opens, through the simulated driver loaded as the driver
// library and through the in-process driver table; and a device that goes away while open.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/resource.h>

#include "integ_util.h"
#include "sim_rig.h"

namespace integ {
namespace {

std::shared_ptr<sim::SimDevice> DeviceWithVersion(uint8_t minor) {
    sim::SimConfig config = BaseConfig();
    config.versionMinor = minor;
    return std::make_shared<sim::SimDevice>(config);
}

class UsbChoice : public ::testing::TestWithParam<Via> {};

INSTANTIATE_TEST_SUITE_P(Each, UsbChoice, ::testing::Values(Via::UsbLibrary, Via::UsbInProcess),
                         [](const ::testing::TestParamInfo<Via>& info) {
                             return std::string(ViaName(info.param));
                         });

TEST_P(UsbChoice, OnlyTheFirstDeviceDescribedExactlyKestrivaneAIsOpened) {
    struct Case {
        const char* name;
        std::vector<const char*> descriptions;  // listed in this order; device k has version 2.k
        int opened;                             // -1: "No Kestrivane Found"
    };
    const Case cases[] = {
        {"behind look-alikes", {"Kestrivane A2", "kestrivane a", "Kestrivane A ", "Kestrivane A"}, 3},
        {"two of them", {"Kestrivane A", "Kestrivane A"}, 0},
        {"only look-alikes", {"Kestrivane A2", "kestrivane a"}, -1},
        {"nothing attached", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(GetParam());
        std::vector<UsbEntry> list;
        for (size_t k = 0; k < c.descriptions.size(); ++k)
            list.push_back({c.descriptions[k], DeviceWithVersion(uint8_t(k))});
        rig.SetUsbList(list);
        ASSERT_EQ(rig.Start(), "");
        const Caught failure = Catch([&] { rig.Open(); });
        if (c.opened < 0) {
            EXPECT_EQ(failure.code, kErrSystem) << failure;
            EXPECT_EQ(failure.message.rfind("No Kestrivane Found. ", 0), 0u) << failure;
            EXPECT_FALSE(rig.Protocol().IsConnected());
            continue;
        }
        ASSERT_FALSE(failure.thrown) << failure;
        rig.Data().st001.Read();
        EXPECT_EQ(rig.Data().st001.Image().minor_version, c.opened);
        for (size_t k = 0; k < list.size(); ++k)
            EXPECT_EQ(list[k].device->IsLinkOpen(), int(k) == c.opened) << k;
    }
}

TEST_P(UsbChoice, AnOpenDeviceHasOneOwnerAndARemovedOneFailsItsReads) {
    SimRig rig(GetParam());
    ASSERT_EQ(rig.Start(), "");
    rig.Open();

    // A second program's link finds the device but cannot open it while the first holds it.
    Kvan other;
    other.ConnectUsb();
    const Caught busy = Catch([&] { other.GetProtocol()->Open(); });
    EXPECT_EQ(busy.code, kErrSystem) << busy;
    EXPECT_EQ(busy.message.rfind("Could not open usb port. ", 0), 0u) << busy;
    EXPECT_FALSE(other.GetProtocol()->IsConnected());

    // Pulled out: the driver fails the transfer, and the link says so.
    rig.Device().SetUsbRemoved(true);
    const Caught removed = Catch([&] { rig.Data().st001.Read(); });
    EXPECT_EQ(removed.code, kErrSystem) << removed;
    EXPECT_EQ(removed.message.rfind("Operation error with USB port. ", 0), 0u) << removed;
    EXPECT_TRUE(rig.Protocol().IsConnected());  // the link stays as it was
    rig.Protocol().Close();
    EXPECT_EQ(Catch([&] { rig.Open(); }).message.rfind("No Kestrivane Found. ", 0), 0u);

    // Plugged in again: a new open reaches it.
    rig.Device().SetUsbRemoved(false);
    rig.Open();
    rig.Data().st001.Read();
    EXPECT_EQ(rig.Data().st001.Image().minor_version, 7);
}

TEST_P(UsbChoice, AClosedLinkOpensAgainAtOnce) {
    // The capture program opens the link for each capture and closes it afterwards.
    SimRig rig(GetParam());
    ASSERT_EQ(rig.Start(), "");
    for (int i = 0; i < 30; ++i) {
        const Caught failure = Catch([&] {
            rig.Open();
            rig.Data().st001.Read();
            rig.Protocol().Close();
        });
        ASSERT_FALSE(failure.thrown) << "round " << i << ": " << failure;
    }
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

TEST(UsbServer, WaitsIdleOnceTheDriversConnectionsHaveGone) {
    SimRig rig(Via::UsbLibrary);
    ASSERT_EQ(rig.Start(), "");
    rig.Open();  // a listing connection, then the device's own
    rig.Data().st001.Read();
    rig.Protocol().Close();
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(CpuSeconds() - before, 0.1);
}

}  // namespace
}  // namespace integ
