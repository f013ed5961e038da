/*
 * Checks the os synchronisation and time wrappers. An auto-reset event lets one zero-timeout wait
 * through per Set, while a manual-reset one stays signalled until Reset. A Set wakes a thread
 * blocked with an infinite timeout. A semaphore counts releases up to its maximum and refuses the
 * rest, and the tick count moves on with Sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "os/sync.h"
#include "os/time.h"

namespace {

TEST(Event, AutoResetReleasesExactlyOneWait) {
    os::Event event;
    // With a zero timeout, Wait only polls, so Timeout here means the event is not signalled.
    EXPECT_EQ(event.Wait(0), os::WaitResult::Timeout);
    event.Set();
    EXPECT_EQ(event.Wait(0), os::WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), os::WaitResult::Timeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    os::Event event(true, false);
    event.Set();
    EXPECT_EQ(event.Wait(0), os::WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), os::WaitResult::Signalled);
    event.Reset();
    EXPECT_EQ(event.Wait(0), os::WaitResult::Timeout);
}

TEST(Event, WakesAWaitingThread) {
    os::Event event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.Wait(os::kInfinite) == os::WaitResult::Signalled; });
    // The short sleep makes it likely that the waiter is already blocked, so the Set exercises a
    // real wake rather than a wait on an event that was set beforehand.
    os::Sleep(5);
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Semaphore, CountsReleasesAndRefusesBeyondMaximum) {
    os::Semaphore sem(0, 2);
    EXPECT_EQ(sem.Wait(0), os::WaitResult::Timeout);
    EXPECT_TRUE(sem.Release());
    EXPECT_TRUE(sem.Release());
    // The third release would take the count past the maximum of 2, so it is refused and the count
    // stays 2.
    EXPECT_FALSE(sem.Release());
    EXPECT_EQ(sem.Count(), 2);
    EXPECT_EQ(sem.Wait(0), os::WaitResult::Signalled);
    EXPECT_EQ(sem.Wait(0), os::WaitResult::Signalled);
    EXPECT_EQ(sem.Wait(1), os::WaitResult::Timeout);
}

TEST(Ticks, AdvanceWithSleep) {
    const uint32_t start = os::GetTickCount();
    os::Sleep(20);
    // Unsigned subtraction keeps the difference right even if the counter wraps between the two
    // reads. The bound of 19 allows a millisecond of tick granularity.
    const uint32_t elapsed = os::GetTickCount() - start;
    EXPECT_GE(elapsed, 19u);
}

}  // namespace
