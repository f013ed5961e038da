/*
 * Builds and runs the capture program's main window: an information bar with the capture controls,
 * trigger panel, view switches and cursor and pointer read-outs, set in a fixed toolbar above a
 * vertical splitter that holds four graph rows and the cursor strip, whose series draw straight
 * from the capture engine's containers. Each command (capture, load, export, the dialogs,
 * preferences) runs inside a Job that counts busy work. A file load asked for over the pipe goes
 * through a PendingFileLoad that waits while IsBusy holds and is retried when the outermost Job
 * ends. After a capture or load, OnCaptureComplete sets views, ranges and read-outs from the
 * engine. When nothing is held, ShowNoCapture puts back the StartLook snapshot taken in the
 * constructor. A termination signal starts ContinueEnding, which dismisses modal dialogs one step
 * at a time until close() succeeds.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "appcommon/about.h"
#include "appcommon/dialogs.h"
#include "appcommon/look.h"
#include "appcommon/numeric_input.h"
#include "appcommon/termination.h"
#include "cal_dialog.h"
#include "capture.h"
#include "capture_progress_dialog.h"
#include "config_dialog.h"
#include "device/errors.h"
#include "device/text.h"
#include "export_dialog.h"
#include "graph/axis.h"
#include "graph/block_series.h"
#include "graph/capture_graph.h"
#include "graph/current_series.h"
#include "graph/cursors.h"
#include "graph/graph_measurement.h"
#include "graph/graph_splitter.h"
#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/vertical_label.h"
#include "graph/y_domain.h"
#include "pipe_server.h"
#include "process_events.h"
#include "settings.h"
#include "trigger.h"
#include "view_preferences_dialog.h"
#include "widgets/command_presses.h"

namespace brisolent {
namespace {

// The bare title is shown after a capture and while one runs; after a load the file's path is
// added to it as "title - path".
const char kTitle[] = "Brisolent";
// The read-out texts shown when there is no value: with no pointer over a graph, with a cursor
// outside the captured samples, or before any capture.
const char kNoTime[] = "-.-- sec";
const char kNoCurrent[] = "-.-- uA";
const char kNoVoltage[] = "-.-- V";
const char kNoCharge[] = "-.-- uA*Sec";
// The smallest height the window gives each graph row, so that the window opens at its size.
constexpr int kGraphRowMinimumHeight = 120;
// While the program ends on a signal: how often it looks whether what it waits for has ended.
constexpr int kEndingStepMs = 20;

// A graph with its title bar on the left.
QWidget* GraphRow(QWidget* parent, const char* name, VerticalLabelWidget* bar, QWidget* graph) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto* box = new QHBoxLayout(row);
    // With no spacing and no margins, the title bar sits right against the graph's left edge.
    // BuildGraphs uses this when it adds the bar's width to the strip's offset.
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(bar);
    box->addWidget(graph);
    row->setMinimumHeight(kGraphRowMinimumHeight);
    graph->setMinimumHeight(kGraphRowMinimumHeight);
    return row;
}

// Actions are children of the window, and the object name set here lets connectSlotsByName at the
// end of BuildForm connect their triggered signals to the matching on_<name>_triggered slots.
QAction* NewAction(QObject* parent, const char* name, const char* text) {
    auto* action = new QAction(QString::fromLatin1(text), parent);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// A null name is for fixed captions that no slot and no code look up by name.
QLabel* NewLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The question before a load replaces a capture not yet saved.
QString OpenQuestion(const QString& path) {
    // MayDiscardCapture appends this question after "The capture has not been saved.  ", so it is
    // used both for a load from the menu and for a pipe hand-off.
    return QStringLiteral("Do you want to discard it and open '%1'?").arg(path);
}

// Puts back the texts recorded in StartLook, each label paired with the text it showed when the
// window was built.
void ShowTexts(const std::vector<std::pair<QLabel*, QString>>& texts) {
    for (const auto& text : texts)
        text.first->setText(text.second);
}

// The format function writes into the 64-byte buffer and returns a pointer to the text, which is
// copied into a QString before the buffer goes out of scope. For example, Text(FormatTime,
// int32_t(index)) gives a sample index as a time text.
template <typename Value>
QString Text(char* (*format)(Value, char*, size_t), Value value) {
    char text[64];
    return QString::fromLatin1(format(value, text, sizeof text));
}

// The frame of the information bar. The window may be narrower than the bar's controls (on a small
// screen): the frame then scrolls the bar sideways, with its scroll bar below the whole bar, so that
// every control stays in reach and the window keeps its width.
class InfoBarArea : public QScrollArea {
public:
    explicit InfoBarArea(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        // The bar is resized to the area's width whenever the area is wider than the bar, so the
        // grey background fills the whole strip.
        setWidgetResizable(true);
        // The height comes from sizeHint, so a vertical scroll bar is never needed.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // With a fixed vertical policy, the toolbar gives the area exactly the height that
        // sizeHint reports.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The filter sees the scroll bar appear and disappear, which changes the height that
        // sizeHint reports.
        horizontalScrollBar()->installEventFilter(this);
    }
    // The bar's height, and the scroll bar's while it shows.
    QSize sizeHint() const override {
        // Kept within the bar's minimum and maximum sizes (132 and 200 pixels high for the info
        // bar). For example, a bar whose own hint is 110 high counts as 132, and while the scroll
        // bar shows its hint height is added on top.
        QSize size;
        if (const QWidget* bar = widget())
            size = bar->sizeHint().expandedTo(bar->minimumSize()).boundedTo(bar->maximumSize());
        if (horizontalScrollBar()->isVisible())
            size.rheight() += horizontalScrollBar()->sizeHint().height();
        return size;
    }
    // A width of 0 lets the window become narrower than the bar, which then scrolls, while the
    // height stays that of sizeHint so the scroll bar never covers the controls.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    // Showing or hiding the scroll bar changes sizeHint's height. updateGeometry makes the toolbar
    // lay out again, so the area grows by the scroll bar's height or shrinks back. The event is
    // still passed on to the base class.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == horizontalScrollBar() &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            updateGeometry();
        return QScrollArea::eventFilter(object, event);
    }
};

}  // namespace

// What the graphs and the read-outs show before any capture, taken when the window is built.
struct MainWindow::StartLook {
    // The state of one graph as the constructor found it. ShowNoCapture writes each field back
    // through the axis and domain setters.
    struct Graph {
        KyGraph* graph;
        int viewStart, viewEnd;
        float xMinimum, xMaximum;
        float yMinimum, yMaximum, yScale;
        QString yTitle;
        int rangeMinimum, rangeMaximum;
        int selectionStart, selectionEnd;
    };
    // One entry for each of the four graphs, in the order capture, selection, voltage, digital.
    std::vector<Graph> graphs;
    std::vector<std::pair<QLabel*, QString>> cursorTexts;  // the cursor read-out
    std::vector<std::pair<QLabel*, QString>> texts;        // the pointer read-out and the panels
    // The cursor strip's view, which is restored together with the graphs.
    int stripViewStart, stripViewEnd;
};

// A command's job (a capture, a load, a modal dialog and what follows it), from its start until
// what it changed is in the window's state: a hand-off waits for its end. When the outermost job
// ends, the event loop hands on the request that waits, so that its question comes after the
// command, never inside it.
class MainWindow::Job {
public:
    // IsBusy reads this count, so while any Job lives a pipe request waits.
    explicit Job(MainWindow* window) : m_window(window) { ++window->m_jobs; }
    // Jobs nest: OnHandOff holds one and LoadCaptureFile takes a second, so the count goes 1, 2,
    // 1, 0, and only the last drop queues a Retry. Because the call is queued, it runs from the
    // event loop after the command's stack has unwound.
    ~Job() {
        if (--m_window->m_jobs == 0)
            QMetaObject::invokeMethod(m_window->m_pendingLoad, &PendingFileLoad::Retry, Qt::QueuedConnection);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

private:
    MainWindow* m_window;
};

// The pipe name used when none is given; the program opens its window through this constructor.
MainWindow::MainWindow(QWidget* parent) : MainWindow("BrisolentPipe", parent) {}

// The order of steps matters: the form exists before the settings are loaded, the engine exists
// before BuildGraphs reads its containers, and the dialogs, the StartLook snapshot and the pipe
// come after the graphs they use.
MainWindow::MainWindow(const std::string& pipeName, QWidget* parent) : QMainWindow(parent), m_form(new Form) {
    kyapp::ApplyDarkLook(kyapp::Look::CaptureProgram);
    BuildForm();
    m_settings = new Settings;
    m_settings->Load();
    m_form->infoLayout->setContentsMargins(0, 0, 0, 0);
    m_form->centralLayout->setContentsMargins(0, 0, 0, 0);
    // 0 to 999 matches the field's three-character limit. NormalizeCaptureTime then turns 0 into 1
    // and caps the value at the chosen unit's maximum.
    m_form->captureTimeLineEdit->setValidator(kyapp::MakeIntValidator(0, 999, this));
    FitFieldToRange(m_form->captureTimeLineEdit);

    // Created before BuildGraphs, whose series point at this engine's containers, and before the
    // trigger panel, which the engine's trigger fills in.
    m_capture = new Capture(this);
    // When the engine reports new series data, OnUpdateSeriesData points every series at the
    // engine's current containers again.
    connect(m_capture, &Capture::UpdateSeriesData, this, &MainWindow::OnUpdateSeriesData);
    // The trigger builds its controls into the bar's Trigger group and then reads their starting
    // values.
    m_capture->GetTrigger()->BuildPanel(m_form->triggerGrid, m_form->triggerGroup);
    m_capture->GetTrigger()->ReadPanel();
    // With a trigger, a capture of 1 ms takes 2: the trigger's position follows.
    connect(m_capture->GetTrigger()->TypeCombo(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { SetNextCaptureLength(); });
    // The engine's thread runs until the destructor calls StopThread.
    m_capture->KyThread::Start();
    // Needs both the engine's containers and the settings' digital line labels, so it comes after
    // both.
    BuildGraphs();

    // The events dock works on the selection graph, so it is made after BuildGraphs.
    m_events = new ProcessEvents(m_capture, SelectionGraph(), QStringLiteral("Events"), this);
    m_events->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_events->setMinimumWidth(390);
    addDockWidget(Qt::RightDockWidgetArea, m_events);
    // Together with the next connection, this keeps the menu's check mark and the dock's
    // visibility in step whichever side changes.
    connect(m_events, &QDockWidget::visibilityChanged, m_form->actionProcess_Events, &QAction::setChecked);
    connect(m_form->actionProcess_Events, &QAction::toggled, m_events, &QWidget::setVisible);
    // The dock opens as wide as its columns need; the width comes from the graphs, not from a
    // wider window.
    connect(m_form->actionProcess_Events, &QAction::toggled, this, [this](bool shown) {
        if (shown)
            resizeDocks({m_events}, {m_events->sizeHint().width()}, Qt::Horizontal);
    });
    // The dock starts hidden. Its visibilityChanged(false) leaves the unchecked action as it is.
    m_events->hide();

    m_about = new kyapp::About(this, kyapp::AboutProgram::Brisolent);
    // The central widget holds the graphs and is the area that an image export pictures.
    m_exportDialog = new ExportDialog(m_form->centralWidget, SelectionGraph(), m_capture, m_settings, this);
    // Only a whole capture file clears the flag, so an image or CSV export still leaves the
    // capture counted as unsaved.
    connect(m_exportDialog, &ExportDialog::CaptureSaved, this, [this] { m_unsavedCapture = false; });
    m_configDialog = new ConfigDialog(m_capture, m_settings, this);
    m_calDialog = new CalDialog(m_capture, this);
    m_viewPreferences = new ViewPreferencesDialog(m_settings, this);
    m_captureProgress = new CaptureProgressDialog(m_capture, this);

    // Run after BuildGraphs, because it links graphs, the cursor strip and the read-outs that must
    // already exist.
    ConnectGraphs();
    // false: nothing is held yet, so the views are not set again.
    ApplySettings(false);
    // Connected only after the first apply, so later changes to the settings reach the graphs
    // through OnSettingsUpdate.
    connect(m_settings, &Settings::SignalSettingsUpdate, this, &MainWindow::OnSettingsUpdate);
    for (KyGraph* graph : {CaptureGraph(), SelectionGraph(), m_form->voltageGraph, m_form->digitalGraph})
        graph->update();

    // Taken only after ConnectGraphs and ApplySettings, so it records the axes, titles and voltage
    // domain that a window with no capture shows, including the configured 0 to 5000 voltage
    // range.
    m_startLook = std::make_unique<StartLook>();
    for (KyGraph* graph : {CaptureGraph(), SelectionGraph(), m_form->voltageGraph, m_form->digitalGraph})
        m_startLook->graphs.push_back(
            {graph, graph->m_viewStart, graph->m_viewEnd, graph->m_xAxis->m_minimum,
             graph->m_xAxis->m_maximum, graph->m_leftAxis->m_minimum, graph->m_leftAxis->m_maximum,
             graph->m_leftAxis->m_scale, graph->m_leftAxis->m_title, graph->m_leftDomain->m_rangeMinimum,
             graph->m_leftDomain->m_rangeMaximum, graph->m_selectionStart, graph->m_selectionEnd});
    const Form& f = *m_form;
    // The cursor read-out is kept apart because OnCaptureComplete puts back only these texts when
    // no cursor is placed.
    for (QLabel* label : {f.cursorATime, f.cursorBTime, f.cursorTimeDelta, f.cursorTotal, f.cursorAverage})
        m_startLook->cursorTexts.emplace_back(label, label->text());
    for (QLabel* label : {f.pointerTimeLabel, f.pointerCurrentLabel, f.pointerVoltageLabel})
        m_startLook->texts.emplace_back(label, label->text());
    // Each value label of both measurement panels, so that ShowNoCapture can clear readings left
    // over from an earlier capture.
    for (const GraphMeasurement* panel :
         {f.captureGraphArea->m_measurement, f.selectionGraphArea->m_measurement})
        for (const MeasurementGroup* group : panel->m_groups)
            for (const MeasurementEntry* entry : group->m_entries)
                m_startLook->texts.emplace_back(entry->m_value.data(), entry->m_value->text());
    m_startLook->stripViewStart = f.cursorBarWidget->m_viewStart;
    m_startLook->stripViewEnd = f.cursorBarWidget->m_viewEnd;

    // Pipe requests wait while the program is busy; the end of a command's job frees it at once.
    m_pendingLoad = new PendingFileLoad([this] { return IsBusy(); }, this);
    // A request that is let through reaches OnHandOff, which asks before replacing an unsaved
    // capture.
    connect(m_pendingLoad, &PendingFileLoad::Load, this, &MainWindow::OnHandOff);
    // Created last, after the pending-load machinery that its requests are handed to.
    m_pipeServer = new PipeServer(pipeName);
    connect(m_pipeServer, &PipeServer::TriggerFileLoad, this, &MainWindow::TriggerFileLoad);
}

MainWindow::~MainWindow() {
    delete m_captureMaximum;
    delete m_captureAverage;
    delete m_captureRaw;
    delete m_selectionSeries;
    delete m_voltageSeries;
    delete m_captureProgress;
    delete m_configDialog;
    delete m_calDialog;
    delete m_exportDialog;
    // The engine's thread is stopped before the graphs, the events dock and the engine are
    // deleted.
    m_capture->StopThread();
    // The graphs and the events dock draw from the engine's containers: they go before it.
    delete m_form->splitter;
    delete m_events;
    for (DigitalSeries* series : m_digitalSeries)
        delete series;
    delete m_capture;
    delete m_form;
    delete m_pipeServer;
    delete m_settings;
}

// --- the form ----------------------------------------------------------------------------------

void MainWindow::BuildForm() {
    Form& f = *m_form;
    setWindowTitle(QString::fromLatin1(kTitle));
    // The starting size. main then calls FitToScreen on the window before showing it.
    resize(1433, 1004);

    f.actionLoad_Waveform = NewAction(this, "actionLoad_Waveform", "Load Waveform");
    f.actionExit = NewAction(this, "actionExit", "Exit");
    f.actionAbout = NewAction(this, "actionAbout", "About");
    f.actionExport = NewAction(this, "actionExport", "Export");
    f.actionView = NewAction(this, "actionView", "View Test Config");
    f.actionAdd_Selection = NewAction(this, "actionAdd_Selection", "Add Selection to Test Config");
    // OnPointerUpdate enables this action whenever the selection graph has a selection.
    f.actionAdd_Selection->setEnabled(false);
    f.actionLoadConfig = NewAction(this, "actionLoadConfig", "Load From File");
    f.actionSaveConfig = NewAction(this, "actionSaveConfig", "Save To File");
    f.actionCalibrate = NewAction(this, "actionCalibrate", "Calibrate");
    f.actionProcess_Events = NewAction(this, "actionProcess_Events", "Process Events");
    f.actionProcess_Events->setCheckable(true);
    f.actionPreferences = NewAction(this, "actionPreferences", "Preferences");
    f.actionHighRangeOnly = NewAction(this, "actionHighRangeOnly", "High Range Only");
    // TakeCapture reads this check state for each capture.
    f.actionHighRangeOnly->setCheckable(true);

    f.menuBar = new QMenuBar(this);
    f.menuFile = f.menuBar->addMenu(QStringLiteral("File"));
    f.menuFile->addAction(f.actionLoad_Waveform);
    f.menuFile->addAction(f.actionExport);
    f.menuFile->addSeparator();
    f.menuFile->addAction(f.actionExit);
    f.menuConfig = f.menuBar->addMenu(QStringLiteral("Config"));
    f.menuConfig->addAction(f.actionView);
    f.menuConfig->addAction(f.actionAdd_Selection);
    f.menuConfig->addSeparator();
    f.menuConfig->addAction(f.actionCalibrate);
    f.menuConfig->addSeparator();
    f.menuConfig->addAction(f.actionHighRangeOnly);
    f.menuView = f.menuBar->addMenu(QStringLiteral("View"));
    f.menuView->addAction(f.actionProcess_Events);
    f.menuView->addSeparator();
    f.menuView->addAction(f.actionPreferences);
    f.menuHelp = f.menuBar->addMenu(QStringLiteral("Help"));
    f.menuHelp->addAction(f.actionAbout);
    setMenuBar(f.menuBar);
    // Exit goes through close(), so closeEvent's questions about unsaved work are asked.
    connect(f.actionExit, &QAction::triggered, this, &QWidget::close);

    f.centralWidget = new QWidget(this);
    f.centralWidget->setObjectName(QStringLiteral("centralWidget"));
    f.centralLayout = new QVBoxLayout(f.centralWidget);
    f.infoBar = new QWidget(f.centralWidget);
    f.infoBar->setObjectName(QStringLiteral("infoBar"));
    // A plain QWidget paints its style-sheet background only with WA_StyledBackground set, which
    // is done below.
    f.infoBar->setStyleSheet(QStringLiteral("background:#676767;"));
    // These limits bound the height that InfoBarArea::sizeHint reports.
    f.infoBar->setMinimumHeight(132);
    f.infoBar->setMaximumHeight(200);
    f.infoBar->setAttribute(Qt::WA_StyledBackground, true);
    f.infoLayout = new QHBoxLayout(f.infoBar);
    f.infoLayout->addWidget(BuildCaptureBox());
    // The trigger fills this grid later, when the constructor calls Trigger::BuildPanel.
    f.triggerGroup = new QGroupBox(QStringLiteral("Trigger"), f.infoBar);
    f.triggerGroup->setObjectName(QStringLiteral("triggerGroup"));
    f.triggerGrid = new QGridLayout(f.triggerGroup);
    f.triggerGrid->setObjectName(QStringLiteral("triggerGrid"));
    f.infoLayout->addWidget(f.triggerGroup);
    f.infoLayout->addWidget(BuildViewGroup());
    f.infoLayout->addWidget(BuildCursorGroup());
    f.infoLayout->addWidget(BuildPointerGroup());
    f.infoLayout->addStretch(1);

    f.splitter = new GraphSplitter(f.centralWidget);
    f.splitter->setOrientation(Qt::Vertical);
    // No graph row can be dragged down to zero height. Hiding a row goes through the view switches
    // instead.
    f.splitter->setChildrenCollapsible(false);
    // The information bar spans the window above the graphs and the events dock: the dock takes its
    // width from the graphs, never from the bar's controls.
    auto* infoTools = new QToolBar(this);
    infoTools->setObjectName(QStringLiteral("infoToolBar"));
    infoTools->setMovable(false);
    infoTools->setFloatable(false);
    infoTools->setContextMenuPolicy(Qt::PreventContextMenu);  // nothing offers to hide it
    // The toolbar's own menu entry is hidden too, so the bar can never be switched off.
    infoTools->toggleViewAction()->setVisible(false);
    // No frame, margin or spacing around the bar. The toolbar lays itself out again for a new style
    // sheet only once it is polished.
    infoTools->ensurePolished();
    infoTools->setStyleSheet(
        QStringLiteral("QToolBar { border: 0px; margin: 0px; padding: 0px; spacing: 0px; }"));
    // The scroll area sits between the toolbar and the bar, so a window narrower than the controls
    // scrolls them instead of growing wider.
    auto* infoArea = new InfoBarArea(infoTools);
    infoArea->setWidget(f.infoBar);
    infoTools->addWidget(infoArea);
    addToolBar(Qt::TopToolBarArea, infoTools);
    // Stretch 1 gives the splitter all the central widget's height.
    f.centralLayout->addWidget(f.splitter, 1);
    setCentralWidget(f.centralWidget);
    // Connects every on_<objectName>_<signal> slot (the actions, the capture time field and units
    // box, and the view check boxes) to the child with that name. So the names set above must be
    // set before this call.
    QMetaObject::connectSlotsByName(this);
    // The capture button has no on_ slot; kywidgets::ConnectCommand ties it to TakeCapture.
    kywidgets::ConnectCommand(f.captureButton, [this] { TakeCapture(); });
}

QWidget* MainWindow::BuildCaptureBox() {
    Form& f = *m_form;
    auto* box = new QWidget(f.infoBar);
    auto* layout = new QVBoxLayout(box);
    f.captureButton = new QPushButton(QStringLiteral("Capture"), box);
    f.captureButton->setObjectName(QStringLiteral("captureButton"));
    f.captureButton->setMinimumHeight(40);
    // The starting value is 1 in the units box's first entry, seconds, so the first capture length
    // is 1000.
    f.captureTimeLineEdit = new QLineEdit(QStringLiteral("1"), box);
    f.captureTimeLineEdit->setObjectName(QStringLiteral("captureTimeLineEdit"));
    // Three characters match the validator's 0 to 999 range.
    f.captureTimeLineEdit->setMaxLength(3);
    f.captureTimeLineEdit->setAlignment(Qt::AlignRight);
    f.captureTimeLineEdit->setMaximumWidth(50);
    f.captureTimeUnitsCB = new QComboBox(box);
    f.captureTimeUnitsCB->setObjectName(QStringLiteral("captureTimeUnitsCB"));
    // NormalizeCaptureTime, NextCaptureLength and LoadCaptureFile rely on index 0 being seconds
    // and index 1 milliseconds.
    f.captureTimeUnitsCB->addItems({QStringLiteral("sec"), QStringLiteral("ms")});
    f.captureTimeUnitsCB->setCurrentIndex(0);
    auto* time = new QHBoxLayout;
    time->addWidget(f.captureTimeLineEdit);
    time->addWidget(f.captureTimeUnitsCB);
    layout->addWidget(f.captureButton);
    layout->addLayout(time);
    layout->addStretch(1);
    return box;
}

QGroupBox* MainWindow::BuildViewGroup() {
    Form& f = *m_form;
    f.viewGroup = new QGroupBox(QStringLiteral("View"), f.infoBar);
    auto* grid = new QGridLayout(f.viewGroup);
    grid->setVerticalSpacing(2);
    // Every box starts checked, matching the rows and digital lines, which all start visible.
    auto check = [&](const char* name, const char* text, int row, int column) {
        auto* box = new QCheckBox(QString::fromLatin1(text), f.viewGroup);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(true);
        grid->addWidget(box, row, column);
        return box;
    };
    f.viewCaptureGraphCheckBox = check("viewCaptureGraphCheckBox", "Capture Graph", 0, 0);
    f.viewVoltageGraphCheckBox = check("viewVoltageGraphCheckBox", "Voltage Graph", 2, 0);
    f.viewSelectionGraphCheckBox = check("viewSelectionGraphCheckBox", "Selection Graph", 1, 0);
    f.viewDigital1CheckBox = check("viewDigital1CheckBox", "Digital 1", 0, 1);
    f.viewDigital2CheckBox = check("viewDigital2CheckBox", "Digital 2", 1, 1);
    f.viewDigital3CheckBox = check("viewDigital3CheckBox", "Digital 3", 2, 1);
    f.viewDigital4CheckBox = check("viewDigital4CheckBox", "Digital 4", 3, 1);
    return f.viewGroup;
}

QGroupBox* MainWindow::BuildCursorGroup() {
    Form& f = *m_form;
    f.cursorGroup = new QGroupBox(QStringLiteral("Cursor"), f.infoBar);
    f.cursorGroup->setObjectName(QStringLiteral("cursorGroup"));
    auto* grid = new QGridLayout(f.cursorGroup);
    grid->setVerticalSpacing(2);
    // Checkable buttons, which the cursor strip's OnCursorAClicked and OnCursorBClicked handle.
    auto button = [&](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), f.cursorGroup);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        b->setMaximumWidth(40);
        return b;
    };
    f.cursorAPushButton = button("cursorAPushButton", "A");
    f.cursorBPushButton = button("cursorBPushButton", "B");
    f.cursorATime = NewLabel(f.cursorGroup, "cursorATime", "-.-- ms");
    f.cursorBTime = NewLabel(f.cursorGroup, "cursorBTime", "-.-- ms");
    f.cursorTimeDelta = NewLabel(f.cursorGroup, "cursorTimeDelta", kNoTime);
    f.cursorTotal = NewLabel(f.cursorGroup, "cursorTotal", kNoCharge);
    f.cursorAverage = NewLabel(f.cursorGroup, "cursorAverage", kNoCurrent);
    // A minimum width stops the group from changing its width as the texts change length.
    for (QLabel* value : {f.cursorATime, f.cursorBTime, f.cursorTimeDelta, f.cursorTotal, f.cursorAverage})
        value->setMinimumWidth(110);
    grid->addWidget(f.cursorAPushButton, 0, 0);
    grid->addWidget(f.cursorATime, 0, 1);
    grid->addWidget(f.cursorBPushButton, 1, 0);
    grid->addWidget(f.cursorBTime, 1, 1);
    grid->addWidget(NewLabel(f.cursorGroup, nullptr, "| A - B |:"), 0, 2, Qt::AlignRight);
    grid->addWidget(f.cursorTimeDelta, 0, 3);
    grid->addWidget(NewLabel(f.cursorGroup, nullptr, "Total:"), 1, 2, Qt::AlignRight);
    grid->addWidget(f.cursorTotal, 1, 3);
    grid->addWidget(NewLabel(f.cursorGroup, nullptr, "Average:"), 2, 2, Qt::AlignRight);
    grid->addWidget(f.cursorAverage, 2, 3);
    return f.cursorGroup;
}

QGroupBox* MainWindow::BuildPointerGroup() {
    Form& f = *m_form;
    f.pointerGroup = new QGroupBox(QStringLiteral("Pointer"), f.infoBar);
    auto* grid = new QGridLayout(f.pointerGroup);
    grid->setVerticalSpacing(2);
    f.pointerTimeLabel = NewLabel(f.pointerGroup, "pointerTimeLabel", kNoTime);
    f.pointerCurrentLabel = NewLabel(f.pointerGroup, "pointerCurrentLabel", kNoCurrent);
    f.pointerVoltageLabel = NewLabel(f.pointerGroup, "pointerVoltageLabel", kNoVoltage);
    const std::pair<const char*, QLabel*> rows[] = {{"Time:", f.pointerTimeLabel},
                                                    {"Current:", f.pointerCurrentLabel},
                                                    {"Voltage:", f.pointerVoltageLabel}};
    int row = 0;
    for (const auto& r : rows) {
        QLabel* name = NewLabel(f.pointerGroup, nullptr, r.first);
        // The caption and its value both use the smaller 8-point font.
        for (QLabel* label : {name, r.second}) {
            QFont font = label->font();
            font.setPointSize(8);
            label->setFont(font);
        }
        r.second->setMinimumWidth(100);
        grid->addWidget(name, row, 0, Qt::AlignRight);
        grid->addWidget(r.second, row, 1);
        ++row;
    }
    return f.pointerGroup;
}

void MainWindow::BuildGraphs() {
    Form& f = *m_form;
    f.captureGraphBar = new VerticalLabelWidget;
    f.captureGraphBar->setObjectName(QStringLiteral("captureGraphBar"));
    f.captureGraphArea = new CaptureGraphArea;
    f.captureGraphArea->setObjectName(QStringLiteral("captureGraphArea"));
    f.cursorBarArea = new QWidget;
    f.cursorBarArea->setObjectName(QStringLiteral("cursorBarArea"));
    f.cursorBarWidget = new Cursors(f.cursorBarArea);
    f.cursorBarWidget->setObjectName(QStringLiteral("cursorBarWidget"));
    f.cursorBarWidget->setMouseTracking(true);
    auto* cursorLayout = new QHBoxLayout(f.cursorBarArea);
    cursorLayout->setContentsMargins(0, 0, 0, 0);
    cursorLayout->addWidget(f.cursorBarWidget);
    // 30 pixels high, the same height the strip gets in setSizes below.
    f.cursorBarArea->setFixedHeight(30);
    f.selectionGraphBar = new VerticalLabelWidget;
    f.selectionGraphBar->setObjectName(QStringLiteral("selectionGraphBar"));
    f.selectionGraphArea = new SelectionGraphArea;
    f.selectionGraphArea->setObjectName(QStringLiteral("selectionGraphArea"));
    f.selectionGraphArea->setMouseTracking(true);
    f.voltageGraphBar = new VerticalLabelWidget;
    f.voltageGraphBar->setObjectName(QStringLiteral("voltageGraphBar"));
    f.voltageGraph = new KyGraph;
    f.voltageGraph->setObjectName(QStringLiteral("voltageGraph"));
    f.digitalGraphBar = new VerticalLabelWidget;
    f.digitalGraphBar->setObjectName(QStringLiteral("digitalGraphBar"));
    f.digitalGraph = new KyGraph;
    f.digitalGraph->setObjectName(QStringLiteral("digitalGraph"));

    // GraphRow's layout gives the unparented bars and graphs their row as parent, and the row's
    // parent is the splitter.
    f.captureWidget = GraphRow(f.splitter, "captureWidget", f.captureGraphBar, f.captureGraphArea);
    f.selectionWidget = GraphRow(f.splitter, "selectionWidget", f.selectionGraphBar, f.selectionGraphArea);
    f.voltageWidget = GraphRow(f.splitter, "voltageWidget", f.voltageGraphBar, f.voltageGraph);
    f.digitalWidget = GraphRow(f.splitter, "digitalWidget", f.digitalGraphBar, f.digitalGraph);
    f.splitter->addWidget(f.captureWidget);
    f.splitter->addWidget(f.cursorBarArea);
    f.splitter->addWidget(f.selectionWidget);
    f.splitter->addWidget(f.voltageWidget);
    f.splitter->addWidget(f.digitalWidget);
    f.captureGraphBar->SetText(QStringLiteral("Capture"));
    f.selectionGraphBar->SetText(QStringLiteral("Selection"));
    f.voltageGraphBar->SetText(QStringLiteral("Voltage"));
    f.digitalGraphBar->SetText(QStringLiteral("Digital"));

    // The cursor markers line up with the selection graph's plot.
    Cursors* cursors = f.cursorBarWidget;
    // The strip's markers start where the selection graph's plot starts: the width of the left
    // axis plus the title bar's maximum width, because GraphRow leaves no gap between them.
    cursors->m_offset = SelectionGraph()->m_leftAxis->m_rect.width() + f.selectionGraphBar->maximumWidth();
    cursors->m_cursorA->m_stripOffset = cursors->m_offset;
    cursors->m_cursorB->m_stripOffset = cursors->m_offset;
    cursors->m_graph = SelectionGraph();
    // Sizes follow the splitter's order: capture, strip, selection, voltage, digital. Each graph
    // row gets at least the title bar's height. For example, with a bar hint of 200, the capture
    // row gets 200 and the selection row 280.
    const int bar = f.captureGraphBar->sizeHint().height();
    f.splitter->setSizes(
        {std::max(bar, 170), 30, std::max(bar, 280), std::max(bar, 140), std::max(bar, 180)});

    // The title bars' "X" buttons hide their graph.
    connect(f.captureGraphBar->m_closeButton, &QPushButton::clicked, this,
            [this] { on_viewCaptureGraphCheckBox_clicked(false); });
    connect(f.selectionGraphBar->m_closeButton, &QPushButton::clicked, this,
            [this] { on_viewSelectionGraphCheckBox_clicked(false); });
    connect(f.voltageGraphBar->m_closeButton, &QPushButton::clicked, this,
            [this] { on_viewVoltageGraphCheckBox_clicked(false); });
    connect(f.digitalGraphBar->m_closeButton, &QPushButton::clicked, this,
            [this] { OnViewDigitalGraphCheckBoxClicked(false); });

    // The series over the engine's containers.
    CurrentSeries* current = m_capture->GetCurrentSeries();
    m_captureMaximum = new Series(current->m_maximum, Qt::yellow);
    m_captureAverage = new Series(current->m_average, Qt::white);
    m_captureRaw = new Series(current, Qt::gray);
    m_captureRaw->m_visible = false;
    m_selectionSeries = new Series(current, Qt::yellow);
    m_voltageSeries = new Series(m_capture->GetVoltageSeries(), Qt::red);
    const QColor colours[4] = {Qt::red, Qt::green, QColor(255, 165, 0), QColor(0, 128, 192)};
    for (int line = 0; line < 4; ++line)
        m_digitalSeries[line] =
            new DigitalSeries(m_capture->GetDigitalSeries(), colours[line],
                              static_cast<unsigned char>(1 << line), m_settings->GetDigitalLabel(line));
    CaptureGraph()->AddSeries(m_captureMaximum, 1);
    CaptureGraph()->AddSeries(m_captureAverage, 1);
    CaptureGraph()->AddSeries(m_captureRaw, 1);
    SelectionGraph()->AddSeries(m_selectionSeries, 1);
    f.voltageGraph->AddSeries(m_voltageSeries, 1);
    for (DigitalSeries* series : m_digitalSeries)
        f.digitalGraph->AddDigitalSeries(series);
}

void MainWindow::ConnectGraphs() {
    Form& f = *m_form;
    using ViewChange = void (KyGraph::*)(int, int, int, int, bool);
    const ViewChange signalViewChange = &KyGraph::SignalViewChange;
    const ViewChange updateHighlight = &KyGraph::UpdateHighlight;
    // Each of the three lower graphs is connected to both of the other two. A pointer move or view
    // change in any of them shows up in the rest, and also as a highlight on the capture graph.
    KyGraph* lower[3] = {SelectionGraph(), f.voltageGraph, f.digitalGraph};
    for (KyGraph* from : lower) {
        for (KyGraph* to : lower) {
            if (to == from)
                continue;
            connect(from, &KyGraph::SignalMouseMoveEvent, to, &KyGraph::OnMouseMoveEvent);
            connect(from, signalViewChange, to, updateHighlight);
        }
        connect(from, signalViewChange, CaptureGraph(), updateHighlight);
        connect(from, &KyGraph::SignalCursorUpdate, f.cursorBarWidget, &Cursors::OnCursorUpdate);
        connect(from, &KyGraph::SignalCursorUpdate, this, &MainWindow::OnCursorUpdate);
        // Dragging a cursor icon on the strip moves that cursor in all three lower graphs.
        connect(f.cursorBarWidget, &Cursors::SignalCursorIconMove, from, &KyGraph::OnCursorIconMove);
        from->m_cursors = f.cursorBarWidget;
        // eventFilter sees the pointer enter and leave each lower graph.
        from->installEventFilter(this);  // the pointer entering and leaving
    }
    // Choosing a range on the capture graph sets the selection graph's view.
    connect(CaptureGraph(), QOverload<int, int, bool, bool>::of(&KyGraph::SignalSetView), SelectionGraph(),
            QOverload<int, int, bool, bool>::of(&KyGraph::SetView));
    connect(SelectionGraph(), &KyGraph::SignalPointerUpdate, this, &MainWindow::OnPointerUpdate);
    connect(f.cursorAPushButton, &QPushButton::clicked, f.cursorBarWidget, &Cursors::OnCursorAClicked);
    connect(f.cursorBPushButton, &QPushButton::clicked, f.cursorBarWidget, &Cursors::OnCursorBClicked);
    // The strip follows the selection graph's view, so its markers line up with the plot.
    connect(SelectionGraph(), &KyGraph::SignalViewChange, f.cursorBarWidget, &Cursors::OnViewChange);
    connect(f.cursorBarWidget, &Cursors::SignalCursorUpdate, this, &MainWindow::OnCursorUpdate);

    for (KyGraph* graph : {f.voltageGraph, f.digitalGraph}) {
        graph->m_xAxis->m_title = QStringLiteral("Time [msec]");
        graph->m_xAxis->m_scale = 0.001f;
        graph->m_selectionShown = false;
    }
    f.voltageGraph->m_leftAxis->m_title = QStringLiteral("V");
    f.voltageGraph->m_leftAxis->m_scale = 0.001f;
    // The voltage domain and axis run from 0 to 5000 in mV, the same unit SetFixedVoltageRange
    // uses for its top.
    f.voltageGraph->m_leftDomain->m_zeroClamp = true;
    f.voltageGraph->m_leftDomain->SetRange(0, 5000);
    f.voltageGraph->m_leftDomain->SetAxisRange(0, 5000);
    f.voltageGraph->m_leftDomain->m_mode = YDomain::Decade;
    f.digitalGraph->m_leftAxis->m_labelsShown = false;
}

bool MainWindow::eventFilter(QObject* object, QEvent* event) {
    // Leaving clears only the pointer texts. The Add Selection command keeps its state.
    if (event->type() == QEvent::Leave) {
        ClearPointerTexts();
    } else if (event->type() == QEvent::Enter) {
        // The selection graph learns of a move only where its x changes (also from the graphs below
        // it): entering at the x it last saw reads that sample again.
        int x = SelectionGraph()->PointerX();
        // A negative x means the graph has seen no pointer position.
        if (x >= 0) {
            const int at = x;
            OnPointerUpdate(at, SelectionGraph()->IndexAtX(x));
        }
    }
    return QMainWindow::eventFilter(object, event);
}

KyGraph* MainWindow::CaptureGraph() const {
    // Each graph lives inside its area widget, which also carries the measurement panel.
    return m_form->captureGraphArea->m_graph;
}

KyGraph* MainWindow::SelectionGraph() const {
    return m_form->selectionGraphArea->m_graph;
}

// --- settings ----------------------------------------------------------------------------------

void MainWindow::ApplySettings(bool reapply) {
    KyGraph* voltage = m_form->voltageGraph;
    // The selection and voltage scale modes and the voltage range come from the settings on every
    // apply.
    SelectionGraph()->m_leftDomain->m_mode = m_settings->GetSelectionScaleType();
    voltage->m_leftDomain->m_mode = m_settings->GetVoltageScaleType();
    m_capture->SetVoltageRange(m_settings->GetVoltageRange());
    if (m_settings->GetVoltageScaleType() == YDomain::Fixed)
        SetFixedVoltageRange();
    for (int line = 0; line < 4; ++line)
        m_digitalSeries[line]->m_name = m_settings->GetDigitalLabel(line);
    m_form->digitalGraph->InvalidateSeriesLayer();
    m_form->digitalGraph->update();
    // A reapply sets each graph's own current view again, with its new modes, but only when the
    // selection series has valid data.
    if (reapply && m_selectionSeries->m_data && m_selectionSeries->m_data->IsValid()) {
        for (KyGraph* graph : {SelectionGraph(), voltage})
            graph->SetView(graph->m_viewStart, graph->m_viewEnd, true, true);
    }
}

void MainWindow::SetFixedVoltageRange() {
    // Example: range setting 0 gives a top of 5000 mV; with a scale of 1.25 mV per count the
    // domain becomes 0 to 4000 counts while the axis shows 0 to 5000. Without a held capture, or
    // with a zero, negative or non-finite scale, 4096 counts are used.
    const int top = m_settings->GetVoltageRange() == 0 ? 5000 : 10000;  // mV
    const double scale = m_capture->GetVoltageScale();                  // mV per count
    int counts = 4096;
    if (m_capture->IsHeld() && std::isfinite(scale) && scale > 0)
        counts = int(std::clamp(std::round(top / scale), 1.0, double(INT_MAX)));
    YDomain* domain = m_form->voltageGraph->m_leftDomain;
    domain->SetRange(0, counts);
    domain->SetAxisRange(0, float(top));
}

void MainWindow::OnSettingsUpdate() {
    ApplySettings(true);
}

// --- capture -----------------------------------------------------------------------------------

void MainWindow::NormalizeCaptureTime() {
    // Text that does not parse counts as 0. For example, "abc" or "0" becomes 1, and a value above
    // the unit's maximum is cut to that maximum. The field is rewritten only when the value
    // changed.
    QLineEdit* edit = m_form->captureTimeLineEdit;
    bool ok = false;
    int value = edit->text().toInt(&ok);
    if (!ok)
        value = 0;
    int t = std::min(value, m_form->captureTimeUnitsCB->currentIndex() == 1 ? kMaxMilliseconds : kMaxSeconds);
    if (t <= 0)
        t = 1;
    if (t != value || !ok)
        edit->setText(QString::number(t));
}

int MainWindow::NextCaptureLength() const {
    // Milliseconds are used as they are, and seconds are multiplied by 1000. Example: "3" with sec
    // gives 3000, and "1" with ms gives 1, or 2 while a trigger is set.
    const int t = std::max(m_form->captureTimeLineEdit->text().toInt(), 1);
    const int length = m_form->captureTimeUnitsCB->currentIndex() == 1 ? t : t * 1000;
    if (length == 1 && m_capture->GetTrigger()->GetType() != Trigger::kDisabled)
        return 2;  // one block before the trigger and one after it
    return length;
}

bool MainWindow::SetNextCaptureLength() {
    // Returns false while m_capture is null.
    if (!m_capture)
        return false;  // the window is being built
    try {
        // The engine may refuse the length by throwing. The box shows why, and false stops
        // TakeCapture before it starts.
        m_capture->SetCaptureLength(NextCaptureLength(), true);
        return true;
    } catch (const KyException& e) {
        kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(e.What()));
        return false;
    }
}

void MainWindow::on_captureTimeLineEdit_editingFinished() {
    // Normalized first, so the engine gets the value the field shows.
    NormalizeCaptureTime();
    SetNextCaptureLength();
}

void MainWindow::on_captureTimeUnitsCB_currentIndexChanged(int) {
    NormalizeCaptureTime();
    SetNextCaptureLength();
}

void MainWindow::TakeCapture() {
    // A hand-off that comes during the capture waits until the capture is shown and marked as
    // not saved (or the capture before it is shown again as it was): its question is about that.
    const Job job(this);
    NormalizeCaptureTime();
    if (!SetNextCaptureLength())
        return;
    m_capture->SetHighRangeOnly(m_form->actionHighRangeOnly->isChecked());
    if (m_capture->IsHeld()) {
        // The view is stored relative to the trigger, so that OnCaptureComplete can show the same
        // stretch around the new capture's trigger. Example: view 1500 to 2499 with offset 1000 is
        // stored as 500 to 1499.
        m_viewStart = SelectionGraph()->m_viewStart - m_capture->GetTriggerOffset();
        m_viewEnd = SelectionGraph()->m_viewEnd - m_capture->GetTriggerOffset();
    } else {
        // With nothing held, the next capture opens on samples 0 to 999.
        m_viewStart = 0;
        m_viewEnd = 999;
    }
    // The current title is kept so it can be shown again if the held capture stays.
    const QString title = windowTitle();
    setWindowTitle(QString::fromLatin1(kTitle));
    const bool accepted = m_captureProgress->exec() == QDialog::Accepted;
    if (m_capture->KeptHeldCapture()) {
        // Stopped or failed before its first block: the capture held before is shown again as it
        // was left, with its title, views, read-outs and events.
        setWindowTitle(title);
        for (KyGraph* graph : {CaptureGraph(), SelectionGraph(), m_form->voltageGraph, m_form->digitalGraph})
            graph->update();
    } else {
        // A capture that ends holding nothing does not count as unsaved.
        m_unsavedCapture = m_capture->IsHeld();
        OnCaptureComplete();
    }
    // The error box comes after the window shows its new state, with the engine's last message.
    if (!accepted)
        kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Error"), m_capture->GetLastMessage());
}

void MainWindow::OnCaptureComplete() {
    m_events->ClearEvents();
    // An empty text hides the status line.
    ShowStatus(QString());  // what it said was about the capture before
    if (!m_capture->IsHeld()) {
        ShowNoCapture();
        return;
    }
    KyGraph* voltage = m_form->voltageGraph;
    for (KyGraph* graph : {CaptureGraph(), SelectionGraph(), voltage, m_form->digitalGraph})
        graph->m_viewStart = -1;
    // The half range is 5 divided by the current scale, times 200 for high range only. Example: a
    // scale of 0.5 gives 10, or 2000 in high range only.
    const double minimumCurrent =
        5.0 / m_capture->GetCurrentScale() * (m_capture->GetHighRangeOnly() ? 200 : 1);
    CaptureGraph()->m_leftDomain->SetMinimumHalfRange(int(minimumCurrent));
    SelectionGraph()->m_leftDomain->SetMinimumHalfRange(int(minimumCurrent));
    voltage->m_leftDomain->SetMinimumHalfRange(int(8.0 / m_capture->GetVoltageScale()));
    const int blocks = m_capture->GetCapturedLength();
    // The capture graph shows every captured block, from 0 to blocks - 1.
    CaptureGraph()->SetView(0, blocks - 1, true, false);
    if (voltage->m_leftDomain->m_mode == YDomain::Fixed)
        SetFixedVoltageRange();
    else
        voltage->m_leftDomain->SetRange(0, 4095);  // the autoscale of the view below takes over
    // Start -1 clears any selection left from the previous capture.
    SelectionGraph()->SetSelection(-1, 0);
    // Example: a stored 500 to 1499 with a new trigger offset of 2000 gives 2500 to 3499. If that
    // starts below 0 or ends past the last sample, the view falls back to 0 to 999.
    int start = m_viewStart + m_capture->GetTriggerOffset();
    int end = m_viewEnd + m_capture->GetTriggerOffset();
    if (start < 0 || int64_t(end) >= m_capture->GetCapturedSamples()) {
        start = 0;
        end = 999;
    }
    SelectionGraph()->SetView(start, end, true, false);
    // The cursors stay where they were; their read-out now measures this capture.
    const Cursors* cursors = m_form->cursorBarWidget;
    const int a = cursors->m_cursorA->m_index, b = cursors->m_cursorB->m_index;
    if (a < 0 && b < 0)
        ShowTexts(m_startLook->cursorTexts);  // none placed: nothing to measure
    else
        OnCursorUpdate(a, b);
}

void MainWindow::ShowNoCapture() {
    // Writes back every field the constructor recorded, through the axis and domain setters, and
    // redraws each series layer.
    for (const StartLook::Graph& look : m_startLook->graphs) {
        KyGraph* graph = look.graph;
        graph->m_viewStart = look.viewStart;
        graph->m_viewEnd = look.viewEnd;
        graph->m_xAxis->SetMinimum(look.xMinimum);
        graph->m_xAxis->SetMaximum(look.xMaximum);
        graph->m_leftAxis->SetMinimum(look.yMinimum);
        graph->m_leftAxis->SetMaximum(look.yMaximum);
        graph->m_leftAxis->m_scale = look.yScale;
        graph->m_leftAxis->m_title = look.yTitle;
        graph->m_leftDomain->SetRange(look.rangeMinimum, look.rangeMaximum);
        graph->m_selectionStart = look.selectionStart;
        graph->m_selectionEnd = look.selectionEnd;
        graph->InvalidateSeriesLayer();
        graph->update();
    }
    m_form->cursorBarWidget->m_viewStart = m_startLook->stripViewStart;
    m_form->cursorBarWidget->m_viewEnd = m_startLook->stripViewEnd;
    m_form->cursorBarWidget->update();
    ShowTexts(m_startLook->cursorTexts);
    ShowTexts(m_startLook->texts);
    // Also disables Add Selection, since no selection is left to add.
    ClearPointerReadOut();
    // Run after the restore, because the snapshot holds the voltage range from when the window was
    // built, and the settings may have changed since.
    ApplySettings(false);  // the voltage range of the settings as they are now
}

void MainWindow::OnUpdateSeriesData() {
    // Each series is pointed again at the container the engine holds now, including all four
    // digital lines, which share one container.
    CurrentSeries* current = m_capture->GetCurrentSeries();
    m_captureMaximum->m_data = current->m_maximum;
    m_captureAverage->m_data = current->m_average;
    m_captureRaw->m_data = current;
    m_selectionSeries->m_data = current;
    m_voltageSeries->m_data = m_capture->GetVoltageSeries();
    for (DigitalSeries* series : m_digitalSeries)
        series->m_data = m_capture->GetDigitalSeries();
}

// --- read-outs ---------------------------------------------------------------------------------

void MainWindow::ClearPointerTexts() {
    // Used when the pointer leaves a graph. ClearPointerReadOut also disables Add Selection.
    m_form->pointerCurrentLabel->setText(QString::fromLatin1(kNoCurrent));
    m_form->pointerVoltageLabel->setText(QString::fromLatin1(kNoVoltage));
    m_form->pointerTimeLabel->setText(QString::fromLatin1(kNoTime));
}

void MainWindow::ClearPointerReadOut() {
    ClearPointerTexts();
    m_form->actionAdd_Selection->setEnabled(false);
}

void MainWindow::OnPointerUpdate(int x, int index) {
    // Any index outside the captured samples, or no held capture, clears the read-out and disables
    // Add Selection.
    if (!m_capture->IsHeld() || index < 0 || index >= m_capture->GetCapturedSamples()) {
        ClearPointerReadOut();
        return;
    }
    // A negative x comes from eventFilter's replay only if the graph reports it. The selection
    // state still decides the command.
    if (x < 0) {
        // No pointer over the graph: the selection's command follows the selection all the same.
        ClearPointerTexts();
        m_form->actionAdd_Selection->setEnabled(SelectionGraph()->HasSelection());
        return;
    }
    const int32_t current = m_capture->GetCurrentSeries()->m_data[index];
    const int32_t voltage = m_capture->GetVoltageSeries()->m_data[index];
    m_form->pointerCurrentLabel->setText(Text(FormatCurrent, current * m_capture->GetCurrentScale()));
    // The voltage scale is in mV per count, so dividing by 1000 gives volts. Example: 2000 counts
    // at 1.25 mV makes 2500 mV, shown as 2.5.
    m_form->pointerVoltageLabel->setText(Text(FormatVoltage, voltage * m_capture->GetVoltageScale() / 1000));
    m_form->pointerTimeLabel->setText(Text(FormatTime, int32_t(index)));
    m_form->actionAdd_Selection->setEnabled(SelectionGraph()->HasSelection());
}

void MainWindow::OnCursorUpdate(int a, int b) {
    // With nothing held, the labels keep what they show.
    if (!m_capture->IsHeld())
        return;
    const int64_t samples = m_capture->GetCapturedSamples();
    auto inside = [samples](int index) { return index >= 0 && index < samples; };
    auto time = [&](int index) {
        return inside(index) ? Text(FormatTime, int32_t(index)) : QString::fromLatin1(kNoTime);
    };
    m_form->cursorATime->setText(time(a));
    m_form->cursorBTime->setText(time(b));
    // When either cursor lies outside the captured samples, its time shows as the empty text and
    // the three measurements show their empty texts.
    if (!inside(a) || !inside(b)) {
        m_form->cursorTimeDelta->setText(QString::fromLatin1(kNoTime));
        m_form->cursorTotal->setText(QString::fromLatin1(kNoCharge));
        m_form->cursorAverage->setText(QString::fromLatin1(kNoCurrent));
        return;
    }
    // Example: a = 300 and b = 100 give lo 100, hi 300 and delta 200. The integral runs over
    // samples 100 to 299, and the average is charge / 200 * 1000000. When the cursors coincide,
    // delta is 0 and the average is 0, with no division.
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int delta = hi - lo;
    const double charge = m_capture->GetCurrentSeries()->GetIntegral(lo, hi - 1);
    const double average = delta > 0 ? charge / delta * 1000000.0 : 0.0;
    m_form->cursorTimeDelta->setText(Text(FormatTime, int32_t(delta)));
    m_form->cursorTotal->setText(Text(FormatCharge, charge));
    m_form->cursorAverage->setText(Text(FormatCurrent, average));
}

// --- graph switches ----------------------------------------------------------------------------

void MainWindow::on_viewCaptureGraphCheckBox_clicked(bool checked) {
    // Called both by the check box and, with false, by the title bar's close button, so the box is
    // set to match as well.
    m_form->captureWidget->setVisible(checked);
    m_form->viewCaptureGraphCheckBox->setChecked(checked);
}

void MainWindow::on_viewSelectionGraphCheckBox_clicked(bool checked) {
    m_form->selectionWidget->setVisible(checked);
    m_form->viewSelectionGraphCheckBox->setChecked(checked);
}

void MainWindow::on_viewVoltageGraphCheckBox_clicked(bool checked) {
    m_form->voltageWidget->setVisible(checked);
    m_form->viewVoltageGraphCheckBox->setChecked(checked);
}

void MainWindow::SetDigitalLine(int line, bool visible) {
    // Index 0 to 3 picks both the series and its check box.
    QCheckBox* boxes[4] = {m_form->viewDigital1CheckBox, m_form->viewDigital2CheckBox,
                           m_form->viewDigital3CheckBox, m_form->viewDigital4CheckBox};
    m_digitalSeries[line]->m_visible = visible;
    boxes[line]->setChecked(visible);
}

void MainWindow::on_viewDigital1CheckBox_clicked(bool checked) {
    SetDigitalLine(0, checked);
    UpdateDigitalGraphVisibility();
}

void MainWindow::on_viewDigital2CheckBox_clicked(bool checked) {
    SetDigitalLine(1, checked);
    UpdateDigitalGraphVisibility();
}

void MainWindow::on_viewDigital3CheckBox_clicked(bool checked) {
    SetDigitalLine(2, checked);
    UpdateDigitalGraphVisibility();
}

void MainWindow::on_viewDigital4CheckBox_clicked(bool checked) {
    SetDigitalLine(3, checked);
    UpdateDigitalGraphVisibility();
}

// The digital title bar's close button hides all four lines at once.
void MainWindow::OnViewDigitalGraphCheckBoxClicked(bool checked) {
    for (int line = 0; line < 4; ++line)
        SetDigitalLine(line, checked);
    UpdateDigitalGraphVisibility();
}

void MainWindow::UpdateDigitalGraphVisibility() {
    // The digital row stays visible while any line is visible. Unchecking all four hides it, and
    // checking one shows it again.
    bool any = false;
    for (DigitalSeries* series : m_digitalSeries)
        any = any || series->m_visible;
    m_form->digitalWidget->setVisible(any);
    m_form->digitalGraph->InvalidateSeriesLayer();
    m_form->digitalGraph->update();
}

// --- files, dialogs ----------------------------------------------------------------------------

bool MainWindow::IsBusy() const {
    // Busy means an open Job, a running capture, or any modal widget, including a message box or
    // the export dialog.
    return m_jobs > 0 || m_capture->IsCapturing() || QApplication::activeModalWidget() != nullptr;
}

void MainWindow::TriggerFileLoad(const QString& path) {
    // The request waits in PendingFileLoad, whose Load signal reaches OnHandOff.
    m_pendingLoad->Request(path);
}

void MainWindow::LoadCaptureFile(const QString& path) {
    const Job job(this);
    try {
        // The window changes only when the load succeeds and leaves a capture held. A loaded file
        // counts as saved.
        if (m_capture->LoadFile(path.toUtf8().toStdString()) && m_capture->IsHeld()) {
            m_unsavedCapture = false;
            setWindowTitle(QString::fromLatin1(kTitle) + QStringLiteral(" - ") + path);
            OnCaptureComplete();
            const int blocks = m_capture->GetCapturedLength();
            // Example: 2500 blocks give "2" in seconds, and 750 blocks give "750" in ms.
            const bool seconds = blocks >= 1000;
            m_form->captureTimeLineEdit->setText(QString::number(seconds ? blocks / 1000 : blocks));
            m_form->captureTimeUnitsCB->setCurrentIndex(seconds ? 0 : 1);
            // The next capture is as long as the time field says (the trigger's position with it).
            SetNextCaptureLength();
        }
    } catch (const std::exception& e) {
        // Any load failure is shown in a "File Error" box, without changing the title or the
        // views.
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("File Error"), QString::fromUtf8(e.what()));
    }
}

bool MainWindow::HasUnsavedCapture() const {
    // The flag alone is not enough: with nothing held, nothing is lost.
    return m_unsavedCapture && m_capture->IsHeld();
}

bool MainWindow::MayDiscardCapture(const QString& title, const QString& question) {
    // Without an unsaved capture, it returns true without asking.
    if (!HasUnsavedCapture())
        return true;
    return kyapp::ShowMessage(QMessageBox::Question, title,
                              QStringLiteral("The capture has not been saved.  ") + question,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::OnHandOff(const QString& path) {
    // The Job keeps a further request waiting through this question and the load.
    const Job job(this);
    if (!MayDiscardCapture(QStringLiteral("Discard Capture?"), OpenQuestion(path))) {
        // A refused hand-off is noted in the status line, since no dialog was opened for it.
        ShowStatus(QStringLiteral("Not opened: '%1' (the capture shown has not been saved)").arg(path));
        return;
    }
    LoadCaptureFile(path);
}

void MainWindow::ShowStatus(const QString& text) {
    // The label is made on the first non-empty text. An empty text before that does nothing, so
    // the window opens without a status bar.
    if (!m_statusLabel) {
        if (text.isEmpty())
            return;  // the window opens without a status line
        m_statusLabel = new QLabel(this);
        m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
        m_statusLabel->setTextFormat(Qt::PlainText);
        // A long path neither widens the window nor wraps: it is cut at the window's edge.
        m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusBar()->addWidget(m_statusLabel, 1);
    }
    m_statusLabel->setText(text);
    // An empty text hides the whole status bar.
    statusBar()->setVisible(!text.isEmpty());
}

void MainWindow::on_actionLoad_Waveform_triggered() {
    // The Job keeps a pipe request waiting while the file dialog and the question are open.
    const Job job(this);
    const QString path =
        kyapp::GetOpenFileName(nullptr, QStringLiteral("Load Waveform"), m_settings->GetWaveformDir(),
                               QStringLiteral("Capture Files (*.cap)"));
    if (path.isEmpty() || !MayDiscardCapture(QStringLiteral("Discard Capture?"), OpenQuestion(path)))
        return;
    // The folder is remembered before the load, so it is kept even if the load fails.
    m_settings->SetWaveformDir(path.left(path.lastIndexOf(QLatin1Char('/'))));
    LoadCaptureFile(path);
}

void MainWindow::on_actionExport_triggered() {
    const Job job(this);  // a capture saved is marked saved before a hand-off asks
    // With nothing held, the dialog is never opened.
    if (!m_capture->IsHeld()) {
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("Export"),
                           QStringLiteral("No capture available to export"));
        return;
    }
    // exec makes the dialog modal, so IsBusy stays true until it closes.
    m_exportDialog->exec();
}

void MainWindow::on_actionAdd_Selection_triggered() {
    const Job job(this);
    if (!m_capture->IsHeld() || !SelectionGraph()->HasSelection()) {
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("Error"),
                           QStringLiteral("No selection has been made."));
        return;
    }
    int start = 0, length = 0;
    // The length counts samples. Example: start 100 with length 50 integrates samples 100 to 149.
    SelectionGraph()->GetSelection(start, length);
    if (length < 1)
        return;
    const double charge = m_selectionSeries->m_data->GetIntegral(start, start + length - 1);
    // The charge is added to the test config, and the dialog then opens showing it.
    m_configDialog->AddCategoryFromEvent(length, charge);
    m_configDialog->exec();
}

void MainWindow::on_actionView_triggered() {
    const Job job(this);
    m_configDialog->exec();
}

void MainWindow::on_actionCalibrate_triggered() {
    const Job job(this);
    m_calDialog->exec();
}

void MainWindow::on_actionPreferences_triggered() {
    const Job job(this);  // the settings reach the graphs before a hand-off shows a file
    m_viewPreferences->exec();
    // Applied after the dialog closes, whatever the user chose, so the graphs reflect the settings
    // as they are now.
    ApplySettings(true);
}

void MainWindow::on_actionAbout_triggered() {
    // Shown without exec and without a Job, so it never delays a pipe request by itself.
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MainWindow::EndOnSignal(int) {
    // A second signal while the window is already ending is ignored.
    if (m_endingOnSignal)
        return;
    m_endingOnSignal = true;
    kyapp::SetUnattended(true);  // also answers the boxes open now
    ContinueEnding();
}

void MainWindow::ContinueEnding() {
    // Each pass handles one thing: the topmost modal dialog is dismissed, or, when none is left,
    // the window tries to close. The timer then calls again, until a close() returns true.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Each ends as its Cancel does, and its own code runs on; the close waits for it.
        if (modal == m_captureProgress)
            m_captureProgress->on_cancelButton_clicked();  // the engine stops the device's transfer
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();  // an export waits for its worker, which removes its file
        else
            modal->close();
    } else if (!m_closing && !m_capture->IsCapturing() && close()) {
        return;
    }
    QTimer::singleShot(kEndingStepMs, this, &MainWindow::ContinueEnding);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // m_closing is true only while this handler runs, and the rollback resets it on every return.
    const QScopedValueRollback<bool> closing(m_closing, true);
    try {
        // The settings are saved on every close attempt, even one that is then refused.
        m_settings->Save();
    } catch (const std::exception& e) {
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
    if (m_endingOnSignal) {
        event->accept();  // nobody is there to answer: what was not saved is dropped
        return;
    }
    // The test config is asked about before the capture, and either refusal keeps the window open.
    if (m_configDialog->HasUnsavedChanges() &&
        kyapp::ShowMessage(
            QMessageBox::Question, QStringLiteral("Exit?"),
            QStringLiteral("You have unsaved test config changes.  Do you want to discard and exit?"),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    if (!MayDiscardCapture(QStringLiteral("Exit?"), QStringLiteral("Do you want to discard it and exit?"))) {
        event->ignore();
        return;
    }
    event->accept();
}

void EndOnTerminationSignals(kyapp::TerminationWatch* watch, MainWindow* window) {
    // The signal watch reaches the window only through EndOnSignal.
    QObject::connect(watch, &kyapp::TerminationWatch::Requested, window, &MainWindow::EndOnSignal);
}

}  // namespace brisolent
