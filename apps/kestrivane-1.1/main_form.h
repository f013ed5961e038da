// The main window of the main program 1.1 (window class "TSDIAppForm"): the connection bar, the
// Status, Event List and Event Summary pages, the status bar and the main menu. It owns the device
// facade and the settings from its construction until its close handler frees them.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "appcommon/app_settings.h"
#include "device/layouts.h"
#include "device/log_data.h"
#include "held_test_state.h"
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
    // Reads the device's status and shows it (ReadDevicesTest): asked by the user (Update,
    // Connect), or by a tick of the automatic refresh, which never asks. False when nothing was
    // shown (refused, or failed and reported).
    bool UpdateStatus(bool userAsked = true);
    void UpdateButtonClick(TObject* Sender);
    // The test control dialog sent a start or a stop: the test held and the running line follow
    // what the device answered.
    void TestCommandSent(HeldTest::Command command, HeldTest::Answer answer);
    // The test control dialog's status read after a start or stop: as Update reads it (the pages
    // show it; a read that fails puts back the test held and says so). False when it failed.
    bool ReadStatusForTestControl();
    // Reads nothing while a box or a dialog of the window is open; the refresh goes on after.
    void UpdateTimerTimer(TObject* Sender);
    // Where the status, the configuration and the log the window holds come from.
    HeldTest& Held() { return m_held; }
    const HeldTest& Held() const { return m_held; }
    // Configuration tables and the event filter (config_tables.cpp).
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
    // The dialog read or wrote both tables: the images are the device's.
    void OnConfigTransferred();
    // The grid rows of the categories and the two event counts of the Status page.
    void ShowCategoryRows();
    // FollowConfigTables whether or not the names changed: the filter is filled anew.
    void ShowConfigTables();
    // The commands that read from the device what they need of its test beside the one held:
    // Update and Connect (the status), a refresh tick (the status), Read (what the log needs beside
    // it) and the test configuration dialog's Read (the configuration, and what else the test held
    // needs of the device's). Control > Test reads as Update does.
    enum class DeviceRead { Update, Refresh, Events, Editor };
    // Reads for the command what HeldTest says: the configuration where it is to be read (or the
    // editor asks for it), the status where the command shows it or the status held is another
    // test's; then shows them, and a log held of another test goes. Over a configuration to be
    // read that holds edits, a command of the user asks first (Update: "Read Status?", Read: "Read
    // Events?"); Cancel, or a link lost while the question was open, reads nothing and changes
    // nothing; a refresh tick reads nothing then and ends the refresh. A read that fails puts back
    // what it replaced, so the test held stays whole, and says so once. True when everything the
    // command needs was read (or nothing was needed). One read at a time: one that comes while
    // another runs (from inside its boxes) reads nothing.
    bool ReadDevicesTest(DeviceRead command);
    // Whether the command may read the device's configuration over the one held: asks where a
    // user's command would replace another test's configuration kept with edits, and ends the
    // refresh instead of asking at a tick; false when nothing is to be read.
    bool MayReadOverEdits(DeviceRead command);
    // The configuration could not be read: said once (the editor's Read in the dialog's error
    // box), with the status the command needed, and a link that is gone shows as lost.
    void ConfigReadFailed(DeviceRead command, bool statusNeeded, const std::exception& e);
    // A status that could not be read: the refresh ends, a link that is gone shows as lost, and
    // "Status Read Failed" says so.
    void StatusReadFailed(bool linkLost);
    // A box, a file dialog or a dialog of the window is open.
    bool BoxOrDialogOpen() const;
    int m_socketPort = kSocketPort;
    bool m_endingOnSignal = false;

    // Pages' state.
    unsigned m_workers = 0;             // Worker bits
    bool m_connectionCBEnabled = true;  // as the connection bar had it when a worker began
    // The window reads from the device itself (ReadDevicesTest): a tick meanwhile, also from
    // inside its message boxes, is dropped.
    bool m_readingTables = false;
    HeldTest m_held;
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
