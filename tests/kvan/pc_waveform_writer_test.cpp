// PC Processing's waveform writer: what it makes durable, and when it counts a file as written.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kvan/capture_file.h"
#include "kvan/pc_waveform_writer.h"
#include "support/temp_dir.h"

using pcprocessing::SampleBlock;
using pcprocessing::WaveformWriter;

namespace {

std::string PathOf(int fd) {
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

// Checks, on the writer threads, each step of the writer's batches against the files submitted.
class CheckingSync : public CaptureFileSync {
public:
    void StartFiles(const int* fds, size_t count) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(started.insert(PathOf(fds[i])).second) << "started twice";
    }
    void SyncFiles(const int* fds, size_t count, bool*) override {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_LE(count, CaptureFileBatch::kMaxFiles);
        ++batches;
        for (size_t i = 0; i < count; ++i) {
            const std::string path = PathOf(fds[i]);
            EXPECT_EQ(started.count(path), 1u) << path << " synced without being written out";
            const std::string target = path.substr(0, path.rfind(".tmp"));
            EXPECT_FALSE(Exists(target)) << target << " in place before its data is durable";
            EXPECT_TRUE(synced.insert(target).second) << target << " synced twice";
            pending[std::this_thread::get_id()].push_back(target);
        }
        // No file is counted before its batch is on disk.
        EXPECT_LE(writer->FilesWritten(), durable);
    }
    bool SyncFolder(const std::string& folder) override {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(folder, expectedFolder);
        std::vector<std::string>& mine = pending[std::this_thread::get_id()];
        for (const std::string& target : mine)
            EXPECT_TRUE(Exists(target)) << target << " not in place when its folder is synced";
        EXPECT_LE(writer->FilesWritten(), durable);
        durable += mine.size();
        mine.clear();
        ++folderSyncs;
        return true;
    }
    bool SyncPlacedFile(const std::string& path) override {
        ADD_FAILURE() << path << " synced alone though its folder's sync succeeded";
        return true;
    }

    std::mutex mutex;
    WaveformWriter* writer = nullptr;
    std::string expectedFolder;
    std::set<std::string> started, synced;
    // Synced by a writer thread, waiting for that thread's sync of their folder.
    std::map<std::thread::id, std::vector<std::string>> pending;
    uint64_t durable = 0;  // files whose batch is on disk
    int batches = 0;
    int folderSyncs = 0;
};

// Files submitted faster than they are written, more than one batch holds: every file is synced
// once, before its rename, its folder after it, and the writer counts a file (and Flush returns)
// only once all of that is done.
TEST(WaveformWriter, CountsAFileOnlyOnceItAndItsFolderAreOnDisk) {
    TempDir dir;
    CheckingSync sync;
    sync.expectedFolder = dir.Path();
    WaveformWriter writer(nullptr, &sync);
    sync.writer = &writer;
    constexpr uint32_t kFiles = 2 * CaptureFileBatch::kMaxFiles + 37;
    std::vector<SampleBlock*> blocks;
    for (uint32_t n = 1; n <= kFiles; ++n) {
        auto* block = new SampleBlock;
        std::memset(block, 0, sizeof *block);
        block->current[0] = int32_t(n);
        blocks.push_back(block);
        writer.Submit(dir.Path(), n, 0.001, 1.221, blocks);
        ASSERT_TRUE(blocks.empty());
    }
    writer.Flush();
    EXPECT_EQ(writer.FilesWritten(), kFiles);
    std::lock_guard<std::mutex> lock(sync.mutex);
    EXPECT_EQ(sync.durable, kFiles);
    for (const auto& waiting : sync.pending)
        EXPECT_TRUE(waiting.second.empty());
    EXPECT_EQ(sync.synced.size(), size_t(kFiles));
    EXPECT_GE(sync.batches, 3);  // more files than one batch holds
    EXPECT_GE(sync.folderSyncs, 1);
    for (uint32_t n = 1; n <= kFiles; ++n)
        EXPECT_EQ(sync.synced.count(dir.File("waveform" + std::to_string(n) + ".cap")), 1u) << n;
}

// Runs body in a child process whose limit of open files (soft and hard, so nothing can raise it
// again) is `limit`; returns what the body reported as wrong, or why the child failed.
std::string UnderFileLimit(rlim_t limit, const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(channel[0]);
        const struct rlimit lowered = {limit, limit};
        std::string failure = setrlimit(RLIMIT_NOFILE, &lowered) == 0 ? body() : "setrlimit failed";
        for (size_t done = 0; done < failure.size();) {
            const ssize_t n = write(channel[1], failure.data() + done, failure.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        report.append(buffer, size_t(n));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " (the child ended with status " + std::to_string(status) + ")";
    return report;
}

// A disk that takes its time: the sync of every batch's files stalls, with their descriptors open;
// how the files get there does not matter here (the batch's own tests check the order).
class StallingSync : public CaptureFileSync {
public:
    explicit StallingSync(int stallMs) : m_stallMs(stallMs) {}
    void StartFiles(const int*, size_t) override {}
    void SyncFiles(const int*, size_t, bool*) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
    }
    bool SyncFolder(const std::string&) override { return true; }
    bool SyncPlacedFile(const std::string&) override { return true; }

private:
    int m_stallMs;
};

// What is wrong with the folder after files 1..count were written: a file missing, cut short or
// not its own, or any other name left (a temporary file). Empty when all is well.
std::string CheckWaveformFiles(const std::string& folder, uint32_t count) {
    std::set<std::string> expected;
    for (uint32_t n = 1; n <= count; ++n)
        expected.insert("waveform" + std::to_string(n) + ".cap");
    std::string wrong;
    size_t found = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return "cannot list " + folder;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!expected.count(name)) {
            wrong += " unexpected " + name;
            continue;
        }
        ++found;
        const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        unsigned char bytes[9029 + 1];  // one more, to see a file that is too long
        const ssize_t n = fd >= 0 ? pread(fd, bytes, sizeof bytes, 0) : -1;
        if (fd >= 0)
            close(fd);
        int32_t first = 0;
        std::memcpy(&first, bytes + 25, 4);
        if (n != 9029 || "waveform" + std::to_string(first) + ".cap" != name)
            wrong += " bad " + name;
    }
    closedir(dir);
    if (found != count)
        wrong += " " + std::to_string(count - found) + " of " + std::to_string(count) + " files missing";
    return wrong;
}

// Under the usual limits of open files, every file of a burst of events, and of a steady stream
// against a disk that stalls, is written whole and counted; none is left out for want of
// descriptors the writers themselves hold (each batch keeps its files open until its commit),
// nor when the rest of the program holds more descriptors than the writer leaves it.
TEST(WaveformWriter, WritesEveryFileUnderTheUsualLimitsOfOpenFiles) {
    struct Case {
        rlim_t limit;
        uint32_t files;
        int paceUs;         // between submissions; 0: a burst
        int stallMs;        // of every batch's sync
        int heldElsewhere;  // descriptors the rest of the program keeps open
    };
    const Case cases[] = {
        {1024, 20000, 0, 0, 0},   {512, 20000, 0, 0, 0},   {1024, 4000, 100, 200, 0},
        {512, 4000, 100, 200, 0}, {1024, 5000, 0, 0, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + (c.paceUs ? ", stream" : ", burst") + ", " +
                     std::to_string(c.heldElsewhere) + " held elsewhere");
        TempDir dir;
        const std::string failure = UnderFileLimit(c.limit, [&]() -> std::string {
            StallingSync sync(c.stallMs);
            // The sanitizer build checks the type behind a virtual call, the first time for each
            // type through a pipe of its own: that first call is made here, while descriptors are
            // free, not in a writer that has them all.
            static_cast<CaptureFileSync&>(sync).StartFiles(nullptr, 0);
            for (int i = 0; i < c.heldElsewhere; ++i)
                if (open("/dev/null", O_RDONLY | O_CLOEXEC) < 0)
                    return "cannot hold descriptors";
            uint64_t written = 0, leftOut = 0, pending = 0;
            {
                WaveformWriter writer(nullptr, &sync);
                std::vector<SampleBlock*> blocks;
                for (uint32_t n = 1; n <= c.files; ++n) {
                    auto* block = new SampleBlock;
                    std::memset(block, 0, sizeof *block);
                    block->current[0] = int32_t(n);
                    blocks.push_back(block);
                    writer.Submit(dir.Path(), n, 0.001, 1.221, blocks);
                    if (c.paceUs)
                        std::this_thread::sleep_for(std::chrono::microseconds(c.paceUs));
                }
                writer.Flush();
                written = writer.FilesWritten();
                leftOut = writer.FilesLeftOut();
                pending = writer.FilesPending();
            }
            std::string wrong = CheckWaveformFiles(dir.Path(), c.files);
            if (written != c.files || leftOut != 0 || pending != 0)
                wrong += " counted " + std::to_string(written) + " written, " + std::to_string(leftOut) +
                         " left out, " + std::to_string(pending) + " pending";
            return wrong;
        });
        EXPECT_EQ(failure, "");
    }
}

// The writer knows what became of each record's file: written, or left out when it cannot be
// made; a record without a file has no state, and a new test forgets the last one's.
TEST(WaveformWriter, KnowsWhatBecameOfEachRecordsFile) {
    using pcprocessing::WaveformFileState;
    TempDir dir;
    WaveformWriter writer;
    const std::pair<std::string, uint32_t> files[] = {{dir.Path(), 1}, {dir.File("missing"), 3}};
    for (const auto& file : files) {
        std::vector<SampleBlock*> blocks{new SampleBlock{}};
        EXPECT_TRUE(writer.TrySubmit(file.first, file.second, 0.001, 1.221, blocks));
        EXPECT_TRUE(blocks.empty());
    }
    writer.Flush();
    EXPECT_EQ(writer.FileState(1), WaveformFileState::kWritten);
    EXPECT_EQ(writer.FileState(2), WaveformFileState::kNone);
    EXPECT_EQ(writer.FileState(3), WaveformFileState::kFailed);
    EXPECT_EQ(writer.FileState(0), WaveformFileState::kNone);
    EXPECT_EQ(writer.FileState(WaveformWriter::kTrackedRecords + 1), WaveformFileState::kNone);
    EXPECT_EQ(writer.FilesWritten(), 1u);
    EXPECT_EQ(writer.FilesLeftOut(), 1u);
    EXPECT_EQ(writer.FilesSkipped(), 0u);
    EXPECT_TRUE(Exists(dir.File("waveform1.cap")));
    writer.ClearFileStates();
    EXPECT_EQ(writer.FileState(1), WaveformFileState::kNone);
    EXPECT_EQ(writer.FileState(3), WaveformFileState::kNone);
}

void Touch(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// What writers killed in the middle of their files leave goes at the next start: only regular
// files of the writers' own temporary names (waveform files, results.tst), in test folders that no
// running test holds, also when the test had saved its results.tst before it was killed (its files
// come after it).
TEST(WaveformWriter, RemovesOnlyItsOwnLeftoversOfKilledTests) {
    const std::pair<const char*, bool> names[] = {
        {"waveform1.cap.tmpab12yz", true},
        {"waveform123456.cap.tmp000000", true},
        {"waveform1.cap", false},
        {"waveform1.cap.tmpAB12YZ", false},
        {"waveform1.cap.tmpab12y", false},
        {"waveform1.cap.tmpab12yz9", false},
        {"waveform.cap.tmpab12yz", false},
        {"waveformx.cap.tmpab12yz", false},
        {"results.tst.tmpab12yz", false},
        {"waveform1.csv.tmpab12yz", false},
        {"xwaveform1.cap.tmpab12yz", false},
        {"", false},
    };
    for (const auto& name : names)
        EXPECT_EQ(pcprocessing::IsTemporaryWaveformName(name.first), name.second) << name.first;
    // The test data file saved while the test runs and at its end is replaced the same way.
    const std::pair<const char*, bool> resultsNames[] = {
        {"results.tst.tmpab12yz", true},  {"results.tst.tmp000000", true},
        {"results.tst", false},           {"results.tst.tmpAB12YZ", false},
        {"results.tst.tmpab12y", false},  {"results.tst.tmpab12yz9", false},
        {"results.tsv.tmpab12yz", false}, {"myresults.tst.tmpab12yz", false},
        {"results.tst.tmp.ab12y", false}, {"waveform1.cap.tmpab12yz", false},
    };
    for (const auto& name : resultsNames)
        EXPECT_EQ(pcprocessing::IsTemporaryResultsName(name.first), name.second) << name.first;

    TempDir root;
    const std::string crashed = root.File("KvanTest_12-01-2026_10-00-00");
    const std::string saved = root.File("KvanTest_12-01-2026_11-00-00");
    const std::string running = root.File("KvanTest_12-01-2026_12-00-00");
    const std::string other = root.File("Other");
    for (const std::string& folder : {crashed, saved, running, other}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        Touch(folder + "/waveform1.cap");
        Touch(folder + "/waveform2.cap.tmpab12yz");
    }
    Touch(crashed + "/waveform3.cap.tmp000000");
    Touch(crashed + "/waveform4.cap.tmpAB12YZ");
    Touch(crashed + "/notes.txt");
    // Killed while its results.tst was being replaced: the last one saved stays.
    Touch(crashed + "/results.tst");
    Touch(crashed + "/results.tst.tmpq7x2k9");
    Touch(crashed + "/other.tst.tmpq7x2k9");
    Touch(running + "/results.tst.tmpr8y3l0");
    ASSERT_EQ(mkdir((crashed + "/waveform5.cap.tmpzzzzzz").c_str(), 0755), 0);
    Touch(other + "/outside.txt");
    Touch(other + "/results.tst.tmpq7x2k9");
    ASSERT_EQ(symlink((other + "/outside.txt").c_str(), (crashed + "/waveform6.cap.tmpyyyyyy").c_str()), 0);
    Touch(saved + "/results.tst");
    Touch(root.File("waveform7.cap.tmpxxxxxx"));
    const int held = pcprocessing::LockTestFolder(running);
    ASSERT_GE(held, 0);
    EXPECT_LT(pcprocessing::LockTestFolder(running), 0);  // one test at a time holds it

    EXPECT_EQ(pcprocessing::RemoveInterruptedTestFiles(root.Path()), 4u);
    EXPECT_EQ(Names(crashed), (std::set<std::string>{"notes.txt", "other.tst.tmpq7x2k9", "results.tst",
                                                     "waveform1.cap", "waveform4.cap.tmpAB12YZ",
                                                     "waveform5.cap.tmpzzzzzz", "waveform6.cap.tmpyyyyyy"}));
    EXPECT_EQ(Names(saved), (std::set<std::string>{"results.tst", "waveform1.cap"}));
    EXPECT_EQ(Names(running).count("waveform2.cap.tmpab12yz"), 1u);
    EXPECT_EQ(Names(running).count("results.tst.tmpr8y3l0"), 1u);
    EXPECT_EQ(Names(other).count("waveform2.cap.tmpab12yz"), 1u);
    EXPECT_EQ(Names(root.Path()).count("waveform7.cap.tmpxxxxxx"), 1u);
    EXPECT_TRUE(Names(other).count("outside.txt"));
    EXPECT_TRUE(Names(other).count("results.tst.tmpq7x2k9"));

    // Once the running test lets go of its folder, its leftovers go too.
    close(held);
    EXPECT_EQ(pcprocessing::RemoveInterruptedTestFiles(root.Path()), 2u);
    EXPECT_EQ(Names(running), std::set<std::string>{"waveform1.cap"});
}

}  // namespace
