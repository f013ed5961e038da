// A save that fails throws and leaves its target as it was, with nothing beside it: the same cases
// for each of the four file writers (configuration file, test data file, CSV report, capture file).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "device/kvan_data.h"
#include "file_test_support.h"
#include "kvan/capture_file.h"
#include "kvan/config_file.h"
#include "kvan/csv_report.h"
#include "kvan/test_data_file.h"
#include "os/paths.h"

namespace {

using namespace filetest;

// A test with two categories and 500 event records: every file of it is several kilobytes.
void FillTest(KvanData& data) {
    data.mt304.Image().num_event_types = 2;
    data.mt302.Image().elapsed_time = 60;
    data.mt303.Allocate(500);
    for (uint32_t i = 0; i < 500; ++i) {
        EventRecord r{};
        r.category = static_cast<uint8_t>(i % 3);
        r.time = i;
        r.duration = 1000 + i;
        r.consumption = 5000 + i;
        data.mt303.Append(r);
    }
}

struct Writer {
    const char* name;
    const char* fileName;
    // What the writer's messages name ("test data file").
    const char* what;
    int32_t category;
    std::function<void(const std::string& path)> save;
};

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The four writers over one test and a capture of 1000 samples.
class Writers {
public:
    Writers() : samples(1000, 7), voltage(1000, 1200), digital(1000, 1) {
        FillTest(data);
        capture.currentScale = 0.01;
        capture.voltageScale = 1.2;
        capture.sampleCount = 1000;
        capture.current = samples.data();
        capture.voltage = voltage.data();
        capture.digital = digital.data();
        list = {
            {"configuration file", "test.cfg", "configuration file", kCategorySystem,
             [this](const std::string& path) { SaveConfig(data, path, "/results"); }},
            {"test data file", "test.tst", "test data file", kCategorySystem,
             [this](const std::string& path) { SaveTestData(data, path); }},
            {"CSV report", "report.csv", "report file", kCategorySystem,
             [this](const std::string& path) { ExportCsv(data, true, true, path); }},
            {"capture file", "capture.cap", "capture file", kCategorySystem,
             [this](const std::string& path) { WriteCaptureFile(path, capture, {}); }},
        };
    }
    KvanData data{nullptr};
    std::vector<int32_t> samples, voltage;
    std::vector<uint8_t> digital;
    CaptureFileSource capture;
    std::vector<Writer> list;
};

TEST(FailedSave, ThrowsAndLeavesTheTargetAsItWasForEveryWriter) {
    const Writers writers;
    for (const Writer& w : writers.list) {
        SCOPED_TRACE(w.name);
        // The start of the message of a failed step on path: the file and the reason.
        auto expected = [&](const char* step, const std::string& path) {
            return std::string("Could not ") + step + " " + w.what + " '" + path + "'. System Error: ";
        };
        auto expectFailure = [&](const std::string& path, const char* step) {
            const Caught c = Catch([&] { w.save(path); });
            EXPECT_TRUE(StartsWith(c.message, expected(step, path))) << c;
            EXPECT_EQ(c.category, w.category) << c;
        };

        {  // The folder does not exist.
            TempDir dir;
            expectFailure(dir.File(std::string("missing/") + w.fileName), "create");
            EXPECT_TRUE(Entries(dir.Path()).empty());
        }
        {  // The target is a folder: everything is written, the rename fails.
            TempDir dir;
            const std::string path = dir.File(w.fileName);
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            expectFailure(path, "replace");
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{w.fileName});
            EXPECT_TRUE(IsFolder(path));
        }
        {  // The disk fills up in the middle of the file (a file size limit does it even for root).
            TempDir dir;
            const std::string path = dir.File(w.fileName);
            WriteText(path, "old contents");
            WithFileSizeLimit(200, [&] { expectFailure(path, "write"); });
            EXPECT_EQ(ReadText(path), "old contents");
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{w.fileName});
        }
        if (geteuid() != 0) {  // A folder the user may not write to (root may write anywhere).
            TempDir dir;
            ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
            expectFailure(dir.File(w.fileName), "create");
            chmod(dir.Path().c_str(), 0755);
            EXPECT_TRUE(Entries(dir.Path()).empty());
        }
    }
}

// What the folder syncs saw: the folder, and the files in it at that moment.
std::vector<std::pair<std::string, std::vector<std::string>>> g_folderSyncs;

// A save is complete only once its new name is on disk: each writer flushes the target's folder
// after the rename, with the new file in place and no temporary file beside it.
TEST(Save, FlushesTheFolderAfterTheRenameForEveryWriter) {
    const Writers writers;
    os::SetFolderSyncObserver([](const std::string& folder) {
        g_folderSyncs.push_back({folder, Entries(folder)});
    });
    for (const Writer& w : writers.list) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        WriteText(dir.File(w.fileName), "old contents");
        g_folderSyncs.clear();
        w.save(dir.File(w.fileName));
        ASSERT_EQ(g_folderSyncs.size(), 1u);
        EXPECT_EQ(g_folderSyncs[0].first, dir.Path());
        EXPECT_EQ(g_folderSyncs[0].second, std::vector<std::string>{w.fileName});
        EXPECT_NE(ReadText(dir.File(w.fileName)), "old contents");
    }
    os::SetFolderSyncObserver(nullptr);
}

}  // namespace
