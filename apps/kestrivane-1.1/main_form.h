// The main window of the main program 1.1 (window class "TSDIAppForm"): the connection bar, the
// Status, Event List and Event Summary pages, the status bar and the main menu. It owns the device
// facade and the settings from its construction until its close handler frees them.
#pragma once

#include <cstdint>
#include <vector>

#include "appcommon/app_settings.h"
#include "device/layouts.h"
#include "device/log_data.h"
#include "vcl/vcl.h"

class Kvan;
class KyException;

namespace kestrivane11 {

using namespace vcl;
using kyapp::AppSettings;

class LogReadThread;

class TSDIAppForm : public TForm {
public:
    // Connection bar.
    TPanel* Panel5;
    TLabel* Label1;
    TComboBox* ConnectionTypeCB;
    TLabel* Label2;
    TComboBox* ConnectionCB;
    TButton* ConnectButton;
    TListBox* InfoLB;
    // Pages.
    TPageControl* PageControl1;
    TTabSheet* TabSheet1;
    TPanel* Panel1;
    TLabel* Label3;
    TLabel* ConsumptionLabel;
    TLabel* Label4;
    TLabel* CurrentLabel;
    TLabel* Label5;
    TLabel* TotalEventsLabel;
    TLabel* Label6;
    TLabel* StartTimeLabel;
    TLabel* Label7;
    TLabel* PercentageLabel;
    TLabel* Label8;
    TLabel* NoCategoryLabel;
    TLabel* Label9;
    TLabel* ElapsedTimeLabel;
    TLabel* Label13;
    TLabel* InstCurrentLabel;
    TLabel* Label14;
    TLabel* QuiescentCurrentLabel;
    TButton* UpdateButton;
    TCheckBox* RefreshCB;
    TLabel* Label10;
    TLabel* TestRunningLabel;
    TPanel* Panel2;
    TStringGrid* EventSummaryGrid;
    TTabSheet* TabSheet2;
    TPanel* Panel3;
    TButton* ReadEventsButton;
    TLabel* Label11;
    TLabel* NumEntriesLabel;
    TLabel* Label12;
    TLabel* NumFilteredEntriesLabel;
    TComboBox* EventRangeSelectCB;
    TComboBox* EventFilterCB;
    TPanel* Panel4;
    TStringGrid* EventListGrid;
    TTabSheet* TabSheet3;
    TStringGrid* SummaryGrid;
    TStatusBar* StatusBar;
    // Menu.
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* LoadData1;
    TMenuItem* SaveData1;
    TMenuItem* ExportToCSV1;
    TMenuItem* LoadConfig1;
    TMenuItem* SaveConfig1;
    TMenuItem* N1;
    TMenuItem* FileExitItem;
    TMenuItem* Config1;
    TMenuItem* Network1;
    TMenuItem* est1;
    TMenuItem* Calibration1;
    TMenuItem* Control1;
    TMenuItem* TestMenu;
    TMenuItem* Help1;
    TMenuItem* UpgradeItem;
    TMenuItem* HelpAboutItem;
    // File dialogs and the status timer.
    TOpenDialog* OpenDialog;
    TSaveDialog* SaveDialog;
    TSaveDialog* ExportSaveDialog;
    TOpenDialog* OpenConfigDialog;
    TSaveDialog* SaveConfigDialog;
    TTimer* UpdateTimer;

    // Own fields.
    // The configuration images are not known to hold the device's configuration (from the start,
    // after a disconnection, Load Config, Load Data, or edits of the test configuration dialog):
    // both tables must be read before anything read from the device is shown.
    uint8_t ConfigTablesStale = 1;
    Kvan* Device = nullptr;           // owned; freed by FormClose
    AppSettings* Settings = nullptr;  // owned; saved and freed by FormClose
    LogReadThread* LogThread = nullptr;
    uint8_t Connected = 0;  // 1 while a device link is open

    explicit TSDIAppForm(TComponent* Owner);
    // FormClose frees the facade and the settings; a window destroyed without being closed frees
    // what is left (the settings unsaved).
    ~TSDIAppForm() override;

    // Window events.
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormPaint(TObject* Sender);
    // Connection bar.
    void ConnectionTypeCBChange(TObject* Sender);
    void ConnectButtonClick(TObject* Sender);
    // Menu.
    void FileExit1Execute(TObject* Sender);
    void HelpAbout1Execute(TObject* Sender);
    void Network1Click(TObject* Sender);
    void est1Click(TObject* Sender);
    void Calibration1Click(TObject* Sender);
    void TestMenuClick(TObject* Sender);
    void UpgradeDeviceClick(TObject* Sender);

    void EnableCommands(bool enable);
    void FillConnectionList();
    void Connect();
    void ShowVersion(int major, int minor);
    void Disconnect();
    // The device is gone (a read failed on the link itself): the window shows the link as lost,
    // as after Disconnect, so Connect is offered again, and a serial port that went with the
    // device leaves the list. A link already shown as closed stays as it is.
    void OnLinkLost();
    // A device command of a dialog failed with e, after the dialog said so: a failure on the link
    // itself (IsLinkFailure) shows the link as lost; a device that answered wrongly keeps it.
    void OnDeviceCommandFailed(const KyException& e);

    // Ends the program as its close does, with nobody there to answer (SIGTERM, SIGINT, SIGHUP):
    // every box and file dialog answers by itself (Cancel, else OK); an event-log read stops after
    // the part under way (it only reads: nothing is lost, and the link is left between two
    // exchanges); a firmware upgrade in progress runs to its end, since a device cut off in the
    // middle may be left without firmware; the dialogs open close as their Cancel does, the
    // innermost first; then the window closes without its question, so edits of the test
    // configuration not saved or written are dropped, and saves the settings. A test running on
    // the device goes on, as after any close. Once: later calls change nothing.
    void EndOnSignal();

    // The TCP port Connect uses: the device's, unless a test serves it elsewhere.
    void SetSocketPort(int port) { m_socketPort = port; }

    // Status page (status_page.cpp).
    // Shows the status image: the labels, the running line and the grid, whose rows show the
    // configured categories only (the others are empty).
    void ShowStatus();
    // The running line: TestRunningLabel shows state ("True", "False", or "Unknown" while no link
    // tells it) and status bar panel 2 "Test Running: " followed by it.
    void ShowTestRunning(const QString& state);
    // Reads the status and shows it, named by the device's own configuration: the configuration
    // tables are read first while the images do not hold them. Where that would replace a
    // configuration not yet written (edits, or a file's), an update the user asked for (Update,
    // Connect) asks first, and Cancel reads nothing; a refresh tick reads nothing then and ends
    // the refresh. A log held of another test goes. False when nothing was shown (refused, or
    // failed and reported).
    bool UpdateStatus(bool userAsked = true);
    void UpdateButtonClick(TObject* Sender);
    void UpdateTimerTimer(TObject* Sender);
    // Configuration tables and the event filter (config_tables.cpp). ReadConfigTables reports its
    // own failure and answers whether both tables were read; after a failure,
    // m_configReadLostLink tells whether the link itself is gone (IsLinkFailure).
    bool ReadConfigTables();
    void FillEventFilter();
    // The pages follow the configuration images at once: the event filter, the Status page's
    // category rows and, when a log is held, its list and summary under the new names. Nothing
    // changes while the category count and names are those the filter was filled from.
    void FollowConfigTables();
    // Event-log read (log_read.cpp).
    void Dispatch(TMessage& Message) override;
    void ReadEventsButtonClick(TObject* Sender);
    void OnLogReadProgress(TMessage& Message);
    void OnLogReadComplete();
    // Event list and Event Summary pages (event_list.cpp).
    const LogData::List& GetEventList(const LogData& lists, int index) const;
    void ShowEventPage(const LogData::List& list, int first, int count);
    void EventFilterCBChange(TObject* Sender);
    void EventRangeSelectCBChange(TObject* Sender);
    void UpdateSummary();
    // File commands (file_commands.cpp).
    void LoadData1Click(TObject* Sender);
    void SaveData1Click(TObject* Sender);
    void ExportToCSV1Click(TObject* Sender);
    void LoadConfig1Click(TObject* Sender);
    void SaveConfig1Click(TObject* Sender);

    // One user of the link at a time (log_read.cpp). While a worker runs (the event-log reader
    // from its creation to its deletion, the firmware upgrade from its start to its end), the
    // device commands (EnableCommands), the connection bar, the test configuration dialog's Read
    // and Write, Load Data, Save Data, Export To CSV and the two event list selectors are
    // disabled, and UpdateStatus reads nothing; when the last worker ends they come back as the
    // link and the pages allow. A worker sets and clears its own bit.
    enum Worker : unsigned { kLogReadWorker = 1, kUpgradeWorker = 2 };
    void SetWorkerRunning(Worker worker, bool running);
    bool WorkerRunning() const { return m_workers != 0; }
    // Waits for a running event-log reader and deletes it; the close does this before the facade
    // goes.
    void EndLogRead();
    // Drops the event log the facade holds and shows the empty log: the log of another test than
    // the status beside it (a new test started, or the device's status replaced that of a loaded
    // file or of a link since closed).
    void DropHeldLog();

    static constexpr int kSocketPort = 8080;
    static constexpr int kSerialBaud = 115200;

private:
    // Sets a flag for its life.
    struct ReadingTables {
        explicit ReadingTables(bool& flag) : m_flag(flag) { m_flag = true; }
        ~ReadingTables() { m_flag = false; }
        bool& m_flag;
    };
    void BuildForm();
    void ApplyWorkerState();
    // Ending on a signal: each step closes what is open, or the window once nothing is, and comes
    // again until the window has closed.
    void ScheduleEndingStep();
    void EndingStep();
    // True when the test configuration dialog holds no unsaved edits, or the user answers OK to the
    // question "Unsaved Changes" that ends with "Ignore these changes and <action>?".
    bool MayDropConfigEdits(const QString& action);
    // Whether the images must be read from the device before what it sends is shown, and whether
    // that would replace a configuration not yet written to it.
    bool NeedsDeviceConfig() const;
    bool HoldsUnwrittenConfig() const;
    // True when the images hold no configuration not yet written, or the user answers OK to the
    // question (the main program 2.0's words) whether to discard it.
    bool MayReplaceConfig(const QString& title, const QString& question);
    // Edits the test configuration dialog holds are not the device's, also once saved to a file.
    void NoteConfigEdits();
    // The dialog read or wrote both tables: the images are the device's.
    void OnConfigTransferred();
    // The grid rows of the categories and the two event counts of the Status page.
    void ShowCategoryRows();
    // FollowConfigTables whether or not the names changed: the filter is filled anew.
    void ShowConfigTables();
    // What a status read does with a configuration not yet written to the device (edits, or a
    // file's) that the device's would replace: asks the user (Cancel reads nothing), reads nothing
    // and ends the automatic refresh, or keeps it and reads the status alone.
    enum class UnwrittenConfig { Ask, EndRefresh, Keep };
    // UpdateStatus without its guard, asking in the words given: reads the device's configuration
    // where the images may hold another, then its status, shows them, and drops a log of another
    // test. A status that cannot be read leaves the status and the configuration as they were
    // (the dialog's edits and their mark too), so the test held stays whole. False when nothing
    // was shown.
    bool ReadDevicesStatus(UnwrittenConfig unwritten, const QString& title = QString(),
                           const QString& question = QString());
    int m_socketPort = kSocketPort;
    bool m_endingOnSignal = false;

    // Pages' state.
    unsigned m_workers = 0;             // Worker bits
    bool m_connectionCBEnabled = true;  // as the connection bar had it when a worker began
    bool m_eventFilterUsable = false;   // a log was read or loaded
    // The window reads tables itself (a status update, the configuration read before a log read):
    // a tick meanwhile, also from inside their message boxes, is dropped.
    bool m_readingTables = false;
    // The status and the log held are those of the device on the present link: read over it, or
    // the log emptied when its status came. Not while nothing was read over the link yet, after
    // Load Data, nor once the link has closed. While not, Read and Control > Test first read the
    // device's status (with its configuration where needed, as Update does), and the first status
    // read drops the log held, so that what the pages show and Save Data writes is one test's
    // status, configuration and log.
    bool m_linkedTest = false;
    bool m_configReadLostLink = false;  // the last configuration read failed on the link itself
    // The images hold a configuration loaded from or saved to a file, or edited, that the device
    // has not got: a read from the device asks before it replaces it.
    bool m_configNotWritten = false;
    bool m_statusShown = false;  // the Status page shows a status read or loaded
    // The category count and names the event filter was filled from, once it was.
    bool m_filterFilled = false;
    uint8_t m_filterCount = 0;
    char m_filterNames[kMaxCategories][32] = {};
    // Event filter position p >= 3 shows category list m_filterCategories[p - 3]; until the filter is
    // first filled, by position alone.
    std::vector<int> m_filterCategories{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

extern TSDIAppForm* SDIAppForm;

}  // namespace kestrivane11
