// The communication monitor: records, flushing, the monitor thread's life.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

#include "device/errors.h"
#include "device/monitor.h"
#include "device/monitor_socket.h"
#include "os/sync.h"
#include "os/time.h"

namespace {

// A monitor whose Send can be made to signal on entry, block until released, or throw, so tests
// can catch the monitor thread in the middle of a flush or make a send fail.
class TestMonitor : public KyMonitor {
public:
    // Unregistering here, before KyMonitor's own destructor runs, stops the monitor thread from
    // flushing into a half-destroyed object.
    ~TestMonitor() override { MonitorThread::Unregister(this); }
    void Send(const std::string& bytes) override {
        if (enterSend)
            enterSend->Set();
        if (leaveSend)
            leaveSend->Wait(os::kInfinite);
        if (failSend)
            throw KyException("viewer gone");
        // Send is called from the monitor thread while the test reads through Sent, so both lock
        // this mutex.
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(bytes);
    }
    std::vector<std::string> Sent() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::vector<std::string> sent;
    bool failSend = false;
    // Both events are optional; with them null, Send neither signals nor waits.
    os::Event* enterSend = nullptr;
    os::Event* leaveSend = nullptr;
};

// Each record is a four-byte little-endian length, a four-byte tick count, a type byte and the
// data; the length counts everything after itself, so 3 data bytes give 4 + 1 + 3 = 8 and a
// 12-byte record.
TEST(Monitor, RecordLayout) {
    TestMonitor m;
    MonitorThread::Unregister(&m);  // flushed by the test alone
    const uint32_t before = os::GetTickCount();
    m.OnRead("\x01\x02\x03", 3);
    m.Flush();
    const auto sent = m.Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 12u);
    EXPECT_EQ(sent[0].substr(0, 4), std::string("\x08\x00\x00\x00", 4));
    uint32_t tick;
    std::memcpy(&tick, sent[0].data() + 4, 4);
    // Unsigned subtraction keeps this right even if the tick counter wraps between the two
    // readings.
    EXPECT_LE(tick - before, 1000u);
    EXPECT_EQ(sent[0].substr(8), "\x04\x01\x02\x03");

    m.OnWrite("ab", 2);
    m.OnOpen();
    m.OnClose();
    m.Text("hi");
    m.Flush();
    // Records follow each other without gaps: "ab" makes an 11-byte record, so the next starts at
    // 11 with its tick at 15; the two empty records are 9 bytes each, putting their ticks at 24
    // and 33.
    EXPECT_EQ(m.Sent()[1], std::string("\x07\x00\x00\x00", 4) + m.Sent()[1].substr(4, 4) +
                               "\x05"
                               "ab" +
                               std::string("\x05\x00\x00\x00", 4) + m.Sent()[1].substr(15, 4) + "\x02" +
                               std::string("\x05\x00\x00\x00", 4) + m.Sent()[1].substr(24, 4) + "\x03" +
                               std::string("\x07\x00\x00\x00", 4) + m.Sent()[1].substr(33, 4) +
                               "\x06"
                               "hi");
}

// Open records a name line holding a timestamp with milliseconds and the given name, and its
// length field counts the text plus the 5 bytes of tick and type.
TEST(Monitor, OpenWritesANameLine) {
    TestMonitor m;
    EXPECT_FALSE(m.IsOpen());
    m.Open("USB");
    EXPECT_TRUE(m.IsOpen());
    m.Flush();
    const std::string record = m.Sent().at(0);
    EXPECT_EQ(uint8_t(record[8]), kMonitorName);
    const std::string text = record.substr(9);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(DT:\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3} Name:USB)")))
        << text;
    uint32_t length;
    std::memcpy(&length, record.data(), 4);
    EXPECT_EQ(length, text.size() + 5);
}

// A send that throws loses the records it carried: the later flush finds nothing, and the
// exception never reaches the caller of Flush.
TEST(Monitor, FlushSendsOnlyRecordsAndSwallowsErrors) {
    TestMonitor m;
    MonitorThread::Unregister(&m);  // flushed by the test alone
    m.Flush();
    EXPECT_TRUE(m.Sent().empty());  // nothing recorded: nothing sent, no connection
    m.failSend = true;
    m.Text("lost");
    m.Flush();  // raises nothing
    m.failSend = false;
    m.Flush();
    EXPECT_TRUE(m.Sent().empty());  // the records of a failed send are gone
}

// Constructing a monitor registers it, which starts the shared monitor thread on the first
// registration; the thread stops and is joined when the last monitor leaves, and a later monitor
// gets a new thread with a different id.
TEST(Monitor, TheThreadLivesWhileMonitorsAreRegistered) {
    EXPECT_EQ(MonitorThread::Current(), nullptr);
    auto first = std::make_unique<TestMonitor>();
    MonitorThread* thread = MonitorThread::Current();
    ASSERT_NE(thread, nullptr);
    const uint32_t id = thread->ThreadId();
    auto second = std::make_unique<TestMonitor>();
    EXPECT_EQ(MonitorThread::Current(), thread);
    first.reset();
    EXPECT_EQ(MonitorThread::Current(), thread);
    second.reset();
    EXPECT_EQ(MonitorThread::Current(), nullptr);  // stopped and joined

    TestMonitor third;
    ASSERT_NE(MonitorThread::Current(), nullptr);
    EXPECT_NE(MonitorThread::Current()->ThreadId(), id);

    // Close unregisters; Open registers again; unknown monitors change nothing.
    third.Close();
    EXPECT_EQ(MonitorThread::Current(), nullptr);
    // Unregistering a monitor that is no longer registered changes nothing and does not restart
    // the thread.
    MonitorThread::Unregister(&third);
    EXPECT_EQ(MonitorThread::Current(), nullptr);
    third.Open("again");
    EXPECT_TRUE(MonitorThread::IsRegistered(&third));
    TestMonitor other;
    other.Close();
    MonitorThread::Unregister(&other);
    EXPECT_TRUE(MonitorThread::IsRegistered(&third));
}

TEST(Monitor, TheThreadFlushesAndADyingMonitorWaitsForItsFlush) {
    os::Event entered(false, false), leave(true, false);
    auto monitor = std::make_unique<TestMonitor>();
    TestMonitor* m = monitor.get();
    m->enterSend = &entered;
    m->leaveSend = &leave;
    m->Text("tick");
    // No Flush is called here, so only the monitor thread can set entered; three flush intervals
    // leave room for its timing.
    ASSERT_EQ(entered.Wait(3 * MonitorThread::kFlushIntervalMs), os::WaitResult::Signalled);

    // The monitor thread is inside Send; destroying the monitor must wait until it is out.
    std::atomic<bool> destroyed{false};
    std::thread killer([&] {
        monitor.reset();
        destroyed = true;
    });
    // After 30 ms the destructor must still be blocked, because the monitor thread has not yet
    // left Send.
    os::Sleep(30);
    EXPECT_FALSE(destroyed);
    leave.Set();
    killer.join();
    EXPECT_TRUE(destroyed);
    // Destroying the last registered monitor also stops the monitor thread.
    EXPECT_EQ(MonitorThread::Current(), nullptr);
}

// Flushing with nothing recorded makes no connection; with records and no viewer listening, the
// failed connection is absorbed and the records are dropped.
TEST(Monitor, MonitorSocketWithoutAViewerDropsItsRecords) {
    MonitorSocket monitor("127.0.0.1");
    monitor.Flush();  // nothing recorded: no connection is tried
    monitor.Open("USB");
    monitor.Text("to nobody");
    monitor.Flush();  // connecting fails (or a viewer takes it): either way nothing is raised
    monitor.Close();
    EXPECT_FALSE(monitor.IsOpen());
}

}  // namespace
