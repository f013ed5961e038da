/*
 * Checks the KvanData catalogue against a FakeProtocol that records every call: the numbers, sizes
 * and zeroed images each table and procedure object starts with, how Read, Write and Clear move a
 * table's whole image, how Execute packs a little-endian request and reads back the status, and
 * the byte layout and helpers of the device structures. Each KvanData object shares the one
 * protocol it is built with, so the protocol's call list shows exactly what reached the device.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/kvan_data.h"
#include "fake_protocol.h"
#include "support/caught.h"

namespace {

// Byte-by-byte scan; true for a size of zero, so an empty image counts as zeroed.
bool AllZero(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        if (p[i])
            return false;
    return true;
}

// Each test gets a new fake protocol and a new catalogue bound to it, so call lists and device
// tables never carry over between tests.
class KvanDataTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    std::unique_ptr<KvanData> data = std::make_unique<KvanData>(protocol);
};

// A table of size 0 is skipped in the zero check because its GetData is null; mt303 is that case.
TEST_F(KvanDataTest, FreshCatalogueHasEveryObjectWithItsNumberSizeAndZeroImage) {
    struct Table {
        TableData* object;
        uint16_t number;
        size_t size;
    };
    // The order here must match Tables() element for element, since the loop compares pointers by
    // index.
    const std::vector<Table> tables = {
        {&data->st001, 1, 6},          {&data->mt001, 2049, 64},  {&data->mt100, 2148, 6},
        {&data->mt101, 2149, 89},      {&data->mt102, 2150, 13},  {&data->mt110, 2158, 17},
        {&data->mt111, 2159, 5},       {&data->mt300, 2348, 128}, {&data->mt301, 2349, 32},
        {&data->mt302, 2350, 312},     {&data->mt303, 2351, 0},   {&data->mt304, 2352, 348},
        {&data->mt305, 2353, 576},     {&data->mt306, 2354, 32},  {&data->mt401, 2449, 7},
        {&data->mt500, 2548, 1048576},
    };
    ASSERT_EQ(data->Tables().size(), tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i].number);
        // Comparing pointers rather than numbers also proves that Tables() hands out the members
        // themselves, not copies.
        EXPECT_EQ(data->Tables()[i], tables[i].object) << "catalogue order";
        EXPECT_EQ(tables[i].object->GetTableNumber(), tables[i].number);
        EXPECT_EQ(tables[i].object->GetSize(), tables[i].size);
        if (tables[i].size) {
            EXPECT_TRUE(AllZero(tables[i].object->GetData(), tables[i].size));
        }
        EXPECT_EQ(tables[i].object->GetProtocol(), protocol);
    }
    EXPECT_EQ(data->mt303.GetData(), nullptr);
    EXPECT_EQ(data->mt303.GetCount(), 0u);

    struct Procedure {
        ProcData* object;
        uint16_t number;
        uint32_t request;
        uint32_t response;
    };
    const std::vector<Procedure> procedures = {
        {&data->sf003, 3, 0, 0},    {&data->mf111, 2159, 4, 0}, {&data->mf302, 2350, 5, 1},
        {&data->mf303, 2351, 0, 0}, {&data->mf304, 2352, 1, 0}, {&data->mf305, 2353, 5, 1},
        {&data->mf306, 2354, 1, 0}, {&data->mf307, 2355, 1, 0}, {&data->mf500, 2548, 0, 0},
        {&data->mf501, 2549, 0, 1},
    };
    for (const Procedure& p : procedures) {
        SCOPED_TRACE(p.number);
        EXPECT_EQ(p.object->GetProcedureNumber(), p.number);
        EXPECT_EQ(p.object->GetRequestSize(), p.request);
        EXPECT_EQ(p.object->GetResponseSize(), p.response);
        // One scan covers request and response together, which holds only because the response
        // buffer starts right after the request, as checked below.
        EXPECT_TRUE(AllZero(p.object->GetRequestData(), p.request + p.response));
        // The response follows the request at once.
        EXPECT_EQ(static_cast<uint8_t*>(p.object->GetResponseData()),
                  static_cast<uint8_t*>(p.object->GetRequestData()) + p.request);
    }
    EXPECT_TRUE(protocol->calls.empty()) << "building the catalogue talks to no device";
}

TEST_F(KvanDataTest, ReadReplacesTheWholeImageAndWriteSendsIt) {
    // Protocol::Table gives a reference to the fake device's table, so resizing and filling it
    // here sets what the next read returns.
    std::vector<uint8_t>& device = protocol->Table(2350);
    device.resize(312);
    // The pattern i*7+1 makes every byte depend on its offset, so a read at the wrong offset or of
    // the wrong length fails the memcmp.
    for (size_t i = 0; i < device.size(); ++i)
        device[i] = static_cast<uint8_t>(i * 7 + 1);
    data->mt302.Read();
    ASSERT_EQ(protocol->calls.size(), 1u);
    // A single read from offset 0 over all 312 bytes: Read fetches the whole image in one call,
    // not field by field.
    EXPECT_EQ(protocol->calls[0], ReadCall(2350, 0, 312));
    EXPECT_EQ(std::memcmp(data->mt302.GetData(), device.data(), 312), 0);

    // Fields are changed through Image(), and the bytes compared afterwards are from GetData(), so
    // the typed view and the raw image must be the same memory.
    data->mt304.Image().current_threshold = 20000;
    data->mt304.Image().num_event_types = 4;
    data->mt304.Write();
    ASSERT_EQ(protocol->calls.size(), 2u);
    EXPECT_EQ(protocol->calls[1], WriteCall(2352, 0, 348));
    // The write carries the full 348-byte image, including the fields left at zero.
    EXPECT_EQ(protocol->calls[1].data,
              std::vector<uint8_t>(static_cast<uint8_t*>(data->mt304.GetData()),
                                   static_cast<uint8_t*>(data->mt304.GetData()) + 348));

    data->mt302.Clear();
    EXPECT_TRUE(AllZero(data->mt302.GetData(), 312));
    EXPECT_EQ(protocol->calls.size(), 2u) << "Clear touches no device";
}

// Errors raised by the protocol reach the caller with their own message, not wrapped in another
// exception.
TEST_F(KvanDataTest, DeviceErrorsPassThroughUnchanged) {
    // The fake device has no table 1, so it answers with a negative response.
    EXPECT_EQ(Thrown([&] { data->st001.Read(); }), "C12 Response Code Error: 0x04");
    protocol->onProcedure = [](uint16_t, const std::vector<uint8_t>&, uint8_t*, uint32_t*) {
        throw KyEProtocolC12ProcNOK(2);
    };
    EXPECT_EQ(Thrown([&] { data->mf303.Execute(); }), "C12 Procedure Response Code Error: 0x02");
}

TEST_F(KvanDataTest, ExecuteSendsLittleEndianRequestsAndReadsTheStatus) {
    std::vector<uint8_t> answer = {1};
    // The fake copies at most as many bytes as the caller's buffer allows, and reports the count
    // actually copied through length, as a device reply would.
    protocol->onProcedure = [&](uint16_t, const std::vector<uint8_t>&, uint8_t* response, uint32_t* length) {
        *length = std::min<uint32_t>(*length, static_cast<uint32_t>(answer.size()));
        if (*length)
            std::memcpy(response, answer.data(), *length);
    };
    // The packed request is the command byte followed by the value in little-endian order:
    // -769803776 is 0xD21DBA00, sent low byte first as 00 BA 1D D2.
    data->mf302.SetRequest(kCalibrateCurrentHigh, -769803776);
    data->mf302.Execute();
    ASSERT_EQ(protocol->calls.size(), 1u);
    // The request length is 5, one command byte plus four value bytes, matching mf302's request
    // size in the catalogue.
    EXPECT_EQ(protocol->calls[0], ProcedureCall(2350, 5));
    EXPECT_EQ(protocol->calls[0].data, (std::vector<uint8_t>{3, 0x00, 0xBA, 0x1D, 0xD2}));
    EXPECT_EQ(data->mf302.GetStatus(), 1);
    EXPECT_EQ(data->mf302.GetResponseLength(), 1u);

    data->mf111.SetRequest(0x01020304);
    data->mf111.Execute();
    EXPECT_EQ(protocol->calls.back().data, (std::vector<uint8_t>{4, 3, 2, 1}));

    data->mf305.SetRequest(1, -1);
    answer = {0};
    data->mf305.Execute();
    // A value of -1 goes out as four 0xFF bytes, so signed values are sent in two's complement.
    EXPECT_EQ(protocol->calls.back().data, (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(data->mf305.GetStatus(), 0) << "transfer accepted";

    // A reply without its status byte never reads as the "accepted" of the call before.
    answer.clear();
    data->mf305.Execute();
    EXPECT_EQ(data->mf305.GetResponseLength(), 0u);
    EXPECT_NE(data->mf305.GetStatus(), 0);
}

// Builds the bytes at fixed offsets and copies them into the structures, so any padding or
// reordering the compiler added would move a field and fail a check.
TEST(LayoutTest, FieldsSitAtTheirLittleEndianOffsets) {
    // One status image and one record as the device sends them, byte by byte.
    std::vector<uint8_t> bytes(312);
    auto put = [&](size_t offset, uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 0x0102030405060708ull, 8);
    put(12, 3023999, 4);
    put(28, 12345, 4);
    bytes[32] = 1;
    bytes[35] = kStatusFromPcProcessing;
    // Category entries start at offset 40 and are 16 bytes each, an 8-byte consumption, a 4-byte
    // event count and a 4-byte percentage, so entry 16 begins at 40 + 256 = 296 and ends at 312,
    // the full image size.
    put(40 + 16 * 16, 0xAABBCCDDEEFF0011ull, 8);
    put(40 + 16 * 16 + 8, 7, 4);
    put(40 + 16 * 16 + 12, 9999, 4);
    TestStatus status;
    std::memcpy(&status, bytes.data(), sizeof(status));
    EXPECT_EQ(status.total_consumption, 0x0102030405060708ull);
    EXPECT_EQ(status.start_time, 3023999u);
    EXPECT_EQ(status.quiescent_current, 12345u);
    EXPECT_EQ(status.test_running, 1);
    EXPECT_EQ(status.flags & kStatusFromPcProcessing, kStatusFromPcProcessing);
    EXPECT_EQ(status.category_status[16].consumption, 0xAABBCCDDEEFF0011ull);
    EXPECT_EQ(status.category_status[16].num_events, 7u);
    EXPECT_EQ(status.category_status[16].consumption_percentage, 9999u);

    // Record layout traced: type at byte 0, category at 1, four-byte time at 2, duration at 6,
    // consumption at 10, maximum current at 14, then two-byte minimum and maximum voltage at 18
    // and 20, 22 bytes in all.
    const uint8_t record[22] = {0, 2, 0x10, 0,    0, 0, 0x20, 0,    0, 0,    0x30,
                                0, 0, 0,    0x40, 0, 0, 0,    0x50, 0, 0x60, 0};
    EventRecord r;
    std::memcpy(&r, record, sizeof(r));
    EXPECT_EQ(r.type, kRecordCurrentEvent);
    EXPECT_EQ(r.category, 2);
    EXPECT_EQ(r.time, 0x10u);
    EXPECT_EQ(r.duration, 0x20u);
    EXPECT_EQ(r.consumption, 0x30u);
    EXPECT_EQ(r.max_current, 0x40u);
    EXPECT_EQ(r.min_voltage, 0x50);
    EXPECT_EQ(r.max_voltage, 0x60);
}

// FindCategory returns the 1-based number of the first category whose charge range and duration
// range both hold the value, each range including its lower bound and excluding its upper one, or
// 0 when none matches.
TEST(LayoutTest, CategoriesAreHalfOpenAndNeverIndexedBeyondSixteen) {
    TestConfig config{};
    config.num_event_types = 2;
    config.event[0] = {1, {}, 100000, 200000, 0, 1000};
    config.event[1] = {1, {}, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    // The arguments are charge then duration: 100000 with 999 falls in category 1, which covers
    // charge 100000 to 199999 and duration 0 to 999.
    EXPECT_EQ(FindCategory(config, 100000, 999), 1);
    EXPECT_EQ(FindCategory(config, 200000, 999), 2) << "upper charge bound is exclusive";
    EXPECT_EQ(FindCategory(config, 150000, 1000), 2) << "upper duration bound is exclusive";
    config.num_event_types = 1;
    // With only one category in use the catch-all second entry is not searched, so a charge of
    // 200000 matches nothing.
    EXPECT_EQ(FindCategory(config, 200000, 0), 0);

    // A configuration from a device or a file may claim more categories than there are.
    config.num_event_types = 200;
    // A claimed count of 200 is clamped to the 16 entries the array holds.
    EXPECT_EQ(UsedCategories(config), 16);
    for (int k = 0; k < 16; ++k)
        config.event[k] = {1, {}, 10, 11, 0, 1};
    // All 16 entries cover only charge 10, so 1000 matches none, which also shows the search reads
    // no entry past the 16th.
    EXPECT_EQ(FindCategory(config, 1000, 0), 0);
    config.event[15] = {1, {}, 1000, 1001, 0, 1};
    // Only the last entry now covers 1000, and it is numbered 16, the highest valid category
    // number.
    EXPECT_EQ(FindCategory(config, 1000, 0), 16);
    EXPECT_FALSE(IsCategoryNumber(0));
    EXPECT_TRUE(IsCategoryNumber(16));
    EXPECT_FALSE(IsCategoryNumber(17));
}

// CurrentScaleWord turns a stored 12 into 1200 without changing the field; NormaliseCurrentScale
// stores that word and leaves a word already at 1200 alone.
TEST(LayoutTest, ScaleWords) {
    ScaleConfig scales{};
    scales.current_scale = 12;
    scales.voltage_scale_5v = 1221;
    scales.voltage_scale_10v = 2442;
    EXPECT_EQ(scales.CurrentScaleWord(), 1200);
    scales.NormaliseCurrentScale();
    EXPECT_EQ(scales.current_scale, 1200);
    scales.NormaliseCurrentScale();
    EXPECT_EQ(scales.current_scale, 1200) << "a normal word stays";
    EXPECT_EQ(scales.VoltageScaleWord(), 1221);
    // voltage_range selects which stored scale VoltageScaleWord returns: the default 0 gives the 5
    // V scale, 2 gives the 10 V scale.
    scales.voltage_range = 2;
    EXPECT_EQ(scales.VoltageScaleWord(), 2442);
}

TEST(LayoutTest, FixedTextIsReadWithinItsFieldAndWrittenWithRoomForTheNul) {
    DeviceNames names{};
    // ReadFixedText stops at the field's end when no NUL is present, so a full 16-byte serial
    // number still reads back whole.
    std::memcpy(names.serial_number, "KV2-000123456789", 16);  // fills the field, no NUL
    std::memcpy(names.fixture_name, "Bench A", 7);
    EXPECT_EQ(ReadFixedText(names.serial_number), "KV2-000123456789");
    EXPECT_EQ(ReadFixedText(names.fixture_name), "Bench A");

    struct Case {
        std::string text;
        std::string stored;
        bool whole;
    };
    const std::string a31(31, 'a');
    // Each case gives the text written, what reads back, and whether WriteFixedText reports the
    // whole text as stored; a description field holds 31 bytes of text plus the NUL.
    const std::vector<Case> cases = {
        {"", "", true},
        {"Pump", "Pump", true},
        {a31, a31, true},
        {a31 + "b", a31, false},
        {std::string(29, 'a') + "\xC3\xA9", std::string(29, 'a') + "\xC3\xA9", true},  // é ends at byte 31
        {a31 + "\xC3\xA9", a31, false},                                                // é would not fit
        {std::string(29, 'a') + "\xE2\x82\xAC", std::string(29, 'a'), false},          // nor would €
        {std::string("ab\0cd", 5), "ab", true},
    };
    for (const Case& c : cases) {
        TestDescriptions d;
        // Filling with 0x55 first makes any byte written past the field's end visible in the next
        // description.
        std::memset(&d, 0x55, sizeof(d));
        EXPECT_EQ(WriteFixedText(d.description[3], c.text), c.whole) << c.text;
        EXPECT_EQ(ReadFixedText(d.description[3]), c.stored);
        EXPECT_EQ(d.description[3][31], 0) << "always terminated";
        EXPECT_EQ(static_cast<uint8_t>(d.description[4][0]), 0x55) << "the next field is untouched";
    }
    NetworkConfig network{};
    // host_name keeps 71 characters of an 80-character name, so that field is 72 bytes with its
    // NUL.
    EXPECT_FALSE(WriteFixedText(network.host_name, std::string(80, 'h')));
    EXPECT_EQ(ReadFixedText(network.host_name), std::string(71, 'h'));
}

}  // namespace
