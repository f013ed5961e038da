/*
 * Drives a serial terminal device with COM-port behaviour. Open takes the device exclusively and
 * puts it in raw, non-blocking mode. SetState and GetState translate between CommState and termios
 * flags, and Read and Write loop over non-blocking I/O, with poll() enforcing the time-outs kept
 * in m_timeouts. Every call other than Open needs an open descriptor in m_fd and otherwise fails
 * with kErrorInvalidHandle; Close clears m_fd so the object can be opened again.
 */
#include "os/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>

#include "os/error.h"
#include "os/time.h"

namespace os {

namespace {

struct Rate {
    uint32_t baud;
    speed_t speed;
};

// Only these rates are accepted: SpeedOf maps a baud count to its termios constant, and BaudOf
// maps back.
const Rate kRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedOf(uint32_t baud, speed_t* speed) {
    for (const Rate& r : kRates)
        if (r.baud == baud) {
            *speed = r.speed;
            return true;
        }
    return false;
}

// A line speed not listed in kRates reads back as baud rate 0.
uint32_t BaudOf(speed_t speed) {
    for (const Rate& r : kRates)
        if (r.speed == speed)
            return r.baud;
    return 0;
}

// A COM port never edits or translates: raw input and output, the receiver on, modem lines ignored,
// and reads that never block in the driver (the time-outs are ours).
void MakeRaw(termios* t) {
    cfmakeraw(t);
    t->c_cflag |= CLOCAL | CREAD;
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
}

// Turns a tick deadline into a poll() time-out: -1 waits without limit, 0 means the deadline has
// passed, and the rest is clamped to INT_MAX ms. E.g. 3 billion ms left gives INT_MAX, and the
// caller's loop polls again after it.
int PollWait(uint64_t deadline, bool hasDeadline) {
    if (!hasDeadline)
        return -1;
    const uint64_t now = GetTickCount64();
    if (now >= deadline)
        return 0;
    const uint64_t left = deadline - now;
    return left > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(left);
}

}  // namespace

SerialPort::~SerialPort() {
    SerialPort::Close();
}

bool SerialPort::Open(const std::string& path) {
    if (m_fd >= 0)
        return FailWithError(kErrorAccessDenied);
    // O_NONBLOCK makes every later read and write return at once; the loops in Read and Write do
    // the waiting.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? FailWithError(kErrorAccessDenied) : FailWithErrno(errno);
    if (!isatty(fd)) {
        ::close(fd);
        return FailWithError(kErrorInvalidName);
    }
    // TIOCEXCL keeps other users out (root excepted); the advisory lock keeps out every program that
    // opens ports through this stand-in, root included.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // The lock is taken without waiting, so a port already locked fails at once.
        return FailWithError(kErrorAccessDenied);
    }
    termios t{};
    if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &t) != 0) {
        // errno is copied before close can change it.
        const int e = errno;
        ::close(fd);
        return FailWithErrno(e);
    }
    MakeRaw(&t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        const int e = errno;
        // Undoes the TIOCEXCL set above before the descriptor is closed.
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return FailWithErrno(e);
    }
    m_fd = fd;
    // Each open starts from default-constructed time-outs, not those of an earlier open.
    m_timeouts = CommTimeouts();
    return true;
}

bool SerialPort::Close() {
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    // Exclusive mode is released before closing. An EINTR from close counts as success, and m_fd
    // is cleared either way, so a second Close reports an invalid handle.
    ioctl(m_fd, TIOCNXCL);
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0 || errno == EINTR ? true : FailWithErrno(errno);
}

bool SerialPort::GetState(CommState* state) {
    termios t{};
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    if (tcgetattr(m_fd, &t) != 0)
        return FailWithErrno(errno);
    // The output speed stands for both directions, as SetState sets them alike.
    state->baudRate = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            state->byteSize = 5;
            break;
        case CS6:
            state->byteSize = 6;
            break;
        case CS7:
            state->byteSize = 7;
            break;
        // CS8, and any other size value, reports as 8 bits.
        default:
            state->byteSize = 8;
            break;
    }
    state->parity = !(t.c_cflag & PARENB) ? kNoParity : (t.c_cflag & PARODD) ? kOddParity : kEvenParity;
    state->stopBits = (t.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    state->outXonXoff = (t.c_iflag & IXON) != 0;
    state->inXonXoff = (t.c_iflag & IXOFF) != 0;
    state->ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    return true;
}

bool SerialPort::SetState(const CommState& state) {
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    speed_t speed;
    // Everything is checked before the device is touched, so bad input changes nothing. byteSize 5
    // to 8 indexes kSizes below, and parity values past kEvenParity are rejected.
    if (!SpeedOf(state.baudRate, &speed) || state.byteSize < 5 || state.byteSize > 8 ||
        state.parity > kEvenParity || (state.stopBits != kOneStopBit && state.stopBits != kTwoStopBits))
        return FailWithError(kErrorInvalidParameter);
    termios t{};
    if (tcgetattr(m_fd, &t) != 0)
        return FailWithErrno(errno);
    // Each call re-applies raw mode, so the port stays raw whatever flags tcgetattr returned.
    MakeRaw(&t);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Framing bits are cleared and set afresh from state; e.g. byteSize 7, odd parity and two stop
    // bits give CS7, PARENB, PARODD and CSTOPB.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) | kSizes[state.byteSize - 5];
    if (state.parity != kNoParity)
        t.c_cflag |= PARENB | (state.parity == kOddParity ? PARODD : 0);
    if (state.stopBits == kTwoStopBits)
        t.c_cflag |= CSTOPB;
    if (state.ctsFlow)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF);
    if (state.outXonXoff)
        t.c_iflag |= IXON;
    if (state.inXonXoff)
        t.c_iflag |= IXOFF;
    // Input and output get the same speed.
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 || tcsetattr(m_fd, TCSANOW, &t) != 0)
        return FailWithErrno(errno);
    return true;
}

bool SerialPort::GetTimeouts(CommTimeouts* timeouts) {
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    *timeouts = m_timeouts;
    return true;
}

bool SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    m_timeouts = timeouts;
    return true;
}

bool SerialPort::Read(void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    if (count == 0)
        return true;
    const CommTimeouts& t = m_timeouts;
    // Interval kMaxDword with both total values 0 means return at once with whatever is buffered.
    const bool immediate = t.readIntervalTimeout == kMaxDword && t.readTotalTimeoutMultiplier == 0 &&
                           t.readTotalTimeoutConstant == 0;
    // Interval and multiplier kMaxDword with a constant between 0 and kMaxDword means wait up to
    // the constant for the first byte, then return as soon as any bytes arrive.
    const bool firstByte = t.readIntervalTimeout == kMaxDword && t.readTotalTimeoutMultiplier == kMaxDword &&
                           t.readTotalTimeoutConstant != 0 && t.readTotalTimeoutConstant != kMaxDword;
    const uint64_t start = GetTickCount64();
    // E.g. multiplier 10, constant 100 and count 5 give 150 ms from start; a total of 0 means no
    // total limit.
    uint64_t total = firstByte ? t.readTotalTimeoutConstant
                               : uint64_t(t.readTotalTimeoutMultiplier) * count + t.readTotalTimeoutConstant;
    const bool hasTotal = !immediate && total != 0;
    // The interval limit runs from the latest byte, so a read with no byte yet waits on the total
    // alone.
    const bool hasInterval = t.readIntervalTimeout != 0 && t.readIntervalTimeout != kMaxDword;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    uint64_t lastByte = 0;
    for (;;) {
        const ssize_t r = ::read(m_fd, bytes + got, count - got);
        if (r > 0) {
            got += static_cast<uint32_t>(r);
            lastByte = GetTickCount64();
            // In first-byte mode any bytes end the read, even fewer than count.
            if (got == count || firstByte)
                break;
            continue;
        }
        // A raw tty with nothing to give returns 0 (or EAGAIN); a hang-up shows in poll() below.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return FailWithErrno(errno);
        // Immediate mode returns after the first read that finds nothing, with the bytes got so
        // far.
        if (immediate)
            break;
        // Wait for the earlier of the total deadline and, once a byte came, the interval deadline.
        uint64_t deadline = hasTotal ? start + total : 0;
        // E.g. a total deadline of start+150 and interval 20 after a byte at start+40 wait until
        // start+60; with neither, hasDeadline stays false and poll waits until data comes.
        bool hasDeadline = hasTotal;
        if (hasInterval && got > 0) {
            const uint64_t intervalDeadline = lastByte + t.readIntervalTimeout;
            deadline = hasDeadline ? std::min(deadline, intervalDeadline) : intervalDeadline;
            hasDeadline = true;
        }
        const int wait = PollWait(deadline, hasDeadline);
        // A passed deadline ends the read successfully with the bytes so far: running out of time
        // is not an error.
        if (wait == 0)
            break;
        pollfd p{m_fd, POLLIN, 0};
        // After poll returns the loop reads again; a poll that timed out is caught when the next
        // PollWait returns 0.
        const int n = ::poll(&p, 1, wait);
        if (n < 0 && errno != EINTR)
            return FailWithErrno(errno);
        if (n > 0 && (p.revents & (POLLERR | POLLNVAL)))
            return FailWithError(kErrorGenFailure);
        // A hang-up with no data left is reported as a lost device; with data pending, the data is
        // read first.
        if (n > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN))
            return FailWithError(kErrorDeviceNotConnected);
    }
    *done = got;
    return true;
}

bool SerialPort::Write(const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (m_fd < 0)
        return FailWithError(kErrorInvalidHandle);
    // The write deadline is fixed once: e.g. multiplier 2, constant 50 and 100 bytes give 250 ms;
    // a total of 0 means waiting without limit.
    const uint64_t total =
        uint64_t(m_timeouts.writeTotalTimeoutMultiplier) * count + m_timeouts.writeTotalTimeoutConstant;
    const uint64_t deadline = GetTickCount64() + total;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t sent = 0;
    while (sent < count) {
        const ssize_t w = ::write(m_fd, bytes + sent, count - sent);
        if (w > 0) {
            sent += static_cast<uint32_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return FailWithErrno(errno);
        const int wait = PollWait(deadline, total != 0);
        if (wait == 0)
            break;  // the write time-out ran out: fewer bytes written, as on a COM port
        pollfd p{m_fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, wait);
        if (n < 0 && errno != EINTR)
            return FailWithErrno(errno);
        // Unlike Read, a hang-up while writing counts as a general failure.
        if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return FailWithError(kErrorGenFailure);
    }
    *done = sent;
    // A write cut short by the time-out still returns true; done tells how many bytes went out.
    return true;
}

}  // namespace os
