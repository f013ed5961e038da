#include "appcommon/settings_file.h"

#include <QtGlobal>

#include <sys/stat.h>

#include "device/errors.h"
#include "device/text.h"
#include "os/error.h"
#include "os/registry.h"

namespace kyapp {

SettingRead ReadSetting(RegistryKey& key, const std::string& name, std::string& text, bool report) {
    text.clear();
    try {
        text = key.GetString(name);
        return SettingRead::kText;
    } catch (const KyException& e) {
        if (e.Category() == kCategoryRegistry && e.Code() == kErrRegistryUnknownKey)
            return SettingRead::kMissing;
        if (report)
            qWarning("Settings: \"%s\" in %s is ignored: %s", name.c_str(),
                     os::reg::CurrentUserFile().c_str(), e.What().c_str());
        return SettingRead::kUnreadable;
    }
}

std::string ReadSettingText(RegistryKey& key, const std::string& name) {
    std::string text;
    ReadSetting(key, name, text);
    return text;
}

bool SettingsKeyWriter::Lacks(const std::string& name) {
    std::string text;
    if (m_key.IsOpen())
        return ReadSetting(m_key, name, text, false) == SettingRead::kMissing;
    RegistryKey key(HKEY_CURRENT_USER, m_path, true);  // stays closed when there is no such key
    return !key.IsOpen() || ReadSetting(key, name, text, false) == SettingRead::kMissing;
}

RegistryKey& SettingsKeyWriter::Key() {
    if (!m_key.IsOpen())
        m_key.Open(HKEY_CURRENT_USER, m_path, false);
    return m_key;
}

void WriteSettingsFile(const std::function<void()>& writes) {
    os::reg::TakeUnconfirmedChange();  // left by an earlier change: not this save's
    try {
        writes();
    } catch (const KyException& e) {
        // The registry wrapper's "Error using Windows registry: <number>": every write is a write
        // of the settings file, and the system's error of it is still the last one.
        const uint32_t error = os::GetLastError();
        if (e.Category() != kCategoryGeneral || e.Code() != kErrGeneral || error == os::kErrorSuccess)
            throw;
        const std::string file = os::reg::CurrentUserFile();
        struct stat st;
        const bool exists = stat(file.c_str(), &st) == 0;
        ThrowSystemError(
            FormatString("Could not %s settings file '%s'", exists ? "replace" : "create", file.c_str()));
    }
    if (os::reg::TakeUnconfirmedChange())
        throw KyEFolderNotFlushed("settings file", os::reg::CurrentUserFile(),
                                  static_cast<int32_t>(os::GetLastError()));
}

}  // namespace kyapp
