// The capture program 1.1's engine and export.
//
// Engine: whole untriggered captures of 10 s through the capture thread, against a link that
// answers every request and hands out bulk blocks at once, so what is measured is the engine's own
// work per block (bulk check and unpack, median of three, statistics, the glitch filter at the
// end); the baseline is the device's own pace, one block per millisecond.
// Export: the export thread writing the CSV rows of all columns of the first 10 s of the battery
// capture that the capture program 2.0's figure exports (battery_capture.h) to a file on a disk,
// against a plain write of the same bytes with the same sync (the two timed in turns; the file
// equals the rows written with snprintf, byte for byte).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "battery_capture.h"
#include "capture.h"
#include "device/bulk_block.h"
#include "export_thread.h"
#include "export_to_disk.h"
#include "figures.h"
#include "file_io.h"
#include "kvan/kvan.h"
#include "support/c12_frames.h"

namespace {

// A USB-typed link that answers the requests of a capture at once (MF307, MT301, MF305) and,
// while a transfer runs, hands out the same valid pair of bulk blocks for every read.
class InstantLink : public CInterface {
public:
    InstantLink() {
        m_linkType = kLinkUsb;
        m_readTimeout = 4000;
        std::mt19937 random(3);
        for (size_t b = 0; b < kBulkBlocksPerRead; ++b) {
            uint8_t* block = m_pair + b * kBulkBlockSize;
            std::memset(block, 0, kBulkBlockSize);
            block[0] = kBulkMarker;
            for (size_t i = 0; i < kBulkSamplesPerBlock; ++i) {
                const int32_t count = static_cast<int32_t>(random() % 5000000) - 1000;
                const uint16_t word = static_cast<uint16_t>(random());
                std::memcpy(block + kBulkCurrentOffset + 4 * i, &count, 4);
                std::memcpy(block + kBulkVoltageOffset + 2 * i, &word, 2);
            }
            const uint16_t sum = BulkBlockSum(block);
            std::memcpy(block + kBulkSumOffset, &sum, 2);
        }
        m_scales[10] = 100;  // current word 100, voltage words 1221 and 2442
        m_scales[12] = 1221 & 0xFF;
        m_scales[13] = 1221 >> 8;
        m_scales[14] = 2442 & 0xFF;
        m_scales[15] = 2442 >> 8;
    }

    void Open() override {
        CInterface::Open();
        m_open = true;
    }
    void Close() override { m_open = false; }
    bool IsConnected() override { return m_open; }
    std::string GetName() override { return "Instant"; }
    void Reset() override { m_replies.clear(); }
    int Read(void* buffer, int count) override { return ReadWithTimeout(buffer, count, 0); }
    int ReadWithTimeout(void* buffer, int count, int) override {
        uint8_t* out = static_cast<uint8_t*>(buffer);
        if (!m_replies.empty()) {
            const int n = std::min<int>(count, static_cast<int>(m_replies.size()));
            std::copy(m_replies.begin(), m_replies.begin() + n, out);
            m_replies.erase(m_replies.begin(), m_replies.begin() + n);
            return n;
        }
        if (!m_streaming)
            return 0;
        for (int done = 0; done < count;) {
            const int n = std::min<int>(count - done, static_cast<int>(kBulkReadSize - m_at));
            std::memcpy(out + done, m_pair + m_at, static_cast<size_t>(n));
            m_at = (m_at + static_cast<size_t>(n)) % kBulkReadSize;
            done += n;
        }
        return count;
    }
    int Write(const void* buffer, int count) override {
        m_splitter.Add(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
        c12::Bytes frame;
        while (m_splitter.Next(&frame)) {
            const c12::Request r = c12::Parse(frame);
            c12::Bytes reply;
            if (r.service == 0x3E)
                reply = c12::ReadReply(c12::Bytes(m_scales, m_scales + 32));
            else if (r.procedure == 2353) {
                int32_t n = 0;
                std::memcpy(&n, r.data.data() + 1, 4);
                m_streaming = n != 0;
                m_at = 0;
                reply = c12::ProcReply(r.procedure, 0, {0});
            } else
                reply = c12::ProcReply(r.procedure, 0);
            m_replies.insert(m_replies.end(), reply.begin(), reply.end());
        }
        return count;
    }

private:
    bool m_open = false;
    bool m_streaming = false;
    uint8_t m_pair[kBulkReadSize];
    size_t m_at = 0;
    uint8_t m_scales[32] = {};
    c12::FrameSplitter m_splitter;
    std::deque<uint8_t> m_replies;
};

constexpr int32_t kEngineBlocks = 10000;

void BM_EngineCapture(benchmark::State& state) {
    pellicorn::Capture engine;
    engine.Device()->ConnectLink(std::make_unique<InstantLink>());
    std::mutex mutex;
    std::condition_variable done;
    int completions = 0;
    engine.SetCompleteCallback([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++completions;
        done.notify_all();
    });
    engine.Start();
    if (!engine.Connect() || !engine.SetBufferSize(kEngineBlocks)) {
        state.SkipWithError("no engine");
        return;
    }
    auto capture = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        const int before = completions;
        engine.StartCapture();
        done.wait(lock, [&] { return completions > before; });
    };
    capture();  // the arrays' pages are touched once, as by the first capture of a session
    for (auto _ : state)
        capture();
    if (!engine.valid)
        state.SkipWithError(engine.GetStatusText().c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kEngineBlocks);
}
BENCHMARK(BM_EngineCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The device sends one block of 1000 samples per millisecond.
void BM_DevicePace(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(0.001);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DevicePace)->UseManualTime()->Iterations(1000);

KY_FIGURE("Capture engine 1.1, blocks through the capture thread (instant link)",
          "BM_EngineCapture/iterations:5/real_time", "BM_DevicePace/iterations:1000/manual_time",
          kybench::Metric::ItemsPerSecond, "blocks/s", 1);

// --- CSV export ------------------------------------------------------------------------------------

constexpr int32_t kCsvBlocks = 10000;  // 10 s: 10,000,000 rows

// The battery capture's first 10 s as this program holds it: voltage scale in V per count.
pellicorn::Capture& CsvCapture() {
    static pellicorn::Capture* capture = [] {
        auto* c = new pellicorn::Capture;
        c->SetBufferSize(kCsvBlocks);
        kybench::MakeBatteryCapture(size_t(c->sampleCount), c->currentSamples.get(), c->voltageSamples.get(),
                                    c->digitalSamples.get());
        c->currentScale = kybench::kBatteryCurrentScale;
        c->voltageScale = kybench::kBatteryVoltageScale / 1000.0;
        c->valid = true;
        return c;
    }();
    return *capture;
}

pellicorn::ExportOptions AllColumns(int32_t count) {
    pellicorn::ExportOptions o;
    o.sampleCount = count;
    o.time = o.current = o.voltage = o.digital1 = o.digital2 = o.digital3 = o.digital4 = 1;
    return o;
}

// The bytes of the file: the header and the rows written with one snprintf each.
const std::string& CsvReference() {
    static const std::string text = [] {
        const pellicorn::Capture& c = CsvCapture();
        std::string t = pellicorn::CsvHeader(AllColumns(c.sampleCount)) + "\r\n";
        t.reserve(size_t(c.sampleCount) * 48);
        char line[256];
        for (int32_t i = 0; i < c.sampleCount; ++i) {
            const uint8_t d = c.digitalSamples[i];
            int n = snprintf(line, sizeof line, "%.3f, %.3f, %.4f, %d, %d, %d, %d", i / 1000.0,
                             c.currentSamples[i] * c.currentScale, c.voltageSamples[i] * c.voltageScale,
                             d & 8, d & 4, d & 2, d & 1);
            if (i + 1 < c.sampleCount) {
                line[n++] = '\r';
                line[n++] = '\n';
            }
            t.append(line, static_cast<size_t>(n));
        }
        return t;
    }();
    return text;
}

// The program's export thread writing the file in place; an empty text when it did.
std::string ExportCsv(const std::string& path) {
    const pellicorn::Capture& c = CsvCapture();
    std::atomic<int32_t> last{0};
    pellicorn::ExportThread thread(pellicorn::ExportThread::kCsv, &c, AllColumns(c.sampleCount), path,
                                   [&last](int32_t v) { last = v; });
    thread.Start();
    thread.Join();
    return last == 100 ? std::string() : "the export failed (" + std::to_string(last) + ")";
}

kybench::ExportToDisk& Csv() {
    static kybench::ExportToDisk csv(4, ".csv", ExportCsv, CsvReference);
    return csv;
}

void BM_CsvExportDisk(benchmark::State& state) {
    Csv().ReportExport(state);
}
BENCHMARK(BM_CsvExportDisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_CsvPlainWriteDisk(benchmark::State& state) {
    Csv().ReportPlainWrite(state);
}
BENCHMARK(BM_CsvPlainWriteDisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

KY_FIGURE(
    kybench::NameWithDiskBase("Capture CSV export 1.1 to a disk file, 10 s (10 M rows, 370 MB), all columns"),
    "BM_CsvExportDisk/iterations:4/manual_time", "BM_CsvPlainWriteDisk/iterations:4/manual_time",
    kybench::Metric::BytesPerSecond, "MB/s", 1e-6);

}  // namespace
