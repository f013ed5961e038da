// Threads and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "os/sync.h"
#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

// Wraps a supplied body in a TThread that is made suspended. Its destructor terminates the thread
// and waits for it, so the body never outlives the locals its lambda captures.
class Worker : public TThread {
public:
    explicit Worker(std::function<void(Worker&)> body) : TThread(true), m_body(std::move(body)) {}
    ~Worker() override {
        // Terminate has to come before WaitFor: a body polling Stopped would otherwise loop on and
        // the wait would never return.
        Terminate();
        WaitFor();
    }
    bool Stopped() const { return Terminated(); }
    void Name(const char* name) { NameThreadForDebugging(name); }

protected:
    void Execute() override { m_body(*this); }

private:
    std::function<void(Worker&)> m_body;
};

TEST(ThreadTest, AThreadNeverStartedNeverRunsItsBody) {
    std::atomic<bool> ran{false};
    {
        // The worker leaves scope without Start. The destructor's Terminate and WaitFor must then
        // return without the body ever running.
        Worker worker([&](Worker&) { ran = true; });
    }
    EXPECT_FALSE(ran);
}

class Eager : public TThread {
public:
    Eager() : TThread(false) {}

protected:
    void Execute() override {}
};

TEST(ThreadTest, ThreadsAreMadeSuspended) {
    // Constructing with false asks for a thread that starts at once, and the base constructor
    // refuses that with EThread.
    EXPECT_THROW(Eager(), EThread);
}

TEST(ThreadTest, DeletingARunningThreadTerminatesItAndWaits) {
    os::Event started(true);
    std::atomic<bool> sawTerminate{false};
    auto* worker = new Worker([&](Worker& self) {
        // A long name must not disturb the run; the body goes on to signal and poll as usual.
        self.Name("a-very-long-thread-name");
        started.Set();
        while (!self.Stopped())
            os::Sleep(1);
        sawTerminate = true;
    });
    worker->Start();
    // Waiting for started makes sure the delete below lands while the body is inside its polling
    // loop.
    ASSERT_EQ(started.Wait(10000), os::WaitResult::Signalled);
    // delete runs ~Worker, which sets Terminated and waits. So by the time delete returns, the
    // body has seen Stopped and set sawTerminate.
    delete worker;
    EXPECT_TRUE(sawTerminate);
}

TEST(ThreadTest, ASecondStartRaisesAndAnEscapingExceptionIsKept) {
    Worker worker([](Worker&) { throw std::runtime_error("Log read failure"); });
    worker.Start();
    // A second Start raises, whether or not the first run has already ended.
    EXPECT_THROW(worker.Start(), EThread);
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    // The exception thrown by the body does not escape the thread. It is kept and can be rethrown
    // here with its message intact.
    ASSERT_TRUE(worker.FatalException());
    try {
        std::rethrow_exception(worker.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Log read failure");
    }
}

class TimerTest : public VclTest {};

TEST_F(TimerTest, ATimerTicksWhileEnabledAndNeverReentersItsOwnHandler) {
    TForm* form = new TForm(Application);
    TTimer* timer = New<TTimer>(form, nullptr, QStringLiteral("UpdateTimer"));
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000u);
    int ticks = 0;
    int depth = 0;
    int deepest = 0;
    timer->OnTimer = [&](TObject*) {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        // A box opened by the handler runs a nested loop; the timer's next tick comes meanwhile.
        Application->MessageBox(QStringLiteral("Config read failed"), QStringLiteral("x"), MB_OK);
        --depth;
    };
    // Each time the handler's box is open, the timer is ticked again. That nested tick must not
    // re-enter OnTimer, so ticks and deepest both stay at 1.
    dialogs.whileOpen = [&] { Tick(timer); };
    EXPECT_TRUE(Tick(timer));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(deepest, 1);
    timer->SetEnabled(false);
    // Tick reports false for a disabled timer and the handler is not called.
    EXPECT_FALSE(Tick(timer));
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, RealTicksComeWhenTimersRunByThemselves) {
    // The timer fires on its own here, with a 5 ms interval. At the end it is set back to manual,
    // the mode the other timer test drives with Tick.
    TTimer::SetManual(false);
    TForm* form = new TForm(Application);
    TTimer* timer = New<TTimer>(form, nullptr, QStringLiteral("Timer"));
    timer->SetInterval(5);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    EXPECT_TRUE(timer->Running());
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 2; }, 10000));
    timer->SetEnabled(false);
    EXPECT_FALSE(timer->Running());
    TTimer::SetManual(true);
}

}  // namespace
