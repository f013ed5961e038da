// PC Processing: the main program's engine for tests whose events the PC detects itself.
//
// The device streams its raw samples over USB without pause (`Capture`, the streaming thread);
// the processing thread takes block after block from the queue and runs the detector on them
// (`Detector`): event records into the facade's event log, a waveform file per event and an
// emulated status once per second of signal. While the test runs, its results.tst is saved as it
// stands at least every 10 seconds (ResultsSaver, on a thread of its own), so that a kill or a
// power cut loses only the last seconds' records. When the test stops, the blocks received before
// the stop are processed still (BlocksPending tells how many are left), then the final status
// goes into the facade's status table and the whole test is saved as results.tst in the results
// folder at once, after any save of the running test; the waveform files still queued are
// written after it, so a kill while they are saved costs files, never records. The processing
// thread never waits for the disk: when the waveform files cannot keep up with the events, the
// events are still recorded and their files left out (WaveformFilesSkipped).
//
// How the main window drives it (all calls on the GUI thread):
//   - create one engine at start-up with the facade and keep it; it switches the facade to the
//     USB link and writes the streaming defaults into the facade's test configuration image;
//   - connect UpdateStatus(TestStatus*) to exactly one receiver (the Status page), which deletes
//     each status it gets; UpdateEvents() to the Events page, which rebuilds its view of the
//     facade's event log; TestError(QString) to a slot that shows the text and, when
//     IsTestRunning() is false, shows the test as stopped;
//   - StartTest() once the facade has a test directory and a configuration: it makes the
//     results folder (and throws KyException when it cannot) and sends the new test's first
//     status, then the test begins on the processing thread; StopTest() ends it;
//     IsTestRunning() tells which;
//   - SetResultsFolder() when a test data file was loaded (ignored while a test runs);
//     OpenEventWaveform(i) when the user asks for an event's waveform; messages (a file still
//     being saved or left out, the capture program not started) go through the message hook of
//     waveform_link.h.
// The link belongs to the engine's threads while a test runs: the window issues no device
// command, replaces no link and loads no test data then.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/layouts.h"
#include "device/threads.h"
#include "kvan/block_queue.h"
#include "kvan/pc_detector.h"
#include "kvan/pc_results_saver.h"
#include "kvan/status_metatype.h"
#include "os/sync.h"

class Kvan;

namespace pcprocessing {

class Capture;
class WaveformLink;

class Processing : public QObject, public KyThread, private DetectorListener {
    Q_OBJECT

public:
    // Refusals of StartTest.
    static const char kNoTestDirectoryText[];  // "Please load test directory prior to starting test"
    static const char kFolderErrorFormat[];    // "Could not create results folder '%s'"
    // OpenEventWaveform's word on an event without a file to show.
    static const char kWaveformTitle[];        // "Waveform"
    static const char kWaveformQueuedText[];   // the file is still being saved
    static const char kWaveformSkippedText[];  // not saved: the disk could not keep up
    static const char kWaveformFailedText[];   // could not be written
    static const char kWaveformMissingText[];  // not in the folder (followed by its path)
    // What is at the path of a test's results.tst after the test's own save failed, to follow the
    // failure's text, for a test of `records` records: the save's own file, in place though the
    // system could not confirm it is stored (finalInPlace: the failure said so), "The file in
    // place holds all 82 records of the test and its status at the end, but it may not survive a
    // power cut."; no file, "The file is not on disk: none of the test's 82 records were saved.";
    // or the last save of the running test, which lacks the records after it, or only the status
    // at the end, "The file on disk was saved while the test ran: it holds 57 of the test's 82
    // records and lacks the last 25.", and may itself be in place and not confirmed stored ("The
    // file in place was saved ... The system could not confirm it is stored: it may not survive a
    // power cut."). A test of one record, or of none, is told as such ("the test's only record"),
    // and so are a save that holds none of the records ("it holds none of the test's 82 records.")
    // and one that lacks only the last ("... and lacks the last one.").
    static std::string ResultsOnDiskText(bool finalInPlace, const ResultsSaver::Figures& runningSaves,
                                         uint32_t records);

    // Creates the block queue, the waveform link and the streaming capture (which switches the
    // facade to the USB link and writes its initial configuration), then starts the thread.
    // sync: how the waveform files get to disk (null: the system's; see CaptureFileSync), which
    // must outlive the engine; maxPendingBlocks: the waveform writer's bound (see WaveformWriter).
    explicit Processing(Kvan* facade, QObject* parent = nullptr, CaptureFileSync* sync = nullptr,
                        size_t maxPendingBlocks = WaveformWriter::kMaxPendingBlocks);
    // Ends a test in progress (its results are still saved), stops the streaming capture and
    // ends both threads, waiting without limit.
    ~Processing() override;

    // Starts a test: makes the results folder <test
    // directory>/KvanTest_<month>-<day>-<year>_ <hour>-<minute>-<second> (local time; a second start within
    // the same second gets "_2",
    // "_3" ... appended), creating missing parent folders; empties the facade's event log and
    // puts a fresh status (running, start time, PC Processing mark) into its status table, and
    // sends that status by UpdateStatus (to a receiver on the caller's thread, at once); then
    // wakes the processing thread, which begins the test once the streaming thread is idle, and
    // then removes what a test killed while saving its files (waveform files, results.tst) left
    // of them (RemoveInterruptedTestFiles), off the GUI thread.
    // Waits first for the processing thread to have saved the last test (the caller normally
    // starts only once IsIdle). Throws KyException,
    // and starts nothing, when the facade has no test directory or the folder cannot be made.
    // Ignored while a test runs.
    void StartTest();
    // Stops the test: the streaming run ends after its current block; the processing thread
    // processes the blocks received until now and then finishes the test: the final status is
    // published and results.tst saved, then the waveform files still queued are written.
    void StopTest();
    // True from StartTest until StopTest or a streaming failure ended the test.
    bool IsTestRunning() const { return m_processing.load(); }
    // True while the processing thread is between tests (the last test's results.tst and its
    // waveform files are written).
    bool IsIdle() const { return m_idle.IsSet(); }
    bool WaitIdle(uint32_t milliseconds) { return m_idle.Wait(milliseconds) == os::WaitResult::Signalled; }
    // True once the last test's results.tst holds the whole test (every record and the final
    // status) and is stored: false from StartTest until then, and after a test whose final save
    // failed, whose records are then only in the facade (any thread), also when its file is in
    // place but its folder could not be flushed (a power cut may take it). The saves while the
    // test runs do not count: their files hold the test only up to their moment.
    bool ResultsSaved() const { return m_resultsSaved.load(); }
    // True while a stopped test's results.tst is being written (any thread): the test's own save,
    // and before it the wait for a save of the running test in progress.
    bool SavingResults() const { return m_savingResults.load(); }

    // How often results.tst is saved while a test runs, at the least (ResultsSaver::kInterval;
    // more seldom once a save takes more than a tenth of it), and how results.tst reaches the
    // disk, from those saves and from the test's own at its end (null: as every save). From the
    // next StartTest on; for tests and benchmarks.
    void SetRunningSaveInterval(std::chrono::milliseconds interval, CaptureFileSync* sync = nullptr) {
        m_saver.SetInterval(interval, sync);
    }
    // What the saves of the current or last test while it ran did (any thread).
    ResultsSaver::Figures RunningSaves() const { return m_saver.GetFigures(); }

    // The folder of the current or last test, or of a loaded test data file (UTF-8).
    QString ResultsFolder() const;
    // Replaces the results folder, for example by the folder of a loaded test data file.
    // Ignored while a test runs.
    void SetResultsFolder(const QString& folder);
    // Hands the waveform file of record `record` (0-based) of the facade's event log to the
    // capture program, when that record is a current event. In the folder of the engine's own
    // last test, a file still being written, or left out, is not handed over; nor is a file that
    // is not in the folder (of any test): a message says so.
    void OpenEventWaveform(int record);
    // What became of the waveform file of record `record` (0-based) of the current or last test
    // (any thread).
    WaveformFileState WaveformFile(int record) const;

    // Waveform files of the current or last test still to be written (any thread): after a stop
    // the test is over only once they are on disk.
    uint64_t WaveformFilesPending() const { return m_detector.WaveformFilesPending(); }
    // Of the current or last test (any thread): events whose waveform files were left out because
    // the disk could not keep up, and files that could not be written.
    uint64_t WaveformFilesSkipped() const { return m_detector.WaveformFilesSkipped(); }
    uint64_t WaveformFilesFailed() const { return m_detector.WaveformFilesFailed(); }
    // Blocks received and not yet processed (any thread): while the test runs, the queue's
    // backlog; after a stop, what is left of the blocks received before it.
    uint64_t BlocksPending() const;
    // Samples processed in the current or last test (any thread).
    uint64_t SamplesProcessed() const { return m_detector.SampleCount(); }
    Capture* GetCapture() const { return m_capture.get(); }
    WaveformLink* GetWaveformLink() const { return m_waveformLink.get(); }
    BlockQueue& Queue() { return m_queue; }

signals:
    // At the start of a test (its first status: running, its start time, nothing counted; emitted
    // by StartTest, on its caller's thread), once per second of signal, and once more (running 0)
    // when the test ends (emitted on the processing thread). With a new status that the receiver
    // deletes; emitted only while something is connected to it.
    void UpdateStatus(TestStatus* status);
    // After each record appended to the facade's event log.
    void UpdateEvents();
    // A test ended by a failure (of the stream, or of the engine itself, such as memory running
    // out; the engine is stopped already: IsTestRunning is false), or its results could not be
    // saved (the text then also says what the file at results.tst's path holds of the test). The
    // text is for the user.
    void TestError(const QString& text);

protected:
    void Run() override;

private:
    // Begins test number `test`; false when it was stopped before its streaming run began.
    bool BeginTest(uint32_t test);
    void FinishTest();
    // Ends the test's stream, once: the blocks received until now are the test's last. False
    // when no test was running.
    bool EndStream();
    // Lets go of the running test's folder; under m_folderMutex.
    void ReleaseTestFolder();
    void OnStreamingFailed(const QString& text);
    void OnRecordAppended() override;
    void OnStatus(const TestStatus& status) override;
    void EmitStatus(const TestStatus& status);

    Kvan* m_facade;
    BlockQueue m_queue;
    Detector m_detector;
    std::unique_ptr<WaveformLink> m_waveformLink;
    std::unique_ptr<Capture> m_capture;
    ResultsSaver m_saver;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_processing{false};
    std::atomic<uint32_t> m_testNumber{0};   // counts StartTest calls
    std::mutex m_stopMutex;                  // one EndStream at a time
    std::atomic<bool> m_streaming{false};    // the queue holds the running test's blocks
    std::atomic<bool> m_resultsSaved{true};  // no test yet: nothing to save
    std::atomic<bool> m_savingResults{false};
    os::Event m_start{false, false};
    os::Event m_idle{true, true};

    mutable std::mutex m_folderMutex;
    std::string m_resultsFolder;  // UTF-8; set by the GUI thread between tests
    std::string m_testFolder;     // the processing thread's copy for the test it runs
    std::string m_ownFolder;      // the folder of the last test StartTest began
    std::string m_testDirectory;  // where StartTest made it, UTF-8
    int m_folderLock = -1;        // holds the running test's folder (LockTestFolder)
};

}  // namespace pcprocessing
