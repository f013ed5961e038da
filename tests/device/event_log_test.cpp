/*
 * Tests cMT303, the event log held in table 2351. A FakeProtocol holds the table bytes, records
 * each read as a ProtocolCall, and can run hooks before a request or after a read. The table is a
 * 4-byte record count followed by 22-byte records; the fixture writes it with DeviceLog, or only
 * the count with DeviceCount. The tests check which reads ReadNew and Read issue, when the buffer
 * is kept or replaced, and how Resize, Allocate and Append set it up. They also check that
 * oversized counts and out-of-range ranges are refused before any read or allocation, and what is
 * kept when the device count changes between reads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/event_log.h"
#include "fake_protocol.h"
#include "support/caught.h"

namespace {

constexpr uint16_t kLog = 2351;

// Every field is derived from i, so a record's position can be checked through any one field; for
// i = 2, time is 20 and consumption is 12.
EventRecord MakeRecord(uint32_t i) {
    EventRecord r{};
    r.type = static_cast<uint8_t>(i % 3);
    r.category = static_cast<uint8_t>(i % 17);
    r.time = i * 10;
    r.duration = i * 3 + 1;
    r.consumption = i * 5 + 2;
    r.max_current = i;
    r.min_voltage = static_cast<uint16_t>(i);
    r.max_voltage = static_cast<uint16_t>(i + 1);
    return r;
}

class EventLogTest : public ::testing::Test {
protected:
    // Puts a log of count records on the device.
    void DeviceLog(uint32_t count) {
        std::vector<uint8_t>& table = protocol->Table(kLog);
        // The table is sized with BufferSize(count), and record i is copied as 22 bytes at 4 + 22
        // * i, matching the layout ReadNew's ranges assume.
        table.assign(cMT303::BufferSize(count), 0);
        std::memcpy(table.data(), &count, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const EventRecord r = MakeRecord(i);
            std::memcpy(table.data() + 4 + 22 * size_t(i), &r, 22);
        }
    }
    // Only the count, as a device would claim it.
    void DeviceCount(uint32_t count) {
        // Only the count is written; the table can be far shorter than the count claims, which
        // lets huge counts be fed without building them.
        std::vector<uint8_t>& table = protocol->Table(kLog);
        if (table.size() < 4)
            table.resize(4);
        std::memcpy(table.data(), &count, 4);
    }
    void ExpectRecordsMatchDevice() {
        const std::vector<uint8_t>& table = protocol->Table(kLog);
        // The log's buffer must be exactly BufferSize(count) bytes and byte-equal to the device
        // table.
        ASSERT_EQ(cMT303::BufferSize(log.GetCount()), table.size());
        EXPECT_EQ(std::memcmp(log.GetBuffer(), table.data(), table.size()), 0);
    }

    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    cMT303 log{protocol};
};

TEST_F(EventLogTest, StartsWithoutBufferAndResizeToZeroLeavesAValidOne) {
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_EQ(log.GetData(), nullptr);
    EXPECT_EQ(log.Records(), nullptr);
    // Resize(0) still leaves a non-null buffer, so a zero count differs from the starting state,
    // which has no buffer.
    log.Resize(0);
    ASSERT_NE(log.GetData(), nullptr);
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_EQ(log.GetCapacity(), 0u);
    log.Resize(3);
    EXPECT_EQ(log.GetCount(), 3u);
    EXPECT_EQ(log.Record(2).type, 0) << "records start zeroed";
}

TEST_F(EventLogTest, ReadNewAtZeroKeepsTheBufferWhenTheCountIsUnchanged) {
    DeviceLog(7);
    log.ReadNew(0, 4);
    EXPECT_EQ(log.GetCount(), 7u);
    EXPECT_EQ(protocol->calls, (std::vector<ProtocolCall>{ReadCall(kLog, 0, 4)}));
    const void* buffer = log.GetData();

    protocol->calls.clear();
    log.ReadNew(0, 4);
    // With an unchanged count the same buffer pointer is kept.
    EXPECT_EQ(log.GetData(), buffer);
    EXPECT_EQ(protocol->calls, (std::vector<ProtocolCall>{ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 4)}))
        << "the count is read twice";

    // A different count replaces the buffer by one of the new size.
    DeviceLog(12);
    protocol->calls.clear();
    log.ReadNew(0, 4);
    EXPECT_EQ(log.GetCount(), 12u);
    EXPECT_EQ(log.GetCapacity(), 12u);
    EXPECT_EQ(protocol->calls, (std::vector<ProtocolCall>{ReadCall(kLog, 0, 4)}));

    // A read at offset 0 longer than the count fetches the records behind it.
    DeviceLog(2);
    protocol->calls.clear();
    // Two records need 4 + 44 bytes. ReadNew reads the count, then only the 44 record bytes from
    // offset 4.
    log.ReadNew(0, 4 + 44);
    EXPECT_EQ(protocol->calls, (std::vector<ProtocolCall>{ReadCall(kLog, 0, 4), ReadCall(kLog, 4, 44)}));
    ExpectRecordsMatchDevice();
}

// The device logs two more records between the count and the read that takes the count again:
// the kept buffer has room for the old count only, so that is what it holds, and the next count
// read sees the change and makes room.
TEST_F(EventLogTest, ReadNewCapsACountThatGrewBetweenItsTwoReads) {
    DeviceLog(7);
    log.ReadNew(0, 4);
    int reads = 0;
    // beforeRequest runs before each request. The second request is the second read of the count,
    // so the device grows to 9 records just then.
    protocol->beforeRequest = [&](const ProtocolCall&) {
        if (++reads == 2)
            DeviceLog(9);
    };
    log.ReadNew(0, 4);
    protocol->beforeRequest = nullptr;
    uint32_t stored;
    std::memcpy(&stored, log.GetBuffer(), 4);
    EXPECT_EQ(stored, 7u);
    EXPECT_EQ(log.GetCount(), 7u);

    log.ReadNew(0, 4);
    EXPECT_EQ(log.GetCount(), 9u);
    EXPECT_EQ(log.GetCapacity(), 9u);
}

TEST_F(EventLogTest, ReadingInChunksFetchesEveryRecordOnce) {
    // As the event-log reading dialog does: the count, then the whole table for 50 records or
    // fewer, else chunks of at most 400 records.
    struct Case {
        uint32_t records;
        std::vector<ProtocolCall> calls;
    };
    // Worked numbers: 50 records need 4 + 1100 = 1104 bytes in one Read after its own count read.
    // 51 records are 1122 bytes in one chunk. 401 records are 400 * 22 = 8800 bytes at offset 4,
    // then one 22-byte record at 8804. 1000 records are 400, 400 and 200 records at offsets 4,
    // 8804 and 17604. With 0 records, Read's whole-table read is only the 4 count bytes.
    const std::vector<Case> cases = {
        {0, {ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 4)}},
        {50, {ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 1104)}},
        {51, {ReadCall(kLog, 0, 4), ReadCall(kLog, 4, 1122)}},
        {401, {ReadCall(kLog, 0, 4), ReadCall(kLog, 4, 8800), ReadCall(kLog, 8804, 22)}},
        {1000,
         {ReadCall(kLog, 0, 4), ReadCall(kLog, 4, 8800), ReadCall(kLog, 8804, 8800),
          ReadCall(kLog, 17604, 4400)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        // A fresh log per case, so no buffer from an earlier case is reused.
        cMT303 fresh(protocol);
        DeviceLog(c.records);
        protocol->calls.clear();
        fresh.ReadNew(0, 4);
        const uint32_t count = fresh.GetCount();
        if (count <= 50) {
            fresh.Read();
        } else {
            for (uint32_t done = 0; done < count;) {
                const uint32_t chunk = std::min<uint32_t>(400, count - done);
                fresh.ReadNew(4 + 22 * done, static_cast<uint16_t>(22 * chunk));
                done += chunk;
            }
        }
        EXPECT_EQ(protocol->calls, c.calls);
        ASSERT_EQ(fresh.GetCount(), c.records);
        const std::vector<uint8_t>& table = protocol->Table(kLog);
        EXPECT_EQ(std::memcmp(fresh.GetBuffer(), table.data(), table.size()), 0);
    }
}

TEST_F(EventLogTest, HugeDeviceCountsAreRefusedBeforeAnyAllocation) {
    log.Resize(2);
    log.Record(1).time = 77;
    const void* buffer = log.GetData();
    // Counts just above kMaxRecords, 100000000 and the largest uint32 are each refused by all four
    // entry points with the count in the message.
    for (uint32_t count : {uint32_t(cMT303::kMaxRecords + 1), 100000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        DeviceCount(count);
        protocol->calls.clear();
        EXPECT_EQ(Thrown([&] { log.ReadNew(0, 4); }), "Invalid Length: " + std::to_string(count));
        EXPECT_EQ(Thrown([&] { log.Read(); }), "Invalid Length: " + std::to_string(count));
        EXPECT_EQ(Thrown([&] { log.Resize(count); }), "Invalid Length: " + std::to_string(count));
        EXPECT_EQ(Thrown([&] { log.Allocate(count); }), "Invalid Length: " + std::to_string(count));
        // Only ReadNew and Read read the count; Resize and Allocate take the number directly and
        // issue no request.
        EXPECT_EQ(protocol->calls, (std::vector<ProtocolCall>{ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 4)}))
            << "only the count was read";
        // A refused count leaves the earlier buffer, count and records untouched.
        EXPECT_EQ(log.GetData(), buffer) << "the log held stays";
        EXPECT_EQ(log.GetCount(), 2u);
        EXPECT_EQ(log.Record(1).time, 77u);
    }
    const Caught c = Catch([&] { log.Read(); });
    EXPECT_EQ(c.category, kCategoryCommunication) << c;
    EXPECT_EQ(c.code, kErrInvalidLength);
    // The largest log a device may hold is taken.
    DeviceLog(cMT303::kMaxRecords);
    log.Read();
    EXPECT_EQ(log.GetCount(), cMT303::kMaxRecords);
}

TEST_F(EventLogTest, ReadNewRefusesRangesOutsideItsBuffer) {
    // Without a buffer any range is refused. With 3 records, offset 4 + 66 starts past the end and
    // 4 + 44 with length 23 ends one byte past it. 0xFFFFFFF0 plus 0xFFFF goes past 32 bits and
    // must still be refused.
    EXPECT_EQ(Thrown([&] { log.ReadNew(4, 22); }), "Invalid Length: 22") << "no buffer yet";
    DeviceLog(3);
    log.ReadNew(0, 4);
    protocol->calls.clear();
    EXPECT_EQ(Thrown([&] { log.ReadNew(4 + 22 * 3, 22); }), "Invalid Length: 22");
    EXPECT_EQ(Thrown([&] { log.ReadNew(4 + 22 * 2, 23); }), "Invalid Length: 23");
    EXPECT_EQ(Thrown([&] { log.ReadNew(0xFFFFFFF0u, 0xFFFF); }), "Invalid Length: 65535");
    // No request is made for a refused range, and a read at a nonzero offset does not read the
    // count first.
    EXPECT_TRUE(protocol->calls.empty());
    log.ReadNew(4 + 22 * 2, 22);
    EXPECT_EQ(log.Record(2).time, MakeRecord(2).time);
}

TEST_F(EventLogTest, ReadKeepsTheCountItWasSizedForWhenTheDeviceLogsMeanwhile) {
    DeviceLog(5);
    // The device logs two more records between the count and the whole read.
    bool grown = false;
    // afterRead runs after each read. The first 4-byte read is the count, and the device grows to
    // 7 right after it. Read still asks for 4 + 22 * 5 bytes and keeps the count of 5 it sized
    // for.
    protocol->afterRead = [&](const ProtocolCall& call) {
        if (call.count == 4 && !grown) {
            grown = true;
            DeviceLog(7);
        }
    };
    log.Read();
    EXPECT_EQ(protocol->calls,
              (std::vector<ProtocolCall>{ReadCall(kLog, 0, 4), ReadCall(kLog, 0, 4 + 22 * 5)}));
    EXPECT_EQ(log.GetCount(), 5u);
    EXPECT_EQ(log.GetCapacity(), 5u);
    EXPECT_EQ(log.Record(4).time, MakeRecord(4).time);
}

TEST_F(EventLogTest, AppendFillsUpToTheCapacityAndRefusesBeyond) {
    // Append fails without a buffer. After Allocate(2) the count is 0 and the capacity 2, and a
    // third Append is refused with the count left at 2.
    EXPECT_FALSE(log.Append(MakeRecord(0))) << "no buffer";
    log.Allocate(2);
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_EQ(log.GetCapacity(), 2u);
    EXPECT_TRUE(log.Append(MakeRecord(1)));
    EXPECT_TRUE(log.Append(MakeRecord(2)));
    EXPECT_FALSE(log.Append(MakeRecord(3)));
    ASSERT_EQ(log.GetCount(), 2u);
    EXPECT_EQ(log.Record(0).time, MakeRecord(1).time);
    EXPECT_EQ(log.Record(1).consumption, MakeRecord(2).consumption);
}

}  // namespace
