// AES-128 (FIPS-197) decryption in CBC mode (NIST SP 800-38A), without padding, for the firmware
// images. Built on OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kAesBlockSize = 16;
constexpr size_t kAes128KeySize = 16;

// Decrypts length bytes in place with the 16-byte key and initialisation vector. A length that
// is not a multiple of 16 is refused (false, data unchanged); false also when the cipher fails.
bool Aes128CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length);
