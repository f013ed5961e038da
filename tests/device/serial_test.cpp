// The serial link on a pseudo-terminal, with a scripted device on the master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "device/interface_serial.h"
#include "device/protocol_simple_c12.h"
#include "os/error.h"
#include "os/time.h"
#include "peers.h"
#include "support/caught.h"
#include "support/temp_dir.h"

namespace {

// Shows the port the link set up, or a port of the test's own.
class OpenSerial : public InterfaceSerial {
public:
    using InterfaceSerial::InterfaceSerial;
    // Hands the link a ready-made port object in place of the one it would create, at 115200.
    OpenSerial(const std::string& name, std::unique_ptr<os::SerialPort> port)
        : InterfaceSerial(name, 115200, std::move(port)) {}
    // Reads back the time-outs the link last applied, through the protected m_port.
    os::CommTimeouts Timeouts() {
        os::CommTimeouts t;
        m_port->GetTimeouts(&t);
        return t;
    }
};

// A real port whose line settings cannot be written, or whose writes stop short.
class FaultyPort : public os::SerialPort {
public:
    // When set, SetState fails with an invalid-parameter error, so Open's setup step fails after
    // the port itself has opened.
    bool failSetState = false;
    // Caps every write at this many bytes; UINT32_MAX leaves writes whole.
    uint32_t writeLimit = UINT32_MAX;
    bool SetState(const os::CommState& state) override {
        if (failSetState)
            return os::FailWithError(os::kErrorInvalidParameter);
        return os::SerialPort::SetState(state);
    }
    bool Write(const void* buffer, uint32_t count, uint32_t* done) override {
        return os::SerialPort::Write(buffer, std::min(count, writeLimit), done);
    }
};

class SerialLink : public ::testing::Test {
protected:
    // Every test needs the pseudo-terminal, so each one stops here without it.
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    Pty pty;
};

// 4100 bytes from offset 10 take three reads of at most 2036 bytes, the last for 28. A serial link
// gets a request delay of 5.
TEST_F(SerialLink, TalksToTheDeviceThroughTheProtocol) {
    TableDevice device;
    auto peer = StreamPeer::OnFd(pty.Master(), device.AsResponder());
    CInterface* current = new InterfaceSerial(pty.SlavePath(), 115200);
    std::unique_ptr<CInterface> owner(current);
    ProtocolSimpleC12 protocol(&current);
    EXPECT_EQ(protocol.GetMaxReadChunk(), 2036);
    EXPECT_EQ(protocol.GetRequestDelay(), 5);
    protocol.Open();
    EXPECT_TRUE(protocol.IsConnected());
    uint8_t data[4100];
    protocol.ReadTableAt(2351, 10, sizeof data, data);
    for (uint32_t i = 0; i < sizeof data; ++i)
        ASSERT_EQ(data[i], TableDevice::ByteAt(2351, 10 + i)) << i;
    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].count, 4100 - 2 * 2036);
    protocol.Close();
    EXPECT_FALSE(protocol.IsConnected());
}

TEST_F(SerialLink, PortNamesOpenBelowDev) {
    ASSERT_EQ(pty.SlavePath().compare(0, 5, "/dev/"), 0);
    // The link is given only "pts/N"; it opens the device below /dev/ but keeps the short name.
    InterfaceSerial link(pty.SlavePath().substr(5), 115200);  // "pts/N"
    link.Open();
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.GetName(), pty.SlavePath().substr(5));
    EXPECT_EQ(link.GetLinkType(), kLinkSerial);
}

TEST_F(SerialLink, OpensRaw115200EightNOneWhateverTheRate) {
    // Asked for 9600, the link still sets 115200, 8 data bits, no parity, one stop bit, no flow
    // control and raw input.
    OpenSerial link(pty.SlavePath(), 9600);
    EXPECT_EQ(link.GetIntervalTimeout(), 500);
    EXPECT_EQ(link.GetReadTimeout(), 4000);
    EXPECT_EQ(link.GetWriteTimeout(), 4000);
    link.Open();
    termios t{};
    ASSERT_EQ(tcgetattr(pty.Master(), &t), 0);  // a pty master reports its slave's settings
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    const os::CommTimeouts timeouts = link.Timeouts();
    EXPECT_EQ(timeouts.readIntervalTimeout, 500u);
    EXPECT_EQ(timeouts.readTotalTimeoutConstant, 10u);  // the read time-out set on opening
    EXPECT_EQ(timeouts.writeTotalTimeoutConstant, 4000u);
    EXPECT_EQ(timeouts.readTotalTimeoutMultiplier, 1u);  // 8000 / 9600 + 1
    EXPECT_EQ(timeouts.writeTotalTimeoutMultiplier, 1u);
}

TEST_F(SerialLink, FiveOfSixBytesTimeOutAfterTheReadTimeout) {
    InterfaceSerial link(pty.SlavePath(), 115200);
    link.Open();
    // Five bytes wait and six are asked for. ReadExact takes the five, waits out the 60 ms and
    // raises with the count it got.
    link.SetReadTimeout(60);
    ASSERT_EQ(write(pty.Master(), "\x01\x02\x03\x04\x05", 5), 5);
    uint8_t buffer[6];
    const uint64_t start = os::GetTickCount64();
    const Caught c = Catch([&] { link.ReadExact(buffer, 6); });
    const uint64_t elapsed = os::GetTickCount64() - start;
    EXPECT_EQ(c.code, 0x80020009u) << c;
    EXPECT_EQ(c.message, "Interface read timeout: 5 bytes read successfully");
    // The window allows for scheduling delay but rules out giving up before the time-out.
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 1000u);
    EXPECT_EQ(buffer[4], 5);

    // A silent device: a read returns nothing after its time-out, without raising.
    EXPECT_EQ(link.ReadWithTimeout(buffer, 6, 20), 0);
}

// A regular file and /dev/null exist but are not serial ports, so they fail with Invalid name. A
// missing name is looked up under /dev/ and fails with No such file. Each failure is category 3
// with code 0x80020002 and leaves the link closed.
TEST_F(SerialLink, WhatIsNotAPortCannotBeOpened) {
    TempDir dir;
    const std::string file = dir.File("not-a-port");
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {file, "Could not open serial port '" + file + "'. System Error: 7B (Invalid name)"},
        {"/dev/null", "Could not open serial port '/dev/null'. System Error: 7B (Invalid name)"},
        {"ttyNoSuchPort9",
         "Could not open serial port 'ttyNoSuchPort9'. System Error: 2 (No such file or directory)"},
    };
    for (const Case& k : cases) {
        InterfaceSerial link(k.name, 115200);
        const Caught c = Catch([&] { link.Open(); });
        EXPECT_EQ(c.category, 3);
        EXPECT_EQ(c.code, 0x80020002u);
        EXPECT_EQ(c.message, k.message);
        EXPECT_FALSE(link.IsConnected());
    }
}

// While the first link holds the port, a second open is refused; once the first closes, the second
// succeeds.
TEST_F(SerialLink, APortIsOpenedByOneLinkAtATime) {
    InterfaceSerial first(pty.SlavePath(), 115200);
    first.Open();
    InterfaceSerial second(pty.SlavePath(), 115200);
    EXPECT_EQ(Catch([&] { second.Open(); }).message,
              "Could not open serial port '" + pty.SlavePath() + "'. System Error: 5 (Permission denied)");
    first.Close();
    second.Open();
    EXPECT_TRUE(second.IsConnected());
}

// A port whose setup fails is closed again, so another link can open it afterwards.
TEST_F(SerialLink, APortThatCannotBeSetUpIsClosedAgain) {
    auto port = std::make_unique<FaultyPort>();
    port->failSetState = true;
    OpenSerial link(pty.SlavePath(), std::move(port));
    const Caught c = Catch([&] { link.Open(); });
    EXPECT_EQ(c.message, "Operation error with serial port '" + pty.SlavePath() +
                             "'. System Error: 57 (Invalid argument)");
    EXPECT_FALSE(link.IsConnected());
    // The port is free again for this link or another.
    InterfaceSerial other(pty.SlavePath(), 115200);
    other.Open();
    EXPECT_TRUE(other.IsConnected());
}

// Three of five bytes written is reported as a time-out on the port.
TEST_F(SerialLink, AShortWriteIsAnError) {
    auto port = std::make_unique<FaultyPort>();
    port->writeLimit = 3;
    OpenSerial link(pty.SlavePath(), std::move(port));
    link.Open();
    const Caught c = Catch([&] { link.Write("\xAB\x00\x00\x00\x00", 5); });
    EXPECT_EQ(c.message,
              "Operation error with serial port '" + pty.SlavePath() + "'. System Error: 5B4 (Timed out)");
}

// Closing the master side makes the slave's read fail. Only the start of the message is checked,
// and the system error after it is left open.
TEST_F(SerialLink, ADeviceThatHangsUpIsAnError) {
    InterfaceSerial link(pty.SlavePath(), 115200);
    link.Open();
    pty.CloseMaster();
    uint8_t b[2];
    const Caught c = Catch([&] { link.ReadWithTimeout(b, 2, 2000); });
    EXPECT_EQ(
        c.message.rfind("Operation error with serial port '" + pty.SlavePath() + "'. System Error: ", 0), 0u)
        << c;
}

// Before Open, Read and Write name the port and a bad handle, while ReadExact reports no
// connection. Close does nothing on a closed link, even twice in a row.
TEST_F(SerialLink, AClosedLinkSaysSo) {
    InterfaceSerial link(pty.SlavePath(), 115200);
    link.Close();  // never opened: nothing happens
    uint8_t b[2];
    EXPECT_EQ(Catch([&] { link.Read(b, 2); }).message,
              "Serial port '" + pty.SlavePath() +
                  "' was not connected first. System Error: 6 (Bad file descriptor)");
    EXPECT_EQ(Catch([&] { link.Write(b, 2); }).message,
              "Serial port '" + pty.SlavePath() +
                  "' was not connected first. System Error: 6 (Bad file descriptor)");
    EXPECT_EQ(Catch([&] { link.ReadExact(b, 2); }).message, "Connection not established");
    link.Open();
    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsConnected());
}

}  // namespace
