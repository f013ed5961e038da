// Event logs of 0, 50, 51, 401 and 1000 records read through each link the way the event-log
// reading dialog reads them, with the exact requests checked against the device's trace.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "integ_util.h"
#include "sim_rig.h"

namespace integ {
namespace {

constexpr uint32_t kChunkRecords = 400;
constexpr uint32_t kWholeLogLimit = 50;
constexpr uint32_t kRecord = 22;

// The reading of the event-log dialog: the configuration and its names, the record count, then the
// whole log when it is short, else chunks of 400 records.
void ReadLikeTheDialog(KvanData& d) {
    d.mt304.Read();
    d.mt305.Read();
    d.mt303.ReadNew(0, 4);
    const uint32_t count = d.mt303.GetCount();
    if (count <= kWholeLogLimit) {
        d.mt303.Read();
        return;
    }
    uint32_t offset = 4;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kChunkRecords);
        d.mt303.ReadNew(offset, static_cast<uint16_t>(kRecord * n));
        offset += kRecord * n;
        done += n;
    }
}

// The event-log requests that reading sends; countTwice: the buffer already holds a log of the
// device's count, so the count is read once more in place.
Ranges ExpectedLogRequests(uint32_t count, uint32_t chunk, bool countTwice) {
    Ranges out = {{0, 4}};
    if (countTwice)
        out.emplace_back(0, 4);
    if (count <= kWholeLogLimit) {
        out.emplace_back(0, 4);
        AppendChunks(out, 0, 4 + kRecord * count, chunk);
        return out;
    }
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, kChunkRecords);
        AppendChunks(out, 4 + kRecord * done, kRecord * n, chunk);
        done += n;
    }
    return out;
}

uint8_t RecordByte(uint32_t record, uint32_t i) {
    return uint8_t(record * 131 + i * 17 + (record >> 8));
}

class EventLog : public ::testing::TestWithParam<std::tuple<Via, uint32_t>> {};

INSTANTIATE_TEST_SUITE_P(Each, EventLog,
                         ::testing::Combine(::testing::ValuesIn(AllLinks()),
                                            ::testing::Values(0u, 50u, 51u, 401u, 1000u)),
                         [](const ::testing::TestParamInfo<std::tuple<Via, uint32_t>>& info) {
                             return std::string(ViaName(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_P(EventLog, ReadsEveryRecordOnceWithTheDialogsRequests) {
    const Via via = std::get<0>(GetParam());
    const uint32_t count = std::get<1>(GetParam());
    SimRig rig(via);
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t record[kRecord];
        for (uint32_t i = 0; i < kRecord; ++i)
            record[i] = RecordByte(k, i);
        ASSERT_TRUE(rig.Device().AppendLogRecord(record));
    }
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    KvanData& d = rig.Data();
    const std::vector<uint8_t> table = rig.Device().TableBytes(sim::kMT303);
    ASSERT_EQ(table.size(), 4 + kRecord * count);

    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "read again" : "first read");
        rig.Device().ClearTrace();
        ReadLikeTheDialog(d);
        ASSERT_EQ(d.mt303.GetCount(), count);
        EXPECT_EQ(std::memcmp(d.mt303.GetBuffer(), table.data(), table.size()), 0);
        EXPECT_EQ(TableRequests(rig.Device(), sim::TraceKind::Read, sim::kMT304), (Ranges{{0, 348}}));
        EXPECT_EQ(TableRequests(rig.Device(), sim::TraceKind::Read, sim::kMT305), (Ranges{{0, 576}}));
        EXPECT_EQ(TableRequests(rig.Device(), sim::TraceKind::Read, sim::kMT303),
                  ExpectedLogRequests(count, rig.ReadChunk(), again));
        EXPECT_EQ(Requests(rig.Device()).size(),
                  2 + ExpectedLogRequests(count, rig.ReadChunk(), again).size());
        EXPECT_EQ(Misuse(rig.Device()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace integ
