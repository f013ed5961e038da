// PC Processing's waveform writer: what it makes durable, and when it counts a file as written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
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

}  // namespace
