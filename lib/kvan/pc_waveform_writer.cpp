#include "kvan/pc_waveform_writer.h"

#include <cstdio>
#include <utility>

namespace pcprocessing {

namespace {

constexpr size_t kJobRoom = CaptureFileBatch::kMaxFiles;
constexpr size_t kPathRoom = 512;
constexpr size_t kBlockListRoom = 64;

}  // namespace

void WaveformWriter::MakeRoom(std::vector<Job>& jobs) {
    jobs.resize(kJobRoom);
    for (auto& job : jobs) {
        job.folder.reserve(kPathRoom);
        job.blocks.reserve(kBlockListRoom);
    }
}

WaveformWriter::WaveformWriter(BlockPool* pool, CaptureFileSync* sync) : m_pool(pool), m_batch(sync) {
    MakeRoom(m_queued);
    MakeRoom(m_working);
    m_path.reserve(kPathRoom);
    m_thread = std::thread([this] { Run(); });
}

WaveformWriter::~WaveformWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    m_thread.join();
}

void WaveformWriter::Submit(const std::string& folder, uint32_t recordNumber, double currentScale,
                            double voltageScale, std::vector<SampleBlock*>& blocks) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_pendingBlocks < kMaxPendingBlocks; });
    if (m_queuedCount == m_queued.size()) {
        m_queued.emplace_back();
        m_queued.back().blocks.reserve(blocks.capacity());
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

void WaveformWriter::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_queuedCount > 0 || m_stop; });
        if (m_queuedCount == 0)
            return;  // stopped with nothing left to write
        // Take every job queued; the lists written last time become the new queue's.
        std::swap(m_queued, m_working);
        const size_t count = m_queuedCount;
        m_queuedCount = 0;
        lock.unlock();
        size_t blocks = 0;
        for (size_t i = 0; i < count; ++i)
            blocks += m_working[i].blocks.size();
        Write(m_working, count);
        lock.lock();
        m_pendingBlocks -= blocks;
        m_finished += count;
        m_done.notify_all();
    }
}

void WaveformWriter::Write(std::vector<Job>& jobs, size_t count) {
    size_t placed = 0;
    const Job* job = nullptr;
    CaptureBlocks capture;
    capture.block = [&job](size_t k, const int32_t** current, const uint16_t** words) {
        *current = job->blocks[k]->current;
        *words = job->blocks[k]->words;
    };
    for (size_t i = 0; i < count; ++i) {
        job = &jobs[i];
        char name[32];
        std::snprintf(name, sizeof name, "/waveform%u.cap", static_cast<unsigned>(job->recordNumber));
        m_path.assign(job->folder);
        m_path.append(name);
        capture.currentScale = job->currentScale;
        capture.voltageScale = job->voltageScale;
        capture.blockCount = job->blocks.size();
        // A full batch puts its older half in place, whose data the disk has been taking while
        // the newer half was written.
        if (m_batch.Full())
            placed += m_batch.CommitOldest(CaptureFileBatch::kMaxFiles / 2, CaptureFileBatch::kFoldersLater);
        m_batch.Add(m_path, capture);
    }
    // The renames of all the batches made durable by one sync of their folder.
    placed += m_batch.Commit(CaptureFileBatch::kFoldersLater);
    m_batch.SyncFolders();
    for (size_t i = 0; i < count; ++i)
        Recycle(jobs[i].blocks);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written += placed;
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
