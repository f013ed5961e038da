/*
 * Builds the connection bar's identification lines, none longer than kMaxLineBytes. It also picks
 * a serial entry's port and a stored type's combo position, and tells from a failure's category
 * and code whether the link is gone.
 */
#include "identification.h"

#include <cstdio>

#include "device/errors.h"
#include "os/codepage.h"

namespace kestrivane11 {
namespace {

std::string Line(const char* prefix, const std::string& text) {
    const std::string line = prefix + text;
    return line.substr(0, os::Utf8PrefixLength(line.data(), line.size(), kMaxLineBytes));
}

}  // namespace

std::string VersionLine(int major, int minor) {
    char buffer[kMaxLineBytes + 1];
    std::snprintf(buffer, sizeof buffer, "Version: %i.%i", major, minor);
    return buffer;
}

std::string SerialLine(const DeviceNames& names) {
    return Line("Serial #: ", ReadFixedText(names.serial_number));
}

std::string FixtureLine(const DeviceNames& names) {
    return Line("Fixture Name: ", ReadFixedText(names.fixture_name));
}

std::string SerialPortName(const std::string& entry) {
    // With no blank, find gives npos and substr keeps the whole entry; a leading blank gives
    // position 0 and an empty name.
    return entry.substr(0, entry.find(' '));
}

int ConnectionTypeIndex(const std::string& type) {
    if (type == "Serial")
        return 1;
    if (type == "Socket")
        return 2;
    return 0;
}

bool IsLinkFailure(const KyException& failure) {
    switch (failure.Category()) {
        case kCategorySocket:
        case kCategorySystem:
            return true;
        case kCategoryCommunication:
            // An unopened or silent link; any other communication code means the device answered.
            return failure.Code() == kErrNotEstablished || failure.Code() == kErrReadTimeout;
        default:
            return false;
    }
}

}  // namespace kestrivane11
