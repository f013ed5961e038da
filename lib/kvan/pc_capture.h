// PC Processing's streaming capture: the producer thread that keeps the device streaming raw
// samples over USB and hands each millisecond block to the processing thread.
//
// The processing engine (`Processing`, pc_processing.h) creates it, gives it the block queue and
// starts and stops it. A streaming run: check that the device answers (reconnecting once when it
// does not), start the transfer (count -1: until stopped), read one 1000-sample block after
// another into the queue until told to stop, then stop the transfer with retries (the stop
// ladder) and drop whatever the device still sent. A run that cannot start, or whose stream
// fails, reports why through StreamingFailed.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device/threads.h"
#include "os/sync.h"

class Kvan;

namespace pcprocessing {

class BlockQueue;

class Capture : public QObject, public KyThread {
    Q_OBJECT

public:
    // Why a streaming run ended early.
    static const char kCannotCommunicateText[];  // "Cannot communicate.  Check Connection"
    static const char kTestRunningText[];        // "Test Running, Capture Blocked"
    static const char kStartErrorText[];         // "Error Starting Transfer"
    static const char kTransferErrorText[];      // "Error In Transfer": the stream failed
    // Stop requests per round of the stop ladder.
    static constexpr int kStopAttemptsPerRound = 10;

    // Makes the facade's link a USB link (not opened), writes the streaming defaults into the
    // facade's test configuration image (thresholds 20000 and 10500 nA, consumption threshold
    // 100 nA·s, start hold 3, filter 20 µs, block noise floor 4000) and starts the thread.
    explicit Capture(Kvan* facade, QObject* parent = nullptr);
    // Stops a run in progress (after the block being read and the stop ladder) and ends the
    // thread, waiting without limit.
    ~Capture() override;

    void SetQueue(BlockQueue* queue) { m_queue = queue; }
    // Begins a streaming run (not the thread, which the constructor started).
    void Start() override;
    // Begins a streaming run unless `cancelled` says that what it was for was stopped meanwhile;
    // true when it began. The question and the start are one step against Stop, so a caller
    // that records its stop before calling Stop never loses it to a start under way.
    bool StartUnless(const std::function<bool()>& cancelled);
    // Ends the streaming run: before the transfer starts when the run is still checking the
    // device, else after the block being read.
    void Stop();
    bool StopRequested() const { return m_stop.load(); }
    // True while no streaming run is under way (also while a start is pending but not begun).
    bool IsIdle() const { return m_idle.IsSet(); }
    // Waits at most the given milliseconds for the thread to be idle.
    bool WaitIdle(uint32_t milliseconds);
    // Stop requests made in the last stop ladder.
    int StopAttempts() const { return m_stopAttempts.load(); }

    // Opens the facade's link when it is closed; true when it is connected afterwards.
    bool Reconnect();
    // Reads the identification table; on failure closes the link, reconnects and tries once more.
    bool CheckCommunication();
    // Called when a test begins: reconnects, checks communication and reads the scales (MT301),
    // using a current scale word below 100 times 100 in the facade's image. False on any
    // failure (a table read failure is also written to the debug output).
    bool CheckLink();
    // Stops the transfer: up to 10 requests until one is answered; unless the first one was, the
    // link is closed and opened again and up to 10 more requests follow. Then drops whatever the
    // link still delivers. Never throws.
    void StopTransfer();
    // One streaming run: "" after a normal end, else the failure text, which is also emitted
    // (before the stop ladder, when the transfer has to be stopped).
    std::string RunStreaming();

signals:
    // A streaming run failed (one of the texts above) while no stop was asked for. Emitted on
    // the streaming thread.
    void StreamingFailed(const QString& text);

protected:
    void Run() override;

private:
    void ReportFailure(const char* text);

    Kvan* m_facade;
    std::atomic<bool> m_running{true};
    std::mutex m_startStop;  // a start and a stop are never interleaved
    std::atomic<bool> m_stop{false};
    os::Event m_wake{false, false};
    os::Event m_idle{true, true};
    std::atomic<int> m_stopAttempts{0};
    BlockQueue* m_queue = nullptr;
};

}  // namespace pcprocessing
