// Small helpers of the integration tests: what a call raised, the device's trace, and a monitor
// that keeps what a link wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/errors.h"
#include "device/monitor.h"
#include "sim/sim_device.h"
#include "sim/trace.h"
#include "support/caught.h"

namespace integ {

// The requests of the trace (link events and dropped bytes left out).
inline std::vector<sim::TraceEntry> Requests(const sim::SimDevice& device) {
    std::vector<sim::TraceEntry> out;
    for (const auto& e : device.Trace())
        if (e.kind == sim::TraceKind::Read || e.kind == sim::TraceKind::Write ||
            e.kind == sim::TraceKind::Procedure || e.kind == sim::TraceKind::Unknown ||
            e.kind == sim::TraceKind::BadCrc || e.kind == sim::TraceKind::TooLarge)
            out.push_back(e);
    return out;
}

// (offset, count) of the reads or writes of one table, in order.
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
inline Ranges TableRequests(const sim::SimDevice& device, sim::TraceKind kind, uint16_t table) {
    Ranges out;
    for (const auto& e : device.Trace())
        if (e.kind == kind && e.number == table)
            out.emplace_back(e.offset, e.count);
    return out;
}

// A range as the protocol sends it: requests of at most chunk bytes (one request for 0 bytes).
inline void AppendChunks(Ranges& out, uint32_t offset, uint32_t count, uint32_t chunk) {
    do {
        const uint32_t n = count < chunk ? count : chunk;
        out.emplace_back(offset, n);
        offset += n;
        count -= n;
    } while (count > 0);
}

// Entries of the trace that show a misuse of the protocol by the host.
inline std::vector<std::string> Misuse(const sim::SimDevice& device) {
    std::vector<std::string> out;
    const uint32_t bad =
        sim::kFlagReplyNotDrained | sim::kFlagCrcError | sim::kFlagWrongLength | sim::kFlagTableNot7;
    for (const auto& e : device.Trace())
        if ((e.flags & bad) != 0 || e.kind == sim::TraceKind::BadCrc || e.kind == sim::TraceKind::Unknown ||
            e.kind == sim::TraceKind::TooLarge)
            out.push_back(sim::FormatTraceEntry(e));
    return out;
}

// A monitor that keeps every byte its link wrote, instead of sending records to a viewer.
class WriteTap : public KyMonitor {
public:
    ~WriteTap() override { MonitorThread::Unregister(this); }
    void Flush() override {}
    void OnWrite(const void* data, uint32_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_written.insert(m_written.end(), p, p + length);
    }
    std::vector<uint8_t> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint8_t> out;
        out.swap(m_written);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_written;
};

}  // namespace integ
