#include "kvan/pc_waveform_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pcprocessing {

namespace {

constexpr size_t kJobRoom = CaptureFileBatch::kMaxFiles;
constexpr size_t kPathRoom = 512;
constexpr size_t kBlockListRoom = 64;

bool IsLowerAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// ".tmp" and the six characters a temporary file's name ends with (os::TemporaryNameFor).
bool IsTemporarySuffix(const char* p) {
    static const char kTmp[] = ".tmp";
    if (std::strncmp(p, kTmp, sizeof kTmp - 1) != 0)
        return false;
    p += sizeof kTmp - 1;
    for (int i = 0; i < 6; ++i, ++p)
        if (!IsLowerAlnum(*p))
            return false;
    return *p == '\0';
}

// Removes the writers' temporary files from the folder open as dirFd.
size_t RemoveTemporaryFiles(int dirFd) {
    const int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        struct stat s;
        if ((IsTemporaryWaveformName(entry->d_name) || IsTemporaryResultsName(entry->d_name)) &&
            fstatat(dirFd, entry->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode) &&
            unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

}  // namespace

int LockTestFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool IsTemporaryWaveformName(const char* name) {
    static const char kStart[] = "waveform";
    static const char kCap[] = ".cap";
    if (std::strncmp(name, kStart, sizeof kStart - 1) != 0)
        return false;
    const char* p = name + sizeof kStart - 1;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits || std::strncmp(p, kCap, sizeof kCap - 1) != 0)
        return false;
    return IsTemporarySuffix(p + sizeof kCap - 1);
}

bool IsTemporaryResultsName(const char* name) {
    static const char kResults[] = "results.tst";
    return std::strncmp(name, kResults, sizeof kResults - 1) == 0 &&
           IsTemporarySuffix(name + sizeof kResults - 1);
}

size_t RemoveInterruptedTestFiles(const std::string& testDirectory) {
    DIR* root = opendir(testDirectory.c_str());
    if (!root)
        return 0;
    size_t removed = 0;
    static const char kTestFolder[] = "KvanTest_";
    while (const dirent* entry = readdir(root)) {
        if (std::strncmp(entry->d_name, kTestFolder, sizeof kTestFolder - 1) != 0)
            continue;
        const int fd = openat(dirfd(root), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running test (this program's or another's) holds its folder until its files are in
        // place; any other test's temporaries are a killed writer's.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            removed += RemoveTemporaryFiles(fd);
        close(fd);  // and with it the lock
    }
    closedir(root);
    return removed;
}

void WaveformWriter::MakeRoom(std::vector<Job>& jobs, size_t count) {
    jobs.resize(count);
    for (auto& job : jobs) {
        job.folder.reserve(kPathRoom);
        job.blocks.reserve(kBlockListRoom);
    }
}

WaveformWriter::WaveformWriter(BlockPool* pool, CaptureFileSync* sync, size_t maxPendingBlocks)
    : m_pool(pool),
      m_maxPendingBlocks(maxPendingBlocks),
      m_states(new std::atomic<uint8_t>[kTrackedRecords]()) {
    MakeRoom(m_queued, kJobRoom);
    for (size_t i = 0; i < kWriters; ++i) {
        m_writers.push_back(std::make_unique<Writer>(sync));
        Writer& writer = *m_writers.back();
        MakeRoom(writer.working, kJobRoom);
        writer.path.reserve(kPathRoom);
    }
    for (auto& writer : m_writers)
        writer->thread = std::thread([this, w = writer.get()] { Run(*w); });
}

WaveformWriter::~WaveformWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (auto& writer : m_writers)
        writer->thread.join();
}

void WaveformWriter::Submit(const std::string& folder, uint32_t recordNumber, double currentScale,
                            double voltageScale, std::vector<SampleBlock*>& blocks) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_pendingBlocks < m_maxPendingBlocks; });
    Enqueue(lock, folder, recordNumber, currentScale, voltageScale, blocks);
}

bool WaveformWriter::TrySubmit(const std::string& folder, uint32_t recordNumber, double currentScale,
                               double voltageScale, std::vector<SampleBlock*>& blocks) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pendingBlocks + blocks.size() > m_maxPendingBlocks) {
        ++m_skipped;
        lock.unlock();
        SetState(recordNumber, WaveformFileState::kSkipped);
        return false;
    }
    Enqueue(lock, folder, recordNumber, currentScale, voltageScale, blocks);
    return true;
}

void WaveformWriter::Enqueue(std::unique_lock<std::mutex>& lock, const std::string& folder,
                             uint32_t recordNumber, double currentScale, double voltageScale,
                             std::vector<SampleBlock*>& blocks) {
    // Queued before a writer can take it, so that its end is never overwritten.
    SetState(recordNumber, WaveformFileState::kQueued);
    if (m_queuedCount == m_queued.size()) {
        if (m_queuedHead > 0) {
            // Move the waiting jobs up; the spent slots before them come after, to be used again.
            std::rotate(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(m_queuedHead),
                        m_queued.begin() + std::ptrdiff_t(m_queuedCount));
            m_queuedCount -= m_queuedHead;
            m_queuedHead = 0;
        } else {
            m_queued.emplace_back();
            m_queued.back().blocks.reserve(blocks.capacity());
        }
    }
    Job& job = m_queued[m_queuedCount++];
    job.folder.assign(folder);
    job.recordNumber = recordNumber;
    job.currentScale = currentScale;
    job.voltageScale = voltageScale;
    job.blocks.swap(blocks);  // the job's list was left empty when it was last written
    m_pendingBlocks += job.blocks.size();
    ++m_submitted;
    lock.unlock();
    m_work.notify_one();
}

void WaveformWriter::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t target = m_submitted;
    m_done.wait(lock, [&] { return m_finished >= target; });
}

uint64_t WaveformWriter::FilesWritten() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

uint64_t WaveformWriter::FilesPending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_submitted - m_finished;
}

uint64_t WaveformWriter::FilesLeftOut() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished - m_written;
}

uint64_t WaveformWriter::FilesSkipped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_skipped;
}

void WaveformWriter::SetState(uint32_t recordNumber, WaveformFileState state) {
    if (recordNumber == 0 || recordNumber > kTrackedRecords)
        return;
    m_states[recordNumber - 1].store(static_cast<uint8_t>(state), std::memory_order_release);
    uint32_t highest = m_highestState.load(std::memory_order_relaxed);
    while (highest < recordNumber &&
           !m_highestState.compare_exchange_weak(highest, recordNumber, std::memory_order_relaxed)) {
    }
}

WaveformFileState WaveformWriter::FileState(uint32_t recordNumber) const {
    if (recordNumber == 0 || recordNumber > kTrackedRecords)
        return WaveformFileState::kNone;
    return static_cast<WaveformFileState>(m_states[recordNumber - 1].load(std::memory_order_acquire));
}

void WaveformWriter::ClearFileStates() {
    const uint32_t highest = m_highestState.exchange(0, std::memory_order_relaxed);
    for (uint32_t i = 0; i < highest; ++i)
        m_states[i].store(static_cast<uint8_t>(WaveformFileState::kNone), std::memory_order_relaxed);
}

size_t WaveformWriter::DescriptorBudget() {
    constexpr size_t kMost = kWriters * CaptureFileBatch::kMaxFiles;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMost;
    const size_t soft = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, 1u << 30));
    const size_t reserve = std::max(kReservedDescriptors, soft / 4);
    // One at the least, so that files still go out one by one under a tiny limit.
    return std::min(kMost, soft > reserve ? soft - reserve : size_t(1));
}

bool WaveformWriter::TakeDescriptor() {
    // The limit is read again each time, so a limit the program changes counts from then on.
    const size_t budget = DescriptorBudget();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heldDescriptors >= budget)
        return false;
    ++m_heldDescriptors;
    return true;
}

void WaveformWriter::ReturnDescriptors(size_t count) {
    if (count == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldDescriptors -= count;
        ++m_returns;
    }
    m_descriptorsReturned.notify_all();
}

bool WaveformWriter::WaitForDescriptors(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t returns = m_returns;
    return m_descriptorsReturned.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          [&] { return m_returns != returns; });
}

void WaveformWriter::Run(Writer& writer) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_queuedHead < m_queuedCount || m_stop; });
        if (m_queuedHead == m_queuedCount)
            return;  // stopped with nothing left to write
        // Take the oldest jobs, a batch at most (the room of working) and no more than this
        // writer's share of the descriptors, so that every writer keeps the disk busy under a low
        // limit; this writer's spent jobs are left in their slots.
        const size_t share = std::max<size_t>(1, DescriptorBudget() / kWriters);
        const size_t count = std::min({m_queuedCount - m_queuedHead, writer.working.size(), share});
        for (size_t i = 0; i < count; ++i)
            std::swap(writer.working[i], m_queued[m_queuedHead + i]);
        m_queuedHead += count;
        if (m_queuedHead == m_queuedCount)
            m_queuedHead = m_queuedCount = 0;
        else
            m_work.notify_one();  // more for another writer
        lock.unlock();
        size_t blocks = 0;
        for (size_t i = 0; i < count; ++i)
            blocks += writer.working[i].blocks.size();
        const size_t placed = Write(writer, count);
        lock.lock();
        m_pendingBlocks -= blocks;
        m_finished += count;
        m_written += placed;
        m_done.notify_all();
    }
}

size_t WaveformWriter::Write(Writer& writer, size_t count) {
    const Job* job = nullptr;
    CaptureBlocks capture;
    capture.block = [&job](size_t k, const int32_t** current, const uint16_t** words) {
        *current = job->blocks[k]->current;
        *words = job->blocks[k]->words;
    };
    size_t durable = 0;
    for (size_t i = 0; i < count; ++i) {  // count is a batch at most
        job = &writer.working[i];
        char name[32];
        std::snprintf(name, sizeof name, "/waveform%u.cap", static_cast<unsigned>(job->recordNumber));
        writer.path.assign(job->folder);
        writer.path.append(name);
        capture.currentScale = job->currentScale;
        capture.voltageScale = job->voltageScale;
        capture.blockCount = job->blocks.size();
        Add(writer, job->recordNumber, capture, &durable);
    }
    // The files made durable, put in place, and their renames made durable by one sync of their
    // folder.
    durable += Commit(writer);
    for (size_t i = 0; i < count; ++i)
        Recycle(writer.working[i].blocks);
    return durable;
}

bool WaveformWriter::Add(Writer& writer, uint32_t recordNumber, const CaptureBlocks& capture,
                         size_t* durable) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point starved{};  // since when no descriptor could be had, with none to commit
    for (;;) {
        int error = EMFILE;
        if (TakeDescriptor()) {
            if (writer.batch.Add(writer.path, capture)) {
                writer.inBatch.push_back(recordNumber);
                return true;
            }
            error = errno;
            ReturnDescriptors(1);
            if (error != EMFILE && error != ENFILE) {
                SetState(recordNumber, WaveformFileState::kFailed);  // cannot be written: left out
                return false;
            }
        }
        // Short of descriptors: this thread's own go back first, by committing what it holds.
        if (writer.batch.Size() > 0) {
            *durable += Commit(writer);
            starved = Clock::time_point{};
            continue;
        }
        // Held by the other writers (they return them at their commits), or by the rest of the
        // program: wait for a return, and try again now and then in case the program let go.
        const auto now = Clock::now();
        if (starved == Clock::time_point{}) {
            starved = now;
        } else if (now - starved > std::chrono::milliseconds(kDescriptorWaitMs)) {
            SetState(recordNumber, WaveformFileState::kFailed);
            return false;
        }
        if (WaitForDescriptors(10))
            starved = Clock::time_point{};
    }
}

size_t WaveformWriter::Commit(Writer& writer) {
    const size_t held = writer.batch.Size();
    const size_t durable = writer.batch.Commit(writer.durable.get());
    for (size_t i = 0; i < writer.inBatch.size(); ++i)
        SetState(writer.inBatch[i],
                 writer.durable[i] ? WaveformFileState::kWritten : WaveformFileState::kFailed);
    writer.inBatch.clear();
    ReturnDescriptors(held);
    return durable;
}

void WaveformWriter::Recycle(std::vector<SampleBlock*>& blocks) {
    for (SampleBlock* b : blocks) {
        if (m_pool)
            m_pool->Give(std::unique_ptr<SampleBlock>(b));
        else
            delete b;
    }
    blocks.clear();
}

}  // namespace pcprocessing
