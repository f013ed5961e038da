#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <exception>

#include "appcommon/dialogs.h"
#include "appcommon/look.h"
#include "capture.h"
#include "device/errors.h"
#include "graph/axis.h"
#include "graph/block_series.h"
#include "graph/capture_graph.h"
#include "graph/current_series.h"
#include "graph/cursors.h"
#include "graph/graph_splitter.h"
#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/vertical_label.h"
#include "graph/y_domain.h"
#include "pipe_server.h"
#include "settings.h"
#include "view_preferences_dialog.h"

namespace brisolent {
namespace {

const char kTitle[] = "Brisolent";

// A graph with its title bar on the left.
QWidget* GraphRow(QWidget* parent, const char* name, VerticalLabelWidget* bar, QWidget* graph) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto* box = new QHBoxLayout(row);
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(bar);
    box->addWidget(graph);
    return row;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow("BrisolentPipe", parent) {}

MainWindow::MainWindow(const std::string& pipeName, QWidget* parent) : QMainWindow(parent), m_form(new Form) {
    kyapp::ApplyDarkLook(kyapp::Look::CaptureProgram);
    BuildForm();
    m_settings = new Settings;
    m_settings->Load();
    m_form->infoLayout->setContentsMargins(0, 0, 0, 0);
    m_form->centralLayout->setContentsMargins(0, 0, 0, 0);

    m_capture = new Capture(this);
    connect(m_capture, &Capture::UpdateSeriesData, this, &MainWindow::OnUpdateSeriesData);
    m_capture->GetTrigger()->BuildPanel(m_form->triggerGrid, m_form->triggerGroup);
    m_capture->GetTrigger()->ReadPanel();
    m_capture->KyThread::Start();

    m_viewPreferences = new ViewPreferencesDialog(m_settings, this);
    BuildGraphs();
    ConnectGraphs();
    ApplySettings(false);
    connect(m_settings, &Settings::SignalSettingsUpdate, this, &MainWindow::OnSettingsUpdate);
    for (KyGraph* graph : {CaptureGraph(), SelectionGraph(), m_form->voltageGraph, m_form->digitalGraph})
        graph->update();

    // Pipe requests wait while the program is busy; a completed capture frees it at once.
    m_pendingLoad = new PendingFileLoad([this] { return IsBusy(); }, this);
    connect(m_pendingLoad, &PendingFileLoad::Load, this, &MainWindow::LoadCaptureFile);
    connect(m_capture, &Capture::CaptureComplete, m_pendingLoad, &PendingFileLoad::Retry,
            Qt::QueuedConnection);
    m_pipeServer = new PipeServer(pipeName);
    connect(m_pipeServer, &PipeServer::TriggerFileLoad, this, &MainWindow::TriggerFileLoad);
}

MainWindow::~MainWindow() {
    delete m_captureMaximum;
    delete m_captureAverage;
    delete m_captureRaw;
    delete m_selectionSeries;
    delete m_voltageSeries;
    m_capture->StopThread();
    // The graphs draw from the engine's containers: they go before it.
    delete m_form->splitter;
    for (DigitalSeries* series : m_digitalSeries)
        delete series;
    delete m_capture;
    delete m_form;
    delete m_pipeServer;
    delete m_settings;
}

void MainWindow::BuildForm() {
    Form& f = *m_form;
    setWindowTitle(QString::fromLatin1(kTitle));
    resize(1433, 1004);

    f.actionLoad_Waveform = new QAction(QStringLiteral("Load Waveform"), this);
    f.actionLoad_Waveform->setObjectName(QStringLiteral("actionLoad_Waveform"));
    f.actionExit = new QAction(QStringLiteral("Exit"), this);
    f.actionExit->setObjectName(QStringLiteral("actionExit"));
    f.actionPreferences = new QAction(QStringLiteral("Preferences"), this);
    f.actionPreferences->setObjectName(QStringLiteral("actionPreferences"));
    f.menuBar = new QMenuBar(this);
    f.menuFile = f.menuBar->addMenu(QStringLiteral("File"));
    f.menuFile->addAction(f.actionLoad_Waveform);
    f.menuFile->addSeparator();
    f.menuFile->addAction(f.actionExit);
    f.menuView = f.menuBar->addMenu(QStringLiteral("View"));
    f.menuView->addAction(f.actionPreferences);
    setMenuBar(f.menuBar);
    connect(f.actionExit, &QAction::triggered, this, &QWidget::close);

    f.centralWidget = new QWidget(this);
    f.centralLayout = new QVBoxLayout(f.centralWidget);
    f.infoBar = new QWidget(f.centralWidget);
    f.infoBar->setObjectName(QStringLiteral("infoBar"));
    f.infoBar->setStyleSheet(QStringLiteral("background:#676767;"));
    f.infoBar->setMinimumHeight(132);
    f.infoBar->setMaximumHeight(200);
    f.infoBar->setAttribute(Qt::WA_StyledBackground, true);
    f.infoLayout = new QHBoxLayout(f.infoBar);
    f.triggerGroup = new QGroupBox(QStringLiteral("Trigger"), f.infoBar);
    f.triggerGroup->setObjectName(QStringLiteral("triggerGroup"));
    f.triggerGrid = new QGridLayout(f.triggerGroup);
    f.triggerGrid->setObjectName(QStringLiteral("triggerGrid"));
    f.infoLayout->addWidget(f.triggerGroup);
    f.infoLayout->addStretch(1);

    f.splitter = new GraphSplitter(f.centralWidget);
    f.splitter->setOrientation(Qt::Vertical);
    f.splitter->setChildrenCollapsible(false);
    f.centralLayout->addWidget(f.infoBar);
    f.centralLayout->addWidget(f.splitter, 1);
    setCentralWidget(f.centralWidget);
    QMetaObject::connectSlotsByName(this);
}

void MainWindow::BuildGraphs() {
    Form& f = *m_form;
    f.captureGraphBar = new VerticalLabelWidget;
    f.captureGraphArea = new CaptureGraphArea;
    f.cursorBarArea = new QWidget;
    f.cursorBarArea->setObjectName(QStringLiteral("cursorBarArea"));
    f.cursorBarWidget = new Cursors(f.cursorBarArea);
    f.cursorBarWidget->setMouseTracking(true);
    auto* cursorLayout = new QHBoxLayout(f.cursorBarArea);
    cursorLayout->setContentsMargins(0, 0, 0, 0);
    cursorLayout->addWidget(f.cursorBarWidget);
    f.cursorBarArea->setFixedHeight(30);
    f.selectionGraphBar = new VerticalLabelWidget;
    f.selectionGraphArea = new SelectionGraphArea;
    f.selectionGraphArea->setMouseTracking(true);
    f.voltageGraphBar = new VerticalLabelWidget;
    f.voltageGraph = new KyGraph;
    f.digitalGraphBar = new VerticalLabelWidget;
    f.digitalGraph = new KyGraph;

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
    cursors->m_offset = SelectionGraph()->m_leftAxis->m_rect.width() + f.selectionGraphBar->maximumWidth();
    cursors->m_cursorA->m_stripOffset = cursors->m_offset;
    cursors->m_cursorB->m_stripOffset = cursors->m_offset;
    cursors->m_graph = SelectionGraph();
    const int bar = f.captureGraphBar->sizeHint().height();
    f.splitter->setSizes(
        {std::max(bar, 230), 30, std::max(bar, 330), std::max(bar, 200), std::max(bar, 200)});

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
        connect(f.cursorBarWidget, &Cursors::SignalCursorIconMove, from, &KyGraph::OnCursorIconMove);
        from->m_cursors = f.cursorBarWidget;
    }
    connect(CaptureGraph(), QOverload<int, int, bool, bool>::of(&KyGraph::SignalSetView), SelectionGraph(),
            QOverload<int, int, bool, bool>::of(&KyGraph::SetView));
    connect(SelectionGraph(), &KyGraph::SignalViewChange, f.cursorBarWidget, &Cursors::OnViewChange);

    for (KyGraph* graph : {f.voltageGraph, f.digitalGraph}) {
        graph->m_xAxis->m_title = QStringLiteral("Time [msec]");
        graph->m_xAxis->m_scale = 0.001f;
        graph->m_selectionShown = false;
    }
    f.voltageGraph->m_leftAxis->m_title = QStringLiteral("V");
    f.voltageGraph->m_leftAxis->m_scale = 0.001f;
    f.voltageGraph->m_leftDomain->m_zeroClamp = true;
    f.voltageGraph->m_leftDomain->SetRange(0, 5000);
    f.voltageGraph->m_leftDomain->SetAxisRange(0, 5000);
    f.voltageGraph->m_leftDomain->m_mode = YDomain::Decade;
    f.digitalGraph->m_leftAxis->m_labelsShown = false;
}

KyGraph* MainWindow::CaptureGraph() const {
    return m_form->captureGraphArea->m_graph;
}

KyGraph* MainWindow::SelectionGraph() const {
    return m_form->selectionGraphArea->m_graph;
}

void MainWindow::ApplySettings(bool reapply) {
    KyGraph* voltage = m_form->voltageGraph;
    SelectionGraph()->m_leftDomain->m_mode = m_settings->GetSelectionScaleType();
    voltage->m_leftDomain->m_mode = m_settings->GetVoltageScaleType();
    m_capture->SetVoltageRange(m_settings->GetVoltageRange());
    if (m_settings->GetVoltageScaleType() == YDomain::Fixed) {
        voltage->m_leftDomain->SetRange(0, 4096);
        voltage->m_leftDomain->SetAxisRange(0, m_settings->GetVoltageRange() == 0 ? 5000 : 10000);
    }
    for (int line = 0; line < 4; ++line)
        m_digitalSeries[line]->m_name = m_settings->GetDigitalLabel(line);
    m_form->digitalGraph->InvalidateSeriesLayer();
    m_form->digitalGraph->update();
    if (reapply && m_selectionSeries->m_data && m_selectionSeries->m_data->m_valid) {
        for (KyGraph* graph : {SelectionGraph(), voltage})
            graph->SetView(graph->m_viewStart, graph->m_viewEnd, true, true);
    }
}

void MainWindow::OnSettingsUpdate() {
    ApplySettings(true);
}

void MainWindow::OnUpdateSeriesData() {
    CurrentSeries* current = m_capture->GetCurrentSeries();
    m_captureMaximum->m_data = current->m_maximum;
    m_captureAverage->m_data = current->m_average;
    m_captureRaw->m_data = current;
    m_selectionSeries->m_data = current;
    m_voltageSeries->m_data = m_capture->GetVoltageSeries();
    for (DigitalSeries* series : m_digitalSeries)
        series->m_data = m_capture->GetDigitalSeries();
}

void MainWindow::OnCaptureComplete() {
    if (!m_capture->IsHeld())
        return;
    KyGraph* voltage = m_form->voltageGraph;
    for (KyGraph* graph : {CaptureGraph(), SelectionGraph(), voltage, m_form->digitalGraph})
        graph->m_viewStart = -1;
    const double minimumCurrent =
        5.0 / m_capture->GetCurrentScale() * (m_capture->GetHighRangeOnly() ? 200 : 1);
    CaptureGraph()->m_leftDomain->SetMinimumHalfRange(int(minimumCurrent));
    SelectionGraph()->m_leftDomain->SetMinimumHalfRange(int(minimumCurrent));
    voltage->m_leftDomain->SetMinimumHalfRange(int(8.0 / m_capture->GetVoltageScale()));
    const int blocks = m_capture->GetCapturedLength();
    CaptureGraph()->SetView(0, blocks - 1, true, false);
    voltage->m_leftDomain->SetRange(0, 4095);
    SelectionGraph()->SetSelection(-1, 0);
    int start = m_viewStart + m_capture->GetTriggerOffset();
    int end = m_viewEnd + m_capture->GetTriggerOffset();
    if (start < 0 || int64_t(end) >= m_capture->GetCapturedSamples()) {
        start = 0;
        end = 999;
    }
    SelectionGraph()->SetView(start, end, true, false);
}

bool MainWindow::IsBusy() const {
    return m_loading || m_capture->IsCapturing() || QApplication::activeModalWidget() != nullptr;
}

void MainWindow::TriggerFileLoad(const QString& path) {
    m_pendingLoad->Request(path);
}

void MainWindow::LoadCaptureFile(const QString& path) {
    m_loading = true;
    try {
        if (m_capture->LoadFile(path.toUtf8().toStdString()) && m_capture->IsHeld()) {
            setWindowTitle(QString::fromLatin1(kTitle) + QStringLiteral(" - ") + path);
            OnCaptureComplete();
        }
    } catch (const std::exception& e) {
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("File Error"), QString::fromUtf8(e.what()));
    }
    m_loading = false;
}

void MainWindow::on_actionLoad_Waveform_triggered() {
    const QString path =
        kyapp::GetOpenFileName(nullptr, QStringLiteral("Load Waveform"), m_settings->GetWaveformDir(),
                               QStringLiteral("Capture Files (*.cap)"));
    if (path.isEmpty())
        return;
    m_settings->SetWaveformDir(path.left(path.lastIndexOf(QLatin1Char('/'))));
    LoadCaptureFile(path);
}

void MainWindow::on_actionPreferences_triggered() {
    m_viewPreferences->exec();
    ApplySettings(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    try {
        m_settings->Save();
    } catch (const std::exception& e) {
        kyapp::ShowMessage(QMessageBox::NoIcon, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    }
    event->accept();
}

}  // namespace brisolent
