// Event logs for the Events page tests: records of both kinds and a facade's configuration and log.
#pragma once

#include <string>
#include <vector>

#include "kvan/kvan.h"

namespace eventtest {

inline EventRecord Current(uint8_t category, uint32_t time, uint32_t duration, uint32_t consumption,
                           uint32_t peak = 1000) {
    EventRecord r{};
    r.type = kRecordCurrentEvent;
    r.category = category;
    r.time = time;
    r.duration = duration;
    r.consumption = consumption;
    r.max_current = peak;
    r.min_voltage = 3200;
    r.max_voltage = 3300;
    return r;
}

inline EventRecord Scheduled(uint32_t time, uint32_t average, uint32_t quiescent, uint32_t peak,
                             uint16_t vmin, uint16_t vmax) {
    EventRecord r{};
    r.type = kRecordScheduled;
    r.time = time;
    r.duration = average;
    r.consumption = quiescent;
    r.max_current = peak;
    r.min_voltage = vmin;
    r.max_voltage = vmax;
    return r;
}

// A test's configuration: `names` of the categories 1 to n (empty for an unnamed one).
inline void Configure(Kvan& kvan, const std::vector<std::string>& names, uint16_t period = 60) {
    KvanData& data = *kvan.GetData();
    data.mt304.Image().num_event_types = uint8_t(names.size());
    data.mt304.Image().summary_period = period;
    for (size_t k = 0; k < names.size() && k < kMaxCategories; ++k)
        WriteFixedText(data.mt305.Image().description[k], names[k]);
}

inline void SetLog(Kvan& kvan, const std::vector<EventRecord>& records) {
    cMT303& log = kvan.GetData()->mt303;
    log.Allocate(uint32_t(records.size()));
    for (const EventRecord& r : records)
        log.Append(r);
}

}  // namespace eventtest
