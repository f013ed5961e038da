// What the programs' settings have in common: the settings file (the registry's HKEY_CURRENT_USER)
// is shared by every program, and one value in it that cannot be read must never cost a program
// the others. So each value is read on its own, and one that cannot be read is passed over.
#pragma once

#include <string>

#include "device/registry_key.h"

namespace kyapp {

// What a read of one settings value found.
enum class SettingRead {
    kText,        // the value, as text
    kMissing,     // no such value (or key)
    kUnreadable,  // a value that is not text: a number of the wrong size, binary data
};

// Reads one value as text into `text` (empty unless kText). An unreadable value is passed over,
// with one line on stderr that names it and the settings file when `report` is set.
SettingRead ReadSetting(RegistryKey& key, const std::string& name, std::string& text, bool report = true);

// The text of a settings value, or "" when it is missing or cannot be read as text (said on
// stderr, as ReadSetting does), so that one bad value never keeps a program from starting.
std::string ReadSettingText(RegistryKey& key, const std::string& name);

}  // namespace kyapp
