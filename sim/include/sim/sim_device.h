// SimDevice: the simulated Kestrivane, as plain C++ with no Qt.
//
// The host side reaches it through a byte-stream endpoint: OnBytesFromHost takes request bytes,
// PullBytesToHost (or the blocking ReadFromDevice) gives reply and bulk bytes. The device frames
// and dispatches requests itself (it never uses the library's protocol code), keeps every table of
// the catalogue, answers every procedure, streams bulk blocks, injects faults and records a trace.
//
// All public operations are thread-safe (one lock); the transports call them from their threads.
// Everything is deterministic for a given seed and, with the manual clock, for a given sequence of
// calls.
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

    // --- Byte-stream endpoint --------------------------------------------------------------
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

    // The host opened its link: sets the reply size limit and latency of that link.
    void OnLinkOpened(LinkKind kind);
    // The host closed its link: buffered bytes in both directions are dropped; streaming stops
    // unless the configuration keeps it going.
    void OnLinkClosed();
    // The USB bridge reset: drops what is buffered in both directions (an incomplete request
    // included); streaming goes on.
    void PurgeLink();
    bool IsLinkOpen() const;
    LinkKind Link() const;

    // For transports: called (under the device lock; keep it short, never call back into the
    // device) whenever bytes may have become ready or a link fault is pending.
    int AddOutputListener(std::function<void()> listener);
    void RemoveOutputListener(int id);
    // Wall-clock microseconds until something scheduled happens (next real-time block, a delayed
    // reply piece, a timer); UINT64_MAX when nothing is scheduled or the clock is manual.
    uint64_t WallMicrosUntilNextEvent();

    // --- Link faults, read by the transports -----------------------------------------------
    // True once after the TcpClose fault (or an accepted firmware upgrade) asked for the network
    // connection to be dropped.
    bool TakeCloseRequest();
    void SetUsbRemoved(bool removed);  // USB reads and writes fail while set
    bool IsUsbRemoved() const;
    void SetListed(bool listed);  // false: absent from the USB device list
    bool IsListed() const;

    // --- Clock ------------------------------------------------------------------------------
    void Advance(uint64_t ms);  // manual clock only
    void AdvanceUs(uint64_t us);
    uint64_t NowUs();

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
    // A Remote test runs on the device clock: start it (MF304 with 0), then Advance; each
    // millisecond is one 1000-sample block through the engine, far faster than real time.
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
    // and the device's sample context now.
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
