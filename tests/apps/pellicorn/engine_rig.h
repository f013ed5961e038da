// The capture engine against the simulated device, on the in-process USB driver table: a device
// with a signal of the test's own, the engine, and what its callbacks told.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture.h"
#include "d2xx/d2xx.h"
#include "kvan/kvan.h"
#include "sim/sequences.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"

namespace pellicorn_test {

// A noise-free signal given sample by sample: the raw current count, the 12-bit voltage count
// and the four lines of stream sample n (n = 0 at the transfer start).
struct SampleFunctions {
    std::function<int32_t(uint64_t)> current = [](uint64_t) { return 0; };
    std::function<uint16_t(uint64_t)> voltage = [](uint64_t) { return 2000; };
    std::function<uint8_t(uint64_t)> lines = [](uint64_t) { return 0; };
};

class FunctionSignal : public sim::SignalModel {
public:
    explicit FunctionSignal(SampleFunctions f) : m_f(std::move(f)) {}
    void Generate(uint64_t first, size_t n, const sim::SampleContext&, int32_t* counts,
                  uint16_t* words) override {
        for (size_t i = 0; i < n; ++i) {
            counts[i] = m_f.current(first + i);
            words[i] = static_cast<uint16_t>((m_f.voltage(first + i) & 0x0FFF) | (m_f.lines(first + i) & 0x0F)
                                                                                     << 12);
        }
    }
    std::unique_ptr<sim::SignalModel> NoiseFree() const override {
        return std::make_unique<FunctionSignal>(m_f);
    }

private:
    SampleFunctions m_f;
};

class EngineRig {
public:
    explicit EngineRig(SampleFunctions signal = SampleFunctions(), sim::SimConfig config = sim::SimConfig()) {
        device =
            std::make_shared<sim::SimDevice>(config, std::make_unique<FunctionSignal>(std::move(signal)));
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(simusb::DriverTable());
        engine = std::make_unique<pellicorn::Capture>();
        engine->Device()->GetProtocol()->SetTimeout(300);
        engine->SetProgressCallback([this](int32_t block) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                progress.push_back(block);
            }
            if (onProgress)
                onProgress(block);
        });
        engine->SetCompleteCallback([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_completions;
            m_done.notify_all();
        });
        engine->Start();
        EXPECT_TRUE(engine->Connect());
        device->ClearTrace();
    }
    ~EngineRig() {
        engine->Stop();
        engine.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }

    // Runs one capture to its completion; false when it did not complete within a wide time.
    bool Capture() {
        const int before = Completions();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            progress.clear();
        }
        engine->StartCapture();
        return WaitCompletions(before + 1);
    }

    int Completions() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_completions;
    }
    // Waits until the complete callback came n times in all.
    bool WaitCompletions(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(60), [&] { return m_completions >= n; });
    }

    // The requests the device saw since the last ClearTrace, as a sequence check ("" when equal).
    std::string Check(const sim::seq::Sequence& expected) const {
        return sim::seq::Check(device->Trace(), expected);
    }

    std::vector<int32_t> Progress() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return progress;
    }

    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<pellicorn::Capture> engine;
    std::function<void(int32_t)> onProgress;  // called on the capture thread after each report

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_completions = 0;
    std::vector<int32_t> progress;
};

}  // namespace pellicorn_test
