// The CSV export of a capture without a device: the text a capture gives (header, rows, line ends) for each
// choice of range and columns, and the worker's interruption and failure, which leave no file.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "capture_pattern.h"
#include "csv_export.h"
#include "save_csv_worker.h"
#include "support/temp_dir.h"

namespace {

using brisolent::Capture;
using brisolent::ExportOptions;
using brisolent::SaveCSVWorker;
using brisolenttest::Pattern;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows as printf writes them, one call per row: the reference the export must equal.
std::string ReferenceRows(const Pattern& p, int first, int count) {
    std::string text;
    char row[256];
    for (int i = first; i < first + count; ++i) {
        const uint8_t d = p.digital[size_t(i)];
        snprintf(row, sizeof row, "%.3f, %.3f, %.4f, %d, %d, %d, %d", i / 1000.0,
                 p.current[size_t(i)] * p.source.currentScale,
                 p.voltage[size_t(i)] * p.source.voltageScale / 1000.0, d & 8, d & 4, d & 2, d & 1);
        text += row;
        if (i + 1 < first + count)
            text += "\r\n";
    }
    return text;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the worker reports for a range of count rows: a value for every 500 rows when it changes,
// below 100, then 100.
std::vector<int> Steps(int count) {
    std::vector<int> steps;
    for (int done = 500; done - 500 < count; done += 500) {
        const int percent = int(int64_t(std::min(done, count)) * 100 / count);
        if (percent < 100 && (steps.empty() || steps.back() != percent))
            steps.push_back(percent);
    }
    steps.push_back(100);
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

struct WorkerRun {
    std::vector<int> progress;
    QString error;
};

// Runs the worker on a thread of its own; with interruptAt, the thread is asked to stop once a
// report reaches that value.
WorkerRun Export(Capture* capture, const ExportOptions& options, const std::string& path,
                 int interruptAt = -1) {
    WorkerRun run;
    QThread thread;
    auto* worker = new SaveCSVWorker(capture, options, QString::fromStdString(path));
    worker->moveToThread(&thread);
    QObject::connect(worker, &SaveCSVWorker::SetProgress, worker, [&run, interruptAt](int p) {
        run.progress.push_back(p);
        if (interruptAt >= 0 && p >= interruptAt)
            QThread::currentThread()->requestInterruption();
    });
    QObject::connect(worker, &SaveCSVWorker::Error, worker,
                     [&run](const QString& text) { run.error = text; });
    QObject::connect(worker, &SaveCSVWorker::finished, worker, [worker] {
        worker->deleteLater();
        QThread::currentThread()->quit();
    });
    QObject::connect(&thread, &QThread::started, worker, &SaveCSVWorker::DoWork);
    thread.start();
    thread.wait();
    return run;
}

class CsvExportTest : public ::testing::Test {
protected:
    void Hold(const Pattern& pattern) {
        pattern.Write(dir.File("source.cap"));
        ASSERT_TRUE(capture.LoadFile(dir.File("source.cap")));
    }

    // A capture of random samples over many pieces of the export, and a current scale with many
    // digits.
    void HoldRandom(int blocks) {
        Pattern pattern(blocks, 0, 0.0123456789, 1.2207);
        std::mt19937 random(blocks);
        for (size_t i = 0; i < pattern.current.size(); ++i) {
            pattern.current[i] = int32_t(random());
            pattern.voltage[i] = int32_t(random() % 4096);
            pattern.digital[i] = uint8_t(random() % 16);
        }
        Hold(pattern);
    }

    TempDir dir;
    Capture capture;
};

TEST_F(CsvExportTest, AllOfATwoBlockCaptureIsHeaderAnd2000RowsWithoutAFinalLineEnd) {
    const Pattern pattern(2, 5, 0.0123, 1.2207);
    Hold(pattern);
    ExportOptions all;
    all.count = 2000;
    const WorkerRun run = Export(&capture, all, dir.File("all.csv"));
    EXPECT_EQ(run.progress, (std::vector<int>{25, 50, 75, 100}));
    const std::string text = Contents(dir.File("all.csv"));
    const std::string header =
        "Time (ms), Current(uA), Voltage(V), Digital 1, Digital 2, Digital 3, Digital 4\r\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(header.size()), ReferenceRows(pattern, 0, 2000));
    // What the reference makes of the first rows and the last, spelled out.
    EXPECT_EQ(text.substr(header.size(), 48), "0.000, -6.088, 0.0061, 0, 4, 0, 1\r\n0.001, -6.002");
    EXPECT_EQ(text.substr(text.rfind("\r\n") + 2, 6), "1.999,");
    EXPECT_NE(text.back(), '\n');
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 2000u);  // the header's and one after every row but the last
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

TEST_F(CsvExportTest, ColumnsAndRangesGiveTheirText) {
    Pattern pattern(2, 0);
    pattern.digital[1234] = 15;
    pattern.current[1234] = 1000;
    Hold(pattern);
    auto only = [](uint8_t ExportOptions::*field) {
        ExportOptions o;
        o.time = o.current = o.voltage = o.digital1 = o.digital2 = o.digital3 = o.digital4 = 0;
        o.*field = 1;
        return o;
    };
    struct Case {
        const char* name;
        ExportOptions options;
        int first, count;
        std::string expected;
    };
    const Case cases[] = {
        {"Digital 1 of a byte of 15", only(&ExportOptions::digital1), 1234, 1, "Digital 1\r\n8"},
        {"Digital 4 of a byte of 15", only(&ExportOptions::digital4), 1234, 1, "Digital 4\r\n1"},
        {"current alone", only(&ExportOptions::current), 1234, 2, "Current(uA)\r\n1.000\r\n8.145"},
        {"time alone", only(&ExportOptions::time), 1998, 5, "Time (ms)\r\n1.998\r\n1.999"},  // cut at the end
        {"an empty range", ExportOptions(), 10, 0,
         std::string("Time (ms), Current(uA), Voltage(V), Digital 1, ")
             .append("Digital 2, Digital 3, Digital 4\r\n")},
        {"no selection", only(&ExportOptions::time), -1, -1, "Time (ms)\r\n"},
    };
    for (const Case& c : cases) {
        ExportOptions options = c.options;
        options.first = c.first;
        options.count = c.count;
        const WorkerRun run = Export(&capture, options, dir.File("part.csv"));
        EXPECT_EQ(run.progress.back(), 100) << c.name;
        EXPECT_EQ(Contents(dir.File("part.csv")), c.expected) << c.name;
    }
}

TEST_F(CsvExportTest, InterruptedOrFailedExportLeavesNoFile) {
    Hold(Pattern(20, 3));
    ExportOptions all;
    all.count = 20000;
    const WorkerRun stopped = Export(&capture, all, dir.File("stopped.csv"), 5);
    EXPECT_EQ(stopped.progress, (std::vector<int>{2, 5, 100}));  // no chunk after the request
    EXPECT_TRUE(stopped.error.isEmpty());

    const WorkerRun failed = Export(&capture, all, dir.File("missing/failed.csv"));
    EXPECT_EQ(failed.progress, std::vector<int>{-1});
    EXPECT_TRUE(failed.error.contains("Could not create CSV file")) << failed.error.toStdString();

    // Nothing but the capture file is left, not even a temporary file.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"source.cap"});
}

// The export formats pieces of the text on helper threads while it writes: the file is what the
// formatter gives for the whole range in one call, and the progress comes as for one chunk after
// the other.
TEST_F(CsvExportTest, ExportOfManyPiecesEqualsThePlainFormatter) {
    HoldRandom(150);
    struct Case {
        int first, count;
        uint8_t digital;
    };
    for (const Case& c : {Case{0, 150000, 1}, Case{777, 123457, 0}, Case{149000, 5000, 1}}) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        ExportOptions options;
        options.first = c.first;
        options.count = c.count;
        options.digital1 = options.digital2 = options.digital3 = options.digital4 = c.digital;
        const WorkerRun run = Export(&capture, options, dir.File("many.csv"));
        const int rows = std::min(c.count, 150000 - c.first);
        EXPECT_EQ(run.progress, Steps(rows));
        std::string plain = brisolent::CsvHeader(options) + "\r\n";
        capture.WriteCSVRows(plain, c.first, rows, options);
        EXPECT_TRUE(Contents(dir.File("many.csv")) == plain);
    }
}

TEST_F(CsvExportTest, AnExportStoppedOrFailingMidwayLeavesNoFile) {
    HoldRandom(100);
    ExportOptions all;
    all.count = 100000;  // about 4.5 MB of text
    const std::vector<int> steps = Steps(all.count);

    const WorkerRun stopped = Export(&capture, all, dir.File("stopped.csv"), 50);
    std::vector<int> expected(steps.begin(), std::find(steps.begin(), steps.end(), 50) + 1);
    expected.push_back(100);
    EXPECT_EQ(stopped.progress, expected);
    EXPECT_TRUE(stopped.error.isEmpty());

    WorkerRun failed;
    {
        const FileSizeLimit limit(1 << 20);
        failed = Export(&capture, all, dir.File("failed.csv"));
    }
    ASSERT_FALSE(failed.progress.empty());
    EXPECT_EQ(failed.progress.back(), -1);
    failed.progress.pop_back();
    EXPECT_TRUE(std::is_sorted(failed.progress.begin(), failed.progress.end()));
    EXPECT_LT(failed.progress.size(), steps.size());
    EXPECT_TRUE(failed.error.contains("Could not write CSV file")) << failed.error.toStdString();

    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"source.cap"});
}

}  // namespace
