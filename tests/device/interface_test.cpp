// The link base: the placeholder, the timed read loop and the monitor reports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "device/interface.h"
#include "device/monitor.h"
#include "support/caught.h"
#include "support/memory_link.h"

namespace {

TEST(CInterface, PlaceholderRefusesEveryTransfer) {
    CInterface link;
    EXPECT_EQ(link.GetName(), "Interface");
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.GetLinkType(), kLinkPlaceholder);
    uint8_t buffer[6];
    const std::function<void()> calls[] = {
        [&] { link.ReadExact(buffer, 6); },
        [&] { link.ReadTimed(buffer, 6, 10); },
        [&] { link.Read(buffer, 6); },
        [&] { link.ReadWithTimeout(buffer, 6, 10); },
        [&] { link.Write(buffer, 6); },
        [&] { link.WriteReported(buffer, 6); },
        [&] { link.Close(); },
    };
    for (const auto& call : calls) {
        const Caught c = Catch(call);
        EXPECT_EQ(c.category, 5);
        EXPECT_EQ(c.code, 0x80020007u);
        EXPECT_EQ(c.message, "Connection not established");
    }
    EXPECT_FALSE(Catch([&] { link.Open(); }).thrown);  // nothing to open, nothing to refuse
    link.Reset();
}

TEST(CInterface, ReadExactCollectsPiecesAndReportsAShortfall) {
    MemoryLink link;
    link.Open();
    link.maxPerRead = 2;
    link.Feed({1, 2, 3, 4, 5, 6, 7});
    uint8_t buffer[6] = {};
    EXPECT_EQ(link.ReadExact(buffer, 6), 6);
    EXPECT_EQ(buffer[5], 6);

    // Five of six bytes, then nothing: the bytes that came stay in the buffer.
    link.Feed({8, 9, 10, 11});
    std::memset(buffer, 0, sizeof buffer);
    const Caught c = Catch([&] { link.ReadExact(buffer, 6); });
    EXPECT_EQ(c.code, 0x80020009u) << c;
    EXPECT_EQ(c.message, "Interface read timeout: 5 bytes read successfully");
    const uint8_t expected[6] = {7, 8, 9, 10, 11, 0};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 6));
}

TEST(CInterface, OpenOnAConnectedLinkIsRefused) {
    MemoryLink link;
    link.Open();
    const Caught c = Catch([&] { link.Open(); });
    EXPECT_EQ(c.category, 5);
    EXPECT_EQ(c.code, 0x80020006u);
    EXPECT_EQ(c.message, "Interface already connected");
}

// Keeps what a flush sends.
class CapturingMonitor : public KyMonitor {
public:
    ~CapturingMonitor() override { MonitorThread::Unregister(this); }
    // Taking and sending under one lock keeps the records in order when the monitor thread
    // flushes at the same time as the test.
    void Flush() override {
        std::lock_guard<std::mutex> lock(m_flushMutex);
        KyMonitor::Flush();
    }
    void Send(const std::string& bytes) override {
        std::lock_guard<std::mutex> lock(m_sentMutex);
        m_sent += bytes;
    }
    // The records sent so far, as (type, data) pairs.
    std::vector<std::pair<int, std::string>> Records() {
        Flush();
        std::lock_guard<std::mutex> lock(m_sentMutex);
        std::vector<std::pair<int, std::string>> records;
        for (size_t at = 0; at + 9 <= m_sent.size();) {
            uint32_t length;
            std::memcpy(&length, m_sent.data() + at, 4);
            records.emplace_back(uint8_t(m_sent[at + 8]), m_sent.substr(at + 9, length - 5));
            at += 4 + length;
        }
        return records;
    }

private:
    std::mutex m_flushMutex;
    std::mutex m_sentMutex;
    std::string m_sent;
};

TEST(CInterface, AnAttachedMonitorRecordsTheLinkTraffic) {
    auto monitor = std::make_shared<CapturingMonitor>();
    MemoryLink link;
    link.SetMonitor(monitor);
    link.Open();  // opens the monitor with the link's name
    EXPECT_TRUE(monitor->IsOpen());
    link.WriteReported("\x01\x02\x03", 3);
    link.Feed({9, 8});
    uint8_t buffer[2];
    link.ReadExact(buffer, 2);
    link.Close();

    const auto records = monitor->Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].first, kMonitorName);
    EXPECT_NE(records[0].second.find(" Name:Memory"), std::string::npos) << records[0].second;
    EXPECT_EQ(records[1], std::make_pair(int(kMonitorOpened), std::string()));
    EXPECT_EQ(records[2], std::make_pair(int(kMonitorWritten), std::string("\x01\x02\x03")));
    EXPECT_EQ(records[3], std::make_pair(int(kMonitorRead), std::string("\x09\x08")));
    EXPECT_EQ(records[4], std::make_pair(int(kMonitorClosed), std::string()));

    // Attached but closed: nothing is recorded.
    link.Open();
    monitor->Close();
    link.WriteReported("\x04", 1);
    EXPECT_EQ(monitor->Records().size(), 7u);  // the second name line and "opened" only
}

}  // namespace
