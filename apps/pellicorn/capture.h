// The capture engine of the capture program 1.1: records one capture at a time from the device
// over the USB link on its own thread, and holds the capture (or a loaded capture file) that the
// window's graphs, measurements, export and event processing read.
//
// Samples come at one per microsecond in blocks of 1000 (one millisecond). A capture is either
// untriggered (the device is asked for exactly 2 x blockCount frames of 500 samples) or triggered
// (the device streams until stopped; a ring of preTriggerBlocks blocks is filled until the trigger
// fires, then the rest of the capture follows). Post-trigger current samples pass through a median
// of three as they arrive; the finished capture through a glitch filter that replaces the
// range-switching glitches between 1 mA and 3 mA by the running median of 13.
//
// Threads. The window (GUI thread) calls the operations below and reads and writes the public
// fields; the capture thread runs the captures and calls both callbacks, which must only hand
// over (post a message). While a capture runs the GUI thread may read waitingForTrigger, valid
// (false from StartCapture on) and blockCount and must leave the rest alone; after the complete
// callback the capture thread touches nothing until the next StartCapture.
//
// Every failure of a capture is caught: statusText tells it, valid stays false and the complete
// callback still comes. A stop of the transfer is sent and the USB link reset after every capture
// whose transfer may have started (also after a failed transfer), so the device never keeps
// streaming into the next request. A capture that fails on the link (the voltage range, the scale
// table, the start or the transfer raised) then closes the link: a device pulled out and plugged in
// again is opened afresh by the next Connect instead of failing on its dead handle for good.
//
// A capture that is cancelled, or fails, before any of its samples reached the arrays (while it
// waits for its trigger, the ring being never unrolled after a cancel; before its first block
// arrived whole; or at any step before the transfer) keeps the capture held before it: valid as it
// was, with its scales, overview range and the facade's scale table as they were, and no glitch
// filter over its samples. A cancel or a failure after that leaves no valid capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/threads.h"
#include "os/sync.h"

class Kvan;

namespace pellicorn {

struct ExportOptions;

class Capture : public KyThread {
public:
    static constexpr int32_t kBlockSamples = 1000;
    // The longest capture an engine holds: as long as a capture file can be (about 238 s).
    static constexpr int32_t kMaxBlocks = 238609;

    enum TriggerType : int32_t {
        kTriggerDisabled = 0,
        kTriggerCurrent = 1,       // triggerValue: threshold in µA
        kTriggerVoltage = 2,       // triggerValue: threshold in mV
        kTriggerDigitalMatch = 3,  // triggerValue: the 4-bit pattern of the lines
        kTriggerDigitalLine = 4,   // triggerValue: the mask of one line
    };
    enum TriggerEdge : int32_t { kEdgeRising = 0, kEdgeFalling = 1 };  // any value but 0 is falling

    // statusText values.
    static const char kIdleText[];               // "Idle"
    static const char kVoltageRangeErrorText[];  // "Error Setting Voltage Range"
    static const char kConfigErrorText[];        // "Error Reading Config"
    static const char kStartErrorText[];         // "Error Starting Transfer"
    static const char kTestRunningText[];        // "Test Running, Capture Blocked"
    static const char kTransferErrorText[];      // "Error In Transfer"
    static const char kCanceledText[];           // "Capture Canceled"
    static const char kInvalidFileText[];        // "Invalid File Format"
    static const char kNoMemoryText[];           // "Not enough memory for the capture"

    // Makes the device facade on the USB link (not opened), one second of arrays, the scales
    // 1/1024 and the default thresholds in the facade's test configuration. The thread is not
    // started: the owner calls Start once.
    Capture();
    // Stops the thread (as Stop does) if it still runs, then frees everything.
    ~Capture() override;

    void SetCompleteCallback(std::function<void()> callback) { m_completeCallback = std::move(callback); }
    void SetProgressCallback(std::function<void(int32_t)> callback) {
        m_progressCallback = std::move(callback);
    }

    // Opens the link when it is not open; false when that fails (the reason is not kept).
    bool Connect();
    bool IsConnected();

    // Clears a cancel request and valid (before the thread starts writing, so that a reader on this
    // thread that checks valid reads nothing of the capture under way), and wakes the thread for
    // one capture. Never while a capture runs.
    void StartCapture();
    // The running capture ends at its next block boundary with "Capture Canceled".
    void Cancel();
    // Ends the thread and waits for it. A capture in progress is cancelled first, so stopping never
    // waits for a trigger that does not come.
    void Stop();

    // Sizes the six arrays for blocks blocks; nothing happens when the sample count is unchanged.
    // False, with nothing changed, for a length outside 1..kMaxBlocks. When the memory is not
    // there the engine goes back to its previous length (or, failing that too, to no arrays at all,
    // every count 0) and answers false; valid is then false.
    bool SetBufferSize(int32_t blocks);
    void SetVoltageRangeChanged() { voltageRangePending = true; }
    std::string GetStatusText() const;

    // The overview's range after a capture or a load: widens [overallMin, overallMax] in place to
    // at least the counts of 5 µA either side of its middle (5 / currentScale, truncated), worked
    // out in 64 bits and kept within int32, so a tiny scale or counts near the int32 limits cannot
    // wrap it.
    void WidenOverviewRange();
    // Minimum and maximum current count over [first, end), clamped to the capture:
    // INT32_MAX and INT32_MIN for an empty range, 0 and 0 with no arrays.
    void GetMinMax(int32_t first, int32_t end, int32_t& min, int32_t& max) const;
    // Charge over samples [first, last], clamped to the capture, in µA·s; 0 for an empty range.
    double GetConsumption(int32_t first, int32_t last) const;

    // Reads a capture file (.cap, volts per count) in place of the held capture. The header is
    // checked against the file's size before anything is allocated, the samples are read into
    // fresh arrays and the checksum checked before they replace the held capture, so a refused
    // file changes nothing but statusText ("Invalid File Format") and answers false. A scale
    // whose MT301 word (the current scale x 100000, the voltage scale x 1000000, rounded) would
    // be 0 or above 65535 is refused too, so the table holds the file's scales as they are and
    // the event processing, which reads the current word, agrees with the graphs. On success
    // the scales, the facade's MT301 scale words at bytes 10 and 12, the arrays and the block
    // statistics hold the file's capture, valid is true and statusText is left as it was.
    // GUI thread, never while a capture runs.
    bool LoadFile(const std::string& path);

    // Appends the CSV rows of samples [first, first + count) for the chosen columns of options,
    // separated by CR LF, with no line end after the last. The caller keeps the range within the
    // capture.
    void WriteCSVRows(std::string& out, int32_t first, int32_t count, const ExportOptions& options) const;

    Kvan* Device() const { return m_device.get(); }
    bool CancelRequested() const { return m_cancelRequested; }
    // True after a capture cancelled, or failed, before any of its samples reached the arrays
    // (while it waited for its trigger, before its first block arrived whole, or before the
    // transfer): the capture held before it is held still, valid as it was, with its own scales,
    // overview range and facade scale table, and its samples untouched. statusText tells why the
    // capture ended. False after any other capture and after a successful LoadFile.
    bool KeptHeldCapture() const { return m_keptHeld; }

    // --- Results (written by the capture thread or LoadFile) ------------------------------------
    int32_t overallMin = 0;
    int32_t overallMax = 0;
    int32_t sampleCount = 0;  // always blockCount x 1000
    int32_t blockCount = 0;
    int32_t blockArrayLength = 0;  // always blockCount

    // --- Settings (written by the window between captures) --------------------------------------
    int32_t voltageRange = 0;  // 0: "0 - 5V", 1: "0 - 10V"
    int32_t preTriggerBlocks = 0;
    int32_t triggerValue = 0;
    int32_t triggerDuration = 1;  // consecutive samples the condition must hold
    int32_t triggerType = kTriggerDisabled;
    int32_t triggerEdge = kEdgeRising;
    std::atomic<bool> waitingForTrigger{false};
    bool disableAutoranging = false;  // the flag byte of the start-transfer procedure
    // The arrays hold a complete capture (or a loaded file). Cleared by StartCapture; while the
    // capture runs only the capture thread sets it (once the capture is complete, or the held
    // capture is kept), before the complete callback.
    std::atomic<bool> valid{false};

    std::unique_ptr<int32_t[]> currentSamples;
    std::unique_ptr<int32_t[]> voltageSamples;  // 0 to 4095
    std::unique_ptr<uint8_t[]> digitalSamples;  // lines in bits 0 to 3
    std::unique_ptr<int32_t[]> blockAverages;
    std::unique_ptr<int32_t[]> blockMaxima;  // never below 0
    std::unique_ptr<int32_t[]> blockMinima;
    double currentScale = 1.0 / 1024;  // µA per count
    double voltageScale = 1.0 / 1024;  // V per count

    // --- Trigger state of the running capture ---------------------------------------------------
    int32_t referenceCurrent = 0;
    int32_t currentThresholdCounts = 0;
    uint16_t referenceVoltage = 0;
    uint16_t voltageThresholdCounts = 0;
    uint8_t referenceDigital = 0;
    uint8_t digitalPattern = 0;
    bool referenceTaken = false;
    int32_t holdCount = 0;
    bool voltageRangePending = true;  // the range is sent before the next capture

    // One trigger test per sample of the pre-trigger phase: true once the condition has held for
    // triggerDuration consecutive samples. Edges are crossings relative to the first sample tested.
    bool CheckTrigger(int32_t current, uint16_t voltage, uint8_t digital);

protected:
    void Run() override;

private:
    // One capture, from the voltage range to the glitch filter; returns "" or the failure text.
    const char* RunCapture();
    const char* ReadScales();
    void ArmTrigger();
    // The pre-trigger phase: fills the ring until the trigger fires or a cancel; leaves the number
    // of ring blocks filled and the slot that would have been written next.
    void WaitForTrigger(int32_t& filled, int32_t& next);
    // Reads blocks [first, blockCount) with the median of three and the block statistics, up to
    // a cancel; `stored` counts the blocks written into the arrays so far, also when a read
    // throws. The first block is read aside and copied in whole.
    void ReceiveBlocks(int32_t first, int32_t& stored);
    void StopTransfer();
    // Closes the link; a failure to close is ignored.
    void CloseLink();
    void UnrollRing(int32_t filled, int32_t next);
    // The glitch filter of the capture programs (graph/current_series.h) over the current samples.
    void FilterGlitches();
    void ReleaseRing();
    void BlockStatistics(int32_t block);
    void SetStatus(const char* text);
    // The six arrays of one capture length, made before they are handed to the engine.
    struct Arrays {
        int32_t blocks = 0;
        std::unique_ptr<int32_t[]> current;
        std::unique_ptr<int32_t[]> voltage;
        std::unique_ptr<uint8_t[]> digital;
        std::unique_ptr<int32_t[]> averages;
        std::unique_ptr<int32_t[]> maxima;
        std::unique_ptr<int32_t[]> minima;
        // False, with nothing held, when the memory is not there.
        bool Allocate(int32_t count);
    };
    void SwapArrays(Arrays& arrays);
    void FreeArrays();

    std::unique_ptr<Kvan> m_device;
    bool m_keptHeld = false;
    // valid as StartCapture found it: what a capture that keeps the held capture gives back.
    bool m_heldValid = false;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_cancelRequested{false};
    mutable std::mutex m_statusLock;
    std::string m_statusText;
    os::Event m_startEvent{false, false};
    std::function<void()> m_completeCallback;
    std::function<void(int32_t)> m_progressCallback;

    // The voltage-and-lines words of one bulk read.
    uint16_t m_words[kBlockSamples];
    // The current counts of a capture's first post-trigger block, before they go into the arrays.
    int32_t m_firstBlock[kBlockSamples];
    // The median of three: the two raw samples before the current one.
    int32_t m_history1 = 0;
    int32_t m_history2 = 0;
    // The pre-trigger ring of the running capture.
    int32_t m_ringBlocks = 0;
    std::unique_ptr<int32_t[]> m_ringCurrent;
    std::unique_ptr<int32_t[]> m_ringVoltage;
    std::unique_ptr<uint8_t[]> m_ringDigital;
};

}  // namespace pellicorn
