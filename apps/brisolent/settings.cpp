#include "settings.h"

#include <QDir>

#include <algorithm>
#include <string>

#include "appcommon/app_settings.h"
#include "device/errors.h"
#include "device/registry_key.h"

namespace brisolent {
namespace {

const char kFileKey[] = "File";
const char kViewKey[] = "View";

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

std::string LabelName(int line) {
    return "Digital Label " + std::to_string(line + 1);
}

// The number the text holds when it is exactly one of the allowed digits, else the fallback.
int Normalised(const std::string& text, int highest, int fallback) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= char('0' + highest))
        return text[0] - '0';
    return fallback;
}

}  // namespace

Settings::Settings(QObject* parent)
    : QObject(parent), m_configDir(QDir::homePath()), m_waveformDir(QDir::homePath()) {
    for (int line = 0; line < kDigitalLines; ++line)
        m_digitalLabels[line] = QStringLiteral("Digital %1").arg(line + 1);
}

void Settings::Load() {
    const std::string keyPath = kKeyPath;
    RegistryKey key(HKEY_CURRENT_USER, keyPath, true);
    if (!key.IsOpen())
        return;  // first start

    if (key.HasSubKey(kFileKey)) {
        RegistryKey file(HKEY_CURRENT_USER, keyPath + "\\" + kFileKey, true);
        m_configDir = FromUtf8(kyapp::ReadSettingText(file, "Config Dir"));
        m_waveformDir = FromUtf8(kyapp::ReadSettingText(file, "Waveform Dir"));
    }
    std::string selection, voltage, range;
    if (key.HasSubKey(kViewKey)) {
        RegistryKey view(HKEY_CURRENT_USER, keyPath + "\\" + kViewKey, true);
        selection = kyapp::ReadSettingText(view, "Selection Scale Type");
        voltage = kyapp::ReadSettingText(view, "Voltage Scale Type");
        range = kyapp::ReadSettingText(view, "Voltage Range");
        for (int line = 0; line < kDigitalLines; ++line) {
            const std::string label = kyapp::ReadSettingText(view, LabelName(line));
            if (!label.empty())
                m_digitalLabels[line] = FromUtf8(label);
        }
    }
    m_selectionScaleType = Normalised(selection, 1, 1);
    m_voltageScaleType = Normalised(voltage, 2, 2);
    m_voltageRange = Normalised(range, 1, 0);
}

void Settings::Save() {
    const std::string keyPath = kKeyPath;
    RegistryKey file(HKEY_CURRENT_USER, keyPath + "\\" + kFileKey, false);
    file.SetString("Config Dir", Utf8(m_configDir));
    file.SetString("Waveform Dir", Utf8(m_waveformDir));

    RegistryKey view(HKEY_CURRENT_USER, keyPath + "\\" + kViewKey, false);
    view.SetString("Selection Scale Type", std::to_string(m_selectionScaleType));
    view.SetString("Voltage Scale Type", std::to_string(m_voltageScaleType));
    view.SetString("Voltage Range", std::to_string(m_voltageRange));
    for (int line = 0; line < kDigitalLines; ++line)
        view.SetString(LabelName(line), Utf8(m_digitalLabels[line]));
}

QString Settings::GetDigitalLabel(int line) const {
    return line >= 0 && line < kDigitalLines ? m_digitalLabels[line] : QString();
}

void Settings::SetDigitalLabel(int line, const QString& label) {
    if (line >= 0 && line < kDigitalLines)
        m_digitalLabels[line] = label;
}

// A negative value (a combo box without a choice) is stored as 0, so the registry only ever holds
// the texts Load takes.
void Settings::SetSelectionScaleType(int type) {
    m_selectionScaleType = std::clamp(type, 0, 1);
    emit SignalSettingsUpdate();
}

void Settings::SetVoltageScaleType(int type) {
    m_voltageScaleType = std::clamp(type, 0, 2);
    emit SignalSettingsUpdate();
}

void Settings::SetVoltageRange(int range) {
    m_voltageRange = std::clamp(range, 0, 1);
    emit SignalSettingsUpdate();
}

}  // namespace brisolent
