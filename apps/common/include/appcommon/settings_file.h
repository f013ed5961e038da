// What the programs' settings have in common: the settings file (the registry's HKEY_CURRENT_USER)
// is shared by every program, and two programs may run at once on it. So each reads every value
// on its own, passing over one it cannot read, and a save writes the values this program changed,
// each over what the file holds at that moment: what another program saved meanwhile stays, and so
// does a value this program could not read. A value the file lacks reads as on a first start, and
// a save writes it as the program holds it: every start shows what the first one showed, whichever
// program wrote the file.
#pragma once

#include <QString>

#include <functional>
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

// One value of the settings as a program holds it: the value it works with, and the value the
// settings file held when the program read it (or last wrote it). Where the two differ, this
// program changed it, and a save writes it (SettingsKeyWriter).
template <typename T>
class Setting {
public:
    Setting() = default;
    explicit Setting(const T& value) : m_value(value), m_stored(value) {}

    const T& Get() const { return m_value; }
    // The program's change (a change set back to what was read is none).
    void Set(const T& value) { m_value = value; }
    // What the file holds, or what the program takes by itself where the file holds nothing
    // usable (a default, a value made valid): not a change.
    void Reset(const T& value) {
        m_value = value;
        m_stored = value;
    }
    bool Changed() const { return !(m_value == m_stored); }
    // The value is in the file now.
    void Written() { m_stored = m_value; }

private:
    T m_value{};
    T m_stored{};
};

// The text a value is stored as: text as its UTF-8 bytes, a number in decimal.
inline std::string SettingText(const std::string& text) {
    return text;
}
inline std::string SettingText(const QString& text) {
    return text.toUtf8().toStdString();
}
inline std::string SettingText(int number) {
    return std::to_string(number);
}

// One key of a save, opened for writing (created when missing) at the first value it writes; a
// save that writes nothing under it leaves it alone.
class SettingsKeyWriter {
public:
    explicit SettingsKeyWriter(std::string path) : m_path(std::move(path)) {}

    // Writes the value when this program changed it, or when the file lacks it (a first start, a
    // value another program does not keep); it then counts as written. A value the file holds,
    // readable or not, is left as it is unless it was changed. `fillGap` false writes a change
    // only: for a value whose text would read back as another (an empty connection type). A failure
    // leaves the value to be written at the next save.
    template <typename T>
    void Write(const std::string& name, Setting<T>& value, bool fillGap = true) {
        if (!value.Changed() && !(fillGap && Lacks(name)))
            return;
        Key().SetString(name, SettingText(value.Get()));
        value.Written();
    }
    // Whether the file holds no value of that name (or not the key).
    bool Lacks(const std::string& name);
    // The key, opened for writing.
    RegistryKey& Key();

private:
    std::string m_path;
    RegistryKey m_key;
};

// Runs the writes of a save. An error of the registry comes out as the settings file's, naming the
// file and the reason as every save of a file does: "Could not replace settings file '<path>'.
// System Error: 5 (Permission denied)" ("create" when there is no file yet). A file replaced whose
// folder could not be flushed after it holds what was written, and the writes go on; once they are
// done, the save fails as every such save does (KyEFolderNotFlushed: "Could not confirm that
// settings file '<path>' is stored. System Error: 1F (Input/output error)"), what it wrote counting
// as written.
void WriteSettingsFile(const std::function<void()>& writes);

}  // namespace kyapp
