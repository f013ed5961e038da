/*
 * Loads and saves the preferences through registry keys. Load reads the File and View subkeys into
 * kyapp::Setting values and normalises the three numbers. Save makes all its writes inside the
 * callback given to kyapp::WriteSettingsFile. The number setters clamp their input and emit
 * SignalSettingsUpdate. Load is meant to follow construction, whose defaults stay for anything it
 * cannot read.
 */
#include "settings.h"

#include <QDir>

#include <algorithm>
#include <string>

#include "device/registry_key.h"

namespace brisolent {
namespace {

const char kFileKey[] = "File";
const char kViewKey[] = "View";

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

std::string LabelName(int line) {
    return "Digital Label " + std::to_string(line + 1);
}

// The number the text holds when it is exactly one of the allowed digits, else the fallback.
int Normalised(const std::string& text, int highest, int fallback) {
    // Only a single character is taken. With highest 1, "1" gives 1, while "2", "01", "-1" or an
    // empty text give the fallback.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= char('0' + highest))
        return text[0] - '0';
    return fallback;
}

}  // namespace

Settings::Settings(QObject* parent)
    : QObject(parent), m_configDir(QDir::homePath()), m_waveformDir(QDir::homePath()) {
    for (int line = 0; line < kDigitalLines; ++line)
        m_digitalLabels[line].Reset(QStringLiteral("Digital %1").arg(line + 1));
}

void Settings::Load() {
    const std::string keyPath = kKeyPath;
    // A key that does not open leaves every constructor default in place, and nothing is
    // normalised.
    RegistryKey key(HKEY_CURRENT_USER, keyPath, true);
    if (!key.IsOpen())
        return;  // first start

    if (key.HasSubKey(kFileKey)) {
        // A folder the file lacks (or one that cannot be read) stays the home folder.
        RegistryKey file(HKEY_CURRENT_USER, keyPath + "\\" + kFileKey, true);
        std::string text;
        if (kyapp::ReadSetting(file, "Config Dir", text) == kyapp::SettingRead::kText)
            m_configDir.Reset(FromUtf8(text));
        if (kyapp::ReadSetting(file, "Waveform Dir", text) == kyapp::SettingRead::kText)
            m_waveformDir.Reset(FromUtf8(text));
    }
    // These stay empty when the View subkey is absent, so the three Normalised calls below then
    // give their fallbacks 1, 2 and 0.
    std::string selection, voltage, range;
    if (key.HasSubKey(kViewKey)) {
        RegistryKey view(HKEY_CURRENT_USER, keyPath + "\\" + kViewKey, true);
        selection = kyapp::ReadSettingText(view, "Selection Scale Type");
        voltage = kyapp::ReadSettingText(view, "Voltage Scale Type");
        range = kyapp::ReadSettingText(view, "Voltage Range");
        for (int line = 0; line < kDigitalLines; ++line) {
            const std::string label = kyapp::ReadSettingText(view, LabelName(line));
            if (!label.empty())
                m_digitalLabels[line].Reset(FromUtf8(label));
        }
    }
    m_selectionScaleType.Reset(Normalised(selection, 1, 1));
    m_voltageScaleType.Reset(Normalised(voltage, 2, 2));
    m_voltageRange.Reset(Normalised(range, 1, 0));
}

void Settings::Save() {
    // Each subkey gets its own writer on the full path, File first and then View with the three
    // numbers and the four labels.
    kyapp::WriteSettingsFile([this] {
        const std::string keyPath = kKeyPath;
        kyapp::SettingsKeyWriter file(keyPath + "\\" + kFileKey);
        file.Write("Config Dir", m_configDir);
        file.Write("Waveform Dir", m_waveformDir);

        kyapp::SettingsKeyWriter view(keyPath + "\\" + kViewKey);
        view.Write("Selection Scale Type", m_selectionScaleType);
        view.Write("Voltage Scale Type", m_voltageScaleType);
        view.Write("Voltage Range", m_voltageRange);
        for (int line = 0; line < kDigitalLines; ++line)
            view.Write(LabelName(line), m_digitalLabels[line]);
    });
}

QString Settings::GetDigitalLabel(int line) const {
    // An index outside 0 to 3 gives an empty string instead of reading past the array.
    return line >= 0 && line < kDigitalLines ? m_digitalLabels[line].Get() : QString();
}

void Settings::SetDigitalLabel(int line, const QString& label) {
    if (line >= 0 && line < kDigitalLines)
        m_digitalLabels[line].Set(label);
}

// A negative value (a combo box without a choice) is stored as 0, so the registry only ever holds
// the texts Load takes.
void Settings::SetSelectionScaleType(int type) {
    m_selectionScaleType.Set(std::clamp(type, 0, 1));
    emit SignalSettingsUpdate();
}

void Settings::SetVoltageScaleType(int type) {
    // Clamping to 0 to 2 keeps exactly the values Normalised(voltage, 2, 2) accepts back on the
    // next Load.
    m_voltageScaleType.Set(std::clamp(type, 0, 2));
    emit SignalSettingsUpdate();
}

void Settings::SetVoltageRange(int range) {
    m_voltageRange.Set(std::clamp(range, 0, 1));
    emit SignalSettingsUpdate();
}

}  // namespace brisolent
