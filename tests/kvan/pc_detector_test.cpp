// PC Processing's detector on generated blocks: exact records, statuses and waveform files, and
// the fast passes against a sample-by-sample reference on random signals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include "device/kvan_data.h"
#include "gated_sync.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "kvan/pc_detector.h"
#include "pc_reference.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

using pcprocessing::BlockPool;
using pcprocessing::Detector;
using pcprocessing::SampleBlock;
using pcprocessing::WaveformFileState;
using pctest::MakeBlock;
using pctest::Segment;
using pctest::Segments;

namespace {

struct Listener : pcprocessing::DetectorListener {
    int records = 0;
    std::vector<TestStatus> statuses;
    void OnRecordAppended() override { ++records; }
    void OnStatus(const TestStatus& s) override { statuses.push_back(s); }
};

// The streaming defaults: thresholds 20000 and 10500 nA, 100 nA·s, hold 3, filter 20, floor 4000.
void StreamingDefaults(TestConfig& c) {
    std::memset(&c, 0, sizeof c);
    c.current_threshold = 20000;
    c.current_threshold_low = 10500;
    c.consumption_threshold = 100;
    c.start_hold = 3;
    c.filter_time = 20;
    c.noise_floor = 4000;
}

class DetectorTest : public ::testing::Test {
protected:
    DetectorTest() {
        StreamingDefaults(data.mt304.Image());
        data.mt301.Image().current_scale = 100;
        data.mt301.Image().voltage_scale_5v = 1221;
        data.mt301.Image().voltage_scale_10v = 2442;
    }

    // Runs blocks 0 .. count - 1 of the signal through the detector; their waveform files are
    // written when it returns.
    void Run(const std::function<void(uint64_t, int32_t*, uint16_t*)>& signal, uint64_t count,
             uint64_t first = 0) {
        for (uint64_t k = first; k < first + count; ++k)
            detector.ProcessBlock(MakeBlock(k, signal));
        detector.FlushWaveforms();
    }

    std::vector<EventRecord> Log() const {
        std::vector<EventRecord> records;
        for (uint32_t i = 0; i < data.mt303.GetCount(); ++i)
            records.push_back(data.mt303.Record(i));
        return records;
    }

    KvanData data{nullptr};
    Listener listener;
    Detector detector{data, &listener};
    TempDir dir;
};

void ExpectRecord(const EventRecord& r, uint8_t type, uint8_t category, uint32_t time, uint32_t duration,
                  uint32_t consumption, uint32_t maxCurrent, uint16_t minV, uint16_t maxV) {
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.category, category);
    EXPECT_EQ(uint32_t(r.time), time);
    EXPECT_EQ(uint32_t(r.duration), duration);
    EXPECT_EQ(uint32_t(r.consumption), consumption);
    EXPECT_EQ(uint32_t(r.max_current), maxCurrent);
    EXPECT_EQ(uint16_t(r.min_voltage), minV);
    EXPECT_EQ(uint16_t(r.max_voltage), maxV);
}

// 5 mA (5,000,000 counts at word 100) from sample 10,000 for 1,000 samples over a zero baseline.
TEST_F(DetectorTest, WorkedVectorGivesItsRecordStatusAndWaveformFile) {
    detector.Begin(dir.Path(), 1700000000);
    EXPECT_EQ(detector.StartLevel(), 20000);  // 20000 nA at 1 nA per count
    EXPECT_EQ(detector.EndLevel(), 10500);
    EXPECT_EQ(data.mt302.Image().flags & kStatusFromPcProcessing, kStatusFromPcProcessing);
    EXPECT_EQ(data.mt302.Image().test_running, 1);
    EXPECT_EQ(data.mt302.Image().start_time, 1700000000u);

    const auto signal = Segments({{10000, 1000, 5000000}});
    Run(signal, 2000);
    ASSERT_EQ(data.mt303.GetCount(), 1u);
    // Detected at 10003, ended at 11020; the sum counts samples 10004 .. 10999.
    ExpectRecord(data.mt303.Record(0), kRecordCurrentEvent, 0, 0, 1000, 4980, 5000000, 3300, 3300);
    EXPECT_EQ(listener.records, 1);
    EXPECT_EQ(detector.KeptBlocks(), 0u);

    // Blocks 10 and 11, whole.
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    const CaptureFileHeader& h = reader.Open(dir.File("waveform1.cap"));
    EXPECT_EQ(h.sampleCount, 2000);
    EXPECT_DOUBLE_EQ(h.currentScale, 0.001);
    EXPECT_DOUBLE_EQ(h.voltageScale, 1.221);
    std::vector<int32_t> current(2000), voltage(2000);
    std::vector<uint8_t> digital(2000);
    reader.ReadSamples(current.data(), voltage.data(), digital.data(), 2000);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(current[i], i < 1000 ? 5000000 : 0) << i;
        ASSERT_EQ(voltage[i], 2703);
        ASSERT_EQ(digital[i], 0);
    }

    // The first second: 5e9 counts x samples in one block.
    ASSERT_EQ(listener.statuses.size(), 2u);
    const TestStatus& s = listener.statuses[0];
    EXPECT_EQ(s.total_consumption, 5000u);
    EXPECT_EQ(s.elapsed_time, 1u);
    EXPECT_EQ(s.start_time, 1700000000u);
    EXPECT_EQ(s.average_current, 5000u);
    EXPECT_EQ(s.inst_current, 5000u);
    EXPECT_EQ(s.active_percentage, 1000u);  // 1000 µs of 1 s, in 1/10000 %
    EXPECT_EQ(s.quiescent_current, 0u);
    EXPECT_EQ(s.test_running, 1);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.category_status[0].num_events, 1u);
    EXPECT_EQ(s.category_status[0].consumption, 4980u);
    EXPECT_EQ(s.category_status[0].consumption_percentage, 9960u);
    const TestStatus& t = listener.statuses[1];
    EXPECT_EQ(t.elapsed_time, 2u);
    EXPECT_EQ(t.average_current, 2500u);
    EXPECT_EQ(t.active_percentage, 500u);
    EXPECT_EQ(t.total_consumption, 5000u);
    EXPECT_EQ(t.inst_current, 0u);  // nothing flowed in the second second
    // The facade's table holds the last status, marked as PC Processing's.
    TestStatus table = data.mt302.Image();
    EXPECT_EQ(table.flags, kStatusFromPcProcessing);
    table.flags = 0;
    EXPECT_EQ(std::memcmp(&table, &t, sizeof t), 0);

    // Finishing: running 0, the rest as last published, into the table with the mark.
    const TestStatus f = detector.Finish();
    EXPECT_EQ(f.test_running, 0);
    EXPECT_EQ(f.elapsed_time, 2u);
    EXPECT_EQ(f.category_status[0].num_events, 1u);
    EXPECT_EQ(listener.statuses.size(), 3u);
    EXPECT_EQ(data.mt302.Image().test_running, 0);
    EXPECT_EQ(data.mt302.Image().flags, kStatusFromPcProcessing);
}

// The last status counts every sample processed: its total covers the events after the last
// whole second, as its categories do, so no category's share exceeds the whole (an unplug or a
// stop ends a test at any sample).
TEST_F(DetectorTest, LastStatusTotalsEverySampleItsCategoriesCount) {
    detector.Begin(dir.Path(), 1700000000);
    Run(Segments({{10000, 1000, 5000000}, {1500000, 1000, 5000000}}), 1700);
    ASSERT_EQ(data.mt303.GetCount(), 2u);
    ASSERT_EQ(listener.statuses.size(), 1u);
    EXPECT_EQ(listener.statuses[0].total_consumption, 5000u);  // the first whole second only
    const TestStatus f = detector.Finish();
    EXPECT_EQ(f.category_status[0].consumption, 9960u);
    EXPECT_EQ(f.total_consumption, 10000u);
    EXPECT_EQ(f.category_status[0].consumption_percentage, 9960u);
    EXPECT_EQ(data.mt302.Image().total_consumption, 10000u);
    EXPECT_EQ(f.elapsed_time, 1u);
}

// Durations of pulses at 30,000 counts over the start level 20,000 and the end level 10,500, with
// the hold counts of the streaming defaults (3 and 20).
TEST_F(DetectorTest, HoldCountsDecideStartAndEnd) {
    data.mt304.Image().consumption_threshold = 0;
    data.mt304.Image().noise_floor = 1u << 31;
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        std::vector<uint32_t> durations;  // of the records, in order
        std::vector<uint32_t> times;
    };
    const Case cases[] = {
        {"three samples above the start level start nothing", {{500, 3, 30000}}, {}, {}},
        {"the fourth starts it", {{500, 4, 30000}}, {4}, {0}},
        {"a gap of one resets the start count", {{500, 3, 30000}, {504, 3, 30000}}, {}, {}},
        {"a dip of 20 below the end level is bridged",
         {{500, 100, 30000}, {600, 20, 0}, {620, 100, 30000}},
         {220},
         {0}},
        {"the 21st sample below ends the event",
         {{500, 100, 30000}, {600, 21, 0}, {621, 100, 30000}},
         {100, 100},
         {0, 0}},
        {"a sample at the end level resets the count",
         {{500, 100, 30000}, {600, 15, 0}, {615, 1, 10500}, {616, 15, 0}, {631, 100, 30000}},
         {231},
         {0}},
        {"time in tenths of a second from the detection sample",
         {{199997, 50, 30000}, {299996, 50, 30000}},
         {50, 50},
         {2, 2}},
        {"an event across three blocks", {{2500, 1800, 30000}}, {1800}, {0}},
        {"the start count carries across blocks", {{2998, 4, 30000}}, {4}, {0}},
        {"a quiet block resets the start count", {{2998, 2, 30000}, {4000, 2, 30000}}, {}, {}},
        {"the end count carries across blocks", {{2000, 980, 30000}, {3001, 50, 30000}}, {980, 50}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detector.Begin("", 0);
        Run(Segments(c.segments), 320);
        const auto log = Log();
        ASSERT_EQ(log.size(), c.durations.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(uint32_t(log[i].duration), c.durations[i]);
            EXPECT_EQ(uint32_t(log[i].time), c.times[i]);
        }
    }
}

TEST_F(DetectorTest, DroppedEventsLeaveNoTrace) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
    };
    const Case cases[] = {
        // Detected, then a negative sum.
        {"negative sum", {{500, 4, 30000}, {504, 21, -100000}}},
        // 30,000 counts for 96 samples: 2.88e6 counts x samples, 2 nA·s.
        {"below the consumption threshold", {{500, 100, 30000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detector.Begin(dir.Path(), 0);
        Run(Segments(c.segments), 3);
        EXPECT_FALSE(detector.InEvent());
        EXPECT_EQ(data.mt303.GetCount(), 0u);
        EXPECT_EQ(listener.records, 0);
        EXPECT_EQ(detector.KeptBlocks(), 0u);
        const TestStatus s = detector.Finish();
        EXPECT_EQ(s.category_status[0].num_events, 0u);
        EXPECT_EQ(s.category_status[0].consumption, 0u);
        EXPECT_EQ(Log().size(), 0u);
    }
    EXPECT_FALSE(std::ifstream(dir.File("waveform1.cap")).good());
}

TEST_F(DetectorTest, CategoriesStatisticsAndFileSizes) {
    TestConfig& c = data.mt304.Image();
    c.num_event_types = 2;
    c.event[0] = {1, {0, 0, 0}, 100000, 200000, 0, 1000000};  // [100000, 200000) nA·s
    c.event[1] = {0, {0, 0, 0}, 0, 100000, 0, 1000000};       // the rest below; listed all the same
    // 1,000,000 counts (1 mA): an event of n samples has a sum of (n - 4) x 1e6, f = (n - 4) x 1.
    // f = 100000 exactly: category 1 (lower bound inclusive); 200000: none (upper exclusive).
    const auto signal =
        Segments({{10000, 100004, 1000000}, {300000, 200004, 1000000}, {600000, 504, 1000000}});
    detector.Begin(dir.Path(), 0);
    Run(signal, 1000);
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(uint32_t(log[0].consumption), 100000u);
    EXPECT_EQ(log[0].category, 1);
    EXPECT_EQ(uint32_t(log[1].consumption), 200000u);
    EXPECT_EQ(log[1].category, 0);
    EXPECT_EQ(uint32_t(log[2].consumption), 500u);
    EXPECT_EQ(log[2].category, 2);
    const TestStatus s = listener.statuses.at(0);
    EXPECT_EQ(s.category_status[0].num_events, 1u);
    EXPECT_EQ(s.category_status[0].consumption, 200000u);
    EXPECT_EQ(s.category_status[1].consumption, 100000u);
    EXPECT_EQ(s.category_status[2].consumption, 500u);
    // Total: every block sum of the second, 300,512 x 1e6 counts x samples = 300512 nA·s.
    EXPECT_EQ(s.total_consumption, 300512u);
    EXPECT_EQ(s.category_status[0].consumption_percentage, uint32_t(200000ull * 10000 / 300512));
    EXPECT_EQ(s.category_status[1].consumption_percentage, uint32_t(100000ull * 10000 / 300512));
    EXPECT_EQ(s.category_status[2].consumption_percentage, uint32_t(500ull * 10000 / 300512));

    // Whole blocks from the first to the last: 10000..110023 spans blocks 10 to 110.
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    EXPECT_EQ(reader.Open(dir.File("waveform1.cap")).sampleCount, 101000);
    EXPECT_EQ(reader.Open(dir.File("waveform3.cap")).sampleCount, 1000);  // within block 600
}

TEST_F(DetectorTest, SummaryRecordsAndTheWaveformNumberAfterThem) {
    // Period 0 writes none.
    detector.Begin(dir.Path(), 0);
    Run(Segments({}, 100), 3000);
    EXPECT_EQ(data.mt303.GetCount(), 0u);
    EXPECT_EQ(listener.statuses.size(), 3u);

    // Period 1: one per status; the event after two of them is record 3, waveform3.cap.
    data.mt304.Image().summary_period = 1;
    listener.statuses.clear();
    detector.Begin(dir.Path(), 0);
    const auto signal = Segments({{2500000, 1000, 5000000}}, 100);
    Run(signal, 3000);
    const auto log = Log();
    ASSERT_EQ(log.size(), 4u);
    // A baseline of 100 counts: 1e8 counts x samples a second, 100 nA·s; the quiescent current
    // is known from the second status on (idle at the first).
    ExpectRecord(log[0], kRecordScheduled, 0, 10, 100, 0, 100, 3300, 3300);
    ExpectRecord(log[1], kRecordScheduled, 0, 20, 100, 100, 100, 3300, 3300);
    EXPECT_EQ(log[2].type, kRecordCurrentEvent);
    EXPECT_EQ(uint32_t(log[2].time), 25u);
    // The third second: 999 baseline blocks and the event's block, 5,099,900,000; less the
    // event's own sum (996 x 5e6 and 21 baseline samples) leaves 119,897,900 for the quiescent.
    ExpectRecord(log[3], kRecordScheduled, 0, 30, 5099, 119, 5000000, 3300, 3300);
    EXPECT_TRUE(std::ifstream(dir.File("waveform3.cap")).good());
    EXPECT_FALSE(std::ifstream(dir.File("waveform1.cap")).good());
    ASSERT_EQ(listener.statuses.size(), 3u);
    EXPECT_EQ(listener.statuses[0].quiescent_current, 0u);
    EXPECT_EQ(listener.statuses[1].quiescent_current, 100u);
    EXPECT_EQ(listener.statuses[2].quiescent_current, 119u);
    EXPECT_EQ(listener.statuses[2].total_consumption, 5299u);
}

// The instantaneous and quiescent currents are the last second's, also when that second left no
// positive charge: a current that stops, reads below zero or stays within the noise floor shows
// 0, never the last busy second's figures. (2000 counts for 2 s leave no remainder in the block charge.)
TEST_F(DetectorTest, ASecondWithoutChargeShowsNoCurrent) {
    for (const int32_t after : {0, -2000, 3}) {
        SCOPED_TRACE(after);
        listener.statuses.clear();
        detector.Begin(dir.Path(), 0);
        Run(Segments({{0, 2000000, 2000}}, after), 3000);
        ASSERT_EQ(listener.statuses.size(), 3u);
        EXPECT_EQ(listener.statuses[1].inst_current, 2000u);
        EXPECT_EQ(listener.statuses[1].quiescent_current, 2000u);
        EXPECT_EQ(listener.statuses[2].inst_current, 0u);
        EXPECT_EQ(listener.statuses[2].quiescent_current, 0u);
        EXPECT_EQ(listener.statuses[2].total_consumption, 4000u);
    }
}

TEST_F(DetectorTest, BeginDropsWhatTheLastTestKept) {
    // A test stopped in the middle of an event.
    detector.Begin(dir.Path(), 0);
    Run(Segments({{1000, 1u << 30, 30000}}), 5);
    EXPECT_TRUE(detector.InEvent());
    EXPECT_EQ(detector.KeptBlocks(), 4u);
    // The next test begins: its first event's file holds its own blocks only.
    detector.Begin(dir.Path(), 0);
    EXPECT_EQ(detector.KeptBlocks(), 0u);
    EXPECT_FALSE(detector.InEvent());
    EXPECT_EQ(detector.SampleCount(), 0u);
    Run(Segments({{10000, 1000, 5000000}}), 13);
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    EXPECT_EQ(reader.Open(dir.File("waveform1.cap")).sampleCount, 2000);
}

// With a pool, as PC Processing runs it: blocks come from the pool and spent ones go back, also
// those kept for events once their files are written. Two events in one block each get the whole
// block in their file (the second a copy), and every block made comes back.
TEST_F(DetectorTest, BlocksComeBackToThePoolAfterTheirFiles) {
    pcprocessing::BlockPool pool;
    Detector pooled(data, &listener, &pool);
    pooled.Begin(dir.Path(), 0);
    // Every 20 blocks: an event at 100..299 of the block and another at 500..699 of the same block.
    std::vector<Segment> segments;
    for (uint64_t k = 0; k < 400; k += 20) {
        segments.push_back({k * 1000 + 100, 200, 1000000});
        segments.push_back({k * 1000 + 500, 200, 2000000});
    }
    const auto signal = Segments(segments);
    std::set<const SampleBlock*> made;
    for (uint64_t k = 0; k < 400; ++k) {
        std::unique_ptr<SampleBlock> block = pool.Take();
        made.insert(block.get());
        const auto filled = MakeBlock(k, signal);
        std::memcpy(block.get(), filled.get(), sizeof(SampleBlock));
        pool.Give(pooled.ProcessBlock(std::move(block)));
    }
    pooled.Finish();
    ASSERT_EQ(data.mt303.GetCount(), 40u);
    EXPECT_EQ(pooled.WaveformFilesWritten(), 40u);
    for (uint32_t n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
        ASSERT_EQ(reader.Open(dir.File("waveform" + std::to_string(n) + ".cap")).sampleCount, 1000);
        std::vector<int32_t> current(1000), voltage(1000);
        std::vector<uint8_t> digital(1000);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), 1000);
        EXPECT_EQ(current[150], 1000000);
        EXPECT_EQ(current[550], 2000000);
    }
    // Ours came back, and so did the copies (at most one for each block with two events).
    EXPECT_GE(pool.Spare(), made.size());
    EXPECT_LE(pool.Spare(), made.size() + 20);
}

// An event detected within the first start-hold samples of a block began in the block before: its
// file holds that block too, so that every sample its duration counts is in it. Pulses of 300
// samples from offsets 995 to 999 of a block (detected at 998, 999, and 0 to 2 of the next); and
// a run of three samples at the start level over a block's end, one short of an event, whose
// blocks go back all the same.
TEST_F(DetectorTest, AnEventsFileHoldsItFromItsFirstSample) {
    BlockPool pool;
    Detector pooled(data, &listener, &pool);
    pooled.Begin(dir.Path(), 0);
    std::vector<Segment> segments;
    for (uint64_t offset = 995; offset <= 999; ++offset)
        segments.push_back({(offset - 994) * 10000 + offset, 300, 5000000});
    segments.push_back({70998, 3, 5000000});
    const auto signal = Segments(segments);
    for (uint64_t k = 0; k < 80; ++k) {
        std::unique_ptr<SampleBlock> block = pool.Take();
        std::memcpy(block.get(), MakeBlock(k, signal).get(), sizeof(SampleBlock));
        pool.Give(pooled.ProcessBlock(std::move(block)));
    }
    pooled.Finish();
    ASSERT_EQ(data.mt303.GetCount(), 5u);
    for (uint32_t n = 1; n <= 5; ++n) {
        const uint64_t start = segments[n - 1].start;
        SCOPED_TRACE("pulse from offset " + std::to_string(start % 1000));
        const EventRecord r = data.mt303.Record(n - 1);
        EXPECT_EQ(uint32_t(r.duration), 300u);
        CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
        const int64_t samples = reader.Open(dir.File("waveform" + std::to_string(n) + ".cap")).sampleCount;
        ASSERT_EQ(samples, 2000);  // the block the pulse starts in and the next
        std::vector<int32_t> current(2000), voltage(2000);
        std::vector<uint8_t> digital(2000);
        reader.ReadSamples(current.data(), voltage.data(), digital.data(), 2000);
        uint32_t pulse = 0;
        for (int32_t c : current)
            pulse += c == 5000000;
        EXPECT_EQ(pulse, uint32_t(r.duration));
        EXPECT_EQ(current[start % 1000 - 1], 0);
        EXPECT_EQ(current[start % 1000], 5000000);
    }
    // Every block is back: none kept, none lost.
    EXPECT_EQ(pool.Spare(), pool.Made());
}

// Records the final status from the thread that finishes the test.
struct FinalStatusListener : pcprocessing::DetectorListener {
    void OnRecordAppended() override {}
    void OnStatus(const TestStatus& s) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (s.test_running == 0)
            final = s;
        told = told || s.test_running == 0;
    }
    std::mutex mutex;
    TestStatus final{};
    bool told = false;
};

// On a disk that takes nothing for the time being, the writer holds at most its bound of blocks (a
// small one here) and the detector never waits for it: the events after that are recorded and
// counted all the same, their files left out. Each record's file is known to be queued, left out,
// then written. The final status is told before the files are waited for.
TEST_F(DetectorTest, FilesTheWriterHasNoRoomForAreLeftOutNotTheEvents) {
    constexpr uint32_t kBound = 300;
    constexpr uint32_t kEvents = 2500;
    GatedSync sync;
    BlockPool pool;
    FinalStatusListener finals;
    Detector gated(data, &finals, &pool, &sync, kBound);
    GateOpener opener{sync};
    gated.Begin(dir.Path(), 0);
    // An event over samples 100 to 399 of every block: a file of one block each.
    const auto pattern = MakeBlock(0, Segments({{100, 300, 5000000}}));
    std::atomic<bool> processed{false};
    std::thread stream([&] {
        for (uint32_t k = 0; k < kEvents; ++k) {
            std::unique_ptr<SampleBlock> block = pool.Take();
            std::memcpy(block.get(), pattern.get(), sizeof(SampleBlock));
            pool.Give(gated.ProcessBlock(std::move(block)));
        }
        processed = true;
    });
    const bool inTime = WaitUntil([&] { return processed.load(); }, std::chrono::seconds(30));
    if (!inTime)
        sync.Open();  // the detector waits for the disk: let it go, to end the test
    stream.join();
    ASSERT_TRUE(inTime) << "processing waited for the disk";

    ASSERT_EQ(data.mt303.GetCount(), kEvents);
    EXPECT_EQ(gated.WaveformFilesPending(), kBound);
    EXPECT_EQ(gated.WaveformFilesSkipped(), kEvents - kBound);
    EXPECT_EQ(gated.FileState(1), WaveformFileState::kQueued);
    EXPECT_EQ(gated.FileState(kBound), WaveformFileState::kQueued);
    EXPECT_EQ(gated.FileState(kBound + 1), WaveformFileState::kSkipped);
    EXPECT_EQ(gated.FileState(kEvents), WaveformFileState::kSkipped);
    // The memory: the blocks queued for files, and the few that go round.
    EXPECT_LE(pool.Made(), kBound + 4);

    std::atomic<bool> finished{false};
    std::thread finish([&] {
        gated.Finish();
        finished = true;
    });
    const bool told = WaitUntil([&] {
        std::lock_guard<std::mutex> lock(finals.mutex);
        return finals.told;
    });
    // The writers get to the gate in their own time (on a busy machine well after the status):
    // there every file waits, and Finish with them.
    const bool atTheGate = WaitUntil([&] { return sync.Waiting() > 0; });
    const uint64_t pendingAtTheGate = gated.WaveformFilesPending();
    const bool finishedAtTheGate = finished;
    sync.Open();
    finish.join();
    ASSERT_TRUE(told);
    EXPECT_TRUE(atTheGate);
    EXPECT_EQ(pendingAtTheGate, kBound);  // every file still waits: the status waited for none
    EXPECT_FALSE(finishedAtTheGate);
    EXPECT_EQ(finals.final.category_status[0].num_events, kEvents);

    EXPECT_EQ(gated.WaveformFilesPending(), 0u);
    EXPECT_EQ(gated.WaveformFilesWritten(), kBound);
    EXPECT_EQ(gated.WaveformFilesSkipped(), kEvents - kBound);
    EXPECT_EQ(gated.WaveformFilesFailed(), 0u);
    EXPECT_EQ(gated.FileState(1), WaveformFileState::kWritten);
    EXPECT_EQ(gated.FileState(kBound), WaveformFileState::kWritten);
    EXPECT_EQ(gated.FileState(kBound + 1), WaveformFileState::kSkipped);
    std::set<std::string> names;
    if (DIR* folder = opendir(dir.Path().c_str())) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(folder);
    }
    EXPECT_EQ(names.size(), size_t(kBound));
    EXPECT_EQ(names.count("waveform1.cap"), 1u);
    EXPECT_EQ(names.count("waveform" + std::to_string(kBound) + ".cap"), 1u);
    EXPECT_EQ(names.count("waveform" + std::to_string(kBound + 1) + ".cap"), 0u);

    // The next test knows nothing of these files.
    gated.Begin(dir.Path(), 0);
    EXPECT_EQ(gated.WaveformFilesSkipped(), 0u);
    EXPECT_EQ(gated.FileState(1), WaveformFileState::kNone);
    EXPECT_EQ(gated.FileState(kEvents), WaveformFileState::kNone);
}

TEST_F(DetectorTest, AnEndlessEventKeepsAtMostTenSecondsOfBlocks) {
    detector.Begin("", 0);
    const auto signal = Segments({{0, 1ull << 40, 30000}});
    Run(signal, Detector::kMaxWaveformBlocks + 20);
    EXPECT_TRUE(detector.InEvent());
    EXPECT_EQ(detector.KeptBlocks(), Detector::kMaxWaveformBlocks);
    detector.Finish();
    EXPECT_EQ(detector.KeptBlocks(), 0u);
}

TEST_F(DetectorTest, ExtremeCountsSaturateInsteadOfWrapping) {
    TestConfig& c = data.mt304.Image();
    c.current_threshold = 2000000000;  // 2 A: beyond 32 bits once multiplied by 100
    c.current_threshold_low = 1000000000;
    data.mt301.Image().current_scale = 65535;
    data.mt301.Image().voltage_scale_5v = 65535;
    detector.Begin("", 0);
    EXPECT_EQ(detector.StartLevel(), int32_t(200000000000ll / 65535));
    const auto signal = Segments({{0, 2000000, INT32_MAX}}, 0, 0xFFFF);
    Run(signal, 2100);
    ASSERT_EQ(data.mt303.GetCount(), 1u);
    const EventRecord r = data.mt303.Record(0);
    // (2e6 - 4) x (2^31 - 1) x 65535 / 1e8 nA·s does not fit 32 bits.
    EXPECT_EQ(uint32_t(r.consumption), UINT32_MAX);
    EXPECT_EQ(uint32_t(r.max_current), UINT32_MAX);
    EXPECT_EQ(uint16_t(r.max_voltage), 65535);
    const TestStatus& s = listener.statuses.at(1);
    EXPECT_EQ(s.inst_current, UINT32_MAX);
    EXPECT_GT(s.total_consumption, 0u);
}

// The detector's passes against the reference, on random signals and configurations.
TEST_F(DetectorTest, MatchesTheSampleBySampleReferenceOnRandomSignals) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        uint64_t x = seed * 0x9E3779B97F4A7C15ull;
        auto next = [&x] {
            x ^= x >> 12;
            x ^= x << 25;
            x ^= x >> 27;
            return x * 0x2545F4914F6CDD1Dull;
        };
        TestConfig& c = data.mt304.Image();
        StreamingDefaults(c);
        c.current_threshold = int32_t(5000 + next() % 50000);
        c.current_threshold_low = int32_t(1000 + next() % 20000);
        c.consumption_threshold = uint32_t(next() % 300);
        c.start_hold = uint32_t(next() % 6);
        c.filter_time = uint32_t(next() % 60);
        c.noise_floor = uint32_t(next() % 100000);
        c.summary_period = uint16_t(next() % 3);
        c.num_event_types = uint8_t(next() % 20);  // above 16 too
        for (auto& e : c.event) {
            e.min_current = uint32_t(next() % 500);
            e.max_current = e.min_current + uint32_t(next() % 5000);
            e.min_time = uint32_t(next() % 200);
            e.max_time = e.min_time + uint32_t(next() % 3000);
        }
        const uint16_t word = uint16_t(seed == 4 ? 12 * 100 : 100 + next() % 300);
        data.mt301.Image().current_scale = word;
        data.mt301.Image().voltage_range = uint8_t(seed & 1);

        // Noise around a small baseline, pulses of random height and length, negative spikes,
        // short dips inside pulses, random voltage and lines.
        struct Pulse {
            uint64_t start, length;
            int32_t count;
        };
        std::vector<Pulse> pulses;
        for (uint64_t s = 500; s < 2500000;) {
            static const uint64_t kLengths[] = {6, 400, 400, 40000};
            const uint64_t length = 1 + next() % kLengths[next() % 4];
            pulses.push_back({s, length, int32_t(next() % 2000000) - 1000});
            s += length + next() % (next() % 2 ? 30 : 30000);
        }
        auto signal = [&pulses](uint64_t s, int32_t* count, uint16_t* w) {
            const uint64_t h = (s + 1) * 0x9E3779B97F4A7C15ull;
            int32_t v = int32_t(h >> 58) - 20;
            auto it = std::upper_bound(pulses.begin(), pulses.end(), s,
                                       [](uint64_t a, const Pulse& p) { return a < p.start; });
            if (it != pulses.begin()) {
                const Pulse& p = *(it - 1);
                if (s - p.start < p.length && (h >> 20) % 97 != 0)
                    v = p.count;
            }
            if ((h >> 30) % 50000 == 0)
                v = -5000000;
            *count = v;
            *w = uint16_t(h >> 40);
        };

        pctest::ReferenceDetector reference(c, word, data.mt301.Image().VoltageScaleWord(),
                                            Detector::kMaxWaveformBlocks);
        listener.statuses.clear();
        detector.Begin(dir.Path(), 0);
        for (uint64_t k = 0; k < 2500; ++k) {
            auto block = MakeBlock(k, signal);
            reference.Block(*block);
            detector.ProcessBlock(std::move(block));
        }
        detector.FlushWaveforms();
        const auto log = Log();
        ASSERT_EQ(log.size(), reference.log.size());
        ASSERT_GT(reference.events.size(), 10u);
        for (size_t i = 0; i < log.size(); ++i)
            ASSERT_EQ(std::memcmp(&log[i], &reference.log[i], sizeof log[i]), 0) << "record " << i;
        ASSERT_EQ(listener.statuses.size(), reference.statuses.size());
        for (size_t i = 0; i < listener.statuses.size(); ++i)
            ASSERT_EQ(std::memcmp(&listener.statuses[i], &reference.statuses[i], sizeof(TestStatus)), 0)
                << "status " << i;
        // Each event's file holds the blocks the reference kept, in order.
        uint32_t number = 0;
        size_t e = 0;
        for (const EventRecord& r : reference.log) {
            ++number;
            if (r.type != kRecordCurrentEvent)
                continue;
            const auto& blocks = reference.events[e++].blocks;
            CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
            const std::string path = dir.File("waveform" + std::to_string(number) + ".cap");
            const CaptureFileHeader& h = reader.Open(path);
            ASSERT_EQ(uint64_t(h.sampleCount), blocks.size() * 1000) << path;
            std::vector<int32_t> current(h.sampleCount), voltage(h.sampleCount);
            std::vector<uint8_t> digital(h.sampleCount);
            reader.ReadSamples(current.data(), voltage.data(), digital.data(), h.sampleCount);
            for (size_t b = 0; b < blocks.size(); b += 7) {
                int32_t count;
                uint16_t w;
                signal(blocks[b] * 1000 + 321, &count, &w);
                ASSERT_EQ(current[b * 1000 + 321], count);
                ASSERT_EQ(voltage[b * 1000 + 321], w & 0xFFF);
                ASSERT_EQ(digital[b * 1000 + 321], w >> 12);
            }
        }
        detector.Finish();
    }
}

}  // namespace
