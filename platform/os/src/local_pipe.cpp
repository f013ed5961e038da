/*
 * Local named pipes as Unix stream sockets in the user's runtime folder, one message per
 * connection: a client connects, sends bytes ending in a NUL and closes. LocalPipePath turns a
 * name into the socket path, and SendPipeMessage is the whole client side. LocalPipeServer holds
 * the listening socket and a lock file beside it that decides which server owns the name. It also
 * holds a pipe that Shutdown writes to, so that a waiting Next, or a read in progress, returns.
 * Listen must succeed before Next yields messages.
 */
#include "os/local_pipe.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/error.h"
#include "os/paths.h"

namespace os {

namespace {

// Milliseconds left until deadline (kInfinite: no deadline), as a poll() time-out.
int PollTimeout(uint64_t deadline) {
    // UINT64_MAX is Deadline's mark for kInfinite, and -1 makes poll wait without limit.
    if (deadline == UINT64_MAX)
        return -1;
    const uint64_t now = GetTickCount64();
    if (now >= deadline)
        return 0;
    const uint64_t left = deadline - now;
    // poll takes an int, so a longer wait is capped at about 24.8 days; each caller loops and
    // polls again after it.
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

uint64_t Deadline(uint32_t milliseconds) {
    // Uses the 64-bit tick, so a deadline never wraps: 500 ms at tick 1000 gives 1500.
    return milliseconds == kInfinite ? UINT64_MAX : GetTickCount64() + milliseconds;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // sun_path must also hold the NUL that memcpy copies with size + 1, so a path as long as
    // sun_path is refused.
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Writes all bytes to a non-blocking socket within the deadline.
bool SendAll(int fd, const uint8_t* data, size_t size, uint64_t deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished reader into EPIPE instead of SIGPIPE. MSG_DONTWAIT leaves
        // every wait to the poll below, which keeps to the deadline.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return FailWithErrno(errno);
        pollfd p{fd, POLLOUT, 0};
        const int timeout = PollTimeout(deadline);
        // The deadline is checked only once a send would block, so bytes that go out at once are
        // sent even after it has passed.
        if (timeout == 0)
            return FailWithError(kErrorTimeout);
        if (poll(&p, 1, timeout) < 0 && errno != EINTR)
            return FailWithErrno(errno);
    }
    return true;
}

}  // namespace

std::string LocalPipePath(const std::string& name) {
    // A name with '/' in it, or one of the dot names, would reach outside the runtime folder or
    // name the folder itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        FailWithError(kErrorInvalidName);
        return std::string();
    }
    const std::string dir = RuntimeDir();
    if (dir.empty())
        return std::string();
    std::string path = dir + "/" + name;
    sockaddr_un address;
    if (!FillAddress(path, &address)) {
        FailWithError(kErrorInvalidName);
        return std::string();
    }
    return path;
}

PipeSendResult SendPipeMessage(const std::string& name, const void* data, size_t size, uint32_t timeoutMs) {
    const std::string path = LocalPipePath(name);
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return PipeSendResult::kFailed;
    // Non-blocking, so connecting to a Unix socket whose queue of waiting clients is full fails at
    // once with EAGAIN instead of waiting.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailWithErrno(errno);
        return PipeSendResult::kFailed;
    }
    const uint64_t deadline = Deadline(timeoutMs);
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        close(fd);
        switch (error) {
            case ENOENT:
            case ECONNREFUSED:
            case ENOTSOCK:
                // No socket, or one whose server is gone: nobody serves the pipe.
                FailWithError(kErrorFileNotFound);
                return PipeSendResult::kNoServer;
            case EAGAIN:
                // The server's queue of waiting clients is full.
                FailWithError(kErrorPipeBusy);
                return PipeSendResult::kBusy;
            default:
                FailWithErrno(error);
                return PipeSendResult::kFailed;
        }
    }
    // The reader takes a message only up to a NUL, so data must hold its terminator.
    const bool sent = SendAll(fd, static_cast<const uint8_t*>(data), size, deadline);
    const uint32_t error = GetLastError();
    close(fd);
    if (!sent) {
        SetLastError(error);
        return PipeSendResult::kFailed;
    }
    return PipeSendResult::kSent;
}

PipeReadResult ReadPipeMessage(int fd, uint32_t timeoutMs, int wakeFd, std::string* message) {
    message->clear();
    char buffer[kPipeMessageLimit];
    size_t got = 0;
    const uint64_t deadline = Deadline(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int timeout = PollTimeout(deadline);
        const int n = poll(p, wakeFd >= 0 ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailWithErrno(errno);
            return PipeReadResult::kError;
        }
        // Checked before the time-out and the data, so a shutdown wins even when message bytes
        // arrived at the same moment.
        if (wakeFd >= 0 && (p[1].revents & POLLIN))
            return PipeReadResult::kShutdown;
        if (n == 0) {
            FailWithError(kErrorTimeout);
            return PipeReadResult::kTimeout;
        }
        if ((p[0].revents & POLLNVAL) != 0) {
            FailWithError(kErrorInvalidHandle);
            return PipeReadResult::kError;
        }
        const ssize_t r = recv(fd, buffer + got, sizeof buffer - got, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            FailWithErrno(errno);
            return PipeReadResult::kError;
        }
        if (r == 0) {
            // The client closed: a message without its NUL is not taken.
            FailWithError(kErrorBrokenPipe);
            // kEmpty is a client that sent nothing; kRefused is one that sent a partial message.
            return got == 0 ? PipeReadResult::kEmpty : PipeReadResult::kRefused;
        }
        // Bytes after the first NUL in the same read are dropped. The message is everything before
        // that NUL, including earlier reads.
        const void* nul = std::memchr(buffer + got, 0, static_cast<size_t>(r));
        if (nul) {
            message->assign(buffer, static_cast<const char*>(nul) - buffer);
            return PipeReadResult::kMessage;
        }
        got += static_cast<size_t>(r);
        // E.g. with a limit of 4, the bytes "abcd" with no NUL fill the buffer and are refused
        // with kErrorMoreData. recv never asks for more than the room left.
        if (got == sizeof buffer) {
            FailWithError(kErrorMoreData);
            return PipeReadResult::kRefused;
        }
    }
}

LocalPipeServer::LocalPipeServer(std::string name) : m_name(std::move(name)) {
    // Without the wake pipe both ends are -1. Shutdown then only sets the flag, and poll ignores
    // the negative descriptor, so a waiting Next notices shutdown only once its poll ends.
    if (pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakeFds[0] = m_wakeFds[1] = -1;
}

LocalPipeServer::~LocalPipeServer() {
    Shutdown();
    CloseSocket();
    CloseFd(m_wakeFds[0]);
    CloseFd(m_wakeFds[1]);
}

void LocalPipeServer::CloseSocket() {
    if (m_listenFd >= 0) {
        CloseFd(m_listenFd);
        // Still holding the name: the socket file is ours to remove.
        unlink(m_path.c_str());
    }
    CloseFd(m_lockFd);
}

bool LocalPipeServer::IsListening() const {
    return m_listenFd >= 0;
}

bool LocalPipeServer::Listen() {
    if (m_listenFd >= 0)
        return true;
    const std::string path = LocalPipePath(m_name);
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return false;
    m_path = path;

    // The name belongs to whoever holds the lock beside it; a socket file without a holder was
    // left by a server that is gone and is replaced.
    const std::string lockPath = path + ".lock";
    m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return FailWithErrno(errno);
    // LOCK_NB: if a live server holds the name, this fails at once with kErrorPipeBusy.
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        CloseFd(m_lockFd);
        return error == EWOULDBLOCK ? FailWithError(kErrorPipeBusy) : FailWithErrno(error);
    }
    // With the lock held, any socket file still there is stale, and bind would fail with
    // EADDRINUSE while it exists.
    unlink(path.c_str());

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        CloseFd(m_lockFd);
        return FailWithErrno(error);
    }
    // The runtime folder is the user's alone; the socket itself is made 0600 before anyone can be
    // told of it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
        // This is the errno of whichever of bind, chmod or listen failed. The socket file is
        // removed and the lock is released, so a later Listen can try again.
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        CloseFd(m_lockFd);
        return FailWithErrno(error);
    }
    // From here this server holds the name. When the queue of waiting clients (8, as asked of
    // listen) is full, SendPipeMessage reports kBusy.
    m_listenFd = fd;
    return true;
}

PipeReadResult LocalPipeServer::Next(std::string* message, uint32_t waitMs, uint32_t readTimeoutMs) {
    message->clear();
    // Once Shutdown has run, every later Next returns kShutdown; nothing here clears the flag.
    if (m_shutdown)
        return PipeReadResult::kShutdown;
    if (m_listenFd < 0) {
        FailWithError(kErrorInvalidHandle);
        return PipeReadResult::kError;
    }
    const uint64_t deadline = Deadline(waitMs);
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        const int n = poll(p, 2, PollTimeout(deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailWithErrno(errno);
            return PipeReadResult::kError;
        }
        if (m_shutdown || (p[1].revents & POLLIN))
            return PipeReadResult::kShutdown;
        if (n == 0) {
            FailWithError(kErrorTimeout);
            return PipeReadResult::kTimeout;
        }
        // The client is made non-blocking for ReadPipeMessage's recv loop. ECONNABORTED is a
        // client that left before it was accepted, and the wait goes on under the same deadline.
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: pause, so a serving loop does not spin.
            FailWithErrno(errno);
            Sleep(10);
            return PipeReadResult::kError;
        }
        // readTimeoutMs bounds a slow client apart from waitMs, and the wake pipe lets Shutdown
        // end a read in progress.
        const PipeReadResult result = ReadPipeMessage(client, readTimeoutMs, m_wakeFds[0], message);
        close(client);
        return result;
    }
}

void LocalPipeServer::Shutdown() {
    // Set before the write, so a Next that is woken by the byte, or is already between polls, sees
    // the flag.
    m_shutdown = true;
    if (m_wakeFds[1] >= 0) {
        const char byte = 1;
        // The byte stays unread, so every later poll wakes too; a full pipe already wakes it.
        ssize_t ignored = write(m_wakeFds[1], &byte, 1);
        (void)ignored;
    }
}

}  // namespace os
