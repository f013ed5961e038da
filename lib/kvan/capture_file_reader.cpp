// The capture file reader: the header is checked whole against the file's size before the caller
// sizes anything from it; the samples go straight into the caller's arrays.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/errors.h"
#include "kvan/byte_sum.h"
#include "kvan/capture_file_reader.h"

namespace {

using L = CaptureFileLayout;

// Reads until size bytes arrived or the file ended; the count read, or -1 on an error.
int64_t ReadUpTo(int fd, void* buffer, size_t size) {
    char* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

// Asks for large pages for the memory a piece is read into. Arrays made for a load have never
// been touched: with 4 KiB pages the read faults in every page on its own, which costs more than
// the read itself; with 2 MiB pages a fresh capture loads about as fast as one into arrays in use.
// Only whole pages inside the array are advised; a refusal changes nothing.
void AdviseLargePages(void* data, uint64_t size) {
    constexpr uintptr_t kPage = 4096;
    constexpr uint64_t kLargePage = 2u << 20;
    if (size < kLargePage)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <typename T>
T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

CaptureFileReader::CaptureFileReader(VoltageScaleUnit unit, CaptureScaleWords words)
    : m_unit(unit), m_words(words) {
    m_header.unit = m_header.fileUnit = unit;
}

CaptureFileReader::~CaptureFileReader() {
    Close();
}

void CaptureFileReader::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

void CaptureFileReader::Refuse(const char* text) {
    Close();
    m_header = CaptureFileHeader();
    m_header.unit = m_header.fileUnit = m_unit;
    // The 1.1 capture program tells the user only that the file was not taken.
    throw KyException("%s", m_unit == VoltageScaleUnit::kVoltsPerCount ? kCaptureFileLengthText : text);
}

const CaptureFileHeader& CaptureFileReader::Open(const std::string& path) {
    Close();
    m_header = CaptureFileHeader();
    m_header.unit = m_header.fileUnit = m_unit;

    // Non-blocking, so that a FIFO given by name cannot hang the loader before it is refused.
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        Refuse(kCaptureFileUnreadableText);
    struct stat st;
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        Refuse(kCaptureFileUnreadableText);
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

    uint8_t header[L::kHeaderSize];
    const int64_t got = ReadUpTo(m_fd, header, sizeof header);
    if (got < static_cast<int64_t>(L::kPreambleSize))
        Refuse(kCaptureFileUnreadableText);
    if (header[L::kVersionOffset] != L::kVersion)
        Refuse(kCaptureFileContentText);
    if (got < static_cast<int64_t>(sizeof header))
        Refuse(kCaptureFileContentText);  // ends before its checksum

    const int32_t length = Get<int32_t>(header + L::kLengthOffset);
    const double currentScale = Get<double>(header + L::kCurrentScaleOffset);
    double voltageScale = Get<double>(header + L::kVoltageScaleOffset);
    const int32_t n = Get<int32_t>(header + L::kSampleCountOffset);
    if (!IsValidCaptureScale(currentScale) || !IsValidCaptureScale(voltageScale))
        Refuse(kCaptureFileLengthText);
    VoltageScaleUnit fileUnit = m_unit;
    if (m_unit == VoltageScaleUnit::kMillivoltsPerCount && voltageScale < kLowestMillivoltsPerCount) {
        fileUnit = VoltageScaleUnit::kVoltsPerCount;
        voltageScale *= 1000.0;
    }
    if (m_words == CaptureScaleWords::kRequired && !HasDeviceScaleWords(currentScale, voltageScale, m_unit))
        Refuse(kCaptureFileLengthText);
    // 64-bit arithmetic throughout: a length that matches 9N + 20 only modulo 2^32 is refused.
    if (!L::IsValidSampleCount(n) || length < 0 || static_cast<uint64_t>(length) != L::LengthField(n))
        Refuse(kCaptureFileLengthText);
    if (fileSize < L::FileSize(n))
        Refuse(kCaptureFileContentText);  // ends before its checksum
    if (fileSize > L::FileSize(n))
        Refuse(kCaptureFileLengthText);  // more than the length field describes

    m_header.currentScale = currentScale;
    m_header.voltageScale = voltageScale;
    m_header.fileUnit = fileUnit;
    m_header.sampleCount = n;
    m_headerSum = ByteSum(header + L::kCurrentScaleOffset, L::kHeaderSize - L::kPreambleSize);
    return m_header;
}

void CaptureFileReader::ReadPiece(void* destination, uint64_t size, uint32_t& sum) {
    uint8_t* p = static_cast<uint8_t*>(destination);
    AdviseLargePages(p, size);
    // In parts that stay in the cache between the copy from the file and the sum, so the checksum
    // costs no second pass over memory.
    for (uint64_t done = 0; done < size;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(L::kMaxWriteSize, size - done));
        const int64_t got = ReadUpTo(m_fd, p + done, part);
        if (got < 0)
            Refuse(kCaptureFileLoadErrorText);
        if (static_cast<size_t>(got) < part)
            Refuse(kCaptureFileContentText);  // cut short since it was opened
        sum = ByteSum(p + done, part, sum);
        done += part;
    }
}

void CaptureFileReader::ReadSamples(int32_t* current, int32_t* voltage, uint8_t* digital, int64_t capacity) {
    const int64_t n = m_header.sampleCount;
    if (m_fd < 0 || n <= 0 || !current || !voltage || !digital || capacity < n)
        Refuse(kCaptureFileLoadErrorText);
    const uint64_t count = static_cast<uint64_t>(n);
    uint32_t sum = m_headerSum;
    ReadPiece(current, 4 * count, sum);
    ReadPiece(voltage, 4 * count, sum);
    ReadPiece(digital, count, sum);
    uint8_t stored[L::kChecksumSize];
    const int64_t got = ReadUpTo(m_fd, stored, sizeof stored);
    if (got < 0)
        Refuse(kCaptureFileLoadErrorText);
    if (got < static_cast<int64_t>(sizeof stored) || Get<uint32_t>(stored) != sum - 1)
        Refuse(kCaptureFileContentText);
    Close();
}
