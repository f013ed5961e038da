/*
 * Wraps one registry key behind the os::reg calls. Open creates the key for writing and raises on
 * failure, or opens it read-only and stays closed on failure. While it is closed, enumeration
 * returns nothing and GetString returns its default or raises "Unknown key". Names and values pass
 * through WidenString and NarrowString as UTF-16. GetValueAsString reuses one growable buffer held
 * by the object, which only the destructor frees, and turns DWORD values into signed decimal text.
 */
#include "device/registry_key.h"

#include <cstring>

#include "device/errors.h"
#include "device/text.h"
#include "os/error.h"

namespace {

[[noreturn]] void ThrowRegistryError(long result) {
    throw KyException(kCategoryGeneral, kErrGeneral, "Error using Windows registry: %X",
                      static_cast<unsigned>(result));
}

[[noreturn]] void ThrowNotOpen() {
    throw KyException(kCategoryRegistry, kErrSystem, "Registry not open");
}

constexpr uint32_t kNameChars = 260;

}  // namespace

RegistryKey::RegistryKey(HKEY root, const std::string& path, bool readOnly) {
    Open(root, path, readOnly);
}

RegistryKey::~RegistryKey() {
    Close();
    delete[] m_buffer;
}

void RegistryKey::Open(HKEY root, const std::string& path, bool readOnly) {
    // Releases any previous handle, so one object can be opened again and again.
    Close();
    m_readOnly = readOnly;
    HKEY key = nullptr;
    if (readOnly) {
        // A failed read-only open raises nothing, and m_key stays null.
        if (os::reg::OpenKey(root, WidenString(path), false, &key) == os::kErrorSuccess)
            m_key = key;
        return;
    }
    const long result = os::reg::CreateKey(root, WidenString(path), &key);
    if (result != os::kErrorSuccess)
        ThrowRegistryError(result);
    m_key = key;
}

void RegistryKey::OpenSubKey(const RegistryKey& parent, const std::string& path) {
    if (!parent.IsOpen()) {
        // Nothing to open below: a read-only object stays closed, a read-write one cannot be made.
        Close();
        // Takes the parent's mode, so a later SetString on a read-only child still raises
        // "readonly".
        m_readOnly = parent.m_readOnly;
        if (!m_readOnly)
            ThrowRegistryError(os::kErrorInvalidHandle);
        return;
    }
    Open(parent.m_key, path, parent.m_readOnly);
}

void RegistryKey::Close() {
    if (m_key) {
        os::reg::CloseKey(m_key);
        m_key = nullptr;
    }
}

std::vector<std::string> RegistryKey::Enumerate(bool subKeys) {
    std::vector<std::string> names;
    if (!m_key)
        return names;
    char16_t name[kNameChars];
    for (uint32_t index = 0;; ++index) {
        // Reset every round because the call overwrites it with the length of the name, which
        // NarrowString then uses.
        uint32_t chars = kNameChars;
        const long result = subKeys ? os::reg::EnumKey(m_key, index, name, &chars)
                                    : os::reg::EnumValue(m_key, index, name, &chars);
        if (result == os::kErrorNoMoreItems)
            break;
        if (result != os::kErrorSuccess)
            ThrowRegistryError(result);
        names.push_back(NarrowString(name, chars));
    }
    return names;
}

std::vector<std::string> RegistryKey::GetValueNames() {
    return Enumerate(false);
}

std::vector<std::string> RegistryKey::GetSubKeyNames() {
    return Enumerate(true);
}

bool RegistryKey::HasSubKey(const std::string& name) {
    if (!m_key)
        ThrowNotOpen();
    HKEY sub = nullptr;
    // Any failure to open counts as absent.
    if (os::reg::OpenKey(m_key, WidenString(name), false, &sub) != os::kErrorSuccess)
        return false;
    os::reg::CloseKey(sub);
    return true;
}

std::string RegistryKey::GetString(const std::string& name) {
    return GetValueAsString(name, nullptr);
}

std::string RegistryKey::GetString(const std::string& name, const std::string& defaultValue) {
    return GetValueAsString(name, &defaultValue);
}

std::string RegistryKey::GetValueAsString(const std::string& name, const std::string* defaultValue) {
    uint32_t type = 0;
    uint32_t size = 0;
    // Without a key this result gives the default, or raises "Unknown key".
    long result = os::kErrorFileNotFound;
    if (m_key) {
        if (!m_buffer) {
            // 256 bytes, or 128 UTF-16 characters.
            m_bufferSize = 256;
            m_buffer = new char16_t[m_bufferSize / 2];
        }
        const std::u16string wideName = WidenString(name);
        size = m_bufferSize;
        result = os::reg::QueryValue(m_key, wideName, &type, reinterpret_cast<uint8_t*>(m_buffer), &size);
        // size now holds the number of bytes needed; the buffer is replaced and the query is made
        // once more.
        if (result == os::kErrorMoreData) {
            delete[] m_buffer;
            // Nulled before the new allocation, so that a failed allocation does not leave the
            // destructor a freed pointer.
            m_buffer = nullptr;
            m_bufferSize = 0;
            // Example: 301 bytes round up to 302, which is 151 characters.
            const uint32_t needed = (size + 1) & ~1u;  // whole wide characters
            m_buffer = new char16_t[needed / 2];
            m_bufferSize = needed;
            size = m_bufferSize;
            result = os::reg::QueryValue(m_key, wideName, &type, reinterpret_cast<uint8_t*>(m_buffer), &size);
        }
    }
    if (result != os::kErrorSuccess) {
        if (defaultValue)
            return *defaultValue;
        throw KyException(kCategoryRegistry, kErrRegistryUnknownKey, "Unknown key: %s", name.c_str());
    }
    // An empty value gives empty text whatever its type.
    if (size == 0)
        return std::string();
    if (type == os::reg::kRegDword || type == os::reg::kRegDwordBigEndian) {
        if (size != 4)
            throw KyException(kCategoryRegistry, kErrRegistryIntegerSize, "Integer sized wrong");
        uint8_t b[4];
        std::memcpy(b, m_buffer, 4);
        // Example: the bytes 01 00 00 00 give "1" as a DWORD and "16777216" as a big-endian DWORD;
        // FF FF FF FF gives "-1".
        const uint32_t u =
            type == os::reg::kRegDword
                ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
        return std::to_string(static_cast<int32_t>(u));
    }
    // Text is stored as text; any other type (binary data, a list of texts, a 64-bit number) read
    // as characters would be other characters than were meant.
    if (type != os::reg::kRegSz && type != os::reg::kRegExpandSz)
        throw KyException(kCategoryRegistry, kErrSystem, "Value is not text");
    size_t chars = size / 2;
    // Drops one trailing terminator, if the stored text has one.
    if (chars > 0 && m_buffer[chars - 1] == u'\0')
        --chars;
    return NarrowString(m_buffer, chars);
}

void RegistryKey::SetString(const std::string& name, const std::string& text) {
    if (m_readOnly)
        throw KyException(kCategoryRegistry, kErrSystem, "Registry object is readonly");
    const std::u16string wide = WidenString(text);
    // Counted in bytes and including the terminating null: "ab" is 6 bytes.
    const uint32_t size = static_cast<uint32_t>(2 * (wide.size() + 1));
    const long result = m_key ? os::reg::SetValue(m_key, WidenString(name), os::reg::kRegSz,
                                                  reinterpret_cast<const uint8_t*>(wide.c_str()), size)
                              : static_cast<long>(os::kErrorInvalidHandle);
    if (result != os::kErrorSuccess)
        ThrowRegistryError(result);
}

void RegistryKey::DeleteValue(const std::string& name) {
    if (!m_key)
        ThrowNotOpen();
    const long result = os::reg::DeleteValue(m_key, WidenString(name));
    // Any result other than success raises, a missing value included.
    if (result != os::kErrorSuccess)
        ThrowRegistryError(result);
}
