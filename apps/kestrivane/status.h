// The Status page: the state of the current test (running or stopped, times, currents,
// consumption, events per category), read from the device on demand or continuously in Remote
// Processing mode, received from the PC Processing engine in PC Processing mode, or taken from a
// loaded test data file; and the test's start and stop. The page reaches the rest of the program
// through a reader of the device's configuration (the Config page's business) and by signal: it
// reports a PC Processing test's start and end and what it read from the device; the main window
// makes those connections and passes the page container's page changes to OnPageChange.
//
// A status is shown with the configuration of its own test: a status read from the device is read
// under the device's configuration, which is read first whenever the images may hold another
// test's (after a connect, a test data file loaded; the held test says so); a read that cannot
// bring both shows neither. Over another test's configuration with the user's edits a read the
// user asked for asks first, and the answer that keeps the edits reads nothing; the automatic
// refresh asks nothing and ends. After a start the device's own configuration is read again with
// the status; the user's edits of it stay where the user keeps them, and the status is read.
//
// Start and Stop act on the device's test as the present link last told, never on a status held
// from elsewhere (a loaded file's, an earlier link's): the running label, light and button show it
// while connected, and the button's caption is what a click does. Where it is not known (the user
// kept another test's configuration at the connect, a command's answer was lost), a click reads it
// before anything is asked, and asks nothing when it is not what the button offered. Over another
// test's configuration with the user's edits the start or stop is sent only once the device's
// configuration replaced them: the answer that keeps them sends nothing, and once it has replaced
// them the device's status is read whatever the command's outcome (the other test's status and
// log go, also when that read fails). A press made before a click's outcome was shown (a double
// click's second) runs nothing.
//
// One status read at a time, its question and its messages included: a read asked for while one
// is under way (from inside its boxes) reads nothing, and the automatic refresh reads nothing while
// any box or dialog is open.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QMessageBox>
#include <QTableView>
#include <QWidget>

#include <deque>
#include <functional>

#include "device/layouts.h"
#include "held_test_state.h"

class Kvan;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace kywidgets {
class CommandPresses;
}

namespace kestrivane {

class PcTestEngine;

// The per-category table: 17 rows (uncategorised, categories 1 to 16), 5 columns.
class EventsSummaryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    EventsSummaryModel(Kvan* kvan, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void SetValid(bool valid) { m_valid = valid; }
    bool IsValid() const { return m_valid; }
    // Copies the status shown and lets the view know.
    void SetStatus(const TestStatus& status);
    const TestStatus& GetStatus() const { return m_status; }

private:
    bool m_valid = false;
    Kvan* m_kvan;
    TestStatus m_status;
};

// A table view that never grows taller than its rows.
class MaxHeightTableView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A round light: green when on, red when off.
class LedIndicator : public QWidget {
    Q_OBJECT

public:
    explicit LedIndicator(QWidget* parent);
    void SetState(bool on);
    bool IsOn() const { return m_on; }

public slots:
    void switchLedIndicator();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_on = false;
    QColor m_onColor = Qt::green;
    QColor m_offColor = Qt::red;
    Qt::BrushStyle m_onPattern = Qt::SolidPattern;
    Qt::BrushStyle m_offPattern = Qt::SolidPattern;
    int m_diameter = 20;
};

class Status : public QWidget {
    Q_OBJECT

public:
    // Automatic refresh: off, reading once a second, or paused while another page is shown.
    enum RefreshState { kRefreshOff = 0, kRefreshRunning = 1, kRefreshSuspended = 2 };

    // `held`: where the test the window holds comes from (the window's own).
    Status(Kvan* kvan, PcTestEngine* processing, HeldTest& held, QWidget* parent = nullptr);
    ~Status() override;

    // What a status read did: read the status and showed it; read nothing (another read under way,
    // the user kept the edits of another test's configuration, a box open during the refresh); or
    // failed, which ReadFailed has said and told the window.
    enum class StatusReadResult { Read, NothingRead, Failed };
    // Reads the status table and shows it, after the device's configuration when the images may
    // hold another test's. `byRefresh`: a read of the automatic refresh, which asks nothing.
    StatusReadResult ReadStatus(bool byRefresh = false);
    void ShowStatus(const TestStatus* status);
    // Shows the status held in the facade (a loaded test data file's) and ends the automatic
    // refresh, as Stop does. The test control (running label, light, Start or Stop) follows the
    // test it acts on: in PC Processing mode always the engine's (a file saved while its test ran
    // shows as stopped); in Remote Processing mode, while connected, the device's, read at once
    // into a table of the page's own (the facade keeps the file's status and log).
    void ShowStoredStatus();
    // Shows the status that a read of the event log brought from the device with the configuration
    // and the log (the facade's status image).
    void ShowReadStatus();
    // What a read of the device's configuration did: read it into the images, read nothing (the
    // user kept the edits held, or the link was lost while the question was open), or failed (and
    // said so).
    enum class ConfigRead { Read, Kept, Failed };
    // Asks for the device's configuration (the configuration reader).
    ConfigRead RefreshConfig();
    void SetConnected(bool connected);
    void SetProcessingMode(unsigned char mode);
    // Asked right before a PC Processing test starts with the configuration held; false: the test
    // does not start (the guard has said why).
    void SetStartGuard(std::function<bool()> guard) { m_startGuard = std::move(guard); }
    // Reads the configuration from the device into the facade's images (which marks it loaded),
    // reporting its own failures, and tells the held test. Asked before a status read while the
    // images may hold another test's, and in PC Processing mode when no configuration is loaded.
    // Without a reader the configuration is never read.
    void SetConfigReader(std::function<ConfigRead()> reader) { m_configReader = std::move(reader); }
    // Stops a running PC Processing test as Stop Test does: the page then shows what the engine
    // still does, with Start disabled, until the test is wholly over. Nothing when none runs.
    void StopPcTest();
    // The program is closing: the end of a PC test tells no more in a message box (the count of
    // waveform files not saved still shows), so that the close ends once the work is saved,
    // without waiting on the user.
    void SetClosing(bool closing) { m_closing = closing; }

    struct Form {
        QLabel* label;
        QPushButton* updatePushButton;
        QCheckBox* autoRefreshCheckBox;
        QLabel* eventsRecordedLabel;
        QLabel* eventsRecordedValueLabel;
        QLabel* waveformFilesLabel;  // PC Processing: waveform files not saved, when there are
        MaxHeightTableView* eventTableView;
        QGroupBox* groupBox;
        QCheckBox* setTimeCheckBox;
        QPushButton* controlPushButton;
        LedIndicator* runningLED;
        QLabel* runningLabel;
        QGroupBox* groupBox_2;
        QLabel* quiescentCurrentLabel;
        QLabel* quiescentCurrentValueLabel;
        QLabel* startTimeLabel;
        QLabel* startTimeValueLabel;
        QLabel* averageCurrentLabel;
        QLabel* averageCurrentValueLabel;
        QLabel* elapseTimeLabel;
        QLabel* elapsedTimeValueLabel;
        QLabel* instantaneousCurrentLabel;
        QLabel* instantaneousCurrentValueLabel;
        QLabel* totalConsumptionLabel;
        QLabel* totalConsumptionValueLabel;
        QLabel* activePercentageLabel;
        QLabel* activePercentageValueLabel;
    };
    const Form& GetForm() const { return *m_form; }
    EventsSummaryModel* SummaryModel() const { return m_summaryModel; }
    QTimer* RefreshTimer() const { return m_timer; }
    // The running label while a stopped PC test's waveform files are still being written.
    static QString SavingText(uint64_t filesLeft);
    // The running label while a stopped PC test's received blocks are still being processed.
    static QString ProcessingText(uint64_t blocksLeft);
    // The running label while a stopped PC test's results.tst is being written.
    static QString SavingResultsText();
    // What a stopped PC test still does: processing received blocks, then saving its test data
    // file, then its waveform files.
    static QString FinishingText(uint64_t blocksLeft, bool savingResults, uint64_t filesLeft);
    // The count of a PC test's waveform files left out (the disk too slow) or not writable.
    static QString FilesNotSavedText(uint64_t skipped, uint64_t failed);
    // What the end of a PC test says when some of its events have no waveform file.
    static QString FilesNotSavedMessage(uint64_t skipped, uint64_t failed);
    int GetRefreshState() const { return m_refreshState; }

    // The start-time text: seconds since 1970 in local asctime form from 35 days on, else the
    // plain number.
    static QString FormatStartTime(uint32_t startTime);

public slots:
    void OnUpdateButtonClicked();
    void OnControlButtonClicked();
    void OnPageChange(int index);
    void UpdateStatus(TestStatus* status);

signals:
    // A PC Processing test started or ended; the main window keeps the link and the test files
    // alone while one runs.
    void PcTestRunningChanged(bool running);
    // A status was read from the device into the facade's status image, or the status held was
    // cleared because the device's configuration replaced its test's and its own could not be
    // read: the held log, when it is another test's, goes too.
    void DeviceStatusRead();
    // A status read, or a start or stop, failed (and was reported): the device may be gone.
    void DeviceCommandFailed();

private slots:
    void OnPcTestFailed(QString text);

private:
    void BuildForm();
    void ControlRemoteTest();
    void ControlPcTest();
    void ShowRunning(bool running);
    // The running label, light and control button for the test the mode acts on: the engine's in
    // PC Processing mode; in Remote Processing mode the device's as the present link last told,
    // else the status shown.
    void ShowTestControl();
    // Reads the device's status for the test control alone, into a table of the page's own;
    // false when the read failed (reported as a failed status read when `tellFailure`).
    bool ReadDeviceRunning(bool tellFailure = true);
    // Sends the start or the stop, with the time first where "Set Time" is checked; true when the
    // device took it, false when it failed (said in a box; the window is not told yet).
    bool SendTestCommand(HeldTest::Command command);
    // What the control button offers, and its caption.
    enum class Offer { Start, Stop };
    void ShowOffer(Offer offer);
    // A status read failed: the refresh ends, a status of another test held beside the device's
    // configuration goes (and the window empties such a log), and "Status Read Failed" says so.
    void ReadFailed();
    // After a PC test ended, while the engine still writes its waveform files: how many are left,
    // with Start disabled until the test is wholly over.
    void WatchSaving();
    void ShowSaving();
    // The count of the engine's waveform files not saved, shown while there are any.
    void ShowFilesNotSaved();
    // Once a PC test is wholly over: tells the user, once per test, when some of its events have no
    // file.
    void PcTestOver();
    // The boxes of a PC test's end, one at a time: its failures first, then its waveform files.
    void ShowEndBoxes();
    void StopRefresh();
    // Empties the status held (the facade's image and the page): it belonged to another test.
    void ClearStatus();

    Form* m_form;
    Kvan* m_kvan;
    PcTestEngine* m_processing;
    EventsSummaryModel* m_summaryModel;
    QTimer* m_timer = nullptr;
    QTimer* m_savingWatch = nullptr;
    bool m_enableAfterSaving = false;  // the control button's state once the saving is over
    int m_refreshState = kRefreshOff;
    Offer m_offer = Offer::Start;  // what the control button offers (its caption)
    // The presses of the Update and control buttons, which show their captions.
    kywidgets::CommandPresses* m_updatePresses = nullptr;
    kywidgets::CommandPresses* m_controlPresses = nullptr;
    bool m_pcMode = false;
    bool m_connected = false;
    HeldTest& m_held;
    bool m_reading = false;  // a status read is under way, its boxes included
    std::function<bool()> m_startGuard;
    std::function<ConfigRead()> m_configReader;
    bool m_closing = false;
    // The files of the last PC test not saved have been told of (the end of a test is seen both by
    // the page's watch and by a failure report).
    bool m_overTold = true;
    struct EndBox {
        bool failure;  // a "Test Error"
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    std::deque<EndBox> m_endBoxes;  // to show, in order
    bool m_endBoxOpen = false;
};

}  // namespace kestrivane
