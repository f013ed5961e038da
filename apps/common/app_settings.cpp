#include "appcommon/app_settings.h"

#include <QDir>

#include <arpa/inet.h>

#include <algorithm>

#include "device/registry_key.h"

namespace kyapp {
namespace {

const char kFileKey[] = "File";
const char kConnectionsKey[] = "Connections";
const char kRecentIpKey[] = "Recent IP List";

std::string IpValueName(int index) {
    return "IP" + std::to_string(index);
}

}  // namespace

AppSettings::AppSettings(Form form) : m_form(form) {
    if (m_form == Form::Main20) {
        m_configDir.Reset(QDir::homePath());
        m_dataDir.Reset(QDir::homePath());
    }
}

void AppSettings::Load() {
    const std::string keyPath = kKeyPath;
    RegistryKey key(HKEY_CURRENT_USER, keyPath, true);
    if (!key.IsOpen())
        return;  // first run

    // A value the file lacks (or one that cannot be read) keeps what a first run shows.
    std::string text;
    if (m_form == Form::Main20 && key.HasSubKey(kFileKey)) {
        RegistryKey file(HKEY_CURRENT_USER, keyPath + "\\" + kFileKey, true);
        for (auto [name, folder] : {std::pair{"Config Dir", &m_configDir}, std::pair{"Data Dir", &m_dataDir},
                                    std::pair{"Results Dir", &m_resultsDir}}) {
            if (ReadSetting(file, name, text) == SettingRead::kText)
                folder->Reset(QString::fromUtf8(text.c_str()));
        }
    }
    if (key.HasSubKey(kConnectionsKey)) {
        RegistryKey connections(HKEY_CURRENT_USER, keyPath + "\\" + kConnectionsKey, true);
        // A type held but not one of the three names (an empty text too) is taken as "Serial".
        if (ReadSetting(connections, "Connection Type", text) == SettingRead::kText)
            m_connectionType.Reset(text == "Serial" || text == "Socket" || text == "USB" ? text : "Serial");
        m_lastComPort.Reset(ReadSettingText(connections, "Last COM Port"));
        if (connections.HasSubKey(kRecentIpKey)) {
            RegistryKey recent;
            recent.OpenSubKey(connections, kRecentIpKey);
            m_recentIps = ReadRecentIps(recent, true);
        }
    }
    DropInvalidAddresses(m_recentIps);
    m_additions.clear();
}

void AppSettings::Save() {
    WriteSettingsFile([this] {
        const std::string keyPath = kKeyPath;
        SettingsKeyWriter connections(keyPath + "\\" + kConnectionsKey);
        // No type is what a first run holds before its window shows one; written, an empty type
        // would read back as "Serial".
        connections.Write("Connection Type", m_connectionType, !m_connectionType.Get().empty());
        connections.Write("Last COM Port", m_lastComPort);
        if (!m_additions.empty()) {
            // This program's additions go onto the list as the file holds it now, so that the
            // addresses another program added meanwhile stay. An unreadable value was said at Load.
            RegistryKey recent;
            recent.OpenSubKey(connections.Key(), kRecentIpKey);
            std::vector<std::string> list = ReadRecentIps(recent, false);
            DropInvalidAddresses(list);
            for (const Addition& addition : m_additions)
                AddTo(list, addition);
            WriteRecentIps(recent, list);
            m_recentIps = list;
            m_additions.clear();
        }
        if (m_form != Form::Main20)
            return;
        SettingsKeyWriter file(keyPath + "\\" + kFileKey);
        file.Write("Config Dir", m_configDir);
        file.Write("Data Dir", m_dataDir);
        file.Write("Results Dir", m_resultsDir);
    });
}

void AppSettings::AddTo(std::vector<std::string>& list, const Addition& addition) {
    if (addition.moveUp)
        list.erase(std::remove(list.begin(), list.end(), addition.address), list.end());
    list.insert(list.begin(), addition.address);
    if (list.size() > size_t(kMaxRecentIps))
        list.resize(kMaxRecentIps);
}

void AppSettings::AddRecentIp(const std::string& address) {
    m_additions.push_back({address, false});
    AddTo(m_recentIps, m_additions.back());
}

void AppSettings::PutRecentIpFirst(const std::string& address) {
    m_additions.push_back({address, true});
    AddTo(m_recentIps, m_additions.back());
}

std::vector<std::string> AppSettings::ReadRecentIps(RegistryKey& key, bool report) {
    std::vector<std::string> list;
    for (int i = 0; i < kMaxRecentIps; ++i) {
        std::string address;
        const SettingRead read = ReadSetting(key, IpValueName(i), address, report);
        if (read == SettingRead::kMissing)
            break;  // a gap ends the list
        // An unreadable value is passed over, the addresses after it kept; an empty text, like a
        // host name, is dropped as no dotted address.
        if (read == SettingRead::kText)
            list.push_back(address);
    }
    return list;
}

void AppSettings::WriteRecentIps(RegistryKey& key, const std::vector<std::string>& list) {
    const int count = int(std::min(list.size(), size_t(kMaxRecentIps)));
    for (int i = 0; i < count; ++i)
        key.SetString(IpValueName(i), list[size_t(i)]);
    // A shorter list leaves no stale entries behind.
    for (int i = count; i < kMaxRecentIps; ++i) {
        try {
            key.DeleteValue(IpValueName(i));
        } catch (...) {
        }
    }
}

void AppSettings::DropInvalidAddresses(std::vector<std::string>& list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::string& address) {
                                  in_addr parsed;
                                  return inet_pton(AF_INET, address.c_str(), &parsed) != 1;
                              }),
               list.end());
}

}  // namespace kyapp
