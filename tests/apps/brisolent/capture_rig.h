// Fixtures of the capture program tests: a signal whose every sample tells where it came from, the
// simulated device on the in-process USB driver with the capture engine over it, and what the
// device saw of the transfers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "d2xx/d2xx.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "kvan/kvan.h"
#include "sim/signal_model.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"
#include "support/wait_for.h"

namespace brisolenttest {

// Sample n of a transfer (n us after its start): current count 2n, voltage count n mod 4096, and
// the digital lines `lines(n)`, so a capture can be checked sample by sample against the stream.
class IndexSignal : public sim::SignalModel {
public:
    using Lines = std::function<uint8_t(uint64_t n)>;
    explicit IndexSignal(Lines lines = nullptr) : m_lines(std::move(lines)) {}

    static int32_t Current(uint64_t n) { return int32_t(2 * n); }
    static int32_t Voltage(uint64_t n) { return int32_t(n % 4096); }

    void Generate(uint64_t first, size_t n, const sim::SampleContext&, int32_t* counts,
                  uint16_t* words) override {
        for (size_t k = 0; k < n; ++k) {
            const uint64_t i = first + k;
            const uint8_t lines = m_lines ? m_lines(i) : 0;
            counts[k] = Current(i);
            words[k] = uint16_t(Voltage(i) | (lines & 0x0F) << 12);
        }
    }
    std::unique_ptr<sim::SignalModel> NoiseFree() const override {
        return std::make_unique<IndexSignal>(m_lines);
    }

private:
    Lines m_lines;
};

// Line 4 high from sample `at` on: a rising edge there.
inline IndexSignal::Lines Line4From(uint64_t at) {
    return [at](uint64_t n) { return uint8_t(n >= at ? 8 : 0); };
}

// The capture engine over a simulated device listed on the in-process USB driver (fast pacing,
// so the stream runs as fast as the engine reads). The engine's thread is not started unless a
// test starts it.
class CaptureRig {
public:
    explicit CaptureRig(std::unique_ptr<sim::SignalModel> signal, sim::SimConfig config = sim::SimConfig())
        : device(std::make_shared<sim::SimDevice>(config, std::move(signal))) {
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(simusb::DriverTable());
        capture = std::make_unique<brisolent::Capture>();
        // Failures answer at once here; a lost reply must not cost the protocol's 4 s.
        capture->GetKvan()->GetProtocol()->SetTimeout(500);
    }
    ~CaptureRig() {
        capture.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }

    // A triggered or untriggered capture of `blocks` blocks, with n pre-trigger blocks.
    void Configure(int blocks, brisolent::Trigger::Settings trigger = brisolent::Trigger::Settings()) {
        capture->SetCaptureLength(blocks, true);
        capture->GetTrigger()->SetSettings(trigger);
    }

    // The stream samples first.. in order, or the first index where the held current differs.
    int64_t FirstMismatch(uint64_t first, int64_t count) const {
        const int32_t* current = capture->GetCurrentSeries()->m_data;
        const int32_t* voltage = capture->GetVoltageSeries()->m_data;
        for (int64_t k = 0; k < count; ++k)
            if (current[k] != IndexSignal::Current(first + uint64_t(k)) ||
                voltage[k] != IndexSignal::Voltage(first + uint64_t(k)))
                return k;
        return -1;
    }

    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<brisolent::Capture> capture;
};

inline brisolent::Trigger::Settings Line4Trigger(int preTriggerBlocks) {
    brisolent::Trigger::Settings s;
    s.type = brisolent::Trigger::kDigitalLine;
    s.lineMask = 8;
    s.rising = true;
    s.duration = 1;
    s.preTriggerBlocks = preTriggerBlocks;
    return s;
}

// The transfer-control requests the device saw, in order: the count (0 stops) and, for stops,
// whether the reply carried a fault.
struct Transfer {
    int32_t count;
    sim::FaultKind fault;
};
inline std::vector<Transfer> Transfers(const std::vector<sim::TraceEntry>& trace) {
    std::vector<Transfer> out;
    for (const sim::TraceEntry& e : trace)
        if (e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305 && e.argLength >= 5) {
            int32_t count;
            std::memcpy(&count, &e.args[1], 4);
            out.push_back({count, e.fault});
        }
    return out;
}

// Trace entries as short names ("open", "close", "ST001", "MT301", "MF307", "start -1", "stop"),
// so a test can compare what the device saw.
inline std::vector<std::string> Requests(const std::vector<sim::TraceEntry>& trace) {
    std::vector<std::string> out;
    for (const sim::TraceEntry& e : trace) {
        switch (e.kind) {
            case sim::TraceKind::LinkOpened:
                out.push_back("open");
                break;
            case sim::TraceKind::LinkClosed:
                out.push_back("close");
                break;
            case sim::TraceKind::Read:
                out.push_back(e.number == sim::kST001   ? "ST001"
                              : e.number == sim::kMT301 ? "MT301"
                                                        : "read " + std::to_string(e.number));
                break;
            case sim::TraceKind::Procedure:
                if (e.number == sim::kMF305 && e.argLength >= 5) {
                    int32_t count;
                    std::memcpy(&count, &e.args[1], 4);
                    out.push_back(count == 0 ? "stop" : "start " + std::to_string(count));
                } else {
                    out.push_back(e.number == sim::kMF307 ? "MF307" : "proc " + std::to_string(e.number));
                }
                break;
            default:
                break;
        }
    }
    return out;
}

// Polls until the condition holds (up to 20 s unless told).
using ::WaitUntil;

}  // namespace brisolenttest
