/*
 * POSIX wrappers for the transports. They provide an eventfd wake counter, non-blocking and close
 * helpers, and loops that move a whole buffer across partial transfers and EINTR. They also
 * convert a microsecond wait to a capped poll timeout.
 */
#include "io_util.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace io {

int MakeWakeFd() {
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void Wake(int fd) {
    if (fd < 0)
        return;
    const uint64_t one = 1;
    ssize_t r = write(fd, &one, sizeof one);
    (void)r;
}

// One read empties the whole eventfd counter, so many Wake calls are drained at once.
void DrainWake(int fd) {
    uint64_t v;
    ssize_t r = read(fd, &v, sizeof v);
    (void)r;
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool WriteAll(int fd, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE.
        const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is taken as a closed peer, which also ends the loop.
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t length) {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = recv(fd, p, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

// Rounds up so a wait never wakes early: 1500 us gives 2 ms. Waits of capMs or more, including
// UINT64_MAX, give capMs.
int PollTimeoutMs(uint64_t us, int capMs) {
    if (us >= uint64_t(capMs) * 1000)
        return capMs;
    return static_cast<int>((us + 999) / 1000);
}

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace io
}  // namespace sim
