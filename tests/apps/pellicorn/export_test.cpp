// The export thread: CSV text, progress, stop and failure, for both file kinds.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "engine_fill.h"
#include "export_thread.h"
#include "support/temp_dir.h"

using pellicorn::Capture;
using pellicorn::ExportOptions;
using pellicorn::ExportThread;
using pellicorn_test::Fill;
using pellicorn_test::Made;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

ExportOptions All(int32_t start, int32_t count) {
    ExportOptions o;
    o.startSample = start;
    o.sampleCount = count;
    o.time = o.current = o.voltage = o.digital1 = o.digital2 = o.digital3 = o.digital4 = 1;
    return o;
}

// Runs one export to its end, with a hook called on the export thread after each report.
std::vector<int32_t> Export(int32_t mode, const Capture& c, const ExportOptions& options,
                            const std::string& path,
                            const std::function<void(ExportThread&, int32_t)>& hook = nullptr) {
    std::vector<int32_t> reports;
    ExportThread* self = nullptr;
    ExportThread thread(mode, &c, options, path, [&](int32_t v) {
        reports.push_back(v);
        if (hook)
            hook(*self, v);
    });
    self = &thread;
    thread.Start();
    thread.Join();
    return reports;
}

// Random samples over many pieces of the export, and scales with many digits.
void Random(Capture& c, int32_t blocks) {
    std::mt19937 random(static_cast<uint32_t>(blocks));
    Made m;
    m.current = [&](int32_t) { return static_cast<int32_t>(random()); };
    m.voltage = [&](int32_t) { return static_cast<int32_t>(random() % 4096); };
    m.digital = [&](int32_t) { return static_cast<uint8_t>(random() % 16); };
    Fill(c, blocks, m, 0.0123456789, 0.00122137);
}

// What the thread reports for count rows: (rows written x 100) / count after every 500 rows but
// the last, then 100 twice.
std::vector<int32_t> Steps(int64_t count) {
    std::vector<int32_t> steps;
    for (int64_t done = 500; done < count; done += 500)
        steps.push_back(static_cast<int32_t>(done * 100 / count));
    steps.insert(steps.end(), count > 0 ? 2 : 1, 100);
    return steps;
}

// Files of this process are cut at `bytes`: a write beyond fails (EFBIG) instead of raising a
// signal. The limit and the signal's handling are restored at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    sighandler_t m_handler;
};

// Three samples around a block boundary with known values.
void Known(Capture& c) {
    Made m;
    m.current = [](int32_t i) { return i == 999 ? 1234 : i == 1000 ? -5 : 1500000; };
    m.voltage = [](int32_t i) { return i == 999 ? 4095 : i == 1000 ? 0 : 2703; };
    m.digital = [](int32_t i) -> uint8_t { return i == 999 ? 0xA : i == 1000 ? 0x5 : 0xF; };
    Fill(c, 2, m, 0.001, 0.001221);
}

}  // namespace

// The text of a small export, all columns and a few choices of them.
TEST(CaptureExport, CsvText) {
    TempDir dir;
    Capture c;
    Known(c);
    struct Case {
        ExportOptions options;
        std::string text;
    };
    ExportOptions some = All(999, 3);
    some.time = some.voltage = some.digital1 = some.digital2 = some.digital3 = 0;
    ExportOptions lines = All(1000, 1);
    lines.time = lines.current = lines.voltage = 0;
    const Case cases[] = {
        {All(999, 3),
         "Time (ms), Current(uA), Voltage(V), Digital 1, Digital 2, Digital 3, Digital 4\r\n"
         "0.999, 1.234, 5.0000, 8, 0, 2, 0\r\n"
         "1.000, -0.005, 0.0000, 0, 4, 0, 1\r\n"
         "1.001, 1500.000, 3.3004, 8, 4, 2, 1"},
        {some, "Current(uA), Digital 4\r\n1.234, 0\r\n-0.005, 1\r\n1500.000, 1"},
        {lines, "Digital 1, Digital 2, Digital 3, Digital 4\r\n0, 4, 0, 1"},
        {All(5, 0), "Time (ms), Current(uA), Voltage(V), Digital 1, Digital 2, Digital 3, Digital 4\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const std::vector<int32_t> reports = Export(ExportThread::kCsv, c, k.options, dir.File("out.csv"));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 100);
        EXPECT_EQ(ReadText(dir.File("out.csv")), k.text);
    }
}

// Rows written the fast way equal rows written with snprintf, over random counts and scales.
TEST(CaptureExport, RowsEqualPrintf) {
    std::mt19937 random(9);
    Capture c;
    Made m;
    m.current = [&](int32_t) { return static_cast<int32_t>(random()); };
    m.voltage = [&](int32_t) { return static_cast<int32_t>(random() % 4096); };
    m.digital = [&](int32_t) { return static_cast<uint8_t>(random() % 16); };
    Fill(c, 100, m, 0.0123456789, 0.00122137);
    std::string rows;
    c.WriteCSVRows(rows, 0, c.sampleCount, All(0, c.sampleCount));
    std::string expected;
    char line[512];
    for (int32_t i = 0; i < c.sampleCount; ++i) {
        const uint8_t d = c.digitalSamples[i];
        snprintf(line, sizeof line, "%.3f, %.3f, %.4f, %d, %d, %d, %d", i / 1000.0,
                 c.currentSamples[i] * c.currentScale, c.voltageSamples[i] * c.voltageScale, d & 8, d & 4,
                 d & 2, d & 1);
        expected += line;
        if (i + 1 < c.sampleCount)
            expected += "\r\n";
    }
    EXPECT_EQ(rows, expected);
}

// Progress: CSV by chunks of 500 rows, then 100 once more; a capture file below 95 while it is
// written, then 100 when it is in place.
TEST(CaptureExport, Progress) {
    TempDir dir;
    Capture c;
    Known(c);
    EXPECT_EQ(Export(ExportThread::kCsv, c, All(0, 1200), dir.File("a.csv")),
              (std::vector<int32_t>{41, 83, 100, 100}));
    const std::vector<int32_t> file =
        Export(ExportThread::kCaptureFile, c, ExportOptions(), dir.File("a.cap"));
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.back(), 100);
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        EXPECT_LT(file[i], 95);
        EXPECT_GE(file[i], i > 0 ? file[i - 1] : 0);
    }
}

// A stop request ends the export with -1 and no file, and leaves a file already at the target
// as it was.
TEST(CaptureExport, StopLeavesNoFile) {
    for (int32_t mode : {ExportThread::kCsv, ExportThread::kCaptureFile}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        Capture c;
        Known(c);
        auto stopAtFirst = [](ExportThread& t, int32_t) { t.SignalStop(); };
        std::vector<int32_t> reports = Export(mode, c, All(0, 2000), dir.File("out"), stopAtFirst);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports.back(), ExportThread::kStopped);
        EXPECT_TRUE(Files(dir.Path()).empty());

        std::ofstream(dir.File("old")) << "kept";
        reports = Export(mode, c, All(0, 2000), dir.File("old"), stopAtFirst);
        EXPECT_EQ(reports.back(), ExportThread::kStopped);
        EXPECT_EQ(ReadText(dir.File("old")), "kept");
        EXPECT_EQ(Files(dir.Path()).size(), 1u);
    }
}

// A file that cannot be written, or a range outside the capture, ends with the failure value and
// no file; a UTF-8 name is created as given.
TEST(CaptureExport, FailuresAndNames) {
    TempDir dir;
    Capture c;
    Known(c);
    for (int32_t mode : {ExportThread::kCsv, ExportThread::kCaptureFile}) {
        const std::vector<int32_t> reports = Export(mode, c, All(0, 10), dir.File("missing/out"));
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), ExportThread::kFailed) << mode;
    }
    for (const ExportOptions& range : {All(1999, 2), All(-1, 5), All(0, -1)}) {
        const std::vector<int32_t> reports = Export(ExportThread::kCsv, c, range, dir.File("range.csv"));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], ExportThread::kFailed);
    }
    EXPECT_TRUE(Files(dir.Path()).empty());

    EXPECT_EQ(Export(ExportThread::kCsv, c, All(0, 1), dir.File("\xce\xa9mega.csv")).back(), 100);
    EXPECT_EQ(Export(ExportThread::kCaptureFile, c, ExportOptions(), dir.File("\xce\xa9mega.cap")).back(),
              100);
    std::vector<std::string> names = Files(dir.Path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"\xce\xa9mega.cap", "\xce\xa9mega.csv"}));
}

// A file written whole that cannot take the target's place at the end (here the target is a
// folder) is a failure that no report of completion comes before.
TEST(CaptureExport, CompletionOnlyOnceTheFileIsInPlace) {
    TempDir dir;
    Capture c;
    Known(c);
    const std::string target = dir.File("taken");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    std::ofstream(target + "/inside") << "kept";
    for (int32_t mode : {ExportThread::kCsv, ExportThread::kCaptureFile}) {
        const std::vector<int32_t> reports = Export(mode, c, All(0, 2000), target);
        ASSERT_FALSE(reports.empty()) << mode;
        EXPECT_EQ(reports.back(), ExportThread::kFailed) << mode;
        EXPECT_EQ(std::count(reports.begin(), reports.end(), 100), 0) << mode;
    }
    EXPECT_EQ(Files(dir.Path()), std::vector<std::string>{"taken"});
}

// The rows are formatted in pieces on helper threads while the file is written: the file is what
// the formatter gives for the whole range in one call, and the progress comes as for one chunk
// after the other.
TEST(CaptureExport, ExportOfManyPiecesEqualsThePlainFormatter) {
    TempDir dir;
    Capture c;
    Random(c, 150);
    ExportOptions some = All(777, 123457);
    some.digital1 = some.digital2 = some.digital3 = some.digital4 = 0;
    for (const ExportOptions& options : {All(0, 150000), some, All(149000, 1000)}) {
        SCOPED_TRACE(testing::Message() << options.startSample << " + " << options.sampleCount);
        EXPECT_EQ(Export(ExportThread::kCsv, c, options, dir.File("many.csv")), Steps(options.sampleCount));
        std::string plain = pellicorn::CsvHeader(options) + "\r\n";
        c.WriteCSVRows(plain, options.startSample, options.sampleCount, options);
        EXPECT_TRUE(ReadText(dir.File("many.csv")) == plain);
    }
}

// Stopped halfway, or failing when the file cannot grow: no file, no 100, and the progress before
// the end climbs as it does in a whole export.
TEST(CaptureExport, AnExportStoppedOrFailingMidwayLeavesNoFile) {
    TempDir dir;
    Capture c;
    Random(c, 100);  // about 4.5 MB of text
    const std::vector<int32_t> steps = Steps(100000);

    auto stopAtHalf = [](ExportThread& t, int32_t v) {
        if (v >= 50)
            t.SignalStop();
    };
    std::vector<int32_t> reports =
        Export(ExportThread::kCsv, c, All(0, 100000), dir.File("stopped.csv"), stopAtHalf);
    std::vector<int32_t> expected(steps.begin(), std::find(steps.begin(), steps.end(), 50) + 1);
    expected.push_back(ExportThread::kStopped);
    EXPECT_EQ(reports, expected);

    {
        const FileSizeLimit limit(1 << 20);
        reports = Export(ExportThread::kCsv, c, All(0, 100000), dir.File("failed.csv"));
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), ExportThread::kFailed);
    reports.pop_back();
    EXPECT_GT(reports.size(), 0u);
    EXPECT_LT(reports.size(), steps.size());
    EXPECT_TRUE(std::equal(reports.begin(), reports.end(), steps.begin()));

    EXPECT_TRUE(Files(dir.Path()).empty());
}
