// Inside SimDevice: the device's state and the work on it. Every method runs with SimDevice's one
// lock held. Everything time-driven runs from Service(now), which requests, state reads and what
// moves the manual clock reach with the device time: real-time blocks, the DHCP timer, the end of
// a reboot and the Remote engine (RunEngine). The calls that only move bytes run
// ServiceOutput(now), all of it but the engine. On a running clock the device's clock thread
// (ClockLoop) runs Service too, on its own time, so that work goes on whether or not a host is
// connected or asking.
#pragma once

#include <atomic>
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

    Impl(SimConfig c, std::unique_ptr<SignalModel> s);
    // Ends the clock thread first, while everything it touches is still there.
    ~Impl();

    SimConfig config;
    std::unique_ptr<SignalModel> signal;
    SimClock clock;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 1;
    std::function<void(const TraceEntry&)> traceSink;
    std::function<uint64_t()> readFeed;  // SetReadFeed

    // The clock thread, on a running clock only (the manual clock moves by Advance alone).
    std::thread clockThread;
    std::condition_variable clockWake;
    // Set (then the lock taken) by StopClock; a catch-up under way gives up at once, so a device
    // far behind a fast clock still ends promptly.
    std::atomic<bool> clockStop{false};
    bool clockIdle = false;  // waiting with nothing scheduled, until Notify finds something

    // Link.
    bool linkOpen = false;
    LinkKind link = LinkKind::InProcess;
    bool closeRequested = false;
    bool usbRemoved = false;
    bool listed = true;

    // Incoming bytes not yet framed.
    std::vector<uint8_t> in;
    uint64_t lastInputUs = 0;
    uint32_t skippedBytes = 0;

    // Outgoing stream.
    std::deque<Segment> out;
    size_t blockBytesQueued = 0;  // unsent block bytes
    std::vector<std::vector<uint8_t>> pool;

    // Tables.
    std::vector<Table> tables;
    std::vector<uint8_t> log;  // records, 22 bytes each
    std::optional<uint32_t> logCountOverride;

    // Streaming.
    bool streaming = false;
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
    bool closeAfterReply = false;  // the reboot drops a TCP connection once the MF501 reply is out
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
    size_t MaxReply() const { return link == LinkKind::Tcp ? kMaxReplyFrameTcp : kMaxReplyFrame; }

    // --- Trace (sim_device_tables.cpp)
    void Record(const TraceEntry& e);
    void RecordEvent(TraceKind kind, uint64_t now, uint32_t count = 0);

    // --- Output queue (sim_device_output.cpp)
    std::vector<uint8_t> TakeBuffer();
    void Recycle(std::vector<uint8_t>&& b);
    void PopFront();
    void EraseFrom(size_t pos);
    void ClearOutput() { EraseFrom(0); }
    // The bridge reset loses what already reached the bridge; what the device has not produced
    // yet (a delayed reply, the later pieces of a split one) still comes afterwards.
    void PurgeSent(uint64_t now);
    bool ReplyPending() const;
    // Where a reply goes: after the unit the host is in the middle of, after every earlier reply,
    // and after the whole blocks that are already in flight.
    size_t ReplyPosition() const;
    void Insert(size_t pos, Segment&& s);
    // Wakes the readers and the output listeners, and the clock thread when it sleeps with nothing
    // scheduled and there is clock work now. Whatever starts clock work (a request, the end of a
    // reboot) calls it before it lets the lock go.
    void Notify();
    // A reader that found too few bytes asks the read feed to move the manual clock while the
    // device streams; true when the clock moved.
    bool FeedFromRead();

    // --- Streaming, the clock-driven work and what goes out (sim_device_streaming.cpp)
    void StartTransfer(uint64_t now, uint8_t flag, int32_t count);
    // A stop (or a new start) keeps the unit in progress and the blocks in flight, drops the rest.
    void TrimForStop() { EraseFrom(ReplyPosition()); }
    FaultSpec* TakeFault(FaultKind kind);
    void Spend(FaultSpec* f);
    void MakeBlock(uint64_t now, uint64_t readyUs);
    // Fast pacing: keep a window of blocks ready ahead of the host.
    bool FillFast(uint64_t now);
    // Brings the device up to the clock: real-time blocks, timers, the end of a reboot, the test.
    // Whatever asks next (a request, a status read, a stop) sees everything up to its moment.
    void Service(uint64_t now);
    // All of Service but the test engine, which makes no byte for the host: for the calls that
    // only move bytes (pulls, the ready count, the next event, a link closed or purged), which
    // so never wait for a catch-up of the engine.
    void ServiceOutput(uint64_t now);
    // The test engine takes one 1000-sample block per millisecond of the test, every block up to
    // `now`. On a running clock the clock thread keeps that backlog small; a clock faster than
    // the engine can go leaves the device behind it, and a request then waits for the catch-up.
    void RunEngine(uint64_t now);
    // Work the clock drives on its own: a test, a real-time transfer, the DHCP timer, a reboot.
    bool ClockWorkPending() const;
    // The clock thread: Service on the device's own time while clock work is pending (a few
    // times a second of signal, and at the DHCP and reboot timers), asleep otherwise until Notify
    // finds work. Runs until clockStop.
    void ClockLoop();
    // Sets clockStop and ends the clock thread (if any); the clock's work stands still from then on.
    void StopClock();
    // The device comes back from a firmware reboot: the new version; status and log cleared;
    // the volatile tables and the clock as at power-on. MT101, MT110, MT304, MT305 and the
    // calibration are kept.
    void FinishReboot(uint64_t at);
    uint64_t NextEventUs(uint64_t now) const;
    size_t Pull(uint8_t* dst, size_t max);
    size_t Ready();

    // --- Replies and reply faults (sim_device_replies.cpp)
    uint8_t GarbageByte();
    // `spendSkips`: the exchange counts against the fault's `skip` (false only to look ahead).
    FaultSpec* ReplyFault(const TraceEntry& e, bool spendSkips = true);
    // The reply fault armed for this well-formed write or procedure when it is a refusal (a
    // response code other than 0, or a procedure result): the device then carries nothing out.
    const FaultSpec* Refusal(const TraceEntry& e);
    // Queues the answer's frame at the reply position, with any armed reply fault applied.
    void QueueReply(uint64_t now, Answer& a, TraceEntry& e);

    // --- Request handling (sim_device_requests.cpp, procedures in sim_device_procedures.cpp)
    void HandleFrame(const uint8_t* p, size_t length, uint64_t now);
    void DoRead(TraceEntry& e, Answer& a);
    void DoWrite(TraceEntry& e, const uint8_t* data, uint64_t now, Answer& a);
    // `refusal`: the armed fault that refuses it (Refusal), or null.
    void DoProcedure(TraceEntry& e, uint8_t sequence, const uint8_t* req, size_t r, uint64_t now, Answer& a,
                     const FaultSpec* refusal);
    uint8_t RunProcedure(uint16_t number, const uint8_t* req, uint64_t now, std::vector<uint8_t>& response,
                         Answer& a);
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
    void Receive(const uint8_t* data, size_t length);
};

}  // namespace sim
