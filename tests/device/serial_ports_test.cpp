// The serial-port list, from a machine tree loaded for the test.
#include <gtest/gtest.h>

#include "device/interface_serial.h"
#include "os/registry.h"

namespace {

// Only values under SERIALCOMM become ports. An Enum entry lends its FriendlyName when its class
// counts and it has a Device Parameters PortName. The class is matched without regard to case,
// since COM5's entry is in capitals. COM9 has an Enum entry but no SERIALCOMM value, so it is not
// listed.
const char kMachine[] = R"reg([HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]
"\\Device\\Serial0"="COM1"
"\\Device\\VCP0"="COM5"
"\\Device\\Serial1"="COM2"
"\\Device\\Serial9"="COM10"
"\\Device\\ttyUSB0"="/dev/ttyUSB0"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001\0000]
"ClassGUID"="{4D36E978-E325-11CE-BFC1-08002BE10318}"
"FriendlyName"="USB Serial Port (COM5)"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001\0000\Device Parameters]
"PortName"="COM5"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0501\1]
"ClassGUID"="{4d36e978-e325-11ce-bfc1-08002be10318}"
"FriendlyName"="Communications Port (COM9)"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0501\1\Device Parameters]
"PortName"="COM9"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0303\2]
"ClassGUID"="{4d36e96b-e325-11ce-bfc1-08002be10318}"
"FriendlyName"="Keyboard (COM2)"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\ACPI\PNP0303\2\Device Parameters]
"PortName"="COM2"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\MODEM\3]
"ClassGUID"="{4d36e96d-e325-11ce-bfc1-08002be10318}"
"FriendlyName"="Kestrel Modem"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\MODEM\3\Device Parameters]
"PortName"="COM10"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\MODEM\3\Child]
"ClassGUID"="{4d36e978-e325-11ce-bfc1-08002be10318}"
"FriendlyName"="Nested Port (COM1)"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\MODEM\3\Child\Device Parameters]
"PortName"="COM1"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\PCI\NoParameters]
"ClassGUID"="{4d36e978-e325-11ce-bfc1-08002be10318}"
"FriendlyName"="Lonely Port (COM2)"
)reg";

class SerialPortList : public ::testing::Test {
protected:
    // Each test loads its own tree; resetting it here keeps it from reaching the next test.
    void TearDown() override { os::reg::ResetMachineTree(); }
};

// Names sort by byte, so '/' comes before 'C' and COM10 before COM2. A friendly name loses
// everything from " (" on.
TEST_F(SerialPortList, PortsInByteOrderWithFriendlyNames) {
    ASSERT_TRUE(os::reg::LoadMachineTree(kMachine));
    const std::vector<std::string> expected = {
        "/dev/ttyUSB0 <\\Device\\ttyUSB0>",  // a Linux path sorts first
        "COM1 <\\Device\\Serial0>",          // no Enum entry of its own: the kernel path stays
        "COM10 <Kestrel Modem>",             // a modem; a name without " (" is kept whole
        "COM2 <\\Device\\Serial1>",          // a keyboard class and a key without parameters don't count
        "COM5 <USB Serial Port>",
    };
    EXPECT_EQ(InterfaceSerial::ListPorts(), expected);
}

TEST_F(SerialPortList, NoPortsMakeAnEmptyList) {
    // A tree without a SERIALCOMM key gives an empty list rather than an error.
    ASSERT_TRUE(os::reg::LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE]\n"));
    EXPECT_TRUE(InterfaceSerial::ListPorts().empty());
}

// A bare name or a name with an inner slash is put under /dev/, and a path starting with / is kept
// as given.
TEST(SerialPortPath, NamesOpenUnderDevAndPathsAsGiven) {
    EXPECT_EQ(InterfaceSerial::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(InterfaceSerial::DevicePath("pts/3"), "/dev/pts/3");
    EXPECT_EQ(InterfaceSerial::DevicePath("/dev/pts/7"), "/dev/pts/7");
}

}  // namespace
