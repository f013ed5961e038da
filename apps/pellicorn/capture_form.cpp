#include "capture_form.h"

#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "about_box.h"
#include "cal_dialog.h"
#include "capture.h"
#include "export_dlg.h"
#include "kvan/kvan.h"
#include "ky_digi_graph.h"
#include "ky_graph.h"
#include "processing_dlg.h"
#include "test_config_dlg.h"
#include "trigger_dlg.h"

namespace pellicorn {

using forms11::AboutBox;
using forms11::CalDialog;
using forms11::TestConfigDlg;

TCaptureForm* CaptureForm = nullptr;

struct TCaptureForm::Look {
    // What the window changes in a graph, as it was when taken.
    struct Graph {
        explicit Graph(KyGraphBase* g)
            : graph(g),
              series(dynamic_cast<KyGraph*>(g)),
              minX(g->MinX),
              maxX(g->MaxX),
              highlightStart(g->HighlightStart),
              highlightEnd(g->HighlightEnd),
              markerPos(g->MarkerPos),
              showMarker(g->ShowMarker) {
            if (series) {
                minY = series->MinY;
                maxY = series->MaxY;
                yScale = series->YScale;
                std::memcpy(yUnit, series->YUnit, sizeof yUnit);
            }
        }
        void RestoreMarker() const {
            graph->MarkerPos = markerPos;
            graph->ShowMarker = showMarker;
            graph->Invalidate();
        }
        void Restore() const {
            graph->MinX = minX;
            graph->MaxX = maxX;
            graph->HighlightStart = highlightStart;
            graph->HighlightEnd = highlightEnd;
            if (series) {
                series->MinY = minY;
                series->MaxY = maxY;
                series->YScale = yScale;
                std::memcpy(series->YUnit, yUnit, sizeof yUnit);
            }
            RestoreMarker();
        }

        KyGraphBase* graph;
        KyGraph* series;  // the same graph when it draws series, else null
        int minX, maxX;
        int32_t highlightStart, highlightEnd, markerPos;
        bool showMarker;
        int minY = 0, maxY = 0;
        float yScale = 0;
        char yUnit[sizeof KyGraph::YUnit] = {};
    };
    std::vector<Graph> graphs;
    std::vector<std::pair<TLabel*, QString>> readOuts;
    int32_t selectionLength = 0;
    double selectionCharge = 0;
};

TCaptureForm::TCaptureForm(TComponent* Owner) : TForm(Owner, QStringLiteral("TCaptureForm")) {
    BuildForm();
    // The process keeps its normal priority: a higher class needs privileges a program does not
    // have here, and the capture thread keeps up by doing constant work per sample.

    for (TControl* graph : {static_cast<TControl*>(SelectionGraph), static_cast<TControl*>(VoltageGraph),
                            static_cast<TControl*>(DigitalGraph)}) {
        graph->OnMouseDown = Bind(this, &TCaptureForm::SelectionGraphMouseDown);
        graph->OnMouseUp = Bind(this, &TCaptureForm::SelectionGraphMouseUp);
        graph->OnMouseMove = Bind(this, &TCaptureForm::SelectionGraphMouseMove);
    }
    CaptureGraph->OnMouseDown = Bind(this, &TCaptureForm::CaptureGraphMouseDown);
    CaptureGraph->OnMouseUp = Bind(this, &TCaptureForm::CaptureGraphMouseUp);
    CaptureGraph->OnMouseMove = Bind(this, &TCaptureForm::CaptureGraphMouseMove);

    CaptureGraph->SeriesArrays = captureSeries;
    CaptureGraph->SetSeriesColor(1, clRed, psSolid);
    CaptureGraph->SetSeriesColor(2, clBlue, psSolid);
    SelectionGraph->SeriesArrays = selectionSeries;
    SelectionGraph->SeriesSummaries = selectionSummaries;
    VoltageGraph->SeriesArrays = voltageSeries;
    VoltageGraph->SeriesSummaries = voltageSummaries;

    // The engine's reports only post to this window; its handle is fixed and may be used from any
    // thread.
    capture = new Capture;
    const HWND window = Handle();
    capture->SetCompleteCallback([window] { PostMessage(window, WM_CAPTURE_COMPLETE, 0, 0); });
    capture->SetProgressCallback(
        [window](int32_t block) { PostMessage(window, WM_CAPTURE_PROGRESS, 0, static_cast<LPARAM>(block)); });
    capture->Start();

    DigitalGraph->SetLineMask(4, 15);
    DigitalGraph->SetLineColor(3, clRed);
    DigitalGraph->SetLineColor(2, clGreen);
    DigitalGraph->SetLineColor(1, 36095);
    DigitalGraph->SetLineColor(0, clBlue);

    std::strncpy(VoltageGraph->YUnit, "V", sizeof VoltageGraph->YUnit);

    startLook = TakeLook();
}

std::unique_ptr<const TCaptureForm::Look> TCaptureForm::TakeLook() const {
    auto look = std::make_unique<Look>();
    for (KyGraphBase* graph :
         {static_cast<KyGraphBase*>(CaptureGraph), static_cast<KyGraphBase*>(SelectionGraph),
          static_cast<KyGraphBase*>(VoltageGraph), static_cast<KyGraphBase*>(DigitalGraph)})
        look->graphs.emplace_back(graph);
    for (TLabel* label : {CaptureConsumptionLabel, CaptureAvgLabel, CaptureDurationLabel,
                          ViewConsumptionLabel, ViewAvgLabel, ViewDurationLabel, SelectionConsumptionLabel,
                          SelectionAvgLabel, SelectionDurationLabel, CurrentLabel, VoltageLabel, TimeLabel})
        look->readOuts.emplace_back(label, label->Caption());
    look->selectionLength = selectionLength;
    look->selectionCharge = selectionCharge;
    return look;
}

void TCaptureForm::ShowLook(const Look& look) {
    for (const Look::Graph& g : look.graphs)
        g.Restore();
    for (const auto& [label, caption] : look.readOuts)
        label->SetCaption(caption);
    selectionLength = look.selectionLength;
    selectionCharge = look.selectionCharge;
}

TCaptureForm::~TCaptureForm() {
    DetachGraphs();
    delete capture;
    capture = nullptr;
}

bool TCaptureForm::ShowsCapture() const {
    return !capturing && capture->valid;
}

void TCaptureForm::EnableCaptureCommands(bool enable) {
    for (TMenuItem* item : {rigger1, LoadWaveform1, Export11, ProcessEvents1})
        item->SetEnabled(enable);
    Calibrate1->SetEnabled(enable && connected);
    TestConfigDlg->EnableDeviceButtons(enable && connected);
}

// ---- Connection ---------------------------------------------------------------------------------

void TCaptureForm::SetConnectionState(bool isConnected) {
    connected = isConnected;
    TestConfigDlg->EnableDeviceButtons(isConnected && !capturing);
    Calibrate1->SetEnabled(isConnected && !capturing);
    CaptureButton->SetCaption(isConnected ? QStringLiteral("Capture") : QStringLiteral("Connect"));
    StatusBar->Panels->Items(1)->SetText(isConnected ? QStringLiteral("State: Connected")
                                                     : QStringLiteral("State: Disconnected"));
}

void TCaptureForm::FormShow(TObject*) {
    TestConfigDlg->SetDevice(capture->Device());
    CalDialog->SetDevice(capture->Device());
    ProcessingDlg->SetDevice(capture->Device());
    ProcessingDlg->SetShowRangeCallback(&TCaptureForm::ShowEventRange);
    SetConnectionState(capture->Connect());
}

// ---- Capture ------------------------------------------------------------------------------------

void TCaptureForm::CaptureButtonClick(TObject*) {
    if (capturing) {
        capture->Cancel();
        return;
    }
    if (capture->IsConnected()) {
        StatusLabel->SetCaption(capture->triggerType > 0 ? QStringLiteral("Waiting for Trigger")
                                                         : QStringLiteral("Receiving Data"));
        // The engine rewrites the arrays and the scales from now on: the window lets go of the
        // capture held and shows none until the completion (graphs, axes and read-outs as at
        // start-up, so a repaint draws no new samples over the held capture's figures), keeping
        // how it was shown for a capture that gives it back; the event processing waits for the
        // new samples. The mouse and the wheel read nothing of the capture under way (nor does
        // anything that checks the engine's valid flag, which StartCapture clears before the
        // thread starts).
        heldLook = TakeLook();
        DetachGraphs();
        ShowLook(*startLook);
        selecting = panning = blockDragging = false;
        ProcessingDlg->DropData();
        capturing = true;
        EnableCaptureCommands(false);
        capture->StartCapture();
        CaptureButton->SetCaption(QStringLiteral("Cancel"));
        waitTicks = 0;
        WaitTimer->SetEnabled(true);
        return;
    }
    if (capture->Connect()) {
        SetConnectionState(true);
        StatusLabel->SetCaption(QStringLiteral("Connected"));
        StatusBar->Panels->Items(1)->SetText(QStringLiteral("State: Connected"));
    } else {
        SetConnectionState(false);
        StatusLabel->SetCaption(QStringLiteral("Failed to connect"));
        StatusBar->Panels->Items(1)->SetText(QStringLiteral("State: Disconnected"));
    }
}

void TCaptureForm::WaitTimerTimer(TObject*) {
    static const char* const kDots[] = {".    ", ". .  ", ". . ."};
    if (waitTicks > 2)
        waitTicks = 0;
    char text[30];
    if (capture->waitingForTrigger) {
        std::snprintf(text, sizeof text, "Waiting for Trigger%s", kDots[waitTicks]);
    } else {
        char length[30];
        const int32_t blocks = capture->blockCount;
        if (blocks <= 999)
            std::snprintf(length, sizeof length, "%d ms", blocks);
        else
            std::snprintf(length, sizeof length, "%d s", blocks / 1000);
        CaptureTimeLabel->SetCaption(QString::fromLatin1(length));
        CaptureTimeLabel->SetVisible(true);
        ProgressBar1->SetVisible(true);
        std::snprintf(text, sizeof text, "Receiving Data%s", kDots[waitTicks]);
    }
    ++waitTicks;
    StatusLabel->SetCaption(QString::fromLatin1(text));
}

void TCaptureForm::WndProc(TMessage& Message) {
    // After FormClose the engine is gone: a report still on its way finds nothing to update.
    if (!capture && (Message.Msg == WM_CAPTURE_PROGRESS || Message.Msg == WM_CAPTURE_COMPLETE))
        return;
    if (Message.Msg == WM_CAPTURE_PROGRESS) {
        const int32_t blocks = capture->blockCount;
        ProgressBar1->SetPosition(blocks > 0 ? static_cast<int32_t>(Message.LParam) * 100 / blocks : 0);
        ProgressBar1->Update();
        return;
    }
    if (Message.Msg == WM_CAPTURE_COMPLETE) {
        ProgressBar1->SetVisible(false);
        CaptureTimeLabel->SetVisible(false);
        ProgressBar1->SetPosition(0);
        CaptureTimeLabel->SetCaption(QString());
        OnCaptureComplete();
        // A capture that gave the held one back leaves it as saved as it was.
        if (capture && capture->valid && !capture->KeptHeldCapture())
            unsavedCapture = true;
        return;
    }
    TForm::WndProc(Message);
}

void TCaptureForm::BindGraphs() {
    captureSeries[0] = capture->blockAverages.get();
    captureSeries[1] = capture->blockMaxima.get();
    selectionSeries[0] = capture->currentSamples.get();
    voltageSeries[0] = capture->voltageSamples.get();
    DigitalGraph->LineData = capture->digitalSamples.get();
    currentSummary.Build(capture->currentSamples.get(), capture->sampleCount);
    voltageSummary.Build(capture->voltageSamples.get(), capture->sampleCount);
}

void TCaptureForm::DetachGraphs() {
    captureSeries[0] = captureSeries[1] = nullptr;
    selectionSeries[0] = nullptr;
    voltageSeries[0] = nullptr;
    DigitalGraph->LineData = nullptr;
    currentSummary.Clear();
    voltageSummary.Clear();
}

void TCaptureForm::InvalidateGraphs() {
    for (const Look::Graph& g : startLook->graphs)
        g.graph->Invalidate();
}

void TCaptureForm::ShowNoCapture() {
    DetachGraphs();
    ProcessingDlg->SetData(nullptr, 0);
    ShowLook(*startLook);
    selecting = panning = blockDragging = false;
    unsavedCapture = false;
}

void TCaptureForm::FollowCursor() {
    if (SelectionGraph->ShowMarker && ShowCursor(SelectionGraph->MarkerPos))
        return;
    for (const Look::Graph& g : startLook->graphs) {
        if (g.graph == CaptureGraph)
            continue;
        g.graph->ShowMarker = g.showMarker;
        g.graph->MarkerPos = g.markerPos;
        g.graph->Invalidate();
    }
    for (const auto& [label, caption] : startLook->readOuts)
        if (label == CurrentLabel || label == VoltageLabel || label == TimeLabel)
            label->SetCaption(caption);
}

void TCaptureForm::OnCaptureComplete() {
    WaitTimer->SetEnabled(false);
    // How the capture held before was shown when Capture was pressed (none after a file load).
    const std::unique_ptr<const Look> held = std::move(heldLook);
    if (capture->valid && capture->KeptHeldCapture()) {
        // Cancelled before it touched the held capture: that one is shown again as it was left,
        // with its view, selection, read-outs and events.
        if (held)
            ShowLook(*held);
        BindGraphs();
        ProcessingDlg->RestoreData(capture->currentSamples.get(), capture->sampleCount);
        InvalidateGraphs();
        StatusLabel->SetCaption(QString::fromStdString(capture->GetStatusText()));
    } else if (capture->valid) {
        capture->WidenOverviewRange();
        if (capture->currentScale * capture->overallMax > 2000.0) {
            CaptureGraph->YScale = static_cast<float>(capture->currentScale / 1000);
            std::strncpy(CaptureGraph->YUnit, "mA", sizeof CaptureGraph->YUnit);
        } else {
            CaptureGraph->YScale = static_cast<float>(capture->currentScale);
            std::strncpy(CaptureGraph->YUnit, "uA", sizeof CaptureGraph->YUnit);
        }
        BindGraphs();
        CaptureGraph->MaxX = capture->blockCount;
        CaptureGraph->MaxY = capture->overallMax;
        CaptureGraph->MinY = capture->overallMin;
        if (CaptureGraph->MaxY == CaptureGraph->MinY) {
            if (CaptureGraph->MaxY < INT32_MAX)
                CaptureGraph->MaxY = CaptureGraph->MinY + 1;
            else
                CaptureGraph->MinY = CaptureGraph->MaxY - 1;
        }
        VoltageGraph->YScale = static_cast<float>(capture->voltageScale);
        SelectionGraph->HighlightStart = 0;
        SelectionGraph->HighlightEnd = 0;
        SetCaptureView(0, 1000);
        // The cursor stays where it was over the capture before.
        if (held)
            for (const Look::Graph& g : held->graphs)
                g.RestoreMarker();
        FollowCursor();
        CaptureGraph->Invalidate();
        UpdateCaptureStats();
        ProcessingDlg->SetData(capture->currentSamples.get(), capture->sampleCount);
        StatusLabel->SetCaption(QStringLiteral("Capture Complete."));
        StatusLabel->Update();
    } else {
        ShowNoCapture();
        StatusLabel->SetCaption(QString::fromStdString(capture->GetStatusText()));
    }
    capturing = false;
    EnableCaptureCommands(true);
    CaptureButton->SetCaption(QStringLiteral("Capture"));
    // A capture that failed on the link closed it: the button offers to connect again.
    if (connected && !capture->IsConnected())
        SetConnectionState(false);
}

// ---- Menu commands ------------------------------------------------------------------------------

bool TCaptureForm::MayDiscardCapture() {
    return !unsavedCapture ||
           Application->MessageBox(QStringLiteral("The capture has not been saved. Discard it?"),
                                   QStringLiteral("Unsaved Changes"), MB_OKCANCEL) == IDOK;
}

void TCaptureForm::LoadWaveform1Click(TObject*) {
    if (capturing || !MayDiscardCapture() || !OpenDialog->Execute())
        return;
    if (capture->LoadFile(ToAnsi(OpenDialog->FileName()))) {
        OnCaptureComplete();
        unsavedCapture = false;
        return;
    }
    // A refused file leaves the held capture as it was, unless there was no room to read it beside
    // it: then the arrays are new and nothing valid is held.
    if (selectionSeries[0] && selectionSeries[0] != capture->currentSamples.get())
        ShowNoCapture();
    StatusLabel->SetCaption(QString::fromStdString(capture->GetStatusText()));
}

void TCaptureForm::LoadConfig1Click(TObject*) {
    // The file's configuration replaces the images: edits not yet saved go only when the user
    // agrees; Cancel reads nothing.
    if (!OpenDialogConfig->Execute() ||
        !TestConfigDlg->MayDropEdits(QStringLiteral("load the configuration file")))
        return;
    if (!capture->Device()->LoadConfig(ToAnsi(OpenDialogConfig->FileName()), false)) {
        ShowMessage(QStringLiteral("Error loading test configuration."));
        return;
    }
    // A successful load is what is held now: edits made in the dialog shown next count.
    TestConfigDlg->RefreshFromTables();
    TestConfigDlg->SetModified(false);
    TestConfigDlg->ShowModal();
}

void TCaptureForm::SaveConfig1Click(TObject*) {
    if (!SaveDialogConfig->Execute())
        return;
    try {
        capture->Device()->SaveConfig(ToAnsi(SaveDialogConfig->FileName()), false);
    } catch (const std::exception& e) {
        Application->MessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    TestConfigDlg->SetModified(false);
}

void TCaptureForm::Export11Click(TObject*) {
    if (capturing)
        return;
    if (!capture->valid) {
        Application->MessageBox(QStringLiteral("No capture available to export"), QStringLiteral("Export"),
                                MB_OK);
        return;
    }
    if (ExportDlg->ShowModal() == mrOk)
        StatusLabel->SetCaption(QStringLiteral("Export Complete"));
    if (ExportDlg->SavedCapture())
        unsavedCapture = false;
}

void TCaptureForm::Exit1Click(TObject*) {
    Close();
}

bool TCaptureForm::TriggerDropsCapture() {
    int32_t length = capture->blockCount, edge = 0, preTrigger = 0, value = 0, duration = 0, range = 0;
    bool disableAutoranging = false;
    try {
        TriggerDlg->GetSettings(length, edge, preTrigger, value, duration, disableAutoranging, range);
    } catch (const EConvertError&) {
        return false;  // nothing will be taken: the field is reported once the dialog has closed
    }
    return length != capture->blockCount;
}

void TCaptureForm::rigger1Click(TObject*) {
    if (capturing)
        return;
    TriggerDlg->SetSettings(capture->triggerType, capture->triggerEdge, capture->blockCount,
                            capture->preTriggerBlocks, capture->triggerValue, capture->triggerDuration,
                            capture->disableAutoranging, capture->voltageRange);
    // A new capture time drops the capture held: OK lets one not yet saved go only when the user
    // says so; else the dialog stays open as the user left it, and the capture and its time stay.
    TriggerDlg->OnCloseQuery = [this](TObject*, bool& CanClose) {
        if (TriggerDlg->ModalResult() == mrOk && TriggerDropsCapture())
            CanClose = MayDiscardCapture();
    };
    const TModalResult result = TriggerDlg->ShowModal();
    TriggerDlg->OnCloseQuery = nullptr;
    if (result != mrOk)
        return;
    const int32_t oldLength = capture->blockCount;
    const int32_t oldRange = capture->voltageRange;
    int32_t length = oldLength;
    // Raises before anything is written when a field is not a number.
    capture->triggerType = TriggerDlg->GetSettings(length, capture->triggerEdge, capture->preTriggerBlocks,
                                                   capture->triggerValue, capture->triggerDuration,
                                                   capture->disableAutoranging, capture->voltageRange);
    const bool sized = capture->SetBufferSize(length);
    if (capture->voltageRange != oldRange)
        capture->SetVoltageRangeChanged();
    if (capture->blockCount != oldLength || length != oldLength) {
        capture->valid = false;
        ShowNoCapture();
        StatusLabel->SetCaption(connected ? QStringLiteral("Connected") : QStringLiteral("Idle"));
    }
    if (!sized)
        ShowMessage(QString::fromLatin1(Capture::kNoMemoryText));
}

void TCaptureForm::ProcessEvents1Click(TObject*) {
    if (capturing)
        return;
    ProcessingDlg->Show();
}

void TCaptureForm::View1Click(TObject*) {
    TestConfigDlg->ClearCategoryFields();
    TestConfigDlg->ShowModal();
}

void TCaptureForm::Calibrate1Click(TObject*) {
    if (!connected || capturing)
        return;
    CalDialog->ShowModal();
}

void TCaptureForm::About1Click(TObject*) {
    AboutBox->ShowModal();
}

// ---- Window events ------------------------------------------------------------------------------

void TCaptureForm::FormCloseQuery(TObject*, bool& CanClose) {
    // A signal asked to end: nobody is there to answer, and the close goes on.
    if (endingOnSignal)
        return;
    if (TestConfigDlg->IsModified())
        CanClose = Application->MessageBox(
                       QStringLiteral("Local test configurations have not been saved or "
                                      "written to the device. \nIgnore these changes and close?"),
                       QStringLiteral("Unsaved Changes"), MB_OKCANCEL) == IDOK;
    if (CanClose)
        CanClose = MayDiscardCapture();
}

void TCaptureForm::FormClose(TObject*, TCloseAction&) {
    DetachGraphs();
    CaptureGraph->SeriesArrays = nullptr;
    SelectionGraph->SeriesArrays = nullptr;
    VoltageGraph->SeriesArrays = nullptr;
    ProcessingDlg->DropData();
    TestConfigDlg->SetDevice(nullptr);
    CalDialog->SetDevice(nullptr);
    ProcessingDlg->SetDevice(nullptr);
    // Stop cancels a capture in progress first, so a capture waiting for its trigger ends too.
    capture->Stop();
    delete capture;
    capture = nullptr;
}

void TCaptureForm::EndOnSignal() {
    if (endingOnSignal || !capture || Application->Terminated())
        return;
    endingOnSignal = true;
    // The boxes and file dialogs open now close with Cancel (else OK); later ones answer so unseen.
    SetUnattended(true);
    if (capturing)
        capture->Cancel();
    if (ExportDlg && ExportDlg->Exporting())
        ExportDlg->CancelBtnClick(ExportDlg);
    // The rest waits for the loops of the dialogs and boxes open now to return, and for what was
    // cancelled to end: the window closes from the program's own loop, as the user's close does.
    endTimer = new QTimer(Peer());
    endTimer->setInterval(10);
    QObject::connect(endTimer, &QTimer::timeout, endTimer,
                     [this] { Invoke(this, [this] { ContinueEnding(); }); });
    endTimer->start();
}

void TCaptureForm::ContinueEnding() {
    if (!capture || Application->Terminated()) {
        endTimer->stop();
        return;
    }
    if (capturing)
        capture->Cancel();
    const std::vector<TForm*>& modal = Application->ModalForms();
    if (!modal.empty()) {
        TForm* form = modal.back();
        if (form == ExportDlg && ExportDlg->Exporting())
            ExportDlg->CancelBtnClick(ExportDlg);  // the dialog stays until the export has ended
        else if (form->ModalResult() == mrNone)
            form->Close();
        return;
    }
    // A cancelled capture ends with the device told to stop and the link reset; its completion
    // comes then.
    if (capturing)
        return;
    endTimer->stop();
    Close();
}

void TCaptureForm::FormPaint(TObject*) {
    StatusBar->SetHeight(StatusBar->Canvas->TextHeight(QStringLiteral("1000")) + 12);
    const int width = 40 * StatusBar->Canvas->TextWidth(QStringLiteral("AB"));
    StatusBar->Panels->Items(0)->SetWidth(width);
    StatusBar->Panels->Items(1)->SetWidth(width);
}

}  // namespace pellicorn
