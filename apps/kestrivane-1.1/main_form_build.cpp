// The main window's form: every control with its texts, sizes, hints and bindings.
#include "form_build.h"
#include "main_form.h"

namespace kestrivane11 {
namespace {

using forms11::AddLabel;

// Makes a menu item that the form owns, with no parent control, and appends it to parent. An item
// given no hint gets an empty one. The top-level menus (parent MainMenu1->Items) and their
// commands are both made here.
TMenuItem* AddItem(TForm* form, TMenuItem* parent, const char* name, const QString& caption,
                   const QString& hint = QString()) {
    TMenuItem* item = New<TMenuItem>(form, nullptr, QString::fromLatin1(name));
    item->SetCaption(caption);
    item->SetHint(hint);
    parent->Add(item);
    return item;
}

// Makes a string grid that fills its parent's client area, with cols columns, rows rows and rows
// 24 pixels high. The caller sets the column widths and fixed cells right after.
TStringGrid* AddGrid(TForm* form, TWinControl* parent, const char* name, int cols, int rows) {
    TStringGrid* grid = New<TStringGrid>(form, parent, QString::fromLatin1(name));
    grid->SetAlign(alClient);
    grid->SetColCount(cols);
    grid->SetRowCount(rows);
    grid->SetDefaultRowHeight(24);
    return grid;
}

}  // namespace

// Creates every control, each parent before its children, and stores it in the field of the same
// name. The main menu, the file dialogs and the timer get a null parent because they take no place
// on the window.
void TSDIAppForm::BuildForm() {
    SetCaption(QStringLiteral("Kestrivane"));
    // The Event List grid's columns (64 + 248 + 184 + 194 + 178 + 195 = 1063 pixels) fit across
    // this 1073-pixel client width.
    SetClientWidth(1073);
    SetClientHeight(644);
    Font->SetName(QStringLiteral("Tahoma"));
    Font->SetHeight(-11);

    // Connection bar.
    Panel5 = New<TPanel>(this, this, QStringLiteral("Panel5"));
    // 75 pixels hold the titles at y 10, the combo boxes from 28 to 49 (21 high) and InfoLB from 6
    // to 68.
    Panel5->SetHeight(75);
    Panel5->SetAlign(alTop);
    Label1 = AddLabel(this, Panel5, "Label1", 16, 10, QStringLiteral("Connection Type"));
    ConnectionTypeCB = New<TComboBox>(this, Panel5, QStringLiteral("ConnectionTypeCB"));
    // A fixed list: the user picks one of the three types and can type nothing. Their order gives
    // the indexes 0 USB, 1 Serial, 2 Socket.
    ConnectionTypeCB->SetStyle(csOwnerDrawFixed);
    ConnectionTypeCB->SetBounds(16, 28, 145, 21);
    ConnectionTypeCB->Items->Add(QStringLiteral("USB"));
    ConnectionTypeCB->Items->Add(QStringLiteral("Serial"));
    ConnectionTypeCB->Items->Add(QStringLiteral("Socket"));
    Label2 = AddLabel(this, Panel5, "Label2", 176, 10, QStringLiteral("Connection"));
    ConnectionCB = New<TComboBox>(this, Panel5, QStringLiteral("ConnectionCB"));
    // Unlike the type box, this one is editable, so a connection that is not in the list can be
    // typed in.
    ConnectionCB->SetStyle(csDropDown);
    ConnectionCB->SetBounds(176, 28, 275, 21);
    ConnectButton = New<TButton>(this, Panel5, QStringLiteral("ConnectButton"));
    // Placed 15 pixels past the connection box's right edge (176 + 275 = 451).
    ConnectButton->SetBounds(466, 26, 90, 25);
    ConnectButton->SetCaption(QStringLiteral("Connect"));
    // Connect and Disconnect, Update and Stop: a press acts on the caption the user saw.
    ConnectButton->GuardPresses();
    InfoLB = New<TListBox>(this, Panel5, QStringLiteral("InfoLB"));
    // Starts 16 pixels past the button's right edge (466 + 90 = 556) and is drawn in the button
    // face color rather than a window color.
    InfoLB->SetBounds(572, 6, 273, 62);
    InfoLB->SetColor(clBtnFace);

    // Pages.
    PageControl1 = New<TPageControl>(this, this, QStringLiteral("PageControl1"));
    PageControl1->SetAlign(alClient);
    // When the window is too narrow for the tabs, they wrap onto more rows instead of scrolling.
    PageControl1->SetMultiLine(true);

    TabSheet1 = New<TTabSheet>(this, PageControl1, QStringLiteral("TabSheet1"));
    TabSheet1->SetCaption(QStringLiteral("Status"));
    Panel1 = New<TPanel>(this, TabSheet1, QStringLiteral("Panel1"));
    // 129 pixels take the three label rows, the lowest at y 88, and the Update, Auto Refresh and
    // Test Running column beside them.
    Panel1->SetHeight(129);
    Panel1->SetAlign(alTop);
    // The three label rows are 34 pixels apart, and each title shares its row with its value.
    const int rows[] = {20, 54, 88};
    // The second column's values stand closer to their titles, and the third column further
    // right, than the first column's spacing: a start time's date ("Wed May 28 00:00:00 2033",
    // 134 pixels) then ends before the third column's titles.
    const int titles[] = {16, 276, 544};
    // A value starts 144, 124 and 104 pixels after its title in the first, second and third
    // column.
    const int values[] = {160, 400, 648};
    Label3 = AddLabel(this, Panel1, "Label3", titles[0], rows[0], QStringLiteral("Total Consumption: "),
                      QStringLiteral("Total current consumption"));
    ConsumptionLabel = AddLabel(this, Panel1, "ConsumptionLabel", values[0], rows[0], QStringLiteral("0"));
    Label4 = AddLabel(this, Panel1, "Label4", titles[0], rows[1], QStringLiteral("Average Current: "),
                      QStringLiteral("Average current consumption of the test"));
    CurrentLabel = AddLabel(this, Panel1, "CurrentLabel", values[0], rows[1], QStringLiteral("0"));
    Label5 = AddLabel(this, Panel1, "Label5", titles[0], rows[2], QStringLiteral("Events Recorded: "),
                      QStringLiteral("Number of events recorded"));
    TotalEventsLabel = AddLabel(this, Panel1, "TotalEventsLabel", values[0], rows[2], QStringLiteral("0"));
    Label6 = AddLabel(this, Panel1, "Label6", titles[1], rows[0], QStringLiteral("Start Time: "),
                      QStringLiteral("Time the test was started"));
    StartTimeLabel = AddLabel(this, Panel1, "StartTimeLabel", values[1], rows[0], QStringLiteral("0"));
    Label7 = AddLabel(this, Panel1, "Label7", titles[1], rows[1], QStringLiteral("Active Percentage: "),
                      QStringLiteral("Percentage of time in an event"));
    PercentageLabel = AddLabel(this, Panel1, "PercentageLabel", values[1], rows[1], QStringLiteral("0"));
    Label8 = AddLabel(this, Panel1, "Label8", titles[1], rows[2], QStringLiteral("Uncategorized Events: "),
                      QStringLiteral("Number of undefined events recorded"));
    NoCategoryLabel = AddLabel(this, Panel1, "NoCategoryLabel", values[1], rows[2], QStringLiteral("0"));
    Label9 = AddLabel(this, Panel1, "Label9", titles[2], rows[0], QStringLiteral("Elapsed Time: "),
                      QStringLiteral("Amount of time the test is running"));
    ElapsedTimeLabel = AddLabel(this, Panel1, "ElapsedTimeLabel", values[2], rows[0], QStringLiteral("0"));
    Label13 = AddLabel(this, Panel1, "Label13", titles[2], rows[1], QStringLiteral("Inst Current:"),
                       QStringLiteral("Average current over the last second"));
    InstCurrentLabel = AddLabel(this, Panel1, "InstCurrentLabel", values[2], rows[1], QStringLiteral("0"));
    Label14 = AddLabel(this, Panel1, "Label14", titles[2], rows[2], QStringLiteral("Quiescent Cur:"),
                       QStringLiteral("Lowest 10msec period of current in the last second"));
    QuiescentCurrentLabel =
        AddLabel(this, Panel1, "QuiescentCurrentLabel", values[2], rows[2], QStringLiteral("0"));
    UpdateButton = New<TButton>(this, Panel1, QStringLiteral("UpdateButton"));
    // The button's top is 6 pixels above the first row (y 14, down to 39) and the check box's top
    // is 2 above the second (y 52, down to 69), so each spans the labels of its row.
    UpdateButton->SetBounds(820, rows[0] - 6, 90, 25);
    UpdateButton->SetCaption(QStringLiteral("Update"));
    UpdateButton->GuardPresses();
    RefreshCB = New<TCheckBox>(this, Panel1, QStringLiteral("RefreshCB"));
    RefreshCB->SetBounds(820, rows[1] - 2, 120, 17);
    RefreshCB->SetCaption(QStringLiteral("Auto Refresh"));
    // The once-a-second refresh matches UpdateTimer's interval of 1000 ms, set below.
    RefreshCB->SetHint(QStringLiteral("Auto-refresh the status once a second"));
    Label10 = AddLabel(this, Panel1, "Label10", 820, rows[2], QStringLiteral("Test Running: "));
    TestRunningLabel = AddLabel(this, Panel1, "TestRunningLabel", 920, rows[2], QStringLiteral("False"));
    Panel2 = New<TPanel>(this, TabSheet1, QStringLiteral("Panel2"));
    Panel2->SetAlign(alClient);
    // The widths below add up to 64 + 243 + 168 + 210 + 369 = 1054 pixels, within the 1073-pixel
    // client width.
    EventSummaryGrid = AddGrid(this, Panel2, "EventSummaryGrid", 5, 18);
    const int summaryWidths[] = {64, 243, 168, 210, 369};
    for (int c = 0; c < 5; ++c)
        EventSummaryGrid->SetColWidths(c, summaryWidths[c]);

    TabSheet2 = New<TTabSheet>(this, PageControl1, QStringLiteral("TabSheet2"));
    TabSheet2->SetCaption(QStringLiteral("Event List"));
    Panel3 = New<TPanel>(this, TabSheet2, QStringLiteral("Panel3"));
    Panel3->SetHeight(73);
    Panel3->SetAlign(alTop);
    ReadEventsButton = New<TButton>(this, Panel3, QStringLiteral("ReadEventsButton"));
    ReadEventsButton->SetBounds(16, 24, 90, 25);
    ReadEventsButton->SetCaption(QStringLiteral("Read"));
    ReadEventsButton->SetHint(QStringLiteral("Read the log of events (can take a while for long tests)"));
    Label11 = AddLabel(this, Panel3, "Label11", 130, 16, QStringLiteral("Number of Log Entries: "),
                       QStringLiteral("Total number of events in the log"));
    NumEntriesLabel = AddLabel(this, Panel3, "NumEntriesLabel", 300, 16, QStringLiteral("0"));
    Label12 = AddLabel(this, Panel3, "Label12", 130, 44, QStringLiteral("Number of Filtered Entries: "),
                       QStringLiteral("Number of events shown in the current filter"));
    NumFilteredEntriesLabel = AddLabel(this, Panel3, "NumFilteredEntriesLabel", 300, 44, QStringLiteral("0"));
    EventFilterCB = New<TComboBox>(this, Panel3, QStringLiteral("EventFilterCB"));
    // A pick list: only its items can be chosen. These six items hold until the filter is first
    // filled from the configuration, and until then a category is taken by its position alone.
    EventFilterCB->SetStyle(csDropDownList);
    EventFilterCB->SetBounds(400, 13, 145, 21);
    for (const char* item : {"Show All Events", "Uncategorized", "Show Category 1", "Show Category 2",
                             "Show Category 3", "Show Category 4"})
        EventFilterCB->Items->Add(QString::fromLatin1(item));
    // The filter starts disabled, and no item is selected here.
    EventFilterCB->SetEnabled(false);
    // Built empty: nothing here adds items to the range selector.
    EventRangeSelectCB = New<TComboBox>(this, Panel3, QStringLiteral("EventRangeSelectCB"));
    EventRangeSelectCB->SetStyle(csDropDownList);
    EventRangeSelectCB->SetBounds(400, 41, 145, 21);
    Panel4 = New<TPanel>(this, TabSheet2, QStringLiteral("Panel4"));
    Panel4->SetAlign(alClient);
    // 100 rows at the 24-pixel row height; the six widths below add up to 1063 pixels.
    EventListGrid = AddGrid(this, Panel4, "EventListGrid", 6, 100);
    const int listWidths[] = {64, 248, 184, 194, 178, 195};
    for (int c = 0; c < 6; ++c)
        EventListGrid->SetColWidths(c, listWidths[c]);

    // The Event Summary page has no panel, so its grid fills the sheet itself.
    TabSheet3 = New<TTabSheet>(this, PageControl1, QStringLiteral("TabSheet3"));
    TabSheet3->SetCaption(QStringLiteral("Event Summary"));
    SummaryGrid = AddGrid(this, TabSheet3, "SummaryGrid", 18, 14);
    // Unlike the two other grids, which keep the grid's default, this one has no fixed column; its
    // first column is widened to 162 for the row titles.
    SummaryGrid->SetFixedCols(0);
    SummaryGrid->SetDefaultColWidth(120);
    SummaryGrid->SetColWidths(0, 162);
    // Replaces the options with grid lines, range selection, column sizing and row moving.
    // goEditing is not among them, so no cell can be edited.
    SummaryGrid->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect |
                            goColSizing | goRowMoving);
    // The window opens on the Status page, even though Event Summary was the sheet created last.
    PageControl1->SetActivePage(TabSheet1);

    // Status bar.
    StatusBar = New<TStatusBar>(this, this, QStringLiteral("StatusBar"));
    StatusBar->SetHeight(26);
    // AutoHint shows the hint of the control under the mouse on the status bar; panel 0 is left
    // blank for it.
    StatusBar->SetAutoHint(true);
    // The panels are addressed by index: 1 starts as the link state, and 2 is the running line
    // that ShowTestRunning rewrites.
    const std::pair<int, const char*> panels[] = {
        {300, ""}, {200, "State: Disconnected"}, {200, "Test Running: Unknown"}, {50, "Errors: None"}};
    for (const auto& panel : panels) {
        TStatusPanel* added = StatusBar->Panels->Add();
        added->SetWidth(panel.first);
        added->SetText(QString::fromLatin1(panel.second));
    }

    // Menu.
    MainMenu1 = New<TMainMenu>(this, nullptr, QStringLiteral("MainMenu1"));
    File1 = AddItem(this, MainMenu1->Items, "File1", QStringLiteral("&File"),
                    QStringLiteral("File related commands"));
    LoadData1 =
        AddItem(this, File1, "LoadData1", QStringLiteral("Load Data"), QStringLiteral("Load Data from File"));
    SaveData1 =
        AddItem(this, File1, "SaveData1", QStringLiteral("Save Data"), QStringLiteral("Save Data to File"));
    ExportToCSV1 = AddItem(this, File1, "ExportToCSV1", QStringLiteral("Export To CSV"),
                           QStringLiteral("Save test Data to CSV"));
    LoadConfig1 = AddItem(this, File1, "LoadConfig1", QStringLiteral("Load Config"));
    SaveConfig1 = AddItem(this, File1, "SaveConfig1", QStringLiteral("Save Config"));
    // A caption of a single dash makes this item a separator line before Exit.
    N1 = AddItem(this, File1, "N1", QStringLiteral("-"));
    // The ampersand marks the next letter as the item's accelerator.
    FileExitItem = AddItem(this, File1, "FileExitItem", QStringLiteral("E&xit"),
                           QStringLiteral("Exit|Exit application"));
    Config1 = AddItem(this, MainMenu1->Items, "Config1", QStringLiteral("Config"),
                      QStringLiteral("Config Related Commands"));
    Network1 =
        AddItem(this, Config1, "Network1", QStringLiteral("Network"), QStringLiteral("Network Config"));
    est1 = AddItem(this, Config1, "est1", QStringLiteral("Test"), QStringLiteral("Test Config"));
    Calibration1 = AddItem(this, Config1, "Calibration1", QStringLiteral("Calibration"));
    Control1 = AddItem(this, MainMenu1->Items, "Control1", QStringLiteral("Control"),
                       QStringLiteral("Test Control"));
    TestMenu =
        AddItem(this, Control1, "TestMenu", QStringLiteral("Test"), QStringLiteral("Start/Stop Tests"));
    Help1 = AddItem(this, MainMenu1->Items, "Help1", QStringLiteral("&Help"), QStringLiteral("Help topics"));
    UpgradeItem = AddItem(this, Help1, "UpgradeItem", QStringLiteral("Upgrade Device"));
    HelpAboutItem = AddItem(this, Help1, "HelpAboutItem", QStringLiteral("&About..."),
                            QStringLiteral("About|Displays version number, and copyright"));
    SetMenu(MainMenu1);

    // File dialogs and the status timer.
    OpenDialog = New<TOpenDialog>(this, nullptr, QStringLiteral("OpenDialog"));
    // Each filter is a description and a pattern split by the bar. The open dialogs set no default
    // extension, and the save dialogs add .tst, .csv or .cfg to a name typed without one.
    OpenDialog->SetFilter(QStringLiteral("Test Files (*.tst)|*.tst"));
    SaveDialog = New<TSaveDialog>(this, nullptr, QStringLiteral("SaveDialog"));
    SaveDialog->SetDefaultExt(QStringLiteral("tst"));
    SaveDialog->SetFilter(QStringLiteral("Test Files (*.tst)|*.tst"));
    ExportSaveDialog = New<TSaveDialog>(this, nullptr, QStringLiteral("ExportSaveDialog"));
    ExportSaveDialog->SetDefaultExt(QStringLiteral("csv"));
    ExportSaveDialog->SetFilter(QStringLiteral("CSV Files (*.csv)|*.csv"));
    OpenConfigDialog = New<TOpenDialog>(this, nullptr, QStringLiteral("OpenConfigDialog"));
    OpenConfigDialog->SetFilter(QStringLiteral("Config File (*.cfg)|*.cfg"));
    SaveConfigDialog = New<TSaveDialog>(this, nullptr, QStringLiteral("SaveConfigDialog"));
    SaveConfigDialog->SetDefaultExt(QStringLiteral("cfg"));
    SaveConfigDialog->SetFilter(QStringLiteral("Config File (*.cfg)|*.cfg"));
    UpdateTimer = New<TTimer>(this, nullptr, QStringLiteral("UpdateTimer"));
    // The timer is built stopped, and nothing here starts it. Once it is enabled, the 1000 ms
    // interval makes it tick once a second.
    UpdateTimer->SetEnabled(false);
    UpdateTimer->SetInterval(1000);

    // Bindings last: building the form raises no event.
    OnShow = Bind(this, &TSDIAppForm::FormShow);
    OnCloseQuery = Bind(this, &TSDIAppForm::FormCloseQuery);
    OnClose = Bind(this, &TSDIAppForm::FormClose);
    OnPaint = Bind(this, &TSDIAppForm::FormPaint);
    ConnectionTypeCB->OnChange = Bind(this, &TSDIAppForm::ConnectionTypeCBChange);
    ConnectButton->OnClick = Bind(this, &TSDIAppForm::ConnectButtonClick);
    FileExitItem->OnClick = Bind(this, &TSDIAppForm::FileExit1Execute);
    HelpAboutItem->OnClick = Bind(this, &TSDIAppForm::HelpAbout1Execute);
    // The pages and the File menu.
    UpdateButton->OnClick = Bind(this, &TSDIAppForm::UpdateButtonClick);
    // This handler is bound even though the timer starts disabled, so no tick reaches
    // UpdateTimerTimer until the timer is enabled.
    UpdateTimer->OnTimer = Bind(this, &TSDIAppForm::UpdateTimerTimer);
    ReadEventsButton->OnClick = Bind(this, &TSDIAppForm::ReadEventsButtonClick);
    EventFilterCB->OnChange = Bind(this, &TSDIAppForm::EventFilterCBChange);
    EventRangeSelectCB->OnChange = Bind(this, &TSDIAppForm::EventRangeSelectCBChange);
    LoadData1->OnClick = Bind(this, &TSDIAppForm::LoadData1Click);
    SaveData1->OnClick = Bind(this, &TSDIAppForm::SaveData1Click);
    ExportToCSV1->OnClick = Bind(this, &TSDIAppForm::ExportToCSV1Click);
    LoadConfig1->OnClick = Bind(this, &TSDIAppForm::LoadConfig1Click);
    SaveConfig1->OnClick = Bind(this, &TSDIAppForm::SaveConfig1Click);
    // The dialogs' menu commands.
    Network1->OnClick = Bind(this, &TSDIAppForm::Network1Click);
    est1->OnClick = Bind(this, &TSDIAppForm::est1Click);
    Calibration1->OnClick = Bind(this, &TSDIAppForm::Calibration1Click);
    TestMenu->OnClick = Bind(this, &TSDIAppForm::TestMenuClick);
    UpgradeItem->OnClick = Bind(this, &TSDIAppForm::UpgradeDeviceClick);
}

}  // namespace kestrivane11
