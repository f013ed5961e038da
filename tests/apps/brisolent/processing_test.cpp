// Event processing of a held capture without a device: the rules on small hand-made signals, and the
// scan that passes over whole blocks by their summaries against the rules applied sample by sample.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "capture.h"
#include "device/kvan_data.h"
#include "device/layouts.h"
#include "kvan/capture_file.h"
#include "kvan/kvan.h"
#include "processing.h"
#include "support/temp_dir.h"

namespace {

using brisolent::Capture;
using brisolent::Processing;

// Current scale 0.001 uA per count: the file puts the word 100 into MT301, so the engine's default
// thresholds of 20000 and 10500 nA are 20000 and 10500 counts.
constexpr double kScale = 0.001;
constexpr int32_t kHigh = 10000000;  // 10 mA

class ProcessingTest : public ::testing::Test {
protected:
    ProcessingTest() : processing(&capture) {}

    // Holds a capture with these current counts (a whole number of blocks).
    void Hold(const std::vector<int32_t>& current) {
        std::vector<int32_t> voltage(current.size(), 100);
        std::vector<uint8_t> digital(current.size(), 0);
        CaptureFileSource source;
        source.currentScale = kScale;
        source.voltageScale = 1.2207;
        source.sampleCount = int64_t(current.size());
        source.current = current.data();
        source.voltage = voltage.data();
        source.digital = digital.data();
        ASSERT_EQ(WriteCaptureFile(dir.File("c.cap"), source), CaptureWriteResult::kWritten);
        ASSERT_TRUE(capture.LoadFile(dir.File("c.cap")));
    }
    TestConfig& Config() { return capture.GetKvan()->GetData()->mt304.Image(); }

    TempDir dir;
    Capture capture;
    Processing processing;
};

// The rules written out sample by sample over the whole capture, as the reference.
std::vector<Processing::Event> Reference(const std::vector<int32_t>& c, const TestConfig& config,
                                         uint16_t word) {
    const int32_t start = int32_t(int64_t(config.current_threshold) * 100 / word);
    const int32_t end = int32_t(int64_t(config.current_threshold_low) * 100 / word);
    std::vector<Processing::Event> events;
    bool in = false;
    uint32_t hold = 0;
    int64_t at = 0, sum = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        if (in) {
            sum += c[i];
            hold = c[i] < end ? hold + 1 : 0;
            if (hold > config.filter_time) {
                in = false;
                hold = 0;
                const uint64_t f = uint64_t(sum) * word / 100000000u;
                if (sum >= 0 && f >= config.consumption_threshold) {
                    const int64_t s = at - config.start_hold;
                    const int64_t d = int64_t(i) - config.filter_time - s;
                    events.push_back({int32_t(s), int32_t(d), uint32_t(f),
                                      FindCategory(config, uint32_t(f), uint32_t(d))});
                }
            }
        } else {
            hold = c[i] >= start ? hold + 1 : 0;
            if (hold > config.start_hold) {
                in = true;
                at = int64_t(i);
                sum = 0;
                hold = 0;
            }
        }
    }
    return events;
}

std::string Describe(const std::vector<Processing::Event>& events) {
    std::string text;
    for (const auto& e : events)
        text += "{" + std::to_string(e.start) + " " + std::to_string(e.duration) + " " +
                std::to_string(e.consumption) + " " + std::to_string(e.category) + "}";
    return text;
}

TEST_F(ProcessingTest, PulseIsListedFromItsStartWithItsLengthAndCategory) {
    std::vector<int32_t> current(3000, 0);
    for (int i = 1000; i < 1030; ++i)
        current[size_t(i)] = kHigh;
    // A pulse still going on at the end of the capture is not listed.
    for (int i = 2900; i < 3000; ++i)
        current[size_t(i)] = kHigh;
    Hold(current);
    Config().num_event_types = 2;
    Config().event[0] = {1, {}, 0, 100, 0, 1000};      // less charge
    Config().event[1] = {1, {}, 100, 1000, 20, 1000};  // this one
    std::strcpy(capture.GetKvan()->GetData()->mt305.Image().description[1], "Radio");

    processing.FindEvents();
    ASSERT_EQ(processing.Events().size(), 1u) << Describe(processing.Events());
    const Processing::Event e = processing.Events()[0];
    EXPECT_EQ(e.start, 1000);
    EXPECT_EQ(e.duration, 30);
    EXPECT_EQ(e.consumption, 260u);  // 26 samples after the detection x 10 mA
    EXPECT_EQ(e.category, 2);
    EXPECT_EQ(processing.GetCategoryName(2), "Radio");
    EXPECT_EQ(processing.GetCategoryName(0), "Uncategorized");
    EXPECT_EQ(processing.GetCategoryName(17), "Uncategorized");

    // The same capture scanned again lists the same events; a reset empties the list.
    processing.FindEvents();
    EXPECT_EQ(Describe(processing.Events()), "{1000 30 260 2}");
    processing.Reset();
    EXPECT_TRUE(processing.Events().empty());

    // Without a current scale word both levels are 0.
    capture.GetKvan()->GetData()->mt301.Image().current_scale = 0;
    processing.Reset();
    EXPECT_EQ(processing.StartLevel(), 0);
    EXPECT_EQ(processing.EndLevel(), 0);
}

// Long events, events across block boundaries, quiet blocks, noise around the levels, negative
// stretches and events below the consumption threshold: the scan by blocks lists what the plain
// rules list.
TEST_F(ProcessingTest, BlockScanListsWhatTheRulesListSampleBySample) {
    std::mt19937 random(99);
    std::vector<int32_t> current(1000000, 0);
    size_t i = 0;
    while (i < current.size()) {
        const uint32_t kind = random() % 6;
        const size_t lengths[6][2] = {{2000, 10000}, {0, 3000}, {1, 60}, {1, 60}, {1, 400}, {1000, 4000}};
        size_t length = lengths[kind][0] + random() % lengths[kind][1];
        if (random() % 2)  // ends on a block boundary, where the scan takes over from the summaries
            length += 1000 - (i + length) % 1000;
        for (size_t k = 0; k < length && i < current.size(); ++k, ++i) {
            switch (kind) {
                case 0:  // a long event, dipping below the end level now and then
                    current[i] = random() % 3000 == 0 ? 5000 : kHigh / 10 + int32_t(random() % 1000000);
                    break;
                case 1:  // a steady one
                    current[i] = kHigh / 10;
                    break;
                case 2:  // noise around both levels
                    current[i] = 5000 + int32_t(random() % 20000);
                    break;
                case 3:  // below zero
                    current[i] = -int32_t(random() % 3000000);
                    break;
                default:  // quiet, short or long enough to end any event
                    current[i] = int32_t(random() % 3000);
                    break;
            }
        }
    }
    Hold(current);
    const struct {
        uint32_t startHold, filter, threshold;
    } configs[] = {{3, 20, 100}, {0, 0, 0}, {10, 300, 5000}, {3, 2000, 1}};
    for (const auto& c : configs) {
        Config().start_hold = c.startHold;
        Config().filter_time = c.filter;
        Config().consumption_threshold = c.threshold;
        processing.FindEvents();
        const auto expected = Reference(current, Config(), 100);
        EXPECT_GT(expected.size(), 5u);
        EXPECT_EQ(Describe(processing.Events()), Describe(expected))
            << "hold " << c.startHold << ", filter " << c.filter << ", threshold " << c.threshold;
    }
}

// Events of amperes over seconds: the charge is summed in 64 bits, and what does not fit the
// event's 32-bit field is saturated rather than wrapped.
TEST_F(ProcessingTest, ChargeOfLongStrongEventsIsExactOrSaturated) {
    std::vector<int32_t> current(6000000, 0);
    std::fill(current.begin() + 1000, current.begin() + 1001000, 1000000000);     // 1 A for 1 s
    std::fill(current.begin() + 2000000, current.begin() + 5000000, 2000000000);  // 2 A for 3 s
    Hold(current);
    processing.FindEvents();
    ASSERT_EQ(processing.Events().size(), 2u) << Describe(processing.Events());
    EXPECT_EQ(processing.Events()[0].start, 1000);
    EXPECT_EQ(processing.Events()[0].duration, 1000000);
    // 999,996 samples after the detection x 1 A = 999,996,000 nA*s.
    EXPECT_EQ(processing.Events()[0].consumption, 999996000u);
    EXPECT_EQ(processing.Events()[1].start, 2000000);
    EXPECT_EQ(processing.Events()[1].consumption, UINT32_MAX);  // about 6 A*s
}

}  // namespace
