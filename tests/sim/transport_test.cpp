// The transports, each through a raw client (transport_test_util.h): a TCP socket, the pty's slave
// fd, the simulated USB driver loaded with dlopen, the in-process driver table, and the program
// itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "d2xx/d2xx.h"
#include "os/codepage.h"
#include "os/registry.h"
#include "sim/transports.h"
#include "sim_test_util.h"
#include "simusb/simusb.h"
#include "support/temp_dir.h"
#include "transport_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

// The whole 18-byte reply frame expected from a freshly made default device for a 6-byte ST001
// read at offset 0. Tests compare hex text, so every ReadFd for it asks for exactly 18 bytes.
const char kSt001Reply[] = "ab 00 00 00 00 00 09 00 00 06 02 07 00 00 00 00 11 2f";
// Framed once at namespace scope and written raw to sockets, the pty and the driver. The driver
// writes at 960 and 1048 pass 18 as its length.
const auto kSt001Request = sim::MakeFrame(sim::ReadRequest(sim::kST001, 0, 6));

// A linear scan that only shows the kind appeared at least once in the trace, at any position. An
// empty trace gives false.
bool TraceHas(SimDevice& dev, sim::TraceKind kind) {
    for (const auto& e : dev.Trace())
        if (e.kind == kind)
            return true;
    return false;
}

// The serial ports the registry stand-in lists: port name -> value name.
std::vector<std::pair<std::string, std::string>> SerialPorts() {
    std::vector<std::pair<std::string, std::string>> ports;
    HKEY key = nullptr;
    // A failed open (non-zero status) returns an empty list instead of failing the test, so Listed
    // then reports false.
    if (os::reg::OpenKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", false, &key) != 0)
        return ports;
    for (uint32_t i = 0;; ++i) {
        char16_t name[256];
        // The buffer holds 256 units and 255 is offered. On success chars holds the name's length,
        // so the string is built from that length rather than from a terminator.
        uint32_t chars = 255;
        if (os::reg::EnumValue(key, i, name, &chars) != 0)
            break;
        const std::u16string valueName(name, chars);
        uint8_t data[512];
        // size goes in as the buffer capacity and comes back as the data length in bytes. Values
        // under 2 bytes, or any failed query, are skipped.
        uint32_t size = sizeof data, type = 0;
        if (os::reg::QueryValue(key, valueName, &type, data, &size) == 0 && size >= 2) {
            // The data is read as UTF-16, size / 2 units: 22 bytes give 11 units. An odd last byte
            // is dropped by the division.
            std::u16string port(reinterpret_cast<const char16_t*>(data), size / 2);
            // Trailing NULs kept in the stored value are stripped, so the port compares equal to a
            // path such as server.SlavePath().
            while (!port.empty() && port.back() == u'\0')
                port.pop_back();
            // The port goes first in each pair because Listed matches on first.
            ports.emplace_back(os::Utf16ToUtf8(port), os::Utf16ToUtf8(valueName));
        }
    }
    os::reg::CloseKey(key);
    return ports;
}

// The registry is read again on every call, so checks before and after Stop each see the current
// entries.
bool Listed(const std::string& port) {
    for (const auto& p : SerialPorts())
        if (p.first == port)
            return true;
    return false;
}

TEST(SimTcp, ServesOneClientAndListensAgainAfterIt) {
    SimDevice dev;
    // Port 0 lets the server take any free port, read back through Port().
    sim::TcpServer server(dev, 0);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_NE(server.Port(), 0);

    const int fd = ConnectTcp(server.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(fd, kSt001Request.data(), kSt001Request.size()) > 0);
    // ReadFd waits at most kReplyMs for 18 bytes. Comparing hex text puts the whole frame in a
    // failure message.
    EXPECT_EQ(ToHex(ReadFd(fd, 18, kReplyMs)), kSt001Reply);
    EXPECT_EQ(dev.Link(), sim::LinkKind::Tcp);

    // One client at a time: a second one is refused while the first is connected.
    const int second = ConnectTcp(server.Port());
    // The first client's fd is still open here. The close only keeps a wrongly accepted socket
    // from leaking.
    EXPECT_LT(second, 0);
    if (second >= 0)
        close(second);

    // TCP replies are limited to 1400 bytes.
    const auto big = sim::MakeFrame(sim::ReadRequest(sim::kMT500, 0, 1389));
    // A 1389-byte read would need a 1392-byte payload (3 header bytes + 1389) and a 1401-byte
    // frame (9 framing bytes). That is one over the limit, so the reply is the 10-byte frame of
    // payload 0x04.
    ASSERT_TRUE(write(fd, big.data(), big.size()) > 0);
    EXPECT_EQ(ToHex(ReadFd(fd, 10, kReplyMs)), ToHex(sim::MakeFrame({0x04})));

    // The device drops the connection on the TcpClose fault, then listens again.
    dev.InjectFault({sim::FaultKind::TcpClose});
    // This request is written after the fault. No reply comes: the connection is dropped instead.
    ASSERT_TRUE(write(fd, kSt001Request.data(), kSt001Request.size()) > 0);
    bool closed = false;
    // closed is set by ReadFd when the peer ends the stream. The read returns empty rather than
    // waiting out kReplyMs.
    EXPECT_TRUE(ReadFd(fd, 1, kReplyMs, &closed).empty());
    EXPECT_TRUE(closed);
    close(fd);
    // The helper waits for the listener, used here because a plain connect right after the drop
    // could be refused.
    const int again = ConnectTcpWhenListening(server);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(write(again, kSt001Request.data(), kSt001Request.size()) > 0);
    EXPECT_EQ(ToHex(ReadFd(again, 18, kReplyMs)), kSt001Reply);
    close(again);
    // The server notices the closed socket on its own thread, so HasClient is polled (up to
    // WaitFor's 20 s default) before Stop.
    EXPECT_TRUE(WaitFor([&] { return !server.HasClient(); }));
    server.Stop();
    EXPECT_TRUE(TraceHas(dev, sim::TraceKind::LinkClosed));
}

// An accepted firmware image: the MF501 reply still arrives, then the device drops the connection
// and takes none until it is back from its reboot.
TEST(SimTcp, FirmwareRebootDropsTheConnectionAfterTheReply) {
    // eraseMs 0 answers MF500 at once. rebootMs is device time, which only the Advance below
    // moves. The image check is off so a mostly zero image is accepted.
    sim::SimConfig config;
    config.eraseMs = 0;
    config.rebootMs = 3000;
    config.fullImageCheck = false;
    SimDevice dev(config);
    sim::TcpServer server(dev, 0);
    ASSERT_TRUE(server.Start(nullptr));
    const int fd = ConnectTcp(server.Port());
    ASSERT_GE(fd, 0);
    // Writes one frame and reads exactly replyBytes, the payload plus 9 framing bytes: the 7-byte
    // MF500 payload gives 16.
    auto exchange = [&](const std::vector<uint8_t>& payload, size_t replyBytes) {
        const auto frame = sim::MakeFrame(payload);
        EXPECT_EQ(write(fd, frame.data(), frame.size()), ssize_t(frame.size()));
        return ToHex(ReadFd(fd, replyBytes, kReplyMs));
    };
    EXPECT_EQ(exchange(sim::ProcedureRequest(sim::kMF500, {}), 16),
              ToHex(sim::MakeFrame(Hex("00 00 04 09 f4 00 00"))));
    // 2064 bytes is the 2048-byte L plus 16 more. Bytes 0..1 hold L low byte first, and bytes 6..7
    // are the ones the ST001 reply shows after the reboot.
    std::vector<uint8_t> image(2064, 0);
    image[0] = 0x00, image[1] = 0x08;  // L = 2048
    image[6] = 4, image[7] = 2;
    // Two writes: 1382 bytes at 0, then 682 at 1382. Each is acknowledged by the 10-byte frame of
    // payload 0.
    for (size_t at = 0; at < image.size(); at += 1382) {
        const std::vector<uint8_t> piece(image.begin() + at,
                                         image.begin() + std::min(at + 1382, image.size()));
        EXPECT_EQ(exchange(sim::WriteRequest(sim::kMT500, uint32_t(at), piece), 10),
                  ToHex(sim::MakeFrame({0})));
    }
    // The 8-byte MF501 payload plus framing makes 17 bytes. The reply is complete before the
    // device drops the link.
    EXPECT_EQ(exchange(sim::ProcedureRequest(sim::kMF501, {}), 17),
              ToHex(sim::MakeFrame(Hex("00 00 05 09 f5 00 00 00"))));
    bool closed = false;
    EXPECT_TRUE(ReadFd(fd, 1, kReplyMs, &closed).empty());
    EXPECT_TRUE(closed);
    close(fd);
    // Nobody listens while the device reboots: not once the server has let the client go.
    ASSERT_TRUE(WaitFor([&] { return !server.HasClient(); }));
    // While the device reboots nobody listens, so even a fresh connect is refused.
    EXPECT_LT(ConnectTcp(server.Port()), 0);
    // 3000 ms of device time equals rebootMs, after which the server listens again.
    dev.Advance(3000);
    const int again = ConnectTcpWhenListening(server);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(write(again, kSt001Request.data(), kSt001Request.size()) > 0);
    // Only the first 12 bytes are compared, 35 hex characters (12 × 3 − 1). They end in 04 02, the
    // values placed at image bytes 6 and 7.
    EXPECT_EQ(ToHex(ReadFd(again, 18, kReplyMs)).substr(0, 35), "ab 00 00 00 00 00 09 00 00 06 04 02");
    close(again);
    server.Stop();
}

TEST(SimTcp, StreamsBlocksToARawClient) {
    SimDevice dev;
    sim::TcpServer server(dev, 0);
    ASSERT_TRUE(server.Start(nullptr));
    const int fd = ConnectTcp(server.Port());
    ASSERT_GE(fd, 0);
    const auto start = sim::MakeFrame(Mf305(0, 4));
    ASSERT_TRUE(write(fd, start.data(), start.size()) > 0);
    // The 17-byte start reply comes first, then four blocks of kBlockBytes with no gap. The marker
    // check at each k × kBlockBytes offset proves that alignment.
    const auto bytes = ReadFd(fd, 17 + 4 * sim::kBlockBytes, kReplyMs);
    ASSERT_EQ(bytes.size(), 17 + 4 * sim::kBlockBytes);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(bytes[17 + k * sim::kBlockBytes], sim::kBlockMarker);
    close(fd);
}

// Each test gets its own directory for the registry file and the runtime directory. Members
// initialise in declaration order, so m_dir exists before its paths are taken.
class SimPty : public ::testing::Test {
protected:
    TempDir m_dir;
    ScopedEnv m_registry{"KESTRIVANE_REGISTRY", m_dir.File("registry.reg")};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_dir.Path()};
};

TEST_F(SimPty, AnnouncedAndServedOnTheSlave) {
    // Starts from a reset machine tree so Listed sees what this server announces.
    os::reg::ResetMachineTree();
    SimDevice dev;
    sim::PtyServer server(dev, false);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // rfind at position 0 is a prefix test on the slave path.
    ASSERT_EQ(server.SlavePath().rfind("/dev/pts/", 0), 0u) << server.SlavePath();
    EXPECT_TRUE(Listed(server.SlavePath()));

    const int fd = OpenRaw(server.SlavePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(fd, kSt001Request.data(), kSt001Request.size()) > 0);
    EXPECT_EQ(ToHex(ReadFd(fd, 18, kReplyMs)), kSt001Reply);
    EXPECT_EQ(dev.Link(), sim::LinkKind::Serial);
    // Bytes that frames are full of (CR, LF, XON, XOFF, DEL) pass unchanged.
    const std::vector<uint8_t> odd = {0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x03, 0x1A};
    // This local named write hides the system call, hence ::write on the next line.
    const auto write = sim::MakeFrame(sim::WriteRequest(sim::kMT300, 0, odd));
    ASSERT_TRUE(::write(fd, write.data(), write.size()) > 0);
    EXPECT_EQ(ToHex(ReadFd(fd, 10, kReplyMs)), "ab 00 00 00 00 00 01 00 d5 40");
    // TableBytes reads the device's table directly. All 7 bytes must come back unchanged, which
    // shows the pty passed CR, LF, XON, XOFF and DEL through untouched.
    const auto stored = dev.TableBytes(sim::kMT300);
    EXPECT_EQ(ToHex({stored.begin(), stored.begin() + 7}), ToHex(odd));

    close(fd);
    // The device sees the close on the server's thread, so the trace is polled.
    EXPECT_TRUE(WaitFor([&] { return TraceHas(dev, sim::TraceKind::LinkClosed); }));
    // The path is copied before Stop so the announcement's removal can be checked afterwards.
    const std::string path = server.SlavePath();
    server.Stop();
    EXPECT_FALSE(Listed(path));
}

TEST_F(SimPty, PacedAt115200Baud) {
    SimDevice dev;
    sim::PtyServer server(dev, true, false);
    ASSERT_TRUE(server.Start(nullptr));
    const int fd = OpenRaw(server.SlavePath());
    ASSERT_GE(fd, 0);
    // A 2000-byte read gives a 2003-byte payload and a 2012-byte frame. At 10 bits per byte and
    // 115200 baud that is 86.8 us each, about 174.6 ms, checked against 150 ms for slack.
    const auto request = sim::MakeFrame(sim::ReadRequest(sim::kMT500, 0, 2000));
    const auto start = Clock::now();
    ASSERT_TRUE(write(fd, request.data(), request.size()) > 0);
    EXPECT_EQ(ReadFd(fd, 2012, kReplyMs).size(), 2012u);
    // 2012 bytes at 86.8 us each take at least 174 ms on the line.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 150);
    close(fd);
}

// Writes a request and reads its reply through the driver table.
std::string DriverExchange(const d2xx::Api& api, FT_HANDLE h, const std::vector<uint8_t>& frame,
                           uint32_t want) {
    // Any short write or non-OK status becomes a text marker, so a failure shows in the hex
    // comparison. An empty frame writes 0 bytes and succeeds, leaving only the read.
    uint32_t written = 0;
    // const_cast is needed because the table's Write takes a non-const buffer. The frame is only
    // read.
    if (api.Write(h, const_cast<uint8_t*>(frame.data()), uint32_t(frame.size()), &written) != FT_OK ||
        written != frame.size())
        return "write failed";
    std::vector<uint8_t> buffer(want);
    uint32_t got = 0;
    if (api.Read(h, buffer.data(), want, &got) != FT_OK)
        return "read failed";
    // A read that times out may return fewer than want bytes, so the buffer is cut to got.
    buffer.resize(got);
    return ToHex(buffer);
}

// The driver-side checks shared by the socket and the in-process paths. `devices` are listed in
// order: a silent "Kestrivane A2", then `dev` as "Kestrivane A", served on its link `served` (the
// socket server's USB link, the in-process driver's in-process link).
void CheckDriver(const d2xx::Api& api, SimDevice& dev, sim::LinkKind served) {
    ASSERT_EQ(Descriptions(api), (std::vector<std::string>{"Kestrivane A2", "Kestrivane A"}));
    FT_HANDLE h = nullptr;
    // Index 1 is the served device and index 0 the silent one, in the listed order.
    ASSERT_EQ(api.Open(1, &h), FT_OK);
    FT_HANDLE twice = nullptr;
    EXPECT_NE(api.Open(1, &twice), FT_OK);  // one owner at a time
    // Index 7 lies beyond the two listed devices.
    EXPECT_NE(api.Open(7, &twice), FT_OK);
    EXPECT_EQ(api.SetTimeouts(h, 200, 200), FT_OK);
    EXPECT_EQ(api.SetUSBParameters(h, 65536, 0), FT_OK);
    EXPECT_EQ(api.SetLatencyTimer(h, 2), FT_OK);
    // On the socket path the device learns of the open asynchronously, so it is polled.
    EXPECT_TRUE(WaitFor([&] { return dev.IsLinkOpen(); }));
    EXPECT_EQ(dev.Link(), sim::LinkKind::Usb);

    EXPECT_EQ(DriverExchange(api, h, kSt001Request, 18), kSt001Reply);
    // A read returns what arrived when the time-out runs out, with status 0.
    EXPECT_EQ(api.SetTimeouts(h, 30, 200), FT_OK);
    EXPECT_EQ(DriverExchange(api, h, kSt001Request, 100), kSt001Reply);
    // With no request written, nothing is pending, so the read returns empty.
    EXPECT_EQ(DriverExchange(api, h, {}, 10), "");

    // Reset drops the reply that was waiting.
    uint32_t written = 0;
    ASSERT_EQ(api.Write(h, const_cast<uint8_t*>(kSt001Request.data()), 18, &written), FT_OK);
    // Waits until the reply really sits in the served endpoint, so the reset below purges an
    // existing reply rather than racing it.
    EXPECT_TRUE(WaitFor([&] { return dev.EndpointOf(served).BytesReady() > 0; }));
    EXPECT_EQ(api.ResetDevice(h), FT_OK);
    EXPECT_EQ(DriverExchange(api, h, {}, 18), "");

    // Absent from the list: the open handle keeps working.
    dev.SetListed(false);
    EXPECT_EQ(Descriptions(api), std::vector<std::string>{"Kestrivane A2"});
    dev.SetListed(true);

    // Removal: reads and writes fail with a non-zero status.
    dev.SetUsbRemoved(true);
    uint8_t b[4];
    uint32_t got = 0;
    EXPECT_NE(api.Read(h, b, 4, &got), FT_OK);
    EXPECT_NE(api.Write(h, b, 4, &written), FT_OK);
    EXPECT_EQ(Descriptions(api), std::vector<std::string>{"Kestrivane A2"});
    dev.SetUsbRemoved(false);

    EXPECT_EQ(api.Close(h), FT_OK);
    // After the first Close the handle is dead, so a second Close and a Read both give
    // FT_INVALID_HANDLE.
    EXPECT_EQ(api.Close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(api.Read(h, b, 4, &got), FT_INVALID_HANDLE);
    EXPECT_TRUE(WaitFor([&] { return !dev.IsLinkOpen(); }));

    // The silent device opens and reads nothing.
    ASSERT_EQ(Descriptions(api).size(), 2u);
    // The silent entry opens but has no device behind it, so the exchange reads nothing within 20
    // ms.
    ASSERT_EQ(api.Open(0, &h), FT_OK);
    api.SetTimeouts(h, 20, 20);
    EXPECT_EQ(DriverExchange(api, h, kSt001Request, 18), "");
    api.Close(h);
}

TEST(SimUsb, SharedLibraryReachesTheSocketServer) {
    TempDir dir;
    SimDevice dev;
    const std::string path = dir.File("usb");
    // Entries are listed in this order. The first has no device and so stays silent; the second
    // serves dev.
    sim::UsbServer server(path, {{"Kestrivane A2", "", nullptr}, {"Kestrivane A", "KV2SIM01", &dev}});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // The loaded library finds the server's socket through this variable.
    ScopedEnv env("KESTRIVANE_SIM_USB", path);
    Driver driver;
    ASSERT_TRUE(driver.Load()) << dlerror();
    CheckDriver(driver.api, dev, sim::LinkKind::Usb);
    // The ResetDevice inside CheckDriver reached the device as a Reset trace entry.
    EXPECT_TRUE(TraceHas(dev, sim::TraceKind::Reset));

    // Without the variable, or with nobody on the socket, the list is empty.
    {
        // Pointing the variable at a path where nobody listens empties the list. The old value
        // returns when the block ends.
        ScopedEnv none("KESTRIVANE_SIM_USB", dir.File("nobody"));
        EXPECT_TRUE(Descriptions(driver.api).empty());
    }
    FT_HANDLE h = nullptr;
    ASSERT_EQ(Descriptions(driver.api).size(), 2u);
    ASSERT_EQ(driver.api.Open(1, &h), FT_OK);
    // The server stops while the handle is open, so the read below must fail.
    server.Stop();
    uint8_t b[4];
    uint32_t got = 0;
    driver.api.SetTimeouts(h, 20, 20);
    EXPECT_NE(driver.api.Read(h, b, 4, &got), FT_OK);  // the simulator went away
    driver.api.Close(h);
}

// The simulator stalls (here: in the middle of taking a request, holding the device) for longer
// than a call's time-out and the server's grace. The driver reports time-outs, as the vendor's
// does, and goes on: the reply that comes at last is read, and the next exchange works.
TEST(SimUsb, AStalledSimulatorIsATimeOutNotALostDevice) {
    TempDir dir;
    SimDevice dev;
    const std::string path = dir.File("usb");
    sim::UsbServer server(path, {{"Kestrivane A", "", &dev}});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ScopedEnv env("KESTRIVANE_SIM_USB", path);
    // A 20 ms grace is far below the stall. The process-wide setting is put back to 5000 at the
    // end.
    simusb::SetServerGraceMs(20);
    std::atomic<bool> stall{true}, release{false};
    // The sink runs while the device takes the request. exchange(false) makes only the first Read
    // entry block, for up to 10 s or until release.
    dev.SetTraceSink([&](const sim::TraceEntry& e) {
        if (e.kind != sim::TraceKind::Read || !stall.exchange(false))
            return;
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!release && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    const d2xx::Api& api = *simusb::DriverTable();
    ASSERT_EQ(Descriptions(api), std::vector<std::string>{"Kestrivane A"});
    FT_HANDLE h = nullptr;
    ASSERT_EQ(api.Open(0, &h), FT_OK);
    ASSERT_EQ(api.SetTimeouts(h, 30, 30), FT_OK);
    // Starting at 99 proves that the calls themselves wrote the 0.
    uint32_t written = 99;
    EXPECT_EQ(api.Write(h, const_cast<uint8_t*>(kSt001Request.data()), 18, &written), FT_OK);
    EXPECT_EQ(written, 0u);  // not taken in time
    uint8_t reply[18];
    uint32_t got = 99;
    EXPECT_EQ(api.Read(h, reply, 18, &got), FT_OK);
    EXPECT_EQ(got, 0u);

    release = true;
    std::vector<uint8_t> received;
    EXPECT_TRUE(WaitFor([&] {
        got = 0;
        // Asks only for the bytes still missing, 18 − received.size(). A failing read ends the
        // wait, leaving received short so the check after it fails.
        if (api.Read(h, reply, uint32_t(18 - received.size()), &got) != FT_OK)
            return true;
        received.insert(received.end(), reply, reply + got);
        return received.size() == 18;
    }));
    EXPECT_EQ(ToHex(received), kSt001Reply);
    EXPECT_EQ(DriverExchange(api, h, kSt001Request, 18), kSt001Reply);
    EXPECT_EQ(api.ResetDevice(h), FT_OK);
    EXPECT_EQ(api.Close(h), FT_OK);
    // The sink and grace are restored so later tests in this process are not stalled.
    dev.SetTraceSink(nullptr);
    simusb::SetServerGraceMs(5000);
}

TEST(SimUsb, InProcessAttachToTheDriverTable) {
    auto dev = std::make_shared<SimDevice>();
    // Attached first so the silent entry has index 0, the order CheckDriver expects.
    const int silent = simusb::AttachInProcess(nullptr, "Kestrivane A2");
    const int id = simusb::AttachInProcess(dev);
    CheckDriver(*simusb::DriverTable(), *dev, sim::LinkKind::InProcess);
    // Detaching by id removes only that device. DetachAll then empties the table.
    simusb::Detach(id);
    EXPECT_EQ(Descriptions(*simusb::DriverTable()), std::vector<std::string>{"Kestrivane A2"});
    simusb::DetachAll();
    EXPECT_TRUE(Descriptions(*simusb::DriverTable()).empty());
    (void)silent;
}

// kestrivane-sim itself: started, asked where it listens, used, and stopped with SIGTERM.
TEST(SimProgram, ServesPrintsAndShutsDownCleanly) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path());
    os::reg::ResetMachineTree();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe, and the child closes the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string usbPath = dir.File("usb"), logPath = dir.File("trace.log");
    std::vector<std::string> args = {KY_SIM_PROGRAM, "--tcp",  "0", "--pty", "--usb", usbPath,
                                     "--fast",       "--seed", "3", "--log", logPath};
    std::vector<char*> argv;
    // &a[0] gives the mutable char* posix_spawn wants. The strings stay owned by args, which
    // outlives the spawn.
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, KY_SIM_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so reads see end of file once the child exits.
    close(out[1]);

    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Collects output in 200 ms reads until "ready\n" appears or 30 s pass.
    while (text.find("ready\n") == std::string::npos && Clock::now() < deadline) {
        const auto chunk = ReadFd(out[0], 1, 200);
        text.append(chunk.begin(), chunk.end());
    }
    ASSERT_NE(text.find("ready\n"), std::string::npos) << text;
    std::istringstream lines(text);
    std::string kind, where;
    uint16_t port = 0;
    std::string pty, usb;
    // Reads "kind where" pairs until the word ready. The tcp port is whatever follows the last
    // ':'.
    while (lines >> kind && kind != "ready") {
        lines >> where;
        if (kind == "tcp")
            port = uint16_t(std::stoi(where.substr(where.rfind(':') + 1)));
        else if (kind == "pty")
            pty = where;
        else if (kind == "usb")
            usb = where;
    }
    EXPECT_EQ(usb, usbPath);
    EXPECT_TRUE(Listed(pty)) << pty;

    const int fd = ConnectTcp(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(fd, kSt001Request.data(), kSt001Request.size()) > 0);
    EXPECT_EQ(ToHex(ReadFd(fd, 18, kReplyMs)), kSt001Reply);
    close(fd);

    ScopedEnv env("KESTRIVANE_SIM_USB", usbPath);
    Driver driver;
    ASSERT_TRUE(driver.Load());
    EXPECT_EQ(Descriptions(driver.api), std::vector<std::string>{"Kestrivane A"});

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // SIGTERM must end the program normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(out[0]);
    EXPECT_FALSE(Listed(pty));
    // A clean shutdown removes the pty announcement and the USB socket file.
    EXPECT_NE(access(usbPath.c_str(), F_OK), 0);
    std::ifstream log(logPath);
    std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("read table=1 offset=0 count=6 -> code=0x00"), std::string::npos) << logText;
}

// The program's device options: a scripted signal on an accelerated clock gives the worked vector's
// event within milliseconds of wall time; bad options are refused.
TEST(SimProgram, ScriptedPresetAndDeviceOptions) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    // Each option set must be refused with exit status 2: an unknown preset, a missing script, a
    // bad calibration value, a 17-character serial, and two addresses.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--scripted-preset", "nothing"},
                                                                 {"--scripted", dir.File("missing")},
                                                                 {"--calibration", "maybe"},
                                                                 {"--serial", "12345678901234567"},
                                                                 {"--tcp-address", "10.0.0.1"},
                                                                 {"--tcp-address", "127.0.0"}}) {
        int out = -1;
        const pid_t pid = SpawnSim(bad, &out);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad[0];
        close(out);
    }

    int out = -1;
    const pid_t pid =
        SpawnSim({"--tcp", "0", "--fast", "--speed", "100", "--scripted-preset", "worked-vector",
                  "--log-capacity", "5", "--serial", "KV2-0123456789AB", "--calibration", "reject"},
                 &out);
    ASSERT_GT(pid, 0);
    const std::string text = ReadUntilReady(out);
    ASSERT_NE(text.find("ready\n"), std::string::npos) << text;
    // Only TCP is asked for, so the first ':' in the output precedes the port.
    const uint16_t port = uint16_t(std::stoi(text.substr(text.find(':') + 1)));
    const int fd = ConnectTcp(port);
    ASSERT_GE(fd, 0);
    auto exchange = [&](const std::vector<uint8_t>& payload, size_t replyBytes) {
        const auto frame = sim::MakeFrame(payload);
        EXPECT_EQ(write(fd, frame.data(), frame.size()), ssize_t(frame.size()));
        const auto bytes = ReadFd(fd, replyBytes, kReplyMs);
        const auto parsed = sim::ParseFrame(bytes.data(), bytes.size());
        return parsed.status == sim::ParsedFrame::Ok ? ToHex(parsed.payload) : std::string("no reply");
    };
    // 17 bytes read give a 20-byte payload and a 29-byte frame.
    EXPECT_EQ(exchange(sim::ReadRequest(sim::kMT001, 0, 17), 29),
              "00 00 11 " + ToHex(std::vector<uint8_t>({'K', 'V', '2', '-', '0', '1', '2', '3', '4', '5', '6',
                                                        '7', '8', '9', 'A', 'B', 'B'})));
    EXPECT_EQ(exchange(sim::ProcedureRequest(sim::kMF302, {1, 0x90, 0xD0, 0x03, 0x00}), 17),
              "00 00 05 09 2e 00 00 00");
    EXPECT_EQ(exchange(sim::ProcedureRequest(sim::kMF304, {0}), 16), "00 00 04 09 30 00 00");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 2 s of signal
    // The first 22-byte log record starts after the 4-byte count. Its 25-byte payload makes a
    // 34-byte frame.
    EXPECT_EQ(exchange(sim::ReadRequest(sim::kMT303, 4, 22), 34),
              "00 00 16 00 00 00 00 00 00 e8 03 00 00 74 13 00 00 40 4b 4c 00 e4 0c e4 0c");
    close(fd);
    StopSim(pid, out);
}

// TCP on another loopback address than 127.0.0.1, for when a port there is taken; a port taken on
// the address asked for ends the program with the address and port in the error.
TEST(SimProgram, ServesTcpOnTheLoopbackAddressAskedFor) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    int out = -1;
    pid_t pid = SpawnSim({"--tcp", "0", "--tcp-address", "127.0.0.2"}, &out);
    ASSERT_GT(pid, 0);
    std::string text = ReadUntilReady(out);
    ASSERT_EQ(text.rfind("tcp 127.0.0.2:", 0), 0u) << text;
    const uint16_t port = uint16_t(std::stoi(text.substr(text.find(':') + 1)));
    const int fd = ConnectTcp(port, 0x7F000002);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(fd, kSt001Request.data(), kSt001Request.size()) > 0);
    EXPECT_EQ(ToHex(ReadFd(fd, 18, kReplyMs)), kSt001Reply);
    close(fd);
    StopSim(pid, out);

    // Another listener holds a port of 127.0.0.3.
    int status = 0;
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(0x7F000003);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string taken = std::to_string(ntohs(addr.sin_port));
    pid = SpawnSim({"--tcp", taken, "--tcp-address", "127.0.0.3"}, &out);
    ASSERT_GT(pid, 0);
    // No ready line comes, so ReadUntilReady returns what was printed before the exit, including
    // the error.
    text = ReadUntilReady(out);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(text.find("bind/listen on 127.0.0.3:" + taken + ": Address already in use"), std::string::npos)
        << text;
    close(out);
    close(holder);
}

}  // namespace
