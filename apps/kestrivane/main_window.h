// The main window of the main program 2.0: owns the facade, the settings, the PC Processing
// engine, the connection bar, the four side-bar pages and the About box; carries the File, Mode
// and Help menus; switches the program between Remote and PC Processing; loads, saves and exports
// test data files.
//
// The pages show, and Save Data and Export write, the facade's status, configuration and event log
// together, so the window keeps the three to one test; where each comes from, whether the
// configuration holds the user's edits, and whether the test held is on no disk, the window's
// HeldTest knows (held_test_state.h), and the commands ask it. A command that brings one of them from
// another test (the device's, a loaded file's, the PC's) brings the others from that test too, or
// clears them until they are read: a PC test's start empties the held log (the engine begins its
// own); a status read from the device comes with the device's configuration (read first after a
// connect or a loaded file, read again after a start) and empties a log that is not the device's
// current test as this link reaches it (a loaded file's, a PC test's, one read over an earlier link,
// the test a start replaced); a log read brings the device's configuration and status with it, and
// so does the Config page's Read from Device when the test held is not the device's (the status
// read, the log emptied until the next Read). A configuration written to the device is the
// device's. A loaded file stays shown until the user asks for the device (Update, Read, Read from
// Device, Connect, Start). The file itself stays as it is.
//
// The records and status of a PC Processing test whose results.tst could not be written are the
// only copy of that test (the device keeps none): until Save Data writes them, every command that
// would drop or replace them asks first (Exit and the close button, Load Data, Start Test, Read
// Events and Connect in Remote Processing mode); No keeps them and the window. A close that stops a
// running test whose save then fails asks the same before the window goes.
//
// SIGTERM, SIGINT and SIGHUP end the program as its close does, without questions: an event-log
// read is cancelled, a firmware upgrade let finish, a running PC test stopped on the device and its
// results written, the settings saved (WatchTerminationSignals, EndOnSignal). When the test's
// results could not be written, the failure goes to the standard error (as every message then) and
// the program's exit status is not 0 (ExitStatus).
//
// Loading a test data file, reading the event log and the Status page's read of the device's
// configuration (at connect, after a test start) replace the configuration images: over unsaved
// Config edits they ask first, and the Config page then shows the images, so that a write sends
// what it shows, with nothing unsaved. No keeps the edits and their mark: over another test's
// configuration it reads nothing (the device's status is never shown beside it, and the next status
// read asks again); over the device's own, read again after a start, the status is read. A question answered
// after the link was lost tries nothing on it. Save Data and a PC Processing start take the configuration the
// Config page shows: while one of its number fields holds a number it does not take, they refuse with that
// field's message.
#pragma once

#include <QMainWindow>

#include <QString>

#include <functional>
#include <future>
#include <memory>

#include "held_test_state.h"
#include "status.h"

class Kvan;
class QAction;
class QActionGroup;
class QCloseEvent;
class QGridLayout;
class QMenu;
class QMenuBar;
class QTimer;

namespace kyapp {
class About;
}

namespace kestrivane {

class AppSettings;
class ConfigPage;
class Connection;
class DevicePage;
class EventPage;
class ExtendedTabWidget;
class PcTestEngine;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The objects of the window's form, by their object names.
    struct Form {
        QAction* actionExit = nullptr;
        QAction* actionLoad_Data = nullptr;
        QAction* actionSave_data = nullptr;
        QAction* actionExport_To_CSV = nullptr;
        QWidget* centralWidget = nullptr;
        QGridLayout* gridLayout = nullptr;
        ExtendedTabWidget* etWidget = nullptr;
        QMenuBar* menuBar = nullptr;
        QMenu* menuFile = nullptr;
    };

    using EngineFactory = std::function<std::unique_ptr<PcTestEngine>(Kvan* kvan, QObject* parent)>;

    explicit MainWindow(QWidget* parent = nullptr);
    // With a PC Processing engine of the caller's making (tests).
    MainWindow(const EngineFactory& makeEngine, QWidget* parent);
    ~MainWindow() override;

    void SetProcessingMode(unsigned char mode);
    void OnConnected();
    void OnDisconnected();

    // Ends the program on SIGTERM, SIGINT and SIGHUP from now on (EndOnSignal); main() calls it
    // once the window is there.
    void WatchTerminationSignals();
    // The held test data is a PC test's that is on no disk.
    bool HoldsUnsavedTestData() const { return m_held.OnNoDisk(); }
    // What the program's exit status is to be once the window has closed: 1 when a signal ended
    // it without test data that is on no disk (a PC test whose results.tst could not be written),
    // else 0.
    int ExitStatus() const { return m_exitStatus; }

    unsigned char GetProcessingMode() const { return m_processingMode; }
    Kvan* GetKvan() const { return m_kvan; }
    AppSettings* GetSettings() const { return m_settings; }
    PcTestEngine* GetProcessing() const { return m_processing.get(); }
    const Form& GetForm() const { return *m_form; }
    ExtendedTabWidget* GetPageContainer() const { return m_form->etWidget; }
    ConfigPage* GetConfigPage() const { return m_configPage; }
    Connection* GetConnection() const { return m_connection; }
    Status* GetStatusPage() const { return m_status; }
    EventPage* GetEventPage() const { return m_eventPage; }
    DevicePage* GetDevicePage() const { return m_devicePage; }
    kyapp::About* GetAbout() const { return m_about; }
    QMenu* GetModeMenu() const { return m_modeMenu; }
    QAction* GetRemoteAction() const { return m_remoteAction; }
    QAction* GetPcAction() const { return m_pcAction; }

public slots:
    void on_actionLoad_Data_triggered();
    void on_actionSave_data_triggered();
    void on_actionExport_To_CSV_triggered();
    void on_actionAbout_triggered();
    void closeEvent(QCloseEvent* event) override;
    void on_setRemoteProcessing();
    void on_setPCProcessing();
    // Ends the program as its close does, with nobody there to answer: every box answers by itself
    // (kyapp::SetUnattended), an event-log read is cancelled, a firmware upgrade let finish, then the
    // window closes without its questions.
    void EndOnSignal();

private slots:
    void OnPcTestRunningChanged(bool running);
    void OnDeviceStatusRead();
    // Empties the held event log: it belonged to a test other than the held status's.
    void DropHeldLog();
    // A device command of a page failed, or a PC Processing test ended on an error: when the
    // device no longer answers, the link is shown as lost (as after Disconnect). Checked at once,
    // or once the pages have read the device after a connect, or once a PC test's threads are
    // done with the link.
    void OnDeviceCommandFailed();
    void OnPcTestFailed(const QString& text);

private:
    void BuildForm();
    void ApplyLook();
    // A running PC Processing test streams over the link and writes the log, and goes on with
    // both until the engine has finished it after the stop: test files wait.
    bool RefuseWhileTestRuns();
    void UpdateModeActions();
    // True when the Config page has no unsaved edits or the user agrees to discard them (a Yes to
    // the question box with this title and text).
    bool MayDiscardConfigEdits(const QString& title, const QString& question);
    // True when no PC test's data is held unsaved or the user agrees to discard it (a Yes to "The
    // test data has not been saved.  Do you want to discard it and <action>?").
    bool MayDropTestData(const QString& title, const QString& action);
    // Once the engine has finished a test (whether or not its report of that has come): whether its
    // results reached results.tst.
    void NoteTestOutcome();
    void TryEndOnSignal();
    // The Status page needs the device's configuration: read into the images and shown by the
    // Config page, after asking over unsaved edits (a No keeps the edits and reads nothing); a
    // failed read says so.
    Status::ConfigRead ReadDeviceConfig();
    // The Config page's Read from Device read the device's configuration: the status and log held
    // follow when they are another test's.
    void OnConfigurationReadFromDevice();
    // Saves a copy of the settings on a thread of its own: the registry's writes wait for the disk,
    // which a PC test's waveform files may keep busy for seconds.
    void StartSettingsSave();
    // Runs the event loop (user input held back) until the settings are saved and, when
    // `finishTest`, the PC test is wholly over (received data processed, results and waveform
    // files written). A "Closing" box says what is left: at once while a PC test finishes,
    // otherwise once the wait is longer than a moment.
    void WaitWhileClosing(bool finishTest);
    void CheckLink();

    Kvan* m_kvan;
    ConfigPage* m_configPage = nullptr;
    Form* m_form;
    Connection* m_connection = nullptr;
    Status* m_status = nullptr;
    EventPage* m_eventPage = nullptr;
    DevicePage* m_devicePage = nullptr;
    kyapp::About* m_about = nullptr;
    AppSettings* m_settings = nullptr;
    std::unique_ptr<PcTestEngine> m_processing;
    unsigned char m_processingMode = 0;
    QMenu* m_modeMenu = nullptr;
    QAction* m_remoteAction = nullptr;
    QAction* m_pcAction = nullptr;
    bool m_connected = false;
    bool m_connecting = false;  // the pages are reading the device just connected
    bool m_checkLink = false;   // a failure waits for the link to be checked
    bool m_probeLink = false;   // by reading the device's identification
    bool m_pcTestRunning = false;
    bool m_closing = false;  // a close is under way: asking, saving the settings, finishing a PC test
    std::future<QString> m_settingsSaved;  // the close's settings save: "" or its failure
    HeldTest m_held;
    bool m_endingOnSignal = false;  // a signal asked the program to end
    QTimer* m_endRetry = nullptr;   // tries the end again until the modal jobs are over
    bool m_readCancelled = false;   // the end has cancelled an event-log read
    QString m_lastTestError;        // the engine's last failure report of the current or last test
    int m_exitStatus = 0;
};

}  // namespace kestrivane
