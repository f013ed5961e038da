// The engine's side of capture files, without a device: loading into the containers (all or
// nothing), the scales it takes over, the containers it keeps or replaces, and the save worker.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture.h"
#include "capture_pattern.h"
#include "device/errors.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "kvan/capture_file.h"
#include "kvan/kvan.h"
#include "save_capture_worker.h"
#include "support/caught.h"
#include "support/temp_dir.h"

namespace {

using brisolent::Capture;
using brisolent::SaveCaptureWorker;
using brisolenttest::Pattern;

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(CaptureFileLoad, LoadHoldsTheFileWithItsScalesAndNoFilter) {
    TempDir dir;
    const Pattern pattern(3, 11, 0.0123456, 1.2207);
    pattern.Write(dir.File("a.cap"));
    Capture capture;
    int updates = 0;
    QObject::connect(&capture, &Capture::UpdateSeriesData, [&] { ++updates; });

    EXPECT_TRUE(capture.LoadFile(dir.File("a.cap")));
    EXPECT_TRUE(capture.IsHeld());
    EXPECT_EQ(capture.GetCaptureLength(), 3);
    EXPECT_EQ(capture.GetCapturedLength(), 3);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(pattern.HeldBy(capture));  // the 2 mA stretch is as stored
    EXPECT_TRUE(capture.GetCurrentSeries()->m_valid && capture.GetVoltageSeries()->m_valid &&
                capture.GetDigitalSeries()->m_valid);
    EXPECT_DOUBLE_EQ(capture.GetCurrentScale(), 0.0123456);
    EXPECT_DOUBLE_EQ(capture.GetVoltageScale(), 1.2207);
    EXPECT_DOUBLE_EQ(capture.GetCurrentSeries()->GetScale(), 0.0123456);
    EXPECT_DOUBLE_EQ(capture.GetVoltageSeries()->GetScale(), 1.2207);
    // The facade's scale words follow the file, rounded: event processing uses them.
    const ScaleConfig& scales = capture.GetKvan()->GetData()->mt301.Image();
    EXPECT_EQ(scales.current_scale, 1235);
    EXPECT_EQ(scales.voltage_scale_5v, 1221);
    // The summaries are those of the samples.
    EXPECT_EQ(capture.GetCurrentSeries()->m_maximum->m_data[0], 2400000);
    int minimum = 0, maximum = 0;
    capture.GetVoltageSeries()->GetMinMax(0, 2999, &minimum, &maximum);
    EXPECT_EQ(maximum, 2999 + 11);
}

// A file of the 1.1 capture program holds volts per count: it is held, shown and processed in
// millivolts per count, with the device's voltage word, and saved as a file of this program.
TEST(CaptureFileLoad, FileOfTheOneOneProgramIsHeldAndSavedInMillivolts) {
    TempDir dir;
    const Pattern pattern(2, 7, 0.001, 0.0012207);  // 3.3 V are 2703 counts
    pattern.Write(dir.File("v11.cap"));
    Capture capture;
    ASSERT_TRUE(capture.LoadFile(dir.File("v11.cap")));
    EXPECT_TRUE(pattern.HeldBy(capture));
    EXPECT_DOUBLE_EQ(capture.GetVoltageScale(), 1.2207);
    EXPECT_DOUBLE_EQ(capture.GetVoltageSeries()->GetScale(), 1.2207);
    EXPECT_EQ(capture.GetKvan()->GetData()->mt301.Image().voltage_scale_5v, 1221);

    SaveCaptureWorker(&capture, QString::fromStdString(dir.File("v20.cap"))).DoWork();
    const std::vector<char> saved = Bytes(dir.File("v20.cap"));
    ASSERT_EQ(saved.size(), 9u * 2000 + 29);
    double voltageScale = 0;
    std::memcpy(&voltageScale, saved.data() + 13, 8);
    EXPECT_DOUBLE_EQ(voltageScale, 1.2207);
    Capture again;
    ASSERT_TRUE(again.LoadFile(dir.File("v20.cap")));
    EXPECT_TRUE(pattern.HeldBy(again));
    EXPECT_DOUBLE_EQ(again.GetVoltageScale(), 1.2207);
}

// A held capture stays whole until a new file checked out: a refusal at the header or at the very
// end (the checksum, after every sample was read) changes nothing.
TEST(CaptureFileLoad, RefusedFileLeavesTheHeldCaptureAsItWas) {
    TempDir dir;
    const Pattern held(2, 3, 0.01, 1.0);
    held.Write(dir.File("held.cap"));
    const Pattern other(2, 5);
    other.Write(dir.File("good.cap"));
    std::vector<char> bytes = Bytes(dir.File("good.cap"));
    std::vector<char> lastByte = bytes;
    lastByte[bytes.size() - 5] ^= 1;  // the last digital sample
    WriteBytes(dir.File("checksum.cap"), lastByte);
    std::vector<char> version = bytes;
    version[0] = 2;
    WriteBytes(dir.File("version.cap"), version);
    WriteBytes(dir.File("short.cap"), std::vector<char>(bytes.begin(), bytes.begin() + 4));
    ASSERT_EQ(mkfifo(dir.File("fifo.cap").c_str(), 0600), 0);
    // Valid scales whose words, which event processing works with, would be 0 or saturate.
    Pattern(2, 5, 1e-6).Write(dir.File("tiny-scale.cap"));
    Pattern(2, 5, 0.7).Write(dir.File("large-scale.cap"));
    Pattern(2, 5, 0.01, 70.0).Write(dir.File("large-voltage-scale.cap"));

    const std::pair<const char*, const char*> cases[] = {
        {"checksum.cap", "Invalid file format"},    {"version.cap", "Invalid file format"},
        {"short.cap", "Invalid Capture file"},      {"fifo.cap", "Invalid Capture file"},
        {"missing.cap", "Invalid Capture file"},    {"tiny-scale.cap", "Invalid File Format"},
        {"large-scale.cap", "Invalid File Format"}, {"large-voltage-scale.cap", "Invalid File Format"},
    };
    Capture capture;
    ASSERT_TRUE(capture.LoadFile(dir.File("held.cap")));
    const CurrentSeries* containers = capture.GetCurrentSeries();
    int updates = 0;
    QObject::connect(&capture, &Capture::UpdateSeriesData, [&] { ++updates; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(Thrown([&] { capture.LoadFile(dir.File(c.first)); }), c.second);
        EXPECT_TRUE(capture.IsHeld());
        EXPECT_TRUE(held.HeldBy(capture));
        EXPECT_EQ(capture.GetCurrentSeries(), containers);
        EXPECT_TRUE(capture.GetCurrentSeries()->m_valid);
        EXPECT_DOUBLE_EQ(capture.GetCurrentScale(), 0.01);
        EXPECT_EQ(capture.GetKvan()->GetData()->mt301.Image().current_scale, 1000);
    }
    EXPECT_EQ(updates, 0);
}

// Containers: kept and refilled when nothing is held and the length matches; otherwise the file
// goes into new ones and their holders are told.
TEST(CaptureFileLoad, ContainersAreReusedOnlyWhenNothingIsHeld) {
    TempDir dir;
    const Pattern one(1000, 1);  // the engine's first length: 1000 blocks
    one.Write(dir.File("one.cap"));
    const Pattern two(1000, 2);
    two.Write(dir.File("two.cap"));
    const Pattern shortOne(4, 3);
    shortOne.Write(dir.File("short.cap"));
    Capture capture;
    capture.GetKvan()->GetData()->mt301.Image().current_scale = 77;
    int updates = 0;
    QObject::connect(&capture, &Capture::UpdateSeriesData, [&] { ++updates; });

    const CurrentSeries* first = capture.GetCurrentSeries();
    ASSERT_TRUE(capture.LoadFile(dir.File("one.cap")));
    EXPECT_EQ(capture.GetCurrentSeries(), first);
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(one.HeldBy(capture));

    ASSERT_TRUE(capture.LoadFile(dir.File("two.cap")));
    EXPECT_NE(capture.GetCurrentSeries(), first);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(two.HeldBy(capture));

    ASSERT_TRUE(capture.LoadFile(dir.File("short.cap")));
    EXPECT_EQ(capture.GetCaptureLength(), 4);
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(shortOne.HeldBy(capture));
}

// The length of the next capture leaves the held capture and its containers alone: the next
// capture makes containers of its length only when it replaces the held one.
TEST(CaptureFileLoad, LengthOfTheNextCaptureLeavesTheHeldCaptureAlone) {
    TempDir dir;
    const Pattern pattern(5, 1);
    pattern.Write(dir.File("a.cap"));
    Capture capture;
    ASSERT_TRUE(capture.LoadFile(dir.File("a.cap")));
    EXPECT_EQ(capture.GetCaptureLength(), 5);  // the file's
    int updates = 0;
    QObject::connect(&capture, &Capture::UpdateSeriesData, [&] { ++updates; });
    const CurrentSeries* containers = capture.GetCurrentSeries();

    for (int blocks : {5, 7, 100000}) {
        capture.SetCaptureLength(blocks, true);
        EXPECT_EQ(capture.GetCaptureLength(), blocks);
        EXPECT_EQ(capture.GetCurrentSeries(), containers);
        EXPECT_EQ(updates, 0);
        EXPECT_TRUE(capture.IsHeld());
        EXPECT_TRUE(pattern.HeldBy(capture));
        EXPECT_TRUE(capture.GetCurrentSeries()->m_valid);
    }

    EXPECT_THROW(capture.SetCaptureLength(0, true), KyException);
    EXPECT_THROW(capture.SetCaptureLength(Capture::kMaxLength * 3, true), KyException);
    EXPECT_EQ(capture.GetCaptureLength(), 100000);
}

// Runs a save worker on its own thread, as the export dialog does, and records what it reported.
struct SaveRun {
    SaveRun(Capture* capture, const std::string& path, int interruptAt = -1) {
        QThread thread;
        auto* worker = new SaveCaptureWorker(capture, QString::fromStdString(path));
        worker->moveToThread(&thread);
        QObject::connect(worker, &SaveCaptureWorker::SetProgress, worker, [&, interruptAt](int p) {
            progress.push_back(p);
            if (interruptAt >= 0 && p >= interruptAt)
                QThread::currentThread()->requestInterruption();
        });
        QObject::connect(worker, &SaveCaptureWorker::Error, worker,
                         [&](const QString& text) { error = text; });
        QObject::connect(worker, &SaveCaptureWorker::finished, worker, [&] {
            finished = true;
            worker->deleteLater();
            QThread::currentThread()->quit();
        });
        QObject::connect(&thread, &QThread::started, worker, &SaveCaptureWorker::DoWork);
        thread.start();
        thread.wait();
    }
    std::vector<int> progress;
    QString error;
    bool finished = false;
};

TEST(CaptureFileSave, SaveWritesTheHeldCaptureByteForByte) {
    TempDir dir;
    const Pattern pattern(3000, 9);  // 27 MB: several writes of 1 MiB
    pattern.Write(dir.File("source.cap"));
    Capture capture;
    ASSERT_TRUE(capture.LoadFile(dir.File("source.cap")));

    const SaveRun run(&capture, dir.File("copy.cap"));
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.error.isEmpty());
    EXPECT_EQ(Bytes(dir.File("copy.cap")), Bytes(dir.File("source.cap")));
    ASSERT_GT(run.progress.size(), 20u);
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_LT(run.progress[run.progress.size() - 2], 95);
    EXPECT_EQ(run.progress.back(), 100);
}

TEST(CaptureFileSave, InterruptedOrFailedSaveLeavesNoFile) {
    TempDir dir;
    const Pattern pattern(3000, 9);
    pattern.Write(dir.File("source.cap"));
    Capture capture;
    ASSERT_TRUE(capture.LoadFile(dir.File("source.cap")));

    // In the middle of the current samples (they are the first 44 % of the file).
    const SaveRun interrupted(&capture, dir.File("cut.cap"), 20);
    EXPECT_TRUE(interrupted.finished);
    EXPECT_EQ(interrupted.progress.back(), 100);
    EXPECT_TRUE(interrupted.error.isEmpty());

    const SaveRun failed(&capture, dir.File("missing/folder/x.cap"));
    EXPECT_TRUE(failed.finished);
    EXPECT_EQ(failed.progress, std::vector<int>{-1});
    EXPECT_FALSE(failed.error.isEmpty());

    Capture empty;  // nothing held
    const SaveRun nothing(&empty, dir.File("none.cap"));
    EXPECT_EQ(nothing.progress, std::vector<int>{-1});

    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"source.cap"});
    EXPECT_EQ(Bytes(dir.File("source.cap")).size(), 9u * 3000000 + 29);
}

}  // namespace
