// The capture window's form: every control with its texts, sizes, hints and bindings.
#include "capture_form.h"
#include "ky_digi_graph.h"
#include "ky_graph.h"

namespace pellicorn {
namespace {

// Builds the capture window's controls, dialogs and menu, and stores each one in the form's public
// pointer fields. The helpers in the anonymous namespace each create one label, menu item, group,
// graph or panel. Each one passes the form and a parent to New together with an object name taken
// from a Latin-1 C string. BuildForm calls them parent first, so every panel exists before the
// controls placed in it. Only after every control exists are the window's and controls' handlers
// bound. A label made here gets only its position (width and height 0), its caption and a hint
// that is empty by default.
TLabel* AddLabel(TForm* form, TWinControl* parent, const char* name, int left, int top,
                 const QString& caption, const QString& hint = QString()) {
    TLabel* label = New<TLabel>(form, parent, QString::fromLatin1(name));
    label->SetBounds(left, top, 0, 0);
    label->SetCaption(caption);
    label->SetHint(hint);
    return label;
}

TMenuItem* AddItem(TForm* form, TMenuItem* parent, const char* name, const QString& caption,
                   const QString& hint = QString()) {
    // A menu item is created with no parent control and only joins the menu tree through
    // parent->Add. A top-level item is added to MainMenu1->Items; a sub-item is added to its
    // top-level item.
    TMenuItem* item = New<TMenuItem>(form, nullptr, QString::fromLatin1(name));
    item->SetCaption(caption);
    item->SetHint(hint);
    parent->Add(item);
    return item;
}

// One group of three rows: a captioned label with its hint and a value label each.
struct Row {
    // name and valueName become the object names of the caption label and the value label. value
    // is the value label's text as the form is built, and hint is given only to the caption label.
    const char* name;
    const char* caption;
    const char* valueName;
    const char* value;
    const char* hint;
};

// The group sits at x 8 and is 201 by 84. Row r is placed 20 + 20*r below the group's top, with
// its caption at x 12 and its value at x 76, so the third row lands at y 60. The new labels are
// written back through labels and values, which must each point at three form fields.
TGroupBox* AddGroup(TForm* form, TWinControl* parent, const char* name, const QString& caption, int top,
                    const Row (&rows)[3], TLabel** labels[3], TLabel** values[3]) {
    TGroupBox* box = New<TGroupBox>(form, parent, QString::fromLatin1(name));
    box->SetBounds(8, top, 201, 84);
    box->SetCaption(caption);
    for (int r = 0; r < 3; ++r) {
        *labels[r] = AddLabel(form, box, rows[r].name, 12, 20 + 20 * r, QString::fromLatin1(rows[r].caption),
                              QString::fromLatin1(rows[r].hint));
        *values[r] =
            AddLabel(form, box, rows[r].valueName, 76, 20 + 20 * r, QString::fromLatin1(rows[r].value));
    }
    return box;
}

// Every graph fills its panel, shows grid and scale, and starts with the x title "Time [msec]" and
// XScale 0.001. Callers overwrite XScale or YScale afterwards where a graph's axes differ.
template <class G>
G* AddGraph(TForm* form, TWinControl* parent, const char* name) {
    G* graph = New<G>(form, parent, QString::fromLatin1(name));
    graph->SetAlign(alClient);
    graph->SetShowGrid(true);
    graph->SetShowScale(true);
    graph->XTitle = "Time [msec]";
    graph->XScale = 0.001f;
    return graph;
}

// For a left or right panel, size is a width. Otherwise it is a height, and a size of 0 (the
// default, as for client-aligned panels) leaves the height untouched. The size is set before the
// alignment.
TPanel* AddPanel(TForm* form, TWinControl* parent, const char* name, TAlign align, int size = 0) {
    TPanel* panel = New<TPanel>(form, parent, QString::fromLatin1(name));
    if (align == alLeft || align == alRight)
        panel->SetWidth(size);
    else if (size)
        panel->SetHeight(size);
    panel->SetAlign(align);
    return panel;
}

}  // namespace

// The window gets a 1108 by 749 client area and a Tahoma font of height -11. The graphs' series
// and mouse handlers are not set here.
void TCaptureForm::BuildForm() {
    SetCaption(QStringLiteral("Kestrivane Brisolent"));
    SetClientWidth(1108);
    SetClientHeight(749);
    Font->SetName(QStringLiteral("Tahoma"));
    Font->SetHeight(-11);

    StatusBar = New<TStatusBar>(this, this, QStringLiteral("StatusBar"));
    StatusBar->SetHeight(26);
    StatusBar->SetAutoHint(true);
    // The status bar has two panels, 400 and 200 pixels wide.
    StatusBar->Panels->Add()->SetWidth(400);
    StatusBar->Panels->Add()->SetWidth(200);

    // Control panel.
    ControlPanel = AddPanel(this, this, "ControlPanel", alLeft, 217);
    CaptureButton = New<TButton>(this, ControlPanel, QStringLiteral("CaptureButton"));
    CaptureButton->SetBounds(62, 11, 75, 25);
    CaptureButton->SetCaption(QStringLiteral("Capture"));
    // Connect, Capture and Cancel: a press acts on the caption the user saw, so a second click
    // never cancels the capture the first started (the capture held already gone).
    CaptureButton->GuardPresses();
    // Each status, progress and time control sits inside ControlPanel, which is 217 pixels wide
    // and aligned to the left.
    Label1 = AddLabel(this, ControlPanel, "Label1", 15, 42, QStringLiteral("Status:"));
    StatusLabel = AddLabel(this, ControlPanel, "StatusLabel", 56, 42, QStringLiteral("Idle"));
    // The progress bar runs from 0 to 100. It stays hidden, like the capture-time label beside it,
    // until other code makes it visible.
    ProgressBar1 = New<TProgressBar>(this, ControlPanel, QStringLiteral("ProgressBar1"));
    ProgressBar1->SetBounds(15, 57, 161, 17);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(100);
    ProgressBar1->SetVisible(false);
    CaptureTimeLabel = AddLabel(this, ControlPanel, "CaptureTimeLabel", 180, 60, QString());
    CaptureTimeLabel->SetVisible(false);

    // The value texts in these tables are what the read-outs show when the form is built. The
    // selection's duration starts as "0 usec", while the other durations start as "0.00 sec".
    static const Row kCapture[3] = {
        {"Label2", "Total:", "CaptureConsumptionLabel", "0.00 uASec",
         "Total current consumption for the capture"},
        {"Label3", "Average:", "CaptureAvgLabel", "0.00 uA", "Average current for the capture"},
        {"Label4", "Duration:", "CaptureDurationLabel", "0.00 sec", "Total time of the capture"}};
    static const Row kView[3] = {
        {"Label5", "Total:", "ViewConsumptionLabel", "0.00 uASec",
         "Total current consumption for the current view"},
        {"Label6", "Average:", "ViewAvgLabel", "0.00 uA", "Average current for the current view"},
        {"Label7", "Duration:", "ViewDurationLabel", "0.00 sec", "Total time of the current view"}};
    static const Row kSelection[3] = {
        {"Label8", "Total:", "SelectionConsumptionLabel", "0.00 uASec",
         "Total current consumption of the highlighted selection"},
        {"Label9", "Average:", "SelectionAvgLabel", "0.00 uA", "Average current of the highlighted section"},
        {"Label10", "Duration:", "SelectionDurationLabel", "0 usec",
         "Total time of the highlighted section"}};
    static const Row kCursor[3] = {{"Label11", "Current:", "CurrentLabel", "0.00 uA", "Current at cursor"},
                                   {"Label12", "Voltage:", "VoltageLabel", "0.00 V", "Voltage at cursor"},
                                   {"Label13", "Time:", "TimeLabel", "0.00 sec", "Time at cursor"}};
    {
        // The groups are placed at tops 84, 176, 268 and 360, which is 92 apart: each group's
        // height of 84 plus a gap of 8. Each block's arrays hold the addresses of the form's
        // fields, so AddGroup fills Label2 to Label13 and the value labels directly.
        TLabel** labels[3] = {&Label2, &Label3, &Label4};
        TLabel** values[3] = {&CaptureConsumptionLabel, &CaptureAvgLabel, &CaptureDurationLabel};
        GroupBox1 = AddGroup(this, ControlPanel, "GroupBox1", QStringLiteral("Entire Capture"), 84, kCapture,
                             labels, values);
    }
    {
        TLabel** labels[3] = {&Label5, &Label6, &Label7};
        TLabel** values[3] = {&ViewConsumptionLabel, &ViewAvgLabel, &ViewDurationLabel};
        GroupBox2 = AddGroup(this, ControlPanel, "GroupBox2", QStringLiteral("Current View"), 176, kView,
                             labels, values);
    }
    {
        TLabel** labels[3] = {&Label8, &Label9, &Label10};
        TLabel** values[3] = {&SelectionConsumptionLabel, &SelectionAvgLabel, &SelectionDurationLabel};
        GroupBox3 = AddGroup(this, ControlPanel, "GroupBox3", QStringLiteral("Selection"), 268, kSelection,
                             labels, values);
    }
    {
        TLabel** labels[3] = {&Label11, &Label12, &Label13};
        TLabel** values[3] = {&CurrentLabel, &VoltageLabel, &TimeLabel};
        GroupBox4 =
            AddGroup(this, ControlPanel, "GroupBox4", QStringLiteral("Cursor"), 360, kCursor, labels, values);
    }

    // Graphs: the overview on top, the current graph of the view below it, the voltage and the
    // digital lines at the bottom.
    MainPanel = AddPanel(this, this, "MainPanel", alClient);
    // The overview graph fills a 184-pixel strip at the top of MainPanel and is set to two series.
    // It sets both XScale and YScale to 1, replacing AddGraph's XScale of 0.001.
    TopPanel = AddPanel(this, MainPanel, "TopPanel", alTop, 184);
    CaptureGraph = AddGraph<KyGraph>(this, TopPanel, "CaptureGraph");
    CaptureGraph->SetNumSeries(2);
    CaptureGraph->XScale = 1;
    CaptureGraph->YScale = 1;
    GraphPanel = AddPanel(this, MainPanel, "GraphPanel", alClient);
    // DVPanel takes a 216-pixel strip at the bottom of GraphPanel without an outer bevel. The
    // client-aligned current graph added next to it in GraphPanel takes the space above. Inside
    // DVPanel, the voltage graph takes a 100-pixel top strip and the digital graph fills the rest.
    DVPanel = AddPanel(this, GraphPanel, "DVPanel", alBottom, 216);
    DVPanel->SetBevelOuter(bvNone);
    SelectionGraph = AddGraph<KyGraph>(this, GraphPanel, "SelectionGraph");
    // Only the y scale is set to 1 here, so the current graph keeps AddGraph's XScale of 0.001.
    SelectionGraph->YScale = 1;
    VoltagePanel = AddPanel(this, DVPanel, "VoltagePanel", alTop, 100);
    VoltageGraph = AddGraph<KyGraph>(this, VoltagePanel, "VoltageGraph");
    // The voltage graph is the only one given a MaxY here (4095). It keeps AddGraph's scales
    // unchanged.
    VoltageGraph->MaxY = 4095;
    DigitalPanel = AddPanel(this, DVPanel, "DigitalPanel", alClient);
    DigitalGraph = AddGraph<KyDigiGraph>(this, DigitalPanel, "DigitalGraph");

    // Components without a window.
    OpenDialog = New<TOpenDialog>(this, nullptr, QStringLiteral("OpenDialog"));
    // The waveform dialog filters on .cap files and the configuration dialogs on .cfg files. Only
    // the configuration save dialog has a default extension, so a name typed without one gets
    // .cfg.
    OpenDialog->SetFilter(QStringLiteral("CaptureFiles (*.cap)|*.cap"));
    OpenDialogConfig = New<TOpenDialog>(this, nullptr, QStringLiteral("OpenDialogConfig"));
    OpenDialogConfig->SetFilter(QStringLiteral("Config Files (*.cfg)|*.cfg"));
    SaveDialogConfig = New<TSaveDialog>(this, nullptr, QStringLiteral("SaveDialogConfig"));
    SaveDialogConfig->SetDefaultExt(QStringLiteral("cfg"));
    SaveDialogConfig->SetFilter(QStringLiteral("Config Files (*.cfg)|*.cfg"));
    // The wait timer is created disabled with a 500 ms interval, so WaitTimerTimer runs only after
    // other code enables it.
    WaitTimer = New<TTimer>(this, nullptr, QStringLiteral("WaitTimer"));
    WaitTimer->SetEnabled(false);
    WaitTimer->SetInterval(500);

    // Menu.
    MainMenu1 = New<TMainMenu>(this, nullptr, QStringLiteral("MainMenu1"));
    // The menu is built as File, Capture, Config, View and Help, each with its sub-items. The
    // hints given to the sub-items describe each command; the top-level items have none.
    File1 = AddItem(this, MainMenu1->Items, "File1", QStringLiteral("File"));
    LoadWaveform1 = AddItem(this, File1, "LoadWaveform1", QStringLiteral("Load Waveform"),
                            QStringLiteral("Load a saved waveform"));
    LoadConfig1 = AddItem(this, File1, "LoadConfig1", QStringLiteral("Load Config"),
                          QStringLiteral("Load a test configuration"));
    SaveConfig1 = AddItem(this, File1, "SaveConfig1", QStringLiteral("Save Config"),
                          QStringLiteral("Save the current test configuration"));
    Export11 = AddItem(this, File1, "Export11", QStringLiteral("Export"),
                       QStringLiteral("Export the current waveform"));
    Exit1 = AddItem(this, File1, "Exit1", QStringLiteral("Exit"), QStringLiteral("Exit the application"));
    Caoture1 = AddItem(this, MainMenu1->Items, "Caoture1", QStringLiteral("Capture"));
    rigger1 = AddItem(this, Caoture1, "rigger1", QStringLiteral("Trigger"),
                      QStringLiteral("Open the trigger dialog"));
    ProcessEvents1 = AddItem(this, Caoture1, "ProcessEvents1", QStringLiteral("Process Events"),
                             QStringLiteral("Open the process events dialog"));
    Config1 = AddItem(this, MainMenu1->Items, "Config1", QStringLiteral("Config"));
    View1 = AddItem(this, Config1, "View1", QStringLiteral("View"), QStringLiteral("View the test config"));
    AddSelection1 = AddItem(this, Config1, "AddSelection1", QStringLiteral("Add Selection"),
                            QStringLiteral("Add the selection as a new event category"));
    Calibrate1 = AddItem(this, Config1, "Calibrate1", QStringLiteral("Calibrate"),
                         QStringLiteral("Open the calibrate dialog"));
    View2 = AddItem(this, MainMenu1->Items, "View2", QStringLiteral("View"));
    VoltageCB = AddItem(this, View2, "VoltageCB", QStringLiteral("Show Voltage"),
                        QStringLiteral("Show the voltage graph"));
    Channel1CB = AddItem(this, View2, "Channel1CB", QStringLiteral("Show Digital 1"),
                         QStringLiteral("Show Channel 1"));
    Channel2CB = AddItem(this, View2, "Channel2CB", QStringLiteral("Show Digital 2"),
                         QStringLiteral("Show Channel 2"));
    Channel3CB = AddItem(this, View2, "Channel3CB", QStringLiteral("Show Digital 3"),
                         QStringLiteral("Show Channel 3"));
    Channel4CB = AddItem(this, View2, "Channel4CB", QStringLiteral("Show Digital 4"),
                         QStringLiteral("Show Channel 4"));
    // Each of the five View items starts checked.
    for (TMenuItem* item : {VoltageCB, Channel1CB, Channel2CB, Channel3CB, Channel4CB})
        item->SetChecked(true);
    Help1 = AddItem(this, MainMenu1->Items, "Help1", QStringLiteral("Help"));
    About1 = AddItem(this, Help1, "About1", QStringLiteral("About"),
                     QStringLiteral("Info about this application"));
    // The menu is attached only after all of its items exist.
    SetMenu(MainMenu1);

    // Bindings last: building the form raises no event. The graphs' mouse events are bound by the
    // constructor.
    OnShow = Bind(this, &TCaptureForm::FormShow);
    OnCloseQuery = Bind(this, &TCaptureForm::FormCloseQuery);
    OnClose = Bind(this, &TCaptureForm::FormClose);
    OnPaint = Bind(this, &TCaptureForm::FormPaint);
    OnMouseWheel = Bind(this, &TCaptureForm::FormMouseWheel);
    CaptureButton->OnClick = Bind(this, &TCaptureForm::CaptureButtonClick);
    WaitTimer->OnTimer = Bind(this, &TCaptureForm::WaitTimerTimer);
    LoadWaveform1->OnClick = Bind(this, &TCaptureForm::LoadWaveform1Click);
    LoadConfig1->OnClick = Bind(this, &TCaptureForm::LoadConfig1Click);
    SaveConfig1->OnClick = Bind(this, &TCaptureForm::SaveConfig1Click);
    Export11->OnClick = Bind(this, &TCaptureForm::Export11Click);
    Exit1->OnClick = Bind(this, &TCaptureForm::Exit1Click);
    rigger1->OnClick = Bind(this, &TCaptureForm::rigger1Click);
    ProcessEvents1->OnClick = Bind(this, &TCaptureForm::ProcessEvents1Click);
    View1->OnClick = Bind(this, &TCaptureForm::View1Click);
    AddSelection1->OnClick = Bind(this, &TCaptureForm::AddSelection1Click);
    Calibrate1->OnClick = Bind(this, &TCaptureForm::Calibrate1Click);
    VoltageCB->OnClick = Bind(this, &TCaptureForm::VoltageCBClick);
    Channel1CB->OnClick = Bind(this, &TCaptureForm::Channel1CBClick);
    Channel2CB->OnClick = Bind(this, &TCaptureForm::Channel2CBClick);
    Channel3CB->OnClick = Bind(this, &TCaptureForm::Channel3CBClick);
    Channel4CB->OnClick = Bind(this, &TCaptureForm::Channel4CBClick);
    About1->OnClick = Bind(this, &TCaptureForm::About1Click);
}

}  // namespace pellicorn
