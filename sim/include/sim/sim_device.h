// SimDevice: the simulated Kestrivane, as plain C++ with no Qt.
//
// The host side reaches it through byte-stream endpoints, one per link, as a real device has one
// per interface: OnBytesFromHost takes request bytes, PullBytesToHost (or the blocking
// ReadFromDevice) gives reply and bulk bytes. The calls on SimDevice itself are the in-process
// link's (tests, the in-process USB driver, InterfaceSim); the transports serve the USB, serial
// and TCP links through EndpointOf. The device frames and dispatches requests itself (it never
// uses the library's protocol code), keeps every table of the catalogue, answers every procedure,
// streams bulk blocks, injects faults and records a trace.
//
// Links. Each link has its own input, its own replies and its own reply limit and latency (by its
// kind): a request is answered on the link it came over, in that link's order, whatever the
// others do; a transfer streams to the link that started it, and a request on another link is
// answered there at once, not after the blocks. What the links share is the device: its tables,
// the Remote test, the one transfer, the clock, a reboot and the faults (an armed fault applies
// to the next exchange that matches it, on any link). A start of a transfer (MF305) while another
// link's transfer streams gets result 3 and leaves it alone; a stop (MF305 0, 0) on a link that
// is not streaming is answered as usual and stops nothing of another link's. Closing a link drops
// what it had buffered and stops the transfer only when that link started it. The trace names
// the link of each request and link event.
//
// All public operations are thread-safe (one lock); the transports call them from their threads.
// Everything is deterministic for a given seed and, with the manual clock, for a given sequence of
// calls.
//
// The clock. With the manual clock nothing moves unless Advance moves it, and the device runs no
// thread. On a running clock (real-time or accelerated) the device keeps time on its own, as a real
// one does, whatever link serves it and whether or not a host is connected or asking: a thread of
// its own computes the clock-driven work (the Remote test, real-time blocks; the DHCP timer and
// the end of a reboot too) every few milliseconds while there is such work, and sleeps otherwise.
// The device's own time is what it has computed: it never gets ahead of that work. Requests and
// state reads bring the device up to its clock first when that takes at most a few milliseconds
// of work, and are otherwise answered at once from as far as the device has come (the calls that
// only move bytes compute nothing); so a status read or a stop sees every second and event up to
// the device's own time, and no reply waits for the clock. A clock faster than the machine computes the work
// (a desktop keeps up with a Remote test at 100 times real time; sanitizer builds with far less), or than
// `workSamplesPerSecond` allows, leaves the device behind it; once it is a second of wall time
// behind, the clock falls back to the device's time and runs on from there, so the device's
// clock runs slower than asked, as fast as the work goes (SetClockBehindHandler hears of it
// once). The thread ends with the device (or ShutDown).
//
// What the device does:
// - Framing (sim/frame.h): bytes before 0xAB are skipped; a frame with a bad CRC is dropped
//   unanswered; request frames up to 2048 bytes are taken (larger: 0x04); an incomplete frame is
//   given up after `frameGapMs` of device time without bytes.
// - Replies: read [code][count u16 BE][count bytes], write [code], procedure
//   [0][k u16][procedure u16][sequence][result][response] with k = 4 + response bytes. MF302, MF305
//   and MF501 always carry their status byte; a refusal is data (result 0). The response and
//   result codes are in sim/types.h.
// - Tables: every catalogued table at its size with its access rule (read-only: writes get 0x04;
//   write-only: reads give zeros) and the power-on contents of SimConfig. MT303 is served at any
//   offset and length inside 4 + 22 x count.
// - Procedures: SF003 and MF306 do nothing; MF111 sets the device clock (else it counts from 0 at
//   power-on); MF302 calibrates (CalibrationPolicy); MF303 puts the factory errors back (offset
//   +30 nA, current gains 1.002; the voltage ranges read true); MF304 starts the Remote test
//   (erases log and status, takes the configuration snapshot; result 3 while streaming; a start
//   during a test restarts it) or stops it; MF305 controls transfers (status 1 while a test
//   runs); MF307 selects the voltage range; MF500 begins a firmware upgrade (reply after
//   `eraseMs`; result 3 during a test or transfer), MF501 ends it (status 0 accepted, 1 invalid,
//   2 no MF500).
// - Firmware: MT500 takes writes only between MF500 and MF501 (else 0x05). MF501 checks the image
//   structure and, with `fullImageCheck`, its decrypted checksum. Accepted: the reply goes out,
//   then the device reboots for `rebootMs`: nothing is answered, bytes are dropped (trace
//   Dropped), a test or transfer stops, a TCP connection is closed once the reply has left and
//   the port listens again only after the reboot (USB and serial stay open). Afterwards: the
//   version from image bytes 6-7 (minor + 1 when both are 0), status and log cleared, MT100,
//   MT111, MT300, MT306, MT401 and the voltage range as at power-on, the clock from 0, DHCP
//   starting over; MT101, MT110, MT304, MT305 and the calibration kept.
// - Network: an MT101 write applies at once (static: MT102 holds the addresses; DHCP:
//   "initialising" for `dhcpMs`, then 192.168.1.57/24). MT110 is stored as written.
// - Streaming (MF305): 3006-byte blocks (0xB5, 24-bit sequence LE, 500 int32 counts, 500 words,
//   sum LE) released as `pacing` says, to the link that started the transfer; a positive count
//   gives exactly that many blocks. A stop finishes the block the host is in the middle of, keeps
//   `fifoInFlightBytes` of whole blocks, drops the rest, then replies. Other requests on the
//   streaming link are answered after the block in progress (trace flag kFlagDuringStreaming).
//   The blocks a host has not read stay bounded, as in a device's FIFO: real-time blocks that
//   would take them past `streamBacklogBytes` (or `fifoBytes` with `overflow`) are dropped whole,
//   and the stream goes on with the blocks due after them (their samples keep their time), so a
//   host that stops reading costs no more memory, and one that reads on gets the newest blocks.
// - The Remote test: src/remote_engine.h, with the event rules of sim/detector.h.
//
// In a test, on the manual clock (nothing moves unless the test advances it):
//
//     auto device = std::make_shared<sim::SimDevice>();   // seed 1, fast pacing, synthetic signal
//     // The in-process link:
//     //                 open    device->OnLinkOpened(sim::LinkKind::InProcess)  (USB limits)
//     //                 write   device->OnBytesFromHost(buffer, n)
//     //                 read    device->ReadFromDevice(buffer, n, timeoutMs)    (0 when silent)
//     //                 reset   device->PurgeLink();   close   device->OnLinkClosed()
//     // ... the code under test starts a Remote test (MF304 with 0) over its link, then:
//     device->Advance(30000);   // 30 s of signal through the engine, in a fraction of a second
//     device->LogRecords();     // the event log; TableBytes(kMT302) the status
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/detector.h"
#include "sim/faults.h"
#include "sim/signal_model.h"
#include "sim/synthetic_signal.h"
#include "sim/trace.h"
#include "sim/types.h"

namespace sim {

// How MF302 calibrations are judged:
//   Ranges     the default ranges of the reference value (sub-command 1: 10 uA..2 mA, 3: 1 mA..2 A,
//              4: 0.1..5 V, 5: 0.1..10 V), offset only with the cable disconnected;
//   Reference  within 5 % of `calibrationReference` (offset as above);
//   AcceptAll, RejectAll  every calibration sub-command (0, 1, 3, 4, 5) accepted or rejected.
// Sub-commands 2 and above 5 are always rejected; so is everything while a transfer streams.
// Accepting removes that error: offset 0, or the range's gain 1.
enum class CalibrationPolicy : uint8_t { Ranges, Reference, AcceptAll, RejectAll };

struct SimConfig {
    uint64_t seed = 1;
    ClockMode clockMode = ClockMode::Manual;
    double speed = 1.0;  // accelerated clock: signal microseconds per wall microsecond
    Pacing pacing = Pacing::Fast;

    // Streaming.
    uint32_t fastWindowBytes = 64 * 1024;  // fast pacing: blocks kept ready ahead of the host
    uint32_t fifoInFlightBytes = 0;        // whole blocks that still go out before a stop reply
    bool overflow = false;                 // real-time pacing: drop whole blocks beyond fifoBytes
    uint32_t fifoBytes = 64 * 1024;
    bool streamSurvivesClose = false;
    // Real-time pacing: blocks beyond this many unread bytes are dropped whole (about 5 s of a
    // real-time stream: a reader that keeps reading never meets it).
    uint32_t streamBacklogBytes = 32 * 1024 * 1024;
    // Running clock: the most signal samples the device computes per second of wall time (the
    // Remote test's and the real-time stream's together); 0: as many as the machine can. A clock
    // that asks for more runs slower, as on a machine that cannot keep up.
    uint64_t workSamplesPerSecond = 0;

    // Reply latency per link (microseconds of device time), indexed by LinkKind.
    std::array<uint32_t, kLinkKinds> latencyUs{{0, 0, 0, 0}};
    // An incomplete request frame is given up when no byte follows for this long (device time).
    uint32_t frameGapMs = 500;

    // Identification and scales (power-on contents).
    uint8_t versionMajor = 2;
    uint8_t versionMinor = 7;
    std::string serialNumber = "KV2-000123";  // up to 16 bytes; 16 leaves no NUL
    std::string fixtureName = "Bench A";
    uint16_t currentWord = 100;  // 1 ("legacy") and 12 are the odd scales the programs handle
    uint16_t voltageWordLow = 1221;
    uint16_t voltageWordHigh = 2442;

    // Power-on MT305 texts: the test description (up to 64 bytes) and category names (up to 32
    // bytes each; 32 leaves no NUL). Unset or empty: "Simulated test" and the default names.
    std::optional<std::string> testDescription;
    std::vector<std::string> categoryNames;

    uint32_t logCapacity = 1000000;  // event records; a full log keeps its records, the statistics go on
    uint32_t dhcpMs = 2000;          // DHCP "initialising" before "allocated"
    uint32_t eraseMs = 1500;         // MF500 reply delay
    uint32_t rebootMs = 3000;        // silence after an accepted MF501
    // MF501 decrypts the body and checks its Crc16, under `firmwareKey` or, unset, the key the
    // programs use (device/firmware_key.h, looked up at each check).
    bool fullImageCheck = true;
    std::optional<std::array<uint8_t, 16>> firmwareKey;
    bool strictConfig = false;  // refuse an MT304 with low >= threshold or more than 16 categories
    CalibrationPolicy calibration = CalibrationPolicy::Ranges;
    // References of CalibrationPolicy::Reference by sub-command (nA, uV): the programs' default
    // texts 250 uA, 10 mA, 2500 mV, 5000 mV.
    std::array<double, 6> calibrationReference{{0, 250000, 0, 10000000, 2500000, 5000000}};

    size_t traceCapacity = 100000;  // newest entries kept
};

class SimDevice {
public:
    explicit SimDevice(SimConfig config = SimConfig(), std::unique_ptr<SignalModel> signal = nullptr);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    const SimConfig& Config() const;

    // The device is about to go: its clock thread ends, and a catch-up under way gives up at
    // once, so every thread in a call returns promptly. The device keeps what it has done and
    // still answers, but its clock's work (the test, real-time blocks) stands still. The device's
    // owner calls it (a program before it stops its transports), as the destructor does.
    void ShutDown();

    // --- The in-process link's endpoint ---------------------------------------------------
    // Request bytes from the host, in any pieces.
    void OnBytesFromHost(const void* data, size_t length);
    // Takes up to max bytes that are ready for the host now (never waits).
    size_t PullBytesToHost(void* out, size_t max);
    std::vector<uint8_t> PullBytesToHost(size_t max);
    // Blocking helper for link adapters: waits up to timeoutMs of wall time until max bytes came
    // (waitForAll) or any byte came (!waitForAll), and returns what it took (0 when nothing came).
    // In manual clock mode only other threads (Advance, OnBytesFromHost) can make bytes appear.
    size_t ReadFromDevice(void* out, size_t max, uint32_t timeoutMs, bool waitForAll = true);
    // Bytes ready for the host now.
    size_t BytesReady();

    // The host opened the in-process link as a link of this kind: its reply size limit and
    // latency (and its name in the trace).
    void OnLinkOpened(LinkKind kind);
    // The host closed the in-process link: buffered bytes in both directions are dropped; its
    // transfer stops unless the configuration keeps it going.
    void OnLinkClosed();
    // The USB bridge reset: drops what is buffered in both directions (an incomplete request
    // included); streaming goes on.
    void PurgeLink();
    // True while any link is open.
    bool IsLinkOpen() const;
    // The kind of the link opened last.
    LinkKind Link() const;

    // --- Every link's endpoint -----------------------------------------------------------------
    // The endpoint of one link, as a transport serves it (TcpServer: Tcp, PtyServer: Serial,
    // UsbServer: Usb; InProcess is the one of the calls above). A small handle: copy it freely
    // while the device lives. Its calls are those above, for its link.
    class Endpoint {
    public:
        LinkKind Kind() const { return m_link; }
        void OnBytesFromHost(const void* data, size_t length);
        size_t PullBytesToHost(void* out, size_t max);
        size_t ReadFromDevice(void* out, size_t max, uint32_t timeoutMs, bool waitForAll = true);
        size_t BytesReady();
        // Opened with the limits of its own kind.
        void OnLinkOpened();
        void OnLinkClosed();
        void PurgeLink();
        bool IsLinkOpen() const;
        // True once after the TcpClose fault (or an accepted firmware upgrade, for a TCP link)
        // asked for this link's network connection to be dropped.
        bool TakeCloseRequest();
        // Called (under the device lock; keep it short, never call back into the device) whenever
        // bytes may have become ready on this link or a link fault is pending.
        int AddOutputListener(std::function<void()> listener);
        void RemoveOutputListener(int id);
        // Wall-clock microseconds until something scheduled happens for this link (its next
        // real-time block, a delayed reply piece, a timer); UINT64_MAX when nothing is scheduled
        // or the clock is manual.
        uint64_t WallMicrosUntilNextEvent();

    private:
        friend class SimDevice;
        Endpoint(SimDevice* device, LinkKind link) : m_device(device), m_link(link) {}
        SimDevice* m_device;
        LinkKind m_link;
    };
    Endpoint EndpointOf(LinkKind link);

    // --- Link faults, read by the transports -----------------------------------------------
    void SetUsbRemoved(bool removed);  // USB reads and writes fail while set
    bool IsUsbRemoved() const;
    void SetListed(bool listed);  // false: absent from the USB device list
    bool IsListed() const;

    // --- Clock ------------------------------------------------------------------------------
    void Advance(uint64_t ms);  // manual clock only
    void AdvanceUs(uint64_t us);
    // The device's own time (on a running clock: as far as it has computed, brought up to its
    // clock first when that is quick, as for a request).
    uint64_t NowUs();
    // Running clock: called once (from the device's clock thread, under its lock: keep it short,
    // never call back into the device), the first time the clock falls back because the device
    // could not keep up with it.
    void SetClockBehindHandler(std::function<void()> handler);
    // Streaming on the manual clock with real-time pacing, the clock moved by the reader: while
    // the device streams and a host in ReadFromDevice of the streaming link finds fewer bytes than
    // it waits for, the reading thread moves the clock by what `feed` returns (microseconds of
    // device time) and takes what that made. While `feed` returns 0 the device is silent and the
    // reader asks again every millisecond until its time-out. So the stream follows the host's
    // reads: a held-up host holds up the device with it, and no other thread has to move the
    // clock in time for the host's time-out. `feed` runs on the reading thread under the device
    // lock: it must not call the device. Null (the default) ends feeding. Other readers
    // (PullBytesToHost, another link's) are not fed.
    void SetReadFeed(std::function<uint64_t()> feed);

    // --- Faults ------------------------------------------------------------------------------
    void InjectFault(const FaultSpec& fault);
    void ClearFaults();
    size_t ArmedFaults() const;
    // MT303 count field forced to this value (records beyond the real ones read as zeros).
    void SetLogCountOverride(std::optional<uint32_t> count);

    // --- State, for tests and tools ----------------------------------------------------------
    // A table's current bytes (MT303: count and records; MT500: what the upgrade wrote).
    std::vector<uint8_t> TableBytes(uint16_t table);
    // Writes table bytes past every access rule and side effect (state faults: odd counts,
    // names without NUL, a network status of 3 ...). False when the range is outside the table.
    bool Poke(uint16_t table, size_t offset, const std::vector<uint8_t>& data);
    // Appends one 22-byte record to the event log (false when the log is full).
    bool AppendLogRecord(const uint8_t* record);
    void SetCableConnected(bool connected);
    void SetTestLines(uint8_t lines);  // digital lines a test drives (bit 3 = line 4)
    bool IsStreaming() const;
    uint64_t BlocksGenerated() const;  // of the current or last transfer
    bool IsTestRunning() const;
    // The event log's records (MT303 without its count).
    std::vector<std::array<uint8_t, 22>> LogRecords();

    // --- Remote test and ground truth ----------------------------------------------------------
    // A Remote test runs on the device clock: start it (MF304 with 0), then Advance (or let a
    // running clock run); each millisecond is one 1000-sample block through the engine, which the
    // manual clock takes far faster than real time.
    // Samples the running (or last) test has taken; sample 0 is its MF304 start.
    uint64_t TestSamples() const;
    // The configuration snapshot the running (or last) test started with (MT304 bytes).
    std::vector<uint8_t> TestConfigTable() const;
    // The sample context the device samples with now (a Remote test: auto-ranging, flag 0).
    SampleContext SignalContext(bool highRangeOnly = false);
    // The pulses of the synthetic signal that start in [from, to) of a session (sample 0 = the
    // test or transfer start); empty when the device runs another model.
    std::vector<Pulse> ScheduledPulses(uint64_t from, uint64_t to);
    // The exact oracle: the reference detector over samples [0, samples) of the noise-free twin
    // of the signal, with the configuration of the last test start (MT304 now if none started)
    // and the device's sample context now. What a test finds on the noisy signal matches it
    // within start hold + filter samples in time and the noise in charge.
    std::vector<DetectedEvent> OracleEvents(uint64_t samples);
    bool IsRebooting() const;
    bool IsUpgrading() const;

    // --- Trace --------------------------------------------------------------------------------
    std::vector<TraceEntry> Trace() const;
    void ClearTrace();
    // Called for every new entry (under the device lock), for example to write a log file.
    void SetTraceSink(std::function<void(const TraceEntry&)> sink);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace sim
