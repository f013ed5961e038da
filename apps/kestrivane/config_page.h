// The Config page: the test configuration editor. Until the editor itself is built the page is
// empty; it already carries what the main window and the Status page use of it: the reaction to
// the link and the mode, the unsaved mark, and the configuration read from the device.
#pragma once

#include <QWidget>

class Kvan;

namespace kestrivane {

class AppSettings;

class ConfigPage : public QWidget {
    Q_OBJECT

public:
    // Takes the facade's test directory from the settings' results folder.
    ConfigPage(Kvan* kvan, AppSettings* settings, QWidget* parent = nullptr);

    // Reads the general configuration and the description tables from the device into the facade's
    // images and marks the configuration loaded; a device error is shown in the "Error" box.
    void ReadFromDevice();
    void SetConnected(bool connected);
    void SetProcessingMode(bool pc);
    bool HasUnsavedChanges() const { return m_unsaved; }
    // Set by the editor's edits, cleared by its successful transfers.
    void SetUnsavedChanges(bool unsaved) { m_unsaved = unsaved; }

protected:
    Kvan* m_kvan;
    AppSettings* m_settings;
    bool m_unsaved = false;
    bool m_connected = false;
    bool m_pcMode = false;
};

}  // namespace kestrivane
