/*
 * Serves the device's serial link over a pseudo-terminal. Start opens the master, sets the slave
 * raw at 115200 baud, and runs Run on a worker thread; it can also announce the slave under a port
 * name. Stop halts the worker, withdraws the name and closes the master. Run polls the master and
 * the worker's wake fd. Host bytes go to the link, and bytes pulled from the link are written
 * back, optionally paced to the line rate. A hang-up or EIO on the master counts as the host
 * closing the port.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "io_util.h"
#include "os/registry.h"
#include "sim/transports.h"

namespace sim {

namespace {

// 115200 baud, 8N1: ten bit times per byte.
constexpr double kMicrosPerByte = 1e6 * 10.0 / 115200.0;

}  // namespace

PtyServer::PtyServer(SimDevice& device, bool pace, bool announce)
    : m_device(device), m_link(device.EndpointOf(LinkKind::Serial)), m_pace(pace), m_announce(announce) {}

PtyServer::~PtyServer() {
    Stop();
}

// Start on a running server succeeds with no change. A failure before the worker starts closes the
// master and, given an error string, fills it with the errno text.
bool PtyServer::Start(std::string* error) {
    if (m_worker.Running())
        return true;
    auto fail = [&](const char* what) {
        if (error)
            *error = io::ErrnoText(what);
        io::CloseFd(m_masterFd);
        return false;
    };
    m_masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_masterFd < 0)
        return fail("posix_openpt");
    if (grantpt(m_masterFd) != 0 || unlockpt(m_masterFd) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(m_masterFd, name, sizeof name) != 0)
        return fail("ptsname");
    m_slavePath = name;
    // A COM port is raw: set the slave side raw before any host opens it, so neither echo nor
    // line editing ever touches the frames (the host's serial stand-in sets it raw as well).
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail("open pty slave");
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // The slave is closed again, and Run treats the resulting hang-up as no host yet.
    close(slave);
    io::SetNonBlocking(m_masterFd);
    if (!m_worker.Start(&m_link, error, [this] { Run(); })) {
        io::CloseFd(m_masterFd);
        return false;
    }
    // A failed announcement only clears the name so Stop withdraws nothing; Start still succeeds.
    if (m_announce) {
        const char* base = std::strrchr(name, '/');
        m_announcedName = std::string("\\Device\\KestrivaneSim") + (base ? base + 1 : name);
        if (!os::reg::AnnounceSerialPort(m_announcedName, m_slavePath))
            m_announcedName.clear();
    }
    return true;
}

// The worker stops first, so Run no longer uses the master when it is closed.
void PtyServer::Stop() {
    m_worker.Stop();
    if (!m_announcedName.empty()) {
        os::reg::WithdrawSerialPort(m_announcedName);
        m_announcedName.clear();
    }
    io::CloseFd(m_masterFd);
}

// State owned by the worker thread: whether a host is open, the chunk pulled from the link, and
// how much of it has been written.
void PtyServer::Run() {
    using Steady = std::chrono::steady_clock;
    bool hostOpen = false;
    std::vector<uint8_t> pending;
    size_t pendingAt = 0;
    std::vector<uint8_t> buffer(16 * 1024);
    // Pacing: bytes sent since paceStart may not pass the line rate.
    Steady::time_point paceStart;
    uint64_t pacedBytes = 0;

    // The link hears of a close only once, and unwritten bytes are discarded, not kept for the
    // next host.
    auto hostGone = [&] {
        if (hostOpen)
            m_link.OnLinkClosed();
        hostOpen = false;
        pending.clear();
        pendingAt = 0;
    };

    while (!m_worker.Stopping()) {
        // A new chunk is pulled only when the last is fully written and a host is open, so the
        // link keeps its output while nobody listens.
        if (hostOpen && pendingAt == pending.size()) {
            pending.resize(buffer.size());
            pending.resize(m_link.PullBytesToHost(pending.data(), pending.size()));
            pendingAt = 0;
            if (!pending.empty() && pacedBytes == 0)
                paceStart = Steady::now();
        }
        size_t allowed = pending.size() - pendingAt;
        // Poll wakes no later than the link's next event, and at least every 100 ms.
        int timeout = io::PollTimeoutMs(m_link.WallMicrosUntilNextEvent(), 100);
        // Credit is the bytes the line could carry since paceStart, plus one. After 1000 us at
        // about 86.8 us per byte that is 11 + 1 = 12, so with 10 already sent only 2 may go. With
        // no credit, poll waits just 1 ms.
        if (m_pace && allowed > 0) {
            const double us = double(
                std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - paceStart).count());
            const uint64_t credit = uint64_t(us / kMicrosPerByte) + 1;
            allowed = credit > pacedBytes ? std::min<uint64_t>(allowed, credit - pacedBytes) : 0;
            if (allowed == 0)
                timeout = 1;
        }
        const bool wantWrite = allowed > 0;
        pollfd fds[2] = {{m_masterFd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                         {m_worker.WakeFd(), POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            io::DrainWake(m_worker.WakeFd());
        const short ev = fds[0].revents;
        if (ev & POLLIN) {
            const ssize_t n = read(m_masterFd, buffer.data(), buffer.size());
            if (n > 0) {
                // The first bytes read mark the host as open.
                if (!hostOpen) {
                    hostOpen = true;
                    m_link.OnLinkOpened();
                }
                m_link.OnBytesFromHost(buffer.data(), size_t(n));
            } else if (n < 0 && errno == EIO) {
                hostGone();
            }
        } else if (ev & (POLLHUP | POLLERR)) {
            // No host has the slave open: nothing to do until one opens it.
            hostGone();
            // Waits up to 20 ms on the wake fd alone, because the master keeps reporting a hang-up
            // and would spin.
            pollfd w{m_worker.WakeFd(), POLLIN, 0};
            poll(&w, 1, 20);
            if (w.revents & POLLIN)
                io::DrainWake(m_worker.WakeFd());
            continue;
        }
        if (wantWrite && (ev & POLLOUT)) {
            const ssize_t n = write(m_masterFd, pending.data() + pendingAt, allowed);
            if (n > 0) {
                pendingAt += size_t(n);
                pacedBytes += uint64_t(n);
            }
        }
        if (pendingAt == pending.size() && m_link.BytesReady() == 0)
            pacedBytes = 0;  // the line went idle: pacing starts afresh with the next byte
    }
    // On exit an open host is reported closed to the link.
    hostGone();
}

}  // namespace sim
