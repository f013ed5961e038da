// One device served on USB (the simulated driver over its socket) and on TCP at once, as when the
// main program watches it over the network while a capture program streams over USB: each link
// gets its own replies and nothing else, a transfer streams to the link that started it, and the
// trace names the link of each request and of each link closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/transports.h"
#include "sim_test_util.h"
#include "support/temp_dir.h"
#include "transport_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

const char kSt001Reply[] = "00 00 06 02 07 00 00 00 00";

class SimLinks : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_usbServer.Start(&error)) << error;
        ASSERT_TRUE(m_tcpServer.Start(&error)) << error;
        ASSERT_TRUE(m_driver.Load());
        ASSERT_EQ(Descriptions(m_driver.api), std::vector<std::string>{"Kestrivane A"});
        ASSERT_EQ(m_driver.api.Open(0, &m_usb), FT_OK);
        ASSERT_EQ(m_driver.api.SetTimeouts(m_usb, kReplyMs, kReplyMs), FT_OK);
        m_tcp = ConnectTcp(m_tcpServer.Port());
        ASSERT_GE(m_tcp, 0);
        ASSERT_TRUE(WaitFor([&] { return dev.EndpointOf(sim::LinkKind::Tcp).IsLinkOpen(); }));
    }
    void TearDown() override {
        if (m_usb)
            m_driver.api.Close(m_usb);
        if (m_tcp >= 0)
            close(m_tcp);
    }

    std::vector<uint8_t> UsbRead(size_t n) {
        std::vector<uint8_t> bytes(n);
        uint32_t got = 0;
        EXPECT_EQ(m_driver.api.Read(m_usb, bytes.data(), uint32_t(n), &got), FT_OK);
        bytes.resize(got);
        return bytes;
    }
    void UsbWrite(const std::vector<uint8_t>& payload) {
        auto frame = sim::MakeFrame(payload);
        uint32_t written = 0;
        EXPECT_EQ(m_driver.api.Write(m_usb, frame.data(), uint32_t(frame.size()), &written), FT_OK);
    }
    // The payload of the next frame on a link (empty when none came whole).
    static std::vector<uint8_t> Payload(const std::function<std::vector<uint8_t>(size_t)>& read) {
        auto bytes = read(7);
        if (bytes.size() != 7)
            return {};
        const auto rest = read(sim::GetBe16(&bytes[5]) + 2u);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        const auto parsed = sim::ParseFrame(bytes.data(), bytes.size());
        return parsed.status == sim::ParsedFrame::Ok && parsed.skipped == 0 ? parsed.payload
                                                                            : std::vector<uint8_t>();
    }
    std::string UsbAsk(const std::vector<uint8_t>& payload) {
        UsbWrite(payload);
        return ToHex(Payload([&](size_t n) { return UsbRead(n); }));
    }
    std::string TcpAsk(const std::vector<uint8_t>& payload) {
        const auto frame = sim::MakeFrame(payload);
        EXPECT_EQ(write(m_tcp, frame.data(), frame.size()), ssize_t(frame.size()));
        return ToHex(Payload([&](size_t n) { return ReadFd(m_tcp, n, kReplyMs); }));
    }
    // Reads `count` whole blocks from USB (a hundred a read at most) and checks that they follow
    // on from block `first`.
    void ExpectUsbBlocks(uint32_t first, size_t count) {
        for (size_t k = 0; k < count; k += 100) {
            const size_t n = std::min<size_t>(100, count - k);
            const auto bytes = UsbRead(n * sim::kBlockBytes);
            ASSERT_EQ(bytes.size(), n * sim::kBlockBytes);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* b = &bytes[i * sim::kBlockBytes];
                ASSERT_EQ(b[0], sim::kBlockMarker) << k + i;
                ASSERT_EQ(b[1] | b[2] << 8 | b[3] << 16, int(first + k + i)) << k + i;
            }
        }
    }
    // Every link-closed entry of the trace, as the log writes it, and the links of every request.
    std::vector<std::string> ClosedLinks() const {
        std::vector<std::string> lines;
        for (const auto& e : dev.Trace())
            if (e.kind == sim::TraceKind::LinkClosed)
                lines.push_back(sim::FormatTraceEntry(e).substr(18));
        return lines;
    }
    std::vector<std::string> RequestLinks() const {
        std::vector<std::string> links;
        for (const auto& e : dev.Trace())
            if (e.kind == sim::TraceKind::Read || e.kind == sim::TraceKind::Procedure)
                links.push_back(std::to_string(e.number) + " " + sim::LinkKindName(e.link));
        return links;
    }

    TempDir m_dir;
    ScopedEnv m_env{"KESTRIVANE_SIM_USB", m_dir.File("usb")};
    SimDevice dev;  // manual clock, fast pacing: blocks as fast as the USB host takes them
    sim::UsbServer m_usbServer{m_dir.File("usb"), {{"Kestrivane A", "", &dev}}};
    sim::TcpServer m_tcpServer{dev, 0};
    Driver m_driver;
    FT_HANDLE m_usb = nullptr;
    int m_tcp = -1;
};

// The TCP client reads all along and asks nothing: it gets nothing of the USB host's exchanges.
TEST_F(SimLinks, AUsbCaptureBesideATcpClientThatReads) {
    std::atomic<bool> reading{true};
    std::vector<uint8_t> tcpGot;
    std::thread tcpReader([&] {
        while (reading) {
            const auto bytes = ReadFd(m_tcp, 1 << 16, 20);
            tcpGot.insert(tcpGot.end(), bytes.begin(), bytes.end());
        }
    });
    EXPECT_EQ(UsbAsk(sim::ReadRequest(sim::kST001, 0, 6)), kSt001Reply);
    EXPECT_EQ(UsbAsk(Mf305(0, 400)), "00 00 05 09 31 00 00 00");
    ExpectUsbBlocks(0, 400);
    EXPECT_EQ(UsbAsk(Mf305(0, 0)), "00 00 05 09 31 00 00 00");
    reading = false;
    tcpReader.join();
    EXPECT_TRUE(tcpGot.empty()) << tcpGot.size() << " bytes";
    EXPECT_EQ(RequestLinks(), (std::vector<std::string>{"1 usb", "2353 usb", "2353 usb"}));
}

// During a USB capture the TCP host reads the status, then tries a transfer of its own and stops
// it: each answer comes on TCP at once and alone, and the USB stream goes on untouched until its
// own stop. Each link closed is logged under its own name.
TEST_F(SimLinks, ATcpStatusReadDuringAUsbCapture) {
    EXPECT_EQ(UsbAsk(Mf305(0, -1)), "00 00 05 09 31 00 00 00");
    ExpectUsbBlocks(0, 50);

    const std::string status = TcpAsk(sim::ReadRequest(sim::kMT302, 0, 40));
    EXPECT_EQ(status.substr(0, 8), "00 00 28");
    EXPECT_EQ(status.size(), 43u * 3 - 1);
    EXPECT_EQ(TcpAsk(Mf305(0, -1)), "00 00 04 09 31 00 03");    // another link streams: refused
    EXPECT_EQ(TcpAsk(Mf305(0, 0)), "00 00 05 09 31 00 00 00");  // a stop of nothing of TCP's
    EXPECT_EQ(TcpAsk(sim::ReadRequest(sim::kST001, 0, 6)), kSt001Reply);
    EXPECT_TRUE(ReadFd(m_tcp, 1, 100).empty());  // nothing else came on TCP
    EXPECT_TRUE(dev.IsStreaming());

    ExpectUsbBlocks(50, 50);
    EXPECT_EQ(UsbAsk(Mf305(0, 0)), "00 00 05 09 31 00 00 00");
    EXPECT_FALSE(dev.IsStreaming());
    EXPECT_EQ(RequestLinks(), (std::vector<std::string>{"2353 usb", "2350 tcp", "2353 tcp", "2353 tcp",
                                                        "1 tcp", "2353 usb"}));

    close(m_tcp);
    m_tcp = -1;
    ASSERT_TRUE(WaitFor([&] { return ClosedLinks().size() == 1; }));
    m_driver.api.Close(m_usb);
    m_usb = nullptr;
    ASSERT_TRUE(WaitFor([&] { return ClosedLinks().size() == 2; }));
    EXPECT_EQ(ClosedLinks(), (std::vector<std::string>{"link-closed link=tcp", "link-closed link=usb"}));
}

}  // namespace
