/*
 * Saves the running test's results file on a thread of its own. Begin copies the path, status,
 * configuration and descriptions under the mutex, keeps only a pointer to the log's records, and
 * sets the first deadline; Publish replaces the status and record count. Run wakes at each
 * deadline, copies what the mutex guards, and writes with the lock released. End and the next
 * Begin wait on m_done for a save in progress, so no save overlaps the caller's own. m_news
 * against m_saved tells whether anything has changed since the last confirmed file.
 */
#include "kvan/pc_results_saver.h"

#include <algorithm>

#include "device/event_log.h"
#include "kvan/atomic_file.h"
#include "kvan/test_data_file.h"

namespace pcprocessing {

ResultsSaver::ResultsSaver(std::chrono::milliseconds interval, CaptureFileSync* sync)
    : m_sync(sync), m_baseInterval(interval) {
    // m_thread is the last member declared, so every member Run reads is constructed before the
    // thread starts.
    m_thread = std::thread([this] { Run(); });
}

ResultsSaver::~ResultsSaver() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        // Set under the lock so Run sees them when woken. Run checks m_stop only after it locks
        // again, so a save in progress finishes before join returns.
        m_active = false;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ResultsSaver::SetInterval(std::chrono::milliseconds interval, CaptureFileSync* sync) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baseInterval = interval;
    m_sync = sync;
}

void ResultsSaver::Begin(const std::string& path, const cMT303& log, const TestStatus& status,
                         const TestConfig& config, const TestDescriptions& descriptions) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits out a save of the last test, so that its figures are not added to the new test's
        // figures after they are reset.
        m_done.wait(lock, [this] { return !m_writing; });
        m_testSync = m_sync;
        m_testInterval = m_baseInterval;
        m_path = path;
        m_log = log.Records();
        m_capacity = log.GetCapacity();
        m_status = status;
        m_config = config;
        m_descriptions = descriptions;
        // Clamped so a save never reads past the log's buffer: a count of 120 with capacity 100
        // saves 100 records.
        m_records = std::min(log.GetCount(), m_capacity);
        // Counts as news, so the first due save writes the test even when nothing is published.
        ++m_news;
        m_figures = Figures();
        m_figures.interval = m_testInterval;
        m_due = Clock::now() + m_testInterval;
        m_active = true;
    }
    m_wake.notify_all();
}

void ResultsSaver::Publish(const TestStatus& status, uint32_t records) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_active)
            return;
        m_status = status;
        m_records = std::min(records, m_capacity);
        ++m_news;
        // Run only needs a wake while it waits for news; while it waits for the deadline, it wakes
        // at that time anyway.
        wake = m_waitingForNews;
    }
    if (wake)
        m_wake.notify_all();
}

void ResultsSaver::End() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Cleared before the wait, so Run starts no further save of this test.
        m_active = false;
        m_done.wait(lock, [this] { return !m_writing; });
    }
    m_wake.notify_all();
}

ResultsSaver::Figures ResultsSaver::GetFigures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_figures;
}

CaptureFileSync* ResultsSaver::TestSync() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_testSync;
}

void ResultsSaver::Run() {
    // The save's own copies of what the lock guards.
    std::string path;
    TestStatus status;
    TestConfig config;
    TestDescriptions descriptions;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_active) {
            m_wake.wait(lock);
            continue;
        }
        if (Clock::now() < m_due) {
            m_wake.wait_until(lock, m_due);
            continue;
        }
        if (m_news == m_saved) {
            // Nothing new since the last file: the next status is saved as soon as it comes.
            m_waitingForNews = true;
            m_wake.wait(lock);
            m_waitingForNews = false;
            continue;
        }
        // Taken under the lock: a Publish during the write raises m_news past this value, so the
        // next round saves again.
        const uint64_t news = m_news;
        CaptureFileSync* const sync = m_testSync;
        path = m_path;
        status = m_status;
        config = m_config;
        descriptions = m_descriptions;
        TestDataContents contents;
        contents.status = &status;
        contents.config = &config;
        contents.descriptions = &descriptions;
        contents.log = m_log;
        contents.records = m_records;
        m_writing = true;
        lock.unlock();

        const Clock::time_point start = Clock::now();
        bool saved = false, placed = false;
        try {
            SaveTestData(contents, path, kTestDataVersion, sync);
            saved = placed = true;
        } catch (const KyEFolderNotFlushed&) {
            // m_saved stays as it was, so the same news is saved again at the next interval.
            placed = true;  // in place all the same, and what the end of the test reports
        } catch (...) {
            // Tried again at the next interval; the save at the end of the test reports.
        }
        const Clock::duration took = Clock::now() - start;

        lock.lock();
        m_writing = false;
        if (saved)
            m_saved = news;
        if (placed) {
            ++m_figures.saves;
            m_figures.records = contents.records;
            m_figures.unconfirmed = !saved;
        } else {
            ++m_figures.failures;
        }
        m_figures.lastSaveTime = took;
        m_figures.totalSaveTime += took;
        // A save of 1.5 s gives 1.5 s × 10 = 15 s, longer than a 10 s interval, so the next save
        // is due 15 s after this one started.
        m_figures.interval = std::max<Clock::duration>(m_testInterval, took * kIntervalPerSaveTime);
        m_due = start + m_figures.interval;
        m_done.notify_all();
    }
}

}  // namespace pcprocessing
