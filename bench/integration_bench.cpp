// The library against the simulated device in the same process: sample pairs through the USB link
// and the simulated driver, status table reads and a whole event log through InterfaceSim. The
// device's (and its driver's) own allocations are left out of the counts: they stand in for
// hardware.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "d2xx/d2xx.h"
#include "device/interface_usb.h"
#include "device/kvan_data.h"
#include "device/protocol_simple_c12.h"
#include "figures.h"
#include "sim/frame.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"
#include "support/interface_sim.h"
#include "uncounted_driver.h"

namespace {

using kybench::ScopedUncounted;

// Fast pacing and a trace capacity of 1,024, the settings of every simulated device built in this
// file.
sim::SimConfig QuietConfig() {
    sim::SimConfig config;
    config.pacing = sim::Pacing::Fast;
    config.traceCapacity = 1024;
    return config;
}

// --- BulkRead through the USB link and the simulated driver ---------------------------------------

void BM_BulkReadSimUsb(benchmark::State& state) {
    // The device is attached in this process and the uncounted driver installed, so the link
    // reaches the simulator and the driver's own allocations stay out of the counts.
    auto device = std::make_shared<sim::SimDevice>(QuietConfig());
    const int id = simusb::AttachInProcess(device);
    d2xx::InstallDriver(&kybench::kUncountedDriver);
    {
        // The protocol is handed the address of the link pointer; the link is deleted only after
        // the protocol is closed, and the driver and device are removed only after that.
        CInterface* link = new InterfaceUsb;
        ProtocolSimpleC12 protocol(&link);
        protocol.Open();
        const uint8_t start[5] = {0, 0xFF, 0xFF, 0xFF, 0xFF};  // flag 0, until stopped
        uint8_t status = 0xFF;
        uint32_t capacity = 1;
        // A nonzero status skips the benchmark; Google Benchmark then runs no iterations of the
        // loop below.
        protocol.ExecuteProcedure(2353, start, sizeof start, &status, &capacity);
        if (status != 0)
            state.SkipWithError("transfer refused");
        // Static buffers sized for one BulkRead, which keeps them off the stack and out of the
        // heap counts.
        static int32_t current[kBulkSamplesPerRead];
        static uint16_t voltage[kBulkSamplesPerRead];
        // Allocations are counted from here, so setup is left out: 3,000 allocations over 1,000
        // calls give 3 per call; the max with 1 avoids a division by zero when the run was
        // skipped.
        const uint64_t before = kybench::Allocations();
        for (auto _ : state) {
            protocol.BulkRead(current, voltage, int(kBulkSamplesPerRead));
            benchmark::DoNotOptimize(current[999]);
        }
        state.counters["allocs_per_call"] =
            double(kybench::Allocations() - before) / double(std::max<int64_t>(state.iterations(), 1));
        // One item per call, the unit the 1 ms baseline below counts in.
        state.SetItemsProcessed(int64_t(state.iterations()));
        protocol.Close();
        delete link;
    }
    d2xx::InstallDriver(nullptr);
    simusb::Detach(id);
}
// UseRealTime adds the "/real_time" suffix that the figures name.
BENCHMARK(BM_BulkReadSimUsb)->UseRealTime();

// The device itself streams one pair per millisecond.
void BM_DeviceRealTimePairs(benchmark::State& state) {
    // Each iteration is reported as 1 ms of manual time, so this baseline always measures 1,000
    // items per second.
    for (auto _ : state)
        state.SetIterationTime(0.001);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DeviceRealTimePairs)->UseManualTime()->Iterations(1000);

// The ratio is BulkRead calls per second over the device's 1,000 pairs per second.
KY_FIGURE("BulkRead through the USB driver from the simulator", "BM_BulkReadSimUsb/real_time",
          "BM_DeviceRealTimePairs/iterations:1000/manual_time", kybench::Metric::ItemsPerSecond, "pairs/s",
          1);
KY_FIGURE("BulkRead allocations (USB driver, simulator)", "BM_BulkReadSimUsb/real_time", nullptr,
          kybench::Metric::Counter, "per call", 1, "allocs_per_call");

// --- Table reads through InterfaceSim -------------------------------------------------------------

// InterfaceSim whose device side is not counted.
class UncountedSimLink : public InterfaceSim {
public:
    using InterfaceSim::InterfaceSim;
    // Each device-side call runs inside a ScopedUncounted, so the simulator's allocations are not
    // charged to the library's read.
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override {
        ScopedUncounted u;
        return InterfaceSim::ReadWithTimeout(buffer, count, timeoutMs);
    }
    int Write(const void* buffer, int count) override {
        ScopedUncounted u;
        return InterfaceSim::Write(buffer, count);
    }
    void Reset() override {
        ScopedUncounted u;
        InterfaceSim::Reset();
    }
};

// One read of the whole table, kStatusSize bytes from offset 0, in both table benchmarks.
constexpr uint16_t kStatusTable = sim::kMT302;
constexpr uint16_t kStatusSize = 312;

void BM_TableReadSim(benchmark::State& state) {
    auto device = std::make_shared<sim::SimDevice>(QuietConfig());
    // The link is owned here and deleted only after the protocol in the inner block has been
    // closed and destroyed.
    CInterface* link = new UncountedSimLink(device);
    {
        ProtocolSimpleC12 protocol(&link);
        protocol.Open();
        uint8_t status[kStatusSize];
        const uint64_t before = kybench::Allocations();
        for (auto _ : state) {
            protocol.ReadTable(kStatusTable, kStatusSize, status);
            benchmark::DoNotOptimize(status);
        }
        state.counters["allocs_per_call"] =
            double(kybench::Allocations() - before) / double(std::max<int64_t>(state.iterations(), 1));
        state.SetItemsProcessed(int64_t(state.iterations()));
        protocol.Close();
    }
    delete link;
}
BENCHMARK(BM_TableReadSim)->UseRealTime();

// The device's side alone: the same request frame in, its reply frame out.
void BM_TableReadDeviceOnly(benchmark::State& state) {
    // Only the device: the request frame is built once before the loop, and each iteration feeds
    // it in and pulls the reply out.
    sim::SimDevice device(QuietConfig());
    device.OnLinkOpened(sim::LinkKind::InProcess);
    const auto request = sim::MakeFrame(sim::ReadRequest(kStatusTable, 0, kStatusSize));
    std::vector<uint8_t> reply(12 + kStatusSize);
    for (auto _ : state) {
        device.OnBytesFromHost(request.data(), request.size());
        // A reply of any other length than the buffer's skips the benchmark.
        if (device.PullBytesToHost(reply.data(), reply.size()) != reply.size())
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TableReadDeviceOnly)->UseRealTime();

KY_FIGURE("Status table read through the simulator (in-process)", "BM_TableReadSim/real_time",
          "BM_TableReadDeviceOnly/real_time", kybench::Metric::ItemsPerSecond, "exchanges/s", 1);
KY_FIGURE("Table read allocations (simulator)", "BM_TableReadSim/real_time", nullptr,
          kybench::Metric::Counter, "per call", 1, "allocs_per_call");

// --- An event log of 1,000,000 records --------------------------------------------------------------

constexpr uint32_t kLogRecords = 1000000;
// The log is a 4-byte count followed by the records: 4 + 22 × 1,000,000 = 22,000,004 bytes.
constexpr uint32_t kRecordBytes = 22;
constexpr uint32_t kChunkRecords = 400;
constexpr uint64_t kLogBytes = 4 + uint64_t(kRecordBytes) * kLogRecords;

// Built once and shared by both log benchmarks; record bytes are k·131 + i·17 wrapped to a byte,
// so record 1 byte 2 holds 131 + 34 = 165.
std::shared_ptr<sim::SimDevice> FullLogDevice() {
    static const std::shared_ptr<sim::SimDevice> device = [] {
        auto d = std::make_shared<sim::SimDevice>(QuietConfig());
        uint8_t record[kRecordBytes];
        for (uint32_t k = 0; k < kLogRecords; ++k) {
            for (uint32_t i = 0; i < kRecordBytes; ++i)
                record[i] = uint8_t(k * 131 + i * 17);
            d->AppendLogRecord(record);
        }
        return d;
    }();
    return device;
}

// As the event-log dialog reads a long log: the count, then chunks of 400 records.
void BM_EventLogReadSim(benchmark::State& state) {
    auto device = FullLogDevice();
    CInterface* link = new UncountedSimLink(device);
    {
        // Shared ownership, as cMT303 takes the protocol that way.
        auto protocol = std::make_shared<ProtocolSimpleC12>(&link);
        cMT303 log(protocol);
        protocol->Open();
        for (auto _ : state) {
            // The first 4 bytes give the record count; the records start at offset 4.
            log.ReadNew(0, 4);
            const uint32_t count = log.GetCount();
            uint32_t offset = 4;
            for (uint32_t done = 0; done < count;) {
                // A chunk of 400 records is 8,800 bytes, which fits the 16-bit length; 1,000,000
                // records take 2,500 chunks.
                const uint32_t n = std::min(count - done, kChunkRecords);
                log.ReadNew(offset, static_cast<uint16_t>(kRecordBytes * n));
                offset += kRecordBytes * n;
                done += n;
            }
            // A log of any other length skips the benchmark, so no figure is taken of a short
            // read.
            if (count != kLogRecords)
                state.SkipWithError("short log");
            benchmark::DoNotOptimize(log.GetBuffer());
        }
        // Each iteration is counted as the full 22,000,004 bytes, count included.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLogBytes));
        protocol->Close();
    }
    delete link;
}
BENCHMARK(BM_EventLogReadSim)->UseRealTime()->Unit(benchmark::kMillisecond);

// The device's side alone: the same read requests in, their replies out.
void BM_EventLogDeviceOnly(benchmark::State& state) {
    auto device = FullLogDevice();
    device->OnLinkOpened(sim::LinkKind::InProcess);
    // The requests are built before timing: the count read, then each 8,800-byte chunk split into
    // reads of at most 2,036 bytes, 4 × 2,036 + 656, which gives 1 + 2,500 × 5 = 12,501 frames.
    std::vector<std::vector<uint8_t>> requests;
    requests.push_back(sim::MakeFrame(sim::ReadRequest(sim::kMT303, 0, 4)));
    for (uint64_t offset = 4; offset < kLogBytes;) {
        const uint64_t chunkEnd = std::min<uint64_t>(offset + kRecordBytes * kChunkRecords, kLogBytes);
        for (uint64_t at = offset; at < chunkEnd;) {
            const uint16_t n = uint16_t(std::min<uint64_t>(2036, chunkEnd - at));
            requests.push_back(sim::MakeFrame(sim::ReadRequest(sim::kMT303, uint32_t(at), n)));
            at += n;
        }
        offset = chunkEnd;
    }
    std::vector<uint8_t> reply(2048);
    for (auto _ : state) {
        for (const auto& r : requests) {
            device->OnBytesFromHost(r.data(), r.size());
            // Pulls until a pull returns less than the full 2,048-byte buffer, draining each reply
            // before the next request goes in.
            while (device->PullBytesToHost(reply.data(), reply.size()) == reply.size()) {
            }
        }
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLogBytes));
    // Closes the link opened above on the device the other log benchmark shares.
    device->OnLinkClosed();
}
BENCHMARK(BM_EventLogDeviceOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

// The ratio sets the library's bytes per second against the device side's alone, over the same
// reads.
KY_FIGURE("Event log of 1,000,000 records through the simulator (in-process)", "BM_EventLogReadSim/real_time",
          "BM_EventLogDeviceOnly/real_time", kybench::Metric::BytesPerSecond, "MB/s", 1e-6);

}  // namespace
