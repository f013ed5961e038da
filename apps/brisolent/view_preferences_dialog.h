// The view preferences dialog: how the selection and voltage graphs scale their y axes, the
// device's voltage range and the names of the four digital lines.
//
// The two scaling choices go into the settings as soon as they change, so the graphs follow while
// the dialog is open; Cancel puts back what they were when it opened. The voltage range and the
// labels are stored only by OK, which also saves every setting to the registry.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace brisolent {

class Settings;

class ViewPreferencesDialog : public QDialog {
    Q_OBJECT

public:
    ViewPreferencesDialog(Settings* settings, QWidget* parent = nullptr);

    QComboBox* SelectionScalingCombo() const { return m_selectionScaling; }
    QComboBox* VoltageScalingCombo() const { return m_voltageScaling; }
    QComboBox* VoltageRangeCombo() const { return m_voltageRange; }
    QLineEdit* LabelEdit(int line) const { return m_labels[line]; }
    QDialogButtonBox* Buttons() const { return m_buttons; }

public slots:
    // Takes the snapshot, shows the current settings (the scaling combos through their slots, so
    // the two values are stored again) and runs the dialog modally.
    int exec() override;
    // Stores the labels and the range, saves the settings and closes as accepted. A registry
    // error is shown in a message box ("Error", its text); the dialog still closes.
    void accept() override;
    // Puts back the two scaling values of the snapshot and closes as rejected.
    void reject() override;
    void OnSelectionGraphScalingCBChanged(int index);
    void OnVoltageGraphScalingCBChanged(int index);

private:
    struct Snapshot {
        int selectionScaleType = 0;
        int voltageScaleType = 0;
        int voltageRange = 0;
        QString configDir;
        QString waveformDir;
        QString labels[4];
    };

    Settings* m_settings;
    Snapshot m_snapshot;
    QComboBox* m_selectionScaling;
    QComboBox* m_voltageScaling;
    QComboBox* m_voltageRange;
    QLineEdit* m_labels[4];
    QDialogButtonBox* m_buttons;
};

}  // namespace brisolent
