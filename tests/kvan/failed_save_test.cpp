// A save that fails throws and leaves its target as it was, with nothing beside it: the same cases
// for each of the four file writers (configuration file, test data file, CSV report, capture file).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include "device/kvan_data.h"
#include "file_test_support.h"
#include "kvan/atomic_file.h"
#include "kvan/capture_file.h"
#include "kvan/config_file.h"
#include "kvan/csv_report.h"
#include "kvan/test_data_file.h"
#include "os/paths.h"
#include "support/other_user.h"
#include "unflushed_folder_sync.h"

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

// A save whose file is renamed into place but whose folder cannot be flushed fails, and says by
// the failure's type that the whole new file is in place, and by its message what failed: the
// system could not confirm that the file is stored (it was replaced). A save that fails before the
// rename does neither, and leaves the old file.
TEST(FailedSave, AFolderThatCannotBeFlushedIsToldApartFromAFileNotInPlace) {
    KvanData data{nullptr};
    FillTest(data);
    UnflushedFolderSync folderFails;
    for (const bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "folder not flushed");
        TempDir dir;
        const std::string path = dir.File("test.tst");
        WriteText(path, "old contents");
        bool inPlace = false;
        auto save = [&] {
            try {
                SaveTestData(data, path, kTestDataVersion, &folderFails);
            } catch (const KyEFolderNotFlushed&) {
                inPlace = true;
                throw;
            }
        };
        Caught c;
        if (fullDisk)
            WithFileSizeLimit(200, [&] { c = Catch(save); });
        else
            c = Catch(save);
        EXPECT_EQ(inPlace, !fullDisk);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"test.tst"});
        if (fullDisk) {
            EXPECT_TRUE(StartsWith(c.message, "Could not write test data file '" + path + "'")) << c;
            EXPECT_EQ(ReadText(path), "old contents");
        } else {
            EXPECT_EQ(c.message, "Could not confirm that test data file '" + path +
                                     "' is stored. System Error: 1F (Input/output error)");
            KvanData saved{nullptr};
            LoadTestData(saved, path);
            EXPECT_EQ(saved.mt303.GetCount(), 500u);
        }
    }
}

// The message of a failed step of w on path starts with the step, the file and "System Error: ".
std::string FailurePrefix(const Writer& w, const char* step, const std::string& path) {
    return std::string("Could not ") + step + " " + w.what + " '" + path + "'. System Error: ";
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct stat StatOf(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

std::string LinkText(const std::string& path) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, size_t(n));
}

// A file the user may not write is refused as writing it in place would be, before anything is
// written: the message names it and the reason, and it stays as it was, with nothing beside it. A
// file the user may write is replaced as ever. Root may write anything, so the saves run as
// another user.
TEST(FailedSave, RefusesAFileTheUserMayNotWriteForEveryWriter) {
    const Writers writers;
    for (const Writer& w : writers.list) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
        const std::string locked = dir.File(std::string("precious-") + w.fileName);
        const std::string open = dir.File(std::string("open-") + w.fileName);
        WriteText(locked, "precious contents");
        WriteText(open, "old contents");
        ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
        ASSERT_EQ(chmod(open.c_str(), 0666), 0);
        const OtherUserRun run = RunAsOtherUser(dir.Path(), [&] {
            const Caught refused = Catch([&] { w.save(locked); });
            const Caught saved = Catch([&] { w.save(open); });
            return refused.message + "\n" + saved.message;
        });
        ASSERT_TRUE(run.ran) << "a save as a user who is not root cannot run here: " << run.why;
        const size_t cut = run.result.find('\n');
        const std::string refused = run.result.substr(0, cut);
        EXPECT_TRUE(StartsWith(refused, FailurePrefix(w, "replace", locked))) << refused;
        EXPECT_TRUE(EndsWith(refused, "(Permission denied)")) << refused;
        EXPECT_EQ(ReadText(locked), "precious contents");
        EXPECT_EQ(StatOf(locked).st_mode & 07777, 0444u);
        EXPECT_EQ(run.result.substr(cut + 1), kNothingThrown);
        EXPECT_NE(ReadText(open), "old contents");
        EXPECT_EQ(StatOf(open).st_mode & 07777, 0666u);
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{std::string("open-") + w.fileName,
                                                                 std::string("precious-") + w.fileName}));
    }
}

// A save replaces a file as writing it in place would: the file keeps its permission bits and its
// owner, a symbolic link stays a link and the file it leads to takes the new contents (also one
// that does not exist yet), and any name the file system takes can be saved, however long.
TEST(Save, ReplacesAFileAsWritingItInPlaceWouldForEveryWriter) {
    const Writers writers;
    const passwd* nobody = getpwnam("nobody");
    for (const Writer& w : writers.list) {
        SCOPED_TRACE(w.name);
        {  // Permission bits and owner.
            struct Case {
                mode_t mode;
                bool otherOwner;  // only root can give a file away
            };
            for (const Case c : {Case{0640, false}, Case{0600, false}, Case{0444, false}, Case{0604, true}}) {
                if (c.otherOwner && (geteuid() != 0 || !nobody))
                    continue;
                SCOPED_TRACE(c.mode);
                TempDir dir;
                const std::string path = dir.File(w.fileName);
                WriteText(path, "old contents");
                if (c.otherOwner) {
                    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                }
                ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
                const struct stat before = StatOf(path);
                w.save(path);
                const struct stat after = StatOf(path);
                EXPECT_NE(ReadText(path), "old contents");
                EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
                EXPECT_EQ(after.st_mode & 07777, c.mode);
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_EQ(after.st_gid, before.st_gid);
            }
        }
        {  // Symbolic links: relative, absolute, a chain, and one to a file still to be made.
            TempDir dir;
            const std::string links = dir.File("links"), files = dir.File("files");
            ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(files.c_str(), 0755), 0);
            WriteText(files + "/" + w.fileName, "old contents");
            ASSERT_EQ(symlink((std::string("../files/") + w.fileName).c_str(), (links + "/relative").c_str()),
                      0);
            ASSERT_EQ(symlink((links + "/relative").c_str(), (links + "/chain").c_str()), 0);
            ASSERT_EQ(symlink((files + "/added").c_str(), (links + "/dangling").c_str()), 0);
            for (const char* link : {"relative", "chain"}) {
                WriteText(files + "/" + w.fileName, "old contents");
                w.save(links + "/" + link);
                EXPECT_NE(ReadText(files + "/" + w.fileName), "old contents") << link;
            }
            w.save(links + "/dangling");
            EXPECT_NE(ReadText(files + "/added"), "") << "dangling";
            EXPECT_EQ(LinkText(links + "/relative"), std::string("../files/") + w.fileName);
            EXPECT_EQ(LinkText(links + "/chain"), links + "/relative");
            EXPECT_EQ(LinkText(links + "/dangling"), files + "/added");
            EXPECT_EQ(Entries(links), (std::vector<std::string>{"chain", "dangling", "relative"}));
            EXPECT_EQ(Entries(files), (std::vector<std::string>{"added", w.fileName}));

            // Links that lead round in circles are refused, as an open would refuse them.
            ASSERT_EQ(symlink("loop-b", (links + "/loop-a").c_str()), 0);
            ASSERT_EQ(symlink("loop-a", (links + "/loop-b").c_str()), 0);
            const Caught c = Catch([&] { w.save(links + "/loop-a"); });
            EXPECT_TRUE(StartsWith(c.message, FailurePrefix(w, "replace", links + "/loop-a"))) << c;
            EXPECT_EQ(Entries(links),
                      (std::vector<std::string>{"chain", "dangling", "loop-a", "loop-b", "relative"}));
        }
        {  // Names up to the file system's 255 bytes, also with a character across the temporary's cut.
            const std::string e = "\xc3\xa9";  // a two-byte character
            for (const std::string& name :
                 {std::string(242, 'n') + ".cfg", std::string(251, 'n') + ".cfg", std::string(1, 'n') + [&] {
                      std::string s;
                      while (s.size() < 250)
                          s += e;
                      return s;
                  }() + ".cfg"}) {
                SCOPED_TRACE(name.size());
                TempDir dir;
                EXPECT_EQ(Thrown([&] { w.save(dir.File(name)); }), kNothingThrown);
                EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{name});
                EXPECT_NE(ReadText(dir.File(name)), "");
            }
        }
    }
}

// The batched capture writer names its temporary files the same way: a target of 255 bytes saves.
TEST(Save, TheBatchedCaptureWriterTakesANameOfAnyLength) {
    TempDir dir;
    const std::string name = std::string(251, 'e') + ".cap";
    const std::vector<int32_t> current(1000, 7);
    const std::vector<uint16_t> words(1000, 1200);
    CaptureBlocks capture;
    capture.currentScale = 0.01;
    capture.voltageScale = 1.2;
    capture.blockCount = 1;
    capture.block = [&](size_t, const int32_t** c, const uint16_t** w) {
        *c = current.data();
        *w = words.data();
    };
    CaptureFileBatch batch;
    ASSERT_TRUE(batch.Add(dir.File(name), capture)) << std::strerror(errno);
    EXPECT_EQ(batch.Commit(), 1u);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{name});
    EXPECT_EQ(ReadBytes(dir.File(name)).size(), 9029u);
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
