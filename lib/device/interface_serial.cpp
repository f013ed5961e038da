/*
 * Drives a serial port through os::SerialPort. Open fixes the line at 115200 baud, 8 data bits, no
 * parity, one stop bit and no XON/XOFF, then applies the link's time-outs; ReadWithTimeout
 * re-applies them only when they change. Read and Write raise a system error whose text tells
 * whether the port was open, and Write also fails on a short write. ListPorts takes the port names
 * from the SERIALCOMM map, then replaces their descriptions with friendly names found by walking
 * the device enumeration tree.
 */
#include "device/interface_serial.h"

#include "device/errors.h"
#include "device/registry_key.h"
#include "device/text.h"
#include "os/error.h"

namespace {

constexpr uint32_t kLineRate = 115200;

// Device classes whose keys name serial ports: ports, modems, multi-port serial adapters.
const char* const kSerialClasses[] = {
    "{4d36e978-e325-11ce-bfc1-08002be10318}",
    "{4d36e96d-e325-11ce-bfc1-08002be10318}",
    "{50906cb8-ba12-11d1-bf5d-0000f805f530}",
};

// The comparison is case-insensitive for ASCII letters only, and both strings must end together,
// so "ABC" matches "abc" but not "abcd".
bool SameTextIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

InterfaceSerial::InterfaceSerial(const std::string& portName, uint32_t baudRate)
    : InterfaceSerial(portName, baudRate, std::make_unique<os::SerialPort>()) {}

InterfaceSerial::InterfaceSerial(const std::string& portName, uint32_t baudRate,
                                 std::unique_ptr<os::SerialPort> port)
    : m_port(std::move(port)), m_portName(portName), m_baudRate(baudRate) {
    // The default time-outs are 500 ms between bytes and 4000 ms for a read or a write.
    m_linkType = kLinkSerial;
    m_intervalTimeout = 500;
    m_readTimeout = 4000;
    m_writeTimeout = 4000;
}

InterfaceSerial::~InterfaceSerial() {
    if (m_port->IsOpen())
        m_port->Close();
}

std::string InterfaceSerial::DevicePath(const std::string& portName) {
    // For example, "COM3" gives "/dev/COM3", and "/dev/ttyUSB0" is kept as it is.
    return !portName.empty() && portName[0] == '/' ? portName : "/dev/" + portName;
}

void InterfaceSerial::Open() {
    // This raises before the port is touched when the link is already open.
    CInterface::Open();
    if (!m_port->Open(DevicePath(m_portName)))
        ThrowSystemError(FormatString("Could not open serial port '%s'", m_portName.c_str()));
    try {
        os::CommState state;
        if (!m_port->GetState(&state))
            ThrowPortError();
        state.baudRate = kLineRate;
        state.byteSize = 8;
        state.parity = os::kNoParity;
        state.stopBits = os::kOneStopBit;
        state.outXonXoff = false;
        state.inXonXoff = false;
        if (!m_port->SetState(state))
            ThrowPortError();
        // From here, reads wait 10 ms unless ReadWithTimeout gives another time-out.
        m_readTimeout = 10;
        // A port just opened does not hold the values recorded during an earlier opening, so the
        // record is cleared before they are applied.
        m_appliedInterval = m_appliedRead = m_appliedWrite = -1;
        ApplyTimeouts();
    } catch (...) {
        // A port that cannot be set up is closed again, so the link can be opened once more.
        const uint32_t error = os::GetLastError();
        m_port->Close();
        os::SetLastError(error);
        throw;
    }
    ReportOpened();
}

void InterfaceSerial::ApplyTimeouts() {
    // An interval of 0 means the read time-out also bounds the gap between bytes.
    const int32_t interval = m_intervalTimeout != 0 ? m_intervalTimeout : m_readTimeout;
    os::CommTimeouts t;
    if (!m_port->GetTimeouts(&t))
        ThrowPortError();
    // One byte takes 10 bit times: 8000 / baud + 1 ms per byte is generous at any rate.
    const uint32_t multiplier = 8000 / (m_baudRate ? m_baudRate : kLineRate) + 1;
    t.readIntervalTimeout = static_cast<uint32_t>(interval);
    t.readTotalTimeoutConstant = static_cast<uint32_t>(m_readTimeout);
    t.writeTotalTimeoutConstant = static_cast<uint32_t>(m_writeTimeout);
    // For example, at 115200 or 9600 baud, 8000 / rate is 0, so the multiplier is 1 ms per byte;
    // at 2400 baud it is 4 ms. A baud rate of 0 is treated as 115200.
    t.readTotalTimeoutMultiplier = multiplier;
    t.writeTotalTimeoutMultiplier = multiplier;
    if (!m_port->SetTimeouts(t))
        ThrowPortError();
    // Recording what was applied lets ReadWithTimeout skip the port call while nothing has
    // changed.
    m_appliedInterval = interval;
    m_appliedRead = m_readTimeout;
    m_appliedWrite = m_writeTimeout;
}

void InterfaceSerial::ThrowPortError() {
    // The message tells a failure on an open port apart from a call on a closed one; the caller
    // sets the last error first.
    if (m_port->IsOpen())
        ThrowSystemError(FormatString("Operation error with serial port '%s'", m_portName.c_str()));
    ThrowSystemError(FormatString("Serial port '%s' was not connected first", m_portName.c_str()));
}

void InterfaceSerial::Close() {
    // A second Close does nothing and sends no second monitor report.
    if (!m_port->IsOpen())
        return;
    m_port->Close();
    ReportClosed();
}

int InterfaceSerial::Read(void* buffer, int count) {
    if (!m_port->IsOpen()) {
        // An error number is set so the raised error has one to show, even though no port call
        // failed.
        os::SetLastError(os::kErrorInvalidHandle);
        ThrowPortError();
    }
    uint32_t done = 0;
    // A count of 0 or less reads nothing and returns 0. The returned count falls short of count
    // when the port time-outs ran out.
    if (count > 0 && !m_port->Read(buffer, static_cast<uint32_t>(count), &done))
        ThrowPortError();
    return static_cast<int>(done);
}

int InterfaceSerial::ReadWithTimeout(void* buffer, int count, int timeoutMs) {
    // The time-out given also stays as the read time-out for later reads.
    m_readTimeout = timeoutMs;
    const int32_t interval = m_intervalTimeout != 0 ? m_intervalTimeout : timeoutMs;
    // Comparing with the applied values keeps ReadTimed's loop from resetting the port on every
    // pass; on a closed port, Read raises.
    if (m_port->IsOpen() &&
        (interval != m_appliedInterval || m_readTimeout != m_appliedRead || m_writeTimeout != m_appliedWrite))
        ApplyTimeouts();
    return Read(buffer, count);
}

int InterfaceSerial::Write(const void* buffer, int count) {
    if (!m_port->IsOpen()) {
        os::SetLastError(os::kErrorInvalidHandle);
        ThrowPortError();
    }
    uint32_t done = 0;
    if (count > 0 && !m_port->Write(buffer, static_cast<uint32_t>(count), &done))
        ThrowPortError();
    if (done < static_cast<uint32_t>(count)) {
        // The write time-out ran out with bytes left: the device would see half a request.
        os::SetLastError(os::kErrorTimeout);
        ThrowPortError();
    }
    return static_cast<int>(done);
}

std::vector<std::string> InterfaceSerial::ListPorts() {
    std::vector<std::string> list;
    try {
        std::map<std::string, std::string> ports;  // port name -> description, byte-wise order
        {
            // Each SERIALCOMM value is named after a device and holds its port name. The map
            // therefore starts as port name to device name, and the device name stays the
            // description unless a friendly name replaces it.
            RegistryKey key(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", true);
            for (const std::string& device : key.GetValueNames())
                ports[key.GetString(device)] = device;
        }
        FindPortDescriptions("SYSTEM\\CurrentControlSet\\Enum", ports);
        for (const auto& port : ports)
            list.push_back(port.first + " <" + port.second + ">");
    } catch (...) {
        // Any exception while reading the registry yields an empty list rather than a partial one.
        list.clear();
    }
    return list;
}

void InterfaceSerial::FindPortDescriptions(const std::string& keyPath,
                                           std::map<std::string, std::string>& ports) {
    // The tree is walked depth first. A key without a ClassGUID is only a branch, while a key with
    // one is a device, and its subkeys are not searched.
    RegistryKey key(HKEY_LOCAL_MACHINE, keyPath, true);
    const std::string classGuid = key.GetString("ClassGUID", "");
    if (classGuid.empty()) {
        for (const std::string& sub : key.GetSubKeyNames())
            FindPortDescriptions(keyPath + "\\" + sub, ports);
        return;
    }
    bool serialClass = false;
    for (const char* c : kSerialClasses)
        serialClass = serialClass || SameTextIgnoringCase(classGuid, c);
    if (!serialClass || !key.HasSubKey("Device Parameters"))
        return;
    std::string friendlyName = key.GetString("FriendlyName", "");
    if (friendlyName.empty())
        return;
    RegistryKey parameters(HKEY_LOCAL_MACHINE, keyPath + "\\Device Parameters", true);
    const std::string portName = parameters.GetString("PortName", "");
    if (portName.empty())
        return;
    // Only ports already listed by SERIALCOMM get a description; devices of other classes, or
    // without a friendly name or port name, change nothing.
    const auto it = ports.find(portName);
    if (it == ports.end())
        return;
    // The friendly name is cut from " (" on, so "USB Serial Port (COM3)" becomes "USB Serial
    // Port".
    const size_t cut = friendlyName.find(" (");
    if (cut != std::string::npos)
        friendlyName.resize(cut);
    it->second = friendlyName;
}
