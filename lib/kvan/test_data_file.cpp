/*
 * Reads and writes the test data file laid out in test_data_file.h. A save writes the header, the
 * three images, the record count and the records through an AtomicFileWriter, summing the CRC as
 * the bytes go out. A load reads the same sequence through an InputFile into local copies, checks
 * the version, L, the record count and the CRC, and only then moves the copies into the KvanData
 * images. Both directions handle the records in kPiece pieces and start the CRC from
 * CrcOfFixedBlocks, so the two sums cover the same bytes in the same order.
 */
#include "kvan/test_data_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/crc16.h"
#include "device/errors.h"
#include "device/kvan_data.h"
#include "kvan/atomic_file.h"

const char kTestDataInvalidFileText[] = "Invalid test data file";
const char kTestDataFormatText[] = "Invalid file format";
const char kTestDataEmptyNameText[] = "Filename cannot be empty";

namespace {

using Layout = TestDataFileLayout;

// The images are written and read with their in-memory sizes, so kFixedLength must equal those
// sizes plus the four count bytes: with the header's 312 + 348 + 576 + 4, that is 1240.
static_assert(sizeof(TestStatus) + sizeof(TestConfig) + sizeof(TestDescriptions) + cMT303::kHeaderSize ==
                  Layout::kFixedLength,
              "L counts the three images and the record count");
static_assert(cMT303::kRecordSize == Layout::kRecordSize, "the file holds the log's records as they are");

// The value is stored little-endian whatever the host's byte order: 1240 (0x4D8) goes out as D8 04
// 00 00, and GetUint32 reads it back the same way.
void PutUint32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetUint32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Records are read and written in pieces of this size, each summed while it is still in the
// cache.
constexpr size_t kPiece = 1 << 20;

// The CRC register chained from 0xFFFF over the three images and the record count; the records
// follow.
uint16_t CrcOfFixedBlocks(const TestStatus& status, const TestConfig& config,
                          const TestDescriptions& descriptions, const uint8_t* count) {
    uint16_t reg = 0xFFFF;
    reg = Crc16Update(&status, sizeof status, reg);
    reg = Crc16Update(&config, sizeof config, reg);
    reg = Crc16Update(&descriptions, sizeof descriptions, reg);
    // The count is summed as its four stored bytes, not as a host integer, so the save and the
    // load sum identical bytes.
    return Crc16Update(count, cMT303::kHeaderSize, reg);
}

// The fixed text is passed as an argument to "%s", so it is never read as a format.
[[noreturn]] void Refuse(const char* text) {
    throw KyException("%s", text);
}

// A test data file opened for reading: only a regular file, and its size known before any read.
class InputFile {
public:
    explicit InputFile(const std::string& path) {
        // Non-blocking, so that a FIFO in place of the file cannot stall the program.
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st;
        // A failed open or stat, or anything but a regular file, is refused before any byte is
        // read. The size taken here is what LoadTestData compares with FileSize before it
        // allocates anything.
        if (m_fd < 0 || fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
            Refuse(kTestDataInvalidFileText);
        m_size = static_cast<uint64_t>(st.st_size);
    }
    ~InputFile() {
        if (m_fd >= 0)
            close(m_fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t Size() const { return m_size; }

    // Reads exactly size bytes; false when the file ends first or the read fails.
    bool Read(void* data, size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            // read may return fewer bytes than asked, so the loop continues from where it stopped.
            // EINTR is retried; end of file (0) or any other error gives false.
            const ssize_t n = read(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

}  // namespace

void SaveTestData(const KvanData& data, const std::string& path, uint8_t version, CaptureFileSync* sync) {
    // Only pointers to the held images go into contents; the write reads them in place.
    TestDataContents contents;
    contents.status = &data.mt302.Image();
    contents.config = &data.mt304.Image();
    contents.descriptions = &data.mt305.Image();
    // A log that was never read or loaded is saved as an empty one.
    contents.records = data.mt303.GetCount();
    contents.log = data.mt303.Records();
    SaveTestData(contents, path, version, sync);
}

void SaveTestData(const TestDataContents& contents, const std::string& path, uint8_t version,
                  CaptureFileSync* sync) {
    if (path.empty())
        Refuse(kTestDataEmptyNameText);
    // A null log is saved with zero records, whatever contents.records says, so the file never
    // claims records it has no bytes for.
    const uint32_t records = contents.log ? contents.records : 0;
    const uint8_t* const recordBytes = reinterpret_cast<const uint8_t*>(contents.log);
    // The product is computed in 64 bits: 100000 records give 2200000 bytes.
    const size_t recordSize = static_cast<size_t>(Layout::kRecordSize * records);

    uint8_t header[Layout::kHeaderSize];
    header[0] = version;
    // L from the record count: 10 records give 1240 + 220 = 1460.
    PutUint32(header + 1, static_cast<uint32_t>(Layout::Length(records)));
    uint8_t count[cMT303::kHeaderSize];
    PutUint32(count, records);

    AtomicFileWriter file(path, "test data file", sync);
    file.Write(header, sizeof header);
    file.Write(contents.status, sizeof(TestStatus));
    file.Write(contents.config, sizeof(TestConfig));
    file.Write(contents.descriptions, sizeof(TestDescriptions));
    file.Write(count, sizeof count);
    // The records piece by piece, the CRC following them.
    uint16_t reg = CrcOfFixedBlocks(*contents.status, *contents.config, *contents.descriptions, count);
    // Each piece is summed and then written: 2.5 MiB of records go out as 1 MiB, 1 MiB and 0.5
    // MiB.
    for (size_t done = 0; done < recordSize;) {
        const size_t piece = std::min(kPiece, recordSize - done);
        reg = Crc16Update(recordBytes + done, piece, reg);
        file.Write(recordBytes + done, piece);
        done += piece;
    }
    const uint16_t crc = Crc16Finish(reg);
    // The finished CRC is stored low byte first, which is how LoadTestData reads it back.
    const uint8_t crcBytes[Layout::kCrcSize] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
    file.Write(crcBytes, sizeof crcBytes);
    file.Commit();
}

void LoadTestData(KvanData& data, const std::string& path, uint8_t version) {
    // Opening refuses anything but a regular file before the header is read.
    InputFile in(path);
    uint8_t header[Layout::kHeaderSize];
    if (!in.Read(header, sizeof header))
        Refuse(kTestDataInvalidFileText);
    const uint32_t length = GetUint32(header + 1);
    // A wrong version, or an L too short even for the fixed blocks, is refused as a format error,
    // not as a damaged file.
    if (header[0] != version || length < Layout::kFixedLength)
        Refuse(kTestDataFormatText);

    TestStatus status;
    TestConfig config;
    TestDescriptions descriptions;
    uint8_t countBytes[cMT303::kHeaderSize];
    if (!in.Read(&status, sizeof status) || !in.Read(&config, sizeof config) ||
        !in.Read(&descriptions, sizeof descriptions) || !in.Read(countBytes, sizeof countBytes))
        Refuse(kTestDataInvalidFileText);
    // The count agrees with L, and L with the file's size, before anything is allocated for it.
    const uint32_t records = GetUint32(countBytes);
    // Length and FileSize compute in 64 bits, so a count near 2^32 cannot wrap into a false match.
    // kMaxRecords keeps the Resize below within the log's capacity, so a forged count never
    // allocates more than the file could hold.
    if (Layout::Length(records) != length || Layout::FileSize(records) != in.Size() ||
        records > cMT303::kMaxRecords)
        Refuse(kTestDataInvalidFileText);

    // The records go into a fresh log, not into data.mt303, so a refusal below leaves the held log
    // as it was.
    cMT303 log(nullptr);
    log.Resize(records);
    // In the log's buffer the records follow its own count bytes, as they do in the file.
    uint8_t* recordBytes = static_cast<uint8_t*>(log.GetData()) + cMT303::kHeaderSize;
    const size_t recordSize = static_cast<size_t>(Layout::kRecordSize * records);
    uint16_t reg = CrcOfFixedBlocks(status, config, descriptions, countBytes);
    for (size_t done = 0; done < recordSize;) {
        const size_t piece = std::min(kPiece, recordSize - done);
        // Each piece must be read in full before it is summed; any short read refuses the file.
        if (!in.Read(recordBytes + done, piece))
            Refuse(kTestDataInvalidFileText);
        reg = Crc16Update(recordBytes + done, piece, reg);
        done += piece;
    }
    uint8_t crcBytes[Layout::kCrcSize];
    if (!in.Read(crcBytes, sizeof crcBytes))
        Refuse(kTestDataInvalidFileText);
    // The stored CRC is little-endian, matching the save.
    const uint16_t stored = static_cast<uint16_t>(crcBytes[0] | crcBytes[1] << 8);
    if (Crc16Finish(reg) != stored)
        Refuse(kTestDataFormatText);

    // This is reached only when every check passed. The images are replaced last, and the log is
    // swapped in rather than copied.
    data.mt302.Image() = status;
    data.mt304.Image() = config;
    data.mt305.Image() = descriptions;
    data.mt303.Swap(log);
}
