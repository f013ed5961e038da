// A device on a running clock keeps its own time over every link: a Remote test started by a host
// goes on while the host asks nothing, and while no host is connected at all. A status read then
// shows every second that passed, and a stop keeps every second and event before it.
//
// The clock runs kSpeed times faster than the wall, so 0.6 s of waiting is six seconds of signal.
// The checks hold the device against the wall time measured around each exchange (the device
// takes its time somewhere inside it), so a slow or busy machine only widens the window. The
// signal is a scripted one, cheap enough for the engine to keep ahead of the clock in sanitizer
// builds too (where it is not, the replies only come later).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "sim/signal_model.h"
#include "sim/transports.h"
#include "sim_test_util.h"
#include "simusb/simusb.h"
#include "support/temp_dir.h"
#include "transport_test_util.h"

using namespace simtest;
using sim::SimDevice;

namespace {

constexpr double kSpeed = 10;
constexpr auto kIdle = std::chrono::milliseconds(600);  // 6 s of signal

// A 5 mA pulse of 2 ms every half second for a minute on 1 uA: one logged event each (as
// "Sensor read"), and a scheduled record every ten seconds.
std::string PulseScript() {
    std::string script = "baseline 1000\n";
    for (int k = 0; k < 120; ++k)
        script += std::to_string(100000 + k * 500000) + " 2000 5000000\n";
    return script;
}

std::unique_ptr<sim::SignalModel> Pulses() {
    std::string error;
    auto signal = sim::ScriptedSignal::Parse(PulseScript(), &error);
    EXPECT_TRUE(signal) << error;
    return signal;
}

sim::SimConfig Accelerated() {
    sim::SimConfig config;
    config.clockMode = sim::ClockMode::Accelerated;
    config.speed = kSpeed;
    return config;
}

// Signal microseconds in a stretch of wall time.
int64_t SignalUs(Clock::time_point from, Clock::time_point to) {
    return int64_t(double(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count()) * kSpeed);
}

// The wall time around one exchange: the device handled the request between the two.
struct Around {
    Clock::time_point before, after;
};

// A host's link to the device: opened, closed and opened again, bytes written and read.
class HostLink {
public:
    virtual ~HostLink() = default;
    virtual bool Open() = 0;
    // Closes the link and waits until the device has seen it closed.
    virtual bool Close() = 0;
    virtual bool Write(const std::vector<uint8_t>& bytes) = 0;
    // Up to n bytes, within kReplyMs.
    virtual std::vector<uint8_t> Read(size_t n) = 0;

    // One request and its whole reply frame: the reply's payload, empty when none came.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& payload, Around* around = nullptr) {
        const auto frame = sim::MakeFrame(payload);
        const auto before = Clock::now();
        if (!Write(frame))
            return {};
        auto bytes = Read(7);
        if (bytes.size() != 7)
            return {};
        const auto rest = Read(sim::GetBe16(&bytes[5]) + 2u);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        if (around)
            *around = {before, Clock::now()};
        const auto parsed = sim::ParseFrame(bytes.data(), bytes.size());
        return parsed.status == sim::ParsedFrame::Ok && parsed.consumed == bytes.size()
                   ? parsed.payload
                   : std::vector<uint8_t>();
    }
};

// A socket or the pty's slave: a file descriptor the host reads and writes.
class FdLink : public HostLink {
public:
    ~FdLink() override {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Write(const std::vector<uint8_t>& bytes) override {
        return write(m_fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    std::vector<uint8_t> Read(size_t n) override { return ReadFd(m_fd, n, kReplyMs); }

protected:
    int m_fd = -1;
};

class TcpLink : public FdLink {
public:
    explicit TcpLink(SimDevice& dev) : m_dev(dev), m_server(dev, 0) { m_started = m_server.Start(nullptr); }
    bool Open() override {
        m_fd = m_started ? ConnectTcpWhenListening(m_server) : -1;
        return m_fd >= 0;
    }
    bool Close() override {
        close(m_fd);
        m_fd = -1;
        return WaitFor([&] { return !m_server.HasClient() && !m_dev.IsLinkOpen(); });
    }

private:
    SimDevice& m_dev;
    sim::TcpServer m_server;
    bool m_started = false;
};

class PtyLink : public FdLink {
public:
    explicit PtyLink(SimDevice& dev) : m_dev(dev), m_server(dev, false, false) {
        m_started = m_server.Start(nullptr);
    }
    bool Open() override {
        m_fd = m_started ? OpenRaw(m_server.SlavePath()) : -1;
        return m_fd >= 0;
    }
    bool Close() override {
        close(m_fd);
        m_fd = -1;
        return WaitFor([&] { return !m_dev.IsLinkOpen(); });
    }

private:
    SimDevice& m_dev;
    sim::PtyServer m_server;
    bool m_started = false;
};

// Through a driver table: the simulated driver as the programs load it, reaching a UsbServer over
// its socket, or this process's own driver with the device attached in-process.
class DriverLink : public HostLink {
public:
    // Lists the devices, as a program does, then opens the first.
    bool Open() override {
        uint32_t listed = 0;
        return m_api && m_api->CreateDeviceInfoList(&listed) == FT_OK && listed == 1 &&
               m_api->Open(0, &m_handle) == FT_OK &&
               m_api->SetTimeouts(m_handle, kReplyMs, kReplyMs) == FT_OK &&
               (!m_dev || WaitFor([&] { return m_dev->IsLinkOpen(); }));
    }
    bool Close() override {
        const bool closed = m_api->Close(m_handle) == FT_OK;
        m_handle = nullptr;
        return closed && (!m_dev || WaitFor([&] { return !m_dev->IsLinkOpen(); }));
    }
    bool Write(const std::vector<uint8_t>& bytes) override {
        uint32_t written = 0;
        return m_api->Write(m_handle, const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), &written) ==
                   FT_OK &&
               written == bytes.size();
    }
    std::vector<uint8_t> Read(size_t n) override {
        std::vector<uint8_t> bytes(n);
        uint32_t got = 0;
        if (m_api->Read(m_handle, bytes.data(), uint32_t(n), &got) != FT_OK)
            got = 0;
        bytes.resize(got);
        return bytes;
    }

protected:
    // dev: the device, when it is in this process (the link waits until it sees the link open
    // or closed).
    explicit DriverLink(SimDevice* dev) : m_dev(dev) {}
    // The handle goes before the driver and the device's server do.
    void Release() {
        if (m_handle)
            m_api->Close(m_handle);
        m_handle = nullptr;
    }

    SimDevice* m_dev;
    const d2xx::Api* m_api = nullptr;
    FT_HANDLE m_handle = nullptr;
};

class UsbSocketLink : public DriverLink {
public:
    explicit UsbSocketLink(SimDevice& dev)
        : DriverLink(&dev), m_server(m_dir.File("usb"), {{"Kestrivane A", "", &dev}}) {
        if (m_server.Start(nullptr) && m_driver.Load())
            m_api = &m_driver.api;
    }
    ~UsbSocketLink() override { Release(); }

private:
    TempDir m_dir;
    ScopedEnv m_env{"KESTRIVANE_SIM_USB", m_dir.File("usb")};
    sim::UsbServer m_server;
    Driver m_driver;
};

class InProcessLink : public DriverLink {
public:
    explicit InProcessLink(std::shared_ptr<SimDevice> dev)
        : DriverLink(dev.get()), m_id(simusb::AttachInProcess(dev)) {
        m_api = simusb::DriverTable();
    }
    ~InProcessLink() override {
        Release();
        simusb::Detach(m_id);
    }

private:
    TempDir m_dir;
    ScopedEnv m_env{"KESTRIVANE_SIM_USB", m_dir.File("nobody")};  // no simulator's devices listed
    int m_id;
};

enum class Link { Tcp, Pty, UsbSocket, InProcess };

std::unique_ptr<HostLink> MakeLink(Link link, const std::shared_ptr<SimDevice>& dev) {
    switch (link) {
        case Link::Tcp:
            return std::make_unique<TcpLink>(*dev);
        case Link::Pty:
            return std::make_unique<PtyLink>(*dev);
        case Link::UsbSocket:
            return std::make_unique<UsbSocketLink>(*dev);
        case Link::InProcess:
            return std::make_unique<InProcessLink>(dev);
    }
    return nullptr;
}

const char* LinkName(Link link) {
    switch (link) {
        case Link::Tcp:
            return "Tcp";
        case Link::Pty:
            return "Pty";
        case Link::UsbSocket:
            return "UsbSocket";
        case Link::InProcess:
            return "InProcess";
    }
    return "?";
}

// Whole seconds of signal a status may show for a test started in `start` and read in `read`: at
// least those between the start's reply and the read's request, at most those between the start's
// request and the read's reply (one second of slack each way for the rounding).
void ExpectElapsedWithin(uint32_t elapsed, const Around& start, const Around& read) {
    const int64_t least = SignalUs(start.after, read.before) / 1000000 - 1;
    const int64_t most = SignalUs(start.before, read.after) / 1000000 + 1;
    EXPECT_GE(int64_t(elapsed), least);
    EXPECT_LE(int64_t(elapsed), most);
}

struct Case {
    Link link;
    bool hostGone;  // true: the host closes its link while it waits, and opens it again
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << LinkName(c.link) << (c.hostGone ? ", host gone" : ", host silent");
}

class SimRunningClock : public ::testing::TestWithParam<Case> {};

// The host starts a Remote test, then leaves the device alone (connected, or with its link
// closed) twice: once before a status read, once before the stop. The status shows the seconds
// that passed; the stop keeps every block of signal up to it, and the log and final status are
// exactly those of the same test run on the manual clock for as long.
TEST_P(SimRunningClock, ARemoteTestKeepsItsTimeWhileTheHostIsAway) {
    const Case c = GetParam();
    auto dev = std::make_shared<SimDevice>(Accelerated(), Pulses());
    auto link = MakeLink(c.link, dev);
    ASSERT_TRUE(link->Open());
    auto leave = [&] {
        if (c.hostGone) {
            ASSERT_TRUE(link->Close());
        }
        std::this_thread::sleep_for(kIdle);
        if (c.hostGone) {
            ASSERT_TRUE(link->Open());
        }
    };

    Around start, read, stop;
    ASSERT_EQ(ToHex(link->Ask(sim::ProcedureRequest(sim::kMF304, {0}), &start)), "00 00 04 09 30 00 00");
    ASSERT_NO_FATAL_FAILURE(leave());
    const auto status = link->Ask(sim::ReadRequest(sim::kMT302, 0, 312), &read);
    ASSERT_EQ(status.size(), 3u + 312);
    EXPECT_EQ(status[3 + 32], 1);  // running
    ExpectElapsedWithin(sim::GetLe32(&status[3 + 8]), start, read);

    ASSERT_NO_FATAL_FAILURE(leave());
    ASSERT_EQ(ToHex(link->Ask(sim::ProcedureRequest(sim::kMF304, {1}), &stop)), "00 00 04 09 30 00 00");
    const int64_t samples = int64_t(dev->TestSamples());
    EXPECT_GE(samples, SignalUs(start.after, stop.before) - 1000);
    EXPECT_LE(samples, SignalUs(start.before, stop.after) + 1000);

    // The same test on the manual clock, as many samples long.
    SimDevice twin(sim::SimConfig(), Pulses());
    ASSERT_EQ(ToHex(Exchange(twin, sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    twin.Advance(uint64_t(samples) / 1000);
    ASSERT_EQ(ToHex(Exchange(twin, sim::ProcedureRequest(sim::kMF304, {1}))), "00 00 04 09 30 00 00");
    const auto records = dev->LogRecords();
    EXPECT_GT(records.size(), 10u);
    EXPECT_TRUE(records == twin.LogRecords());
    const auto count = link->Ask(sim::ReadRequest(sim::kMT303, 0, 4));
    ASSERT_EQ(count.size(), 3u + 4);
    EXPECT_EQ(sim::GetLe32(&count[3]), records.size());
    auto final = link->Ask(sim::ReadRequest(sim::kMT302, 0, 312));
    ASSERT_EQ(final.size(), 3u + 312);
    auto expected = twin.TableBytes(sim::kMT302);
    final.erase(final.begin(), final.begin() + 3);
    std::fill(final.begin() + 12, final.begin() + 16, 0);  // the start time: the device's clock then
    EXPECT_EQ(ToHex(final), ToHex(expected));
}

INSTANTIATE_TEST_SUITE_P(EveryLink, SimRunningClock,
                         ::testing::Values(Case{Link::Tcp, false}, Case{Link::Tcp, true},
                                           Case{Link::Pty, false}, Case{Link::Pty, true},
                                           Case{Link::UsbSocket, false}, Case{Link::UsbSocket, true},
                                           Case{Link::InProcess, false}, Case{Link::InProcess, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(LinkName(info.param.link)) +
                                    (info.param.hostGone ? "_HostGone" : "_HostSilent");
                         });

// kestrivane-sim as a child process, killed and reaped should a test end before it stops it.
struct SimProcess {
    pid_t pid = -1;
    int out = -1;
    uint16_t tcpPort = 0;
    std::string usbPath;

    // Starts it and waits for its "ready"; false when it does not come.
    bool Start(std::vector<std::string> args, const TempDir& dir) {
        usbPath = dir.File("usb");
        args.insert(args.end(), {"--tcp", "0", "--usb", usbPath});
        pid = SpawnSim(args, &out);
        const std::string text = pid > 0 ? ReadUntilReady(out) : std::string();
        if (text.find("ready\n") == std::string::npos)
            return false;
        tcpPort = uint16_t(std::stoi(text.substr(text.find(':') + 1)));
        return true;
    }
    ~SimProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
};

class ProgramTcpLink : public FdLink {
public:
    explicit ProgramTcpLink(uint16_t port) : m_port(port) {}
    bool Open() override {
        m_fd = ConnectTcp(m_port);
        return m_fd >= 0;
    }
    bool Close() override {
        close(m_fd);
        m_fd = -1;
        return true;
    }
    // The program has read every byte written to it: none waits on our end to be taken in, and its
    // end's receive queue, as the kernel lists it in /proc/net/tcp (its address local, ours
    // remote), is empty.
    bool ProgramHasReadAll() const {
        int unacknowledged = -1;
        if (ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged != 0)
            return false;
        sockaddr_in self{};
        sockaddr_in program{};
        socklen_t length = sizeof self;
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&self), &length) != 0)
            return false;
        length = sizeof program;
        if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&program), &length) != 0)
            return false;
        // The kernel prints an address as its four bytes read as a machine word, in hex.
        auto entry = [](const sockaddr_in& a) {
            char text[16];
            std::snprintf(text, sizeof text, "%08X:%04X", unsigned(a.sin_addr.s_addr),
                          unsigned(ntohs(a.sin_port)));
            return std::string(text);
        };
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;  // queues: "transmit:receive"
            fields >> slot >> local >> remote >> state >> queues;
            if (local == entry(program) && remote == entry(self))
                return queues.substr(queues.find(':') + 1) == "00000000";
        }
        return false;
    }

private:
    uint16_t m_port;
};

// The simulated driver reaching the program's socket ($KESTRIVANE_SIM_USB as the test sets it).
class ProgramUsbLink : public DriverLink {
public:
    ProgramUsbLink() : DriverLink(nullptr) {
        if (m_driver.Load())
            m_api = &m_driver.api;
    }
    ~ProgramUsbLink() override { Release(); }

private:
    Driver m_driver;
};

// kestrivane-sim with --speed, as ./run serves it: a test started over USB goes on while nobody
// asks and after the USB link closes; its status is then read over TCP, and the stop's final
// status holds every second up to it.
TEST(SimProgramClock, SpeedKeepsTheTestsTimeOverUsbAndTcp) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    const std::string script = dir.File("pulses");
    std::ofstream(script) << PulseScript();
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--speed", std::to_string(int(kSpeed)), "--scripted", script}, dir));
    ScopedEnv env("KESTRIVANE_SIM_USB", sim.usbPath);
    ProgramUsbLink usb;
    ProgramTcpLink tcp(sim.tcpPort);
    Around start, read, stop;

    ASSERT_TRUE(usb.Open());
    ASSERT_EQ(ToHex(usb.Ask(sim::ProcedureRequest(sim::kMF304, {0}), &start)), "00 00 04 09 30 00 00");
    std::this_thread::sleep_for(kIdle);
    auto status = usb.Ask(sim::ReadRequest(sim::kMT302, 0, 40), &read);
    ASSERT_EQ(status.size(), 3u + 40);
    ExpectElapsedWithin(sim::GetLe32(&status[3 + 8]), start, read);
    ASSERT_TRUE(usb.Close());

    std::this_thread::sleep_for(kIdle);
    ASSERT_TRUE(tcp.Open());
    status = tcp.Ask(sim::ReadRequest(sim::kMT302, 0, 40), &read);
    ASSERT_EQ(status.size(), 3u + 40);
    ExpectElapsedWithin(sim::GetLe32(&status[3 + 8]), start, read);
    std::this_thread::sleep_for(kIdle);
    ASSERT_EQ(ToHex(tcp.Ask(sim::ProcedureRequest(sim::kMF304, {1}), &stop)), "00 00 04 09 30 00 00");
    status = tcp.Ask(sim::ReadRequest(sim::kMT302, 0, 40));
    ASSERT_EQ(status.size(), 3u + 40);
    EXPECT_EQ(status[3 + 32], 0);                                    // no longer running
    ExpectElapsedWithin(sim::GetLe32(&status[3 + 8]), start, stop);  // with its last, partial second
    ASSERT_TRUE(tcp.Close());
    StopSim(sim.pid, sim.out);
    sim.pid = sim.out = -1;
}

// A clock far faster than the engine can go: a status read then waits for a catch-up of many
// minutes. SIGTERM still ends the program at once.
TEST(SimProgramClock, EndsPromptlyWhenFarBehindItsClock) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--speed", "100000"}, dir));
    ProgramTcpLink tcp(sim.tcpPort);
    ASSERT_TRUE(tcp.Open());
    ASSERT_EQ(ToHex(tcp.Ask(sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    std::this_thread::sleep_for(kIdle);  // 60000 s of signal: minutes of engine work
    ASSERT_TRUE(tcp.Write(sim::MakeFrame(sim::ReadRequest(sim::kMT302, 0, 40))));
    // The program has taken the request: the catch-up it waits for is under way.
    ASSERT_TRUE(WaitFor([&] { return tcp.ProgramHasReadAll(); }));

    const auto before = Clock::now();
    ASSERT_EQ(kill(sim.pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(sim.pid, &status, 0), sim.pid);
    sim.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - before).count(), 30);
}

}  // namespace
