/*
 * Provides test peers that play the device end of a byte stream, either an open descriptor such as
 * a pseudoterminal master or a loopback TCP listener on a port the system picks. Each StreamPeer
 * runs Serve on its own thread, splits incoming bytes into frames, hands each parsed frame to the
 * responder and writes the answer back. m_mutex orders these writes against Send and SendOnConnect
 * from the test thread and guards m_fd while TCP connections come and go. Pty opens a
 * pseudoterminal and keeps the slave's path for the code under test to open.
 */
#include "peers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace {

// MSG_NOSIGNAL turns a write to a closed socket into an error instead of SIGPIPE; a non-socket
// descriptor such as a pty gives ENOTSOCK and is written with write instead; EAGAIN and EINTR wait
// up to 10 ms for room and retry, and any other error drops the rest.
void WriteAll(int fd, const c12::Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (w > 0) {
                sent += size_t(w);
                continue;
            }
        }
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (errno == EAGAIN || errno == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
            continue;
        }
        return;
    }
}

}  // namespace

std::unique_ptr<StreamPeer> StreamPeer::OnFd(int fd, Responder responder) {
    std::unique_ptr<StreamPeer> peer(new StreamPeer);
    peer->m_responder = std::move(responder);
    peer->m_fd = fd;
    // The thread starts only after the responder and descriptor are set, since Serve reads them at
    // once.
    peer->m_thread = std::thread([p = peer.get()] { p->Serve(); });
    return peer;
}

// Binding to port 0 lets the system choose a free port, which getsockname then reads back into
// m_port; any setup failure aborts the test run.
std::unique_ptr<StreamPeer> StreamPeer::Tcp(Responder responder) {
    std::unique_ptr<StreamPeer> peer(new StreamPeer);
    peer->m_responder = std::move(responder);
    peer->m_tcp = true;
    peer->m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t size = sizeof a;
    if (::bind(peer->m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(peer->m_listen, 4) != 0 ||
        ::getsockname(peer->m_listen, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        std::abort();
    peer->m_port = ntohs(a.sin_port);
    peer->m_thread = std::thread([p = peer.get()] { p->Serve(); });
    return peer;
}

// The serving loops poll with a 10 ms timeout, so they see m_stop within about that long and the
// join returns; the listening socket is closed only after the thread is done with it, and a
// descriptor passed to OnFd is left open.
StreamPeer::~StreamPeer() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

// For TCP the bytes are kept and sent to each later connection as it is accepted; a descriptor
// peer gets them immediately.
void StreamPeer::SendOnConnect(c12::Bytes bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onConnect = std::move(bytes);
    if (!m_tcp && m_fd >= 0)
        WriteAll(m_fd, m_onConnect);
}

void StreamPeer::Send(const c12::Bytes& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        WriteAll(m_fd, bytes);
}

void StreamPeer::Serve() {
    if (!m_tcp) {
        ServeConnection(m_fd);
        return;
    }
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            // m_fd is published under the lock so Send writes either to this connection or to
            // none, and the greeting goes out before any request is answered.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fd = fd;
            ++m_connections;
            if (!m_onConnect.empty())
                WriteAll(fd, m_onConnect);
        }
        ServeConnection(fd);
        // Closing under the lock keeps Send from writing to a descriptor number that is already
        // closed.
        std::lock_guard<std::mutex> lock(m_mutex);
        ::close(fd);
        m_fd = -1;
    }
}

void StreamPeer::ServeConnection(int fd) {
    c12::FrameSplitter splitter;
    uint8_t buffer[4096];
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, 10);
        if (n <= 0)
            continue;
        // Readiness without POLLIN means hang-up or error: a TCP peer has gone, while a pty master
        // reports this until a slave is opened, so it sleeps 5 ms rather than spin.
        if (!(p.revents & POLLIN)) {
            if (m_tcp)
                return;    // the PC closed the connection
            usleep(5000);  // a pty master with no slave open
            continue;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (m_tcp)
                return;
            usleep(5000);
            continue;
        }
        splitter.Add(buffer, size_t(got));
        c12::Bytes frame;
        // One read can complete several frames, and each is answered in order.
        while (splitter.Next(&frame)) {
            const Answer answer = m_responder(c12::Parse(frame));
            std::lock_guard<std::mutex> lock(m_mutex);
            WriteAll(fd, answer.bytes);
            // Only TCP connections are shut down on request; a descriptor peer keeps serving.
            if (answer.close && m_tcp) {
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
        }
    }
}

// Any failing step leaves m_master at -1 and the slave path empty.
Pty::Pty() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slave = name;
}

Pty::~Pty() {
    if (m_master >= 0)
        ::close(m_master);
}

// Setting m_master to -1 keeps the destructor from closing the same descriptor a second time.
void Pty::CloseMaster() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
