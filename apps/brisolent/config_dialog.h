// The capture program's test configuration dialog ("Continuous Measurement Test Config"): the
// shared configuration editor on the capture engine's facade, with OK and Cancel beside it.
//
// Event processing takes its thresholds, categories and names from the images this dialog edits.
// Every edit goes into the images as it is made. OK closes the dialog only while every general
// field holds a number it takes (else it says which does not, and the dialog stays open); Cancel,
// Esc and the close box put back the configuration and the unsaved mark as they were when the
// dialog opened, or as the last successful write, read, load or save in it left them. "Write to
// Device" and "Read from Device" open the USB link themselves ("Error: Cannot connect to the
// device." when they cannot) and close it after a transfer that succeeded. Configuration files
// start in "Config Dir" of the settings and carry no results folder. "Load from File" and "Read
// from Device" ask before they replace unsaved edits, in the words of the program's exit question
// ("You have unsaved test config changes.  Do you want to discard and ...?").
#pragma once

#include <QDialog>

class QDialogButtonBox;

namespace kyapp {
class ConfigEditor;
}

namespace brisolent {

class Capture;
class Settings;

class ConfigDialog : public QDialog {
    Q_OBJECT

public:
    ConfigDialog(Capture* capture, Settings* settings, QWidget* parent);

    kyapp::ConfigEditor* Editor() const { return m_editor; }
    QDialogButtonBox* Buttons() const { return m_buttonBox; }
    // Edits since the last successful write, read, load or save.
    bool HasUnsavedChanges() const;

public slots:
    // Prepares a new category around a selected stretch (its length in samples, its charge in
    // uA*s); the user completes it and presses "Add".
    void AddCategoryFromEvent(int durationUs, double chargeUAs);

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    kyapp::ConfigEditor* m_editor;
    QDialogButtonBox* m_buttonBox;
};

}  // namespace brisolent
