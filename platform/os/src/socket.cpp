/*
 * Thin POSIX socket wrappers behind a Winsock-style interface. Each failure is turned into a
 * socket error code stored with SetLastSocketError, and sockets are created close-on-exec. Recv,
 * Send and Connect's wait retry calls interrupted by signals. Connect adds a time-out by switching
 * the socket to non-blocking for the attempt only, and Recv and Send report an expired SO_RCVTIMEO
 * or SO_SNDTIMEO as kWsaTimedOut.
 */
#include "os/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

#include "os/error.h"
#include "os/time.h"

namespace os {

namespace {

bool Fail(int errnum) {
    SetLastSocketError(SocketErrorFromErrno(errnum));
    return false;
}

// A socket time-out shows as EAGAIN; Winsock calls it a time-out.
int FailIo(int errnum) {
    // E.g. a recv past its SO_RCVTIMEO fails with EAGAIN and is reported as kWsaTimedOut; other
    // errno values go through SocketErrorFromErrno.
    SetLastSocketError(errnum == EAGAIN || errnum == EWOULDBLOCK ? kWsaTimedOut
                                                                 : SocketErrorFromErrno(errnum));
    return -1;
}

bool SetTimeout(Socket s, int option, uint32_t milliseconds) {
    timeval tv{};
    // E.g. 1500 ms gives 1 s and 500000 µs; 0 gives a zero timeval, which the system takes as no
    // time-out.
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? true : Fail(errno);
}

}  // namespace

int WsaStartup() {
    return 0;
}

void WsaCleanup() {}

int32_t GetAddrInfo(const std::string& host, const std::string& service, const addrinfo& hints,
                    addrinfo** result) {
    *result = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, result);
    if (rc == 0)
        return 0;
    // errno is passed along because one getaddrinfo code says the reason lies in errno.
    const int32_t error = SocketErrorFromGai(rc, errno);
    SetLastSocketError(error);
    *result = nullptr;
    return error;
}

void FreeAddrInfo(addrinfo* list) {
    if (list)
        ::freeaddrinfo(list);
}

Socket CreateSocket(int family, int type, int protocol) {
    const Socket s = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        Fail(errno);
        return kInvalidSocket;
    }
    return s;
}

bool CloseSocket(Socket s) {
    if (s < 0)
        return Fail(EBADF);
    // An EINTR from close counts as success.
    return ::close(s) == 0 || errno == EINTR ? true : Fail(errno);
}

bool SetNoDelay(Socket s, bool on) {
    const int value = on ? 1 : 0;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? true : Fail(errno);
}

bool SetReceiveTimeout(Socket s, uint32_t milliseconds) {
    return SetTimeout(s, SO_RCVTIMEO, milliseconds);
}

bool SetSendTimeout(Socket s, uint32_t milliseconds) {
    return SetTimeout(s, SO_SNDTIMEO, milliseconds);
}

bool Connect(Socket s, const sockaddr* address, socklen_t length, uint32_t timeoutMs) {
    // The original flags are kept so the socket's blocking mode is restored on every path after
    // this point.
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail(errno);
    int error = 0;
    // An immediate success leaves error at 0; any failure other than EINPROGRESS is reported as it
    // is.
    if (::connect(s, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // timeoutMs 0 gives a deadline of now, so an in-progress connect fails with ETIMEDOUT
            // on the first check.
            const uint64_t deadline = GetTickCount64() + timeoutMs;
            for (;;) {
                const uint64_t now = GetTickCount64();
                if (now >= deadline) {
                    error = ETIMEDOUT;
                    break;
                }
                const uint64_t left = deadline - now;
                pollfd p{s, POLLOUT, 0};
                const int n = ::poll(&p, 1, left > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    error = errno;
                    break;
                }
                // A poll that timed out loops back to the deadline check, which then ends the
                // wait.
                if (n == 0)
                    continue;
                // Writable means the attempt finished; SO_ERROR holds its outcome, 0 on success.
                socklen_t size = sizeof error;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
                break;
            }
        }
    }
    fcntl(s, F_SETFL, flags);
    return error == 0 ? true : Fail(error);
}

int Recv(Socket s, void* buffer, int count) {
    for (;;) {
        // Returns 0 when the peer has closed; only a negative result is an error.
        const ssize_t n = ::recv(s, buffer, static_cast<size_t>(count), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return FailIo(errno);
    }
}

int Send(Socket s, const void* buffer, int count) {
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(s, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return FailIo(errno);
    }
}

}  // namespace os
