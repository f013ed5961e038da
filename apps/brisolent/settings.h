// The capture program's preferences, kept in the registry under HKEY_CURRENT_USER
// "Software\Quillmarsh\Brisolent": the folders for configuration and capture files (subkey
// "File"), the y scaling of the selection and voltage graphs, the device's voltage range and the
// names of the four digital lines (subkey "View"). Every value is text; numbers are decimal. The
// settings file is shared, also with a second copy of this program: a save writes what this
// program changed, over what the file holds then, and what the file lacks
// (appcommon/settings_file.h).
#pragma once

#include <QObject>
#include <QString>

#include "appcommon/settings_file.h"

namespace brisolent {

class Settings : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kKeyPath = "Software\\Quillmarsh\\Brisolent";
    static constexpr int kDigitalLines = 4;

    // The defaults: selection scale type 1 ("Decade Boundary Scale"), voltage scale type 2 ("No
    // Scaling"), voltage range 0 ("0 - 5V"), both folders the home folder, labels "Digital 1" to
    // "Digital 4". Reads nothing.
    explicit Settings(QObject* parent = nullptr);

    // Reads the registry. A value the file lacks, or one that cannot be read, keeps its default,
    // as on a first start; a folder held empty reads empty. In "View" a label replaces its default
    // only when not empty, and a number other than the texts it may hold ("0"/"1"; voltage scale
    // type "0"/"1"/"2") falls back to its default. What is read, and what it falls back to, counts
    // as unchanged. Emits nothing.
    void Load();
    // Writes the values changed since Load (or the last Save), and those the file lacks as the
    // program holds them, and nothing else: a value the file holds, also one that could not be
    // read or taken, stays as it is until it is changed. A write that fails raises the settings
    // file's error (kyapp::WriteSettingsFile); what was not written is written at the next save.
    void Save();

    // Each setter changes its value; a value set back to what was read is no change.
    QString GetConfigDir() const { return m_configDir.Get(); }
    void SetConfigDir(const QString& dir) { m_configDir.Set(dir); }
    QString GetWaveformDir() const { return m_waveformDir.Get(); }
    void SetWaveformDir(const QString& dir) { m_waveformDir.Set(dir); }
    // Lines 0 to 3; another index reads empty and is not stored.
    QString GetDigitalLabel(int line) const;
    void SetDigitalLabel(int line, const QString& label);

    int GetSelectionScaleType() const { return m_selectionScaleType.Get(); }
    int GetVoltageScaleType() const { return m_voltageScaleType.Get(); }
    int GetVoltageRange() const { return m_voltageRange.Get(); }
    // Each stores its value (2 or more as 1; voltage scale type 3 or more as 2; range 2 or more as
    // 1) and emits SignalSettingsUpdate().
    void SetSelectionScaleType(int type);
    void SetVoltageScaleType(int type);
    void SetVoltageRange(int range);

signals:
    // A view setting changed: the main window applies the settings again.
    void SignalSettingsUpdate();

private:
    kyapp::Setting<int> m_selectionScaleType{1};
    kyapp::Setting<int> m_voltageScaleType{2};
    kyapp::Setting<int> m_voltageRange{0};
    kyapp::Setting<QString> m_configDir;
    kyapp::Setting<QString> m_waveformDir;
    kyapp::Setting<QString> m_digitalLabels[kDigitalLines];
};

}  // namespace brisolent
