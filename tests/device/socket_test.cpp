// The TCP link against a scripted device on a loopback port.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device/interface_socket.h"
#include "device/protocol_simple_c12.h"
#include "peers.h"
#include "support/caught.h"

namespace {

// A loopback port on which nobody listens.
int UnusedPort() {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is closed without ever listening, so a later connect to that port is refused.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
}

TEST(SocketLink, NameAndTimeouts) {
    // The name is the host and port joined by a colon. A link built with no arguments shows an
    // empty host and port -1. Both time-outs start at 4000.
    InterfaceSocket link("192.168.1.20", 8080);
    EXPECT_EQ(link.GetName(), "192.168.1.20:8080");
    EXPECT_EQ(link.GetLinkType(), kLinkTcp);
    EXPECT_EQ(link.GetReadTimeout(), 4000);
    EXPECT_EQ(link.GetWriteTimeout(), 4000);
    InterfaceSocket unset;
    EXPECT_EQ(unset.GetName(), ":-1");
    link.Close();  // never opened: nothing happens
}

TEST(SocketLink, TablesTravelIn1388ByteChunks) {
    TableDevice device;
    auto peer = StreamPeer::Tcp(device.AsResponder());
    // The protocol gets the address of current, not the link, and reaches the link through that
    // pointer. owner is declared before protocol, so the link outlives it.
    CInterface* current = new InterfaceSocket("127.0.0.1", peer->Port());
    std::unique_ptr<CInterface> owner(current);
    ProtocolSimpleC12 protocol(&current);
    EXPECT_EQ(protocol.GetRequestDelay(), 1);
    protocol.Open();
    std::vector<uint8_t> data(5000);
    protocol.ReadTableAt(2351, 0, 5000, data.data());
    for (uint32_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], TableDevice::ByteAt(2351, i)) << i;
    std::vector<uint8_t> image(3000, 0x5A);
    protocol.WriteTable(2548, 3000, image.data());

    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 7u);
    // A 5000-byte read goes out in chunks of 1388: 3 × 1388 = 4164, which leaves 836. A 3000-byte
    // write goes in chunks of 1382: 2 × 1382 = 2764, which leaves 236. The device logs the four
    // reads first, then the three writes.
    const uint32_t counts[] = {1388, 1388, 1388, 836, 1382, 1382, 236};
    const uint32_t offsets[] = {0, 1388, 2776, 4164, 0, 1382, 2764};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(requests[i].count, counts[i]) << i;
        EXPECT_EQ(requests[i].offset, offsets[i]) << i;
        EXPECT_TRUE(requests[i].crcOk);
    }
    // Request 4 is the first write chunk, so it carries the first 1382 bytes of the image.
    EXPECT_EQ(requests[4].data, std::vector<uint8_t>(1382, 0x5A));
}

TEST(SocketLink, ASilentDeviceIsASocketReadTimeout) {
    // The responder returns an empty Answer, so no request is ever answered.
    auto peer = StreamPeer::Tcp([](const c12::Request&) { return Answer{}; });
    CInterface* current = new InterfaceSocket("127.0.0.1", peer->Port());
    std::unique_ptr<CInterface> owner(current);
    ProtocolSimpleC12 protocol(&current);
    protocol.SetTimeout(30);
    protocol.Open();
    uint8_t buffer[4];
    Caught c = Catch([&] { protocol.ReadTable(1, 4, buffer); });
    EXPECT_EQ(c.category, 6) << c;
    EXPECT_EQ(c.code, 0x8002000eu);
    EXPECT_EQ(c.message, "Socket Read Timeout");

    // The same time-out code comes from the link alone, with no protocol in between.
    current->SetReadTimeout(20);
    c = Catch([&] { current->ReadExact(buffer, 4); });
    EXPECT_EQ(c.code, 0x8002000eu) << c;
}

TEST(SocketLink, APeerThatClosesIsReported) {
    // The peer answers two bytes and ends the connection, so the 8-byte ReadExact below cannot be
    // filled.
    auto peer = StreamPeer::Tcp([](const c12::Request&) { return Answer{{0xAB, 0}, true}; });
    InterfaceSocket link("127.0.0.1", peer->Port());
    link.Open();
    link.Write("\xAB\x00\x00\x00\x00\x00\x00\xFF\xFF", 9);
    uint8_t buffer[8];
    const Caught c = Catch([&] { link.ReadExact(buffer, 8); });
    EXPECT_EQ(c.category, 6);
    EXPECT_EQ(c.code, 0x80020008u) << c;
    EXPECT_EQ(c.message, "Connection closed unexpectedly. Socket Error: 0 (closed by the device)");
    // Writing to the closed connection raises an error, never a signal.
    Caught w;
    // The local TCP stack can still accept the first writes after the peer has gone. The loop
    // therefore writes until one throws, at most 50 times.
    for (int i = 0; i < 50 && !w.thrown; ++i)
        w = Catch([&] { link.Write(buffer, 8); });
    EXPECT_EQ(w.code, 0x8002000bu) << w;
    // Only the start of the text is fixed. rfind at position 0 returns 0 exactly when the message
    // begins with it.
    EXPECT_EQ(w.message.rfind("Error writing to socket. Socket Error: ", 0), 0u) << w;
    link.Close();
    EXPECT_FALSE(link.IsConnected());
}

TEST(SocketLink, ConnectFailures) {
    // A name that no resolver can look up (a label over 63 characters), so no network is asked.
    InterfaceSocket unresolvable(std::string(64, 'a') + ".invalid", 8080);
    Caught c = Catch([&] { unresolvable.Open(); });
    EXPECT_EQ(c.category, 6);
    EXPECT_EQ(c.code, 0x8002000bu);
    EXPECT_EQ(c.message, "Error getting socket address info");
    EXPECT_FALSE(unresolvable.IsConnected());

    InterfaceSocket refused("127.0.0.1", UnusedPort());
    c = Catch([&] { refused.Open(); });
    EXPECT_EQ(c.code, 0x80020005u);
    EXPECT_EQ(c.message, "Error Connecting. Socket Error: 10061 (Connection refused)");
    EXPECT_FALSE(refused.IsConnected());
}

}  // namespace
