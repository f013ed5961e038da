// The Config page: the test configuration editor (appcommon/config_editor.h) under the page title,
// with the main program's switches: the device buttons follow the link the user opened, the
// results folder of PC Processing sits below the category table, configuration files carry the
// facade's test directory, and the folders come from the settings.
#pragma once

#include <QWidget>

class Kvan;
class QLabel;
class QScrollArea;

namespace kyapp {
class ConfigEditor;
}

namespace kestrivane {

class AppSettings;

class ConfigPage : public QWidget {
    Q_OBJECT

public:
    // Takes the facade's test directory from the settings' results folder.
    ConfigPage(Kvan* kvan, AppSettings* settings, QWidget* parent = nullptr);

    // Writes both images to the device; a device error is shown in the "Error" box.
    void WriteToDevice();
    // Shows the facade's images as they are now (after another read replaced them); the unsaved
    // mark stays as it is.
    void RefreshFromTables();
    // Shows the images that a read of the event log brought from the device: the edits before
    // are gone, so the unsaved mark is cleared.
    void ShowReadConfiguration();
    void SetConnected(bool connected);
    void SetProcessingMode(bool pc);
    bool HasUnsavedChanges() const;
    // Whether every general number field holds a number it takes, so that the images hold what
    // the page shows; else shows the refusal naming the field and gives false. Asked by every
    // command that keeps or sends the configuration.
    bool CheckGeneralNumbers();

    kyapp::ConfigEditor* Editor() const { return m_editor; }
    QLabel* PageTitle() const { return m_pageTitle; }

signals:
    // "Read from Device" or "Write to Device" failed (and said so): the device may be gone.
    void DeviceCommandFailed();
    // "Read from Device" read the device's configuration into the images.
    void ConfigurationReadFromDevice();
    // "Write to Device" wrote the images to the device.
    void ConfigurationWrittenToDevice();

public slots:
    // Prefills the category editor from an event (duration in µs, charge in µA·s) and gives the
    // description the focus; the user completes the category and presses "Add".
    void AddCategoryFromEvent(int durationUs, double chargeUAs);

private:
    QLabel* m_pageTitle;
    QScrollArea* m_scrollArea;
    kyapp::ConfigEditor* m_editor;
};

}  // namespace kestrivane
