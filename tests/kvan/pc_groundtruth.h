// What PC Processing must find on the simulated device's synthetic signal, and the checks that
// compare its records and status with the simulator's ground truth and with its Remote-mode test
// engine. No Qt: the detector-level tests (also run under the sanitizers) and the end-to-end
// tests of the engine share them.
//
// Three references, from the simulator's side (which implements the event rules on its own):
//   - the oracle: its reference detector over the noise-free form of the signal, which on a
//     noise-free signal must give PC Processing's current-event records byte for byte;
//   - the scheduled pulses: what the signal was made of, which the records must follow within
//     the rules' own slack (start hold and filter in time, the edges and noise in charge);
//   - the Remote test engine on the same seed and the same samples, which must log the same
//     current events.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "device/layouts.h"
#include "sim/detector.h"
#include "sim/synthetic_signal.h"

namespace pctruth {

using Record = std::array<uint8_t, 22>;

inline Record Bytes(const EventRecord& r) {
    Record out;
    std::memcpy(out.data(), &r, out.size());
    return out;
}

inline EventRecord FromBytes(const Record& bytes) {
    EventRecord r;
    std::memcpy(&r, bytes.data(), bytes.size());
    return r;
}

inline std::string Describe(const Record& bytes) {
    const EventRecord r = FromBytes(bytes);
    std::ostringstream out;
    out << "{type " << int(r.type) << ", category " << int(r.category) << ", time " << uint32_t(r.time)
        << ", duration/average " << uint32_t(r.duration) << ", consumption/quiescent "
        << uint32_t(r.consumption) << ", max " << uint32_t(r.max_current) << ", voltage "
        << uint16_t(r.min_voltage) << ".." << uint16_t(r.max_voltage) << "}";
    return out.str();
}

inline std::vector<Record> OfType(const std::vector<Record>& records, uint8_t type) {
    std::vector<Record> out;
    for (const Record& r : records)
        if (r[0] == type)
            out.push_back(r);
    return out;
}

// The records of one list equal those of the other, in order and byte for byte; a failure names
// the first record that differs, field by field.
inline ::testing::AssertionResult SameRecords(const std::vector<Record>& actual,
                                              const std::vector<Record>& expected) {
    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "record " << i << " of " << expected.size() << ": " << Describe(actual[i])
                   << ", expected " << Describe(expected[i]);
    if (actual.size() != expected.size()) {
        const bool more = actual.size() > expected.size();
        const Record& extra = more ? actual[expected.size()] : expected[actual.size()];
        return ::testing::AssertionFailure()
               << actual.size() << " records, expected " << expected.size()
               << (more ? "; the first extra one: " : "; the first missing one: ") << Describe(extra);
    }
    return ::testing::AssertionSuccess();
}

// The records the oracle's events make: what the detector must log for them.
inline std::vector<Record> OracleRecords(const std::vector<sim::DetectedEvent>& oracle, uint32_t currentWord,
                                         uint16_t voltageWord) {
    std::vector<Record> out;
    for (const sim::DetectedEvent& e : oracle)
        out.push_back(e.Record(currentWord, voltageWord));
    return out;
}

// The final status holds, per category, the count and the consumption of every kept event, logged
// or not, and the time spent in events.
inline void ExpectCategoryTotals(const TestStatus& status, const std::vector<sim::DetectedEvent>& oracle,
                                 uint64_t samples) {
    uint32_t counts[kCategoryStatusEntries] = {};
    uint64_t consumption[kCategoryStatusEntries] = {};
    uint64_t active = 0;
    for (const sim::DetectedEvent& e : oracle) {
        ++counts[e.category];
        consumption[e.category] += e.consumption;
        active += e.duration;
    }
    for (size_t k = 0; k < kCategoryStatusEntries; ++k) {
        EXPECT_EQ(status.category_status[k].num_events, counts[k]) << "category " << k;
        EXPECT_EQ(status.category_status[k].consumption, consumption[k]) << "category " << k;
    }
    EXPECT_EQ(status.active_percentage, uint32_t(active * 1000000 / samples));
}

// The slack of the synthetic signal's pulses against the event rules, for the power-on
// configuration (start level 20 uA, end level 10.5 uA, hold 3, filter 20).
struct PulseBudget {
    uint32_t startHold;
    uint32_t filter;
    double endLevelNa;

    // The detection comes after the pulse's first samples reached the start level: the hold, and
    // a sample of rise (the edges rise with tau = 20 us, far faster than the level needs).
    uint64_t LatestDetection(const sim::Pulse& p) const { return p.start + startHold + 2; }
    // The measured duration: the nominal length, plus the time the falling edge (tau = 20 us)
    // takes to fall from the last level below the end level, less what the hold and filter take
    // off; the last level is at most the peak.
    double DurationSlackUs(const sim::Pulse& p) const {
        const double fall = p.peakNa > endLevelNa ? 20.0 * std::log(p.peakNa / endLevelNa) : 0;
        return fall + startHold + filter + 2;
    }
    // The charge: the samples before the detection are not counted, the edges' rise and fall
    // cancel but for the tail below the end level, the baseline (1.2 uA at most, and the 30 nA
    // offset of an uncalibrated device) adds, a range switch clips 3 samples at each end, an
    // uncalibrated range reads 0.2 % high, and the noise (50 nA a sample) adds up over the
    // event; whole nA.s are kept.
    double ChargeSlackNaS(const sim::Pulse& p) const {
        const double us = 1e-6;
        const double skipped = (startHold + 2) * p.peakNa * us;
        const double baseline = 1250.0 * (p.length + DurationSlackUs(p)) * us;
        const double switches = 6 * p.peakNa * us;
        const double gain = 0.002 * p.chargeNaS;
        const double noise = 6 * 50.0 * std::sqrt(double(p.length) + 200) * us;
        return skipped + baseline + switches + gain + noise + endLevelNa * 200 * us + 1;
    }
};

// The category of every event whose charge lies within chargeSlack of `charge` and whose duration
// lies within durationSlack of `duration`; -1 when those can fall in different categories.
inline int UnambiguousCategory(const sim::TestConfig& config, double charge, double chargeSlack,
                               double duration, double durationSlack) {
    // Whether [value - slack, value + slack] lies wholly inside [min, max) (1), wholly outside (0),
    // or across a bound (-1).
    auto inside = [](double value, double slack, double min, double max) {
        if (value - slack >= min && value + slack < max)
            return 1;
        if (value + slack < min || value - slack >= max)
            return 0;
        return -1;
    };
    for (size_t k = 0; k < config.CategoryCount(); ++k) {
        const sim::CategoryLimits& c = config.categories[k];
        const int byCharge = inside(charge, chargeSlack, c.minCharge, c.maxCharge);
        const int byDuration = inside(duration, durationSlack, c.minTime, c.maxTime);
        if (byCharge == 0 || byDuration == 0)
            continue;  // never this one
        if (byCharge == 1 && byDuration == 1)
            return int(k + 1);  // always this one, and never an earlier one
        return -1;
    }
    return 0;
}

// Every event the detector kept comes from a scheduled pulse (a wake-up, a sensor read, a radio
// transmission, a flash write or a burst; never a spike): it is detected within the start hold
// (and a sample of rise) of the pulse's start, and its duration and charge are the pulse's within
// the budget above. Every event pulse clearly above the consumption threshold is found, every one
// clearly below it is dropped, and an event whose category cannot depend on the budget is in the
// category the pulse was made for (the power-on categories). Pulses still going on near the end
// of the run are not asked for. Returns the number of events whose category was checked.
inline size_t ExpectEventsFollowThePulses(const std::vector<sim::DetectedEvent>& events,
                                          const std::vector<sim::Pulse>& pulses,
                                          const sim::TestConfig& config, uint64_t samples) {
    const PulseBudget budget{config.startHold, config.filter, double(config.thresholdLow) - 1200.0};
    size_t categorised = 0;
    std::vector<bool> matched(events.size(), false);
    for (const sim::Pulse& p : pulses) {
        SCOPED_TRACE(::testing::Message()
                     << sim::PulseKindName(p.kind) << " at " << p.start << ", " << p.length << " us, "
                     << p.chargeNaS << " nA.s, " << p.peakNa << " nA");
        size_t hit = events.size();
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].detection >= p.start && events[i].detection <= budget.LatestDetection(p))
                hit = i;
        if (!p.isEvent) {
            EXPECT_EQ(hit, events.size()) << "a spike started an event";
            continue;
        }
        if (hit != events.size())
            matched[hit] = true;
        const double chargeSlack = budget.ChargeSlackNaS(p);
        const double durationSlack = budget.DurationSlackUs(p);
        // Ends too close to the end of the run to have ended in it.
        if (p.start + p.length + uint64_t(durationSlack) >= samples)
            continue;
        if (p.chargeNaS < config.consumptionThreshold - chargeSlack) {
            EXPECT_EQ(hit, events.size()) << "kept below the consumption threshold";
            continue;
        }
        if (p.chargeNaS < config.consumptionThreshold + chargeSlack)
            continue;  // either way
        if (hit == events.size()) {
            ADD_FAILURE() << "not found";
            continue;
        }
        const sim::DetectedEvent& e = events[hit];
        EXPECT_GE(double(e.duration), double(p.length) - durationSlack);
        EXPECT_LE(double(e.duration), double(p.length) + durationSlack);
        EXPECT_NEAR(double(e.consumption), p.chargeNaS, chargeSlack);
        const int intended = UnambiguousCategory(config, p.chargeNaS, chargeSlack, p.length, durationSlack);
        if (intended >= 0) {
            EXPECT_EQ(int(e.category), intended);
            EXPECT_EQ(intended, int(p.intendedCategory));
            ++categorised;
        }
    }
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_TRUE(matched[i]) << "an event at " << events[i].detection << " that no pulse explains";
    return categorised;
}

// A Remote test and a PC test over the same samples, with the same configuration, give the same
// event log, except where the two define a record differently:
//   - the Remote engine appends a current event only when its category is 0 or logs (log_event),
//     PC Processing appends every kept event: PC records of categories that do not log are left
//     out before comparing;
//   - a scheduled record's quiescent current is the lowest 10 ms mean of the period on the
//     device, and the last second's charge outside the events on the PC: that field is left out;
//     every other field of a scheduled record (time, average, maximum, voltages) must agree;
//   - the device logs a triggered record at each rising edge of digital line 4, PC Processing
//     none: the runs here never drive that line.
// The final status agrees in the total consumption, the elapsed time, the average current, the
// active share, the running flag and every category's count, consumption and share. Left out:
// the start time (the device's clock against the PC's), the quiescent current (defined as above),
// the instantaneous current (the mean of every sample of the last second on the device, of the
// block sums outside the noise floor on the PC) and the flags byte (the PC marks its status).
// Where the two agree only within limits the runs here stay in:
//   - averages (the status's, and a scheduled record's) of 200000 counts or more (2 mA at the
//     usual scale word) are rounded down to whole hundreds of counts on the PC before scaling, as
//     its rules say, while the device scales them exactly; the synthetic signal averages far less;
//   - a test stopped within a second: the device publishes that part second as one more second
//     (its charge in the total, the elapsed time one more), the PC's final status keeps the
//     figures of the last whole second while its category statistics hold every event up to the
//     stop; so the runs here last whole seconds.
inline std::vector<Record> AsTheDeviceLogsThem(const std::vector<Record>& records,
                                               const sim::TestConfig& config) {
    std::vector<Record> out;
    for (Record r : records) {
        if (r[0] == kRecordCurrentEvent && !config.Logs(r[1]))
            continue;
        if (r[0] == kRecordScheduled)
            std::memset(&r[10], 0, 4);  // the quiescent current
        out.push_back(r);
    }
    return out;
}

inline void ExpectSameStatus(const TestStatus& pc, const TestStatus& remote) {
    EXPECT_EQ(pc.total_consumption, remote.total_consumption);
    EXPECT_EQ(pc.elapsed_time, remote.elapsed_time);
    EXPECT_EQ(pc.average_current, remote.average_current);
    EXPECT_EQ(pc.active_percentage, remote.active_percentage);
    EXPECT_EQ(pc.test_running, remote.test_running);
    for (size_t k = 0; k < kCategoryStatusEntries; ++k) {
        EXPECT_EQ(pc.category_status[k].num_events, remote.category_status[k].num_events) << "category " << k;
        EXPECT_EQ(pc.category_status[k].consumption, remote.category_status[k].consumption)
            << "category " << k;
        EXPECT_EQ(pc.category_status[k].consumption_percentage,
                  remote.category_status[k].consumption_percentage)
            << "category " << k;
    }
}

}  // namespace pctruth
