/*
 * Tests the test data file's save and load against a file built here byte by byte: a version byte,
 * a 4-byte little-endian length L, the status, configuration and description images (312, 348 and
 * 576 bytes), the record count N, 22 bytes per record, and a CRC over everything after L. L counts
 * the bytes from the images to the last record, so L = 1240 + 22 N and the file is 1247 + 22 N
 * bytes. The fixtures save `data` and load into `loaded`, and a refused load must leave `loaded`
 * untouched. RefreshTest serves the device tables from a fake protocol and checks the order of the
 * reads and the state of the link.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "device/fake_protocol.h"
#include "device/kvan_data.h"
#include "file_test_support.h"
#include "kvan/test_data_file.h"

namespace {

using namespace filetest;

constexpr uint16_t kStatusTable = 2350;
constexpr uint16_t kLogTable = 2351;
constexpr uint16_t kConfigTable = 2352;
constexpr uint16_t kDescriptionTable = 2353;

// Low byte first, so 1240 becomes D8 04 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Append(Bytes& b, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    b.insert(b.end(), p, p + size);
}

// The CRC-16 written out bit by bit, independent of the library: register from 0xFFFF over
// bytes [from, to), complemented and byte-swapped, as the two bytes the file stores.
void PutReferenceCrc(Bytes& b, size_t from) {
    // The register shifts right and takes 0x8408 whenever the bit shifted out is 1. Only bytes
    // from offset 5 are covered, so the version and L bytes stay outside the CRC.
    uint16_t r = 0xFFFF;
    for (size_t i = from; i < b.size(); ++i) {
        r ^= b[i];
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : static_cast<uint16_t>(r >> 1);
    }
    // The cast drops the bits that r << 8 pushes above 16. The file gets the complement of r's
    // high byte first, then that of its low byte.
    const uint16_t v = static_cast<uint16_t>(~((r << 8) | (r >> 8)));
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Distinct bytes in every image and record, so that a misplaced block shows.
void FillImages(KvanData& data, uint32_t records, uint8_t seed = 1) {
    // Byte i of a block is i * 31 + salt + seed, modulo 256. The salt keeps the four blocks apart,
    // and the seed keeps one KvanData apart from another.
    auto fill = [seed](void* image, size_t size, uint8_t salt) {
        auto* p = static_cast<uint8_t*>(image);
        for (size_t i = 0; i < size; ++i)
            p[i] = static_cast<uint8_t>(i * 31 + salt + seed);
    };
    fill(&data.mt302.Image(), sizeof(TestStatus), 3);
    fill(&data.mt304.Image(), sizeof(TestConfig), 5);
    fill(&data.mt305.Image(), sizeof(TestDescriptions), 7);
    // Sizing the log before filling it makes Records() hold exactly `records` records.
    data.mt303.Resize(records);
    fill(data.mt303.Records(), cMT303::kRecordSize * records, 11);
}

// The file the images should make, built field by field.
Bytes ExpectedFile(const KvanData& data, uint8_t version = 1) {
    const uint32_t n = data.mt303.GetCount();
    Bytes b{version};
    // With n = 3 this is 1240 + 66 = 1306.
    Put32(b, 1240 + 22 * n);
    Append(b, &data.mt302.Image(), 312);
    Append(b, &data.mt304.Image(), 348);
    Append(b, &data.mt305.Image(), 576);
    Put32(b, n);
    if (n)
        Append(b, data.mt303.Records(), 22 * n);
    // Offset 5 is the first byte of the status image, where the CRC starts.
    PutReferenceCrc(b, 5);
    return b;
}

// All four images as one byte string, the log with its count.
Bytes Images(const KvanData& data) {
    Bytes b;
    Append(b, &data.mt302.Image(), 312);
    Append(b, &data.mt304.Image(), 348);
    Append(b, &data.mt305.Image(), 576);
    // A log with no buffer adds nothing here, and a buffer adds its 4-byte count as well as its
    // records.
    if (data.mt303.GetBuffer())
        Append(b, data.mt303.GetBuffer(), cMT303::BufferSize(data.mt303.GetCount()));
    return b;
}

class TestDataFileTest : public ::testing::Test {
protected:
    TempDir dir;
    KvanData data{nullptr};
    KvanData loaded{nullptr};
};

TEST_F(TestDataFileTest, EmptyLogIsTheGoldenFileOf1247Bytes) {
    const std::string path = dir.File("empty.tst");
    SaveTestData(data, path);
    // 0x04D8 is 1240, the length of an empty log.
    Bytes expected = {0x01, 0xD8, 0x04, 0x00, 0x00};  // version 1, L = 1240
    expected.resize(5 + 1236 + 4, 0);                 // zero images, N = 0
    expected.push_back(0xB4);                         // CRC
    expected.push_back(0x41);
    EXPECT_EQ(ReadBytes(path), expected);
    // Saving an empty log neither allocates the log buffer nor sizes it.
    EXPECT_EQ(data.mt303.GetBuffer(), nullptr) << "saving leaves the images alone";

    data.mt303.Resize(0);
    SaveTestData(data, path);
    EXPECT_EQ(ReadBytes(path), expected) << "an empty buffer saves the same";
    // Neither save leaves a temporary file next to the result.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"empty.tst"});
}

TEST_F(TestDataFileTest, SavesHeaderImagesLogAndChainedCrcInOrder) {
    FillImages(data, 3);
    const std::string path = dir.File("three.tst");
    SaveTestData(data, path);
    const Bytes file = ReadBytes(path);
    // 1247 + 3 * 22 = 1313 bytes.
    EXPECT_EQ(file.size(), 1247u + 3 * 22);
    EXPECT_EQ(file, ExpectedFile(data));
    SaveTestData(data, path, 7);
    // The version byte comes from the caller's argument, and the CRC is unchanged because it does
    // not cover that byte.
    EXPECT_EQ(ReadBytes(path), ExpectedFile(data, 7)) << "the version byte is the facade's";
}

TEST_F(TestDataFileTest, SaveThenLoadReproducesTheFourBlocks) {
    FillImages(data, 1000);
    // `loaded` starts with other bytes and another count, so a load that kept any of its old state
    // would show.
    FillImages(loaded, 5, 99);
    const std::string path = dir.File("round.tst");
    SaveTestData(data, path);
    LoadTestData(loaded, path);
    EXPECT_EQ(Images(loaded), Images(data));
    EXPECT_EQ(loaded.mt303.GetCount(), 1000u);
    SaveTestData(loaded, dir.File("again.tst"));
    // Writing the loaded data again gives the same bytes, so nothing is lost or reordered on the
    // way through.
    EXPECT_EQ(ReadBytes(dir.File("again.tst")), ReadBytes(path));

    FillImages(data, 0, 42);
    SaveTestData(data, path);
    LoadTestData(loaded, path);
    EXPECT_EQ(Images(loaded), Images(data)) << "an empty log replaces a full one";
}

// Every refused file leaves all four images as they were, and the message says why.
TEST_F(TestDataFileTest, RefusedFilesChangeNothing) {
    FillImages(data, 4);
    const Bytes good = ExpectedFile(data);
    FillImages(loaded, 2, 77);
    const Bytes before = Images(loaded);

    auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The CRC is stripped, the bytes are changed and a new CRC is added. Only the length checks
    // can then refuse the file, not the CRC.
    auto withCrc = [&](const std::function<void(Bytes&)>& change) {  // changed, then CRC made right
        Bytes b = good;
        b.resize(b.size() - 2);
        change(b);
        PutReferenceCrc(b, 5);
        return b;
    };
    // These use host byte order, which matches the file only on a little-endian machine. Offset
    // 1241 is 5 + 1236, where N follows the images.
    auto setLength = [](Bytes& b, uint32_t length) { std::memcpy(&b[1], &length, 4); };
    auto setCount = [](Bytes& b, uint32_t count) { std::memcpy(&b[1241], &count, 4); };
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", {}, "Invalid test data file"},
        {"four bytes", Bytes(good.begin(), good.begin() + 4), "Invalid test data file"},
        {"version 2", with([](Bytes& b) { b[0] = 2; }), "Invalid file format"},
        {"version 0", with([](Bytes& b) { b[0] = 0; }), "Invalid file format"},
        {"L below 1240", with([&](Bytes& b) { setLength(b, 1239); }), "Invalid file format"},
        {"cut in the tables", Bytes(good.begin(), good.begin() + 600), "Invalid test data file"},
        {"one byte missing at the end", Bytes(good.begin(), good.end() - 1), "Invalid test data file"},
        {"one byte too many", with([](Bytes& b) { b.push_back(0); }), "Invalid test data file"},
        {"L one record more", with([&](Bytes& b) { setLength(b, 1240 + 22 * 5); }), "Invalid test data file"},
        {"N one record more", withCrc([&](Bytes& b) { setCount(b, 5); }), "Invalid test data file"},
        {"N and L one more, file not", withCrc([&](Bytes& b) {
             setCount(b, 5);
             setLength(b, 1240 + 22 * 5);
         }),
         "Invalid test data file"},
        // 1240 + 22 N wraps to 1262 in 32 bits: a 32-bit check would take it and size the log
        // for two thousand million records.
        {"N = 0x80000001", withCrc([&](Bytes& b) {
             setCount(b, 0x80000001u);
             setLength(b, 1262);
             // 1267 bytes plus the CRC make 1269 = 1247 + 22, so the file's real size also agrees
             // with the wrapped length.
             b.resize(1245 + 22);
         }),
         "Invalid test data file"},
        {"last byte altered", with([](Bytes& b) { b.back() ^= 0x01; }), "Invalid file format"},
        {"record byte altered", with([](Bytes& b) { b[1245 + 30] ^= 0x80; }), "Invalid file format"},
        {"status byte altered", with([](Bytes& b) { b[5] ^= 0x01; }), "Invalid file format"},
    };
    // A CRC mismatch or a wrong version or L gives "Invalid file format". Every size that
    // disagrees with L or N gives "Invalid test data file".
    const std::string path = dir.File("bad.tst");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.file);
        EXPECT_EQ(Thrown([&] { LoadTestData(loaded, path); }), c.message);
        EXPECT_EQ(Images(loaded), before);
    }
    // A missing file, a directory and a fifo are refused with the same message as a short file.
    ASSERT_EQ(mkfifo(dir.File("fifo.tst").c_str(), 0600), 0);
    for (const std::string& p : {dir.File("missing.tst"), dir.Path(), dir.File("fifo.tst")}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Thrown([&] { LoadTestData(loaded, p); }), "Invalid test data file");
        EXPECT_EQ(Images(loaded), before);
    }
    WriteBytes(path, good);
    // The loader checks the version against its argument, not against a fixed 1.
    EXPECT_EQ(Thrown([&] { LoadTestData(loaded, path, 2); }), "Invalid file format")
        << "the facade's version";
}

// A consistent file of more records than a log may hold is refused before the log is sized.
TEST_F(TestDataFileTest, RefusesMoreRecordsThanTheLogHolds) {
    const uint32_t n = cMT303::kMaxRecords + 1;
    Bytes head{1};
    // This is 1240 + 22 n, so the header is consistent and only the record limit can refuse the
    // file.
    Put32(head, 1240 + 22 * n);
    head.resize(1241, 0);
    Put32(head, n);
    const std::string path = dir.File("large.tst");
    WriteBytes(path, head);
    // Extending with truncate gives the file its full size without writing the records. 22ull
    // keeps the product from overflowing 32 bits.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(1247 + 22ull * n)), 0);  // sparse
    FillImages(loaded, 1);
    const Bytes before = Images(loaded);
    EXPECT_EQ(Thrown([&] { LoadTestData(loaded, path); }), "Invalid test data file");
    EXPECT_EQ(Images(loaded), before);
}

// The other failed saves are those of every writer, in failed_save_test.cpp.
TEST_F(TestDataFileTest, ASaveWithoutANameIsRefused) {
    FillImages(data, 5);
    // The empty name is refused before any file is created in the folder.
    EXPECT_EQ(Thrown([&] { SaveTestData(data, ""); }), "Filename cannot be empty");
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

// The refreshing save reads the three tables and the log from the device first.
class RefreshTest : public ::testing::Test {
protected:
    RefreshTest() {
        KvanData device(nullptr);
        // The device's values use seed 50 and 3 records, while `data` gets seed 1 and 7 records. A
        // save that skipped the refresh would therefore not match `expected`.
        FillImages(device, 3, 50);
        protocol->Table(kStatusTable)
            .assign(reinterpret_cast<uint8_t*>(&device.mt302.Image()),
                    reinterpret_cast<uint8_t*>(&device.mt302.Image()) + 312);
        protocol->Table(kConfigTable)
            .assign(reinterpret_cast<uint8_t*>(&device.mt304.Image()),
                    reinterpret_cast<uint8_t*>(&device.mt304.Image()) + 348);
        protocol->Table(kDescriptionTable)
            .assign(reinterpret_cast<uint8_t*>(&device.mt305.Image()),
                    reinterpret_cast<uint8_t*>(&device.mt305.Image()) + 576);
        // The log table holds its 4-byte count followed by the three records, in the layout of the
        // log buffer.
        protocol->Table(kLogTable).assign(device.mt303.GetBuffer(), device.mt303.GetBuffer() + 4 + 3 * 22);
        expected = ExpectedFile(device);
        FillImages(*data, 7, 1);
    }

    TempDir dir;
    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    std::unique_ptr<KvanData> data = std::make_unique<KvanData>(protocol);
    Bytes expected;
};

TEST_F(RefreshTest, OpensAClosedLinkReadsTheTablesClosesItAndSaves) {
    const std::string path = dir.File("refreshed.tst");
    RefreshAndSaveTestData(*data, *protocol, path);
    EXPECT_EQ(protocol->link.opens, 1);
    EXPECT_EQ(protocol->link.closes, 1);
    EXPECT_FALSE(protocol->link.connected);
    // The log is read in two steps: first its 4-byte count, then the count together with the
    // records it announces.
    const std::vector<ProtocolCall> reads = {ReadCall(kStatusTable, 0, 312), ReadCall(kConfigTable, 0, 348),
                                             ReadCall(kDescriptionTable, 0, 576), ReadCall(kLogTable, 0, 4),
                                             ReadCall(kLogTable, 0, 4 + 3 * 22)};
    EXPECT_EQ(protocol->calls, reads);
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(RefreshTest, LeavesAnOpenLinkOpen) {
    protocol->link.connected = true;
    // Here the version is passed explicitly, and version 1 must give the same file as the default.
    RefreshAndSaveTestData(*data, *protocol, dir.File("refreshed.tst"), 1);
    EXPECT_EQ(protocol->link.opens, 0);
    EXPECT_EQ(protocol->link.closes, 0);
    EXPECT_TRUE(protocol->link.connected);
    EXPECT_EQ(ReadBytes(dir.File("refreshed.tst")), expected);
}

TEST_F(RefreshTest, AFailedReadPassesThroughLeavesTheLinkOpenAndWritesNothing) {
    // Only the log reads fail, so the three table reads before them still succeed.
    protocol->beforeRequest = [](const ProtocolCall& call) {
        if (call.number == kLogTable)
            throw KyEInterfaceReadTimeout(0);
    };
    EXPECT_EQ(Thrown([&] { RefreshAndSaveTestData(*data, *protocol, dir.File("refreshed.tst")); }),
              "Interface read timeout: 0 bytes read successfully");
    // The refresh opened the link itself, yet it leaves the link open when a read throws.
    EXPECT_TRUE(protocol->link.connected);
    EXPECT_EQ(protocol->link.closes, 0);
    EXPECT_TRUE(Entries(dir.Path()).empty());

    protocol->calls.clear();
    // The name is checked before the link is touched, so no call reaches the protocol.
    EXPECT_EQ(Thrown([&] { RefreshAndSaveTestData(*data, *protocol, ""); }), "Filename cannot be empty");
    EXPECT_TRUE(protocol->calls.empty()) << "no device access for an empty name";
}

}  // namespace
