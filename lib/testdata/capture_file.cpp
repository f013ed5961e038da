// Capture file scales and the writer.
#include "testdata/capture_file.h"

#include "testdata/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/errors.h"
#include "testdata/byte_sum.h"

const char kCaptureFileUnreadableText[] = "Invalid Capture file";
const char kCaptureFileContentText[] = "Invalid file format";
const char kCaptureFileLengthText[] = "Invalid File Format";
const char kCaptureFileLoadErrorText[] = "Error Loading File";

namespace {

// Device scale words per unit of the scale held by the programs.
constexpr double kCurrentWordPerMicroamp = 100000.0;
// A voltage scale is stored as a word of thousandths of a millivolt or of millionths of a volt, so
// 0.5 mV per count and 0.0005 V per count both give the word 500.
constexpr double kVoltageWordPerMillivolt = 1000.0;
constexpr double kVoltageWordPerVolt = 1000000.0;

double VoltageWordFactor(VoltageScaleUnit unit) {
    return unit == VoltageScaleUnit::kVoltsPerCount ? kVoltageWordPerVolt : kVoltageWordPerMillivolt;
}

// Turns a scale into its 16-bit device word: non-finite, zero and negative scales give 0, products
// at or above 65535 clamp to 65535, and the rest round to nearest, e.g. 0.01234 µA per count times
// 100000 gives 1234.
uint16_t SaturatedWord(double scale, double factor) {
    if (!std::isfinite(scale))
        return 0;
    const double v = scale * factor;  // may overflow to +inf, which saturates below
    // Zero and negative scales end here, as does a negative infinite product.
    if (!(v > 0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(std::lround(v));
}

// memcpy stores the value in host byte order at any alignment, as the header buffer's offsets
// need.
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

// Refuses a capture the readers would reject before touching the disk, then streams the pieces
// through AtomicFileWriter. It builds a byte checksum on the way and reports progress from 0 to 95
// while writing, and 100 only after Commit.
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
    // File order: preamble, the two scales, the sample count, then the samples: 4 bytes per
    // current, 4 per voltage and 1 per digital sample, so 1000 samples add 9000 bytes.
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

    AtomicFileWriter file(path, "capture file");
    uint32_t sum = 0;
    uint64_t written = 0;
    for (const Piece& piece : pieces) {
        const uint8_t* p = static_cast<const uint8_t*>(piece.data);
        // Only the first piece starts at header itself; the scale and count pieces point inside
        // it, so they are summed.
        const bool summed = piece.data != header;  // version and length are outside the checksum
        for (uint64_t done = 0; done < piece.size;) {
            if (callbacks.interrupted && callbacks.interrupted())
                return CaptureWriteResult::kInterrupted;  // the temporary file goes with `file`
            // Each write is at most kMaxWriteSize bytes, so an interruption is seen between chunks
            // even inside one large piece.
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
    // The stored checksum is the byte sum less one, wrapping in 32 bits: a sum of 0 is stored as
    // 0xFFFFFFFF.
    PutUint32(checksum, sum - 1);
    file.Write(checksum, sizeof checksum);
    file.Commit();
    if (callbacks.progress)
        callbacks.progress(100);
    return CaptureWriteResult::kWritten;
}
