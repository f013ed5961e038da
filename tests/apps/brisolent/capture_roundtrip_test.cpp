// A triggered 60 s capture from the simulated device, saved and loaded back into another engine:
// every sample, both scales and the length come back as they were.
#include <gtest/gtest.h>

#include <cstring>

#include "capture_rig.h"
#include "save_capture_worker.h"
#include "support/temp_dir.h"

namespace {

using brisolent::Capture;
using brisolent::SaveCaptureWorker;
using brisolenttest::CaptureRig;
using brisolenttest::IndexSignal;
using brisolenttest::Line4From;
using brisolenttest::Line4Trigger;

// The trigger fires at stream sample 8,000,500, which is sample 500 of block 8000. By then the
// 6000-block pre-trigger ring has gone round.
TEST(CaptureRoundTrip, TriggeredSixtySecondCaptureSavesAndLoadsBackIdentical) {
    constexpr int kBlocks = 60000;
    constexpr int kPreTrigger = 6000;                // the position slider at 10 %
    constexpr uint64_t kFireAt = 8000 * 1000 + 500;  // after the ring went round
    CaptureRig rig(std::make_unique<IndexSignal>(Line4From(kFireAt)));
    rig.Configure(kBlocks, Line4Trigger(kPreTrigger));
    ASSERT_EQ(rig.capture->RunCapture(), "");
    const Capture& taken = *rig.capture;
    ASSERT_TRUE(taken.IsHeld());
    EXPECT_EQ(taken.GetCapturedLength(), kBlocks);
    // The offset is the trigger's index in the capture minus 6000 × 1000. Here 5,999,500 −
    // 6,000,000 = −500.
    EXPECT_EQ(taken.GetTriggerOffset(), 500 - 1000);
    // The capture starts at block 8000 − 6000 + 1 = 2001, so the trigger's own block is the last
    // of the 6000 pre-trigger blocks.
    EXPECT_EQ(rig.FirstMismatch((8000 - kPreTrigger + 1) * 1000ull, int64_t(kBlocks) * 1000), -1);

    TempDir dir;
    const QString path = QString::fromStdString(dir.File("sixty.cap"));
    SaveCaptureWorker worker(rig.capture.get(), path);
    int last = 0;
    QObject::connect(&worker, &SaveCaptureWorker::SetProgress, [&](int p) { last = p; });
    // DoWork runs on this thread. It reports 100 only after a complete write.
    worker.DoWork();
    ASSERT_EQ(last, 100);

    Capture loaded;
    ASSERT_TRUE(loaded.LoadFile(path.toStdString()));
    const size_t n = size_t(kBlocks) * 1000;
    EXPECT_EQ(loaded.GetCapturedLength(), kBlocks);
    // An exact comparison: the doubles stored in the file come back bit for bit.
    EXPECT_EQ(loaded.GetCurrentScale(), taken.GetCurrentScale());
    EXPECT_EQ(loaded.GetVoltageScale(), taken.GetVoltageScale());
    EXPECT_EQ(std::memcmp(loaded.GetCurrentSeries()->m_data, taken.GetCurrentSeries()->m_data, 4 * n), 0);
    EXPECT_EQ(std::memcmp(loaded.GetVoltageSeries()->m_data, taken.GetVoltageSeries()->m_data, 4 * n), 0);
    EXPECT_EQ(std::memcmp(loaded.GetDigitalSeries()->m_data, taken.GetDigitalSeries()->m_data, n), 0);
    // The loader rebuilds the per-block maxima from the samples. Each block has one 4-byte
    // summary, so the compare covers 4 × 60000 bytes.
    EXPECT_EQ(std::memcmp(loaded.GetCurrentSeries()->m_maximum->m_data,
                          taken.GetCurrentSeries()->m_maximum->m_data, 4 * size_t(kBlocks)),
              0);
}

}  // namespace
