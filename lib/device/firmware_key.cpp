/*
 * Chooses the 16-byte key that firmware bodies are decrypted with: an environment variable first,
 * then a string value under the current user's registry key, then the built-in key. Each candidate
 * must be exactly 32 hex digits, apart from surrounding blanks; one that fails to parse falls
 * through to the next source. The optional source pointer records which one was used.
 */
#include "device/firmware_key.h"

#include <cstdlib>
#include <vector>

#include "os/codepage.h"
#include "os/error.h"
#include "os/registry.h"

namespace {

// The programs' own key, used when no setting names another one.
constexpr FirmwareKey kBuiltInKey = {0x5c, 0x21, 0x9e, 0x03, 0xb7, 0x4a, 0xd8, 0x6f,
                                     0x12, 0xe5, 0x8c, 0x30, 0x97, 0x4d, 0xa1, 0xfb};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value is queried twice, first for its type and size, then for its bytes; only string types
// of at most 1024 bytes are taken.
bool RegistryKeyText(std::string* text) {
    HKEY key = nullptr;
    if (os::reg::OpenKey(HKEY_CURRENT_USER, os::Utf8ToUtf16(kFirmwareKeyRegistryPath), false, &key) !=
        os::kErrorSuccess)
        return false;
    const std::u16string name = os::Utf8ToUtf16(kFirmwareKeyValueName);
    uint32_t type = 0;
    uint32_t size = 0;
    bool found = false;
    if (os::reg::QueryValue(key, name, &type, nullptr, &size) == os::kErrorSuccess &&
        (type == os::reg::kRegSz || type == os::reg::kRegExpandSz) && size <= 1024) {
        std::vector<uint8_t> data(size);
        if (os::reg::QueryValue(key, name, &type, data.data(), &size) == os::kErrorSuccess &&
            size <= data.size()) {
            // The bytes are read as little-endian UTF-16 pairs; an odd size drops the last byte,
            // so 7 bytes give 3 units.
            std::u16string wide(size / 2, u'\0');
            for (size_t i = 0; i < wide.size(); ++i)
                wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
            // Trailing NULs of the stored string are removed before parsing.
            while (!wide.empty() && wide.back() == u'\0')
                wide.pop_back();
            *text = os::Utf16ToUtf8(wide);
            found = true;
        }
    }
    os::reg::CloseKey(key);
    return found;
}

}  // namespace

const FirmwareKey& BuiltInFirmwareKey() {
    return kBuiltInKey;
}

bool ParseFirmwareKey(const std::string& text, FirmwareKey* key) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    // 16 key bytes need 32 digits; 31 or 33 are refused.
    if (end - begin != 2 * key->size())
        return false;
    FirmwareKey parsed;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexDigit(text[begin + 2 * i]);
        const int low = HexDigit(text[begin + 2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "a5" becomes 0xA5. The result goes to key only after every digit checked out, so a
        // failed parse leaves key untouched.
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    *key = parsed;
    return true;
}

FirmwareKey LoadFirmwareKey(FirmwareKeySource* source) {
    FirmwareKey key = kBuiltInKey;
    if (const char* variable = std::getenv(kFirmwareKeyVariable)) {
        // An unparsable variable does not stop the lookup: key is still the built-in one and the
        // registry is tried next.
        if (ParseFirmwareKey(variable, &key)) {
            if (source)
                *source = FirmwareKeySource::kEnvironment;
            return key;
        }
    }
    std::string text;
    if (RegistryKeyText(&text) && ParseFirmwareKey(text, &key)) {
        if (source)
            *source = FirmwareKeySource::kRegistry;
        return key;
    }
    if (source)
        *source = FirmwareKeySource::kBuiltIn;
    return kBuiltInKey;
}
