// The capture program's capture engine: the program's only device facade, the three sample
// containers of the capture it holds, and the trigger.
//
// On its own thread the engine records one capture at a time from the device over USB: it opens
// the link, checks that the device answers (one reconnect), sends the voltage range when it
// changed, reads the scales, starts the transfer (2 x L bulk blocks without trigger, until stopped
// with one), keeps the samples before the trigger in three rings of n blocks, reads the blocks
// after it straight into the containers, stops the transfer (the stop ladder), puts the rings in
// time order in front of the rest and builds the per-block summaries. Blocks go from the link
// straight into the rings or the containers; nothing is allocated per block.
//
// On the GUI thread it also loads a capture file into the containers (LoadFile).
//
// Hand-over between the threads: the GUI sets the length, the range and the high-range-only flag,
// then StartCapture. Until CaptureComplete arrives the capture thread alone writes the
// containers, the held flag, the trigger offset and the captured length, and the GUI only calls
// Cancel; the containers are marked not valid for that time, so graphs do not draw them. A capture
// marks them not valid before anything else and goes on only once the paints and read-outs that
// found them valid have finished (SetValid(false) waits for their SeriesRead), so no sample,
// summary or scale a paint may read is written under it; a load in place does the same.
//
// A capture replaces the held one only once its first block is in for good: when its trigger
// fires, or, without a trigger, when its first block has arrived whole. Only then are the
// containers of its length made (the held capture's are reused when it has the same length, and
// otherwise released once the window has taken the new ones), so a capture never holds the memory
// of two captures. A capture that is stopped, or fails, before that gives the held capture back as
// it was: its samples, trigger offset, scales and the facade's scale table (KeptHeldCapture).
//
// A capture stopped after j blocks keeps j blocks (the captured length) and zero-fills the
// rest of the containers; users of the held capture (save, export, read-outs, event processing)
// take the captured length, not L.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/threads.h"
#include "os/sync.h"
#include "trigger.h"

class CurrentSeries;
class DigitalLinesSeries;
class Kvan;
class VoltageSeries;

namespace brisolent {

struct ExportOptions;

class Capture : public QObject, public KyThread {
    Q_OBJECT

public:
    // What a capture returns when it fails.
    static const char kCannotConnectText[];      // "Error: Cannot connect to the device."
    static const char kCannotCommunicateText[];  // "Cannot communicate.  Check Connection"
    static const char kVoltageRangeText[];       // "Error Setting Voltage Range"
    static const char kReadConfigText[];         // "Error Reading Config"
    static const char kTestRunningText[];        // "Test Running, Capture Blocked"
    static const char kStartErrorText[];         // "Error Starting Transfer"
    static const char kTransferErrorText[];      // "Error In Transfer"
    static const char kNoMemoryText[];           // the rings or the containers could not be had
    // LoadFile while a capture runs.
    static const char kBusyText[];

    static constexpr int kBlockSamples = 1000;  // one block: 1000 samples, 1 ms
    static constexpr int kSampleRate = 1000000;
    static constexpr int kDefaultLength = 1000;  // blocks
    static constexpr int kMaxLength = 100000;    // 100 s
    static constexpr int kStopAttemptsPerRound = 10;

    // Builds the facade with a USB link (not opened), containers for 1000 blocks, the trigger, and
    // the default test configuration (MT304: thresholds 20000 and 10500 nA, consumption threshold
    // 100 nA*s, start hold 3, filter 20 us, noise floor 4000) that event processing and the
    // configuration dialog use until a configuration is read or loaded. The thread is not started
    // (KyThread::Start, once the window has built the trigger panel).
    explicit Capture(QObject* parent = nullptr);
    // Stops a capture in progress at its next block, then ends and joins the thread.
    ~Capture() override;

    // GUI thread, never during a capture. Sets L, the length of the next capture, in blocks; with
    // notify the trigger is told (its position slider and label follow). The held capture and its
    // containers stay as they are: the next capture makes containers of its length when it takes
    // the held capture's place. Nothing when blocks equals L. Lengths outside 1..kMaxLength throw
    // KyException and change nothing.
    void SetCaptureLength(int blocks, bool notify);
    // Stores a new voltage range index (0 "0 - 5V", 1 "0 - 10V"), to be sent before the next
    // capture.
    void SetVoltageRange(int index);
    // Clears the stop flag, reads the trigger panel and wakes the capture thread. Nothing while a
    // capture runs.
    void StartCapture();
    // Asks the capture in progress to end at its next block boundary: before the trigger (or,
    // without one, before the first block) the previous capture comes back, whatever the new
    // capture's length (with its trigger offset, its scales and the facade's MT301 image it was
    // held with, also when the new capture read other scales); after it the blocks so far are kept.
    void Cancel();
    // Opens the link when it is closed; true when it is connected afterwards. Never throws.
    bool Connect();
    // Reads a capture file (path in UTF-8) and holds it: true. Only an absolute path that names a
    // regular file (after links) is opened; any other is refused as "Invalid Capture file" without
    // being opened. A file of the 1.1 capture program (volts per count) is held in millivolts per
    // count, as a capture is. The whole file is checked before the engine changes: a refused file
    // throws KyException ("Invalid Capture file", "Invalid file format", "Invalid File Format",
    // "Error Loading File") and leaves the capture held before, its scales and containers as they
    // were.
    // The scales go into the facade's MT301 image as words (rounded), so event processing works
    // with the file's scales; a file whose scales round to words of 0 or above 65535 is refused
    // ("Invalid File Format"). L becomes the file's length. The trigger offset is not changed.
    // Refused with kBusyText while a capture runs.
    bool LoadFile(const std::string& path);
    // Appends to `out` the CSV rows (csv_export.h) of samples first..first + count - 1 of the held
    // capture, with the columns the options choose; a line end follows every row but the last.
    // The caller keeps the range inside the captured samples. Any thread, while nothing else
    // changes the capture (the export runs behind its modal dialog).
    void WriteCSVRows(std::string& out, int first, int count, const ExportOptions& options) const;
    // The unsigned byte sum of the capture file checksum, in 32 bits.
    static uint32_t ByteSum(const void* bytes, size_t length);
    // Clears the running flag and waits for the thread to end (after the capture in progress).
    void StopThread();

    // One capture, as the capture thread runs it after StartCapture: "" for success or a stop,
    // else the failure text. Tests and benchmarks call it directly (no thread started); on the
    // engine's own thread the new containers are taken over at once (UpdateSeriesData).
    QString RunCapture();
    // The stop ladder: MF305 (0, 0) up to 10 times until one is answered; unless the first was,
    // close, wait 10 ms, reopen and up to 10 more. Never throws; nothing is reported.
    void StopTransfer();

    // Read access (GUI thread; between StartCapture and CaptureComplete only IsCapturing).
    bool IsHeld() const { return m_held; }
    // True after a capture that ended (stopped, or failed) before it replaced the held capture:
    // the capture held before it, if any, is held as it was, with its samples, trigger offset,
    // scales and scale table. False after any other capture and after a load.
    bool KeptHeldCapture() const { return m_keptHeld; }
    bool IsCapturing() const { return m_capturing.load(); }
    int GetCapturedLength() const { return m_capturedLength; }
    int64_t GetCapturedSamples() const { return int64_t(m_capturedLength) * kBlockSamples; }
    // L, the length of the next capture (blocks); the held capture's is GetCapturedLength.
    int GetCaptureLength() const { return m_captureLength; }
    int GetVoltageRange() const { return m_voltageRange; }
    bool IsRangePending() const { return m_rangePending; }
    bool GetHighRangeOnly() const { return m_highRangeOnly; }
    void SetHighRangeOnly(bool only) { m_highRangeOnly = only; }
    int GetTriggerOffset() const { return m_triggerOffset; }
    double GetCurrentScale() const { return m_currentScale; }
    double GetVoltageScale() const { return m_voltageScale; }
    CurrentSeries* GetCurrentSeries() const { return m_current.get(); }
    VoltageSeries* GetVoltageSeries() const { return m_voltage.get(); }
    DigitalLinesSeries* GetDigitalSeries() const { return m_digital.get(); }
    Kvan* GetKvan() const { return m_kvan.get(); }
    Trigger* GetTrigger() const { return m_trigger; }
    QString GetLastMessage() const { return m_lastMessage; }
    // Stop requests the last stop ladder sent.
    int GetStopAttempts() const { return m_stopAttempts; }

signals:
    // Progress of a capture in percent: 0 while waiting for the trigger and once when it fired,
    // then (j + 1) x 100 / L after post-trigger block j. Sent when the value changes, so a long
    // wait for the trigger sends no stream of equal values. Capture thread.
    void SetProgress(int percent);
    // A capture ended: "" for success or a stop, else the failure text. Capture thread.
    void CaptureComplete(const QString& message);
    // The containers were replaced: holders of pointers to them must take the new ones. GUI
    // thread.
    void UpdateSeriesData();
    // The capture thread replaced the containers; the GUI thread's slot passes it on as
    // UpdateSeriesData and then releases the old ones.
    void ContainersReplaced(QPrivateSignal);

protected:
    void Run() override;

private:
    struct Containers;
    struct Rings;
    struct HeldCapture;

    bool CheckCommunication();
    bool ReadScales();
    void CloseLink();
    void SetContainersValid(bool valid);
    void Progress(int percent, bool always = false);
    int ContainerBlocks() const;
    // Replaces the containers by these (the old ones are released here), emitting
    // UpdateSeriesData. GUI thread.
    void Install(Containers&& containers);
    // The capture takes the held capture's place: containers of `blocks` blocks with the scales
    // read for it (the held ones when their length is that, else new ones), the trigger offset;
    // nothing is held from here on. False, with nothing changed, when the memory is not there.
    // Capture thread.
    bool TakeOver(int blocks, int triggerOffset);
    // GUI thread: the holders take the containers the capture thread put in; the old ones go.
    void OnContainersReplaced();

    int m_capturedLength = 0;
    int m_captureLength = 0;  // L, blocks
    int m_voltageRange = 0;
    bool m_highRangeOnly = false;
    std::atomic<bool> m_held{false};
    bool m_keptHeld = false;
    std::unique_ptr<Kvan> m_kvan;
    int m_triggerOffset = 0;
    std::unique_ptr<CurrentSeries> m_current;
    std::unique_ptr<VoltageSeries> m_voltage;
    std::unique_ptr<DigitalLinesSeries> m_digital;
    Trigger* m_trigger = nullptr;
    QString m_lastMessage;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_capturing{false};
    os::Event m_start{false, false};  // auto-reset
    bool m_rangePending = true;
    double m_currentScale = 1.0 / 1024;  // uA per count
    double m_voltageScale = 1.0 / 1024;  // mV per count
    int m_lastProgress = -1;
    int m_stopAttempts = 0;
    // Containers the capture thread replaced, until the GUI thread's holders took the new ones.
    std::mutex m_retiredLock;
    std::vector<Containers> m_retired;
    uint16_t m_words[kBlockSamples];  // the voltage-and-lines words of the block being read
};

}  // namespace brisolent
