// The programs' one way into the registry: settings under HKEY_CURRENT_USER and the serial-port
// list under HKEY_LOCAL_MACHINE. Narrow text in, narrow text out; every value written is a string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/registry.h"

class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(HKEY root, const std::string& path, bool readOnly);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Read-only: opens the key if it exists, else stays closed without error. Read-write: opens or
    // creates it; a failure raises "Error using Windows registry: %X".
    void Open(HKEY root, const std::string& path, bool readOnly);
    void OpenSubKey(const RegistryKey& parent, const std::string& path);
    void Close();
    bool IsOpen() const { return m_key != nullptr; }
    bool IsReadOnly() const { return m_readOnly; }

    std::vector<std::string> GetValueNames();
    std::vector<std::string> GetSubKeyNames();
    bool HasSubKey(const std::string& name);

    // The value as text: a string value as it is; a 32-bit number (either byte order) in decimal;
    // a value of size 0 as empty text. A number of another size raises "Integer sized wrong", a
    // value of any other type (binary data, say) "Value is not text"; a missing value gives the
    // default, or raises "Unknown key: <name>" when there is none.
    std::string GetString(const std::string& name);
    std::string GetString(const std::string& name, const std::string& defaultValue);
    void SetString(const std::string& name, const std::string& text);
    void DeleteValue(const std::string& name);

private:
    std::string GetValueAsString(const std::string& name, const std::string* defaultValue);
    std::vector<std::string> Enumerate(bool subKeys);

    HKEY m_key = nullptr;
    bool m_readOnly = false;
    char16_t* m_buffer = nullptr;  // value buffer, grown as values need it
    uint32_t m_bufferSize = 0;     // in bytes
};
