// The capture program's engine: captures against an instant device (its replies and bulk blocks
// come from memory, so only the engine is measured) per block, untriggered and triggered, against
// BulkRead alone; the trigger detector per sample against unpacking the words; Capture::LoadFile
// of a 60 s capture against a plain read of the file; the summaries after a 60 s capture against
// a plain pass over the samples; the CSV export worker writing the first 10 s of it, all columns,
// to a file on a disk, against a plain write of the same bytes with the same sync (the two timed
// in turns; the file equals the rows written with snprintf, byte for byte); its event processing
// against the rules applied sample by sample; the peak memory of a 100 s triggered capture
// against the buffers it needs (containers and rings); and the peak memory of a 20 s triggered
// capture over a held 10 s one, cancelled before its trigger or completed, against that of a 20 s
// capture with nothing held. The window's benchmarks are in brisolent_window_bench.cpp.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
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
#include "battery_capture.h"
#include "brisolent_instant_device.h"
#include "capture.h"
#include "csv_export.h"
#include "device/errors.h"
#include "export_to_disk.h"
#include "figures.h"
#include "file_io.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "kvan/capture_file.h"
#include "kvan/kvan.h"
#include "memory_use.h"
#include "processing.h"
#include "save_csv_worker.h"
#include "trigger.h"

namespace {

using brisolent::Capture;
using brisolent::Trigger;

using brisolentbench::InstantDevice;
using brisolentbench::kBlock;
using kybench::StatusKb;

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

// A 60 s capture of a battery device (battery_capture.h).
struct SixtySeconds {
    SixtySeconds() {
        const size_t n = size_t(kSixtySeconds) * kBlock;
        current.resize(n);
        voltage.resize(n);
        digital.resize(n);
        kybench::MakeBatteryCapture(n, current.data(), voltage.data(), digital.data());
        path = folder.File("sixty.cap");
        const CaptureFileSource source{kybench::kBatteryCurrentScale,
                                       kybench::kBatteryVoltageScale,
                                       int64_t(n),
                                       current.data(),
                                       voltage.data(),
                                       digital.data()};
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

// ---- The 60 s capture exported as CSV to a disk file, and its events found ------------------------

// The 60 s capture held by an engine, as after a load.
Capture& SixtyHeld() {
    static Capture* capture = [] {
        auto* c = new Capture;
        c->LoadFile(Sixty().path);
        return c;
    }();
    return *capture;
}

// The rows of samples first..first + count - 1 with one snprintf each, as the export's text has
// them: the reference the export must equal.
void SnprintfRows(std::string& out, int first, int count) {
    const SixtySeconds& s = Sixty();
    char row[160];
    for (int i = first; i < first + count; ++i) {
        const uint8_t d = s.digital[size_t(i)];
        int n = snprintf(row, sizeof row, "%.3f, %.3f, %.4f, %d, %d, %d, %d", i / 1000.0,
                         s.current[size_t(i)] * kybench::kBatteryCurrentScale,
                         s.voltage[size_t(i)] * kybench::kBatteryVoltageScale / 1000.0, d & 8, d & 4, d & 2,
                         d & 1);
        if (i + 1 < first + count) {
            row[n++] = '\r';
            row[n++] = '\n';
        }
        out.append(row, size_t(n));
    }
}

// The first 10 s, every column: the samples the capture program 1.1's figure exports as well.
constexpr int kCsvRows = 10000000;

brisolent::ExportOptions CsvOptions() {
    brisolent::ExportOptions all;
    all.count = kCsvRows;
    return all;
}

// The bytes of the file: the header and the rows written with snprintf.
const std::string& CsvReference() {
    static const std::string text = [] {
        std::string t = brisolent::CsvHeader(CsvOptions()) + "\r\n";
        t.reserve(size_t(kCsvRows) * 48);
        SnprintfRows(t, 0, kCsvRows);
        return t;
    }();
    return text;
}

// The program's export worker, run as its job runs it (on the calling thread here: no dialog waits
// for it), writing the file in place; an empty text when it did.
std::string ExportCsv(const std::string& path) {
    // The worker's debug lines (made, destroyed) are not figures.
    const QtMessageHandler handler =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg)
                fprintf(stderr, "%s\n", qPrintable(text));
        });
    int last = 0;
    QString error;
    {
        brisolent::SaveCSVWorker worker(&SixtyHeld(), CsvOptions(), QString::fromStdString(path));
        QObject::connect(&worker, &brisolent::SaveCSVWorker::SetProgress, [&last](int p) { last = p; });
        QObject::connect(&worker, &brisolent::SaveCSVWorker::Error,
                         [&error](const QString& text) { error = text; });
        worker.DoWork();
    }
    qInstallMessageHandler(handler);
    return last == 100 ? std::string() : "the export failed: " + error.toStdString();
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

// Event processing of the 60 s capture (a 2 ms burst every 100 ms and 3 ms stretches at 2 mA: 1200
// events) with the engine's default configuration.
void BM_FindEventsSixtySeconds(benchmark::State& state) {
    brisolent::Processing processing(&SixtyHeld());
    for (auto _ : state)
        processing.FindEvents();
    state.counters["events"] = double(processing.Events().size());
}
BENCHMARK(BM_FindEventsSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The same rules applied sample by sample over the whole capture, with no summaries.
void BM_RulesSampleBySampleSixtySeconds(benchmark::State& state) {
    const std::vector<int32_t>& c = Sixty().current;
    const int32_t start = 20000, end = 10500;  // the default thresholds at 0.001 uA per count
    const uint32_t startHold = 3, filter = 20;
    for (auto _ : state) {
        bool in = false;
        uint32_t hold = 0;
        int64_t sum = 0, events = 0;
        for (const int32_t x : c) {
            if (in) {
                sum += x;
                hold = x < end ? hold + 1 : 0;
                if (hold > filter) {
                    in = false;
                    hold = 0;
                    events += sum >= 0;
                }
            } else {
                hold = x >= start ? hold + 1 : 0;
                if (hold > startHold) {
                    in = true;
                    hold = 0;
                    sum = 0;
                }
            }
        }
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(BM_RulesSampleBySampleSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---- Peak memory of a 100 s triggered capture --------------------------------------------------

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

// ---- Peak memory of a capture over a held one of another length ----------------------------------

// Arrays of 40 MB and more, which the allocator always maps on their own, so that the memory of
// containers let go goes back to the system at once, as it does in a program that has run a while.
constexpr int kHeldLength = 10000, kNewLength = 20000;  // blocks
constexpr int kNewRing = kNewLength / 10;               // the slider at 10 %
constexpr uint64_t kWaitPairs = 20000;                  // 20 s of waiting: the ring goes round ten times

// An instant device that stops the capture, as the user's Cancel does, once it has served
// `cancelAt` bulk block pairs of a transfer.
class CancellingDevice : public InstantDevice {
public:
    CancellingDevice(uint64_t eventAt, Capture& capture) : InstantDevice(eventAt), m_capture(capture) {}
    void CancelAt(uint64_t pairs) { m_cancelAt = pairs; }
    int Read(void* buffer, int count) override { return Cancelling(InstantDevice::Read(buffer, count)); }
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override {
        return Cancelling(InstantDevice::ReadWithTimeout(buffer, count, timeoutMs));
    }

private:
    int Cancelling(int n) {
        if (PairsServed() >= m_cancelAt)
            m_capture.Cancel();
        return n;
    }
    Capture& m_capture;
    uint64_t m_cancelAt = UINT64_MAX;
};

// The peak resident memory, above what the process held before, of an engine that holds a 10 s
// capture (or nothing) and then takes a 20 s triggered capture: one whose trigger comes after 20 s,
// or one cancelled after waiting as long.
void PeakMemoryOfALongerCapture(benchmark::State& state, bool held, bool cancelled) {
    for (auto _ : state) {
        malloc_trim(0);                                 // freed memory goes back: reused, it counts again
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = StatusKb("VmRSS");
        {
            Capture capture;
            auto link = std::make_unique<CancellingDevice>(cancelled ? UINT64_MAX : kWaitPairs, capture);
            CancellingDevice* device = link.get();
            capture.GetKvan()->ConnectLink(std::move(link));
            if (held) {
                capture.SetCaptureLength(kHeldLength, false);
                if (!capture.RunCapture().isEmpty() || capture.GetCapturedLength() != kHeldLength)
                    state.SkipWithError("the held capture failed");
            }
            capture.SetCaptureLength(kNewLength, false);
            capture.GetTrigger()->SetSettings(CurrentTrigger(kNewRing));
            if (cancelled)
                device->CancelAt(kWaitPairs);
            const bool ok = capture.RunCapture().isEmpty() && capture.IsHeld() &&
                            capture.GetCapturedLength() == (cancelled ? kHeldLength : kNewLength) &&
                            capture.KeptHeldCapture() == cancelled;
            if (!ok)
                state.SkipWithError("the capture did not end as it should");
        }
        const long peak = StatusKb("VmHWM");
        if (before < 0 || peak < 0)
            state.SkipWithError("no memory figures in /proc/self/status");
        state.counters["peak_mb"] = double(peak - before) / 1024.0;
    }
}

void BM_PeakMemoryTwentySeconds(benchmark::State& state) {
    PeakMemoryOfALongerCapture(state, false, false);
}
BENCHMARK(BM_PeakMemoryTwentySeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PeakMemoryTwentySecondsOverTen(benchmark::State& state) {
    PeakMemoryOfALongerCapture(state, true, false);
}
BENCHMARK(BM_PeakMemoryTwentySecondsOverTen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PeakMemoryTwentySecondsCancelledOverTen(benchmark::State& state) {
    PeakMemoryOfALongerCapture(state, true, true);
}
BENCHMARK(BM_PeakMemoryTwentySecondsCancelledOverTen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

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
KY_FIGURE(
    kybench::NameWithDiskBase("Capture CSV export 2.0 to a disk file, 10 s (10 M rows, 370 MB), all columns"),
    "BM_CsvExportDisk/iterations:4/manual_time", "BM_CsvPlainWriteDisk/iterations:4/manual_time",
    kybench::Metric::BytesPerSecond, "MB/s", 1e-6);
KY_FIGURE("Event processing (FindEvents) of a 60 s capture",
          "BM_FindEventsSixtySeconds/iterations:10/real_time",
          "BM_RulesSampleBySampleSixtySeconds/iterations:10/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Peak memory of a 100 s triggered capture (99.999 s before the trigger)",
          "BM_PeakMemoryHundredSeconds/iterations:1/real_time", "BM_PartBuffersHundredSeconds/iterations:1",
          kybench::Metric::Counter, "MB", 1, "peak_mb");
// The held capture stays until the new one's trigger fires; the new length's containers are made
// then, and the held ones go, so neither figure is above that of the longer capture alone.
KY_FIGURE("Peak memory of a 20 s triggered capture over a held 10 s one, cancelled before its trigger",
          "BM_PeakMemoryTwentySecondsCancelledOverTen/iterations:1/real_time",
          "BM_PeakMemoryTwentySeconds/iterations:1/real_time", kybench::Metric::Counter, "MB", 1, "peak_mb");
KY_FIGURE("Peak memory of a 20 s triggered capture over a held 10 s one",
          "BM_PeakMemoryTwentySecondsOverTen/iterations:1/real_time",
          "BM_PeakMemoryTwentySeconds/iterations:1/real_time", kybench::Metric::Counter, "MB", 1, "peak_mb");

}  // namespace
