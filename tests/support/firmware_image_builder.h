// Builds valid firmware image files (.bin) for the tests, the simulated device's tests and the
// make_firmware_image tool: format byte, version, then an image whose body is encrypted with
// AES-128-CBC under the given key and checked by the Crc16 of its plaintext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/firmware_key.h"

struct FirmwareImageSpec {
    size_t imageSize = 4096;  // n: a multiple of 16, at least 32, at most 1048576
    uint8_t format = 1;
    uint8_t major = 2;
    uint8_t minor = 8;
    uint32_t seed = 1;  // the plaintext body and the IV are derived from it
    // The key to encrypt with: the key the programs use now (device/firmware_key.h) by default.
    FirmwareKey key = LoadFirmwareKey();
};

// The whole file. Image bytes 6 and 7 carry the version too (the simulated device takes the new
// version from there); bytes 8 to 15 are zero.
std::vector<uint8_t> BuildFirmwareImage(const FirmwareImageSpec& spec);

// Writes the bytes to a file; false when that fails.
bool WriteFirmwareFile(const std::string& path, const std::vector<uint8_t>& bytes);

// AES-128-CBC encryption without padding; length must be a multiple of 16.
std::vector<uint8_t> Aes128CbcEncrypt(const uint8_t* key, const uint8_t* iv,
                                      const std::vector<uint8_t>& plain);
