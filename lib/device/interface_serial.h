// The serial link: the device on a COM port (a tty on Linux), 115200 baud, 8N1, no XON/XOFF.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/interface.h"
#include "os/serial.h"

class InterfaceSerial : public CInterface {
public:
    // portName: "COM3" style names open "/dev/" + name; a name that begins with '/' is the device
    // path itself. baudRate only sets the time-out multipliers: the port always runs at 115200.
    InterfaceSerial(const std::string& portName, uint32_t baudRate);
    ~InterfaceSerial() override;

    void Open() override;
    void Close() override;
    // One read under the port time-outs; 0 when nothing came.
    int Read(void* buffer, int count) override;
    // Applies the given time-out (and the interval time-out, or the given one when that is 0) to
    // the port when they changed, then Read.
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override;
    // One write; fewer bytes written than asked raise "Operation error with serial port '%s'".
    int Write(const void* buffer, int count) override;
    std::string GetName() override { return m_portName; }
    bool IsConnected() override { return m_port->IsOpen(); }

    // The machine's serial ports, "COM3 <description>" each, in byte-wise order of the port names;
    // empty when the search fails.
    static std::vector<std::string> ListPorts();
    // Replaces the descriptions of the ports in the map by the friendly names found below the key.
    static void FindPortDescriptions(const std::string& keyPath, std::map<std::string, std::string>& ports);

    // The device path opened for a port name.
    static std::string DevicePath(const std::string& portName);

protected:
    // For tests: a port object of the caller's own.
    InterfaceSerial(const std::string& portName, uint32_t baudRate, std::unique_ptr<os::SerialPort> port);

    // Applies the link's time-outs to the port.
    void ApplyTimeouts();
    [[noreturn]] void ThrowPortError();

    std::unique_ptr<os::SerialPort> m_port;
    std::string m_portName;
    uint32_t m_baudRate;
    // The time-outs last applied to the port.
    int32_t m_appliedInterval = -1;
    int32_t m_appliedRead = -1;
    int32_t m_appliedWrite = -1;
};
