/*
 * Loads a firmware file from disk or from memory into a fixed 1 MiB buffer and checks it before
 * any upload. Load and LoadFromMemory both first clear validity, version and chunk count, parse
 * the three-byte header, copy at most kMaxImageSize bytes of image and pass the byte count to
 * Validate, the one place that sets m_valid and m_imageSize. Validate decrypts a copy under the
 * key from LoadFirmwareKey and compares its CRC-16 with the stored one, so the buffer stays
 * encrypted for the upload. ReportProgress clamps percentages and forwards them to the optional
 * callback.
 */
#include "device/firmware_image.h"

#include <cstring>
#include <fstream>
#include <vector>

#include <openssl/crypto.h>

#include "device/aes.h"
#include "device/crc16.h"
#include "device/errors.h"
#include "device/firmware_key.h"
#include "device/text.h"

namespace {

// Every format failure shares category 7 and kErrFirmware; only the text differs.
[[noreturn]] void ThrowInvalidFormat() {
    throw KyException(kCategoryFirmware, kErrFirmware, "Invalid file format");
}

// Little-endian: bytes 10 20 30 40 give 0x40302010.
uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

FirmwareImage::FirmwareImage(std::shared_ptr<Protocol> protocol, FirmwareProgressCallback callback,
                             void* user)
    : m_protocol(std::move(protocol)),
      m_callback(callback),
      m_user(user),
      m_image(new uint8_t[kMaxImageSize]()) {}

FirmwareImage::~FirmwareImage() = default;

void FirmwareImage::SetProgressCallback(FirmwareProgressCallback callback, void* user) {
    m_callback = callback;
    m_user = user;
}

// Clamped before it is stored: 120 is reported and kept as 100, -5 as 0, with or without a
// callback.
void FirmwareImage::ReportProgress(int32_t percent) {
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    m_lastProgress = percent;
    if (m_callback)
        m_callback(m_user, percent);
}

std::string FirmwareImage::GetVersionText() const {
    if (m_format != kFormat)
        return "0.0";
    // Decimal without padding: major 2, minor 10 gives "2.10".
    return FormatString("%u.%u", unsigned(m_major), unsigned(m_minor));
}

size_t FirmwareImage::GetImageSize() const {
    return m_valid ? m_imageSize : 0;
}

void FirmwareImage::Load(const std::string& path) {
    // Cleared first, so a failed load never leaves an earlier image marked valid.
    m_valid = false;
    m_chunkCount = 0;
    m_format = m_major = m_minor = 0;
    // Other programs may go on reading and writing the file meanwhile; it is read once, as it is.
    std::ifstream file(path, std::ios::binary);
    char header[kHeaderSize];
    // A missing or empty file fails this first read and is reported as a format error.
    if (!file.read(header, 1))
        ThrowInvalidFormat();
    m_format = static_cast<uint8_t>(header[0]);
    if (m_format != kFormat || !file.read(header + 1, 2))
        ThrowInvalidFormat();
    m_major = static_cast<uint8_t>(header[1]);
    m_minor = static_cast<uint8_t>(header[2]);
    // gcount holds the bytes actually read; anything after the first kMaxImageSize image bytes is
    // left unread.
    file.read(reinterpret_cast<char*>(m_image.get()), kMaxImageSize);
    const size_t imageSize = static_cast<size_t>(file.gcount());
    file.close();
    Validate(imageSize);
}

void FirmwareImage::LoadFromMemory(const uint8_t* data, size_t size) {
    m_valid = false;
    m_chunkCount = 0;
    m_format = m_major = m_minor = 0;
    if (size < 1)
        ThrowInvalidFormat();
    m_format = data[0];
    if (m_format != kFormat || size < kHeaderSize)
        ThrowInvalidFormat();
    m_major = data[1];
    m_minor = data[2];
    // Bytes past kMaxImageSize are dropped, as in Load.
    size_t imageSize = size - kHeaderSize;
    if (imageSize > kMaxImageSize)
        imageSize = kMaxImageSize;
    std::memcpy(m_image.get(), data + kHeaderSize, imageSize);
    Validate(imageSize);
}

void FirmwareImage::Validate(size_t imageSize) {
    // Sizes first: the IV offset L comes from the file and is trusted only once it matches.
    if (imageSize < 17 || imageSize > kMaxImageSize || imageSize % kAesBlockSize != 0)
        ThrowInvalidFormat();
    const uint32_t ivOffset = Load32(m_image.get());
    // Added in 64 bits, so an offset near 0xFFFFFFFF cannot wrap; n = 4096 requires L = 4080.
    if (uint64_t(ivOffset) + kAesBlockSize != imageSize)
        ThrowInvalidFormat();
    const uint16_t storedCrc = Load16(m_image.get() + 4);

    // A trial decryption of a scratch copy; the image itself stays encrypted for the upload.
    const size_t bodySize = ivOffset - kAesBlockSize;
    std::vector<uint8_t> body(m_image.get() + kAesBlockSize, m_image.get() + ivOffset);
    FirmwareKey key = LoadFirmwareKey();
    const bool decrypted = Aes128CbcDecrypt(key.data(), m_image.get() + ivOffset, body.data(), bodySize);
    // The key and the decrypted body are zeroed right after use, before any throw.
    OPENSSL_cleanse(key.data(), key.size());
    const bool matches = decrypted && Crc16(body.data(), bodySize, 0xFFFF) == storedCrc;
    OPENSSL_cleanse(body.data(), body.size());
    if (!matches)
        throw KyException(kCategoryFirmware, kErrFirmware, "Invalid image");
    m_imageSize = imageSize;
    m_valid = true;
}
