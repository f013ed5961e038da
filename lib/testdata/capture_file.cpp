// Capture file scales and the writer.
#include "testdata/capture_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "device/errors.h"
#include "device/text.h"
#include "os/error.h"
#include "testdata/byte_sum.h"

const char kCaptureFileUnreadableText[] = "Invalid Capture file";
const char kCaptureFileContentText[] = "Invalid file format";
const char kCaptureFileLengthText[] = "Invalid File Format";
const char kCaptureFileLoadErrorText[] = "Error Loading File";

namespace {

// Device scale words per unit of the scale held by the programs.
constexpr double kCurrentWordPerMicroamp = 100000.0;
constexpr double kVoltageWordPerMillivolt = 1000.0;
constexpr double kVoltageWordPerVolt = 1000000.0;

double VoltageWordFactor(VoltageScaleUnit unit) {
    return unit == VoltageScaleUnit::kVoltsPerCount ? kVoltageWordPerVolt : kVoltageWordPerMillivolt;
}

uint16_t SaturatedWord(double scale, double factor) {
    if (!std::isfinite(scale))
        return 0;
    const double v = scale * factor;  // may overflow to +inf, which saturates below
    if (!(v > 0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(std::lround(v));
}

[[noreturn]] void ThrowFileError(int error, const char* what, const std::string& path) {
    os::SetLastError(os::ErrorFromErrno(error));
    ThrowSystemError(FormatString("Could not %s capture file '%s'", what, path.c_str()));
}

// The file the writer fills under a name of its own next to the target. Removed on every way out
// unless Commit() renamed it over the target.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : m_target(target) {
        static std::atomic<uint64_t> counter{0};
        static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // splitmix64 over the process, a counter and the time: distinct names for concurrent
            // writers in one process and across processes.
            uint64_t x = (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            x += 0x9e3779b97f4a7c15ull;
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
            x ^= x >> 31;
            std::string name = target + ".tmp";
            for (int i = 0; i < 6; ++i, x /= 36)
                name += kDigits[x % 36];
            // Mode 0666 less the umask, as for any file the user saves.
            m_fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (m_fd >= 0) {
                m_path = name;
                return;
            }
            error = errno;
            if (error != EEXIST)
                break;
        }
        ThrowFileError(error, "create", m_target);
    }

    ~TemporaryFile() {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_committed)
            unlink(m_path.c_str());
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = write(m_fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ThrowFileError(n < 0 ? errno : ENOSPC, "write", m_target);
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

    // Flushes the file to disk before the rename, so a crash cannot leave the target holding an
    // empty or partly written file in place of the old one.
    void Commit() {
        if (fsync(m_fd) != 0)
            ThrowFileError(errno, "write", m_target);
        const int fd = m_fd;
        m_fd = -1;
        if (close(fd) != 0)
            ThrowFileError(errno, "write", m_target);
        if (rename(m_path.c_str(), m_target.c_str()) != 0)
            ThrowFileError(errno, "replace", m_target);
        m_committed = true;
    }

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

void PutInt32(uint8_t* p, int32_t v) {
    std::memcpy(p, &v, 4);
}
void PutUint32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void PutDouble(uint8_t* p, double v) {
    std::memcpy(p, &v, 8);
}

}  // namespace

bool IsValidCaptureScale(double scale) {
    return std::isfinite(scale) && scale > 0;
}

uint16_t CurrentScaleWord(double microampsPerCount) {
    return SaturatedWord(microampsPerCount, kCurrentWordPerMicroamp);
}

uint16_t VoltageScaleWord(double voltageScale, VoltageScaleUnit unit) {
    return SaturatedWord(voltageScale, VoltageWordFactor(unit));
}

double VoltageScaleFromWord(uint16_t word, VoltageScaleUnit unit) {
    return word / VoltageWordFactor(unit);
}

CaptureWriteResult WriteCaptureFile(const std::string& path, const CaptureFileSource& capture,
                                    const CaptureWriteCallbacks& callbacks) {
    using L = CaptureFileLayout;
    const int64_t n = capture.sampleCount;
    // Write only what the readers accept: a file they refuse would be a capture lost.
    if (!L::IsValidSampleCount(n))
        throw KyException("A capture of %lld samples cannot be saved", static_cast<long long>(n));
    if (!IsValidCaptureScale(capture.currentScale) || !IsValidCaptureScale(capture.voltageScale))
        throw KyException("A capture without valid scales cannot be saved");
    if (!capture.current || !capture.voltage || !capture.digital)
        throw KyException("A capture without samples cannot be saved");

    uint8_t header[L::kHeaderSize];
    header[L::kVersionOffset] = L::kVersion;
    PutInt32(header + L::kLengthOffset, static_cast<int32_t>(L::LengthField(n)));
    PutDouble(header + L::kCurrentScaleOffset, capture.currentScale);
    PutDouble(header + L::kVoltageScaleOffset, capture.voltageScale);
    PutInt32(header + L::kSampleCountOffset, static_cast<int32_t>(n));

    struct Piece {
        const void* data;
        uint64_t size;
    };
    const uint64_t count = static_cast<uint64_t>(n);
    const Piece pieces[] = {
        {header, L::kPreambleSize},
        {header + L::kCurrentScaleOffset, 8},
        {header + L::kVoltageScaleOffset, 8},
        {header + L::kSampleCountOffset, 4},
        {capture.current, 4 * count},
        {capture.voltage, 4 * count},
        {capture.digital, count},
    };
    const uint64_t total = L::FileSize(n);

    TemporaryFile file(path);
    uint32_t sum = 0;
    uint64_t written = 0;
    for (const Piece& piece : pieces) {
        const uint8_t* p = static_cast<const uint8_t*>(piece.data);
        const bool summed = piece.data != header;  // version and length are outside the checksum
        for (uint64_t done = 0; done < piece.size;) {
            if (callbacks.interrupted && callbacks.interrupted())
                return CaptureWriteResult::kInterrupted;  // the temporary file goes with `file`
            const size_t part = static_cast<size_t>(std::min<uint64_t>(L::kMaxWriteSize, piece.size - done));
            if (summed)
                sum = ByteSum(p + done, part, sum);
            file.Write(p + done, part);
            done += part;
            written += part;
            if (callbacks.progress)
                callbacks.progress(static_cast<int>(written * 95 / total));
        }
    }
    uint8_t checksum[L::kChecksumSize];
    PutUint32(checksum, sum - 1);
    file.Write(checksum, sizeof checksum);
    file.Commit();
    if (callbacks.progress)
        callbacks.progress(100);
    return CaptureWriteResult::kWritten;
}
