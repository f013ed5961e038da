// Capture files: saving a 60-second capture to a disk file against a plain write of the same bytes
// (the two timed in turns), loading it against a plain read of the same bytes (into containers made
// for them, as the capture programs load, with the same large-page advice as the reader gives
// them, and into containers held already), and the byte sum that guards them.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "device/errors.h"
#include "figures.h"
#include "file_io.h"
#include "interleaved.h"
#include "kvan/byte_sum.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"

namespace {

using kybench::DiskFolder;
using kybench::ReadAll;
using kybench::WriteAll;

// 60 s at one sample per microsecond: a file of 540,000,029 bytes.
constexpr int64_t kSamples = 60000000;
const uint64_t kFileSize = CaptureFileLayout::FileSize(kSamples);

// The capture, the arrays a load fills, and a temporary folder on a disk, removed at exit.
struct Bench {
    Bench() : current(kSamples), voltage(kSamples), digital(kSamples) {
        uint32_t x = 12345;
        for (int64_t i = 0; i < kSamples; ++i) {
            x = x * 1664525u + 1013904223u;
            current[i] = static_cast<int32_t>(x) >> 8;
            voltage[i] = static_cast<int32_t>(x >> 20);
            digital[i] = static_cast<uint8_t>(x & 0x0F);
        }
        source = {0.01, 1.2, kSamples, current.data(), voltage.data(), digital.data()};
        loadCurrent.assign(kSamples, 0);
        loadVoltage.assign(kSamples, 0);
        loadDigital.assign(kSamples, 0);
        capPath = dir.File("capture.cap");
        plainPath = dir.File("plain.bin");
    }
    DiskFolder dir;
    std::vector<int32_t> current, voltage;
    std::vector<uint8_t> digital;
    CaptureFileSource source;
    std::vector<int32_t> loadCurrent, loadVoltage;
    std::vector<uint8_t> loadDigital;
    std::string capPath, plainPath;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// The same bytes as the capture file, array after array (WriteAll), flushed to disk with its name
// as the capture file writer does (a saved capture must survive a crash), without temporary file,
// pieces or sum.
bool PlainWrite(const Bench& b) {
    const int fd = open(b.plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    uint8_t header[25] = {1};
    const uint8_t checksum[4] = {};
    const bool ok = WriteAll(fd, header, sizeof header) && WriteAll(fd, b.current.data(), 4 * kSamples) &&
                    WriteAll(fd, b.voltage.data(), 4 * kSamples) &&
                    WriteAll(fd, b.digital.data(), kSamples) && WriteAll(fd, checksum, sizeof checksum) &&
                    fsync(fd) == 0;
    return close(fd) == 0 && ok && os::SyncFolderOf(b.plainPath);
}

// The save and the plain write in turns, four of each, each to a new file.
kybench::Interleaved& SaveRuns() {
    static kybench::Interleaved runs(
        4,
        [] {
            try {
                WriteCaptureFile(TheBench().capPath, TheBench().source);
                return std::string();
            } catch (const KyException& e) {
                return e.What();
            }
        },
        [] { return PlainWrite(TheBench()) ? std::string() : std::string("plain write failed"); },
        [] {
            unlink(TheBench().capPath.c_str());
            unlink(TheBench().plainPath.c_str());
        });
    return runs;
}

void BM_CaptureFileSave(benchmark::State& state) {
    SaveRuns().Report(state, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_CaptureFileSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_PlainWrite(benchmark::State& state) {
    SaveRuns().Report(state, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

bool PlainRead(Bench& b) {
    const int fd = open(b.plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t header[25], checksum[4];
    const bool ok = fd >= 0 && ReadAll(fd, header, sizeof header) &&
                    ReadAll(fd, b.loadCurrent.data(), 4 * kSamples) &&
                    ReadAll(fd, b.loadVoltage.data(), 4 * kSamples) &&
                    ReadAll(fd, b.loadDigital.data(), kSamples) && ReadAll(fd, checksum, sizeof checksum);
    if (fd >= 0)
        close(fd);
    return ok;
}

// Both reads are measured from the page cache: one untimed read first brings the file in.
void BM_PlainRead(benchmark::State& state) {
    Bench& b = TheBench();
    if ((access(b.plainPath.c_str(), F_OK) != 0 && !PlainWrite(b)) || !PlainRead(b))
        state.SkipWithError("plain read failed");
    for (auto _ : state)
        if (!PlainRead(b))
            state.SkipWithError("plain read failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void Load(Bench& b) {
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    reader.Open(b.capPath);
    reader.ReadSamples(b.loadCurrent.data(), b.loadVoltage.data(), b.loadDigital.data(), kSamples);
}

void BM_CaptureFileLoad(benchmark::State& state) {
    Bench& b = TheBench();
    try {
        if (access(b.capPath.c_str(), F_OK) != 0)
            WriteCaptureFile(b.capPath, b.source);
        Load(b);
        for (auto _ : state)
            Load(b);
        if (b.loadCurrent != b.current || b.loadDigital != b.digital)
            state.SkipWithError("the loaded capture differs");
    } catch (const KyException& e) {
        state.SkipWithError(e.What().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_CaptureFileLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A load as the capture programs make it: into containers made for it, whose memory the process
// has never touched; against a plain read of the same bytes into a buffer made for it, given the
// large-page advice the reader gives the containers. Both from the page cache.

// The reader's advice: large pages for the whole 4 KiB pages inside an array of 2 MiB or more.
void AdviseLargePages(void* data, uint64_t size) {
    constexpr uintptr_t kPage = 4096;
    if (size < (2u << 20))
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void BM_PlainReadFresh(benchmark::State& state) {
    Bench& b = TheBench();
    try {
        if (access(b.capPath.c_str(), F_OK) != 0)
            WriteCaptureFile(b.capPath, b.source);
    } catch (const KyException& e) {
        state.SkipWithError(e.What().c_str());
        return;
    }
    auto read = [&] {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[kFileSize]);
        AdviseLargePages(buffer.get(), kFileSize);
        const int fd = open(b.capPath.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ReadAll(fd, buffer.get(), kFileSize);
        if (fd >= 0)
            close(fd);
        benchmark::DoNotOptimize(buffer[kFileSize - 1]);
        return ok;
    };
    if (!read())
        state.SkipWithError("plain read failed");
    for (auto _ : state)
        if (!read())
            state.SkipWithError("plain read failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PlainReadFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CaptureFileLoadFresh(benchmark::State& state) {
    Bench& b = TheBench();
    auto load = [&] {
        CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
        const int64_t n = reader.Open(b.capPath).sampleCount;
        std::unique_ptr<int32_t[]> current(new int32_t[n]), voltage(new int32_t[n]);
        std::unique_ptr<uint8_t[]> digital(new uint8_t[n]);
        reader.ReadSamples(current.get(), voltage.get(), digital.get(), n);
        benchmark::DoNotOptimize(digital[n - 1]);
    };
    try {
        if (access(b.capPath.c_str(), F_OK) != 0)
            WriteCaptureFile(b.capPath, b.source);
        load();
        for (auto _ : state)
            load();
    } catch (const KyException& e) {
        state.SkipWithError(e.What().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_CaptureFileLoadFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The byte sum, over one writer's piece (in the cache) and over a whole 60 s capture (from memory).
const std::vector<uint8_t>& Piece() {
    static const std::vector<uint8_t> piece = [] {
        std::vector<uint8_t> p(CaptureFileLayout::kMaxWriteSize);
        uint32_t x = 7;
        for (auto& v : p) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<uint8_t>(x >> 24);
        }
        return p;
    }();
    return piece;
}

void BM_ByteSumPiece(benchmark::State& state) {
    const auto& p = Piece();
    for (auto _ : state)
        benchmark::DoNotOptimize(ByteSum(p.data(), p.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_ByteSumPiece);

void BM_ByteLoopPiece(benchmark::State& state) {
    const auto& p = Piece();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint8_t v : p)
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_ByteLoopPiece);

void BM_ByteSumCapture(benchmark::State& state) {
    const Bench& b = TheBench();
    for (auto _ : state) {
        uint32_t sum = ByteSum(b.current.data(), 4 * kSamples);
        sum = ByteSum(b.voltage.data(), 4 * kSamples, sum);
        benchmark::DoNotOptimize(ByteSum(b.digital.data(), kSamples, sum));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 9 * kSamples));
}
BENCHMARK(BM_ByteSumCapture)->Unit(benchmark::kMillisecond);

void BM_MemcpyCapture(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) {
        std::memcpy(b.loadCurrent.data(), b.current.data(), 4 * kSamples);
        std::memcpy(b.loadVoltage.data(), b.voltage.data(), 4 * kSamples);
        std::memcpy(b.loadDigital.data(), b.digital.data(), kSamples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 9 * kSamples));
}
BENCHMARK(BM_MemcpyCapture)->Unit(benchmark::kMillisecond);

KY_FIGURE(kybench::NameWithDiskBase("Capture file save to a disk file, 60 s (540 MB)"),
          "BM_CaptureFileSave/iterations:4/manual_time", "BM_PlainWrite/iterations:4/manual_time",
          kybench::Metric::BytesPerSecond, "MB/s", 1e-6);
KY_FIGURE("Capture file load into fresh containers, 60 s (540 MB)",
          "BM_CaptureFileLoadFresh/iterations:5/real_time", "BM_PlainReadFresh/iterations:5/real_time",
          kybench::Metric::BytesPerSecond, "MB/s", 1e-6);
KY_FIGURE("Capture file load into held containers, 60 s (540 MB)",
          "BM_CaptureFileLoad/iterations:20/real_time", "BM_PlainRead/iterations:20/real_time",
          kybench::Metric::BytesPerSecond, "MB/s", 1e-6);
KY_FIGURE("ByteSum, 1 MiB piece", "BM_ByteSumPiece", "BM_ByteLoopPiece", kybench::Metric::BytesPerSecond,
          "GB/s", 1e-9);
KY_FIGURE("ByteSum, 60 s capture", "BM_ByteSumCapture", "BM_MemcpyCapture", kybench::Metric::BytesPerSecond,
          "GB/s", 1e-9);

}  // namespace
