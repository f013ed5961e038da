#include "appcommon/app_settings.h"

#include <QDir>
#include <QtGlobal>

#include <arpa/inet.h>

#include <algorithm>

#include "device/errors.h"
#include "device/registry_key.h"

namespace kyapp {
namespace {

const char kFileKey[] = "File";
const char kConnectionsKey[] = "Connections";
const char kRecentIpKey[] = "Recent IP List";

std::string IpValueName(int index) {
    return "IP" + std::to_string(index);
}

// A value that cannot be read (a number of the wrong size, text that does not convert) is passed
// over as if it were missing, with one line on stderr that names it and the settings file: one
// bad value must not keep the program from starting.
std::string ReadValue(RegistryKey& key, const std::string& name) {
    try {
        return key.GetString(name, "");
    } catch (const KyException& e) {
        qWarning("Settings: \"%s\" in %s is ignored: %s", name.c_str(), os::reg::CurrentUserFile().c_str(),
                 e.What().c_str());
        return std::string();
    }
}

}  // namespace

AppSettings::AppSettings(Form form) : m_form(form) {
    if (m_form == Form::Main20) {
        m_configDir = QDir::homePath();
        m_dataDir = QDir::homePath();
    }
}

void AppSettings::Load() {
    const std::string keyPath = kKeyPath;
    RegistryKey key(HKEY_CURRENT_USER, keyPath, true);
    if (!key.IsOpen())
        return;  // first run

    if (m_form == Form::Main20 && key.HasSubKey(kFileKey)) {
        key.Open(HKEY_CURRENT_USER, keyPath + "\\" + kFileKey, true);
        m_configDir = QString::fromUtf8(ReadValue(key, "Config Dir").c_str());
        m_dataDir = QString::fromUtf8(ReadValue(key, "Data Dir").c_str());
        m_resultsDir = QString::fromUtf8(ReadValue(key, "Results Dir").c_str());
        key.Open(HKEY_CURRENT_USER, keyPath, true);
    }
    if (key.HasSubKey(kConnectionsKey)) {
        RegistryKey connections(HKEY_CURRENT_USER, keyPath + "\\" + kConnectionsKey, true);
        m_connectionType = ReadValue(connections, "Connection Type");
        m_lastComPort = ReadValue(connections, "Last COM Port");
        if (connections.HasSubKey(kRecentIpKey)) {
            RegistryKey recent;
            recent.OpenSubKey(connections, kRecentIpKey);
            ReadRecentIps(recent);
        }
    }
    Validate();
}

void AppSettings::Save() {
    const std::string keyPath = kKeyPath;
    RegistryKey connections(HKEY_CURRENT_USER, keyPath + "\\" + kConnectionsKey, false);
    connections.SetString("Connection Type", m_connectionType);
    connections.SetString("Last COM Port", m_lastComPort);
    RegistryKey recent;
    recent.OpenSubKey(connections, kRecentIpKey);
    WriteRecentIps(recent);

    if (m_form != Form::Main20)
        return;
    RegistryKey file(HKEY_CURRENT_USER, keyPath + "\\" + kFileKey, false);
    file.SetString("Config Dir", m_configDir.toUtf8().toStdString());
    file.SetString("Data Dir", m_dataDir.toUtf8().toStdString());
    file.SetString("Results Dir", m_resultsDir.toUtf8().toStdString());
}

void AppSettings::AddRecentIp(const std::string& address) {
    m_recentIps.insert(m_recentIps.begin(), address);
    if (m_recentIps.size() > size_t(kMaxRecentIps))
        m_recentIps.resize(kMaxRecentIps);
}

void AppSettings::PutRecentIpFirst(const std::string& address) {
    m_recentIps.erase(std::remove(m_recentIps.begin(), m_recentIps.end(), address), m_recentIps.end());
    AddRecentIp(address);
}

void AppSettings::ReadRecentIps(RegistryKey& key) {
    m_recentIps.clear();
    for (int i = 0; i < kMaxRecentIps; ++i) {
        const std::string address = ReadValue(key, IpValueName(i));
        if (address.empty())
            break;  // a gap ends the list
        m_recentIps.push_back(address);
    }
}

void AppSettings::WriteRecentIps(RegistryKey& key) {
    const int count = int(std::min(m_recentIps.size(), size_t(kMaxRecentIps)));
    for (int i = 0; i < count; ++i)
        key.SetString(IpValueName(i), m_recentIps[size_t(i)]);
    // A shorter list leaves no stale entries behind.
    for (int i = count; i < kMaxRecentIps; ++i) {
        try {
            key.DeleteValue(IpValueName(i));
        } catch (...) {
        }
    }
}

void AppSettings::Validate() {
    if (m_connectionType != "Serial" && m_connectionType != "Socket" && m_connectionType != "USB")
        m_connectionType = "Serial";
    m_recentIps.erase(std::remove_if(m_recentIps.begin(), m_recentIps.end(),
                                     [](const std::string& address) {
                                         in_addr parsed;
                                         return inet_pton(AF_INET, address.c_str(), &parsed) != 1;
                                     }),
                      m_recentIps.end());
}

}  // namespace kyapp
