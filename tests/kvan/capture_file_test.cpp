#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/errors.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "support/caught.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kMilli = VoltageScaleUnit::kMillivoltsPerCount;
constexpr auto kVolts = VoltageScaleUnit::kVoltsPerCount;

// A capture with every kind of value: negative and large currents, all 12 voltage bits, all four
// digital lines.
struct TestCapture {
    explicit TestCapture(int64_t n, double currentScale = 0.01, double voltageScale = 1.2)
        : current(n), voltage(n), digital(n) {
        for (int64_t i = 0; i < n; ++i) {
            current[i] = static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u);
            voltage[i] = static_cast<int32_t>((i * 37) & 0xFFF);
            digital[i] = static_cast<uint8_t>(i & 0x0F);
        }
        source.currentScale = currentScale;
        source.voltageScale = voltageScale;
        source.sampleCount = n;
        source.current = current.data();
        source.voltage = voltage.data();
        source.digital = digital.data();
    }
    std::vector<int32_t> current, voltage;
    std::vector<uint8_t> digital;
    CaptureFileSource source;
};

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian encoders written out byte by byte, independent of the code under test.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutScale(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// A file with the given fields around a body of sample bytes, with a correct checksum.
Bytes BuildFile(int32_t n, uint32_t length, double currentScale, double voltageScale, const Bytes& body) {
    Bytes b{1};
    Put32(b, length);
    PutScale(b, currentScale);
    PutScale(b, voltageScale);
    Put32(b, static_cast<uint32_t>(n));
    b.insert(b.end(), body.begin(), body.end());
    uint32_t sum = 0;
    for (size_t i = 5; i < b.size(); ++i)
        sum += b[i];
    Put32(b, sum - 1);
    return b;
}

Bytes SampleBytes(const TestCapture& c) {
    Bytes body;
    for (int32_t v : c.current)
        Put32(body, static_cast<uint32_t>(v));
    for (int32_t v : c.voltage)
        Put32(body, static_cast<uint32_t>(v));
    body.insert(body.end(), c.digital.begin(), c.digital.end());
    return body;
}

// A consistent file for n samples, whatever n is (for files no writer would produce).
Bytes ConsistentFile(int32_t n, double currentScale = 0.01, double voltageScale = 1.2) {
    const TestCapture c(std::max<int32_t>(n, 0));
    return BuildFile(n, static_cast<uint32_t>(9 * n + 20), currentScale, voltageScale, SampleBytes(c));
}

// Loads path whole; "" on success, else the message.
std::string LoadMessage(const std::string& path, VoltageScaleUnit unit) {
    CaptureFileReader reader(unit);
    const Caught c = Catch([&] {
        const CaptureFileHeader header = reader.Open(path);
        std::vector<int32_t> current(header.sampleCount), voltage(header.sampleCount);
        std::vector<uint8_t> digital(header.sampleCount);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), header.sampleCount);
    });
    return c.thrown ? c.message : "";
}

std::string WriteMessage(const std::string& path, const CaptureFileSource& source,
                         const CaptureWriteCallbacks& callbacks = {}) {
    const Caught c = Catch([&] { WriteCaptureFile(path, source, callbacks); });
    return c.thrown ? c.message : "";
}

TEST(CaptureFile, OneBlockIsTheGoldenFileOf9029Bytes) {
    TempDir dir;
    const TestCapture capture(1000);
    ASSERT_EQ(WriteCaptureFile(dir.File("one.cap"), capture.source), CaptureWriteResult::kWritten);
    const Bytes file = ReadBytes(dir.File("one.cap"));
    ASSERT_EQ(file.size(), 9029u);
    EXPECT_EQ(file, BuildFile(1000, 9020, 0.01, 1.2, SampleBytes(capture)));
    // Pinned bytes: version, length 9020, N 1000, and the checksum computed outside this code.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), (Bytes{0x01, 0x3C, 0x23, 0x00, 0x00}));
    EXPECT_EQ(Bytes(file.begin() + 21, file.begin() + 25), (Bytes{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), (Bytes{0x03, 0xFA, 0x09, 0x00}));
}

TEST(CaptureFile, ScaleWordsRoundToNearestAndSaturate) {
    struct Case {
        double scale;
        VoltageScaleUnit unit;
        uint16_t currentWord, voltageWord;
    } const cases[] = {
        {0.01, kMilli, 1000, 10},
        {0.0123456, kMilli, 1235, 12},  // 1234.56 rounds up, not down
        {1.2, kMilli, 65535, 1200},
        {0.0012, kVolts, 120, 1200},  // 1.1: volts per count; the word is microvolts either way
        {0.000004, kMilli, 0, 0},     // rounds to 0
        {1e300, kVolts, 65535, 65535},
        {-1.0, kMilli, 0, 0},
        {std::nan(""), kMilli, 0, 0},
        {std::numeric_limits<double>::infinity(), kVolts, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CurrentScaleWord(c.scale), c.currentWord) << c.scale;
        EXPECT_EQ(VoltageScaleWord(c.scale, c.unit), c.voltageWord) << c.scale;
    }
    EXPECT_DOUBLE_EQ(VoltageScaleFromWord(1200, kMilli), 1.2);
    EXPECT_DOUBLE_EQ(VoltageScaleFromWord(1200, kVolts), 0.0012);
}

// Each program reads back what it wrote, in its own unit, across many 1 MiB writes.
TEST(CaptureFile, RoundTripsInBothUnits) {
    const struct {
        VoltageScaleUnit unit;
        double voltageScale;
    } programs[] = {{kMilli, 1.2}, {kVolts, 0.0012}};
    for (const auto& program : programs) {
        TempDir dir;
        const std::string path = dir.File("capture.cap");
        const TestCapture capture(1000000, 0.01, program.voltageScale);
        std::vector<int> progress;
        CaptureWriteCallbacks callbacks;
        callbacks.progress = [&](int p) { progress.push_back(p); };
        ASSERT_EQ(WriteCaptureFile(path, capture.source, callbacks), CaptureWriteResult::kWritten);

        // Header, two scales and N (4 writes), 4 MB of currents and of voltages in 4 writes each,
        // 1 MB of digital lines in one, then 100.
        ASSERT_EQ(progress.size(), 14u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress[12], 94);
        EXPECT_EQ(progress.back(), 100);

        CaptureFileReader reader(program.unit);
        const CaptureFileHeader header = reader.Open(path);
        EXPECT_EQ(header.sampleCount, 1000000);
        EXPECT_EQ(header.Blocks(), 1000);
        EXPECT_EQ(header.currentScale, 0.01);
        EXPECT_EQ(header.voltageScale, program.voltageScale);
        EXPECT_EQ(header.CurrentWord(), 1000);
        EXPECT_EQ(header.VoltageWord(), 1200);
        std::vector<int32_t> current(1000000), voltage(1000000);
        std::vector<uint8_t> digital(1000000);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), 1000000);
        EXPECT_EQ(current, capture.current);
        EXPECT_EQ(voltage, capture.voltage);
        EXPECT_EQ(digital, capture.digital);
    }
}

// A file of the 1.1 capture program holds volts per count, one of the 2.0 programs millivolts: a
// reader in millivolts takes a scale below 0.1 as volts, so a 1.1 capture of 3.3 V reads 3.3 V and
// has the device's voltage word; the 1.1 reader takes every scale as it stands.
TEST(CaptureFile, MillivoltReaderTakesAOneOneFilesScaleInVolts) {
    const struct {
        double fileScale;
        VoltageScaleUnit reader;
        double voltageScale;  // in the reader's unit
        VoltageScaleUnit fileUnit;
        uint16_t word;
    } cases[] = {
        {1.2207, kMilli, 1.2207, kMilli, 1221},     // a 2.0 file
        {0.1, kMilli, 0.1, kMilli, 100},            // the smallest 2.0 scale
        {0.0012207, kMilli, 1.2207, kVolts, 1221},  // a 1.1 file at 1.2207 mV per count
        {0.065535, kMilli, 65.535, kVolts, 65535},  // the largest 1.1 scale
        {0.0999, kMilli, 99.9, kVolts, 65535},      // no 1.1 file: its word saturates
        {0.0012207, kVolts, 0.0012207, kVolts, 1221},
    };
    TempDir dir;
    const std::string path = dir.File("scale.cap");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileScale << (c.reader == kMilli ? " mV" : " V"));
        const TestCapture capture(1000, 0.01, c.fileScale);
        ASSERT_EQ(WriteCaptureFile(path, capture.source), CaptureWriteResult::kWritten);
        CaptureFileReader reader(c.reader);
        const CaptureFileHeader header = reader.Open(path);
        EXPECT_DOUBLE_EQ(header.voltageScale, c.voltageScale);
        EXPECT_EQ(header.fileUnit, c.fileUnit);
        EXPECT_EQ(header.VoltageWord(), c.word);
        std::vector<int32_t> current(1000), voltage(1000);
        std::vector<uint8_t> digital(1000);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), 1000);  // the checksum holds
        EXPECT_EQ(voltage, capture.voltage);
    }
}

TEST(CaptureFile, CorruptFilesAreRefusedWithTheirMessages) {
    const Bytes good = ConsistentFile(1000);
    auto with = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        return b;
    };
    auto flipped = [&](size_t offset) {
        Bytes b = good;
        b[offset] ^= 0x10;
        return b;
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const struct Case {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"good", good, ""},
        {"4 bytes", Bytes(good.begin(), good.begin() + 4), "Invalid Capture file"},
        {"empty", Bytes(), "Invalid Capture file"},
        {"version 2", with(0, {2}), "Invalid file format"},
        {"length one too large", with(1, {0x3D}), "Invalid File Format"},
        {"flipped current sample byte", flipped(25 + 1234), "Invalid file format"},
        {"flipped voltage sample byte", flipped(4025 + 7), "Invalid file format"},
        {"flipped digital sample byte", flipped(8025 + 999), "Invalid file format"},
        {"flipped checksum byte", flipped(9026), "Invalid file format"},
        {"changed scale byte", flipped(6), "Invalid file format"},
        {"truncated before checksum", Bytes(good.begin(), good.end() - 4), "Invalid file format"},
        {"truncated in the checksum", Bytes(good.begin(), good.end() - 1), "Invalid file format"},
        {"truncated in the samples", Bytes(good.begin(), good.begin() + 5000), "Invalid file format"},
        {"truncated in the header", Bytes(good.begin(), good.begin() + 12), "Invalid file format"},
        {"one byte too many",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         "Invalid File Format"},
        {"N not whole blocks", ConsistentFile(1500), "Invalid File Format"},
        {"N below one block", ConsistentFile(999), "Invalid File Format"},
        {"N zero", ConsistentFile(0), "Invalid File Format"},
        {"N negative", ConsistentFile(-1000), "Invalid File Format"},
        {"current scale NaN", ConsistentFile(1000, nan, 1.2), "Invalid File Format"},
        {"current scale infinite", ConsistentFile(1000, inf, 1.2), "Invalid File Format"},
        {"voltage scale zero", ConsistentFile(1000, 0.01, 0.0), "Invalid File Format"},
        {"voltage scale negative", ConsistentFile(1000, 0.01, -1.2), "Invalid File Format"},
        // 9N + 20 and 9N + 29 for N = 477,219,000 are 3724 and 3733 modulo 2^32: a file of 3733
        // bytes that passes every check done in 32 bits and would ask for 4.3 GB.
        {"length and size matching only in 32 bits", BuildFile(477219000, 3724, 0.01, 1.2, Bytes(3704, 0x55)),
         "Invalid File Format"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("case.cap");
        WriteBytes(path, c.file);
        EXPECT_EQ(LoadMessage(path, kMilli), c.message) << c.name;
        // The 1.1 capture program reports every refusal the same way.
        EXPECT_EQ(LoadMessage(path, kVolts), *c.message ? "Invalid File Format" : "") << c.name;
    }
    EXPECT_EQ(LoadMessage(dir.File("missing.cap"), kMilli), "Invalid Capture file");
    EXPECT_EQ(LoadMessage(dir.Path(), kMilli), "Invalid Capture file");  // a folder
    ASSERT_EQ(mkfifo(dir.File("fifo.cap").c_str(), 0600), 0);
    EXPECT_EQ(LoadMessage(dir.File("fifo.cap"), kMilli),
              "Invalid Capture file");  // and does not wait for a writer
}

// A program that holds the scales as device words too refuses a file whose words would be 0 or
// saturate; the others take any finite positive scale.
TEST(CaptureFile, ScalesWithoutDeviceWordsAreRefusedWhereWordsAreRequired) {
    const struct Case {
        double currentScale, voltageScale;
        VoltageScaleUnit unit;
        bool words;  // both words in 1..65535
    } cases[] = {
        {0.01, 1.2, kMilli, true},         // 1000 and 1200
        {1e-6, 1.2, kMilli, false},        // current word 0.1
        {0.0000049, 1.2, kMilli, false},   // 0.49
        {0.0000051, 1.2, kMilli, true},    // 0.51 rounds to 1
        {0.7, 1.2, kMilli, false},         // 70000
        {0.6553549, 1.2, kMilli, true},    // 65535.49
        {0.6553551, 1.2, kMilli, false},   // 65535.51 rounds to 65536
        {0.01, 0.0000004, kMilli, false},  // a 1.1 file's 0.4 microvolts: voltage word 0.4
        {0.01, 65.6, kMilli, false},       // 65600
        {0.01, 0.0012, kVolts, true},      // 1200 microvolts
        {0.01, 1.2, kVolts, false},        // 1,200,000 microvolts
        {1e300, 1e300, kMilli, false},
    };
    TempDir dir;
    const std::string path = dir.File("scales.cap");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.currentScale << " " << c.voltageScale);
        EXPECT_EQ(HasDeviceScaleWords(c.currentScale, c.voltageScale, c.unit), c.words);
        WriteBytes(path, ConsistentFile(1000, c.currentScale, c.voltageScale));
        CaptureFileReader required(c.unit, CaptureScaleWords::kRequired);
        const Caught refused = Catch([&] { required.Open(path); });
        EXPECT_EQ(refused.thrown ? refused.message : "", c.words ? "" : "Invalid File Format");
        EXPECT_EQ(LoadMessage(path, c.unit), "");  // CaptureScaleWords::kAny
    }
}

TEST(CaptureFile, ReadSamplesNeverWritesPastTheCallersArrays) {
    TempDir dir;
    WriteBytes(dir.File("two.cap"), ConsistentFile(2000));
    CaptureFileReader reader(kMilli);
    ASSERT_EQ(reader.Open(dir.File("two.cap")).sampleCount, 2000);
    std::vector<int32_t> current(1000, 7), voltage(1000, 7);
    std::vector<uint8_t> digital(1000, 7);
    EXPECT_EQ(Thrown([&] { reader.ReadSamples(current.data(), voltage.data(), digital.data(), 1000); }),
              "Error Loading File")
        << "arrays of one block accepted for two";
    EXPECT_EQ(current, std::vector<int32_t>(1000, 7));
    EXPECT_EQ(digital, std::vector<uint8_t>(1000, 7));
    EXPECT_EQ(Thrown([&] { reader.ReadSamples(current.data(), voltage.data(), digital.data(), 1000); }),
              "Error Loading File")
        << "read without an open file";
}

TEST(CaptureFile, WriterRefusesCapturesNoReaderWouldTake) {
    TempDir dir;
    const TestCapture capture(2000);
    auto changed = [&](auto change) {
        CaptureFileSource s = capture.source;
        change(s);
        return s;
    };
    const struct {
        CaptureFileSource source;
        const char* message;
    } cases[] = {
        {changed([](CaptureFileSource& s) { s.sampleCount = 0; }), "A capture of 0 samples cannot be saved"},
        {changed([](CaptureFileSource& s) { s.sampleCount = 1500; }),
         "A capture of 1500 samples cannot be saved"},
        {changed([](CaptureFileSource& s) { s.sampleCount = -1000; }),
         "A capture of -1000 samples cannot be saved"},
        {changed([](CaptureFileSource& s) { s.sampleCount = CaptureFileLayout::kMaxSamples + 1000; }),
         "A capture of 238610000 samples cannot be saved"},
        {changed([](CaptureFileSource& s) { s.currentScale = std::nan(""); }),
         "A capture without valid scales cannot be saved"},
        {changed([](CaptureFileSource& s) { s.voltageScale = 0; }),
         "A capture without valid scales cannot be saved"},
        {changed([](CaptureFileSource& s) { s.digital = nullptr; }),
         "A capture without samples cannot be saved"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteMessage(dir.File("bad.cap"), c.source), c.message);
        EXPECT_TRUE(FolderEntries(dir.Path()).empty()) << c.message;
    }
}

// Cancelling an export in the middle of the current samples leaves no file, and a file that was
// there before keeps its contents.
TEST(CaptureFile, InterruptionMidSamplesLeavesNothingBehind) {
    const TestCapture capture(1000000);
    for (const bool targetExists : {false, true}) {
        TempDir dir;
        const std::string path = dir.File("capture.cap");
        const Bytes before = ConsistentFile(1000);
        if (targetExists)
            WriteBytes(path, before);
        int writes = 0;
        CaptureWriteCallbacks callbacks;
        callbacks.progress = [&](int p) {
            EXPECT_LT(p, 95);
            ++writes;
        };
        // Four header writes, then two of the four current parts.
        callbacks.interrupted = [&] { return writes == 6; };
        EXPECT_EQ(WriteCaptureFile(path, capture.source, callbacks), CaptureWriteResult::kInterrupted);
        EXPECT_EQ(writes, 6);
        if (targetExists) {
            EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"capture.cap"});
            EXPECT_EQ(ReadBytes(path), before);
        } else {
            EXPECT_TRUE(FolderEntries(dir.Path()).empty());
        }
    }
}

// The blocks of a capture in the device's form: counts, and words of voltage and lines.
struct DeviceBlocks {
    explicit DeviceBlocks(const TestCapture& c) : current(c.current), words(c.current.size()) {
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(c.voltage[i] | (c.digital[i] << 12));
    }
    CaptureBlocks Capture(double currentScale = 0.01, double voltageScale = 1.2) const {
        CaptureBlocks b;
        b.currentScale = currentScale;
        b.voltageScale = voltageScale;
        b.blockCount = current.size() / 1000;
        b.block = [this](size_t k, const int32_t** c, const uint16_t** w) {
            *c = current.data() + 1000 * k;
            *w = words.data() + 1000 * k;
        };
        return b;
    }
    std::vector<int32_t> current;
    std::vector<uint16_t> words;
};

// A batch writes each file whole beside its target; nothing reaches a target before Commit, which
// puts every file in place with the bytes an independent encoder gives.
TEST(CaptureFileBatch, FilesAppearWholeAtCommit) {
    TempDir dir;
    const TestCapture one(1000), three(3000);
    const DeviceBlocks oneBlocks(one), threeBlocks(three);
    const Bytes old = ConsistentFile(2000);
    WriteBytes(dir.File("b.cap"), old);
    CaptureFileBatch batch;
    ASSERT_TRUE(batch.Add(dir.File("a.cap"), oneBlocks.Capture()));
    ASSERT_TRUE(batch.Add(dir.File("b.cap"), threeBlocks.Capture(0.5, 2.0)));
    EXPECT_EQ(batch.Size(), 2u);
    const auto staged = FolderEntries(dir.Path());
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(staged[0].rfind("a.cap.tmp", 0), 0u);
    EXPECT_EQ(staged[1], "b.cap");
    EXPECT_EQ(ReadBytes(dir.File("b.cap")), old);

    EXPECT_EQ(batch.Commit(), 2u);
    EXPECT_EQ(batch.Size(), 0u);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.cap", "b.cap"}));
    EXPECT_EQ(ReadBytes(dir.File("a.cap")), BuildFile(1000, 9020, 0.01, 1.2, SampleBytes(one)));
    EXPECT_EQ(ReadBytes(dir.File("b.cap")), BuildFile(3000, 27020, 0.5, 2.0, SampleBytes(three)));
    EXPECT_EQ(LoadMessage(dir.File("b.cap"), kMilli), "");
}

TEST(CaptureFileBatch, RefusalsAndAnUncommittedBatchLeaveNothingBehind) {
    TempDir dir;
    const TestCapture one(1000);
    const DeviceBlocks blocks(one);
    CaptureBlocks none = blocks.Capture();
    none.blockCount = 0;
    {
        CaptureFileBatch batch;
        EXPECT_FALSE(batch.Add(dir.File("missing/a.cap"), blocks.Capture()));
        EXPECT_FALSE(batch.Add(dir.File("a.cap"), blocks.Capture(0.0)));
        EXPECT_FALSE(batch.Add(dir.File("a.cap"), blocks.Capture(0.01, std::nan(""))));
        EXPECT_FALSE(batch.Add(dir.File("a.cap"), none));
        EXPECT_EQ(batch.Size(), 0u);
        EXPECT_TRUE(FolderEntries(dir.Path()).empty());
        for (size_t i = 0; i < CaptureFileBatch::kMaxFiles; ++i)
            ASSERT_TRUE(batch.Add(dir.File("f" + std::to_string(i) + ".cap"), blocks.Capture()));
        EXPECT_TRUE(batch.Full());
        EXPECT_FALSE(batch.Add(dir.File("over.cap"), blocks.Capture()));
        EXPECT_EQ(FolderEntries(dir.Path()).size(), CaptureFileBatch::kMaxFiles);
    }
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());

    // A target that is a folder: the file is written, its rename fails, and it goes.
    ASSERT_EQ(mkdir(dir.File("folder.cap").c_str(), 0755), 0);
    CaptureFileBatch batch;
    ASSERT_TRUE(batch.Add(dir.File("folder.cap"), blocks.Capture()));
    ASSERT_TRUE(batch.Add(dir.File("a.cap"), blocks.Capture()));
    EXPECT_EQ(batch.Commit(), 1u);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.cap", "folder.cap"}));
}

// What a batch makes durable, step by step, with the paths of the descriptors it hands over; the
// callbacks look at the folders at the moment of a step.
class RecordingSync : public CaptureFileSync {
public:
    struct Step {
        char kind;  // 's' StartFiles, 'f' SyncFiles, 'd' SyncFolder, 'p' SyncPlacedFile
        std::vector<std::string> paths;
    };
    static std::string PathOf(int fd) {
        char path[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
        return n > 0 ? std::string(path, size_t(n)) : std::string();
    }
    static std::vector<std::string> PathsOf(const int* fds, size_t count) {
        std::vector<std::string> paths;
        for (size_t i = 0; i < count; ++i)
            paths.push_back(PathOf(fds[i]));
        return paths;
    }
    void StartFiles(const int* fds, size_t count) override {
        steps.push_back({'s', PathsOf(fds, count)});
        for (const std::string& path : steps.back().paths)
            EXPECT_EQ(ReadBytes(path).size(), 9029u) << path << " goes out before it is whole";
    }
    void SyncFiles(const int* fds, size_t count, bool* ok) override {
        steps.push_back({'f', PathsOf(fds, count)});
        for (size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(ok[i]);
            for (const std::string& target : failing)
                if (steps.back().paths[i].rfind(target + ".tmp", 0) == 0)
                    ok[i] = false;
        }
        if (onFiles)
            onFiles();
    }
    bool SyncFolder(const std::string& folder) override {
        steps.push_back({'d', {folder}});
        if (onFolder)
            onFolder(folder);
        if (folderFailures > 0) {
            --folderFailures;
            return false;
        }
        return true;
    }
    bool SyncPlacedFile(const std::string& path) override {
        steps.push_back({'p', {path}});
        EXPECT_TRUE(Exists(path)) << path << " synced before it is in place";
        return placedFileOk;
    }
    static bool Exists(const std::string& path) {
        struct stat s;
        return stat(path.c_str(), &s) == 0;
    }
    std::string Kinds() const {
        std::string kinds;
        for (const Step& step : steps)
            kinds += step.kind;
        return kinds;
    }
    std::vector<Step> steps;
    std::set<std::string> failing;  // targets whose temporary file's sync fails
    int folderFailures = 0;         // folder syncs that fail before they succeed
    bool placedFileOk = true;
    std::function<void()> onFiles;
    std::function<void(const std::string&)> onFolder;
};

bool Exists(const std::string& path) {
    return RecordingSync::Exists(path);
}

// At Commit the batch's files go out and are synced while no target is there yet, then exactly
// the folders that received a file are synced, once each, with every file in place; a file whose
// sync fails is left out, nothing of it behind.
TEST(CaptureFileBatch, SyncsExactlyItsFilesBeforeTheRenamesAndTheirFoldersAfter) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("b").c_str(), 0755), 0);
    const TestCapture one(1000);
    const DeviceBlocks blocks(one);
    RecordingSync sync;
    CaptureFileBatch batch(&sync);
    const std::vector<std::string> targets = {dir.File("a/1.cap"), dir.File("b/2.cap"), dir.File("a/3.cap")};
    for (const std::string& target : targets)
        ASSERT_TRUE(batch.Add(target, blocks.Capture()));
    EXPECT_TRUE(sync.steps.empty());
    auto noTargets = [&] {
        for (const std::string& target : targets)
            EXPECT_FALSE(Exists(target)) << target;
    };
    sync.onFiles = noTargets;
    std::vector<std::string> temporaries;
    std::set<std::string> folders;
    sync.onFolder = [&](const std::string& folder) {
        EXPECT_TRUE(folders.insert(folder).second) << folder << " synced twice";
        for (const std::string& target : targets)
            EXPECT_TRUE(target.rfind(folder + "/", 0) != 0 || Exists(target)) << target;
        for (const std::string& temporary : temporaries)
            EXPECT_FALSE(Exists(temporary)) << temporary;
    };
    EXPECT_EQ(batch.Commit(), 3u);
    ASSERT_EQ(sync.Kinds(), "sfdd");
    temporaries = sync.steps[0].paths;
    ASSERT_EQ(temporaries.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(temporaries[i].rfind(targets[i] + ".tmp", 0), 0u) << temporaries[i];
    EXPECT_EQ(sync.steps[1].paths, temporaries);
    EXPECT_EQ(folders, (std::set<std::string>{dir.File("a"), dir.File("b")}));
    for (const std::string& target : targets)
        EXPECT_EQ(LoadMessage(target, kMilli), "");
    sync.onFiles = nullptr;
    sync.onFolder = nullptr;

    // A file whose data could not be made durable never reaches its target.
    sync.steps.clear();
    ASSERT_TRUE(batch.Add(dir.File("b/4.cap"), blocks.Capture()));
    ASSERT_TRUE(batch.Add(dir.File("b/5.cap"), blocks.Capture()));
    sync.failing = {dir.File("b/5.cap")};
    EXPECT_EQ(batch.Commit(), 1u);
    ASSERT_EQ(sync.Kinds(), "sfd");
    EXPECT_EQ(sync.steps[1].paths.size(), 2u);
    EXPECT_EQ(sync.steps[2].paths[0], dir.File("b"));
    EXPECT_EQ(FolderEntries(dir.File("b")), (std::vector<std::string>{"2.cap", "4.cap"}));

    // Nothing to commit: nothing synced. A batch whose files all fail syncs no folder.
    sync.steps.clear();
    EXPECT_EQ(batch.Commit(), 0u);
    EXPECT_TRUE(sync.steps.empty());
    ASSERT_TRUE(batch.Add(dir.File("a/6.cap"), blocks.Capture()));
    sync.failing = {dir.File("a/6.cap")};
    EXPECT_EQ(batch.Commit(), 0u);
    EXPECT_EQ(sync.Kinds(), "sf");
    EXPECT_EQ(FolderEntries(dir.File("a")), (std::vector<std::string>{"1.cap", "3.cap"}));
}

// A folder whose sync fails is tried again; when it keeps failing, each of its new files is synced
// on its own. A file counts only once its name is on disk one way or the other; either way the
// files stay in place, whole.
TEST(CaptureFileBatch, CountsAFileOnlyOnceItsNameIsOnDisk) {
    constexpr int kTries = CaptureFileBatch::kFolderSyncTries;
    const std::string allFail(kTries, 'd');
    struct Case {
        int folderFailures;
        bool placedFileOk;
        std::string kinds;
        size_t counted;
    };
    const Case cases[] = {
        {0, true, "sfd", 2},
        {kTries - 1, false, "sf" + allFail, 2},
        {kTries, true, "sf" + allFail + "pp", 2},
        {kTries, false, "sf" + allFail + "pp", 0},
    };
    const TestCapture one(1000);
    const DeviceBlocks blocks(one);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds + (c.placedFileOk ? "" : ", file syncs fail"));
        TempDir dir;
        RecordingSync sync;
        sync.folderFailures = c.folderFailures;
        sync.placedFileOk = c.placedFileOk;
        CaptureFileBatch batch(&sync);
        ASSERT_TRUE(batch.Add(dir.File("1.cap"), blocks.Capture()));
        ASSERT_TRUE(batch.Add(dir.File("2.cap"), blocks.Capture()));
        EXPECT_EQ(batch.Commit(), c.counted);
        EXPECT_EQ(sync.Kinds(), c.kinds);
        EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"1.cap", "2.cap"}));
        EXPECT_EQ(LoadMessage(dir.File("2.cap"), kMilli), "");
    }
}

}  // namespace
