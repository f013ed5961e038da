// Event detection over a capture's current counts with the facade's configuration.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "device/layouts.h"
#include "kvan/kvan.h"
#include "processing.h"

using pellicorn::CaptureEvent;
using pellicorn::Processing;

namespace {

// A facade with the engine's default thresholds (20 uA start, 10.5 uA end, 100 nA.s, hold 3,
// filter 20) and 1 nA per count.
struct Device {
    Device() {
        TestConfig& config = Config();
        config.current_threshold = 20000;
        config.current_threshold_low = 10500;
        config.consumption_threshold = 100;
        config.start_hold = 3;
        config.filter_time = 20;
        kvan.GetData()->mt301.Image().current_scale = 100;
    }
    TestConfig& Config() { return kvan.GetData()->mt304.Image(); }
    Kvan kvan;
};

// Samples of value `level` over [start, start + length), baseline elsewhere.
void Pulse(std::vector<int32_t>& s, size_t start, size_t length, int32_t level) {
    for (size_t i = start; i < start + length && i < s.size(); ++i)
        s[i] = level;
}

std::vector<CaptureEvent> Events(const Processing& p) {
    return std::vector<CaptureEvent>(p.Events(), p.Events() + p.EventCount());
}

}  // namespace

namespace pellicorn {
bool operator==(const CaptureEvent& a, const CaptureEvent& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace pellicorn

// A 5 mA pulse of 1000 samples: the event opens at the fourth sample above the start level and
// closes at the 21st below the end level; start, length and consumption come back as the pulse.
TEST(CaptureProcessing, PulseGivesItsEvent) {
    Device d;
    std::vector<int32_t> s(20000, 0);
    Pulse(s, 10000, 1000, 5000000);
    Processing p(&d.kvan);
    p.FindEvents(s.data(), static_cast<int32_t>(s.size()));
    ASSERT_EQ(p.EventCount(), 1);
    EXPECT_EQ(p.Events()[0].start, 10000);
    EXPECT_EQ(p.Events()[0].length, 1000);
    EXPECT_EQ(p.Events()[0].consumption, 4980u) << "996 samples of 5 mA after the opening one";
    EXPECT_EQ(p.Events()[0].category, 0);
}

// Each run starts afresh: a capture that ends just above the threshold does not carry its hold
// count into the next run, so a capture that starts above it opens its event at sample 3 (start 0).
TEST(CaptureProcessing, RunsAreRepeatable) {
    Device d;
    std::vector<int32_t> endsHigh(5000, 0);
    Pulse(endsHigh, 4998, 2, 5000000);
    std::vector<int32_t> startsHigh(5000, 0);
    Pulse(startsHigh, 0, 300, 5000000);
    Processing p(&d.kvan);
    p.FindEvents(startsHigh.data(), 5000);
    const std::vector<CaptureEvent> fresh = Events(p);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].start, 0);
    p.FindEvents(endsHigh.data(), 5000);
    EXPECT_EQ(p.EventCount(), 0) << "an event open or pending at the end is dropped";
    p.FindEvents(startsHigh.data(), 5000);
    EXPECT_EQ(Events(p), fresh);
}

// Events that are dropped: a negative sum, a consumption below the threshold, one still open.
TEST(CaptureProcessing, DroppedEvents) {
    Device d;
    d.Config().current_threshold = -1000;  // counts of -500 open an event whose sum is negative
    d.Config().current_threshold_low = -800;
    std::vector<int32_t> s(10000, -2000);
    Pulse(s, 1000, 100, -500);
    Processing p(&d.kvan);
    p.FindEvents(s.data(), 10000);
    EXPECT_EQ(p.EventCount(), 0);

    Device e;
    std::vector<int32_t> small(10000, 0);
    Pulse(small, 1000, 30, 30000);     // 26 x 30 uA = 0.78 nA.s
    Pulse(small, 5000, 2000, 100000);  // 1996 x 100 uA = 199.6 nA.s
    Pulse(small, 9990, 10, 5000000);   // still above the end level at the last sample
    Processing q(&e.kvan);
    q.FindEvents(small.data(), 10000);
    ASSERT_EQ(q.EventCount(), 1);
    EXPECT_EQ(q.Events()[0].start, 5000);
    EXPECT_EQ(q.Events()[0].consumption, 199u);
}

// The first category whose windows hold the event, bounds half open; a count of categories above
// 16 uses the 16 the table has.
TEST(CaptureProcessing, Categories) {
    Device d;
    TestConfig& config = d.Config();
    config.num_event_types = 20;
    for (int k = 0; k < kMaxCategories; ++k)
        config.event[k] = EventCategory{1, {0, 0, 0}, 1000000, 1000001, 0, 100000};  // matches nothing
    config.event[2] = EventCategory{1, {0, 0, 0}, 4980, 5000, 1000, 1001};           // category 3
    config.event[3] = EventCategory{1, {0, 0, 0}, 4975, 4981, 999, 1001};            // category 4
    config.event[15] = EventCategory{1, {0, 0, 0}, 1000, 2000, 500, 600};            // category 16
    std::vector<int32_t> s(40000, 0);
    Pulse(s, 10000, 1000, 5000000);  // 4980, 1000: category 3, though 4 holds it too
    Pulse(s, 20000, 999, 5000000);   // 4975, 999: category 4
    Pulse(s, 30000, 500, 3000000);   // 1488, 500: category 16
    Processing p(&d.kvan);
    p.FindEvents(s.data(), 40000);
    ASSERT_EQ(p.EventCount(), 3);
    EXPECT_EQ(p.Events()[0].category, 3);
    EXPECT_EQ(p.Events()[1].category, 4);
    EXPECT_EQ(p.Events()[2].consumption, 1488u);
    EXPECT_EQ(p.Events()[2].category, 16);

    config.event[15].max_time = 500;  // the upper bound is excluded
    p.FindEvents(s.data(), 40000);
    EXPECT_EQ(p.Events()[2].category, 0);
}

// Thresholds above 21 mA make levels beyond 32 bits of x 100; consumption beyond 32 bits
// saturates; more than the first 1000 events are all kept, in order.
TEST(CaptureProcessing, LargeValues) {
    Device d;
    d.Config().current_threshold = 30000000;  // 30 mA
    d.Config().current_threshold_low = 29000000;
    std::vector<int32_t> s(10000, 0);
    Pulse(s, 1000, 100, 25000000);  // 25 mA: below the start level
    Pulse(s, 2000, 1000, 35000000);
    Processing p(&d.kvan);
    p.FindEvents(s.data(), static_cast<int32_t>(s.size()));
    ASSERT_EQ(p.EventCount(), 1);
    EXPECT_EQ(p.Events()[0].start, 2000);
    EXPECT_EQ(p.Events()[0].consumption, 34860u);

    Device w;
    w.kvan.GetData()->mt301.Image().current_scale = 65535;
    Pulse(s, 0, 10000, 2000000000);
    Processing saturated(&w.kvan);
    s.push_back(0);
    s.resize(10100, 0);
    saturated.FindEvents(s.data(), static_cast<int32_t>(s.size()));
    ASSERT_EQ(saturated.EventCount(), 1);
    EXPECT_EQ(saturated.Events()[0].consumption, UINT32_MAX);

    Device e;
    std::vector<int32_t> many(2500 * 100, 0);
    for (size_t k = 0; k < 2500; ++k)
        Pulse(many, k * 100 + 10, 50, 5000000);
    Processing q(&e.kvan);
    q.FindEvents(many.data(), static_cast<int32_t>(many.size()));
    ASSERT_EQ(q.EventCount(), 2500);
    for (int32_t k = 0; k < 2500; ++k)
        ASSERT_EQ(q.Events()[k].start, k * 100 + 10) << k;
}
