// Serial ports with the behaviour of a Windows COM port, on a Linux tty.
//
// A COM port is always raw: the port is opened in raw mode (no echo, no line editing, no character
// translation) and only the line settings a program can see on Windows are offered. Reads and
// writes follow the COM port time-outs, emulated with poll():
//   - a read returns when all bytes arrived, when the total time-out (multiplier x bytes asked +
//     constant) ran out, or when, after the first byte, the interval time-out passed without a
//     further byte; with interval kMaxDword and both totals 0 it returns at once with what is there;
//     with no time-out at all it waits for every byte;
//   - a write returns when all bytes went out or its total time-out ran out (fewer bytes written).
// The port is opened exclusively (TIOCEXCL and an advisory lock), and only when it is a tty.
// Failing calls return false and set the last error (os/error.h).
#pragma once

#include <cstdint>
#include <string>

namespace os {

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

enum : uint8_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2 };
enum : uint8_t { kOneStopBit = 0, kTwoStopBits = 2 };

// The line settings of a port (the part of a Windows DCB that the programs touch).
struct CommState {
    uint32_t baudRate = 0;
    uint8_t byteSize = 8;  // 5 to 8
    uint8_t parity = kNoParity;
    uint8_t stopBits = kOneStopBit;
    bool outXonXoff = false;  // XON/XOFF flow control of what the port sends
    bool inXonXoff = false;   // XON/XOFF flow control of what the port receives
    bool ctsFlow = false;     // hardware handshake; left as the driver reports it
};

struct CommTimeouts {
    uint32_t readIntervalTimeout = 0;
    uint32_t readTotalTimeoutMultiplier = 0;
    uint32_t readTotalTimeoutConstant = 0;
    uint32_t writeTotalTimeoutMultiplier = 0;
    uint32_t writeTotalTimeoutConstant = 0;
};

class SerialPort {
public:
    SerialPort() = default;
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing tty for reading and writing, exclusively, in raw mode. A path that is not a
    // tty is refused (kErrorInvalidName); a port in use gives kErrorAccessDenied.
    virtual bool Open(const std::string& path);
    virtual bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }

    virtual bool GetState(CommState* state);
    virtual bool SetState(const CommState& state);
    virtual bool GetTimeouts(CommTimeouts* timeouts);
    virtual bool SetTimeouts(const CommTimeouts& timeouts);

    // One read or write under the port time-outs; *done receives the number of bytes moved.
    virtual bool Read(void* buffer, uint32_t count, uint32_t* done);
    virtual bool Write(const void* buffer, uint32_t count, uint32_t* done);

private:
    int m_fd = -1;
    CommTimeouts m_timeouts;
};

}  // namespace os
