// The capture window of the capture program 1.1 (window class "TCaptureForm"): the Capture button
// with its status and progress, the statistics of the whole capture, the view, the selection and
// the cursor, the overview graph of the capture's blocks above the current, voltage and digital
// graphs of the view, and the menus that open the program's dialogs.
//
// The window owns the capture engine, which owns the device facade that the window hands to the
// configuration, calibration and event-processing dialogs when it is first shown. The engine's
// thread reports only by posting WM_CAPTURE_PROGRESS and WM_CAPTURE_COMPLETE to the window. While
// a capture runs the engine rewrites its arrays, so the commands that read, rewrite or reallocate
// them (Trigger, Load Waveform, Export, Process Events) and those that use the link (Calibrate, the
// configuration dialog's device buttons) wait until its completion has been handled. A capture
// that failed on the link leaves it closed (the engine closes it): the window then shows itself
// disconnected, and the Capture button offers to connect again.
//
// The view, the selection and the cursor live in the graphs: the view is [MinX, MaxX) of
// SelectionGraph (also written into VoltageGraph and DigitalGraph), the selection is its
// [HighlightStart, HighlightEnd), the cursor its marker. The view's and the selection's Total,
// Average and Duration describe the same samples, so Average = Total / Duration. Without a valid
// capture the mouse, the wheel and the read-outs do nothing.
//
// The window never shows a capture the engine does not hold, nor part of one. From the press of
// Capture the engine writes the new capture into the arrays and scales, and nothing of the window
// reads them until the completion: the graphs let go of the arrays and, with their axes and the
// read-outs, look as at start-up (panes, grids and scales without a capture's figures), and the
// mouse and the wheel do nothing until the completion has been handled (the engine's valid flag,
// which they also check, is cleared at the press, before its thread starts). A capture cancelled
// before it touched the held one (while it waited for its trigger) gives that one back as it was
// shown, with its view, selection, read-outs and events; any other capture that ends without a
// valid capture, and a change of the capture length, leave the window as at start-up: graphs,
// read-outs and the event list empty. A new capture keeps the cursor where it was. The event list,
// and what a double-click on it selects, belong to the capture shown: a new capture or file
// empties it.
//
// A capture taken here is unsaved until Export writes it to a capture file; a loaded file is
// saved. Load Waveform, a new capture time in the Trigger dialog and closing let an unsaved
// capture go only after the user answers OK to "The capture has not been saved. Discard it?"; a
// new capture replaces it without a question. After a drop the status line shows the link's state
// ("Connected", else "Idle") instead of the capture's.
//
// A signal that asks the program to end (EndOnSignal) ends it as its close does, with nobody there
// to answer: every box and file dialog answers by itself from then on; a capture in progress is
// cancelled as its Cancel button does (the device is told to stop the transfer and the link is
// reset), an export being written is stopped as its Cancel does (its temporary removed, a file it
// would have replaced untouched), and each dialog open closes as by its Cancel; then the window
// closes without its questions: configuration edits not written and a capture not saved are lost.
// A user's own close keeps its questions.
#pragma once

#include <cstdint>
#include <memory>

#include "min_max_summary.h"
#include "vcl/vcl.h"

class QTimer;

namespace pellicorn {

using namespace vcl;

class Capture;
class KyDigiGraph;
class KyGraph;

constexpr UINT WM_CAPTURE_COMPLETE = WM_USER + 1;
constexpr UINT WM_CAPTURE_PROGRESS = WM_USER + 2;

class TCaptureForm : public TForm {
public:
    // Control panel.
    TPanel* ControlPanel;
    TButton* CaptureButton;
    TLabel* Label1;
    TLabel* StatusLabel;
    TProgressBar* ProgressBar1;
    TLabel* CaptureTimeLabel;
    TGroupBox* GroupBox1;
    TLabel* Label2;
    TLabel* CaptureConsumptionLabel;
    TLabel* Label3;
    TLabel* CaptureAvgLabel;
    TLabel* Label4;
    TLabel* CaptureDurationLabel;
    TGroupBox* GroupBox2;
    TLabel* Label5;
    TLabel* ViewConsumptionLabel;
    TLabel* Label6;
    TLabel* ViewAvgLabel;
    TLabel* Label7;
    TLabel* ViewDurationLabel;
    TGroupBox* GroupBox3;
    TLabel* Label8;
    TLabel* SelectionConsumptionLabel;
    TLabel* Label9;
    TLabel* SelectionAvgLabel;
    TLabel* Label10;
    TLabel* SelectionDurationLabel;
    TGroupBox* GroupBox4;
    TLabel* Label11;
    TLabel* CurrentLabel;
    TLabel* Label12;
    TLabel* VoltageLabel;
    TLabel* Label13;
    TLabel* TimeLabel;
    // Graphs.
    TPanel* MainPanel;
    TPanel* TopPanel;
    KyGraph* CaptureGraph;
    TPanel* GraphPanel;
    KyGraph* SelectionGraph;
    TPanel* DVPanel;
    TPanel* VoltagePanel;
    KyGraph* VoltageGraph;
    TPanel* DigitalPanel;
    KyDigiGraph* DigitalGraph;
    TStatusBar* StatusBar;
    // Components without a window.
    TOpenDialog* OpenDialog;
    TOpenDialog* OpenDialogConfig;
    TSaveDialog* SaveDialogConfig;
    TTimer* WaitTimer;
    // Menu.
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* LoadWaveform1;
    TMenuItem* LoadConfig1;
    TMenuItem* SaveConfig1;
    TMenuItem* Export11;
    TMenuItem* Exit1;
    TMenuItem* Caoture1;
    TMenuItem* rigger1;
    TMenuItem* ProcessEvents1;
    TMenuItem* Config1;
    TMenuItem* View1;
    TMenuItem* AddSelection1;
    TMenuItem* Calibrate1;
    TMenuItem* View2;
    TMenuItem* VoltageCB;
    TMenuItem* Channel1CB;
    TMenuItem* Channel2CB;
    TMenuItem* Channel3CB;
    TMenuItem* Channel4CB;
    TMenuItem* Help1;
    TMenuItem* About1;

    explicit TCaptureForm(TComponent* Owner);
    // FormClose stops and frees the engine; a window destroyed without being closed does it here.
    ~TCaptureForm() override;

    // The engine (null after FormClose).
    Capture* Engine() const { return capture; }
    bool Capturing() const { return capturing; }
    int32_t SelectionLength() const { return selectionLength; }
    double SelectionCharge() const { return selectionCharge; }

    void WndProc(TMessage& Message) override;
    void OnCaptureComplete();
    void SetConnectionState(bool connected);

    // Window events and commands.
    void FormShow(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormPaint(TObject* Sender);
    void CaptureButtonClick(TObject* Sender);
    void WaitTimerTimer(TObject* Sender);
    void LoadWaveform1Click(TObject* Sender);
    void LoadConfig1Click(TObject* Sender);
    void SaveConfig1Click(TObject* Sender);
    void Export11Click(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void rigger1Click(TObject* Sender);
    void ProcessEvents1Click(TObject* Sender);
    void View1Click(TObject* Sender);
    void Calibrate1Click(TObject* Sender);
    void About1Click(TObject* Sender);
    // Ends the program as the close does, without its questions (see above). The work under way
    // ends first; the window closes once no dialog is open and no capture runs. Once only.
    void EndOnSignal();

    // Views and measurements.
    void SetCaptureView(int32_t start, int32_t end);
    void UpdateViewStats();
    void UpdateCaptureStats();
    void UpdateCursor(int32_t x);
    void LayoutGraphs();
    void SelectionGraphMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void SelectionGraphMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void SelectionGraphMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void CaptureGraphMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void CaptureGraphMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void CaptureGraphMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void FormMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos, bool& Handled);
    void VoltageCBClick(TObject* Sender);
    void Channel1CBClick(TObject* Sender);
    void Channel2CBClick(TObject* Sender);
    void Channel3CBClick(TObject* Sender);
    void Channel4CBClick(TObject* Sender);
    void AddSelection1Click(TObject* Sender);
    // Shows one event of the event-processing dialog: the event selected, with 50 samples on either
    // side. Works on CaptureForm.
    static int32_t ShowEventRange(int32_t start, int32_t length);

private:
    void BuildForm();
    // A capture is shown, and the mouse, the wheel and the read-outs may read it: the engine holds
    // a valid capture and none is under way. The engine marks a new capture valid before the window
    // has handled its completion, which shows it.
    bool ShowsCapture() const;
    // The commands that must wait for a running capture, on or off.
    void EnableCaptureCommands(bool enable);
    // Points the graphs at the engine's arrays and summarises the samples for them; drops both.
    void BindGraphs();
    void DetachGraphs();
    void InvalidateGraphs();
    // What the window shows of a capture beside its samples: each graph's window, range, scale,
    // unit, highlight and marker, the read-outs' texts and the selection's figures.
    struct Look;
    std::unique_ptr<const Look> TakeLook() const;
    void ShowLook(const Look& look);
    // Shows no capture, as at start-up: the graphs detached and back to their start-up windows,
    // ranges, scales, units, highlights and markers, the read-outs to their start-up texts, no
    // selection, and the event processing without samples or events.
    void ShowNoCapture();
    // Reads out sample i of the capture in the Cursor group and puts the markers there; false (and
    // nothing changed) when the capture has no sample i.
    bool ShowCursor(int32_t i);
    // The Cursor group after a new capture: the sample under the markers read out of it, or, when
    // it has no such sample, no markers and the start-up texts.
    void FollowCursor();
    // Whether the capture held may go: true when it is saved, or when the user lets it go.
    bool MayDiscardCapture();
    // Whether the trigger dialog, closed with OK now, would change the capture time (and so drop
    // the capture held).
    bool TriggerDropsCapture();
    // One step of EndOnSignal, again every few milliseconds until the window has closed: closes
    // the innermost dialog open as its Cancel does (an export is stopped and waited for), waits for
    // a cancelled capture's completion, then closes the window.
    void ContinueEnding();

    bool selecting = false;
    bool panning = false;
    bool blockDragging = false;
    int32_t anchorBlock = 0;
    bool capturing = false;
    int32_t dragX = 0;
    int32_t waitTicks = 0;
    int32_t selectionLength = 0;
    double selectionCharge = 0;
    Capture* capture = nullptr;
    bool connected = false;
    // The capture held was taken by a capture and has not been written to a capture file since.
    bool unsavedCapture = false;
    // A signal asked the program to end: the close asks nothing.
    bool endingOnSignal = false;
    QTimer* endTimer = nullptr;
    // What ShowNoCapture puts back, as the constructor left it.
    std::unique_ptr<const Look> startLook;
    // How the capture held was shown when Capture was pressed, until the completion.
    std::unique_ptr<const Look> heldLook;

    // The pointer arrays the graphs read their series through, and the summaries of the current
    // and voltage samples that their long views are drawn from.
    const int32_t* captureSeries[2] = {nullptr, nullptr};
    const int32_t* selectionSeries[1] = {nullptr};
    const int32_t* voltageSeries[1] = {nullptr};
    MinMaxSummary currentSummary;
    MinMaxSummary voltageSummary;
    const MinMaxSummary* selectionSummaries[1] = {&currentSummary};
    const MinMaxSummary* voltageSummaries[1] = {&voltageSummary};
};

extern TCaptureForm* CaptureForm;

}  // namespace pellicorn
