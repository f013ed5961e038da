// PC Processing's detector on the simulated device's synthetic signal: the samples a transfer
// streams from its sample 0, fed straight to the detector, give the oracle's records and follow
// the scheduled pulses; and they give the same log and status as the device's own Remote test of
// the same seed. (The engine end to end over USB does the same in pc_processing_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/kvan_data.h"
#include "kvan/pc_detector.h"
#include "pc_groundtruth.h"
#include "sim/frame.h"
#include "sim/sim_device.h"
#include "sim/synthetic_signal.h"

using pcprocessing::Detector;
using pcprocessing::SampleBlock;
using pctruth::Record;

namespace {

struct Listener : pcprocessing::DetectorListener {
    void OnRecordAppended() override {}
    void OnStatus(const TestStatus& s) override { last = s; }
    TestStatus last{};
};

// What a PC test of `seconds` on this device finds: the device's configuration and scales in the
// facade's tables, the device's samples from sample 0 (as a transfer streams them), one block per
// millisecond, and the test finished after the last.
struct PcRun {
    std::vector<Record> log;
    TestStatus status{};
};
PcRun RunDetector(sim::SimDevice& device, uint32_t seconds, sim::SignalModel& signal) {
    KvanData data{nullptr};
    const std::vector<uint8_t> mt304 = device.TableBytes(sim::kMT304);
    const std::vector<uint8_t> mt301 = device.TableBytes(sim::kMT301);
    std::memcpy(&data.mt304.Image(), mt304.data(), sizeof(TestConfig));
    std::memcpy(&data.mt301.Image(), mt301.data(), sizeof(ScaleConfig));
    data.mt301.Image().NormaliseCurrentScale();  // as the engine's link check does
    Listener listener;
    Detector detector(data, &listener);
    detector.Begin("", 1700000000);  // no waveform files
    const sim::SampleContext context = device.SignalContext();
    std::unique_ptr<SampleBlock> block;
    for (uint64_t k = 0; k < uint64_t(seconds) * 1000; ++k) {
        if (!block)
            block = std::make_unique<SampleBlock>();
        signal.Generate(k * SampleBlock::kSamples, SampleBlock::kSamples, context, block->current,
                        block->words);
        block = detector.ProcessBlock(std::move(block));
    }
    PcRun run;
    run.status = detector.Finish();
    for (uint32_t i = 0; i < data.mt303.GetCount(); ++i)
        run.log.push_back(pctruth::Bytes(data.mt303.Record(i)));
    return run;
}

void Procedure(sim::SimDevice& device, uint16_t number, uint8_t request) {
    const auto frame = sim::MakeFrame(sim::ProcedureRequest(number, {request}));
    device.OnBytesFromHost(frame.data(), frame.size());
    device.PullBytesToHost(1 << 16);
}

TestStatus StatusOf(sim::SimDevice& device) {
    TestStatus status;
    const std::vector<uint8_t> bytes = device.TableBytes(sim::kMT302);
    std::memcpy(&status, bytes.data(), sizeof status);
    return status;
}

// A noise-free synthetic signal (its random schedule of bursts, spikes and radio slots kept), so
// the oracle is exact: 20 s hold wake-ups, sensor reads, radio transmissions, a flash write
// (category 4, which does not log) and a few bursts.
TEST(PcGroundTruth, DetectorGivesTheOracleRecordsAndFollowsThePulses) {
    constexpr uint32_t kSeconds = 20;
    sim::SyntheticParams quiet;
    quiet.noiseNa = 0;
    quiet.voltageNoiseMv = 0;
    sim::SimConfig config;
    config.seed = 4242;
    sim::SimDevice device(config, std::make_unique<sim::SyntheticSignal>(config.seed, quiet));
    sim::SyntheticSignal signal(config.seed, quiet);

    const PcRun pc = RunDetector(device, kSeconds, signal);
    const uint64_t samples = uint64_t(kSeconds) * 1000000;
    const auto oracle = device.OracleEvents(samples);
    const sim::SampleContext context = device.SignalContext();
    EXPECT_TRUE(
        pctruth::SameRecords(pctruth::OfType(pc.log, kRecordCurrentEvent),
                             pctruth::OracleRecords(oracle, context.currentWord, context.voltageWord)));
    pctruth::ExpectCategoryTotals(pc.status, oracle, samples);
    const auto cfg = sim::TestConfig::FromTable(device.TableBytes(sim::kMT304).data());
    const size_t categorised =
        pctruth::ExpectEventsFollowThePulses(oracle, device.ScheduledPulses(0, samples), cfg, samples);
    EXPECT_GE(categorised, 100u + 20 + 2 + 1);  // wake-ups, sensor reads, radio, flash
    EXPECT_EQ(pc.status.category_status[4].num_events, 1u);
    EXPECT_EQ(pc.status.elapsed_time, kSeconds);
}

// The default (noisy) signal, as a Remote test on the device and as a PC test of the same
// samples.
TEST(PcGroundTruth, DetectorAndTheRemoteEngineAgreeOnTheSameSeed) {
    constexpr uint32_t kSeconds = 20;
    sim::SimConfig config;
    config.seed = 777;
    sim::SimDevice device(config);
    Procedure(device, sim::kMF304, 0);
    ASSERT_TRUE(device.IsTestRunning());
    device.Advance(kSeconds * 1000);
    Procedure(device, sim::kMF304, 1);
    ASSERT_FALSE(device.IsTestRunning());
    ASSERT_EQ(device.TestSamples(), uint64_t(kSeconds) * 1000000);
    std::vector<Record> remote;
    for (const auto& r : device.LogRecords())
        remote.push_back(r);

    sim::SyntheticSignal signal(config.seed);
    const PcRun pc = RunDetector(device, kSeconds, signal);
    const auto cfg = sim::TestConfig::FromTable(device.TestConfigTable().data());
    EXPECT_TRUE(pctruth::SameRecords(pctruth::AsTheDeviceLogsThem(pc.log, cfg),
                                     pctruth::AsTheDeviceLogsThem(remote, cfg)));
    pctruth::ExpectSameStatus(pc.status, StatusOf(device));
    EXPECT_GT(pctruth::OfType(remote, kRecordCurrentEvent).size(), 100u);
    EXPECT_EQ(pctruth::OfType(remote, kRecordScheduled).size(), 2u);
    EXPECT_GT(pc.log.size(), remote.size());  // the flash write, which the device does not log
}

}  // namespace
