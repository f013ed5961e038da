// The main programs' settings in the shared registry key "Software\Quillmarsh\Kestrivane": how
// the user last connected and, for the main program 2.0, the folders its file dialogs start in.
// Loaded once at start-up and written back when the main window closes; both main programs read
// and write the same "Connections" values, and two of them may run at once on one settings file.
// So a save writes what this program changed, each value over what the file holds at that moment,
// as separate registry values would be written, and what the file lacks: what another program saved
// meanwhile stays (appcommon/settings_file.h).
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "appcommon/settings_file.h"

namespace kyapp {

class AppSettings {
public:
    static constexpr int kMaxRecentIps = 5;
    static constexpr const char* kKeyPath = "Software\\Quillmarsh\\Kestrivane";

    // Which program's settings: the main program 2.0 keeps the folders under "File"; the main
    // program 1.1 keeps none, and neither reads nor writes that subkey.
    enum class Form { Main20, Main11 };

    // Main20: folders start at the user's home folder (results: empty). Nothing else is set, and
    // the registry is not touched.
    explicit AppSettings(Form form = Form::Main20);

    // Reads the registry. A value the file lacks keeps what a first run holds: no connection type
    // (the window shows USB), the home folder for configurations and data, no results folder, no
    // COM port, no addresses. A connection type held but not "Serial", "Socket" or "USB" (an empty
    // text too) reads as "Serial"; addresses that are not dotted IPv4 are dropped. A value that
    // cannot be read (a number of the wrong size, binary data) reads as a missing one does, with
    // one line on stderr that names it and the settings file; in the recent list it is passed over
    // and the addresses after it are read (a missing one ends the list). What is read, and what
    // validation makes of it, counts as unchanged.
    void Load();
    // Writes the values this program changed since Load (or the last Save), and those the file
    // lacks as the program holds them (not an empty connection type), and nothing else: a value
    // the file holds, also one that could not be read, stays as it is unless its setting was
    // changed. The recent list, when addresses were added, is the list the file holds now (its
    // dotted IPv4 addresses, read as Load reads them but without a word) with this program's
    // additions applied in their order; the list in memory becomes that list. A write that fails
    // raises the settings file's error (WriteSettingsFile); what was not written is written at the
    // next save.
    void Save();

    Form GetForm() const { return m_form; }

    // A value set back to what was read is no change.
    std::string GetConnectionType() const { return m_connectionType.Get(); }
    void SetConnectionType(const std::string& type) { m_connectionType.Set(type); }
    // The connection type the window shows at start-up when none is stored: the type from then on,
    // but nobody's choice, so a save does not write it over what another program stored (only where
    // the file still holds none).
    void StartWithConnectionType(const std::string& type) { m_connectionType.Reset(type); }
    std::string GetLastComPort() const { return m_lastComPort.Get(); }
    void SetLastComPort(const std::string& port) { m_lastComPort.Set(port); }
    std::vector<std::string> GetRecentIps() const { return m_recentIps; }
    // Puts the address first and keeps at most five; an address already listed stays listed as
    // well. Save adds it to the file's list the same way.
    void AddRecentIp(const std::string& address);
    // Puts the address first and keeps at most five; an address already listed moves to the top
    // (every copy of it goes), so each address is listed once: what both main programs do when
    // they connect. Save moves it up in the file's list the same way.
    void PutRecentIpFirst(const std::string& address);

    // The folders (Main20 only; always empty in the Main11 form).
    QString GetConfigDir() const { return m_configDir.Get(); }
    void SetConfigDir(const QString& dir) { m_configDir.Set(dir); }
    QString GetDataDir() const { return m_dataDir.Get(); }
    void SetDataDir(const QString& dir) { m_dataDir.Set(dir); }
    QString GetResultsDir() const { return m_resultsDir.Get(); }
    void SetResultsDir(const QString& dir) { m_resultsDir.Set(dir); }

private:
    // An address added to the recent list, as the list is to take it again at Save.
    struct Addition {
        std::string address;
        bool moveUp;  // PutRecentIpFirst (else AddRecentIp)
    };

    // The list as the file holds it; an unreadable value is said on stderr when `report` is set.
    static std::vector<std::string> ReadRecentIps(RegistryKey& key, bool report);
    static void WriteRecentIps(RegistryKey& key, const std::vector<std::string>& list);
    static void AddTo(std::vector<std::string>& list, const Addition& addition);
    // Drops the addresses that are not dotted IPv4.
    static void DropInvalidAddresses(std::vector<std::string>& list);

    Form m_form;
    Setting<std::string> m_connectionType;
    Setting<std::string> m_lastComPort;
    std::vector<std::string> m_recentIps;
    Setting<QString> m_configDir;
    Setting<QString> m_dataDir;
    Setting<QString> m_resultsDir;
    std::vector<Addition> m_additions;  // to the recent list since Load or the last Save, oldest first
};

}  // namespace kyapp
