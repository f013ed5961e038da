// The main program's settings: how the user last connected and the folders the file dialogs
// start in. Loaded once at start-up and written back when the main window closes; the
// "Connections" values are shared with the main program 1.1.
#pragma once

#include <QString>

#include <string>
#include <vector>

class RegistryKey;

namespace kestrivane {

class AppSettings {
public:
    static constexpr int kMaxRecentIps = 5;
    static constexpr const char* kKeyPath = "Software\\Quillmarsh\\Kestrivane";

    // Folders start at the user's home folder (results: empty); nothing else is set.
    AppSettings();

    // Reads the registry. A missing key (first run) reads nothing and validates nothing.
    void Load();
    // Writes the registry; raises the registry wrapper's error when a key cannot be written.
    void Save();

    std::string GetConnectionType() const { return m_connectionType; }
    void SetConnectionType(const std::string& type) { m_connectionType = type; }
    std::string GetLastComPort() const { return m_lastComPort; }
    void SetLastComPort(const std::string& port) { m_lastComPort = port; }
    std::vector<std::string> GetRecentIps() const { return m_recentIps; }
    // Puts the address first and keeps at most five; an address already listed stays listed.
    void AddRecentIp(const std::string& address);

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

    std::string m_connectionType;
    std::string m_lastComPort;
    std::vector<std::string> m_recentIps;
    QString m_configDir;
    QString m_dataDir;
    QString m_resultsDir;
};

}  // namespace kestrivane
