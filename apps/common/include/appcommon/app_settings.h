// The main programs' settings in the shared registry key "Software\Quillmarsh\Kestrivane": how
// the user last connected and, for the main program 2.0, the folders its file dialogs start in.
// Loaded once at start-up and written back when the main window closes; both main programs read
// and write the same "Connections" values.
#pragma once

#include <QString>

#include <string>
#include <vector>

class RegistryKey;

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

    // Reads the registry. A missing key (first run) reads nothing and validates nothing. A value
    // that cannot be read (such as a number of the wrong size) reads as a missing one does.
    void Load();
    // Writes the registry; raises the registry wrapper's error when a key cannot be written.
    void Save();

    Form GetForm() const { return m_form; }

    std::string GetConnectionType() const { return m_connectionType; }
    void SetConnectionType(const std::string& type) { m_connectionType = type; }
    std::string GetLastComPort() const { return m_lastComPort; }
    void SetLastComPort(const std::string& port) { m_lastComPort = port; }
    std::vector<std::string> GetRecentIps() const { return m_recentIps; }
    // Puts the address first and keeps at most five; an address already listed stays listed (the
    // main program 1.1).
    void AddRecentIp(const std::string& address);
    // Puts the address first and keeps at most five; an address already listed moves to the top
    // (every copy of it goes), so each address is listed once (the main program 2.0).
    void PutRecentIpFirst(const std::string& address);

    // The folders (Main20 only; always empty in the Main11 form).
    QString GetConfigDir() const { return m_configDir; }
    void SetConfigDir(const QString& dir) { m_configDir = dir; }
    QString GetDataDir() const { return m_dataDir; }
    void SetDataDir(const QString& dir) { m_dataDir = dir; }
    QString GetResultsDir() const { return m_resultsDir; }
    void SetResultsDir(const QString& dir) { m_resultsDir = dir; }

private:
    void ReadRecentIps(RegistryKey& key);
    void WriteRecentIps(RegistryKey& key);
    // Unknown connection types become "Serial"; addresses that are not dotted IPv4 are dropped.
    void Validate();

    Form m_form;
    std::string m_connectionType;
    std::string m_lastComPort;
    std::vector<std::string> m_recentIps;
    QString m_configDir;
    QString m_dataDir;
    QString m_resultsDir;
};

}  // namespace kyapp
