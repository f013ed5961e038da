// PC Processing's results.tst while a test runs: a kill or a power cut during a test of hours
// loses only its last seconds, not the whole test.
//
// The saver writes the running test's results.tst, as the end of the test writes it (a whole test
// data file: the status as last published, the test's configuration and descriptions, and every
// record that status counts), on a thread of its own, at least every `interval` (10 s). Each save
// replaces the file as every save does (a temporary beside it, flushed, renamed over it, its folder
// flushed), so the file on disk is always a whole one. Once the file is large, or the disk slow, a
// save may take a while: the next one then comes kIntervalPerSaveTime times the last save's time
// after its start, when that is longer than the interval, so the saves take at most about a tenth
// of the disk's time. A save that fails is tried again at the next interval, quietly: the save at
// the end of the test is the one that reports.
//
// The processing thread only hands over each status it publishes with the number of records it
// counts (Publish): a copy under a lock that the saver's thread holds only to copy, never while it
// writes, so the processing thread never waits for the disk. The records themselves are not
// copied: a test only appends to its log, whose buffer is allocated for the whole test at its
// start, so records [0, n) of a published count n stay as they are until the test ends.
//
// No Qt: Processing (pc_processing.h) drives it, and the tests drive it directly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "device/layouts.h"

class CaptureFileSync;
class cMT303;

namespace pcprocessing {

class ResultsSaver {
public:
    using Clock = std::chrono::steady_clock;
    // The longest time between two saves while the file is small and the disk quick.
    static constexpr std::chrono::milliseconds kInterval{10000};
    // The time from one save's start to the next is at least this many times the last save's time.
    static constexpr int kIntervalPerSaveTime = 10;

    // What the saves of the current or last test did.
    struct Figures {
        uint64_t saves = 0;     // files written and in place
        uint64_t failures = 0;  // saves that failed (nothing replaced)
        uint32_t records = 0;   // in the last file written
        // The last file written is in place, but its folder could not be flushed: the system
        // could not confirm that it is stored (a power cut may take it). Such a save is tried
        // again at the next interval.
        bool unconfirmed = false;
        Clock::duration lastSaveTime{};
        Clock::duration totalSaveTime{};  // of every save, failed ones too
        Clock::duration interval{};       // from the last save's start to the next
    };

    // Starts the saver's thread. interval: see SetInterval.
    explicit ResultsSaver(std::chrono::milliseconds interval = kInterval, CaptureFileSync* sync = nullptr);
    // Ends the thread; a save in progress is finished first.
    ~ResultsSaver();
    ResultsSaver(const ResultsSaver&) = delete;
    ResultsSaver& operator=(const ResultsSaver&) = delete;

    // The longest time between two saves (tests give a short one; a very long one saves nothing),
    // and how the saves reach the disk (see AtomicFileWriter; null: fsync). From the next Begin on.
    void SetInterval(std::chrono::milliseconds interval, CaptureFileSync* sync = nullptr);

    // Saves a new test to `path` from now on, the first time one interval from now: its
    // configuration and descriptions, its status until the first Publish, and the records of
    // `log`, whose buffer must stay in place (no Allocate, Resize, Read, Swap or load) until End.
    // Forgets the last test's figures.
    void Begin(const std::string& path, const cMT303& log, const TestStatus& status, const TestConfig& config,
               const TestDescriptions& descriptions);
    // A status the test published, and the number of records in the log when it did: the next
    // save writes them. By the thread that appends to the log, after the records. Ignored
    // outside Begin .. End.
    void Publish(const TestStatus& status, uint32_t records);
    // Stops saving the test; returns once no save of it is in progress, so that the caller's own
    // save is the last one written.
    void End();

    // Of the current or last test (any thread).
    Figures GetFigures() const;
    // How the current or last test's saves reach the disk (as set at its Begin; null: fsync).
    CaptureFileSync* TestSync() const;

private:
    void Run();

    mutable std::mutex m_mutex;
    CaptureFileSync* m_sync;  // as set
    std::chrono::milliseconds m_baseInterval;
    std::condition_variable m_wake;  // a test begins or ends, news while none was there, the end
    std::condition_variable m_done;  // a save finished
    bool m_stop = false;
    bool m_active = false;   // between Begin and End
    bool m_writing = false;  // a save is in progress
    bool m_waitingForNews = false;
    // The test's, from Begin.
    CaptureFileSync* m_testSync = nullptr;
    std::chrono::milliseconds m_testInterval{};
    std::string m_path;
    const EventRecord* m_log = nullptr;
    uint32_t m_capacity = 0;
    TestStatus m_status{};
    TestConfig m_config{};
    TestDescriptions m_descriptions{};
    uint32_t m_records = 0;
    uint64_t m_news = 0;   // counts Begin and Publish calls
    uint64_t m_saved = 0;  // m_news of the last file written
    Clock::time_point m_due{};
    Figures m_figures;

    std::thread m_thread;
};

}  // namespace pcprocessing
