// The engine's measurements and buffer sizing, without a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "capture.h"
#include "engine_fill.h"

using pellicorn::Capture;
using pellicorn_test::Fill;
using pellicorn_test::Made;

namespace {

Made Ramp() {
    Made m;
    m.current = [](int32_t i) { return i % 3 == 0 ? -i : i; };
    return m;
}

}  // namespace

// Ranges reaching past the capture are cut to it, so a sum over [0, sampleCount] reads nothing
// beyond the array; empty ranges give the Part's values.
TEST(CaptureMeasurements, MinMaxAndConsumptionStayWithinTheCapture) {
    Capture c;
    Fill(c, 1, Ramp(), 0.5);
    int64_t whole = 0;
    for (int32_t i = 0; i < 1000; ++i)
        whole += c.currentSamples[i];

    EXPECT_DOUBLE_EQ(c.GetConsumption(0, c.sampleCount - 1), whole / 1e6 * 0.5);
    EXPECT_DOUBLE_EQ(c.GetConsumption(0, c.sampleCount), whole / 1e6 * 0.5) << "one past the end";
    EXPECT_DOUBLE_EQ(c.GetConsumption(-50, INT32_MAX), whole / 1e6 * 0.5);
    EXPECT_DOUBLE_EQ(c.GetConsumption(5, 5), 5 / 1e6 * 0.5) << "one sample";
    EXPECT_EQ(c.GetConsumption(6, 5), 0);
    EXPECT_EQ(c.GetConsumption(2000, 3000), 0);

    int32_t min = 0;
    int32_t max = 0;
    c.GetMinMax(7, 7, min, max);
    EXPECT_EQ(min, INT32_MAX);
    EXPECT_EQ(max, INT32_MIN);
    c.GetMinMax(-10, 5000, min, max);
    EXPECT_EQ(min, -999);
    EXPECT_EQ(max, 998);
    c.GetMinMax(1, 3, min, max);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 2);
}

// The same length changes nothing, not even valid; a length outside 1 .. kMaxBlocks is refused;
// another length sizes all six arrays together.
TEST(CaptureMeasurements, SetBufferSize) {
    Capture c;
    EXPECT_EQ(c.sampleCount, 1000000) << "one second after construction";
    Fill(c, 3, Ramp());
    const int32_t* samples = c.currentSamples.get();
    EXPECT_TRUE(c.SetBufferSize(3));
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.currentSamples.get(), samples);
    EXPECT_EQ(c.currentSamples[4], 4);

    for (int32_t bad : {0, -1, Capture::kMaxBlocks + 1, INT32_MAX}) {
        EXPECT_FALSE(c.SetBufferSize(bad)) << bad;
        EXPECT_EQ(c.blockCount, 3);
        EXPECT_EQ(c.currentSamples.get(), samples);
    }

    ASSERT_TRUE(c.SetBufferSize(5));
    EXPECT_EQ(c.sampleCount, 5000);
    EXPECT_EQ(c.blockCount, 5);
    EXPECT_EQ(c.blockArrayLength, 5);
    c.currentSamples[4999] = c.voltageSamples[4999] = c.digitalSamples[4999] = 1;
    c.blockAverages[4] = c.blockMaxima[4] = c.blockMinima[4] = 1;
}

// The overview's range spans at least the counts of 5 uA either side of its middle; worked out in
// 64 bits and kept within int32, so neither a tiny scale nor counts near the int32 limits wrap it.
TEST(CaptureMeasurements, OverviewRangeIsWidenedWithinInt32) {
    struct Case {
        const char* what;
        double scale;
        int32_t min, max;
        int32_t widenedMin, widenedMax;
    };
    const Case cases[] = {
        {"flat", 0.001, 1000, 1000, -4000, 6000},
        {"wide enough already", 0.001, -20000, 30000, -20000, 30000},
        {"narrower than 10 uA", 0.001, 0, 8000, -1000, 9000},
        {"5 uA less than a count", 10, 7, 7, 7, 7},
        {"tiny scale", 1e-9, 1000, 1000, 1000 - INT32_MAX, INT32_MAX},
        {"tiny scale, negative counts", 1e-9, INT32_MIN, 0, INT32_MIN, INT32_MAX / 2},
        {"near the top", 0.001, INT32_MAX - 10, INT32_MAX - 10, INT32_MAX - 5010, INT32_MAX},
        {"the whole int32 range", 0.001, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Capture c;
        c.currentScale = k.scale;
        c.overallMin = k.min;
        c.overallMax = k.max;
        c.WidenOverviewRange();
        EXPECT_EQ(c.overallMin, k.widenedMin);
        EXPECT_EQ(c.overallMax, k.widenedMax);
    }
}
