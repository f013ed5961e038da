// The texts and choices of the connection bar that need no window: the identification lines of a
// connected device, the port name in a serial entry and the link type's combo position.
#pragma once

#include <string>

#include "device/layouts.h"

class KyException;

namespace kestrivane11 {

// The longest identification line, in bytes; a longer one is cut at a character boundary.
constexpr size_t kMaxLineBytes = 63;

// "Version: 2.10": plain decimal numbers.
std::string VersionLine(int major, int minor);
// "Serial #: <serial number>" and "Fixture Name: <fixture name>", each field read up to its
// first NUL and never past its 16 bytes.
std::string SerialLine(const DeviceNames& names);
std::string FixtureLine(const DeviceNames& names);

// The port a serial entry names: the text before its first blank ("COM3 <USB Serial>" -> "COM3"),
// the whole text when it has none, empty when it starts with a blank.
std::string SerialPortName(const std::string& entry);

// The combo position of a stored connection type: "Serial" 1, "Socket" 2, anything else 0 (USB).
int ConnectionTypeIndex(const std::string& type);

// Whether a failed exchange says that the link itself is gone: not open, silent until the read
// time-out, or failing in the socket or the operating system (a port or USB device removed, a
// connection closed by the device). A device that answered, if wrongly (a negative response, a
// damaged frame, a length out of range), leaves the link up.
bool IsLinkFailure(const KyException& failure);

}  // namespace kestrivane11
