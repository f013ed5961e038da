// A device on a running clock keeps its own time over every link: a Remote test started by a host
// goes on while the host asks nothing, and while no host is connected at all. A status read then
// shows every second that passed, and a stop keeps every second and event before it. A clock
// faster than the device computes runs slower instead of keeping replies waiting, and a host that
// stops reading a stream costs the device no more memory.
//
// The clock runs kSpeed times faster than the wall, so 0.6 s of waiting is six seconds of signal
// on a machine that keeps up. The checks hold the status against the device's own time of each
// request, as its trace has it, and that time against the wall time (never ahead of the clock; at
// least a second of signal while the host was away), so a slow, busy or sanitizer build, whose
// device computes slower than asked, only makes the test's stretches of signal shorter.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
// How long the host leaves the device alone: six seconds of signal (0.6 s of wall time on a
// machine that keeps up).
constexpr uint64_t kAwayUs = 6000000;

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

// The device's time of the last request of this kind and number (a table or procedure) in its
// trace; 0 when there is none.
uint64_t DeviceTimeOf(const SimDevice& dev, sim::TraceKind kind, uint16_t number) {
    uint64_t at = 0;
    for (const auto& e : dev.Trace())
        if (e.kind == kind && e.number == number)
            at = e.timeUs;
    return at;
}

// A status read at the device's time readUs of a test started at startUs shows every whole second
// between (the last, partial one too once the test has stopped).
void ExpectElapsedAt(uint32_t elapsed, uint64_t startUs, uint64_t readUs, bool stopped = false) {
    const uint64_t seconds = (readUs - startUs) / 1000000;
    EXPECT_GE(elapsed, seconds);
    EXPECT_LE(elapsed, seconds + (stopped ? 1 : 0));
}

// The device's time of a request is never ahead of its clock: the wall time from the device's
// making to the request's reply, at the clock's speed.
void ExpectNotAheadOfItsClock(uint64_t atUs, Clock::time_point made, const Around& exchange) {
    EXPECT_LE(int64_t(atUs), SignalUs(made, exchange.after));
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
// closed) twice, until the device has taken six more seconds of the test on its own: once before
// a status read, once before the stop. The status shows the seconds that passed; the stop keeps
// every block of signal up to it, and the log and final status are exactly those of the same test
// run on the manual clock for as long.
TEST_P(SimRunningClock, ARemoteTestKeepsItsTimeWhileTheHostIsAway) {
    const Case c = GetParam();
    const auto made = Clock::now();
    auto dev = std::make_shared<SimDevice>(Accelerated(), Pulses());
    auto link = MakeLink(c.link, dev);
    ASSERT_TRUE(link->Open());
    // TestSamples only looks: the device computes nothing for it.
    auto leave = [&] {
        if (c.hostGone) {
            ASSERT_TRUE(link->Close());
        }
        const uint64_t until = dev->TestSamples() + kAwayUs;
        ASSERT_TRUE(WaitFor([&] { return dev->TestSamples() >= until; }));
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
    const uint64_t startUs = DeviceTimeOf(*dev, sim::TraceKind::Procedure, sim::kMF304);
    const uint64_t readUs = DeviceTimeOf(*dev, sim::TraceKind::Read, sim::kMT302);
    ExpectNotAheadOfItsClock(readUs, made, read);
    ExpectElapsedAt(sim::GetLe32(&status[3 + 8]), startUs, readUs);

    ASSERT_NO_FATAL_FAILURE(leave());
    ASSERT_EQ(ToHex(link->Ask(sim::ProcedureRequest(sim::kMF304, {1}), &stop)), "00 00 04 09 30 00 00");
    const uint64_t stopUs = DeviceTimeOf(*dev, sim::TraceKind::Procedure, sim::kMF304);
    ExpectNotAheadOfItsClock(stopUs, made, stop);
    const uint64_t samples = dev->TestSamples();  // every block up to the stop
    EXPECT_GE(samples + 1000, stopUs - startUs);
    EXPECT_LE(samples, stopUs - startUs);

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

// A clock faster than the device may compute (workSamplesPerSecond: a fifth of a second of test a
// second, for a clock that asks for a thousand): every status read is answered at once from the
// device's own time, which is exactly what it has computed, and the clock runs slower than asked;
// the device says so once.
TEST(SimClockPastItsWork, RepliesAtOnceAndTheClockRunsAtThePaceOfTheWork) {
    sim::SimConfig config = Accelerated();
    config.speed = 1000;
    config.workSamplesPerSecond = 200000;
    auto dev = std::make_shared<SimDevice>(config);
    std::atomic<int> behind{0};
    dev->SetClockBehindHandler([&] { ++behind; });
    const auto started = Clock::now();
    ASSERT_EQ(ToHex(Exchange(*dev, sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    const uint64_t startUs = DeviceTimeOf(*dev, sim::TraceKind::Procedure, sim::kMF304);
    // A second of wall time behind its clock, the device's clock falls back to it.
    ASSERT_TRUE(WaitFor([&] { return behind > 0; }));
    uint32_t lastElapsed = 0;
    for (int i = 0; i < 5; ++i) {
        const auto before = Clock::now();
        const auto status = Exchange(*dev, sim::ReadRequest(sim::kMT302, 0, 40));
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count(), 1000);
        ASSERT_EQ(status.size(), 3u + 40);
        EXPECT_EQ(status[3 + 32], 1);
        const uint32_t elapsed = sim::GetLe32(&status[3 + 8]);
        ExpectElapsedAt(elapsed, startUs, DeviceTimeOf(*dev, sim::TraceKind::Read, sim::kMT302));
        EXPECT_GE(elapsed, lastElapsed);
        lastElapsed = elapsed;
    }
    ASSERT_EQ(ToHex(Exchange(*dev, sim::ProcedureRequest(sim::kMF304, {1}))), "00 00 04 09 30 00 00");
    const uint64_t stopUs = DeviceTimeOf(*dev, sim::TraceKind::Procedure, sim::kMF304);
    const auto wall = Clock::now() - started;
    // The clock never got ahead of the work: the test took every block up to the stop ...
    EXPECT_GE(dev->TestSamples() + 1000, stopUs - startUs);
    EXPECT_LE(dev->TestSamples(), stopUs - startUs);
    // ... which is no more than the device may compute in the time (far less than was asked) ...
    const double seconds = std::chrono::duration<double>(wall).count();
    EXPECT_LE(stopUs - startUs, uint64_t(seconds * double(config.workSamplesPerSecond)) + 100000);
    EXPECT_EQ(behind, 1);  // ... and it said so once
}

// Real-time pacing, a host that stops reading with its link open: the blocks it has not read stay
// at most streamBacklogBytes, whole blocks are dropped beyond, and the stream keeps its time; when
// the host reads again it gets the blocks kept, then the newest, each whole.
TEST(SimStalledReader, UnreadBlocksStayBoundedAndTheStreamKeepsItsTime) {
    sim::SimConfig config = Accelerated();
    config.pacing = sim::Pacing::RealTime;
    config.streamBacklogBytes = 20 * sim::kBlockBytes;
    SimDevice dev(config, Pulses());
    SendRequest(dev, Mf305(0, -1));
    uint8_t reply[17];
    ASSERT_EQ(dev.ReadFromDevice(reply, sizeof reply, kReplyMs), sizeof reply);
    // A second of signal streams while the host reads nothing.
    ASSERT_TRUE(WaitFor([&] { return dev.BlocksGenerated() >= 2000; }));
    EXPECT_EQ(dev.BytesReady(), 20 * sim::kBlockBytes);

    std::vector<uint8_t> blocks(21 * sim::kBlockBytes);
    ASSERT_EQ(dev.ReadFromDevice(blocks.data(), blocks.size(), kReplyMs), blocks.size());
    for (size_t k = 0; k < 21; ++k) {
        const uint8_t* b = &blocks[k * sim::kBlockBytes];
        ASSERT_EQ(b[0], sim::kBlockMarker) << k;
        ASSERT_EQ(sim::GetLe16(&b[sim::kBlockSumOffset]), sim::BlockSum(b)) << k;
        const uint32_t sequence = b[1] | b[2] << 8 | b[3] << 16;
        if (k < 20)
            EXPECT_EQ(sequence, k);  // the blocks kept
        else
            EXPECT_GE(sequence, 2000u);  // the newest: those between were dropped whole
    }
    EXPECT_TRUE(dev.IsStreaming());
}

// kestrivane-sim as a child process, killed and reaped should a test end before it stops it.
struct SimProcess {
    pid_t pid = -1;
    int out = -1;
    uint16_t tcpPort = 0;
    std::string usbPath;
    std::string logPath;
    Clock::time_point spawned;  // before the program, and so its device, started

    // The device's times of the lines of its trace that hold `what`, in order.
    std::vector<uint64_t> LoggedUs(const std::string& what) const {
        std::ifstream log(logPath);
        std::string line;
        std::vector<uint64_t> times;
        while (std::getline(log, line))
            if (line.find(what) != std::string::npos) {
                std::istringstream fields(line);
                std::string seconds, micros;
                std::getline(fields >> std::ws, seconds, '.');
                fields >> micros;
                times.push_back(std::stoull(seconds) * 1000000 + std::stoull(micros));
            }
        return times;
    }

    // Starts it and waits for its "ready"; false when it does not come.
    bool Start(std::vector<std::string> args, const TempDir& dir) {
        usbPath = dir.File("usb");
        logPath = dir.File("trace.log");
        args.insert(args.end(), {"--tcp", "0", "--usb", usbPath, "--log", logPath});
        spawned = Clock::now();
        pid = SpawnSim(args, &out);
        const std::string text = pid > 0 ? ReadUntilReady(out) : std::string();
        if (text.find("ready\n") == std::string::npos)
            return false;
        tcpPort = uint16_t(std::stoi(text.substr(text.find(':') + 1)));
        return true;
    }
    // Ends it with SIGTERM and waits for it to end, cleanly; how long that took.
    std::chrono::milliseconds Terminate() {
        const auto before = Clock::now();
        int status = -1;
        if (kill(pid, SIGTERM) == 0 && waitpid(pid, &status, 0) == pid)
            pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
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

// kestrivane-sim with --speed, as ./run serves it: a test started over USB goes on while the host
// is silent and after the USB link closes; its status is then read over TCP, and the stop's final
// status holds every second up to it. The device's times come from its log.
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
    Around start, usbRead, tcpRead, stop;
    const std::string kStart = "proc procedure=2352 request=1 args=00 ",
                      kStop = "proc procedure=2352 request=1 args=01 ", kRead = "read table=2350 ",
                      kTcpOpened = "link-opened link=tcp";

    ASSERT_TRUE(usb.Open());
    ASSERT_EQ(ToHex(usb.Ask(sim::ProcedureRequest(sim::kMF304, {0}), &start)), "00 00 04 09 30 00 00");
    const uint64_t startUs = sim.LoggedUs(kStart).back();
    // The host says nothing for a while: the silence is what is tried, not a wait for a state (the
    // checks below take the device's own times from its log, so a busy machine only lengthens it).
    std::this_thread::sleep_for(std::chrono::milliseconds(kAwayUs / 1000 / int(kSpeed)));
    auto status = usb.Ask(sim::ReadRequest(sim::kMT302, 0, 40), &usbRead);
    ASSERT_EQ(status.size(), 3u + 40);
    const uint64_t usbReadUs = sim.LoggedUs(kRead).back();
    ExpectNotAheadOfItsClock(usbReadUs, sim.spawned, usbRead);
    ExpectElapsedAt(sim::GetLe32(&status[3 + 8]), startUs, usbReadUs);
    ASSERT_TRUE(usb.Close());

    // Nobody connected, the device's clock goes on. A host that connects finds it as far as the
    // clock has taken it on its own (the log's time of the link opened: a connection makes the
    // device compute nothing); it connects again until that is six seconds past the USB read.
    ASSERT_TRUE(WaitFor([&] {
        const size_t seen = sim.LoggedUs(kTcpOpened).size();
        if (!tcp.Open())
            return false;
        std::vector<uint64_t> opened;
        if (WaitFor([&] { return (opened = sim.LoggedUs(kTcpOpened)).size() > seen; }) &&
            opened.back() >= usbReadUs + kAwayUs)
            return true;
        tcp.Close();
        return false;
    }));
    status = tcp.Ask(sim::ReadRequest(sim::kMT302, 0, 40), &tcpRead);
    ASSERT_EQ(status.size(), 3u + 40);
    const uint64_t tcpReadUs = sim.LoggedUs(kRead).back();
    ExpectNotAheadOfItsClock(tcpReadUs, sim.spawned, tcpRead);
    ExpectElapsedAt(sim::GetLe32(&status[3 + 8]), startUs, tcpReadUs);
    ASSERT_EQ(ToHex(tcp.Ask(sim::ProcedureRequest(sim::kMF304, {1}), &stop)), "00 00 04 09 30 00 00");
    const uint64_t stopUs = sim.LoggedUs(kStop).back();
    ExpectNotAheadOfItsClock(stopUs, sim.spawned, stop);
    status = tcp.Ask(sim::ReadRequest(sim::kMT302, 0, 40));
    ASSERT_EQ(status.size(), 3u + 40);
    EXPECT_EQ(status[3 + 32], 0);                                          // no longer running
    ExpectElapsedAt(sim::GetLe32(&status[3 + 8]), startUs, stopUs, true);  // with its last, partial second
    ASSERT_TRUE(tcp.Close());
    StopSim(sim.pid, sim.out);
    sim.pid = sim.out = -1;
}

// Resident memory of a process, in bytes.
uint64_t ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A clock far faster than the machine computes a test: the device's clock runs as fast as the
// work goes and the program says so once on stderr, each status read is answered at once, and
// SIGTERM ends the program at once.
TEST(SimProgramClock, FarPastWhatTheMachineComputesItRepliesAtOnceAndSaysSoOnce) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--speed", "100000"}, dir));
    ProgramTcpLink tcp(sim.tcpPort);
    ASSERT_TRUE(tcp.Open());
    ASSERT_EQ(ToHex(tcp.Ask(sim::ProcedureRequest(sim::kMF304, {0}))), "00 00 04 09 30 00 00");
    const std::string notice = "the device's clock runs slower than asked";
    std::string said;
    ASSERT_TRUE(WaitFor([&] {
        const auto bytes = ReadFd(sim.out, 4096, 10);
        said.append(bytes.begin(), bytes.end());
        return said.find(notice) != std::string::npos;
    })) << said;
    uint32_t lastElapsed = 0;
    for (int i = 0; i < 5; ++i) {
        Around read;
        const auto status = tcp.Ask(sim::ReadRequest(sim::kMT302, 0, 40), &read);
        ASSERT_EQ(status.size(), 3u + 40);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(read.after - read.before).count(),
                  2000);
        EXPECT_EQ(status[3 + 32], 1);
        EXPECT_GE(sim::GetLe32(&status[3 + 8]), lastElapsed);
        lastElapsed = sim::GetLe32(&status[3 + 8]);
    }
    const auto more = ReadFd(sim.out, 4096, 100);
    said.append(more.begin(), more.end());
    EXPECT_EQ(said.find(notice), said.rfind(notice)) << said;

    EXPECT_LT(sim.Terminate().count(), 5000);
}

// A host that starts a real-time stream at ten times real time (60 MB a second) and reads nothing
// more with its connection open: the program's memory grows by the device's backlog and then no
// more, and SIGTERM ends it at once with all that queued.
TEST(SimProgramClock, AStalledReaderCostsBoundedMemoryAndSigtermEndsItAtOnce) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--speed", "10"}, dir));
    const uint64_t idle = ResidentBytes(sim.pid);
    ASSERT_GT(idle, 0u);
    ProgramTcpLink tcp(sim.tcpPort);
    ASSERT_TRUE(tcp.Open());
    ASSERT_EQ(ToHex(tcp.Ask(Mf305(0, -1))), "00 00 05 09 31 00 00 00");
    // The memory grows by most of the backlog (32 MiB), then stays within 2 MiB for a whole
    // second, in which 60 MB more of the stream came.
    constexpr uint64_t kMiB = 1 << 20;
    std::vector<std::pair<Clock::time_point, uint64_t>> resident;
    const bool settled = WaitFor([&] {
        const auto now = Clock::now();
        resident.emplace_back(now, ResidentBytes(sim.pid));
        auto secondAgo = resident.begin();
        while (secondAgo + 1 != resident.end() && (secondAgo + 1)->first <= now - std::chrono::seconds(1))
            ++secondAgo;
        return secondAgo->first <= now - std::chrono::seconds(1) && secondAgo->second >= idle + 24 * kMiB &&
               resident.back().second <= secondAgo->second + 2 * kMiB;
    });
    EXPECT_TRUE(settled) << resident.back().second / kMiB << " MiB against " << idle / kMiB << " MiB idle";

    EXPECT_LT(sim.Terminate().count(), 5000);  // within a second, with a wide margin
}

}  // namespace
