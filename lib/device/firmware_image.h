// A firmware image file (.bin) and its upload to the device.
//
// File: format byte (1), version major, version minor, then the image of n bytes (n a multiple of
// 16, at most 1 MiB). Image: uint32 L = n - 16 where the IV begins, uint16 Crc16 of the decrypted
// body, 10 bytes the PC leaves alone, the body (AES-128-CBC encrypted, bytes 16 to L), the 16-byte
// IV at L. Load checks all of it with a trial decryption under the firmware key (device/
// firmware_key.h); Upload sends the image as it is, still encrypted: procedure MF500 prepares the
// device, the image goes to table MT500 in chunks, procedure MF501 asks the device to accept it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KyException;
class Protocol;

// Progress of an upload, 0 to 100, with the user pointer given when the callback was set.
using FirmwareProgressCallback = void (*)(void* user, int32_t percent);

class FirmwareImage {
public:
    static constexpr uint16_t kImageTable = 2548;      // cMT500
    static constexpr uint16_t kBeginProcedure = 2548;  // cMF500
    static constexpr uint16_t kEndProcedure = 2549;    // cMF501
    static constexpr size_t kHeaderSize = 3;           // format byte and version
    static constexpr size_t kMaxImageSize = 1048576;
    static constexpr uint8_t kFormat = 1;
    static constexpr int32_t kBeginTimeoutMs = 8000;  // MF500 erases the flash first
    static constexpr uint32_t kChunkPauseMs = 5;
    static constexpr uint8_t kTestRunningResult = 3;  // MF500's result code while a test runs

    FirmwareImage(std::shared_ptr<Protocol> protocol, FirmwareProgressCallback callback = nullptr,
                  void* user = nullptr);
    ~FirmwareImage();
    FirmwareImage(const FirmwareImage&) = delete;
    FirmwareImage& operator=(const FirmwareImage&) = delete;

    void SetProgressCallback(FirmwareProgressCallback callback, void* user);

    // Reads and checks a file. Afterwards the image is valid, or a KyException (category 7) was
    // raised: "Invalid file format" for a file that cannot be read or breaks the format or size
    // rules, "Invalid image" when the decrypted body fails its CRC.
    void Load(const std::string& path);
    // Load of the bytes of a whole file already in memory (at most the first 3 + 1 MiB count).
    void LoadFromMemory(const uint8_t* data, size_t size);

    // "major.minor" in decimal when the format byte is 1, else "0.0".
    std::string GetVersionText() const;
    bool IsValid() const { return m_valid; }
    // Bytes the upload sends: L + 16, 0 without a valid image.
    size_t GetImageSize() const;

    // Sends the valid image to the device, reporting 5, 10, 10 + 80 x i / chunks after chunk i,
    // then 90; opens the link first and closes it again when it was closed. Without a valid image:
    // "No valid image loaded to upgrade device" (category 7); an image the device refuses:
    // "Invalid image detected" (category 5); a device running a test: "C12 Procedure Response Code
    // Error: 0x03" and the reason (stop the test first). On any failure it restores the reply time-out,
    // reports 0, closes the link if it opened it and passes the original error on.
    void Upload();

    // After the device has accepted an image it restarts, and a TCP link does not survive that:
    // the device ends it once MF501's reply is out (USB and serial links stay open). True when e,
    // raised by a command after the accepted upload, is that end of the link: a failure of the
    // socket link, not an error of the upgrade.
    static bool RestartEndedLink(const KyException& e);

private:
    void Validate(size_t imageSize);
    void ReportProgress(int32_t percent);

    uint16_t m_imageTable = kImageTable;
    uint16_t m_beginProcedure = kBeginProcedure;
    uint16_t m_endProcedure = kEndProcedure;
    std::shared_ptr<Protocol> m_protocol;
    FirmwareProgressCallback m_callback;
    void* m_user;
    bool m_valid = false;
    uint32_t m_chunkCount = 0;  // chunks of the upload under way, 0 otherwise
    int32_t m_lastProgress = 0;
    uint8_t m_format = 0;
    uint8_t m_major = 0;
    uint8_t m_minor = 0;
    std::unique_ptr<uint8_t[]> m_image;  // kMaxImageSize bytes, the encrypted image as loaded
    size_t m_imageSize = 0;              // n of the loaded image
};
