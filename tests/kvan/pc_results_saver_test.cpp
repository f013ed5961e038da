// PC Processing's saves of a running test's results.tst: whole files at every moment, up to a
// recent point of the log, more seldom on a slow disk, quiet failures, and none after End.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "device/errors.h"
#include "device/kvan_data.h"
#include "gated_sync.h"
#include "kvan/capture_file.h"
#include "kvan/pc_results_saver.h"
#include "kvan/test_data_file.h"
#include "support/temp_dir.h"
#include "unflushed_folder_sync.h"

using pcprocessing::ResultsSaver;
using namespace std::chrono_literals;

namespace {

bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Polls until the condition holds; false when it did not within the time.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

EventRecord RecordFor(uint32_t n) {
    EventRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = kRecordCurrentEvent;
    r.time = n;
    r.consumption = n * 7 + 1;
    return r;
}

// What the test publishes with n records: a status that counts them.
TestStatus StatusFor(uint32_t n) {
    TestStatus s;
    std::memset(&s, 0, sizeof s);
    s.test_running = 1;
    s.elapsed_time = n;
    s.category_status[0].num_events = n;
    return s;
}

// A log as PC Processing holds it, and a test's configuration and descriptions of its own.
struct RunningTest {
    RunningTest() {
        data.mt303.Allocate(cMT303::kMaxRecords);
        std::memset(&config, 0, sizeof config);
        config.current_threshold = 12345;
        std::memset(&descriptions, 0, sizeof descriptions);
        std::strcpy(descriptions.test_description, "running test");
    }
    void Begin(ResultsSaver& saver, const std::string& path) {
        saver.Begin(path, data.mt303, StatusFor(0), config, descriptions);
    }
    // Appends up to n records and publishes them, as the processing thread does each second.
    void AppendUpTo(ResultsSaver& saver, uint32_t n) {
        while (data.mt303.GetCount() < n)
            data.mt303.Append(RecordFor(data.mt303.GetCount()));
        saver.Publish(StatusFor(n), n);
    }
    KvanData data{nullptr};
    TestConfig config;
    TestDescriptions descriptions;
};

// Loads the file and checks that it is the test's, whole: its status counts exactly its records,
// which are the log's first ones. Returns the number of records, or -1.
int64_t LoadWhole(const std::string& path, const RunningTest& test) {
    KvanData saved{nullptr};
    try {
        LoadTestData(saved, path);
    } catch (const KyException& e) {
        ADD_FAILURE() << e.What();
        return -1;
    }
    const uint32_t n = saved.mt303.GetCount();
    EXPECT_EQ(saved.mt302.Image().category_status[0].num_events, n);
    EXPECT_EQ(saved.mt302.Image().elapsed_time, n);
    EXPECT_EQ(saved.mt302.Image().test_running, 1);
    EXPECT_EQ(saved.mt304.Image().current_threshold, test.config.current_threshold);
    EXPECT_STREQ(saved.mt305.Image().test_description, "running test");
    for (uint32_t i = 0; i < n; ++i)
        if (std::memcmp(&saved.mt303.Record(i), &test.data.mt303.Record(i), sizeof(EventRecord)) != 0) {
            ADD_FAILURE() << "record " << i << " of " << n << " differs";
            return -1;
        }
    return n;
}

// A disk that fails every flush while told to, or is slow: each flush takes at least `delay`, as
// a USB stick's does. What the tests say of the saves' spacing holds for any flush that takes
// longer. Notes when each flush began.
class StandInDisk : public CaptureFileSync {
public:
    void StartFiles(const int*, size_t) override {}
    void SyncFiles(const int*, size_t count, bool* ok) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_flushes.push_back(std::chrono::steady_clock::now());
        }
        std::this_thread::sleep_for(delay.load());
        if (failing) {
            errno = EIO;
            for (size_t i = 0; i < count; ++i)
                ok[i] = false;
        }
    }
    bool SyncFolder(const std::string&) override { return true; }
    bool SyncPlacedFile(const std::string&) override { return true; }
    std::vector<std::chrono::steady_clock::time_point> Flushes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_flushes;
    }

    std::atomic<bool> failing{false};
    std::atomic<std::chrono::milliseconds> delay{0ms};

private:
    std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_flushes;
};

// While records are appended and published, results.tst is replaced again and again: at every
// moment it is looked at it loads whole, its status counting exactly the records it holds, never
// fewer than the last look; it comes up to the records published a moment ago; no temporary is
// left beside it.
TEST(ResultsSaver, SavesTheRunningTestWholeAndUpToARecentPoint) {
    TempDir dir;
    const std::string path = dir.File("results.tst");
    RunningTest test;
    ResultsSaver saver(20ms);
    test.Begin(saver, path);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> published{0};
    std::thread processing([&] {
        // More records for every save, then on with the same records, as a test whose events
        // have stopped.
        for (uint32_t n = 100; !stop; n = std::min<uint32_t>(n + 100, 50000)) {
            const uint64_t saves = saver.GetFigures().saves;
            test.AppendUpTo(saver, n);
            published = n;
            WaitFor([&] { return stop || saver.GetFigures().saves > saves; });
        }
    });
    int64_t seen = 0;
    int looks = 0;
    const bool saved = WaitFor([&] {
        if (Exists(path)) {
            const int64_t n = LoadWhole(path, test);
            EXPECT_GE(n, seen);
            seen = n;
            ++looks;
        }
        return saver.GetFigures().saves >= 5 || ::testing::Test::HasFailure();
    });
    const uint32_t recent = published;
    const bool caughtUp = WaitFor([&] { return Exists(path) && LoadWhole(path, test) >= recent; });
    stop = true;
    processing.join();
    saver.End();
    ASSERT_TRUE(saved) << saver.GetFigures().saves << " saves";
    EXPECT_TRUE(caughtUp) << "the file never held the " << recent << " records published";
    EXPECT_GT(looks, 0);

    const ResultsSaver::Figures figures = saver.GetFigures();
    EXPECT_EQ(figures.failures, 0u);
    EXPECT_EQ(int64_t(figures.records), LoadWhole(path, test));
    EXPECT_GE(figures.interval, std::chrono::duration_cast<ResultsSaver::Clock::duration>(20ms));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"results.tst"});
}

// A save that takes long puts the next one further off: ten times its time from its start.
TEST(ResultsSaver, TheIntervalGrowsWithTheTimeASaveTakes) {
    TempDir dir;
    RunningTest test;
    StandInDisk disk;
    disk.delay = 60ms;
    ResultsSaver saver(20ms, &disk);
    test.Begin(saver, dir.File("results.tst"));
    std::atomic<bool> stop{false};
    std::thread processing([&] {
        // Something new for every save.
        for (uint32_t n = 1; !stop; n = std::min<uint32_t>(n + 1, 1000)) {
            const size_t flushes = disk.Flushes().size();
            test.AppendUpTo(saver, n);
            WaitFor([&] { return stop || disk.Flushes().size() > flushes; });
        }
    });
    const bool three = WaitFor([&] { return disk.Flushes().size() >= 3; });
    stop = true;
    processing.join();
    saver.End();
    ASSERT_TRUE(three);
    const ResultsSaver::Figures figures = saver.GetFigures();
    EXPECT_GE(figures.lastSaveTime, std::chrono::duration_cast<ResultsSaver::Clock::duration>(60ms));
    EXPECT_GE(figures.interval, ResultsSaver::kIntervalPerSaveTime * figures.lastSaveTime);
    // Without the growth the saves would follow each other every 60 ms or so.
    const auto flushes = disk.Flushes();
    for (size_t i = 1; i < flushes.size(); ++i)
        EXPECT_GE(flushes[i] - flushes[i - 1], 400ms) << i;
}

// A save that fails leaves no file and no temporary, and the file of an earlier save as it was;
// it is tried again at the next interval, also when nothing new was published since.
TEST(ResultsSaver, AFailedSaveLeavesNothingAndIsTriedAgain) {
    TempDir dir;
    const std::string path = dir.File("results.tst");
    RunningTest test;
    StandInDisk disk;
    disk.failing = true;
    ResultsSaver saver(20ms, &disk);
    test.Begin(saver, path);
    test.AppendUpTo(saver, 10);
    ASSERT_TRUE(WaitFor([&] { return saver.GetFigures().failures >= 2; }));
    EXPECT_EQ(saver.GetFigures().saves, 0u);
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());

    disk.failing = false;
    ASSERT_TRUE(WaitFor([&] { return saver.GetFigures().saves >= 1; }));
    EXPECT_EQ(LoadWhole(path, test), 10);

    disk.failing = true;
    const uint64_t failures = saver.GetFigures().failures;
    test.AppendUpTo(saver, 20);
    ASSERT_TRUE(WaitFor([&] { return saver.GetFigures().failures > failures; }));
    saver.End();
    EXPECT_EQ(LoadWhole(path, test), 10);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"results.tst"});
}

// A save whose folder cannot be flushed puts the whole file in place all the same: it counts as a
// save of its records, marked unconfirmed, and is tried again at the next interval though nothing
// new came; once the folder flushes, the mark goes.
TEST(ResultsSaver, ASaveWhoseFolderIsNotFlushedIsInPlaceButUnconfirmed) {
    TempDir dir;
    const std::string path = dir.File("results.tst");
    RunningTest test;
    UnflushedFolderSync disk;
    ResultsSaver saver(20ms, &disk);
    test.Begin(saver, path);
    test.AppendUpTo(saver, 10);
    ASSERT_TRUE(WaitFor([&] { return saver.GetFigures().records == 10; }));
    const uint64_t saves = saver.GetFigures().saves;
    ASSERT_TRUE(WaitFor([&] { return saver.GetFigures().saves > saves; }));
    ResultsSaver::Figures figures = saver.GetFigures();
    EXPECT_TRUE(figures.unconfirmed);
    EXPECT_EQ(figures.records, 10u);
    EXPECT_EQ(figures.failures, 0u);
    EXPECT_EQ(LoadWhole(path, test), 10);

    disk.failing = false;
    ASSERT_TRUE(WaitFor([&] { return !saver.GetFigures().unconfirmed; }));
    saver.End();
    figures = saver.GetFigures();
    EXPECT_EQ(figures.records, 10u);
    EXPECT_EQ(figures.failures, 0u);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"results.tst"});
}

// End returns only once the save in progress is in place, so the caller's own save of the file
// comes last; after End nothing is saved.
TEST(ResultsSaver, EndWaitsForTheSaveInProgress) {
    TempDir dir;
    const std::string path = dir.File("results.tst");
    RunningTest test;
    GatedSync disk;
    GateOpener opener{disk};
    ResultsSaver saver(20ms, &disk);
    test.Begin(saver, path);
    test.AppendUpTo(saver, 5);
    ASSERT_TRUE(WaitFor([&] { return disk.Waiting() > 0; }));

    std::atomic<bool> ending{false}, opened{false};
    std::thread gate([&] {
        while (!ending)
            std::this_thread::yield();
        opened = true;
        disk.Open();
    });
    ending = true;
    saver.End();
    EXPECT_TRUE(opened);
    EXPECT_EQ(saver.GetFigures().saves, 1u);
    EXPECT_EQ(LoadWhole(path, test), 5);
    gate.join();

    test.AppendUpTo(saver, 8);  // ignored
    TestStatus final = StatusFor(8);
    final.test_running = 0;
    TestDataContents contents;
    contents.status = &final;
    contents.config = &test.config;
    contents.descriptions = &test.descriptions;
    contents.log = test.data.mt303.Records();
    contents.records = 8;
    SaveTestData(contents, path);
    KvanData saved{nullptr};
    LoadTestData(saved, path);
    EXPECT_EQ(saved.mt303.GetCount(), 8u);
    EXPECT_EQ(saved.mt302.Image().test_running, 0);
    EXPECT_EQ(saver.GetFigures().saves, 1u);
}

}  // namespace
