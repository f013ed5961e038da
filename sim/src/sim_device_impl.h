// Inside SimDevice: the device's state and the work on it. Every method runs with SimDevice's one
// lock held. Each link has its own endpoint state (LinkState: input, replies and blocks queued,
// kind, open); everything else is the device's. Everything time-driven runs from Service(now):
// real-time blocks, the DHCP timer, the end of a reboot and the Remote engine (RunEngine); the
// manual clock runs it from Advance and from the requests and state reads. On a running clock the
// device's time is `deviceUs`, what it has computed: a request or state read (RequestNow) brings it
// towards the clock within a few milliseconds of work (CatchUp), and the device's clock thread
// (ClockLoop) does the rest on its own time, so that work goes on whether or not a host is
// connected or asking.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "remote_engine.h"
#include "sim/clock.h"
#include "sim/sim_device.h"

namespace sim {

struct SimDevice::Impl {
    enum class Access : uint8_t { ReadOnly, ReadWrite, WriteOnly };

    struct Table {
        uint16_t number;
        uint32_t size;
        Access access;
        std::vector<uint8_t> data;
    };

    // Factory calibration errors, removed by calibration and restored by MF303.
    static constexpr double kFactoryOffsetNa = 30.0;
    static constexpr double kFactoryGain = 1.002;
    // The voltage ranges read true from the factory (3300 mV is 2703 counts with word 1221); their
    // calibration is accepted or rejected like the others and leaves them true.
    static constexpr double kFactoryVoltageGain = 1.0;

    enum class SegmentKind : uint8_t { Block, Reply, Garbage };

    // A piece of the outgoing byte stream. A unit (one reply with its garbage or pieces, or one block
    // with its stalled second half) starts with a segment whose startsUnit is true; units are never cut.
    struct Segment {
        SegmentKind kind = SegmentKind::Reply;
        bool startsUnit = true;
        uint64_t readyUs = 0;
        size_t sent = 0;
        std::vector<uint8_t> bytes;
        size_t Left() const { return bytes.size() - sent; }
    };

    // What a request handler answers.
    struct Answer {
        std::vector<uint8_t> payload;
        bool reply = true;
        uint64_t delayUs = 0;  // on top of the link latency
        bool isProcedure = false;
        enum class Stream : uint8_t { None, Stop, Start } stream = Stream::None;
    };

    // The device lock as a host call holds it. While it waits for the lock it is counted, so that
    // the clock thread, working on behind its clock, lets it in between two slices of work.
    class HostLock {
    public:
        explicit HostLock(Impl& device);
        ~HostLock();
        HostLock(const HostLock&) = delete;
        HostLock& operator=(const HostLock&) = delete;
        // Lets the lock go until the device notifies its readers or the time runs out, then takes
        // it again (a reader waiting for bytes).
        void WaitForOutput(std::chrono::microseconds wait);

    private:
        Impl& m_device;
        std::unique_lock<std::mutex> m_lock;
    };

    // One link's endpoint.
    struct LinkState {
        LinkKind kind = LinkKind::InProcess;  // its reply limit, latency and name in the trace
        bool open = false;
        bool closeRequested = false;   // TcpClose: the connection is to be dropped
        bool closeAfterReply = false;  // the reboot drops a TCP connection once its replies are out
        // Incoming bytes not yet framed.
        std::vector<uint8_t> in;
        uint64_t lastInputUs = 0;
        uint32_t skippedBytes = 0;
        // Outgoing stream.
        std::deque<Segment> out;
        size_t blockBytesQueued = 0;  // unsent block bytes
        std::vector<std::pair<int, std::function<void()>>> listeners;
    };

    Impl(SimConfig c, std::unique_ptr<SignalModel> s);
    // Ends the clock thread first, while everything it touches is still there.
    ~Impl();

    SimConfig config;
    std::unique_ptr<SignalModel> signal;
    SimClock clock;
    // The one lock. Host calls take it through HostLock.
    mutable std::mutex mutex;
    // Host calls waiting for the lock: the clock thread, busy behind its clock, lets them in.
    std::atomic<int> waiting{0};
    bool clockYielding = false;  // the clock thread waits for the waiting host calls to be done
    // Readers waiting for output wait outside the lock, on a count of the device's notifications.
    std::mutex outputMutex;
    std::condition_variable outputChanged;
    uint64_t outputCount = 0;
    int nextListener = 1;
    std::function<void(const TraceEntry&)> traceSink;
    std::function<uint64_t()> readFeed;  // SetReadFeed

    // The clock thread, on a running clock only (the manual clock moves by Advance alone).
    std::thread clockThread;
    std::condition_variable clockWake;
    // Set (then the lock taken) by StopClock; a catch-up under way gives up at once.
    std::atomic<bool> clockStop{false};
    bool clockIdle = false;  // waiting with nothing scheduled, until Notify finds something
    // Running clock: the device's own time, as far as it has computed its work (never ahead of
    // clock.NowUs()).
    uint64_t deviceUs = 0;
    // workSamplesPerSecond: samples the device may still compute, and when that was counted.
    double workCredit = 0;
    std::chrono::steady_clock::time_point creditAt = std::chrono::steady_clock::now();
    bool fellBehind = false;
    std::function<void()> behindHandler;

    // Links, by LinkKind.
    std::array<LinkState, kLinkKinds> links;
    LinkKind lastOpened = LinkKind::InProcess;
    bool usbRemoved = false;
    bool listed = true;
    std::vector<std::vector<uint8_t>> pool;  // spare segment buffers

    // Tables.
    std::vector<Table> tables;
    std::vector<uint8_t> log;  // records, 22 bytes each
    std::optional<uint32_t> logCountOverride;

    // Streaming.
    bool streaming = false;
    LinkKind streamLink = LinkKind::InProcess;  // where the transfer's blocks go
    uint64_t transferStartUs = 0;
    uint64_t blocksMade = 0;
    int64_t blockTarget = -1;  // -1: until stopped
    bool highRangeOnly = false;
    std::vector<int32_t> counts;
    std::vector<uint16_t> words;

    // Test, calibration, clock of day.
    bool testRunning = false;
    uint64_t testStartUs = 0;
    RemoteEngine engine;
    uint64_t engineBlocks = 0;
    std::vector<int32_t> engineCounts;
    std::vector<uint16_t> engineWords;
    std::vector<uint8_t> testConfig;  // the snapshot of the last start (empty before the first)
    std::vector<uint8_t> testDescriptions = DefaultDescriptionTable();
    double offsetErrorNa = kFactoryOffsetNa;
    double gainCurrentLow = kFactoryGain;
    double gainCurrentHigh = kFactoryGain;
    double gainVoltageLow = kFactoryVoltageGain;
    double gainVoltageHigh = kFactoryVoltageGain;
    bool cableConnected = true;
    uint8_t testLines = 0;
    uint32_t timeOfDayBase = 0;
    uint64_t timeOfDaySetUs = 0;

    // Network.
    bool dhcpPending = false;
    uint64_t dhcpDoneUs = 0;

    // Firmware upgrade.
    bool upgrading = false;
    uint64_t imageNext = 0;
    uint64_t imageHighest = 0;
    bool imageContiguous = true;
    bool rebooting = false;
    uint64_t rebootUntilUs = 0;
    uint8_t nextMajor = 0;
    uint8_t nextMinor = 0;

    // Faults and trace.
    std::vector<FaultSpec> faults;
    uint64_t garbageState;
    std::deque<TraceEntry> trace;

    // --- Tables, power-on contents, the sample context (sim_device_tables.cpp)
    Table* FindTable(uint16_t number);
    std::vector<uint8_t>& Data(uint16_t number) { return FindTable(number)->data; }
    void AddTable(uint16_t number, uint32_t size, Access access);
    void PowerOnTables();
    // MT102 follows MT101 at once: static addresses are used as given; DHCP reports
    // "initialising" for dhcpMs, then a fixed lease.
    void ApplyNetwork(uint64_t now);
    uint64_t LogCount() const;
    uint64_t TableSize(const Table& t) const;
    // The device state a sample sees; a Remote test always samples with auto-ranging (flag 0).
    SampleContext Context(bool highRange);
    uint32_t DeviceSeconds(uint64_t now) const;
    LinkState& At(LinkKind link) { return links[size_t(link)]; }
    static size_t MaxReply(const LinkState& l) {
        return l.kind == LinkKind::Tcp ? kMaxReplyFrameTcp : kMaxReplyFrame;
    }

    // --- Links (sim_device.cpp)
    void OpenLink(LinkState& l, LinkKind kind);
    void CloseLink(LinkState& l);
    void PurgeLink(LinkState& l);
    // Blocking read of one link's bytes (SimDevice::ReadFromDevice).
    size_t ReadFrom(HostLock& lock, LinkState& l, uint8_t* dst, size_t max, uint32_t timeoutMs,
                    bool waitForAll);
    bool TakeCloseRequest(LinkState& l);
    uint64_t WallMicrosUntilNextEvent(const LinkState& l);

    // --- Trace (sim_device_tables.cpp)
    void Record(const TraceEntry& e);
    void RecordEvent(const LinkState& l, TraceKind kind, uint64_t now, uint32_t count = 0);

    // --- Output queues (sim_device_output.cpp)
    std::vector<uint8_t> TakeBuffer();
    void Recycle(std::vector<uint8_t>&& b);
    void PopFront(LinkState& l);
    void EraseFrom(LinkState& l, size_t pos);
    void ClearOutput(LinkState& l) { EraseFrom(l, 0); }
    // The bridge reset loses what already reached the bridge; what the device has not produced
    // yet (a delayed reply, the later pieces of a split one) still comes afterwards.
    void PurgeSent(LinkState& l, uint64_t now);
    static bool ReplyPending(const LinkState& l);
    // Where a reply goes: after the unit the host is in the middle of, after every earlier reply,
    // and after the whole blocks that are already in flight.
    size_t ReplyPosition(const LinkState& l) const;
    void Insert(LinkState& l, size_t pos, Segment&& s);
    // Wakes the readers, the link's output listeners (every link's: NotifyAll), and the clock
    // thread when it sleeps with nothing scheduled and there is clock work now. Whatever starts
    // clock work (a request, the end of a reboot) calls one before it lets the lock go.
    void Notify(LinkState& l);
    void NotifyAll();
    void WakeReaders();
    // A reader of the streaming link that found too few bytes asks the read feed to move the
    // manual clock; true when the clock moved.
    bool FeedFromRead(const LinkState& l);

    // --- Streaming, the clock-driven work and what goes out (sim_device_streaming.cpp)
    void StartTransfer(LinkState& l, uint64_t now, uint8_t flag, int32_t count);
    bool StreamsTo(const LinkState& l) const { return streaming && &links[size_t(streamLink)] == &l; }
    // A stop (or a new start) keeps the unit in progress and the blocks in flight, drops the rest.
    void TrimForStop(LinkState& l) { EraseFrom(l, ReplyPosition(l)); }
    FaultSpec* TakeFault(FaultKind kind);
    void Spend(FaultSpec* f);
    void MakeBlock(uint64_t now, uint64_t readyUs);
    // Fast pacing: keep a window of blocks ready ahead of the host.
    bool FillFast(uint64_t now);
    // Brings the device's work up to `now`: real-time blocks, timers, the end of a reboot, the
    // test. Whatever asks next (a request, a status read, a stop) sees everything up to its moment.
    void Service(uint64_t now);
    // All of Service but the test engine, which makes no byte for the host.
    void ServiceOutput(uint64_t now);
    // The test engine takes one 1000-sample block per millisecond of the test, every block up to
    // `now`.
    void RunEngine(uint64_t now);
    // The device's time now: the manual clock as it stands; on a running clock, as far as the
    // device has computed (the clock's time when there is no work to compute).
    uint64_t Now();
    // The same for a request or a state read, the device first brought towards its clock by at
    // most a few milliseconds of work.
    uint64_t RequestNow();
    // Running clock: computes the work (Service) from deviceUs towards the clock for at most
    // `wallUs` of wall time and as far as workSamplesPerSecond allows, and moves deviceUs as far
    // as it got; with no such work pending, deviceUs is the clock's time. False when it stopped
    // for want of workSamplesPerSecond's credit.
    bool CatchUp(uint64_t wallUs);
    // The work that costs the device computation: a test, a real-time transfer.
    bool WorkPending() const;
    // Work the clock drives on its own: that, the DHCP timer, a reboot.
    bool ClockWorkPending() const;
    // The clock thread: CatchUp every few milliseconds while work is pending (falling the clock
    // back when the device is a second of wall time behind it), and Service at the DHCP and
    // reboot timers; asleep otherwise until Notify finds clock work. Runs until clockStop.
    void ClockLoop();
    // Sets clockStop and ends the clock thread (if any); the clock's work stands still from then on.
    void StopClock();
    // The device comes back from a firmware reboot: the new version; status and log cleared;
    // the volatile tables and the clock as at power-on. MT101, MT110, MT304, MT305 and the
    // calibration are kept.
    void FinishReboot(uint64_t at);
    // The next moment something happens for the link: its next reply piece or real-time block,
    // a timer.
    uint64_t NextEventUs(const LinkState& l, uint64_t now) const;
    // Wall-clock microseconds until the device reaches signalUs: soon (a tick of the clock
    // thread) while it is behind its clock; UINT64_MAX on the manual clock.
    uint64_t WallDelayUntil(uint64_t signalUs);
    size_t Pull(LinkState& l, uint8_t* dst, size_t max);
    size_t Ready(LinkState& l);

    // --- Replies and reply faults (sim_device_replies.cpp)
    uint8_t GarbageByte();
    // `spendSkips`: the exchange counts against the fault's `skip` (false only to look ahead).
    FaultSpec* ReplyFault(const TraceEntry& e, bool spendSkips = true);
    // The reply fault armed for this well-formed write or procedure when it is a refusal (a
    // response code other than 0, or a procedure result): the device then carries nothing out.
    const FaultSpec* Refusal(const TraceEntry& e);
    // Queues the answer's frame at the link's reply position, with any armed reply fault applied.
    void QueueReply(LinkState& l, uint64_t now, Answer& a, TraceEntry& e);

    // --- Request handling (sim_device_requests.cpp, procedures in sim_device_procedures.cpp)
    void HandleFrame(LinkState& l, const uint8_t* p, size_t length, uint64_t now);
    void DoRead(const LinkState& l, TraceEntry& e, Answer& a);
    void DoWrite(TraceEntry& e, const uint8_t* data, uint64_t now, Answer& a);
    // `refusal`: the armed fault that refuses it (Refusal), or null.
    void DoProcedure(LinkState& l, TraceEntry& e, uint8_t sequence, const uint8_t* req, size_t r,
                     uint64_t now, Answer& a, const FaultSpec* refusal);
    uint8_t RunProcedure(LinkState& l, uint16_t number, const uint8_t* req, uint64_t now,
                         std::vector<uint8_t>& response, Answer& a);
    // MF302. Status 1 accepted, 0 rejected. Accepting removes that range's error: the offset
    // error, or the range's gain error (back to 1).
    uint8_t Calibrate(uint8_t sub, int32_t value);
    // MF304 start (also a restart): log and status erased, the configuration taken as it is now.
    void StartTest(uint64_t now);
    // Structural check of the uploaded image: u32 length L at 0, L + 16 bytes written
    // contiguously from 0, L a multiple of 16. Then, unless switched off, the full check the
    // programs make: the body (16..L) decrypted with AES-128-CBC under the firmware key, the IV
    // at L, must give the Crc16 at offset 4. Status 0 accepted, 1 invalid, 2 no upgrade begun.
    uint8_t FinishUpgrade(uint64_t now);
    bool BodyChecksOut(const std::vector<uint8_t>& image, size_t l) const;

    // --- Incoming bytes (sim_device_requests.cpp)
    void Receive(LinkState& l, const uint8_t* data, size_t length);
};

}  // namespace sim
