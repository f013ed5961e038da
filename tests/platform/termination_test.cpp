#include "os/termination.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

sighandler_t CurrentHandler(int signal) {
    struct sigaction now = {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

TEST(TerminationSignals, EachSignalIsNotedOnThePipeAndTheFirstOneCounts) {
    const int fd = os::CatchTerminationSignals();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os::CatchTerminationSignals(), fd);  // one pipe per process
    EXPECT_EQ(os::TakeTerminationSignal(fd), 0);

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(raise(signal), 0);  // the process goes on
        EXPECT_EQ(os::TakeTerminationSignal(fd), signal);
        EXPECT_EQ(os::TakeTerminationSignal(fd), 0);  // taken
    }
    raise(SIGHUP);
    raise(SIGTERM);
    EXPECT_EQ(os::TakeTerminationSignal(fd), SIGHUP);

    os::ReleaseTerminationSignals();
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        EXPECT_EQ(CurrentHandler(signal), SIG_DFL) << signal;

    // Caught again after a release, on a pipe of its own.
    const int again = os::CatchTerminationSignals();
    ASSERT_GE(again, 0);
    raise(SIGINT);
    EXPECT_EQ(os::TakeTerminationSignal(again), SIGINT);
    os::ReleaseTerminationSignals();
}

TEST(TerminationSignals, ManySignalsNeverBlockTheProcess) {
    const int fd = os::CatchTerminationSignals();
    ASSERT_GE(fd, 0);
    // Far more than the pipe holds: the handler drops what does not fit.
    for (int k = 0; k < 200000; ++k)
        raise(SIGTERM);
    EXPECT_EQ(os::TakeTerminationSignal(fd), SIGTERM);
    os::ReleaseTerminationSignals();
}

}  // namespace
