// The main window of the main program 1.1 (window class "TSDIAppForm"): the connection bar, the
// Status, Event List and Event Summary pages, the status bar and the main menu. It owns the device
// facade and the settings from its construction until its close handler frees them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "appcommon/app_settings.h"
#include "vcl/vcl.h"

class Kvan;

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
    uint8_t ConfigTablesStale = 1;    // both configuration tables must be read before the next read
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

    // One user of the link at a time. While a worker runs (the firmware upgrade from its start to
    // its end), the device commands, the connection bar, the configuration editor's Read and
    // Write, the data commands, the event list selectors and the status refresh are held back;
    // when the last worker ends, each gets back the state it had. A worker sets and clears its bit.
    enum Worker : unsigned { kLogReadWorker = 1, kUpgradeWorker = 2 };
    void SetWorkerRunning(Worker worker, bool running);
    bool WorkerRunning() const { return m_workers != 0; }

    // The TCP port Connect uses: the device's, unless a test serves it elsewhere.
    void SetSocketPort(int port) { m_socketPort = port; }

    static constexpr int kSocketPort = 8080;
    static constexpr int kSerialBaud = 115200;

private:
    void BuildForm();
    int m_socketPort = kSocketPort;
    unsigned m_workers = 0;  // Worker bits
    // What the held controls showed when the first worker began.
    std::vector<std::pair<TControl*, bool>> m_heldControls;
    std::vector<std::pair<TMenuItem*, bool>> m_heldItems;
    bool m_heldDeviceButtons = false;
    bool m_heldTimer = false;
};

extern TSDIAppForm* SDIAppForm;

}  // namespace kestrivane11
