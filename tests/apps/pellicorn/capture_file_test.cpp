// Capture files of the capture program 1.1 (voltage scale in volts per count): written by the
// export thread byte for byte as the layout says, read back by the engine, and every damaged file
// refused with "Invalid File Format" without touching the capture held.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "capture.h"
#include "engine_fill.h"
#include "export_thread.h"
#include "kvan/kvan.h"
#include "support/temp_dir.h"

using pellicorn::Capture;
using pellicorn::ExportThread;
using pellicorn_test::Fill;
using pellicorn_test::Made;
using Bytes = std::vector<uint8_t>;

namespace {

template <typename T>
void Put(Bytes& b, T v) {
    // The bytes are copied as they lie in memory, so every field is written in the host's byte
    // order.
    uint8_t raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof v);
}

// A capture file built byte by byte from the layout: version, length, the two scales, N, the
// three arrays, and the byte sum of everything after the length, less 1.
Bytes BuildFile(double currentScale, double voltageScale, const std::vector<int32_t>& current,
                const std::vector<int32_t>& voltage, const std::vector<uint8_t>& digital) {
    // Only the size of current sets the count and the length, so all three arrays must be the same
    // length.
    const uint32_t n = static_cast<uint32_t>(current.size());
    // The version byte comes first, at offset 0. Offsets 1 to 4 hold the length field. The two
    // doubles take offsets 5 to 20, and the int32 count takes 21 to 24, so the current array
    // starts at 25.
    Bytes b = {1};
    // Each sample takes 9 bytes (two int32 values and one digital byte), and 20 more bytes cover
    // the two doubles and the count. For 5000 samples the length is 45020, and the whole file is
    // 9n + 29 bytes once the version, length and checksum are added.
    Put<uint32_t>(b, 9 * n + 20);
    Put(b, currentScale);
    Put(b, voltageScale);
    Put<int32_t>(b, static_cast<int32_t>(n));
    for (int32_t v : current)
        Put(b, v);
    for (int32_t v : voltage)
        Put(b, v);
    b.insert(b.end(), digital.begin(), digital.end());
    // The sum starts at offset 5, so the version byte and the length field are outside the
    // checksum. It adds up as uint32_t, so it wraps modulo 2^32.
    uint32_t sum = 0;
    for (size_t i = 5; i < b.size(); ++i)
        sum += b[i];
    Put<uint32_t>(b, sum - 1);
    return b;
}

// Sets the checksum again after the bytes were changed.
void Reseal(Bytes& b) {
    uint32_t sum = 0;
    // The bound i + 4 < size leaves the last four bytes, the checksum itself, out of the sum.
    // Callers pass at least 29 bytes, so b.size() - 4 on the next lines stays in range.
    for (size_t i = 5; i + 4 < b.size(); ++i)
        sum += b[i];
    sum -= 1;
    std::memcpy(&b[b.size() - 4], &sum, 4);
}

void WriteBytes(const std::string& path, const Bytes& b) {
    // Opening the file truncates it, so reusing one path replaces whatever was written there
    // before.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The file is read unformatted, byte for byte. A file that cannot be opened gives an empty
    // vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Samples {
    std::vector<int32_t> current, voltage;
    std::vector<uint8_t> digital;
};

// The same seed always gives the same samples. Current lies in -1000000 to 1000000, voltage in 0
// to 4095, and digital in 0 to 15.
Samples Random(int32_t n, unsigned seed) {
    std::mt19937 random(seed);
    Samples s;
    for (int32_t i = 0; i < n; ++i) {
        // Block 1 is all negative, so its maximum is 0.
        const int32_t c = static_cast<int32_t>(random() % 2000001) - 1000000;
        // Indices 1000 to 1999 get -1 - |c|, which lies in -1000001 to -1 and is never 0.
        s.current.push_back(i / 1000 == 1 ? -1 - std::abs(c) : c);
        s.voltage.push_back(static_cast<int32_t>(random() % 4096));
        s.digital.push_back(static_cast<uint8_t>(random() % 16));
    }
    return s;
}

// Runs one capture-file export to its end; the last value reported.
int32_t Export(const Capture& c, const std::string& path) {
    std::vector<int32_t> reports;
    {
        // The thread is started and joined inside this block, so it has been destroyed before
        // reports is read. A run that reports nothing returns 0.
        ExportThread thread(ExportThread::kCaptureFile, &c, pellicorn::ExportOptions(), path,
                            [&reports](int32_t v) { reports.push_back(v); });
        thread.Start();
        thread.Join();
    }
    return reports.empty() ? 0 : reports.back();
}

void ExpectHolds(const Capture& c, const Samples& s) {
    // This ASSERT stops the helper before std::equal reads s.current.size() elements from the
    // capture's arrays.
    ASSERT_EQ(c.sampleCount, static_cast<int32_t>(s.current.size()));
    EXPECT_TRUE(std::equal(s.current.begin(), s.current.end(), c.currentSamples.get()));
    EXPECT_TRUE(std::equal(s.voltage.begin(), s.voltage.end(), c.voltageSamples.get()));
    EXPECT_TRUE(std::equal(s.digital.begin(), s.digital.end(), c.digitalSamples.get()));
}

}  // namespace

// Export, load, export again: the two files are the bytes the layout gives, and the engine holds
// the file's samples, scales, scale words and block statistics.
TEST(CaptureFile, RoundTripIsByteExact) {
    TempDir dir;
    const Samples s = Random(5000, 1);
    Capture first;
    // Five blocks of 1000 samples each, as the statistics loop below assumes.
    Fill(first, 5,
         Made{[&](int32_t i) { return s.current[i]; }, [&](int32_t i) { return s.voltage[i]; },
              [&](int32_t i) { return s.digital[i]; }},
         0.01, 0.001221);
    // A last report of 100 means the export ran to its end.
    ASSERT_EQ(Export(first, dir.File("a.cap")), 100);
    const Bytes expected = BuildFile(0.01, 0.001221, s.current, s.voltage, s.digital);
    ASSERT_EQ(ReadBytes(dir.File("a.cap")), expected);

    Capture second;
    // valid is cleared first, so the check after the load shows that LoadFile set it.
    second.valid = false;
    ASSERT_TRUE(second.LoadFile(dir.File("a.cap")));
    EXPECT_TRUE(second.valid);
    EXPECT_EQ(second.GetStatusText(), "Idle");
    EXPECT_EQ(second.blockCount, 5);
    ExpectHolds(second, s);
    EXPECT_EQ(second.currentScale, 0.01);
    EXPECT_EQ(second.voltageScale, 0.001221);
    const ScaleConfig& words = second.Device()->GetData()->mt301.Image();
    // The words come out as the current scale times 100000 and the voltage scale times 1000000, so
    // 0.01 gives 1000 and 0.001221 gives 1221.
    EXPECT_EQ(words.current_scale, 1000);
    EXPECT_EQ(words.voltage_scale_5v, 1221);
    for (int32_t b = 0; b < 5; ++b) {
        // max starts at 0, not INT32_MIN, so a block's expected maximum is never below 0. Block 1
        // is all negative, which makes its expected maximum 0.
        int32_t min = INT32_MAX, max = 0;
        int64_t sum = 0;
        for (int32_t i = b * 1000; i < b * 1000 + 1000; ++i) {
            min = std::min(min, s.current[i]);
            max = std::max(max, s.current[i]);
            sum += s.current[i];
        }
        EXPECT_EQ(second.blockMinima[b], min);
        EXPECT_EQ(second.blockMaxima[b], max);
        // Integer division truncates toward zero, so for a negative sum the expected average
        // rounds up.
        EXPECT_EQ(second.blockAverages[b], sum / 1000);
        EXPECT_GE(second.blockMaxima[b], 0);
    }
    EXPECT_EQ(second.blockMaxima[1], 0);
    EXPECT_EQ(second.overallMin, *std::min_element(s.current.begin(), s.current.end()));
    EXPECT_EQ(second.overallMax, *std::max_element(s.current.begin(), s.current.end()));

    // A capture loaded from a file exports the very same bytes as the one filled in memory.
    ASSERT_EQ(Export(second, dir.File("b.cap")), 100);
    EXPECT_EQ(ReadBytes(dir.File("b.cap")), expected);
}

// Every damaged or foreign file is refused with "Invalid File Format", and the capture held
// before stays as it was: samples, scales, the facade's scale words and valid.
TEST(CaptureFile, DamagedFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    const Samples good = Random(2000, 2);
    const Bytes file = BuildFile(0.01, 0.001221, good.current, good.voltage, good.digital);
    // Offset of the first current sample. With 2000 samples the voltage array starts at 8025, the
    // digital array at 16025, the last digital byte is at 18024, and the checksum takes 18025 to
    // 18028.
    const size_t samples = 25;
    struct Case {
        const char* what;
        std::function<Bytes()> bytes;
    };
    // No case reseals here. The version and length-field cases still carry a matching checksum,
    // because bytes 0 to 4 are outside the sum. Every other changed byte leaves the checksum
    // stale.
    auto changed = [&](size_t at, uint8_t value, bool reseal) {
        return [=] {
            Bytes b = file;
            b[at] = value;
            if (reseal)
                Reseal(b);
            return b;
        };
    };
    // The header is written with the given values and then padded with zeros or cut to size, so
    // size 29 leaves exactly four bytes for the checksum. Resealing makes the checksum match, so
    // only the header values can cause a refusal.
    auto withHeader = [&](double cs, double vs, int32_t n, uint32_t length, size_t size) {
        return [=] {
            Bytes b = {1};
            Put(b, length);
            Put(b, cs);
            Put(b, vs);
            Put(b, n);
            b.resize(size, 0);
            Reseal(b);
            return b;
        };
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"version 2", changed(0, 2, false)},
        {"length field one more", changed(1, static_cast<uint8_t>(file[1] + 1), false)},
        {"a current byte", changed(samples + 7, static_cast<uint8_t>(file[samples + 7] ^ 0x10), false)},
        {"a voltage byte",
         changed(samples + 8000 + 3, static_cast<uint8_t>(file[samples + 8003] + 1), false)},
        {"a digital byte",
         changed(samples + 16000 + 1999, static_cast<uint8_t>(file[samples + 17999] + 1), false)},
        {"a scale byte", changed(9, static_cast<uint8_t>(file[9] + 1), false)},
        {"the checksum", changed(file.size() - 1, static_cast<uint8_t>(file.back() + 1), false)},
        {"cut short", [&] { return Bytes(file.begin(), file.end() - 1); }},
        {"a byte too many",
         [&] {
             Bytes b = file;
             b.push_back(0);
             return b;
         }},
        {"header only", [&] { return Bytes(file.begin(), file.begin() + 25); }},
        {"empty", [] { return Bytes(); }},
        {"29 bytes claiming 100 million samples", withHeader(0.01, 0.001, 100000000, 900000020, 29)},
        {"1500 samples", withHeader(0.01, 0.001, 1500, 9 * 1500 + 20, 9 * 1500 + 29)},
        {"no samples", withHeader(0.01, 0.001, 0, 20, 29)},
        {"negative count", withHeader(0.01, 0.001, -1000, 9u * 1000 + 20, 9 * 1000 + 29)},
        {"current scale 0", withHeader(0, 0.001, 1000, 9020, 9029)},
        {"current scale NaN", withHeader(nan, 0.001, 1000, 9020, 9029)},
        {"current scale infinite", withHeader(inf, 0.001, 1000, 9020, 9029)},
        {"voltage scale negative", withHeader(0.01, -0.001, 1000, 9020, 9029)},
        {"voltage scale 0", withHeader(0.01, 0, 1000, 9020, 9029)},
        // Valid scales whose scale word the facade's table cannot hold.
        {"current scale 1e-9 (word 0)", withHeader(1e-9, 0.001, 1000, 9020, 9029)},
        {"current scale word rounding to 0", withHeader(4.9e-6, 0.001, 1000, 9020, 9029)},
        {"current scale word rounding to 65536", withHeader(0.655356, 0.001, 1000, 9020, 9029)},
        {"current scale 0.7 (word 70000)", withHeader(0.7, 0.001, 1000, 9020, 9029)},
        {"voltage scale 1e-9 (word 0)", withHeader(0.01, 1e-9, 1000, 9020, 9029)},
        {"voltage scale word rounding to 0", withHeader(0.01, 4.9e-7, 1000, 9020, 9029)},
        {"voltage scale word rounding to 65536", withHeader(0.01, 0.0655356, 1000, 9020, 9029)},
        {"voltage scale 0.07 (word 70000)", withHeader(0.01, 0.07, 1000, 9020, 9029)},
    };
    Capture c;
    const Samples held = Random(3000, 3);
    Fill(c, 3,
         Made{[&](int32_t i) { return held.current[i]; }, [&](int32_t i) { return held.voltage[i]; },
              [&](int32_t i) { return held.digital[i]; }},
         0.005, 0.002442);
    // The words are set by hand to match the held scales: 0.005 times 100000 is 500, and 0.002442
    // times 1000000 is 2442. A refused load must leave them as they are.
    ScaleConfig& words = c.Device()->GetData()->mt301.Image();
    words.current_scale = 500;
    words.voltage_scale_5v = 2442;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = dir.File("bad.cap");
        WriteBytes(path, k.bytes());
        EXPECT_FALSE(c.LoadFile(path));
        EXPECT_EQ(c.GetStatusText(), "Invalid File Format");
        // A refused file does not clear valid.
        EXPECT_TRUE(c.valid);
        ExpectHolds(c, held);
        EXPECT_EQ(c.currentScale, 0.005);
        EXPECT_EQ(c.voltageScale, 0.002442);
        EXPECT_EQ(words.current_scale, 500);
        EXPECT_EQ(words.voltage_scale_5v, 2442);
    }
    // The second path is the directory itself, which cannot be read as a capture file. For these
    // two only the return value and the held samples are checked.
    for (const std::string& path : {dir.File("missing.cap"), dir.Path()}) {
        EXPECT_FALSE(c.LoadFile(path)) << path;
        ExpectHolds(c, held);
    }

    // A good file after a refused one: loaded, and the text of the refusal stays.
    WriteBytes(dir.File("good.cap"), file);
    ASSERT_TRUE(c.LoadFile(dir.File("good.cap")));
    ExpectHolds(c, good);
    // 2000 samples make two blocks.
    EXPECT_EQ(c.blockCount, 2);
    // A successful load does not reset the status text left by the last refusal.
    EXPECT_EQ(c.GetStatusText(), "Invalid File Format");
}

// The scale words at the ends of what the table holds are loaded, rounded to nearest.
TEST(CaptureFile, ScaleWordsAtTheirLimits) {
    TempDir dir;
    const Samples s = Random(1000, 4);
    struct Case {
        double currentScale, voltageScale;
        uint16_t currentWord, voltageWord;
    };
    // Worked rounding: 6e-6 gives 0.6, which rounds to 1; 0.0123456 gives 1234.56, which rounds to
    // 1235; and 0.0024424 gives 2442.4, which rounds to 2442. In the refused cases above, 4.9e-6
    // gives 0.49, which rounds to 0, and 0.655356 gives 65535.6, which rounds to 65536.
    for (const Case& k : {Case{6e-6, 0.001221, 1, 1221}, Case{0.65535, 0.001221, 65535, 1221},
                          Case{0.0123456, 0.001221, 1235, 1221}, Case{0.01, 6e-7, 1000, 1},
                          Case{0.01, 0.065535, 1000, 65535}, Case{0.01, 0.0024424, 1000, 2442}}) {
        SCOPED_TRACE(testing::Message() << k.currentScale << " " << k.voltageScale);
        WriteBytes(dir.File("a.cap"),
                   BuildFile(k.currentScale, k.voltageScale, s.current, s.voltage, s.digital));
        // A fresh Capture for each case, so no word from an earlier load can make a check pass.
        Capture c;
        ASSERT_TRUE(c.LoadFile(dir.File("a.cap")));
        EXPECT_EQ(c.currentScale, k.currentScale);
        EXPECT_EQ(c.voltageScale, k.voltageScale);
        EXPECT_EQ(c.Device()->GetData()->mt301.Image().current_scale, k.currentWord);
        EXPECT_EQ(c.Device()->GetData()->mt301.Image().voltage_scale_5v, k.voltageWord);
    }
}
