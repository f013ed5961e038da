#include "appcommon/settings_file.h"

#include <QtGlobal>

#include "device/errors.h"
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

RegistryKey& SettingsKeyWriter::Key() {
    if (!m_key.IsOpen())
        m_key.Open(HKEY_CURRENT_USER, m_path, false);
    return m_key;
}

}  // namespace kyapp
