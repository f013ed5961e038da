// Pipe messages as the capture program's server reads them: any bytes a client may write on one
// connection, then the end of its stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "os/local_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    // Whatever fits the socket's buffer at once; a client writes a message in one go.
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fds[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    shutdown(fds[1], SHUT_WR);
    std::string message;
    const os::PipeReadResult r = os::ReadPipeMessage(fds[0], 1000, -1, &message);
    close(fds[0]);
    close(fds[1]);

    // A message is the bytes before the first NUL, found within the first 256 bytes.
    const size_t window = sent < os::kPipeMessageLimit ? sent : os::kPipeMessageLimit;
    const void* nul = window ? std::memchr(data, 0, window) : nullptr;
    if (nul) {
        const size_t k = size_t(static_cast<const uint8_t*>(nul) - data);
        if (r != os::PipeReadResult::kMessage || message.size() != k ||
            std::memcmp(message.data(), data, k) != 0)
            std::abort();
    } else {
        const os::PipeReadResult expected =
            sent == 0 ? os::PipeReadResult::kEmpty : os::PipeReadResult::kRefused;
        if (r != expected || !message.empty())
            std::abort();
    }
    return 0;
}
