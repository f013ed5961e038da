// Test data files: saving and loading a full event log of 1,000,000 records (22 MB) against a plain
// write and read of the same bytes. The save and its plain write go to a disk (file_io.h) in turns
// after an untimed round of both (interleaved.h), each to a new file.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "device/errors.h"
#include "device/kvan_data.h"
#include "figures.h"
#include "file_io.h"
#include "interleaved.h"
#include "kvan/test_data_file.h"

namespace {

using kybench::ReadAll;

constexpr uint32_t kRecords = cMT303::kMaxRecords;
const uint64_t kFileSize = TestDataFileLayout::FileSize(kRecords);

// A full log, the model a load fills, the bytes of the file, and a temporary folder removed at exit.
struct Bench {
    Bench() : data(nullptr), loaded(nullptr) {
        uint32_t x = 12345;
        auto next = [&x] { return x = x * 1664525u + 1013904223u; };
        auto fill = [&next](void* image, size_t size) {
            for (size_t i = 0; i < size; ++i)
                static_cast<uint8_t*>(image)[i] = static_cast<uint8_t>(next() >> 24);
        };
        fill(&data.mt302.Image(), sizeof(TestStatus));
        fill(&data.mt304.Image(), sizeof(TestConfig));
        fill(&data.mt305.Image(), sizeof(TestDescriptions));
        data.mt303.Resize(kRecords);
        for (uint32_t i = 0; i < kRecords; ++i) {
            EventRecord& r = data.mt303.Record(i);
            r.type = static_cast<uint8_t>(next() % 3);
            r.category = static_cast<uint8_t>(next() % 5);
            r.time = i * 10;
            r.duration = next() % 100000;
            r.consumption = next();
            r.max_current = next();
            r.min_voltage = static_cast<uint16_t>(3000 + next() % 300);
            r.max_voltage = static_cast<uint16_t>(3300 + next() % 300);
        }
        path = dir.File("results.tst");
        plainPath = dir.File("plain.bin");
        savePath = dir.File("saved.tst");
        plainSavePath = dir.File("saved-plain.bin");
        try {
            SaveTestData(data, path);
        } catch (const KyException&) {
        }
        bytes.resize(kFileSize);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ReadAll(fd, bytes.data(), bytes.size());
            close(fd);
        }
        readBack.resize(kFileSize);
    }
    kybench::DiskFolder dir;
    KvanData data;
    KvanData loaded;
    std::vector<uint8_t> bytes, readBack;
    std::string path, plainPath;
    std::string savePath, plainSavePath;  // the save figure's files, removed after each run
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// The file's bytes (in writes of 1 MiB), flushed to disk with the new name as the saver does (a
// saved test must survive a crash), without temporary file, rename or CRC.
bool PlainWrite(const Bench& b, const std::string& path) {
    return kybench::WriteSynced(path, b.bytes.data(), b.bytes.size());
}

// The save and the plain write in turns, ten of each, each to a new file.
kybench::Interleaved& SaveRuns() {
    static kybench::Interleaved runs(
        10,
        [] {
            try {
                SaveTestData(TheBench().data, TheBench().savePath);
                return std::string();
            } catch (const KyException& e) {
                return e.What();
            }
        },
        [] {
            return PlainWrite(TheBench(), TheBench().plainSavePath) ? std::string()
                                                                    : std::string("plain write failed");
        },
        [] {
            unlink(TheBench().savePath.c_str());
            unlink(TheBench().plainSavePath.c_str());
        });
    return runs;
}

void BM_TestDataPlainWrite(benchmark::State& state) {
    SaveRuns().Report(state, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_TestDataPlainWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_TestDataSave(benchmark::State& state) {
    SaveRuns().Report(state, 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_TestDataSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Both reads are measured from the page cache: one untimed read first brings the file in.
bool PlainRead(Bench& b) {
    const int fd = open(b.plainPath.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ReadAll(fd, b.readBack.data(), b.readBack.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

void BM_TestDataPlainRead(benchmark::State& state) {
    Bench& b = TheBench();
    if ((access(b.plainPath.c_str(), F_OK) != 0 && !PlainWrite(b, b.plainPath)) || !PlainRead(b))
        state.SkipWithError("plain read failed");
    for (auto _ : state)
        if (!PlainRead(b))
            state.SkipWithError("plain read failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_TestDataPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_TestDataLoad(benchmark::State& state) {
    Bench& b = TheBench();
    try {
        LoadTestData(b.loaded, b.path);
        for (auto _ : state)
            LoadTestData(b.loaded, b.path);
        if (b.loaded.mt303.GetCount() != kRecords ||
            std::memcmp(b.loaded.mt303.GetBuffer(), b.data.mt303.GetBuffer(), cMT303::BufferSize(kRecords)) !=
                0)
            state.SkipWithError("the loaded log differs");
    } catch (const KyException& e) {
        state.SkipWithError(e.What().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_TestDataLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

KY_FIGURE(kybench::NameWithDiskBase("Test data file save to a disk file, 1,000,000 records (22 MB)"),
          "BM_TestDataSave/iterations:10/manual_time", "BM_TestDataPlainWrite/iterations:10/manual_time",
          kybench::Metric::BytesPerSecond, "MB/s", 1e-6);
KY_FIGURE("Test data file load, 1,000,000 records (22 MB)", "BM_TestDataLoad/iterations:20/real_time",
          "BM_TestDataPlainRead/iterations:20/real_time", kybench::Metric::BytesPerSecond, "MB/s", 1e-6);

}  // namespace
