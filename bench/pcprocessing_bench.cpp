// PC Processing's detection and categorisation on generated blocks, in samples per second, as a
// multiple of the device's 1,000,000 samples per second, on three signals: a mostly idle battery
// device, a busy one always above the start level, and one hovering at the start level; against
// a plain pass over the same blocks. One thread, no waveform files. Then the detector with its
// waveform files at 1,000 events a second in a folder on a disk (file_io.h), against the same
// without files.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc_counter.h"
#include "device/kvan_data.h"
#include "figures.h"
#include "file_io.h"
#include "kvan/journal_check.h"
#include "kvan/pc_detector.h"
#include "waveform_check.h"

namespace {

using pcprocessing::BlockPool;
using pcprocessing::Detector;
using pcprocessing::SampleBlock;

constexpr size_t kBlocks = 5000;  // 5 s of signal, cycled

enum class Kind { Idle, Busy, Hovering, Events };

// A small xorshift generator: the signals are the same in every run.
struct Random {
    uint64_t x = 12345;
    uint64_t Next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    int64_t Within(int64_t low, int64_t high) { return low + int64_t(Next() % uint64_t(high - low + 1)); }
};

// Counts at 1 nA per count (the start level is 20,000, the end level 10,500), 3.3 V less 1.5 ohm
// x I, a 1 Hz line.
//   Idle: 1 µA with noise, a wake-up of 1.5 mA for 300 µs every 200 ms, a sensor read of 3 mA for
//     5 ms every second, a radio burst of 25 mA for 2 ms and 8 mA for 8 ms every 2.5 s, one-sample
//     spikes three times a second.
//   Busy: always above the start level: 25 mA with 2 mA of noise and bursts of 80 mA for 1 ms
//     every 10 ms (one event that never ends).
//   Hovering: at the start level: runs of 1 to 8 samples just above it and just below it, and
//     every 2 ms 40 samples below the end level (events start and end all the time, each too
//     small to keep).
//   Events: 1 µA with noise and a pulse of 5 mA (and k mod 997 µA more in block k, so that each
//     event's file can be told from its neighbours') for 50 µs in every millisecond block, at a
//     random place: 1,000 events a second, each with its own waveform file of one block.
std::vector<SampleBlock> MakeSignal(Kind kind) {
    std::vector<SampleBlock> blocks(kBlocks);
    Random random;
    bool above = false;
    int64_t run = 0;
    int64_t pulseAt = 0;
    for (size_t k = 0; k < kBlocks; ++k) {
        if (kind == Kind::Events)
            pulseAt = random.Within(50, 900);
        for (size_t i = 0; i < SampleBlock::kSamples; ++i) {
            const uint64_t s = k * 1000 + i;
            double na = 1000.0 + double(random.Within(-50, 50));
            switch (kind) {
                case Kind::Idle: {
                    if (s % 200000 < 300)
                        na = 1500000;
                    if (s % 1000000 >= 500000 && s % 1000000 < 505000)
                        na = 3000000;
                    const uint64_t r = s % 2500000;
                    if (r >= 1200000 && r < 1202000)
                        na = 25000000;
                    else if (r >= 1202000 && r < 1210000)
                        na = 8000000;
                    if (s % 333333 == 7)
                        na = 1000000;
                    break;
                }
                case Kind::Busy:
                    na = s % 10000 < 1000 ? 80000000 : 25000000 + double(random.Within(-2000000, 2000000));
                    break;
                case Kind::Hovering:
                    if (run-- <= 0) {
                        above = !above;
                        run = random.Within(1, 8);
                    }
                    na = above ? double(random.Within(20000, 20400)) : double(random.Within(19600, 19999));
                    if (s % 2000 < 40)
                        na = 1000;
                    break;
                case Kind::Events:
                    if (int64_t(i) >= pulseAt && int64_t(i) < pulseAt + 50)
                        na = 5000000 + double(k % 997) * 1000;
                    break;
            }
            blocks[k].current[i] = int32_t(std::lround(na));
            const double mv = 3300.0 - 1.5 * na / 1e6;
            const uint16_t volts = uint16_t(std::lround(mv * 1000.0 / 1221.0));
            blocks[k].words[i] = uint16_t(volts | (((s / 500000) & 1) << 13));
        }
    }
    return blocks;
}

const std::vector<SampleBlock>& Signal(Kind kind) {
    static const std::vector<SampleBlock> idle = MakeSignal(Kind::Idle);
    static const std::vector<SampleBlock> busy = MakeSignal(Kind::Busy);
    static const std::vector<SampleBlock> hovering = MakeSignal(Kind::Hovering);
    static const std::vector<SampleBlock> events = MakeSignal(Kind::Events);
    switch (kind) {
        case Kind::Busy:
            return busy;
        case Kind::Hovering:
            return hovering;
        case Kind::Events:
            return events;
        case Kind::Idle:
            break;
    }
    return idle;
}

// The streaming defaults with four categories.
void Configure(KvanData& data) {
    TestConfig& c = data.mt304.Image();
    std::memset(&c, 0, sizeof c);
    c.current_threshold = 20000;
    c.current_threshold_low = 10500;
    c.consumption_threshold = 100;
    c.start_hold = 3;
    c.filter_time = 20;
    c.noise_floor = 4000;
    c.num_event_types = 4;
    c.summary_period = 10;
    c.event[0] = {1, {0, 0, 0}, 200, 1000, 100, 1000};
    c.event[1] = {1, {0, 0, 0}, 5000, 50000, 2000, 20000};
    c.event[2] = {1, {0, 0, 0}, 50000, 200000, 5000, 50000};
    c.event[3] = {0, {0, 0, 0}, 200000, 1000000, 20000, 100000};
    data.mt301.Image().current_scale = 100;
    data.mt301.Image().voltage_scale_5v = 1221;
}

struct Quiet : pcprocessing::DetectorListener {
    uint64_t records = 0, statuses = 0;
    void OnRecordAppended() override { ++records; }
    void OnStatus(const TestStatus&) override { ++statuses; }
};

void BM_DetectBlocks(benchmark::State& state, Kind kind) {
    const std::vector<SampleBlock>& signal = Signal(kind);
    KvanData data(nullptr);
    Configure(data);
    Quiet quiet;
    BlockPool pool;
    Detector detector(data, &quiet, &pool);
    detector.Begin("", 0);
    // The stream's blocks, owned here until the detector keeps one for an event. A kept block's
    // place is filled again as the streaming thread does: from the pool, where the detector hands
    // spent blocks back, or else from a stock made beforehand (an event may keep 10 s of blocks,
    // more than the pool holds), so that what is measured is the detector and not the memory.
    std::vector<std::unique_ptr<SampleBlock>> stream(kBlocks);
    for (size_t k = 0; k < kBlocks; ++k)
        stream[k] = std::make_unique<SampleBlock>(signal[k]);
    std::vector<std::unique_ptr<SampleBlock>> stock(Detector::kMaxWaveformBlocks + 1000);
    for (auto& b : stock)
        b = std::make_unique<SampleBlock>();
    size_t k = 0;
    uint64_t blocks = 0, refills = 0;
    const uint64_t before = kybench::Allocations();
    for (auto _ : state) {
        if (!stream[k]) {
            if (pool.Spare() > 0 || stock.empty()) {
                stream[k] = pool.Take();
            } else {
                stream[k] = std::move(stock.back());
                stock.pop_back();
            }
            std::memcpy(stream[k].get(), &signal[k], sizeof(SampleBlock));
            ++refills;
        }
        stream[k] = detector.ProcessBlock(std::move(stream[k]));
        k = k + 1 == kBlocks ? 0 : k + 1;
        ++blocks;
        if (data.mt303.GetCount() + 1000 >= cMT303::kMaxRecords) {
            state.PauseTiming();
            detector.Begin("", 0);
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_block"] = double(kybench::Allocations() - before) / double(blocks);
    state.counters["kept_share"] = double(refills) / double(blocks);
    state.counters["records"] = double(quiet.records);
    state.SetItemsProcessed(int64_t(blocks * SampleBlock::kSamples));
    benchmark::DoNotOptimize(quiet.statuses);
}
BENCHMARK_CAPTURE(BM_DetectBlocks, idle, Kind::Idle);
BENCHMARK_CAPTURE(BM_DetectBlocks, busy, Kind::Busy);
BENCHMARK_CAPTURE(BM_DetectBlocks, hovering, Kind::Hovering);

// The least a pass over the samples costs: the block sums alone.
void BM_SumBlocksBaseline(benchmark::State& state) {
    const std::vector<SampleBlock>& signal = Signal(Kind::Idle);
    size_t k = 0;
    int64_t total = 0;
    for (auto _ : state) {
        const SampleBlock& b = signal[k];
        int64_t sum = 0;
        for (size_t i = 0; i < SampleBlock::kSamples; ++i)
            sum += b.current[i];
        total += sum;
        benchmark::DoNotOptimize(total);
        k = k + 1 == kBlocks ? 0 : k + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations() * SampleBlock::kSamples));
}
BENCHMARK(BM_SumBlocksBaseline);

// 1,000 events a second for 5 s of signal, each event with its waveform file (argument 1) or
// without (0), as the processing thread runs it: blocks filled as the streaming thread would (from
// the pool, else from a stock made beforehand) and spent ones back to the pool. The speed of the
// processing thread, then the time until every file is on disk. A first second warms the pool and
// the job lists; each test writes into a folder of its own, as PC Processing does, on a disk, under
// the usual limit of open files. Every file is then checked against the log (waveform_check.h):
// without all of them there is no figure.
void BM_WaveformFiles(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr size_t kSignalBlocks = 5000;
    const std::vector<SampleBlock>& signal = Signal(Kind::Events);
    const bool files = state.range(0) != 0;
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);
    if (!limit.Ok()) {
        state.SkipWithError("the limit of open files cannot be set");
        return;
    }
    kybench::DiskFolder dir;
    KvanData data(nullptr);
    Configure(data);
    Quiet quiet;
    BlockPool pool;
    Detector detector(data, &quiet, &pool);
    std::vector<std::unique_ptr<SampleBlock>> stock;
    auto run = [&](const char* name, size_t blocks) {
        const std::string folder = files ? dir.File(name) : std::string();
        if (files)
            mkdir(folder.c_str(), 0700);
        detector.Begin(folder, 0);
        stock.resize(blocks);
        for (auto& b : stock)
            b = std::make_unique<SampleBlock>();
        const auto start = Clock::now();
        for (size_t k = 0; k < blocks; ++k) {
            std::unique_ptr<SampleBlock> block;
            if (pool.Spare() > 0 || stock.empty()) {
                block = pool.Take();
            } else {
                block = std::move(stock.back());
                stock.pop_back();
            }
            std::memcpy(block.get(), &signal[k % kBlocks], sizeof(SampleBlock));
            pool.Give(detector.ProcessBlock(std::move(block)));
        }
        const auto processed = Clock::now();
        detector.FlushWaveforms();
        return std::make_pair(std::chrono::duration<double>(processed - start).count(),
                              std::chrono::duration<double>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        run("warm", 1000);
        const uint64_t writtenBefore = detector.WaveformFilesWritten();
        const auto times = run("measured", kSignalBlocks);
        state.SetIterationTime(times.first);
        state.counters["x_real_time"] = double(kSignalBlocks) / 1000 / times.first;
        state.counters["on_disk_x_real_time"] = double(kSignalBlocks) / 1000 / times.second;
        state.counters["files_counted"] = double(detector.WaveformFilesWritten() - writtenBefore);
        if (files) {
            const kybench::WaveformCheck check =
                kybench::CheckWaveformFiles(dir.File("measured"), data.mt303);
            state.counters["files"] = double(check.files);
            if (!check.problem.empty())
                state.SkipWithError(check.problem.c_str());
            else if (detector.WaveformFilesWritten() - writtenBefore != check.files)
                state.SkipWithError("the writer counted other files than are on disk");
        }
        detector.Finish();
    }
}
BENCHMARK(BM_WaveformFiles)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bytes of the one-block capture file of block k of the signal, as the writer makes it for the
// event in that block: header, current counts, voltage counts, digital lines, checksum.
std::string PlainImage(const SampleBlock& block) {
    constexpr uint32_t n = SampleBlock::kSamples;
    std::string bytes(9 * n + 29, '\0');
    char* p = &bytes[0];
    const int32_t length = int32_t(9 * n + 20);
    const double currentScale = 0.001, voltageScale = 1.221;
    const int32_t count = int32_t(n);
    p[0] = 1;
    std::memcpy(p + 1, &length, 4);
    std::memcpy(p + 5, &currentScale, 8);
    std::memcpy(p + 13, &voltageScale, 8);
    std::memcpy(p + 21, &count, 4);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t voltage = block.words[i] & 0xFFF;
        std::memcpy(p + 25 + 4 * i, &block.current[i], 4);
        std::memcpy(p + 25 + 4 * n + 4 * i, &voltage, 4);
        p[25 + 8 * n + i] = char(block.words[i] >> 12);
    }
    uint32_t sum = 0;
    for (size_t i = 5; i < 25 + 9 * size_t(n); ++i)
        sum += uint8_t(p[i]);
    sum -= 1;
    std::memcpy(p + 25 + 9 * n, &sum, 4);
    return bytes;
}

// The baseline of the waveform files' time to disk: the same 5,000 files, made beforehand, written
// the plainest way on as many threads as the writer has, under the same limit of open files: each
// created under a temporary name, written, flushed the way the writer flushes a file on this file
// system (to the device under a confirmed journal, else fdatasync), closed and renamed; then their
// folder flushed once. A first round of 1,000 files warms the disk's path, as the writer's does.
void BM_PlainWaveformFiles(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr size_t kFiles = 5000;
    static const std::vector<std::string> images = [] {
        std::vector<std::string> made;
        for (size_t k = 0; k < kFiles; ++k)
            made.push_back(PlainImage(Signal(Kind::Events)[k]));
        return made;
    }();
    kybench::ScopedFileLimit limit(kybench::kUsualFileLimit);
    kybench::DiskFolder dir;
    auto run = [&](const std::string& folder, size_t files) {
        mkdir(folder.c_str(), 0700);
        std::atomic<size_t> next{0};
        std::atomic<bool> ok{true};
        std::vector<std::thread> threads;
        for (size_t t = 0; t < pcprocessing::WaveformWriter::kWriters; ++t)
            threads.emplace_back([&] {
                for (size_t k; (k = next++) < files;) {
                    const std::string target = folder + "/waveform" + std::to_string(k + 1) + ".cap";
                    const std::string temporary = target + ".tmp";
                    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                    bool done = fd >= 0 && kybench::WriteAll(fd, images[k].data(), images[k].size());
                    if (done)
                        done = FileSystemOrdersData(fd)
                                   ? sync_file_range(fd, 0, 0,
                                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                         SYNC_FILE_RANGE_WAIT_AFTER) == 0
                                   : fdatasync(fd) == 0;
                    done = fd >= 0 && close(fd) == 0 && done;
                    if (!done || rename(temporary.c_str(), target.c_str()) != 0)
                        ok = false;
                }
            });
        for (auto& thread : threads)
            thread.join();
        return ok && os::SyncFolder(folder);
    };
    for (auto _ : state) {
        if (!limit.Ok() || !run(dir.File("warm"), 1000)) {
            state.SkipWithError("the plain writes failed");
            break;
        }
        const auto start = Clock::now();
        const bool ok = run(dir.File("measured"), kFiles);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("the plain writes failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["on_disk_x_real_time"] = double(kFiles) / 1000 / seconds;
    }
}
BENCHMARK(BM_PlainWaveformFiles)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

KY_FIGURE("PC Processing detection and categorisation, mostly idle signal", "BM_DetectBlocks/idle", nullptr,
          kybench::Metric::ItemsPerSecond, "x real time (1M samples/s), one core", 1e-6);
KY_FIGURE("PC Processing detection, signal always above the start level", "BM_DetectBlocks/busy", nullptr,
          kybench::Metric::ItemsPerSecond, "x real time (1M samples/s), one core", 1e-6);
KY_FIGURE("PC Processing detection, signal hovering at the start level", "BM_DetectBlocks/hovering", nullptr,
          kybench::Metric::ItemsPerSecond, "x real time (1M samples/s), one core", 1e-6);
KY_FIGURE("PC Processing detection vs a plain sum of the blocks", "BM_DetectBlocks/idle",
          "BM_SumBlocksBaseline", kybench::Metric::ItemsPerSecond, "Msamples/s", 1e-6);
KY_FIGURE("PC Processing detection, allocations (blocks from the pool)", "BM_DetectBlocks/idle", nullptr,
          kybench::Metric::Counter, "per block", 1, "allocs_per_block");
KY_FIGURE(kybench::NameWithDiskBase("PC Processing, 1,000 events/s with waveform files to disk: processing "
                                    "thread (baseline: without files)"),
          "BM_WaveformFiles/1/iterations:1/manual_time", "BM_WaveformFiles/0/iterations:1/manual_time",
          kybench::Metric::Counter, "x real time", 1, "x_real_time");
KY_FIGURE(kybench::NameWithDiskBase("PC Processing, 1,000 events/s with waveform files: every file on disk "
                                    "(baseline: the same files written and flushed one by one on as many "
                                    "threads)"),
          "BM_WaveformFiles/1/iterations:1/manual_time", "BM_PlainWaveformFiles/iterations:1/manual_time",
          kybench::Metric::Counter, "x real time", 1, "on_disk_x_real_time");

}  // namespace
