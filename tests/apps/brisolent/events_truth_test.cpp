// Event processing of a capture taken from the simulated device's synthetic signal, against the
// simulator's ground truth: its exact oracle over the noise-free signal (every event, with the
// start moved back by the start hold), with the device's own test configuration read over the link.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture_rig.h"
#include "device/kvan_data.h"
#include "kvan/kvan.h"
#include "processing.h"
#include "sim/detector.h"
#include "sim/synthetic_signal.h"

namespace {

using brisolent::Processing;
using brisolenttest::CaptureRig;

std::string Describe(uint64_t start, uint32_t duration, uint32_t consumption, int category) {
    std::ostringstream out;
    out << "{start " << start << ", " << duration << " us, " << consumption << " nA.s, category " << category
        << "}";
    return out.str();
}

TEST(EventsGroundTruth, CaptureOfTheSyntheticSignalListsTheOraclesEvents) {
    constexpr int kBlocks = 8000;  // 8 s
    sim::SyntheticParams quiet;
    quiet.noiseNa = 0;
    quiet.voltageNoiseMv = 0;
    sim::SimConfig config;
    config.seed = 31337;
    CaptureRig rig(std::make_unique<sim::SyntheticSignal>(config.seed, quiet), config);
    rig.Configure(kBlocks);
    ASSERT_EQ(rig.capture->RunCapture(), "");
    ASSERT_EQ(rig.capture->GetCapturedLength(), kBlocks);

    // The configuration the device holds, as the configuration dialog reads it.
    Kvan& kvan = *rig.capture->GetKvan();
    ASSERT_TRUE(rig.capture->Connect());
    kvan.GetData()->mt304.Read();
    kvan.GetData()->mt305.Read();
    kvan.GetProtocol()->Close();

    Processing processing(rig.capture.get());
    processing.FindEvents();
    const uint64_t samples = uint64_t(kBlocks) * 1000;
    const std::vector<sim::DetectedEvent> oracle = rig.device->OracleEvents(samples);
    const uint32_t startHold = kvan.GetData()->mt304.Image().start_hold;
    std::vector<std::string> expected, actual;
    for (const sim::DetectedEvent& e : oracle)
        expected.push_back(Describe(e.detection - startHold, e.duration, e.consumption, e.category));
    for (const Processing::Event& e : processing.Events())
        actual.push_back(Describe(uint64_t(e.start), uint32_t(e.duration), e.consumption, e.category));
    EXPECT_EQ(actual, expected);
    EXPECT_GT(expected.size(), 40u);  // wake-ups, sensor reads and radio transmissions

    // The names come from the device's descriptions.
    bool named = false;
    for (const Processing::Event& e : processing.Events())
        if (e.category == 1)
            named = processing.GetCategoryName(1) == sim::DefaultCategoryName(0);
    EXPECT_TRUE(named);
}

}  // namespace
