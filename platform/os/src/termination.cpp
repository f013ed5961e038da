#include "os/termination.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace os {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::mutex g_mutex;
int g_pipe[2] = {-1, -1};
// The write end as the handler sees it; -1 while none.
volatile sig_atomic_t g_writeEnd = -1;

void OnSignal(int signal) {
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // Non-blocking: a full pipe already holds a request to end.
        (void)!write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

int CatchTerminationSignals() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return -1;
    g_pipe[0] = ends[0];
    g_pipe[1] = ends[1];
    g_writeEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The program's own calls go on as if nothing had happened: the signal is only noted.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    return g_pipe[0];
}

void ReleaseTerminationSignals() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pipe[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
    g_writeEnd = -1;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int TakeTerminationSignal(int fd) {
    int first = 0;
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = read(fd, numbers, sizeof numbers);
        if (n > 0) {
            if (first == 0)
                first = numbers[0];
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return first;
    }
}

}  // namespace os
