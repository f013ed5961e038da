// The capture program's engine: captures against an instant device (its replies and bulk blocks
// come from memory, so only the engine is measured) per block, untriggered and triggered, against
// BulkRead alone; the trigger detector per sample against unpacking the words; Capture::LoadFile
// of a 60 s capture against a plain read of the file; the summaries after a 60 s capture against
// a plain pass over the samples; and the peak memory of a 100 s triggered capture against the
// buffers it needs (containers and rings).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "capture.h"
#include "device/errors.h"
#include "figures.h"
#include "file_io.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "sim/signal_model.h"
#include "testdata/kvan.h"
// GCC 12 takes the frame builder's insert after its header bytes for a write past them.
#pragma GCC diagnostic ignored "-Warray-bounds"
#include "support/c12_frames.h"
#include "testdata/capture_file.h"
#include "trigger.h"

namespace {

using brisolent::Capture;
using brisolent::Trigger;

constexpr int kBlock = 1000;
constexpr size_t kPairBytes = 2 * 3006;
constexpr uint16_t kMT301 = 2349, kMF305 = 2353;
// A current count no quiet block reaches (50 mA at 0.001 uA per count).
constexpr int32_t kEventCount = 60000000;

// A device that answers the engine's requests at once from memory (ST001, MT301 with the scale
// words 100, 1221 and 2442, MF307, MF305) and, while a transfer runs, serves bulk block pairs from
// a few encoded beforehand: pair `eventAt` carries a current step and line 1 rising in its middle,
// the others a quiet signal.
class InstantDevice : public CInterface {
public:
    explicit InstantDevice(uint64_t eventAt) : m_eventAt(eventAt) {
        m_linkType = kLinkUsb;
        uint32_t x = 7;
        for (int p = 0; p <= kQuietPairs; ++p) {
            int32_t counts[kBlock];
            uint16_t words[kBlock];
            for (int k = 0; k < kBlock; ++k) {
                x = x * 1664525u + 1013904223u;
                const bool event = p == kQuietPairs && k >= kBlock / 2;
                counts[k] = event ? kEventCount : int32_t(1000 + (x >> 22));
                words[k] = uint16_t((2700 + (x >> 29)) | (event ? 1u : 0u) << 12);
            }
            std::vector<uint8_t> pair(kPairBytes);
            sim::EncodeBlock(pair.data(), uint32_t(2 * p), counts, words);
            sim::EncodeBlock(pair.data() + 3006, uint32_t(2 * p + 1), counts + 500, words + 500);
            m_pairs.push_back(std::move(pair));
        }
        m_table.assign(32, 0);
        m_table[10] = 100;  // current scale word
        m_table[12] = 1221 & 0xFF, m_table[13] = 1221 >> 8;
        m_table[14] = 2442 & 0xFF, m_table[15] = 2442 >> 8;
    }

    void Open() override {
        CInterface::Open();
        m_open = true;
    }
    void Close() override {
        m_open = false;
        m_streaming = false;
        m_reply.clear();
    }
    bool IsConnected() override { return m_open; }
    void Reset() override { m_reply.clear(); }
    int Read(void* buffer, int count) override { return Serve(static_cast<uint8_t*>(buffer), size_t(count)); }
    int ReadWithTimeout(void* buffer, int count, int) override {
        return Serve(static_cast<uint8_t*>(buffer), size_t(count));
    }
    int Write(const void* data, int count) override {
        kybench::ScopedUncounted uncounted;  // the device's own work is not the engine's
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_request.insert(m_request.end(), bytes, bytes + count);
        while (m_request.size() >= 9) {
            const size_t length = c12::Be16(m_request.data() + 5);
            if (m_request.size() < 9 + length)
                break;
            Answer(c12::Parse(std::vector<uint8_t>(m_request.begin(), m_request.begin() + 9 + length)));
            m_request.erase(m_request.begin(), m_request.begin() + 9 + length);
        }
        return count;
    }

    uint64_t PairsServed() const { return m_served; }

private:
    static constexpr int kQuietPairs = 16;

    void Answer(const c12::Request& r) {
        m_reply.clear();
        m_replyAt = 0;
        if (r.service == 0x3E) {
            std::vector<uint8_t> data(r.count, 0);
            if (r.table == kMT301)
                std::copy_n(m_table.begin(), std::min<size_t>(r.count, m_table.size()), data.begin());
            m_reply = c12::ReadReply(data);
        } else if (r.service == 0x40 && r.procedure == kMF305) {
            int32_t count = 0;
            std::memcpy(&count, r.data.data() + 1, 4);
            m_streaming = count != 0;
            m_blocksLeft = count;
            m_pairAt = 0;
            if (m_streaming)
                m_served = 0;
            m_reply = c12::ProcReply(r.procedure, 0, {0});
        } else if (r.service == 0x40) {
            m_reply = c12::ProcReply(r.procedure, 0);
        } else {
            m_reply = c12::WriteReply();
        }
    }

    int Serve(uint8_t* out, size_t count) {
        if (m_replyAt < m_reply.size()) {
            const size_t n = std::min(count, m_reply.size() - m_replyAt);
            std::memcpy(out, m_reply.data() + m_replyAt, n);
            m_replyAt += n;
            return int(n);
        }
        size_t done = 0;
        while (m_streaming && m_blocksLeft != 0 && done < count) {
            const std::vector<uint8_t>& pair =
                m_served == m_eventAt ? m_pairs[kQuietPairs] : m_pairs[m_served % kQuietPairs];
            const size_t n = std::min(count - done, kPairBytes - m_pairAt);
            std::memcpy(out + done, pair.data() + m_pairAt, n);
            done += n;
            m_pairAt += n;
            if (m_pairAt == kPairBytes) {
                m_pairAt = 0;
                ++m_served;
                if (m_blocksLeft > 0)
                    m_blocksLeft = std::max<int64_t>(0, m_blocksLeft - 2);
            }
        }
        return int(done);
    }

    uint64_t m_eventAt;
    std::vector<std::vector<uint8_t>> m_pairs;
    std::vector<uint8_t> m_table;
    std::vector<uint8_t> m_request;
    std::vector<uint8_t> m_reply;
    size_t m_replyAt = 0;
    bool m_open = false;
    bool m_streaming = false;
    int64_t m_blocksLeft = 0;
    size_t m_pairAt = 0;
    uint64_t m_served = 0;
};

// An engine over an instant device whose event comes at pair `eventAt` of each transfer.
struct Rig {
    Rig(int blocks, uint64_t eventAt) {
        auto link = std::make_unique<InstantDevice>(eventAt);
        device = link.get();
        capture.GetKvan()->ConnectLink(std::move(link));
        capture.SetCaptureLength(blocks, false);
    }
    Capture capture;
    InstantDevice* device;
};

Trigger::Settings CurrentTrigger(int preTriggerBlocks) {
    Trigger::Settings s;
    s.type = Trigger::kCurrent;
    s.threshold = 50000;  // uA
    s.rising = true;
    s.duration = 1;
    s.preTriggerBlocks = preTriggerBlocks;
    return s;
}

// One capture per iteration; the figure is the time per bulk block pair read (1000 samples).
void RunCaptures(benchmark::State& state, Rig& rig) {
    uint64_t pairs = 0;
    const uint64_t before = kybench::Allocations();
    for (auto _ : state) {
        if (!rig.capture.RunCapture().isEmpty())
            state.SkipWithError("the capture failed");
        pairs += rig.device->PairsServed();
    }
    state.counters["us_per_block"] =
        benchmark::Counter(double(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_block"] = double(kybench::Allocations() - before) / double(pairs);
    state.SetItemsProcessed(int64_t(pairs));
}

void BM_CaptureUntriggered(benchmark::State& state) {
    static Rig rig(10000, UINT64_MAX);
    RunCaptures(state, rig);
}
BENCHMARK(BM_CaptureUntriggered)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// 10 s with 1 s before the trigger, which comes 5 s into the stream: the ring goes round four times.
void BM_CaptureTriggered(benchmark::State& state) {
    static Rig rig(10000, 5000);
    rig.capture.GetTrigger()->SetSettings(CurrentTrigger(1000));
    RunCaptures(state, rig);
}
BENCHMARK(BM_CaptureTriggered)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The floor: BulkRead alone from the same device, into one block.
void BM_BulkReadInstant(benchmark::State& state) {
    static Rig rig(10, UINT64_MAX);
    ProtocolSimpleC12& protocol = *rig.capture.GetKvan()->GetProtocol();
    protocol.Open();
    rig.capture.GetKvan()->ControlTransfer(-1, 0);
    std::vector<int32_t> current(kBlock);
    std::vector<uint16_t> words(kBlock);
    for (auto _ : state) {
        protocol.BulkRead(current.data(), words.data(), kBlock);
        benchmark::DoNotOptimize(current.data());
    }
    rig.capture.GetKvan()->ControlTransfer(0, 0);
    protocol.Close();
    state.counters["us_per_block"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BulkReadInstant);

// ---- Trigger detector ------------------------------------------------------------------------

struct Block {
    Block() : current(kBlock), voltage(kBlock), digital(kBlock), words(kBlock) {
        uint32_t x = 99;
        for (int k = 0; k < kBlock; ++k) {
            x = x * 1664525u + 1013904223u;
            current[k] = int32_t(1000 + (x >> 20));
            words[k] = uint16_t((2700 + (x >> 29)) | ((x >> 27) & 0x6) << 12);
            voltage[k] = words[k] & 0x0FFF;
            digital[k] = uint8_t(words[k] >> 12);
        }
    }
    std::vector<int32_t> current, voltage;
    std::vector<uint8_t> digital;
    std::vector<uint16_t> words;
};

void SetSamplesCounter(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A trigger that never fires, so every sample is tested (the wait before the trigger).
void BM_TriggerEvaluate(benchmark::State& state) {
    static const Block block;
    const double currentScale = 0.001, voltageScale = 1.2207;
    const int length = 1000;
    Trigger trigger(currentScale, voltageScale, length);
    Trigger::Settings s = CurrentTrigger(1);
    s.type = int32_t(state.range(0));
    s.pattern = 0x0F;  // Digital Match: never all four high here
    s.lineMask = 8;
    trigger.SetSettings(s);
    trigger.Arm();
    for (auto _ : state) {
        const int k =
            trigger.EvaluateBlock(block.current.data(), block.voltage.data(), block.digital.data(), kBlock);
        benchmark::DoNotOptimize(k);
    }
    SetSamplesCounter(state);
}
BENCHMARK(BM_TriggerEvaluate)->Arg(Trigger::kCurrent)->Arg(Trigger::kVoltage)->Arg(Trigger::kDigitalMatch);

// What the engine does to every sample anyway: split the words into voltage and lines.
void BM_UnpackWords(benchmark::State& state) {
    static const Block block;
    std::vector<int32_t> voltage(kBlock);
    std::vector<uint8_t> digital(kBlock);
    for (auto _ : state) {
        for (int k = 0; k < kBlock; ++k) {
            voltage[size_t(k)] = block.words[size_t(k)] & 0x0FFF;
            digital[size_t(k)] = uint8_t(block.words[size_t(k)] >> 12);
        }
        benchmark::DoNotOptimize(voltage.data());
        benchmark::DoNotOptimize(digital.data());
    }
    SetSamplesCounter(state);
}
BENCHMARK(BM_UnpackWords);

// ---- A 60 s capture: loading it and building its summaries ------------------------------------

constexpr int kSixtySeconds = 60000;  // blocks

// A 60 s capture of a battery device: a quiet current with noise, a 2 ms burst of 25 mA every
// 100 ms and 2 mA stretches with range-switch spikes that the glitch filter smooths.
struct SixtySeconds {
    SixtySeconds() {
        const size_t n = size_t(kSixtySeconds) * kBlock;
        current.resize(n);
        voltage.resize(n);
        digital.resize(n);
        uint32_t x = 12345;
        for (size_t i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            const size_t inCycle = i % 100000;
            int32_t c = 1500 + int32_t(x >> 24);
            if (inCycle < 2000)
                c = 25000000 + int32_t(x >> 12);
            else if (inCycle >= 50000 && inCycle < 53000)
                c = (x & 0x300) == 0x300 ? 2000000 : 2000000 + int32_t(x >> 16);
            current[i] = c;
            voltage[i] = int32_t(2700 - (inCycle < 2000 ? 30 : 0) + (x >> 30));
            digital[i] = uint8_t((inCycle < 2000 ? 1 : 0) | ((i / 500) & 1) << 1);
        }
        path = folder.File("sixty.cap");
        const CaptureFileSource source{0.001,          1.2207,         int64_t(n),
                                       current.data(), voltage.data(), digital.data()};
        WriteCaptureFile(path, source);
    }
    kybench::TempFolder folder;
    std::string path;
    std::vector<int32_t> current, voltage;
    std::vector<uint8_t> digital;
};

SixtySeconds& Sixty() {
    static SixtySeconds sixty;
    return sixty;
}

void BM_LoadFileSixtySeconds(benchmark::State& state) {
    SixtySeconds& s = Sixty();
    Capture capture;
    for (auto _ : state) {
        try {
            capture.LoadFile(s.path);
        } catch (const KyException& e) {
            state.SkipWithError(e.What().c_str());
        }
    }
    if (std::memcmp(capture.GetCurrentSeries()->m_data, s.current.data(), 4 * s.current.size()) != 0)
        state.SkipWithError("the loaded capture differs");
}
BENCHMARK(BM_LoadFileSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The file read whole from the page cache into memory already in use: the least a load can cost.
void BM_PlainReadSixtySeconds(benchmark::State& state) {
    SixtySeconds& s = Sixty();
    const size_t size = size_t(CaptureFileLayout::FileSize(int64_t(s.current.size())));
    std::vector<uint8_t> into(size);
    for (auto _ : state) {
        const int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !kybench::ReadAll(fd, into.data(), size))
            state.SkipWithError("plain read failed");
        if (fd >= 0)
            close(fd);
        benchmark::DoNotOptimize(into.data());
    }
}
BENCHMARK(BM_PlainReadSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// What a capture builds after its last block: the glitch filter and the current summaries, and the
// voltage and digital summaries.
void BM_SummariesSixtySeconds(benchmark::State& state) {
    SixtySeconds& s = Sixty();
    const int n = int(s.current.size());
    CurrentSeries current(n, 1000000, 0.001);
    VoltageSeries voltage(n, 1000000, 1.2207);
    DigitalLinesSeries digital(n, 1000000, 1.0);
    std::copy(s.voltage.begin(), s.voltage.end(), voltage.m_data);
    std::copy(s.digital.begin(), s.digital.end(), digital.m_data);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(s.current.begin(), s.current.end(), current.m_data);  // the filter changed them
        state.ResumeTiming();
        current.BuildSummaries(true);
        voltage.BuildSummaries();
        digital.BuildSummaries();
    }
}
BENCHMARK(BM_SummariesSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One plain pass over the same samples: the least a summary can cost.
void BM_PlainPassSixtySeconds(benchmark::State& state) {
    SixtySeconds& s = Sixty();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t v : s.current)
            sum += v;
        int32_t top = 0;
        for (int32_t v : s.voltage)
            top = std::max(top, v);
        uint8_t any = 0;
        for (uint8_t v : s.digital)
            any |= v;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(top);
        benchmark::DoNotOptimize(any);
    }
}
BENCHMARK(BM_PlainPassSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- Peak memory of a 100 s triggered capture --------------------------------------------------

// kB of a line of /proc/self/status ("VmRSS", "VmHWM"); -1 when not found.
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

constexpr int kHundredSeconds = 100000;            // blocks
constexpr int kLongestRing = kHundredSeconds - 1;  // the slider at 100 %

// 100 s with 99.999 s before the trigger, which comes after the ring went round: every block of
// the containers and of the rings is written. The peak resident memory while the engine is made
// and the capture taken, above what the process held before.
void BM_PeakMemoryHundredSeconds(benchmark::State& state) {
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = StatusKb("VmRSS");
        {
            Rig rig(kHundredSeconds, 120000);
            rig.capture.GetTrigger()->SetSettings(CurrentTrigger(kLongestRing));
            if (!rig.capture.RunCapture().isEmpty() || rig.capture.GetCapturedLength() != kHundredSeconds ||
                rig.capture.GetTriggerOffset() != kBlock / 2 - kBlock)
                state.SkipWithError("the capture failed");
        }
        const long peak = StatusKb("VmHWM");
        if (before < 0 || peak < 0)
            state.SkipWithError("no memory figures in /proc/self/status");
        state.counters["peak_mb"] = double(peak - before) / 1024.0;
    }
}
BENCHMARK(BM_PeakMemoryHundredSeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What the capture needs by its design: three containers and three rings of 9 bytes a sample.
void BM_PartBuffersHundredSeconds(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
    state.counters["peak_mb"] = 9.0 * (kHundredSeconds + kLongestRing) * kBlock / (1024.0 * 1024.0);
}
BENCHMARK(BM_PartBuffersHundredSeconds)->Iterations(1);

KY_FIGURE("Capture engine per block, untriggered (instant device)",
          "BM_CaptureUntriggered/min_time:1.000/real_time", "BM_BulkReadInstant", kybench::Metric::Counter,
          "us/block", 1e6, "us_per_block");
KY_FIGURE("Capture engine per block, triggered (instant device)",
          "BM_CaptureTriggered/min_time:1.000/real_time", "BM_BulkReadInstant", kybench::Metric::Counter,
          "us/block", 1e6, "us_per_block");
KY_FIGURE("Capture engine, untriggered, multiple of the device's pace",
          "BM_CaptureUntriggered/min_time:1.000/real_time", nullptr, kybench::Metric::ItemsPerSecond, "x",
          1e-3);
KY_FIGURE("Capture engine, triggered, multiple of the device's pace",
          "BM_CaptureTriggered/min_time:1.000/real_time", nullptr, kybench::Metric::ItemsPerSecond, "x",
          1e-3);
KY_FIGURE("Capture engine allocations, untriggered", "BM_CaptureUntriggered/min_time:1.000/real_time",
          nullptr, kybench::Metric::Counter, "per block", 1, "allocs_per_block");
KY_FIGURE("Capture engine allocations, triggered", "BM_CaptureTriggered/min_time:1.000/real_time", nullptr,
          kybench::Metric::Counter, "per block", 1, "allocs_per_block");
KY_FIGURE("Trigger evaluation, current", "BM_TriggerEvaluate/1", "BM_UnpackWords", kybench::Metric::Counter,
          "ns/sample", 1e9, "ns_per_sample");
KY_FIGURE("Trigger evaluation, voltage", "BM_TriggerEvaluate/2", "BM_UnpackWords", kybench::Metric::Counter,
          "ns/sample", 1e9, "ns_per_sample");
KY_FIGURE("Trigger evaluation, digital match", "BM_TriggerEvaluate/4", "BM_UnpackWords",
          kybench::Metric::Counter, "ns/sample", 1e9, "ns_per_sample");
// A load over a held capture reads into new containers (the held one stays whole until the file
// checked out), so the first touch of their memory is part of the figure.
KY_FIGURE("Capture::LoadFile, 60 s (540 MB), over a held capture",
          "BM_LoadFileSixtySeconds/iterations:10/real_time",
          "BM_PlainReadSixtySeconds/iterations:10/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Summaries after a 60 s capture (glitch filter, current, voltage, digital)",
          "BM_SummariesSixtySeconds/iterations:5/real_time",
          "BM_PlainPassSixtySeconds/iterations:5/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Peak memory of a 100 s triggered capture (99.999 s before the trigger)",
          "BM_PeakMemoryHundredSeconds/iterations:1/real_time", "BM_PartBuffersHundredSeconds/iterations:1",
          kybench::Metric::Counter, "MB", 1, "peak_mb");

}  // namespace
