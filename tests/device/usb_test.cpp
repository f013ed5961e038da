// The USB link over a scripted driver table.
#include <gtest/gtest.h>

#include "device/interface_usb.h"
#include "fake_usb.h"
#include "support/caught.h"
#include "support/temp_dir.h"

namespace {

// Each test installs a fresh fake driver table and removes it afterwards. Tests call
// InstallFakeUsb again to reset it between cases.
class UsbLink : public ::testing::Test {
protected:
    void SetUp() override { InstallFakeUsb(); }
    void TearDown() override { RemoveFakeUsb(); }
};

TEST_F(UsbLink, OpensTheFirstDeviceDescribedKestrivaneA) {
    // The first exact match is at index 1, behind a device of another description, so the call log
    // reads "Open 1". The driver then gets 100 ms time-outs, a 65536-byte transfer size and
    // latency 2, in that order.
    Usb().devices = {"Other Bridge", "Kestrivane A", "Kestrivane A"};
    InterfaceUsb link;
    EXPECT_EQ(link.GetName(), "USB");
    EXPECT_EQ(link.GetLinkType(), kLinkUsb);
    EXPECT_EQ(link.GetReadTimeout(), 4000);
    link.Open();
    EXPECT_TRUE(link.IsConnected());
    const std::vector<std::string> expected = {
        "CreateDeviceInfoList", "GetDeviceInfoList 3",      "Open 1",
        "SetTimeouts 100 100",  "SetUSBParameters 65536 0", "SetLatencyTimer 2",
    };
    EXPECT_EQ(Usb().calls, expected);
}

TEST_F(UsbLink, OnlyTheExactDescriptionCounts) {
    // Near misses, and a description that fills its 64-byte field without a terminator.
    Usb().devices = {"Kestrivane A2", "kestrivane a",       "Kestrivane A ",
                     "Kestrivane",    std::string(64, 'K'), "Kestrivane A"};
    InterfaceUsb link;
    link.Open();
    EXPECT_EQ(Usb().openedIndex, 5);

    InstallFakeUsb();
    // 12 characters of the wanted text plus 52 'x' fill the 64-byte field. It starts with the
    // right description but does not equal it.
    Usb().devices = {"Kestrivane A2", "kestrivane a", std::string("Kestrivane A") + std::string(52, 'x')};
    InterfaceUsb none;
    const Caught c = Catch([&] { none.Open(); });
    EXPECT_EQ(c.message, "No Kestrivane Found. System Error: 48F (No such device)");
    EXPECT_FALSE(none.IsConnected());
}

TEST_F(UsbLink, NoUsableDeviceListMeansNoDevice) {
    struct Case {
        const char* what;
        void (*setUp)(FakeUsb&);
    };
    const Case cases[] = {
        {"no devices", [](FakeUsb& u) { u.devices.clear(); }},
        {"list not built", [](FakeUsb& u) { u.createStatus = FT_IO_ERROR; }},
        {"list not copied", [](FakeUsb& u) { u.listStatus = FT_IO_ERROR; }},
        // The copy reports fewer records than were counted: only those are looked at.
        {"fewer records copied", [](FakeUsb& u) { u.listLimit = 1; }},
        // An absurd count is not allocated for.
        {"absurd count", [](FakeUsb& u) { u.createCount = 0x40000000; }},
    };
    // Each case lists a matching device and then breaks the listing. Every case must end as "not
    // found", category 3, with the driver never asked to open.
    for (const Case& k : cases) {
        InstallFakeUsb();
        Usb().devices = {"Other Bridge", "Kestrivane A"};
        k.setUp(Usb());
        InterfaceUsb link;
        const Caught c = Catch([&] { link.Open(); });
        EXPECT_EQ(c.category, 3) << k.what;
        EXPECT_EQ(c.code, 0x80020002u) << k.what;
        EXPECT_EQ(c.message, "No Kestrivane Found. System Error: 48F (No such device)") << k.what;
        EXPECT_FALSE(link.IsConnected()) << k.what;
        EXPECT_EQ(Usb().openCount, 0) << k.what;
    }
}

TEST_F(UsbLink, ADeviceTheDriverWillNotOpen) {
    Usb().devices = {"Kestrivane A"};
    Usb().openStatus = FT_DEVICE_NOT_OPENED;
    InterfaceUsb link;
    EXPECT_EQ(Catch([&] { link.Open(); }).message,
              "Could not open usb port. System Error: 48F (No such device)");
    EXPECT_FALSE(link.IsConnected());
}

TEST_F(UsbLink, ReadsWritesAndTheirFailures) {
    Usb().devices = {"Kestrivane A"};
    InterfaceUsb link;
    link.Open();
    uint8_t buffer[8];
    // A silent device: nothing after the time-out, no error; the time-outs go to the driver.
    EXPECT_EQ(link.ReadWithTimeout(buffer, 8, 25), 0);
    // The per-call time-out goes to the driver as the read time-out. The write time-out keeps the
    // link's 4000.
    EXPECT_EQ(Usb().readTimeout, 25u);
    EXPECT_EQ(Usb().writeTimeout, 4000u);
    Usb().Feed({1, 2, 3});
    // Three fed bytes satisfy an 8-byte Read, which returns the count it got.
    EXPECT_EQ(link.Read(buffer, 8), 3);
    EXPECT_EQ(link.Write("abc", 3), 3);
    EXPECT_EQ(Usb().written, (std::vector<uint8_t>{'a', 'b', 'c'}));

    Usb().readStatus = FT_IO_ERROR;
    EXPECT_EQ(Catch([&] { link.Read(buffer, 8); }).message,
              "Operation error with USB port. System Error: 1F (Input/output error)");
    Usb().writeStatus = FT_IO_ERROR;
    EXPECT_EQ(Catch([&] { link.Write(buffer, 8); }).message,
              "Operation error with USB port. System Error: 1F (Input/output error)");
    Usb().writeStatus = FT_OK;
    // The driver accepts only 3 of the 8 bytes. The short write is reported as a time-out error.
    Usb().writeLimit = 3;
    EXPECT_EQ(Catch([&] { link.Write(buffer, 8); }).message,
              "Operation error with USB port. System Error: 5B4 (Timed out)");

    link.Reset();
    EXPECT_EQ(Usb().resets, 1);
    link.Close();
    EXPECT_EQ(Usb().closes, 1);
    EXPECT_FALSE(link.IsConnected());
    // A second Close or Reset on a closed link reaches no driver call; the counts stay at 1.
    link.Close();
    link.Reset();
    EXPECT_EQ(Usb().closes, 1);
    EXPECT_EQ(Usb().resets, 1);
    EXPECT_EQ(Catch([&] { link.Read(buffer, 8); }).message,
              "USB port was not connected first. System Error: 6 (Bad file descriptor)");
    // ReadExact reports its own message, not the one Read gives.
    EXPECT_EQ(Catch([&] { link.ReadExact(buffer, 8); }).message, "Connection not established");
}

TEST_F(UsbLink, OpenTwiceIsRefusedAndTheDestructorCloses) {
    Usb().devices = {"Kestrivane A"};
    {
        InterfaceUsb link;
        link.Open();
        EXPECT_EQ(Catch([&] { link.Open(); }).message, "Interface already connected");
        // The second Open is refused before the driver is asked again. Leaving the scope destroys
        // the link, which closes it exactly once.
        EXPECT_EQ(Usb().openCount, 1);
    }
    EXPECT_EQ(Usb().closes, 1);
}

TEST(UsbDriver, WithoutADriverLibraryThereIsNoDevice) {
    // InstallDriver(nullptr) drops any installed table, so Driver() looks for the library named by
    // the environment variable. That file does not exist.
    d2xx::InstallDriver(nullptr);
    ScopedEnv env("KESTRIVANE_D2XX_LIBRARY", "/nonexistent/libnothing.so");
    EXPECT_STREQ(d2xx::DriverLibraryName(), "/nonexistent/libnothing.so");
    EXPECT_EQ(d2xx::Driver(), nullptr);
    InterfaceUsb link;
    EXPECT_EQ(Catch([&] { link.Open(); }).message,
              "No Kestrivane Found. System Error: 7E (Can not access a needed shared library)");
}

TEST(UsbDriver, LoadsACompleteLibraryOnly) {
    {
        ScopedEnv env("KESTRIVANE_D2XX_LIBRARY", KY_EMPTY_DRIVER);
        // The stub library has every entry point but lists no devices, so Open fails with "not
        // found", not with a missing library.
        d2xx::InstallDriver(nullptr);
        const d2xx::Api* api = d2xx::Driver();
        ASSERT_NE(api, nullptr);
        uint32_t count = 99;
        EXPECT_EQ(api->CreateDeviceInfoList(&count), FT_OK);
        EXPECT_EQ(count, 0u);  // the stub lists no devices
        InterfaceUsb link;
        EXPECT_EQ(Catch([&] { link.Open(); }).message,
                  "No Kestrivane Found. System Error: 48F (No such device)");
    }
    {
        ScopedEnv env("KESTRIVANE_D2XX_LIBRARY", KY_EMPTY_DRIVER_INCOMPLETE);
        d2xx::InstallDriver(nullptr);
        EXPECT_EQ(d2xx::Driver(), nullptr);  // one entry point missing
    }
    unsetenv("KESTRIVANE_D2XX_LIBRARY");
    d2xx::InstallDriver(nullptr);
    // With the variable unset, the library name falls back to the default.
    EXPECT_STREQ(d2xx::DriverLibraryName(), "libftd2xx.so");
}

}  // namespace
