/*
 * Makes repeatable firmware image files for tests: BuildFirmwareImage derives a plaintext body and
 * IV from the seed, takes the body's Crc16, encrypts the body with Aes128CbcEncrypt, and lays out
 * header, ciphertext and IV; WriteFirmwareFile stores the result.
 */
#include "support/firmware_image_builder.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

#include "device/crc16.h"

std::vector<uint8_t> Aes128CbcEncrypt(const uint8_t* key, const uint8_t* iv,
                                      const std::vector<uint8_t>& plain) {
    if (plain.size() % 16 != 0)
        throw std::invalid_argument("AES-CBC without padding needs whole blocks");
    // One spare block of room, as the update step may write up to a block more than it is given;
    // the resize trims to what was written, which without padding equals the input length.
    std::vector<uint8_t> out(plain.size() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    int written = 0;
    int finalBytes = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &written, plain.data(),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + written, &finalBytes) != 1)
        throw std::runtime_error("AES encryption failed");
    out.resize(static_cast<size_t>(written + finalBytes));
    return out;
}

std::vector<uint8_t> BuildFirmwareImage(const FirmwareImageSpec& spec) {
    const size_t n = spec.imageSize;
    if (n < 32 || n % 16 != 0 || n > 1048576)
        throw std::invalid_argument("a firmware image is a multiple of 16 bytes, 32 to 1048576");
    // The image's first 16 bytes are its header and its last 16 the IV, so for n = 4096 the IV
    // starts at 4080 and the body is 4064 bytes.
    const uint32_t ivOffset = static_cast<uint32_t>(n - 16);

    // The same seed always gives the same body and IV; each byte is the top byte of the generator
    // state.
    uint32_t x = spec.seed * 2654435761u + 1;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<uint8_t>(x >> 24);
    };
    std::vector<uint8_t> body(ivOffset - 16);
    for (uint8_t& b : body)
        b = next();
    uint8_t iv[16];
    for (uint8_t& b : iv)
        b = next();
    // Checksum of the plaintext, not the ciphertext, stored low byte first.
    const uint16_t crc = Crc16(body.data(), body.size(), 0xFFFF);
    const std::vector<uint8_t> encrypted = Aes128CbcEncrypt(spec.key.data(), iv, body);

    std::vector<uint8_t> file;
    file.reserve(3 + n);
    file.insert(file.end(), {spec.format, spec.major, spec.minor});
    // The IV offset, low byte first.
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<uint8_t>(ivOffset >> (8 * i)));
    file.push_back(static_cast<uint8_t>(crc));
    file.push_back(static_cast<uint8_t>(crc >> 8));
    file.insert(file.end(), {spec.major, spec.minor, 0, 0, 0, 0, 0, 0, 0, 0});
    file.insert(file.end(), encrypted.begin(), encrypted.end());
    file.insert(file.end(), iv, iv + 16);
    return file;
}

bool WriteFirmwareFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // False when opening, writing or closing failed.
    return static_cast<bool>(out);
}
