#include <gtest/gtest.h>

#include <atomic>

#include "device/errors.h"
#include "device/threads.h"
#include "os/time.h"
#include "support/caught.h"

namespace {

class CountingThread : public KyThread {
public:
    explicit CountingThread(int32_t maxStarts, uint32_t runMs = 0) : KyThread(maxStarts), m_runMs(runMs) {}
    std::atomic<int> runs{0};

protected:
    void Run() override {
        if (m_runMs)
            os::Sleep(m_runMs);
        ++runs;
    }

private:
    uint32_t m_runMs;
};

TEST(KyThread, StartLimit) {
    CountingThread once(1);
    once.Start();
    EXPECT_EQ(once.Join(), 0);
    const Caught second = Catch([&] { once.Start(); });
    EXPECT_EQ(second.message, "Max threads reached");
    EXPECT_EQ(second.category, 3);
    EXPECT_EQ(second.code, 0x80020002u);
    EXPECT_EQ(once.runs, 1);

    CountingThread many(-1);
    for (int i = 0; i < 5; ++i)
        many.Start();
    many.Join();
    for (int spin = 0; spin < 200 && many.runs < 5; ++spin)
        os::Sleep(1);  // earlier starts finish on their own
    EXPECT_EQ(many.runs, 5);
}

TEST(KyThread, StopEventReleasesOneWait) {
    CountingThread t(1);
    EXPECT_EQ(t.WaitForStop(0), 3);
    t.SignalStop();
    EXPECT_EQ(t.WaitForStop(1000), 0);
    EXPECT_EQ(t.WaitForStop(0), 3);
}

TEST(KyThread, JoinTimesOutOnARunningThreadAndReturnsAtOnceWhenNeverStarted) {
    CountingThread idle(1);
    EXPECT_EQ(idle.Join(), 0);
    CountingThread slow(1, 200);
    slow.Start();
    EXPECT_EQ(slow.Join(5), 3);
    EXPECT_EQ(slow.Join(), 0);
}

// Touches no member once running, so its object may go while it sleeps.
struct Sleeper : KyThread {
    static std::atomic<int> started, done;
    Sleeper() : KyThread(-1) {}
    void Run() override {
        ++started;
        os::Sleep(50);
        ++done;
    }
};
std::atomic<int> Sleeper::started{0};
std::atomic<int> Sleeper::done{0};

TEST(KyThread, DestroyingOrRestartingARunningThreadDoesNotEndTheProgram) {
    Sleeper::started = 0;  // this run's threads only (a repeated run finds the last run's counts)
    Sleeper::done = 0;
    auto* t = new Sleeper;
    t->Start();
    while (Sleeper::started < 1)
        os::Sleep(1);
    t->Start();  // the first thread still runs: it is let go, not joined
    while (Sleeper::started < 2)
        os::Sleep(1);
    delete t;  // and so is the second
    while (Sleeper::done < 2)
        os::Sleep(1);
    SUCCEED();
}

TEST(CriticalSection, IsReentrant) {
    CriticalSection cs;
    CriticalSectionLock outer(&cs);
    CriticalSectionLock inner(&cs);
    SUCCEED();
}

}  // namespace
