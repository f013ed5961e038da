// The capture program's main window: the information bar with the trigger panel above the four
// graphs of a capture (the capture graph with one point per block, the selection graph over the
// raw current, the voltage graph and the digital-lines graph, with the cursor strip), the capture
// engine, the settings, the view preferences dialog and the pipe server.
//
// A capture file handed over on the pipe, or chosen with File > Load Waveform, is loaded and
// shown, and the window's title names it. A request that arrives while a capture runs or a modal
// dialog is up waits until the program is free (the latest one wins).
#pragma once

#include <QMainWindow>
#include <QString>

#include <string>

class CaptureGraphArea;
class Cursors;
class DigitalSeries;
class GraphSplitter;
class KyGraph;
class QAction;
class QCloseEvent;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class SelectionGraphArea;
class Series;
class VerticalLabelWidget;

namespace brisolent {

class Capture;
class PendingFileLoad;
class PipeServer;
class Settings;
class ViewPreferencesDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The objects of the window's form, by their object names.
    struct Form {
        QAction* actionLoad_Waveform = nullptr;
        QAction* actionExit = nullptr;
        QAction* actionPreferences = nullptr;
        QMenuBar* menuBar = nullptr;
        QMenu* menuFile = nullptr;
        QMenu* menuView = nullptr;
        QWidget* centralWidget = nullptr;
        QVBoxLayout* centralLayout = nullptr;
        QWidget* infoBar = nullptr;
        QHBoxLayout* infoLayout = nullptr;
        QGroupBox* triggerGroup = nullptr;
        QGridLayout* triggerGrid = nullptr;
        GraphSplitter* splitter = nullptr;
        QWidget* captureWidget = nullptr;
        VerticalLabelWidget* captureGraphBar = nullptr;
        CaptureGraphArea* captureGraphArea = nullptr;
        QWidget* cursorBarArea = nullptr;
        Cursors* cursorBarWidget = nullptr;
        QWidget* selectionWidget = nullptr;
        VerticalLabelWidget* selectionGraphBar = nullptr;
        SelectionGraphArea* selectionGraphArea = nullptr;
        QWidget* voltageWidget = nullptr;
        VerticalLabelWidget* voltageGraphBar = nullptr;
        KyGraph* voltageGraph = nullptr;
        QWidget* digitalWidget = nullptr;
        VerticalLabelWidget* digitalGraphBar = nullptr;
        KyGraph* digitalGraph = nullptr;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    // Serving the pipe of the given name (tests use names of their own).
    MainWindow(const std::string& pipeName, QWidget* parent);
    ~MainWindow() override;

    // Pushes the view settings into the graphs and the engine: the selection graph's y scaling
    // (0 plain, 1 decade-rounded), the voltage graph's (0 plain, 1 decade-rounded, 2 fixed: counts
    // 0..4096 shown as 0..5 V or 0..10 V by the range), the engine's voltage range, the digital
    // lines' names. With reapply, a shown capture is drawn and scaled again.
    void ApplySettings(bool reapply);
    // The loading road: loads the file (path as UTF-8) into the engine; on success the title
    // becomes "Brisolent - <path>" and the capture is shown. A refused file shows "File Error"
    // with the reason; title and graphs stay as they were.
    void LoadCaptureFile(const QString& path);

    const Form& GetForm() const { return *m_form; }
    Capture* GetCapture() const { return m_capture; }
    Settings* GetSettings() const { return m_settings; }
    ViewPreferencesDialog* GetViewPreferencesDialog() const { return m_viewPreferences; }
    PipeServer* GetPipeServer() const { return m_pipeServer; }
    PendingFileLoad* GetPendingLoad() const { return m_pendingLoad; }
    KyGraph* CaptureGraph() const;
    KyGraph* SelectionGraph() const;
    Series* SelectionSeries() const { return m_selectionSeries; }
    DigitalSeries* DigitalLine(int line) const { return m_digitalSeries[line]; }

public slots:
    // After a capture or a load: shows the held capture (all blocks in the capture graph, the
    // remembered stretch relative to the trigger in the selection graph).
    void OnCaptureComplete();
    // The engine replaced its containers: the series take the new ones.
    void OnUpdateSeriesData();
    // A path from the pipe: loaded now, or once the program is free.
    void TriggerFileLoad(const QString& path);
    void on_actionLoad_Waveform_triggered();
    void on_actionPreferences_triggered();
    void OnSettingsUpdate();

protected:
    // Saves the settings (a registry error is shown, never lost in the event loop) and closes.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    void BuildGraphs();
    void ConnectGraphs();
    // A modal dialog, a capture or a load in progress: a pipe request waits.
    bool IsBusy() const;

    Form* m_form;
    Capture* m_capture = nullptr;
    Series* m_captureMaximum = nullptr;
    Series* m_captureAverage = nullptr;
    Series* m_captureRaw = nullptr;
    Series* m_selectionSeries = nullptr;
    Series* m_voltageSeries = nullptr;
    DigitalSeries* m_digitalSeries[4] = {};
    ViewPreferencesDialog* m_viewPreferences = nullptr;
    Settings* m_settings = nullptr;
    PipeServer* m_pipeServer = nullptr;
    PendingFileLoad* m_pendingLoad = nullptr;
    // The selection graph's view relative to the trigger offset, kept across captures.
    int m_viewStart = 0;
    int m_viewEnd = 999;
    bool m_loading = false;
};

}  // namespace brisolent
