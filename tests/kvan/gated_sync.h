// A disk for the waveform files that takes nothing until the test lets it: every batch's sync
// waits at a gate, with the batch's files open, as a slow disk keeps the writer waiting. How the
// files get there does not matter here (the batch's own tests check the order).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "kvan/capture_file.h"

class GatedSync : public CaptureFileSync {
public:
    ~GatedSync() override { Open(); }

    void StartFiles(const int*, size_t) override {}
    void SyncFiles(const int*, size_t, bool*) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_opened.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    bool SyncFolder(const std::string&) override { return true; }
    bool SyncPlacedFile(const std::string&) override { return true; }

    // Lets every batch through, from now on.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    // Batches waiting at the gate.
    int Waiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    int m_waiting = 0;
};

// Opens the gate when it goes: declared after what writes through the gate, so that a test that
// ends early lets the writer's threads end.
struct GateOpener {
    GatedSync& sync;
    ~GateOpener() { sync.Open(); }
};
