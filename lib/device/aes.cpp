#include "device/aes.h"

#include <climits>
#include <memory>

#include <openssl/evp.h>

bool Aes128CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length) {
    if (length % kAesBlockSize != 0)
        return false;
    if (length == 0)
        return true;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return false;
    // The chaining state carries over between calls, so a long buffer may go in pieces; OpenSSL
    // allows the output to be the input itself.
    constexpr size_t kPiece = size_t(1) << 30;
    for (size_t done = 0; done < length;) {
        const size_t piece = length - done < kPiece ? length - done : kPiece;
        int written = 0;
        if (EVP_DecryptUpdate(context.get(), data + done, &written, data + done, static_cast<int>(piece)) !=
                1 ||
            static_cast<size_t>(written) != piece)
            return false;
        done += piece;
    }
    int finalBytes = 0;
    return EVP_DecryptFinal_ex(context.get(), data + length, &finalBytes) == 1 && finalBytes == 0;
}
