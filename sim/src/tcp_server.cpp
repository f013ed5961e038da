/*
 * Serves the simulated device's TCP link to one host at a time. Start opens the listening socket
 * and hands Run to the worker thread. Run accepts a client and closes the listener while that
 * client is connected. It then moves bytes both ways: what recv returns goes to the link, and
 * bytes pulled from the link wait in a pending buffer until send takes them all. A close request
 * from the link, a peer close or a socket error drops the client, after which Run listens again
 * unless the device is rebooting. Other threads can wait for the listening state through
 * WaitListening, which SetListening signals.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io_util.h"
#include "sim/transports.h"

namespace sim {

// m_link is the device's TCP endpoint; Start passes it to the worker so that output from the link
// wakes Run's poll.
TcpServer::TcpServer(SimDevice& device, uint16_t port, uint32_t address)
    : m_device(device), m_link(device.EndpointOf(LinkKind::Tcp)), m_port(port), m_address(address) {}

TcpServer::~TcpServer() {
    // Stop ends the worker loop before the listener is closed and the listening flag is cleared.
    Stop();
}

bool TcpServer::Listen(std::string* error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = io::ErrnoText("socket");
        return false;
    }
    const int one = 1;
    // SO_REUSEADDR lets the port be bound again right after an earlier socket on it was closed.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // m_address and m_port are in host byte order; htonl and htons convert them for the socket
    // address.
    addr.sin_addr.s_addr = htonl(m_address);
    addr.sin_port = htons(m_port.load());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        if (error) {
            // errno is saved first because inet_ntop and the string building could overwrite it.
            const int code = errno;
            char where[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &addr.sin_addr, where, sizeof where);
            *error = std::string("bind/listen on ") + where + ":" + std::to_string(ntohs(addr.sin_port)) +
                     ": " + std::strerror(code);
        }
        // Bind and listen failures share this path, and the fd is closed so the failed socket is
        // not kept.
        close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    // Port 0 asks the kernel for a free port; getsockname reads the one it chose, so m_port
    // reports the real port afterwards.
    if (m_port == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
    m_listenFd = fd;
    SetListening(true);
    return true;
}

// The flag changes under the mutex and the notify comes after unlocking, so a woken waiter's
// predicate sees the new value.
void TcpServer::SetListening(bool listening) {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_listening = listening;
    }
    m_stateChanged.notify_all();
}

bool TcpServer::WaitListening(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // Returns true once m_listening is true, or false if the timeout passes first; the predicate
    // also absorbs spurious wakeups.
    return m_stateChanged.wait_for(lock, timeout, [this] { return m_listening; });
}

bool TcpServer::Start(std::string* error) {
    // A second Start while the worker runs does nothing and reports success.
    if (m_worker.Running())
        return true;
    if (!Listen(error))
        return false;
    // If the worker cannot start, the listener just opened is closed so a later Start can bind the
    // port again.
    if (!m_worker.Start(&m_link, error, [this] { Run(); })) {
        io::CloseFd(m_listenFd);
        return false;
    }
    return true;
}

void TcpServer::Stop() {
    // The worker is joined first, so Run no longer uses m_listenFd when it is closed here.
    m_worker.Stop();
    io::CloseFd(m_listenFd);
    SetListening(false);
}

void TcpServer::Run() {
    int client = -1;
    std::vector<uint8_t> pending;  // pulled from the device, not yet taken by the socket
    // Index of the first pending byte not yet taken by send; pending is fully sent when pendingAt
    // equals pending.size().
    size_t pendingAt = 0;
    std::vector<uint8_t> buffer(64 * 1024);

    // Resets all per-client state so the next accepted client starts with no stale pending bytes.
    auto dropClient = [&] {
        io::CloseFd(client);
        pending.clear();
        pendingAt = 0;
        m_link.OnLinkClosed();
        // Listen again before saying the client is gone, so that a host that saw HasClient()
        // turn false can connect at once (a rebooting device listens when it is back).
        if (m_listenFd < 0 && !m_device.IsRebooting())
            Listen(nullptr);
        m_hasClient = false;
    };

    while (!m_worker.Stopping()) {
        if (client < 0) {
            // While the device reboots with no listener, Run only waits on the wake fd, with a
            // timeout taken from the link's next event.
            if (m_listenFd < 0 && m_device.IsRebooting()) {
                // The device's network comes back with the device.
                pollfd w{m_worker.WakeFd(), POLLIN, 0};
                poll(&w, 1, io::PollTimeoutMs(m_link.WallMicrosUntilNextEvent(), 100));
                if (w.revents & POLLIN)
                    io::DrainWake(m_worker.WakeFd());
                continue;
            }
            if (m_listenFd < 0 && !Listen(nullptr)) {
                pollfd w{m_worker.WakeFd(), POLLIN, 0};
                poll(&w, 1, 100);  // the port is taken for now: try again shortly
                if (w.revents & POLLIN)
                    io::DrainWake(m_worker.WakeFd());
                continue;
            }
            // With no client, wait up to 200 ms for a connection or a wake, then loop to check
            // Stopping again.
            pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_worker.WakeFd(), POLLIN, 0}};
            // EINTR just restarts the loop; any other poll failure ends Run.
            if (poll(fds, 2, 200) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN)
                io::DrainWake(m_worker.WakeFd());
            if (fds[0].revents & POLLIN) {
                client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    const int one = 1;
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    io::SetNonBlocking(client);
                    io::CloseFd(m_listenFd);  // one client at a time
                    SetListening(false);
                    // A close requested before this client existed is discarded, so it cannot drop
                    // the new connection at once.
                    m_link.TakeCloseRequest();
                    m_link.OnLinkOpened();
                    m_hasClient = true;
                }
            }
            continue;
        }

        // What was already taken from the device goes out before a requested close (the MF501
        // reply before the reboot drops the connection).
        if (pendingAt == pending.size() && m_link.TakeCloseRequest()) {
            dropClient();
            continue;
        }
        if (pendingAt == pending.size()) {
            // Pull up to buffer.size() bytes, then shrink pending to the count actually pulled; an
            // empty pull leaves wantWrite false, so POLLOUT is not requested.
            pending.resize(buffer.size());
            pending.resize(m_link.PullBytesToHost(pending.data(), pending.size()));
            pendingAt = 0;
        }
        const bool wantWrite = pendingAt < pending.size();
        pollfd fds[2] = {{client, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                         {m_worker.WakeFd(), POLLIN, 0}};
        // The timeout wakes the loop in time for the link's next scheduled event even when the
        // socket is idle.
        const int timeout = io::PollTimeoutMs(m_link.WallMicrosUntilNextEvent(), 100);
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            io::DrainWake(m_worker.WakeFd());
        // POLLHUP and POLLERR also lead to recv, so a closed or failed socket shows up as a 0 or
        // error return.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(client, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                m_link.OnBytesFromHost(buffer.data(), size_t(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                dropClient();
                continue;
            }
        }
        if (wantWrite && (fds[0].revents & POLLOUT)) {
            // A partial send only advances pendingAt, and the rest waits for the next POLLOUT;
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
            const ssize_t n = send(client, pending.data() + pendingAt, pending.size() - pendingAt,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                pendingAt += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                dropClient();
        }
    }
    // On stop the client is dropped so the link hears of the close; dropClient may reopen the
    // listener, which Stop then closes.
    if (client >= 0)
        dropClient();
}

}  // namespace sim
