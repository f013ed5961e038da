// The capture program's main window: the information bar (Capture button and time, the trigger
// panel, the view switches, the cursor and pointer read-outs) above the four graphs of a capture
// (the capture graph with one point per block, the selection graph over the raw current, the
// voltage graph and the digital-lines graph, with the cursor strip), the events dock, and the
// program's dialogs (capture progress, export, test configuration, calibration, view preferences,
// About). It owns the capture engine, the settings and the pipe server. The information bar spans
// the window above the graphs and the events dock, so that the dock takes its width from the graphs
// only; the central widget, whose picture the export saves, holds the graphs.
//
// A capture file handed over on the pipe, or chosen with File > Load Waveform, is loaded and
// shown, and the window's title names it. A request that arrives while a command's job runs (a
// capture, a load, an export or any other modal dialog) waits until the job has ended and what it
// left is shown: a capture taken is shown and marked as not saved, one cancelled before its trigger
// gives back the capture before it as it was, a capture saved is marked saved. Then the request is
// taken as any hand-off is (the latest one wins).
//
// A capture made by a capture and not yet saved is not dropped without a word: a load (from the
// menu or the pipe) asks "Discard Capture?" ("The capture has not been saved.  Do you want to
// discard it and open '<path>'?") and closing the window asks "Exit?" ("The capture has not been
// saved.  Do you want to discard it and exit?"); No keeps it, and a refused hand-off says in the
// status line "Not opened: '<path>' (the capture shown has not been saved)". A capture the user
// starts replaces it without a question. A load, or the capture saved whole as a capture file,
// makes the capture held a saved one.
//
// SIGTERM, SIGINT and SIGHUP (a log-out, a shutdown, `kill`, Ctrl+C) end the program as its close
// does, with nobody there to answer (EndOnSignal).
//
// Read-outs, exports and event processing cover the captured samples: a capture stopped early
// shows and exports only the blocks it recorded.
#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

namespace kyapp {
class About;
class TerminationWatch;
}  // namespace kyapp

class CaptureGraphArea;
class Cursors;
class DigitalSeries;
class GraphSplitter;
class KyGraph;
class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QVBoxLayout;
class SelectionGraphArea;
class Series;
class VerticalLabelWidget;

namespace brisolent {

class CalDialog;
class Capture;
class CaptureProgressDialog;
class ConfigDialog;
class ExportDialog;
class PendingFileLoad;
class PipeServer;
class ProcessEvents;
class Settings;
class ViewPreferencesDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The objects of the window's form, by their object names.
    struct Form {
        QAction* actionLoad_Waveform = nullptr;
        QAction* actionExit = nullptr;
        QAction* actionAbout = nullptr;
        QAction* actionExport = nullptr;
        QAction* actionView = nullptr;
        QAction* actionAdd_Selection = nullptr;
        QAction* actionLoadConfig = nullptr;  // in no menu
        QAction* actionSaveConfig = nullptr;  // in no menu
        QAction* actionCalibrate = nullptr;
        QAction* actionProcess_Events = nullptr;
        QAction* actionPreferences = nullptr;
        QAction* actionHighRangeOnly = nullptr;
        QMenuBar* menuBar = nullptr;
        QMenu* menuFile = nullptr;
        QMenu* menuConfig = nullptr;
        QMenu* menuView = nullptr;
        QMenu* menuHelp = nullptr;
        QWidget* centralWidget = nullptr;
        QVBoxLayout* centralLayout = nullptr;
        QWidget* infoBar = nullptr;
        QHBoxLayout* infoLayout = nullptr;
        QPushButton* captureButton = nullptr;
        QLineEdit* captureTimeLineEdit = nullptr;
        QComboBox* captureTimeUnitsCB = nullptr;
        QGroupBox* triggerGroup = nullptr;
        QGridLayout* triggerGrid = nullptr;
        QGroupBox* viewGroup = nullptr;
        QCheckBox* viewCaptureGraphCheckBox = nullptr;
        QCheckBox* viewVoltageGraphCheckBox = nullptr;
        QCheckBox* viewSelectionGraphCheckBox = nullptr;
        QCheckBox* viewDigital1CheckBox = nullptr;
        QCheckBox* viewDigital2CheckBox = nullptr;
        QCheckBox* viewDigital3CheckBox = nullptr;
        QCheckBox* viewDigital4CheckBox = nullptr;
        QGroupBox* cursorGroup = nullptr;
        QPushButton* cursorAPushButton = nullptr;
        QPushButton* cursorBPushButton = nullptr;
        QLabel* cursorATime = nullptr;
        QLabel* cursorBTime = nullptr;
        QLabel* cursorTimeDelta = nullptr;
        QLabel* cursorTotal = nullptr;
        QLabel* cursorAverage = nullptr;
        QGroupBox* pointerGroup = nullptr;
        QLabel* pointerTimeLabel = nullptr;
        QLabel* pointerCurrentLabel = nullptr;
        QLabel* pointerVoltageLabel = nullptr;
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

    static constexpr int kMaxSeconds = 100;
    static constexpr int kMaxMilliseconds = 999;

    explicit MainWindow(QWidget* parent = nullptr);
    // Serving the pipe of the given name (tests use names of their own).
    MainWindow(const std::string& pipeName, QWidget* parent);
    ~MainWindow() override;

    // Pushes the view settings into the graphs and the engine: the selection graph's y scaling
    // (0 plain, 1 decade-rounded), the voltage graph's (0 plain, 1 decade-rounded, 2 fixed: 0..5 V
    // or 0..10 V by the range, SetFixedVoltageRange), the engine's voltage range, the digital
    // lines' names. With reapply, a shown capture is drawn and scaled again.
    void ApplySettings(bool reapply);
    // The loading road: loads the file (path as UTF-8) into the engine; on success the title
    // becomes "Brisolent - <path>", the capture is shown and the time field shows its length (whole
    // seconds from 1000 blocks on, else ms). A refused file shows "File Error" with the reason;
    // title and time field stay as they were.
    void LoadCaptureFile(const QString& path);
    // The time field as a whole number within its unit's range (1..100 s, 1..999 ms).
    void NormalizeCaptureTime();
    // The length of the next capture in blocks, from the time field and its unit: 2 for 1 ms
    // with a trigger (one block before it and one after).
    int NextCaptureLength() const;
    // Shows the digital graph only while one of its lines is on.
    void UpdateDigitalGraphVisibility();
    // Whether the capture held was made by a capture and has not been saved since.
    bool HasUnsavedCapture() const;

    const Form& GetForm() const { return *m_form; }
    Capture* GetCapture() const { return m_capture; }
    Settings* GetSettings() const { return m_settings; }
    ViewPreferencesDialog* GetViewPreferencesDialog() const { return m_viewPreferences; }
    CaptureProgressDialog* GetCaptureProgressDialog() const { return m_captureProgress; }
    ExportDialog* GetExportDialog() const { return m_exportDialog; }
    ConfigDialog* GetConfigDialog() const { return m_configDialog; }
    CalDialog* GetCalDialog() const { return m_calDialog; }
    kyapp::About* GetAbout() const { return m_about; }
    ProcessEvents* GetEventsDock() const { return m_events; }
    PipeServer* GetPipeServer() const { return m_pipeServer; }
    PendingFileLoad* GetPendingLoad() const { return m_pendingLoad; }
    KyGraph* CaptureGraph() const;
    KyGraph* SelectionGraph() const;
    Series* SelectionSeries() const { return m_selectionSeries; }
    DigitalSeries* DigitalLine(int line) const { return m_digitalSeries[line]; }

    // Runs one capture of the length the time field says. A capture that is stopped or fails
    // before its first block leaves the held capture shown as it was (title, views, read-outs,
    // events); a failure's message follows. The Capture button runs it through its press guard
    // (one capture for one press: a double click's second click, and a press made before the
    // capture's outcome was shown, run nothing).
    void TakeCapture();

public slots:
    // The time field or its unit changed: the field is normalised and the engine given the next
    // capture's length, which the trigger's position follows.
    void on_captureTimeLineEdit_editingFinished();
    void on_captureTimeUnitsCB_currentIndexChanged(int index);
    // After a capture (also a failed one) or a load: clears the events list and shows the held
    // capture (all blocks in the capture graph, the remembered stretch relative to the trigger in
    // the selection graph), with the cursor read-out measuring it where the cursors are. With no
    // capture held, the graphs and every read-out are shown as at start-up.
    void OnCaptureComplete();
    // The engine replaced its containers: the series take the new ones.
    void OnUpdateSeriesData();
    // The selection graph's pointer: time, current and voltage of the sample under it. An x below
    // 0 is no pointer (the selection set from the events list): the read-out shows no sample, and
    // none either once the pointer has left the lower graphs.
    void OnPointerUpdate(int x, int index);
    // The cursors: their times, the time between them, the charge and the average current.
    void OnCursorUpdate(int a, int b);
    // A path from the pipe: loaded now, or once the program is free.
    void TriggerFileLoad(const QString& path);
    void on_actionLoad_Waveform_triggered();
    void on_actionExport_triggered();
    void on_actionAdd_Selection_triggered();
    void on_actionView_triggered();
    void on_actionCalibrate_triggered();
    void on_actionPreferences_triggered();
    void on_actionAbout_triggered();
    void OnSettingsUpdate();
    void on_viewCaptureGraphCheckBox_clicked(bool checked);
    void on_viewSelectionGraphCheckBox_clicked(bool checked);
    void on_viewVoltageGraphCheckBox_clicked(bool checked);
    void on_viewDigital1CheckBox_clicked(bool checked);
    void on_viewDigital2CheckBox_clicked(bool checked);
    void on_viewDigital3CheckBox_clicked(bool checked);
    void on_viewDigital4CheckBox_clicked(bool checked);
    void OnViewDigitalGraphCheckBoxClicked(bool checked);
    // A signal asked the program to end, and nobody may be there to answer: from now on every
    // message box and file dialog answers by itself (kyapp::SetUnattended), and the program comes
    // to the end of its close. The modal job or dialog open is ended as its Cancel does: a capture
    // waiting for its trigger or capturing is cancelled (the device is told to stop the transfer),
    // an export being written is cancelled (its temporary file removed, the file it would have
    // replaced left as it was), any other dialog is rejected. Once none is open and no close is
    // under way, the window closes: the settings are saved and neither "Exit?" question is asked,
    // so test configuration edits and a capture not yet saved are dropped, as if the user had
    // answered Yes. Once; later calls do nothing.
    void EndOnSignal(int signal);

protected:
    // The pointer entering or leaving one of the lower graphs: the Pointer read-out follows.
    bool eventFilter(QObject* object, QEvent* event) override;
    // Saves the settings (a registry error is shown, never lost in the event loop); with unsaved
    // test configuration edits, then with a capture not yet saved, asks "Exit?" first, and No keeps
    // the window open. Ending on a signal, it asks nothing and the window closes.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    QWidget* BuildCaptureBox();
    QGroupBox* BuildViewGroup();
    QGroupBox* BuildCursorGroup();
    QGroupBox* BuildPointerGroup();
    void BuildGraphs();
    void ConnectGraphs();
    void SetDigitalLine(int line, bool visible);
    void ClearPointerReadOut();
    // The read-out's texts for no sample; the command that follows the selection stays as it is.
    void ClearPointerTexts();
    // The voltage graph's fixed range: its axis shows the whole of the selected voltage range, 0..5 V
    // or 0..10 V, over the counts that span it at the held capture's own scale, so that a sample
    // stands where the pointer reads it; with no capture held, over the 4096 counts of the device.
    void SetFixedVoltageRange();
    // The graphs' views, axes and highlights and the read-outs' texts as the window opened: no
    // capture to show.
    void ShowNoCapture();
    // A command's job, a modal dialog or a capture in progress: a pipe request waits.
    bool IsBusy() const;
    // Gives the engine the length of the next capture (NextCaptureLength), so that the trigger's
    // position shows where in it the trigger will be. False, with a message, when it is refused.
    bool SetNextCaptureLength();
    // True when nothing unsaved would be lost, or the user agreed to discard the unsaved capture.
    bool MayDiscardCapture(const QString& title, const QString& question);
    // A capture file handed over on the pipe: loaded once the user agreed to discard an unsaved
    // capture; otherwise the status line says that it was not opened.
    void OnHandOff(const QString& path);
    // The status line: shown with a text, hidden without one.
    void ShowStatus(const QString& text);
    // One step of the end on a signal: ends the modal dialog open, or closes the window once none
    // is open and nothing is left to wait for; comes back until the window has closed.
    void ContinueEnding();

    Form* m_form;
    kyapp::About* m_about = nullptr;
    ExportDialog* m_exportDialog = nullptr;
    Capture* m_capture = nullptr;
    Series* m_captureMaximum = nullptr;
    Series* m_captureAverage = nullptr;
    Series* m_captureRaw = nullptr;
    Series* m_selectionSeries = nullptr;
    Series* m_voltageSeries = nullptr;
    DigitalSeries* m_digitalSeries[4] = {};
    CaptureProgressDialog* m_captureProgress = nullptr;
    ConfigDialog* m_configDialog = nullptr;
    CalDialog* m_calDialog = nullptr;
    ViewPreferencesDialog* m_viewPreferences = nullptr;
    ProcessEvents* m_events = nullptr;
    Settings* m_settings = nullptr;
    PipeServer* m_pipeServer = nullptr;
    PendingFileLoad* m_pendingLoad = nullptr;
    struct StartLook;
    std::unique_ptr<StartLook> m_startLook;
    class Job;
    // The selection graph's view relative to the trigger offset, kept across captures.
    int m_viewStart = 0;
    int m_viewEnd = 999;
    int m_jobs = 0;                 // commands whose job is under way (nested ones too)
    bool m_unsavedCapture = false;  // the capture held came from the device and was not saved
    bool m_endingOnSignal = false;
    bool m_closing = false;  // inside closeEvent (its question may be open)
    QLabel* m_statusLabel = nullptr;
};

// main() (and the tests, as main() does): the watch's request ends the window (EndOnSignal).
void EndOnTerminationSignals(kyapp::TerminationWatch* watch, MainWindow* window);

}  // namespace brisolent
