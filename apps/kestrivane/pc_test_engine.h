// What the main program needs of the PC Processing engine: start and stop a test, tell whether one
// runs, take the results folder of a loaded test, open an event's waveform, and report status
// records, new events and failures by signal (emitted from the engine's own thread; receivers
// connect with the automatic connection type, so delivery is queued to the GUI thread; a test's
// first status is sent by StartTest itself, and so reaches them at once).
//
// The main window makes its engine with CreatePcTestEngine (pc_test_engine.cpp); the Status and
// Events pages and the main window reach it only through this class.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

#include "kvan/status_metatype.h"

class CaptureFileSync;
class Kvan;

namespace kestrivane {

class PcTestEngine : public QObject {
    Q_OBJECT

public:
    explicit PcTestEngine(QObject* parent = nullptr);
    ~PcTestEngine() override;

    // The caller has checked that a test directory and a configuration exist. A test that starts
    // sends its first status (running, its start time, nothing counted) by UpdateStatus before
    // StartTest returns; one that cannot start is reported by TestFailed.
    virtual void StartTest() = 0;
    virtual void StopTest() = 0;
    // True from StartTest until StopTest or a failure report.
    virtual bool IsTestRunning() const = 0;
    // True from StartTest until the test is wholly over: its results written and its transfer
    // stopped. Until then the engine's threads still use the facade's log and status and the link,
    // after the test itself has stopped.
    virtual bool IsBusy() const { return IsTestRunning(); }
    // Waveform files of the test still to be written: after a stop the engine is busy at least
    // until they are on disk.
    virtual uint64_t WaveformFilesPending() const { return 0; }
    // Blocks of samples (a millisecond each) received and not yet processed: after a stop the
    // engine processes those it received before it, and is busy until it has.
    virtual uint64_t BlocksPending() const { return 0; }
    // After a stop: the test's results.tst is being written (before the waveform files still
    // queued).
    virtual bool SavingResults() const { return false; }
    // Of the current or last test: events whose waveform files were left out because the disk
    // could not keep up (their records and statistics are kept), and files that could not be
    // written.
    virtual uint64_t WaveformFilesSkipped() const { return 0; }
    virtual uint64_t WaveformFilesFailed() const { return 0; }
    // False after a test whose results.tst could not be written: its records and status are then
    // only in the facade. True before the first test and once a test's results are on disk.
    virtual bool ResultsSaved() const { return true; }
    // The folder of a loaded test data file, where its waveforms are looked for.
    virtual void SetResultsFolder(const QString& folder) = 0;
    // Opens the waveform of event record `record` of the facade's log in the capture program.
    virtual void OpenEventWaveform(int record) = 0;

signals:
    // A new status record; the receiver owns it and deletes it.
    void UpdateStatus(TestStatus* status);
    // A record was appended to the facade's event log.
    void UpdateEvents();
    // The test could not start or stopped on an error; the engine is back to stopped.
    void TestFailed(QString text);
    // A test is wholly over: IsBusy() has turned false.
    void TestFinished();
};

// The program's engine, built with the facade (which it may switch to the USB link).
std::unique_ptr<PcTestEngine> CreatePcTestEngine(Kvan* kvan, QObject* parent);
// The same, saving a running test's results.tst at least every `runningSaveInterval`, and
// getting it to disk through `resultsSync` (null: as every save; see CaptureFileSync) (tests).
std::unique_ptr<PcTestEngine> CreatePcTestEngineSavingEvery(std::chrono::milliseconds runningSaveInterval,
                                                            Kvan* kvan, QObject* parent,
                                                            CaptureFileSync* resultsSync = nullptr);

}  // namespace kestrivane
