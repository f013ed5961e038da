// The capture window against the simulated device: start-up and connection, captures taken from
// the window with their status texts, progress and read-outs, cancelling, loading capture files,
// the configuration file commands, closing, and pictures of the window after a capture and during
// one.
#include <QColor>
#include <QImage>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_rig.h"
#include "kvan/capture_file.h"
#include "window_support.h"

namespace {

using namespace pellicorntest;
using pellicorn::Capture;

class CaptureWindowTest : public WindowTest {
protected:
    CaptureWindowTest() = default;
    explicit CaptureWindowTest(std::shared_ptr<sim::SimDevice> device) : WindowTest(std::move(device)) {}
    QString Panel(int index) const { return w->StatusBar->Panels->Items(index)->Text(); }
};

// The darkest pixel of a control as drawn, in lightness: its text colour.
int TextLightness(TControl* control) {
    const QImage image = Grab(control);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
    return darkest;
}

// The pixels of a series colour in a graph of the window, on the three rows around value v across
// the graph's pane, in a picture of the window's client area (as its last paint laid it out).
int PixelsAtValue(const QImage& picture, TCaptureForm* w, pellicorn::KyGraph* graph, int32_t v, QRgb colour) {
    const TPoint at = graph->ClientToScreen(TPoint(0, 0));
    const TPoint origin = w->ClientToScreen(TPoint(0, 0));
    const int left = at.X - origin.X + graph->PaneLeft;
    const int row = at.Y - origin.Y + picture.height() - w->ClientHeight() + 10 +
                    int(std::trunc(double(graph->YFactor) * v + graph->YOffset));
    int count = 0;
    for (int y = row - 1; y <= row + 1; ++y)
        for (int x = left; x < left + graph->PaneWidth; ++x)
            count += picture.valid(x, y) && picture.pixel(x, y) == colour;
    return count;
}

// The pixels of a series colour anywhere in a graph's pane, in a picture of the window's client
// area (as its last paint laid it out).
int PixelsInPane(const QImage& picture, TCaptureForm* w, pellicorn::KyGraph* graph, QRgb colour) {
    const TPoint at = graph->ClientToScreen(TPoint(0, 0));
    const TPoint origin = w->ClientToScreen(TPoint(0, 0));
    const int left = at.X - origin.X + graph->PaneLeft;
    const int top = at.Y - origin.Y + picture.height() - w->ClientHeight() + 10;
    int count = 0;
    for (int y = top; y < top + graph->PaneHeight; ++y)
        for (int x = left; x < left + graph->PaneWidth; ++x)
            count += picture.valid(x, y) && picture.pixel(x, y) == colour;
    return count;
}

// Without the device the window offers to connect; with it, a press connects and the commands that
// need the link come on.
TEST_F(CaptureWindowTest, StartUpWithoutAndThenWithTheDevice) {
    sim.device->SetListed(false);
    MakeAndShow();
    EXPECT_EQ(w->Caption(), "Kestrivane Brisolent");
    EXPECT_EQ(w->ClientWidth(), 1108);
    EXPECT_EQ(w->ClientHeight(), 749);
    EXPECT_EQ(w->Handle(), FindWindow("TCaptureForm", nullptr));
    EXPECT_EQ(Application->MainForm(), w);
    EXPECT_EQ(w->ControlPanel->BoundsRect(), TRect(0, 0, 217, w->StatusBar->Top()));
    EXPECT_EQ(w->StatusBar->Top() + w->StatusBar->Height(), 749);
    EXPECT_EQ(w->TopPanel->Height(), 184);
    EXPECT_EQ(w->DVPanel->Height(), 216);
    EXPECT_EQ(w->VoltagePanel->Height(), 100);
    EXPECT_EQ(w->SelectionAvgLabel->Caption(), "0.00 uA");
    EXPECT_FALSE(w->ProgressBar1->Visible());
    EXPECT_FALSE(w->ProcessEvents1->Enabled() && pellicorn::ProcessingDlg->ProcessButton->Enabled());

    EXPECT_EQ(w->CaptureButton->Caption(), "Connect");
    EXPECT_EQ(Panel(1), "State: Disconnected");
    EXPECT_FALSE(w->Calibrate1->Enabled());
    EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    const int offline = TextLightness(forms11::TestConfigDlg->WriteButton);
    EXPECT_EQ(w->StatusLabel->Caption(), "Idle");

    Click(w->CaptureButton);
    EXPECT_EQ(w->StatusLabel->Caption(), "Failed to connect");
    EXPECT_EQ(w->CaptureButton->Caption(), "Connect");

    sim.device->SetListed(true);
    Click(w->CaptureButton);
    EXPECT_EQ(w->StatusLabel->Caption(), "Connected");
    EXPECT_EQ(Panel(1), "State: Connected");
    EXPECT_EQ(w->CaptureButton->Caption(), "Capture");
    EXPECT_TRUE(w->Calibrate1->Enabled());
    EXPECT_TRUE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    // A disabled button reads grey, an enabled one black.
    EXPECT_GT(offline, 90);
    EXPECT_LT(TextLightness(forms11::TestConfigDlg->WriteButton), 40);
}

// A capture from the window: the commands that touch the engine's arrays or the link wait while it
// runs; afterwards the status, the graphs and every read-out follow the samples.
TEST_F(CaptureWindowTest, CaptureAndItsReadOuts) {
    MakeAndShow();
    ASSERT_EQ(w->CaptureButton->Caption(), "Capture");
    ASSERT_TRUE(engine->SetBufferSize(100));

    ASSERT_TRUE(Click(w->CaptureButton));
    EXPECT_EQ(w->StatusLabel->Caption(), "Receiving Data");
    EXPECT_EQ(w->CaptureButton->Caption(), "Cancel");
    for (TMenuItem* item : {w->rigger1, w->LoadWaveform1, w->Export11, w->ProcessEvents1, w->Calibrate1})
        EXPECT_FALSE(item->Enabled()) << item->Name().toStdString();
    EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));

    ASSERT_TRUE(engine->valid);
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_EQ(w->CaptureButton->Caption(), "Capture");
    EXPECT_FALSE(w->ProgressBar1->Visible());
    EXPECT_EQ(w->ProgressBar1->Position(), 0);
    EXPECT_FALSE(w->CaptureTimeLabel->Visible());
    for (TMenuItem* item : {w->rigger1, w->LoadWaveform1, w->Export11, w->ProcessEvents1, w->Calibrate1})
        EXPECT_TRUE(item->Enabled()) << item->Name().toStdString();
    EXPECT_TRUE(forms11::TestConfigDlg->DeviceButtonsEnabled());

    const int32_t n = engine->sampleCount;
    ASSERT_EQ(n, 100000);
    const double total = Charge(0, n - 1);
    EXPECT_EQ(w->CaptureConsumptionLabel->Caption(), ChargeText(total));
    EXPECT_EQ(w->CaptureAvgLabel->Caption(), CurrentText(total / n * 1000000));
    EXPECT_EQ(w->CaptureDurationLabel->Caption(), "100.000 msec");
    // The first millisecond: its sum holds samples 0 to 999, the 1000 its duration counts.
    EXPECT_EQ(w->SelectionGraph->MinX, 0);
    EXPECT_EQ(w->SelectionGraph->MaxX, 1000);
    EXPECT_EQ(w->ViewConsumptionLabel->Caption(), ChargeText(Charge(0, 999)));
    EXPECT_EQ(w->ViewAvgLabel->Caption(), CurrentText(Charge(0, 999) / 1000 * 1000000));
    EXPECT_EQ(w->ViewDurationLabel->Caption(), "1.000 msec");
    EXPECT_EQ(w->SelectionConsumptionLabel->Caption(), "0 nA*sec");
    EXPECT_EQ(w->SelectionAvgLabel->Caption(), "0 nA");
    EXPECT_EQ(w->SelectionDurationLabel->Caption(), "0 usec");

    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], engine->currentSamples.get());
    EXPECT_EQ(w->VoltageGraph->SeriesArrays[0], engine->voltageSamples.get());
    EXPECT_EQ(w->DigitalGraph->LineData, engine->digitalSamples.get());
    EXPECT_EQ(w->CaptureGraph->SeriesArrays[0], engine->blockAverages.get());
    EXPECT_EQ(w->CaptureGraph->SeriesArrays[1], engine->blockMaxima.get());
    EXPECT_EQ(w->CaptureGraph->MaxX, 100);
    EXPECT_EQ(w->CaptureGraph->HighlightStart, 0);
    EXPECT_EQ(w->CaptureGraph->HighlightEnd, 2);
    EXPECT_FLOAT_EQ(w->VoltageGraph->YScale, float(engine->voltageScale));
    EXPECT_TRUE(pellicorn::ProcessingDlg->ProcessButton->Enabled());
    EXPECT_EQ(pellicorn::ProcessingDlg->NumEventsLabel->Caption(), "0");

    // Progress: the block index over the length, and the completion hides and resets the bar.
    w->Perform(pellicorn::WM_CAPTURE_PROGRESS, 0, 57);
    EXPECT_EQ(w->ProgressBar1->Position(), 57);
}

// The animation while the capture waits for its trigger and while it receives; a cancel ends with
// the engine's text.
TEST_F(CaptureWindowTest, WaitingTextsAndCancel) {
    MakeAndShow();
    struct Case {
        int32_t blocks;
        const char* length;
    };
    for (const Case& c : {Case{999, "999 ms"}, Case{2000, "2 s"}}) {
        ASSERT_TRUE(engine->SetBufferSize(c.blocks));
        ASSERT_TRUE(Click(w->CaptureButton));
        // No event is handled meanwhile: the completion cannot come between the ticks.
        ASSERT_TRUE(Tick(w->WaitTimer));
        EXPECT_EQ(w->StatusLabel->Caption(), "Receiving Data.    ");
        EXPECT_EQ(w->CaptureTimeLabel->Caption(), c.length);
        EXPECT_TRUE(w->CaptureTimeLabel->Visible());
        EXPECT_TRUE(w->ProgressBar1->Visible());
        ASSERT_TRUE(Tick(w->WaitTimer));
        EXPECT_EQ(w->StatusLabel->Caption(), "Receiving Data. .  ");
        ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
        EXPECT_FALSE(w->WaitTimer->Enabled());
    }

    // A current trigger that never fires, with no capture held (as after a change of length).
    ASSERT_TRUE(engine->SetBufferSize(10));
    engine->valid = false;
    engine->triggerType = Capture::kTriggerCurrent;
    engine->triggerValue = 2000000;
    ASSERT_TRUE(Click(w->CaptureButton));
    EXPECT_EQ(w->StatusLabel->Caption(), "Waiting for Trigger");
    ASSERT_TRUE(WaitUntil([this] { return engine->waitingForTrigger.load(); }, 60000));
    for (const char* text : {"Waiting for Trigger.    ", "Waiting for Trigger. .  ",
                             "Waiting for Trigger. . .", "Waiting for Trigger.    "}) {
        ASSERT_TRUE(Tick(w->WaitTimer));
        EXPECT_EQ(w->StatusLabel->Caption(), text);
    }
    EXPECT_FALSE(w->ProgressBar1->Visible());
    ASSERT_TRUE(Click(w->CaptureButton));  // "Cancel"
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Canceled");
    EXPECT_EQ(w->CaptureButton->Caption(), "Capture");
    EXPECT_TRUE(w->rigger1->Enabled());
    EXPECT_FALSE(engine->valid);
    EXPECT_FALSE(pellicorn::ProcessingDlg->ProcessButton->Enabled()) << "nothing is held";
}

// Blocks come at the device's own pace, one a millisecond: a capture of a second takes a second.
class RealTimeCaptureTest : public CaptureWindowTest {
protected:
    RealTimeCaptureTest() : CaptureWindowTest(Device()) {}
    static std::shared_ptr<sim::SimDevice> Device() {
        sim::SimConfig config;
        config.clockMode = sim::ClockMode::RealTime;
        config.pacing = sim::Pacing::RealTime;
        return std::make_shared<sim::SimDevice>(config);
    }
    // The transfers the device was asked for, in order: each start's count (two blocks a
    // millisecond) and each stop (0).
    std::vector<int32_t> Transfers() const {
        std::vector<int32_t> transfers;
        for (const sim::TraceEntry& e : sim.device->Trace()) {
            if (e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305 && e.argLength == 5) {
                int32_t count = 0;
                std::memcpy(&count, &e.args[1], 4);
                transfers.push_back(count);
            }
        }
        return transfers;
    }

    // From now on the engine's completions reach the window only when the test hands them over, so
    // that the window shows the capture running for as long as the test clicks during it, however
    // slowly a busy machine runs the clicks' commands.
    void HoldBackCompletions() {
        engine->SetCompleteCallback([completed = completed] { ++*completed; });
    }
    // Waits for the engine to complete its capture and hands the completion to the window as the
    // engine's own callback does; true once the window has handled it.
    bool HandOverCompletion() {
        if (!WaitUntil([this] { return completed->load() > handedOver; }, 60000))
            return false;
        ++handedOver;
        PostMessage(w->Handle(), pellicorn::WM_CAPTURE_COMPLETE, 0, 0);
        return WaitUntil([this] { return !w->Capturing(); }, 60000);
    }

    // The capture thread may outlive the fixture's own members.
    std::shared_ptr<std::atomic<int>> completed = std::make_shared<std::atomic<int>>(0);
    int handedOver = 0;
};

// A press acts on the caption the user saw. Quick clicks on Connect connect and start no capture;
// on Capture, a capture held, they are one gesture: one capture, which completes and is held (their
// later clicks come while it runs and cancel nothing). A press on Cancel held until the capture has
// ended by itself runs nothing at its release on Capture: the capture just taken stays held. A
// click on Cancel while the capture runs cancels it. (The button is never greyed.)
TEST_F(RealTimeCaptureTest, GesturesOnConnectCaptureAndCancel) {
    sim.device->SetListed(false);
    MakeAndShow();
    ASSERT_EQ(w->CaptureButton->Caption(), "Connect");
    sim.device->SetListed(true);
    kytest::MoveInWindow(w->Peer(), QPoint(0, 0));
    HoldBackCompletions();
    // No capture runs, and one is held (made up by the test where none is).
    auto holding = [&] {
        if (w->Capturing()) {
            ASSERT_TRUE(HandOverCompletion());
        }
        if (engine->valid)
            return;
        pellicorn_test::Made held;
        held.current = [](int32_t i) { return 1000 + i % 700; };
        Hold(1000, held);
    };
    auto capturing = [&] {
        holding();
        sim.device->ClearTrace();
        ASSERT_TRUE(Click(w->CaptureButton));
        ASSERT_EQ(w->CaptureButton->Caption(), "Cancel");
        // The device has taken the start.
        ASSERT_TRUE(WaitUntil([&] { return !Transfers().empty(); }, 60000));
    };
    struct Row : GestureRow {
        std::vector<int32_t> transfers;  // the device's, from the last step of the gesture on
        const char* status;
        bool holds;  // a capture
    };
    std::vector<Row> rows;
    // The window offers Connect once here (again only after a capture has found the link gone).
    rows.push_back({"a triple click on Connect",
                    [] {},
                    [&] { Gesture(w->CaptureButton, QuickGestures()[1]); },
                    {},
                    "Connected",
                    false});
    for (const QuickClicks& g : QuickGestures())
        rows.push_back({std::string(g.name) + " on Capture, a capture held",
                        holding,
                        [&, g] {
                            Gesture(w->CaptureButton, g);
                            EXPECT_EQ(w->CaptureButton->Caption(), "Cancel");
                            ASSERT_TRUE(HandOverCompletion());
                        },
                        {2000, 0},
                        "Capture Complete.",
                        true});
    rows.push_back({"a press on Cancel held until the capture has ended by itself",
                    [&] {
                        capturing();
                        Press(w->CaptureButton, kytest::NewClickStamp(w->CaptureButton->Peer()));
                        ASSERT_TRUE(HandOverCompletion());
                        ASSERT_EQ(w->CaptureButton->Caption(), "Capture");
                        QCoreApplication::processEvents();
                    },
                    [&] { Release(w->CaptureButton, kytest::WindowSystemStamp()); },
                    {},
                    "Capture Complete.",
                    true});
    rows.push_back({"a click on Cancel while the capture runs",
                    capturing,
                    [&] {
                        WindowClick(w->CaptureButton, kytest::NewClickStamp(w->CaptureButton->Peer()));
                        ASSERT_TRUE(HandOverCompletion());
                    },
                    {0},
                    "Capture Canceled",
                    false});
    RunGestures(
        rows, [&] { sim.device->ClearTrace(); },
        [&](const Row& r) {
            EXPECT_EQ(Transfers(), r.transfers);
            EXPECT_FALSE(w->Capturing());
            EXPECT_EQ(w->CaptureButton->Caption(), "Capture");
            EXPECT_EQ(w->StatusLabel->Caption(), r.status);
            EXPECT_EQ(Panel(1), "State: Connected");
            EXPECT_EQ(engine->valid, r.holds);
            EXPECT_FALSE(engine->KeptHeldCapture());
            EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], r.holds ? engine->currentSamples.get() : nullptr);
        });
}

// A press on "Cancel" made while a capture runs, which reaches the window only after the window
// has handled the capture's completion (the GUI thread was busy with it) and offers "Capture"
// again, runs nothing: the capture just taken stays held, not replaced by another without a
// question. A press made once "Capture" is shown takes the next capture.
TEST_F(RealTimeCaptureTest, APressOnCancelHandledAfterTheCompletionTakesNoCapture) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(1000));
    ASSERT_EQ(w->CaptureButton->Caption(), "Capture");
    QWidget* button = w->CaptureButton->Peer();
    QWidget* window = button->window();
    // The user's pointer comes over the button: the window system's input tells its clock.
    const QPoint at = kytest::MiddleInWindow(button);
    qt_handleMouseEvent(window->windowHandle(), at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, kytest::WindowSystemStamp());
    HoldBackCompletions();
    sim.device->ClearTrace();
    kytest::ClickNow(button);
    ASSERT_EQ(w->CaptureButton->Caption(), "Cancel");

    // Cancel is pressed now, a click of its own. The window handles the completion well after the
    // press (it reads the window system's clock off input, handed over late on a busy machine),
    // and the press only then.
    const int pressed = kytest::NewClickStamp();
    ASSERT_TRUE(w->Capturing());
    ASSERT_TRUE(kytest::WaitForClockPast(pressed + 250));
    ASSERT_TRUE(HandOverCompletion());
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    ASSERT_EQ(w->CaptureButton->Caption(), "Capture");
    kytest::ClickStamped(button, button->rect().center(), pressed);
    EXPECT_FALSE(w->Capturing());
    EXPECT_EQ(w->CaptureButton->Caption(), "Capture");
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_TRUE(engine->valid);
    EXPECT_FALSE(engine->KeptHeldCapture());
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], engine->currentSamples.get());
    EXPECT_EQ(w->CaptureGraph->SeriesArrays[0], engine->blockAverages.get());
    EXPECT_EQ(w->CaptureGraph->MaxX, 1000);
    EXPECT_TRUE(w->Export11->Enabled());
    EXPECT_EQ(Transfers(), (std::vector<int32_t>{2000, 0}));

    kytest::ClickNow(button);
    EXPECT_EQ(w->CaptureButton->Caption(), "Cancel");
    ASSERT_TRUE(HandOverCompletion());
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_TRUE(engine->valid);
    EXPECT_EQ(Transfers(), (std::vector<int32_t>{2000, 0, 2000, 0}));
}

// A triggered capture cancelled while it waits for its trigger keeps the capture held before it,
// as it was shown and usable: its exports are byte for byte those made before (its own scales,
// not those the device reported meanwhile, and its samples as they were), the cursor reads it out
// and the event processing runs on it. A capture cancelled once its samples have started to
// arrive leaves nothing held, and the window shows nothing, as at start-up.
TEST_F(CaptureWindowTest, CancelBeforeTheTriggerKeepsTheHeldCapture) {
    MakeAndShow();
    // Two events of spikes that the glitch filter would take out at the device's scale (0.001 uA
    // per count: 2 and 2.9 mA), not at the file's own (0.01 uA per count); the device's voltage
    // scale is 0.001221.
    std::vector<int32_t> current(5000), voltage(5000);
    std::vector<uint8_t> digital(5000);
    for (int32_t i = 0; i < 5000; ++i) {
        current[size_t(i)] = i / 1000 % 2 == 0 ? 0 : i % 5 == 0 ? 2900000 : 2000000;
        voltage[size_t(i)] = i % 4096;
        digital[size_t(i)] = uint8_t(i % 16);
    }
    CaptureFileSource source{0.01, 0.002, 5000, current.data(), voltage.data(), digital.data()};
    WriteCaptureFile(dir.File("held.cap"), source);
    dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("held.cap")));
    ClickMenu(w->LoadWaveform1);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    w->SetCaptureView(1000, 3000);
    w->SelectionGraph->HighlightStart = 1200;
    w->SelectionGraph->HighlightEnd = 1300;

    auto exportBoth = [&](const std::string& name) {
        for (int type : {0, 2}) {
            const std::string path = dir.File(name + (type == 0 ? ".cap" : ".csv"));
            EXPECT_EQ(Export([&](pellicorn::TExportDlg* d) { Run(d, type, path); }), mrOk);
        }
        return std::make_pair(ReadText(dir.File(name + ".cap")), ReadText(dir.File(name + ".csv")));
    };
    const auto before = exportBoth("before");
    ASSERT_FALSE(before.first.empty());
    ASSERT_FALSE(before.second.empty());
    const QString total = w->CaptureConsumptionLabel->Caption();
    ClickMenu(w->ProcessEvents1);
    ASSERT_TRUE(Click(pellicorn::ProcessingDlg->ProcessButton));
    const int rows = pellicorn::ProcessingDlg->EventGrid->RowCount();
    ASSERT_GT(rows, 1);

    engine->triggerType = Capture::kTriggerCurrent;
    engine->triggerValue = 2000000;
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return engine->waitingForTrigger.load(); }, 60000));
    ASSERT_TRUE(Click(w->CaptureButton));  // "Cancel"
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Canceled");
    ASSERT_TRUE(engine->valid);
    EXPECT_EQ(engine->currentScale, 0.01);
    EXPECT_EQ(engine->voltageScale, 0.002);
    EXPECT_EQ(w->CaptureConsumptionLabel->Caption(), total);
    EXPECT_EQ(w->SelectionGraph->MinX, 1000);
    EXPECT_EQ(w->SelectionGraph->MaxX, 3000);
    EXPECT_EQ(w->SelectionGraph->HighlightEnd, 1300);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], engine->currentSamples.get());
    EXPECT_EQ(pellicorn::ProcessingDlg->EventGrid->RowCount(), rows);
    EXPECT_TRUE(Click(pellicorn::ProcessingDlg->ProcessButton));
    EXPECT_EQ(pellicorn::ProcessingDlg->EventGrid->RowCount(), rows);

    const int x = ColumnOf(w->SelectionGraph, 2000);
    const int32_t at = w->SelectionGraph->PixelToSample(x);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, x, w->SelectionGraph->Height() / 2);
    EXPECT_EQ(w->TimeLabel->Caption(), TimeText(at));
    EXPECT_EQ(w->CurrentLabel->Caption(), CurrentText(0.01 * current[size_t(at)]));

    const auto after = exportBoth("after");
    EXPECT_TRUE(after.first == before.first) << "the capture file";
    EXPECT_TRUE(after.second == before.second) << "the CSV";
    EXPECT_TRUE(dialogs.boxes.empty());

    // Cancelled at its third block, by the time its samples are coming in.
    engine->triggerType = Capture::kTriggerDisabled;
    const HWND window = w->Handle();
    engine->SetProgressCallback([this, window](int32_t block) {
        PostMessage(window, pellicorn::WM_CAPTURE_PROGRESS, 0, static_cast<LPARAM>(block));
        if (block == 2)
            engine->Cancel();
    });
    ASSERT_TRUE(TakeCapture());
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Canceled");
    EXPECT_FALSE(engine->valid);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], nullptr);
    EXPECT_EQ(w->CaptureGraph->SeriesArrays[1], nullptr);
    EXPECT_EQ(w->DigitalGraph->LineData, nullptr);
    for (pellicorn::KyGraph* graph : {w->CaptureGraph, w->SelectionGraph}) {
        EXPECT_EQ(graph->MinX, 0);
        EXPECT_EQ(graph->MaxX, 10);
        EXPECT_EQ(graph->MaxY, 10);
        EXPECT_EQ(graph->HighlightEnd, 0);
        EXPECT_STREQ(graph->YUnit, "");
    }
    EXPECT_FALSE(w->SelectionGraph->ShowMarker);
    EXPECT_STREQ(w->VoltageGraph->YUnit, "V");
    for (const auto& [label, text] :
         {std::pair<TLabel*, const char*>{w->CaptureConsumptionLabel, "0.00 uASec"},
          {w->CaptureDurationLabel, "0.00 sec"},
          {w->ViewAvgLabel, "0.00 uA"},
          {w->SelectionAvgLabel, "0.00 uA"},
          {w->SelectionDurationLabel, "0 usec"},
          {w->CurrentLabel, "0.00 uA"},
          {w->TimeLabel, "0.00 sec"}})
        EXPECT_EQ(label->Caption(), text) << label->Name().toStdString();
    EXPECT_EQ(w->SelectionLength(), 0);
    EXPECT_FALSE(pellicorn::ProcessingDlg->ProcessButton->Enabled());
    EXPECT_EQ(pellicorn::ProcessingDlg->EventGrid->RowCount(), 1);
    EXPECT_EQ(pellicorn::ProcessingDlg->NumEventsLabel->Caption(), "0");
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, x, w->SelectionGraph->Height() / 2);
    EXPECT_EQ(w->TimeLabel->Caption(), "0.00 sec");
    ClickMenu(w->Export11);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "No capture available to export");
}

// Load Waveform: a file is shown as a capture; a refused one only says so and keeps what was
// shown; a cancelled file dialog does nothing.
TEST_F(CaptureWindowTest, LoadWaveform) {
    MakeAndShow();
    std::vector<int32_t> current(5000), voltage(5000, 2048);
    std::vector<uint8_t> digital(5000, 8);
    for (size_t i = 0; i < current.size(); ++i)
        current[i] = int32_t(i % 100) * 50;
    CaptureFileSource source;
    source.currentScale = 0.01;
    source.voltageScale = 0.001;
    source.sampleCount = 5000;
    source.current = current.data();
    source.voltage = voltage.data();
    source.digital = digital.data();
    const std::string good = dir.File("\xce\xa9mega.cap");
    WriteCaptureFile(good, source);

    dialogs.fileAnswers.push_back(QString::fromStdString(good));
    ClickMenu(w->LoadWaveform1);
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].filter, "CaptureFiles (*.cap)|*.cap");
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_EQ(w->CaptureDurationLabel->Caption(), "5.000 msec");
    EXPECT_EQ(w->CaptureConsumptionLabel->Caption(), ChargeText(Charge(0, 4999)));
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], engine->currentSamples.get());
    EXPECT_TRUE(pellicorn::ProcessingDlg->ProcessButton->Enabled());
    const int32_t* shown = engine->currentSamples.get();

    // A header claiming 10^8 samples in 29 bytes.
    const std::string bad = dir.File("bad.cap");
    {
        std::ofstream out(bad, std::ios::binary);
        const unsigned char header[29] = {1, 0x14, 0xE9, 0xA4, 0x35};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    dialogs.fileAnswers.push_back(QString::fromStdString(bad));
    ClickMenu(w->LoadWaveform1);
    EXPECT_EQ(w->StatusLabel->Caption(), "Invalid File Format");
    EXPECT_TRUE(engine->valid);
    EXPECT_EQ(engine->currentSamples.get(), shown);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], shown);
    EXPECT_EQ(w->CaptureDurationLabel->Caption(), "5.000 msec");

    ClickMenu(w->LoadWaveform1);  // the file dialog is cancelled
    EXPECT_EQ(w->StatusLabel->Caption(), "Invalid File Format");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The Cursor group follows a loaded file at once: the sample under the marker is read out of the
// new capture; a marker past the new capture's end is taken away with the read-outs it gave.
TEST_F(CaptureWindowTest, TheCursorFollowsALoadedFile) {
    MakeAndShow();
    auto write = [this](const std::string& name, int32_t samples, int32_t level) {
        std::vector<int32_t> current(size_t(samples), 0), voltage(size_t(samples), 0);
        std::vector<uint8_t> digital(size_t(samples), 0);
        for (int32_t i = 0; i < samples; ++i) {
            current[size_t(i)] = level + i;
            voltage[size_t(i)] = level / 10 + i % 1000;
        }
        WriteCaptureFile(dir.File(name), CaptureFileSource{0.001, 0.001, samples, current.data(),
                                                           voltage.data(), digital.data()});
        return QString::fromStdString(dir.File(name));
    };
    const QString first = write("first.cap", 5000, 20000);
    const QString second = write("second.cap", 5000, 30000);
    const QString shortOne = write("short.cap", 1000, 1000);
    // The Cursor group's texts: current, voltage, time.
    auto cursorTexts = [this] {
        return std::vector<std::string>{w->CurrentLabel->Caption().toStdString(),
                                        w->VoltageLabel->Caption().toStdString(),
                                        w->TimeLabel->Caption().toStdString()};
    };
    auto expectReadOut = [&](int32_t at, int32_t level) {
        char volts[20];
        const std::vector<std::string> expected{CurrentText(0.001 * (level + at)).toStdString(),
                                                FormatVoltage(0.001 * (level / 10 + at % 1000), volts, 20),
                                                TimeText(at).toStdString()};
        EXPECT_EQ(cursorTexts(), expected);
        EXPECT_TRUE(w->SelectionGraph->ShowMarker);
        EXPECT_EQ(w->VoltageGraph->MarkerPos, at);
    };

    dialogs.fileAnswers.push_back(first);
    ClickMenu(w->LoadWaveform1);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    const int x = ColumnOf(w->SelectionGraph, 409);
    const int32_t at = w->SelectionGraph->PixelToSample(x);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, x, w->SelectionGraph->Height() / 2);
    expectReadOut(at, 20000);

    dialogs.fileAnswers.push_back(second);
    ClickMenu(w->LoadWaveform1);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    expectReadOut(at, 30000);

    w->SetCaptureView(2000, 3000);
    const int later = ColumnOf(w->SelectionGraph, 2500);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, later, w->SelectionGraph->Height() / 2);
    ASSERT_GE(w->SelectionGraph->MarkerPos, 1000);
    dialogs.fileAnswers.push_back(shortOne);
    ClickMenu(w->LoadWaveform1);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_EQ(cursorTexts(), (std::vector<std::string>{"0.00 uA", "0.00 V", "0.00 sec"}));
    for (pellicorn::KyGraphBase* graph : {static_cast<pellicorn::KyGraphBase*>(w->SelectionGraph),
                                          static_cast<pellicorn::KyGraphBase*>(w->VoltageGraph),
                                          static_cast<pellicorn::KyGraphBase*>(w->DigitalGraph)})
        EXPECT_FALSE(graph->ShowMarker);
}

// After a capture of a second, a file of one block (1 ms) gets an overview of its own: its block
// drawn across the whole pane, under an axis of 0 to 1 ms, instead of the picture of the capture
// before.
TEST_F(CaptureWindowTest, OneBlockFileAfterALongCaptureDrawsItsOwnOverview) {
    MakeAndShow();
    pellicorn_test::Made ramp;
    ramp.current = [](int32_t i) { return i / 100; };  // the overview rises from bottom left to top right
    Hold(1000, ramp);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    pellicorn::KyGraph* overview = w->CaptureGraph;
    const QImage before = PaintToImage(overview);

    std::vector<int32_t> current(1000), voltage(1000, 2048);
    for (size_t i = 0; i < current.size(); ++i)
        current[i] = i % 2 ? 24000 : 20000;  // 20 and 24 uA: the block's average 22, its maximum 24
    std::vector<uint8_t> digital(1000, 0);
    CaptureFileSource source;
    source.currentScale = 0.001;
    source.voltageScale = 0.001;
    source.sampleCount = 1000;
    source.current = current.data();
    source.voltage = voltage.data();
    source.digital = digital.data();
    const std::string path = dir.File("one.cap");
    ASSERT_EQ(WriteCaptureFile(path, source), CaptureWriteResult::kWritten);
    dialogs.answers.push_back(IDOK);  // the capture is not saved: discard it
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    ClickMenu(w->LoadWaveform1);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    ASSERT_EQ(w->CaptureDurationLabel->Caption(), "1.000 msec");

    // The range is 22 uA widened by 5 uA each way, 17 to 27 uA: the block's average (red) lies
    // half way down the pane and its maximum (blue) 3/10 down, from the left edge to the right one.
    const QImage after = PaintToImage(overview);
    auto near = [&](QRgb colour, int paneX, int paneY) {
        for (int y = paneY - 2; y <= paneY + 2; ++y)
            if (after.pixel(overview->PaneLeft + paneX, 10 + y) == colour)
                return true;
        return false;
    };
    for (int x : {5, overview->PaneWidth / 3, overview->PaneWidth - 2}) {  // 5: beside the y ticks
        EXPECT_TRUE(near(qRgb(255, 0, 0), x, overview->PaneHeight / 2)) << "average, pane column " << x;
        EXPECT_TRUE(near(qRgb(0, 0, 255), x, overview->PaneHeight * 3 / 10)) << "maximum, pane column " << x;
    }
    // The x labels are those of 0 to 1 ms, not of the 1000 ms before.
    EXPECT_EQ(overview->XLabel(overview->GridCols()), "1.00");
    const QRect labels(overview->PaneLeft, overview->PaneHeight + 11, overview->PaneWidth,
                       overview->BottomBand);
    EXPECT_TRUE(after.copy(labels) != before.copy(labels));
}

// Crafted capture files: counts near the int32 limits give an overview that spans them without
// wrapping; a valid scale whose scale word the table cannot hold (1e-9 uA per count) is refused.
TEST_F(CaptureWindowTest, CraftedFilesKeepTheOverviewInRange) {
    MakeAndShow();
    std::vector<int32_t> voltage(1000, 2048);
    std::vector<uint8_t> digital(1000, 0);
    auto write = [&](const std::string& name, double scale, const std::vector<int32_t>& current) {
        CaptureFileSource source;
        source.currentScale = scale;
        source.voltageScale = 0.001;
        source.sampleCount = 1000;
        source.current = current.data();
        source.voltage = voltage.data();
        source.digital = digital.data();
        const std::string path = dir.File(name);
        WriteCaptureFile(path, source);
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        ClickMenu(w->LoadWaveform1);
    };
    struct Case {
        const char* what;
        int32_t level;
        int32_t overviewMin, overviewMax;
    };
    for (const Case& k : {Case{"near the top", INT32_MAX - 10, INT32_MAX - 5010, INT32_MAX},
                          Case{"near the bottom", INT32_MIN + 10, INT32_MIN + 10, 0}}) {
        SCOPED_TRACE(k.what);
        write("near.cap", 0.001, std::vector<int32_t>(1000, k.level));
        ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
        EXPECT_EQ(engine->overallMin, k.overviewMin);
        EXPECT_EQ(engine->overallMax, k.overviewMax);
        EXPECT_EQ(w->CaptureGraph->MinY, k.overviewMin);
        EXPECT_EQ(w->CaptureGraph->MaxY, k.overviewMax);
        EXPECT_FALSE(PaintToImage(w->CaptureGraph).isNull());
    }

    write("tiny.cap", 1e-9, std::vector<int32_t>(1000, 1000));
    EXPECT_EQ(w->StatusLabel->Caption(), "Invalid File Format");
    EXPECT_EQ(engine->currentScale, 0.001) << "the capture held before stays";
}

// The file dialogs show each filter's patterns once, as Qt reads them from the last brackets;
// also the other forms of a filter string.
TEST_F(CaptureWindowTest, FileDialogFilters) {
    MakeForms();
    struct Case {
        QString filter;
        const char* shown;
    };
    for (const Case& c :
         {Case{w->OpenDialog->Filter(), "CaptureFiles (*.cap)"},
          Case{w->OpenDialogConfig->Filter(), "Config Files (*.cfg)"},
          Case{w->SaveDialogConfig->Filter(), "Config Files (*.cfg)"},
          Case{"Test Files (*.tst)|*.tst|All|*", "Test Files (*.tst);;All (*)"},
          Case{"Pictures (*.bmp;*.png)|*.bmp;*.png", "Pictures (*.bmp *.png)"},
          Case{"Pictures (*.bmp *.png)|*.bmp;*.png", "Pictures (*.bmp *.png)"},
          Case{"Text (*.txt)|*.txt;*.csv", "Text (*.txt) (*.txt *.csv)"}, Case{"(*.cap)|*.cap", "(*.cap)"}})
        EXPECT_EQ(ToNameFilters(c.filter).toStdString(), c.shown) << c.filter.toStdString();
}

// Load Config and Save Config: a refused file is reported; a failed save is reported and leaves the
// unsaved mark, so the close question still comes; names are kept as given.
TEST_F(CaptureWindowTest, ConfigurationFiles) {
    MakeAndShow();
    forms11::TestConfigDlg->SetModified(true);

    dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("missing/x.cfg")));
    ClickMenu(w->SaveConfig1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Error");
    EXPECT_TRUE(forms11::TestConfigDlg->IsModified());

    const std::string name = dir.File("\xce\xa9mega.cfg");
    dialogs.fileAnswers.push_back(QString::fromStdString(name));
    ClickMenu(w->SaveConfig1);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_FALSE(forms11::TestConfigDlg->IsModified());
    EXPECT_TRUE(std::ifstream(name).good());

    const std::string broken = dir.File("broken.cfg");
    std::ofstream(broken) << "<nothing/>";
    dialogs.fileAnswers.push_back(QString::fromStdString(broken));
    ClickMenu(w->LoadConfig1);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, "Error loading test configuration.");

    // Over an edit not yet saved a load asks first: Cancel reads nothing and keeps the edit and its
    // mark; OK loads, and the dialog shows the file with nothing unsaved.
    TestConfig& config = engine->Device()->GetData()->mt304.Image();
    const uint32_t saved = config.filter_time;
    ExpectModal("TTestConfigDlg", [&](TForm*) {
        Type(forms11::TestConfigDlg->FilterEdit, QStringLiteral("77"));
        Click(forms11::TestConfigDlg->OKBtn);
    });
    ClickMenu(w->View1);
    ASSERT_EQ(config.filter_time, 77u);
    ASSERT_TRUE(forms11::TestConfigDlg->IsModified());
    for (const int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        dialogs.Clear();
        dialogs.answers.push_back(answer);
        dialogs.fileAnswers.push_back(QString::fromStdString(name));
        bool shown = false;
        if (answer == IDOK)
            ExpectModal("TTestConfigDlg", [&](TForm*) {
                shown = true;
                EXPECT_FALSE(forms11::TestConfigDlg->IsModified());
            });
        ClickMenu(w->LoadConfig1);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Unsaved Changes");
        EXPECT_EQ(dialogs.boxes[0].text,
                  "Local test configurations have not been saved or written to the device. \nIgnore these "
                  "changes and load the configuration file?");
        EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
        EXPECT_EQ(shown, answer == IDOK);
        EXPECT_EQ(config.filter_time, answer == IDOK ? saved : 77u);
        EXPECT_EQ(forms11::TestConfigDlg->IsModified(), answer != IDOK);
    }
}

// A device pulled out during a capture: the window shows "Error In Transfer" and, the link being
// closed, offers to connect; the capture held before is still shown and exported. With the device
// plugged in again a press connects and the next capture works. The device comes back as a new
// attachment (the old one stays removed, as an unplugged bridge's handle stays dead).
TEST_F(CaptureWindowTest, LostDeviceDuringACapture) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(10));
    ASSERT_TRUE(TakeCapture());
    ASSERT_TRUE(engine->valid);
    const QString total = w->CaptureConsumptionLabel->Caption();
    engine->triggerType = Capture::kTriggerCurrent;
    engine->triggerValue = 2000000;
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return engine->waitingForTrigger.load(); }, 60000));
    sim.device->SetUsbRemoved(true);
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    EXPECT_EQ(w->StatusLabel->Caption(), "Error In Transfer");
    EXPECT_TRUE(engine->valid);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], engine->currentSamples.get());
    EXPECT_EQ(w->CaptureConsumptionLabel->Caption(), total);
    EXPECT_EQ(Export([&](pellicorn::TExportDlg* d) { Run(d, 0, dir.File("kept.cap")); }), mrOk);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(w->CaptureButton->Caption(), "Connect");
    EXPECT_EQ(Panel(1), "State: Disconnected");
    EXPECT_FALSE(w->Calibrate1->Enabled());
    EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());

    simusb::DetachAll();
    simusb::AttachInProcess(std::make_shared<sim::SimDevice>());
    engine->triggerType = Capture::kTriggerDisabled;
    ASSERT_TRUE(Click(w->CaptureButton));
    EXPECT_EQ(w->StatusLabel->Caption(), "Connected");
    EXPECT_EQ(w->CaptureButton->Caption(), "Capture");
    EXPECT_EQ(Panel(1), "State: Connected");
    ASSERT_TRUE(TakeCapture());
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_TRUE(w->Calibrate1->Enabled());
}

// The menu's other dialogs: the test configuration, calibration (only over a link) and the About
// box, each modal.
TEST_F(CaptureWindowTest, MenuDialogs) {
    MakeAndShow();
    for (const auto& [item, windowClass] : {std::pair<TMenuItem*, const char*>{w->View1, "TTestConfigDlg"},
                                            {w->Calibrate1, "TCalDialog"},
                                            {w->About1, "TAboutBox"}}) {
        bool shown = false;
        ExpectModal(windowClass, [&](TForm*) { shown = true; });
        ClickMenu(item);
        EXPECT_TRUE(shown) << windowClass;
    }
    EXPECT_EQ(forms11::TestConfigDlg->Device, engine->Device());
    EXPECT_EQ(forms11::CalDialog->Device, engine->Device());
    // The test configuration dialog shows the configuration events are processed with.
    EXPECT_EQ(forms11::TestConfigDlg->FilterEdit->Text(),
              QString::number(engine->Device()->GetData()->mt304.Image().filter_time));
}

// The test configuration dialog writes what it shows: a configuration that says 200 categories
// reaches the device with the 16 it shows, and the count held stays as it was.
TEST_F(CaptureWindowTest, AConfigurationOfMoreCategoriesThanTheDeviceHasIsWrittenWithSixteen) {
    MakeAndShow();
    TestConfig& config = engine->Device()->GetData()->mt304.Image();
    config.num_event_types = 200;
    config.current_threshold = 20000;
    config.current_threshold_low = 10500;
    ExpectModal("TTestConfigDlg", [&](TForm*) { Click(forms11::TestConfigDlg->WriteButton); });
    ClickMenu(w->View1);
    EXPECT_TRUE(ModalsDone());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(sim.device->TableBytes(2352).at(offsetof(TestConfig, num_event_types)), 16);
    EXPECT_EQ(config.num_event_types, 200);
}

// Closing with unsaved test configurations asks; Cancel keeps the window, OK closes it and frees
// the engine, also while a capture waits for a trigger that never comes.
TEST_F(CaptureWindowTest, Close) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(10));
    engine->triggerType = Capture::kTriggerCurrent;
    engine->triggerValue = 2000000;
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return engine->waitingForTrigger.load(); }, 60000));

    forms11::TestConfigDlg->SetModified(true);
    dialogs.answers.push_back(IDCANCEL);
    ClickMenu(w->Exit1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Unsaved Changes");
    EXPECT_EQ(dialogs.boxes[0].text,
              "Local test configurations have not been saved or written to the device. \n"
              "Ignore these changes and close?");
    EXPECT_TRUE(w->Visible());

    dialogs.answers.push_back(IDOK);
    ClickMenu(w->Exit1);
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(w->Engine(), nullptr);
}

// A capture the user took and has not saved is discarded by Load Waveform or by closing only when
// the user says so: Cancel keeps it and the window, OK discards it. A capture file written by Export,
// or a file loaded, is saved; a CSV or a picture is not. A new capture replaces it without a word.
TEST_F(CaptureWindowTest, AnUnsavedCaptureIsDiscardedOnlyWhenTheUserSaysSo) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(10));
    const QString file = QString::fromStdString(dir.File("saved.cap"));
    auto expectQuestion = [this](size_t boxes) {
        ASSERT_EQ(dialogs.boxes.size(), boxes);
        EXPECT_EQ(dialogs.boxes.back().caption, "Unsaved Changes");
        EXPECT_EQ(dialogs.boxes.back().text, "The capture has not been saved. Discard it?");
        EXPECT_EQ(dialogs.boxes.back().flags, unsigned(MB_OKCANCEL));
    };

    ASSERT_TRUE(TakeCapture());
    ASSERT_TRUE(TakeCapture());
    EXPECT_TRUE(dialogs.boxes.empty());
    const std::vector<int32_t> taken(engine->currentSamples.get(), engine->currentSamples.get() + 10000);

    dialogs.fileAnswers.push_back(file);
    ClickMenu(w->LoadWaveform1);  // Cancel
    expectQuestion(1);
    EXPECT_TRUE(dialogs.files.empty());
    ClickMenu(w->Exit1);  // Cancel
    expectQuestion(2);
    EXPECT_TRUE(w->Visible());
    ASSERT_NE(w->Engine(), nullptr);
    EXPECT_EQ(std::vector<int32_t>(engine->currentSamples.get(), engine->currentSamples.get() + 10000),
              taken);
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");

    // A CSV and a picture leave it unsaved; a capture file saves it.
    for (int type : {2, 1}) {
        const std::string path = dir.File(type == 2 ? "taken.csv" : "taken.bmp");
        EXPECT_EQ(Export([&](pellicorn::TExportDlg* d) { Run(d, type, path); }), mrOk);
    }
    dialogs.fileAnswers.clear();
    ClickMenu(w->LoadWaveform1);
    expectQuestion(3);
    EXPECT_EQ(Export([&](pellicorn::TExportDlg* d) { Run(d, 0, file.toStdString()); }), mrOk);
    ClickMenu(w->LoadWaveform1);  // the file dialog is cancelled
    EXPECT_EQ(dialogs.boxes.size(), 3u);

    // OK lets a file replace it; a loaded file is saved; a capture after it is not, and OK closes.
    ASSERT_TRUE(TakeCapture());
    dialogs.answers.push_back(IDOK);
    dialogs.fileAnswers.push_back(file);
    ClickMenu(w->LoadWaveform1);
    expectQuestion(4);
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    EXPECT_EQ(std::vector<int32_t>(engine->currentSamples.get(), engine->currentSamples.get() + 10000),
              taken);
    ClickMenu(w->LoadWaveform1);  // the file dialog is cancelled
    EXPECT_EQ(dialogs.boxes.size(), 4u);
    ASSERT_TRUE(TakeCapture());
    dialogs.answers.push_back(IDOK);
    ClickMenu(w->Exit1);
    expectQuestion(5);
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(w->Engine(), nullptr);
}

// The window after a capture of the simulated device: the overview, the first millisecond, the
// voltage and the digital lines drawn, the statistics filled in. KY_PELLICORN_PICTURE names a file
// to keep the picture in.
TEST_F(CaptureWindowTest, PictureAfterACapture) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(1000));
    ASSERT_TRUE(TakeCapture());
    ASSERT_TRUE(engine->valid);
    const QImage picture = Grab(w);
    if (const char* keep = std::getenv("KY_PELLICORN_PICTURE"))
        picture.save(QString::fromLocal8Bit(keep));
    EXPECT_EQ(picture.width(), 1108);
    // Every graph drew its series over its pane.
    auto drawn = [&](TControl* graph, QRgb colour) {
        const TPoint at = graph->ClientToScreen(TPoint(0, 0));
        const TPoint origin = w->ClientToScreen(TPoint(0, 0));
        const int left = at.X - origin.X, top = at.Y - origin.Y + picture.height() - w->ClientHeight();
        for (int y = top; y < top + graph->Height(); ++y)
            for (int x = left; x < left + graph->Width(); ++x)
                if (picture.pixel(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(drawn(w->CaptureGraph, qRgb(255, 0, 0)));
    EXPECT_TRUE(drawn(w->CaptureGraph, qRgb(0, 0, 255)));
    EXPECT_TRUE(drawn(w->SelectionGraph, qRgb(255, 0, 0)));
    EXPECT_TRUE(drawn(w->VoltageGraph, qRgb(255, 0, 0)));
    EXPECT_TRUE(drawn(w->DigitalGraph, qRgb(0, 0, 255)));
}

// A device whose current and voltage are flat (3000 counts each), streaming only as far as the
// test lets its clock go: each read that waits moves it by what `feed` holds.
class HeldCaptureTest : public WindowTest {
protected:
    HeldCaptureTest() : WindowTest(FlatDevice()) {
        sim.device->SetReadFeed([this] { return feed.exchange(0); });
    }
    ~HeldCaptureTest() override {
        // A capture still running goes on to its end, whatever became of the test.
        sim.device->SetReadFeed([] { return uint64_t(1000000); });
    }
    static std::shared_ptr<sim::SimDevice> FlatDevice() {
        pellicorn_test::SampleFunctions flat;
        flat.current = [](uint64_t) { return 3000; };
        flat.voltage = [](uint64_t) { return uint16_t(3000); };
        sim::SimConfig config;
        config.pacing = sim::Pacing::RealTime;
        return std::make_shared<sim::SimDevice>(config,
                                                std::make_unique<pellicorn_test::FunctionSignal>(flat));
    }

    // The read-outs' texts, in the window's order.
    std::vector<std::string> ReadOuts() const {
        std::vector<std::string> texts;
        for (TLabel* label : {w->CaptureConsumptionLabel, w->CaptureAvgLabel, w->CaptureDurationLabel,
                              w->ViewConsumptionLabel, w->ViewAvgLabel, w->ViewDurationLabel,
                              w->SelectionConsumptionLabel, w->SelectionAvgLabel, w->SelectionDurationLabel,
                              w->CurrentLabel, w->VoltageLabel, w->TimeLabel})
            texts.push_back(label->Caption().toStdString());
        return texts;
    }
    // What the graphs show beside their samples: window, highlight, marker and, for the series
    // graphs, range, scale and unit (the figures of their axes).
    std::string Axes() const {
        std::ostringstream out;
        for (pellicorn::KyGraphBase* g : {static_cast<pellicorn::KyGraphBase*>(w->CaptureGraph),
                                          static_cast<pellicorn::KyGraphBase*>(w->SelectionGraph),
                                          static_cast<pellicorn::KyGraphBase*>(w->VoltageGraph),
                                          static_cast<pellicorn::KyGraphBase*>(w->DigitalGraph)}) {
            out << g->Name().toStdString() << " x " << g->MinX << ".." << g->MaxX << " highlight "
                << g->HighlightStart << ".." << g->HighlightEnd << " marker " << g->ShowMarker << " "
                << g->MarkerPos;
            if (auto* series = dynamic_cast<pellicorn::KyGraph*>(g))
                out << " y " << series->MinY << ".." << series->MaxY << " x " << series->YScale << " "
                    << series->YUnit;
            out << "\n";
        }
        return out.str();
    }

    std::atomic<uint64_t> feed{0};  // microseconds of device time the next waiting read makes
};

// A repaint while a capture runs (the window resized) draws none of the samples the capture is
// writing: the graphs show their panes empty, as at start-up; once the capture is done the window
// shows it on its own axes.
TEST_F(HeldCaptureTest, ARepaintDuringACaptureDrawsNoneOfItsSamples) {
    MakeAndShow();
    engine->Device()->GetProtocol()->SetTimeout(60000);  // the blocks wait for the test
    // Held: no current and 1000 counts of voltage, on axes that hold 3000 counts of either.
    pellicorn_test::Made held;
    held.voltage = [](int32_t) { return 1000; };
    Hold(10, held);
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");

    feed = 3000;  // blocks 0 to 2 of the capture
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return w->ProgressBar1->Position() == 20; }, 30000));
    QWindow* window = w->Peer()->windowHandle();
    ASSERT_NE(window, nullptr);
    window->resize(window->width() + 200, window->height() + 100);
    ASSERT_TRUE(WaitUntil([this] { return w->ClientWidth() == 1308; }, 30000));
    ASSERT_TRUE(w->Capturing());
    // The overview's maxima (blue) lie over its averages; the other graphs draw in red.
    const std::pair<pellicorn::KyGraph*, QRgb> graphs[] = {{w->CaptureGraph, qRgb(0, 0, 255)},
                                                           {w->SelectionGraph, qRgb(255, 0, 0)},
                                                           {w->VoltageGraph, qRgb(255, 0, 0)}};
    const QImage during = Grab(w);
    for (const auto& [graph, colour] : graphs)
        EXPECT_EQ(PixelsInPane(during, w, graph, colour), 0) << graph->Name().toStdString();

    feed = 1000000;
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    const QImage after = Grab(w);
    for (const auto& [graph, colour] : graphs)
        EXPECT_GT(PixelsAtValue(after, w, graph, 3000, colour), graph->PaneWidth / 2)
            << graph->Name().toStdString();
}

// From the press of Capture the window shows nothing of the capture held and reads nothing that the
// capture thread writes: the axes and the read-outs are as at start-up, and the wheel and the mouse
// over the graphs do nothing until the window has shown the new capture: before the thread has
// begun the capture (here it is kept in the completion of the capture before), while the samples
// arrive, and once the thread has marked the capture valid but before the window has its completion
// (here the thread is kept before it posts it). The thread is let go each time without ordering
// anything for ThreadSanitizer, so that a handler reading the arrays or the scales shows as a race
// with the capture's writes. The new capture is then shown, with the cursor where it was.
TEST_F(HeldCaptureTest, FromThePressOfCaptureTheWindowReadsNothingOfTheCapture) {
    MakeAndShow();
    engine->Device()->GetProtocol()->SetTimeout(60000);  // the blocks wait for the test
    const std::vector<std::string> startReadOuts = ReadOuts();
    const std::string startAxes = Axes();
    // Completion n keeps the capture thread until `released` reaches n: the first after posting
    // its message, the second before.
    struct Keep {
        std::atomic<int> completions{0};
        std::atomic<int> released{0};
        // Polls, so that the release orders nothing; lets go on its own after a wide time-out, so
        // that a failed test never leaves the capture thread held.
        void Wait(int n) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
            while (released.load(std::memory_order_relaxed) < n &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto keep = std::make_shared<Keep>();
    struct LetGo {
        ~LetGo() { keep->released.store(INT_MAX, std::memory_order_relaxed); }
        std::shared_ptr<Keep> keep;
    } letGo{keep};
    const HWND window = w->Handle();
    engine->SetCompleteCallback([window, keep] {
        const int n = keep->completions.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n == 2)
            keep->Wait(n);
        PostMessage(window, pellicorn::WM_CAPTURE_COMPLETE, 0, 0);
        if (n == 1)
            keep->Wait(n);
    });

    feed = 1000000;
    ASSERT_TRUE(TakeCapture());
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    // The cursor and a selection on the capture held.
    const int x = ColumnOf(w->SelectionGraph, 500);
    const int y = w->SelectionGraph->Height() / 2;
    const int block = ColumnOf(w->CaptureGraph, 300);
    Mouse(w->SelectionGraph, MouseAction::Press, mbRight, ColumnOf(w->SelectionGraph, 200), y);
    Mouse(w->SelectionGraph, MouseAction::Move, mbRight, ColumnOf(w->SelectionGraph, 700), y);
    Mouse(w->SelectionGraph, MouseAction::Release, mbRight, ColumnOf(w->SelectionGraph, 700), y);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, x, y);
    const int32_t cursorAt = w->SelectionGraph->MarkerPos;
    ASSERT_TRUE(w->SelectionGraph->ShowMarker);
    ASSERT_GT(w->SelectionLength(), 0);
    ASSERT_NE(ReadOuts(), startReadOuts);

    // The wheel both ways, a pan, a selection, the cursor and the overview.
    auto gestures = [&] {
        Wheel(w->SelectionGraph, 120, x, y);
        Wheel(w->VoltageGraph, -120, x, w->VoltageGraph->Height() / 2);
        for (TMouseButton button : {mbLeft, mbRight}) {
            Mouse(w->SelectionGraph, MouseAction::Press, button, x, y);
            Mouse(w->SelectionGraph, MouseAction::Move, button, x + 40, y);
            Mouse(w->SelectionGraph, MouseAction::Release, button, x + 40, y);
        }
        Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, x + 10, y);
        Mouse(w->CaptureGraph, MouseAction::Press, mbLeft, block, 20);
        Mouse(w->CaptureGraph, MouseAction::Move, mbLeft, block + 30, 20);
        Mouse(w->CaptureGraph, MouseAction::Release, mbLeft, block + 30, 20);
    };

    feed = 0;
    ASSERT_TRUE(Click(w->CaptureButton));
    EXPECT_FALSE(engine->valid) << "cleared by the press";
    EXPECT_EQ(ReadOuts(), startReadOuts);
    EXPECT_EQ(Axes(), startAxes);
    EXPECT_EQ(w->SelectionLength(), 0);
    gestures();
    EXPECT_EQ(ReadOuts(), startReadOuts) << "before the capture thread began";
    EXPECT_EQ(Axes(), startAxes) << "before the capture thread began";
    EXPECT_EQ(w->SelectionLength(), 0);

    // The samples arrive five blocks at a time, under the same gestures.
    keep->released.store(1, std::memory_order_relaxed);
    int rounds = 0, changed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (keep->completions.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (feed == 0)
            feed = 5000;
        gestures();
        if (ReadOuts() != startReadOuts || Axes() != startAxes || w->SelectionLength() != 0)
            ++changed;
        // Until the device has sent those blocks (the window handles the capture's progress meanwhile).
        WaitUntil([this, keep] { return feed == 0 || keep->completions.load() >= 2; }, 60000);
        ++rounds;
    }
    ASSERT_EQ(keep->completions.load(), 2);
    EXPECT_GT(rounds, 50);
    EXPECT_EQ(changed, 0);
    ASSERT_TRUE(w->Capturing());
    ASSERT_TRUE(engine->valid);
    gestures();
    EXPECT_EQ(ReadOuts(), startReadOuts) << "before the completion was handled";
    EXPECT_EQ(Axes(), startAxes) << "before the completion was handled";

    keep->released.store(2, std::memory_order_relaxed);
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    ASSERT_TRUE(engine->valid);
    EXPECT_EQ(w->CaptureConsumptionLabel->Caption(), ChargeText(Charge(0, engine->sampleCount - 1)));
    EXPECT_EQ(w->ViewConsumptionLabel->Caption(), ChargeText(Charge(0, 999)));
    EXPECT_TRUE(w->SelectionGraph->ShowMarker);
    EXPECT_EQ(w->SelectionGraph->MarkerPos, cursorAt);
    EXPECT_EQ(w->TimeLabel->Caption(), TimeText(cursorAt));
    EXPECT_EQ(w->CurrentLabel->Caption(),
              CurrentText(engine->currentScale * engine->currentSamples[cursorAt]));
}

// A capture cancelled while it waits for its trigger gives the capture held back as it was shown:
// the axes and every read-out, with the selection and the cursor, after showing none of them while
// it waited.
TEST_F(HeldCaptureTest, ACancelBeforeTheTriggerGivesBackTheAxesAndReadOuts) {
    MakeAndShow();
    engine->Device()->GetProtocol()->SetTimeout(60000);  // the blocks wait for the test
    const std::vector<std::string> startReadOuts = ReadOuts();
    const std::string startAxes = Axes();
    pellicorn_test::Made held;
    held.current = [](int32_t i) { return 1000 + i % 700; };
    held.voltage = [](int32_t i) { return 1000 + i % 300; };
    Hold(10, held);
    w->SetCaptureView(2000, 5000);
    const int y = w->SelectionGraph->Height() / 2;
    Mouse(w->SelectionGraph, MouseAction::Press, mbRight, ColumnOf(w->SelectionGraph, 2500), y);
    Mouse(w->SelectionGraph, MouseAction::Move, mbRight, ColumnOf(w->SelectionGraph, 3500), y);
    Mouse(w->SelectionGraph, MouseAction::Release, mbRight, ColumnOf(w->SelectionGraph, 3500), y);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, ColumnOf(w->SelectionGraph, 4000), y);
    const std::vector<std::string> heldReadOuts = ReadOuts();
    const std::string heldAxes = Axes();
    const int32_t length = w->SelectionLength();
    ASSERT_GT(length, 0);
    ASSERT_NE(heldReadOuts, startReadOuts);

    engine->triggerType = Capture::kTriggerCurrent;
    engine->triggerValue = 2000000;
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return engine->waitingForTrigger.load(); }, 60000));
    EXPECT_EQ(ReadOuts(), startReadOuts);
    EXPECT_EQ(Axes(), startAxes);
    EXPECT_EQ(w->SelectionLength(), 0);
    ASSERT_TRUE(Click(w->CaptureButton));  // "Cancel"
    feed = 1000;                           // the block after which the cancel is seen
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Canceled");
    EXPECT_EQ(ReadOuts(), heldReadOuts);
    EXPECT_EQ(Axes(), heldAxes);
    EXPECT_EQ(w->SelectionLength(), length);
}

}  // namespace
