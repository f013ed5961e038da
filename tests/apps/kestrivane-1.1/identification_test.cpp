// The connection bar's texts that need no window.
#include <gtest/gtest.h>

#include <cstring>

#include "identification.h"

namespace {

using namespace kestrivane11;

DeviceNames Names(const char* serial, size_t serialBytes, const char* fixture) {
    DeviceNames names{};
    std::memcpy(names.serial_number, serial, serialBytes);
    std::strncpy(names.fixture_name, fixture, sizeof names.fixture_name);
    return names;
}

TEST(IdentificationTest, LinesOfTheConnectedDevice) {
    EXPECT_EQ(VersionLine(2, 10), "Version: 2.10");
    EXPECT_EQ(VersionLine(0, 7), "Version: 0.7");
    // A serial number of 16 characters has no NUL of its own: it ends at its field.
    const DeviceNames full = Names("ABCDEFGHIJKLMNOP", 16, "FX1");
    EXPECT_EQ(SerialLine(full), "Serial #: ABCDEFGHIJKLMNOP");
    EXPECT_EQ(FixtureLine(full), "Fixture Name: FX1");
    // A fixture name without NUL never runs into the reserved bytes.
    DeviceNames noNul = Names("S1", 3, "");
    std::memcpy(noNul.fixture_name, "0123456789abcdef", 16);
    std::memset(noNul.reserved, 'X', sizeof noNul.reserved);
    EXPECT_EQ(FixtureLine(noNul), "Fixture Name: 0123456789abcdef");
}

TEST(IdentificationTest, PortNamesAndTypes) {
    EXPECT_EQ(SerialPortName("COM3 <USB Serial Port>"), "COM3");
    EXPECT_EQ(SerialPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialPortName(" COM3"), "");
    const std::pair<const char*, int> types[] = {
        {"USB", 0}, {"Serial", 1}, {"Socket", 2}, {"", 0}, {"socket", 0}};
    for (const auto& t : types)
        EXPECT_EQ(ConnectionTypeIndex(t.first), t.second) << t.first;
}

}  // namespace
