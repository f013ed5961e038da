// The capture program's window against the simulated device: the capture command with its time
// field and progress dialog, the read-outs after a capture and after a load, failures, the graph
// switches, the commands that need a capture or a selection, and closing with unsaved edits.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyleHints>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appcommon/config_editor.h"
#include "capture_pattern.h"
#include "capture_progress_dialog.h"
#include "config_dialog.h"
#include "config_file_text.h"
#include "device/registry_key.h"
#include "device/text.h"
#include "export_dialog.h"
#include "graph/axis.h"
#include "graph/capture_graph.h"
#include "graph/cursors.h"
#include "graph/graph_measurement.h"
#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/vertical_label.h"
#include "graph/y_domain.h"
#include "kvan/capture_file.h"
#include "kvan/waveform_link.h"
#include "pipe_server.h"
#include "process_events.h"
#include "processing.h"
#include "settings.h"
#include "sim/signal_model.h"
#include "support/window_input.h"
#include "trigger.h"
#include "window_rig.h"

namespace {

using brisolent::Trigger;
using brisolenttest::Pattern;
using brisolenttest::WhenShown;
using brisolenttest::WindowRig;

constexpr int kSec = 0, kMs = 1;

// Loads a 10 ms capture that is quiet but for two events of 1 mA and 200 us, at samples 10 and
// 5000, and returns it.
Pattern LoadTwoEvents(WindowRig& rig) {
    Pattern pattern(10, 0);
    std::fill(pattern.current.begin(), pattern.current.end(), 0);
    for (int start : {10, 5000})
        for (int i = start; i < start + 200; ++i)
            pattern.current[size_t(i)] = 1000000;  // 1 mA at 0.001 uA per count
    pattern.Write(rig.dir.File("events.cap"));
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("events.cap")));
    return pattern;
}

TEST(CaptureWindow, TimeFieldIsKeptWithinItsUnitsRange) {
    WindowRig rig;
    QLineEdit* edit = rig.F().captureTimeLineEdit;
    EXPECT_EQ(edit->text(), "1");
    EXPECT_EQ(rig.F().captureTimeUnitsCB->currentText(), "sec");
    const struct {
        const char* text;
        int unit;
        const char* shown;
    } cases[] = {{"0", kMs, "1"},      {"250", kSec, "100"}, {"", kSec, "1"},     {"999", kMs, "999"},
                 {"100", kSec, "100"}, {"007", kMs, "007"},  {"101", kSec, "100"}};
    for (const auto& c : cases) {
        rig.F().captureTimeUnitsCB->setCurrentIndex(c.unit);
        edit->setText(c.text);
        rig.window->on_captureTimeLineEdit_editingFinished();
        EXPECT_EQ(edit->text(), c.shown) << c.text << (c.unit ? " ms" : " sec");
    }
    // A fourth digit cannot be typed; switching the unit applies the other range.
    edit->clear();
    QTest::keyClicks(edit, "9999");
    EXPECT_EQ(edit->text(), "999");
    rig.F().captureTimeUnitsCB->setCurrentIndex(kMs);
    rig.F().captureTimeUnitsCB->setCurrentIndex(kSec);
    EXPECT_EQ(edit->text(), "100");
}

TEST(CaptureWindow, CaptureShowsTheSamplesAndTheReadOutsFollowPointerAndCursors) {
    WindowRig rig;  // current count 2n, voltage count n mod 4096 for stream sample n
    rig.window->show();
    rig.Capture("20", kMs);
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    ASSERT_TRUE(rig.Engine().IsHeld());
    EXPECT_EQ(rig.Engine().GetCapturedLength(), 20);
    EXPECT_EQ(rig.window->windowTitle(), "Brisolent");
    EXPECT_EQ(rig.window->CaptureGraph()->m_viewEnd, 19);
    EXPECT_EQ(rig.window->SelectionGraph()->m_viewStart, 0);
    EXPECT_EQ(rig.window->SelectionGraph()->m_viewEnd, 999);

    // Pointer: the sample under it; outside the captured samples the placeholders.
    const auto& f = rig.F();
    rig.window->OnPointerUpdate(100, 1234);
    EXPECT_EQ(f.pointerTimeLabel->text(), "1.234 msec");
    EXPECT_EQ(f.pointerCurrentLabel->text(), "2.468 uA");  // 2468 counts of 0.001 uA
    EXPECT_EQ(f.pointerVoltageLabel->text(), "1.507 V");   // 1234 counts of 1.221 mV
    EXPECT_FALSE(f.actionAdd_Selection->isEnabled());
    rig.window->SelectionGraph()->SetSelection(100, 500);
    rig.window->OnPointerUpdate(100, 1234);
    EXPECT_TRUE(f.actionAdd_Selection->isEnabled());
    for (int outside : {20000, -1}) {
        rig.window->OnPointerUpdate(100, outside);
        EXPECT_EQ(f.pointerTimeLabel->text(), "-.-- sec");
        EXPECT_EQ(f.pointerCurrentLabel->text(), "-.-- uA");
        EXPECT_EQ(f.pointerVoltageLabel->text(), "-.-- V");
        EXPECT_FALSE(f.actionAdd_Selection->isEnabled()) << "with a selection";
    }

    // Cursors: both inside, on one sample, one outside.
    EXPECT_EQ(f.cursorATime->text(), "-.-- ms");
    const struct {
        int a, b;
        const char *timeA, *timeB, *delta, *total, *average;
    } cursors[] = {
        {3000, 1000, "3.000 msec", "1.000 msec", "2.000 msec", "8 nA*sec", "3.999 uA"},
        {1500, 1500, "1.500 msec", "1.500 msec", "0 usec", "0 nA*sec", "0 nA"},
        {5, 20000, "5 usec", "-.-- sec", "-.-- sec", "-.-- uA*Sec", "-.-- uA"},
    };
    for (const auto& c : cursors) {
        rig.window->OnCursorUpdate(c.a, c.b);
        EXPECT_EQ(f.cursorATime->text(), c.timeA);
        EXPECT_EQ(f.cursorBTime->text(), c.timeB);
        EXPECT_EQ(f.cursorTimeDelta->text(), c.delta) << c.a << " " << c.b;
        EXPECT_EQ(f.cursorTotal->text(), c.total) << c.a << " " << c.b;
        EXPECT_EQ(f.cursorAverage->text(), c.average) << c.a << " " << c.b;
    }

    // The strip reports placed cursors to the window too.
    f.cursorBarWidget->m_cursorA->m_index = 2000;
    f.cursorBarWidget->m_cursorB->m_index = 2010;
    emit f.cursorBarWidget->SignalCursorUpdate(2000, 2010);
    EXPECT_EQ(f.cursorTimeDelta->text(), "10 usec");

    // What the user sees, once the read-outs' new texts are laid out.
    QApplication::sendPostedEvents();
    const QImage picture = rig.window->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    if (const char* path = std::getenv("BRISOLENT_WINDOW_PICTURE"))
        picture.save(QString::fromLocal8Bit(path));
}

// The window on screen, set for 20 ms captures.
void ShowFor20MsCaptures(WindowRig& rig) {
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.F().captureTimeUnitsCB->setCurrentIndex(kMs);
    rig.F().captureTimeLineEdit->setText("20");
}

// The transfers the device was asked to start since its trace was cleared.
size_t CaptureStarts(const sim::SimDevice& device) {
    size_t starts = 0;
    for (const sim::TraceEntry& e : device.Trace())
        starts += e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305 && e.argLength == 5 &&
                  std::any_of(e.args.begin(), e.args.begin() + 5, [](uint8_t b) { return b != 0; });
    return starts;
}

// Quick clicks on Capture, however many and a few pixels apart, take one capture: the clicks after
// the first, which come while the capture runs or right after it is shown, are part of its gesture.
// A press a second later takes the next. Capture keeps its caption and is never greyed (a capture's
// Cancel is on its progress dialog): no press is held across another caption, made on a new one
// during the capture or made while greyed.
TEST(CaptureWindow, QuickClicksOnCaptureTakeOneCapture) {
    WindowRig rig;
    ShowFor20MsCaptures(rig);
    if (HasFatalFailure())
        return;
    // The window shows a capture of the device's that has ended.
    auto expectOneCaptureHeld = [&] {
        EXPECT_FALSE(rig.device->IsStreaming());
        EXPECT_FALSE(rig.window->GetCaptureProgressDialog()->isVisible());
        ASSERT_TRUE(rig.Engine().IsHeld());
        EXPECT_EQ(rig.Engine().GetCapturedLength(), 20);
        EXPECT_EQ(rig.window->windowTitle(), "Brisolent");
        EXPECT_EQ(rig.F().captureButton->text(), "Capture");
        EXPECT_TRUE(rig.F().captureButton->isEnabled());
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    };
    for (const kytest::QuickClicks& g : kytest::QuickGestures()) {
        SCOPED_TRACE(g.name);
        rig.device->ClearTrace();
        const int first = kytest::NewClickStamp(rig.F().captureButton);
        QElapsedTimer took;
        took.start();
        const QPoint at = kytest::MiddleInWindow(rig.F().captureButton);
        kytest::ClickGesture(rig.window.get(), at, first, g);
        EXPECT_EQ(CaptureStarts(*rig.device), 1u);
        expectOneCaptureHeld();
        kytest::ClickInWindowStamped(rig.window.get(), at, first + int(took.elapsed()) + 1000);
        EXPECT_EQ(CaptureStarts(*rig.device), 2u);
        expectOneCaptureHeld();
    }
}

// A press on Capture made while a capture ran behind its modal progress dialog, which reaches the
// button only once the capture has ended (the window was busy), takes no second capture over the
// one just taken: the blocked window offered nothing to press.
TEST(CaptureWindow, APressMadeWhileACaptureRanTakesNoSecondCapture) {
    WindowRig rig;
    ShowFor20MsCaptures(rig);
    if (HasFatalFailure())
        return;
    QPushButton* button = rig.F().captureButton;
    const QPoint at = kytest::MiddleInWindow(button);
    const int first = kytest::NewClickStamp(button);
    int pressed = 0;
    WhenShown(rig.window->GetCaptureProgressDialog(), [&] {
        // The progress dialog is up and the window behind it blocked, as the user sees it; the
        // press is a click of its own, past the double-click interval of the first.
        kywidgets::ShowOffers();
        kytest::WaitForClockPast(first + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 10);
        pressed = kytest::WindowSystemStamp();
        // The capture goes on a while after the press, as a user's press comes well before its end
        // (the window system's clock is read off its input, to within how late that came).
        kytest::WaitForClockPast(pressed + 100);
    });
    rig.device->ClearTrace();
    kytest::ClickInWindowStamped(rig.window.get(), at, first);
    ASSERT_NE(pressed, 0);
    ASSERT_TRUE(rig.Engine().IsHeld());
    ASSERT_FALSE(rig.window->GetCaptureProgressDialog()->isVisible());
    kytest::ClickInWindowStamped(rig.window.get(), at, pressed);
    EXPECT_EQ(CaptureStarts(*rig.device), 1u);
    EXPECT_TRUE(rig.Engine().IsHeld());
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
}

TEST(CaptureWindow, LoadedFileSetsTitleTimeFieldAndReadOuts) {
    WindowRig rig;
    const Pattern longer(1500, 3), shorter(999, 4);
    longer.Write(rig.dir.File("long.cap"));
    shorter.Write(rig.dir.File("short.cap"));
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("long.cap")));
    EXPECT_EQ(rig.F().captureTimeLineEdit->text(), "1");  // 1500 blocks: whole seconds
    EXPECT_EQ(rig.F().captureTimeUnitsCB->currentText(), "sec");
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("short.cap")));
    EXPECT_EQ(rig.F().captureTimeLineEdit->text(), "999");
    EXPECT_EQ(rig.F().captureTimeUnitsCB->currentText(), "ms");
    EXPECT_EQ(rig.window->windowTitle(), QString::fromStdString("Brisolent - " + rig.dir.File("short.cap")));

    // Sample 10: current 10 x 7 + 4 - 500 = -426 counts of 0.001 uA, voltage 14 counts of 1.2207 mV.
    rig.window->OnPointerUpdate(0, 10);
    EXPECT_EQ(rig.F().pointerCurrentLabel->text(), "-426 nA");
    EXPECT_EQ(rig.F().pointerVoltageLabel->text(), "0.017 V");
    rig.window->OnPointerUpdate(0, 999000);
    EXPECT_EQ(rig.F().pointerCurrentLabel->text(), "-.-- uA");

    // A refused file changes neither the title nor the time field.
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("missing.cap")));
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "File Error");
    EXPECT_EQ(rig.F().captureTimeLineEdit->text(), "999");
    EXPECT_EQ(rig.window->windowTitle(), QString::fromStdString("Brisolent - " + rig.dir.File("short.cap")));
}

// The voltage graph as drawn: the mean row of its trace in the plot column of sample `index` (-1
// when nothing red is drawn there), and the row at which its left axis stands at `volts`.
double TraceRow(KyGraph* graph, int index) {
    const QImage picture = graph->grab().toImage();
    const QRect& plot = graph->PlotRect();
    const int x = plot.left() + graph->XAtIndex(index);
    double sum = 0;
    int rows = 0;
    for (int y = plot.top() - 1; y <= plot.bottom() + 1; ++y) {
        const QColor c = picture.pixelColor(x, y);
        if (c.red() > c.green() + 40 && c.red() > c.blue() + 40) {
            sum += y;
            ++rows;
        }
    }
    return rows ? sum / rows : -1;
}
double AxisRow(const KyGraph* graph, double volts) {
    const Axis& axis = *graph->m_leftAxis;
    const double units = volts / double(axis.m_scale);
    const QRect& plot = graph->PlotRect();
    return plot.top() +
           plot.height() * (double(axis.m_maximum) - units) / double(axis.m_maximum - axis.m_minimum);
}

// The voltage graph draws the held capture at the capture's own scale, as the pointer reads it, in
// every scale type: after a capture from the device, after loading a file (also one of the 1.1
// program, whose volts per count are read as such), and after a cancelled capture that gives the
// one before back.
TEST(CaptureWindow, VoltageTraceStandsWhereThePointerReadsIt) {
    sim::SimConfig config;
    config.voltageWordLow = 2000;  // 2 mV per count: the signal's 3300 mV are 1650 counts
    WindowRig rig(std::make_unique<sim::ScriptedSignal>(std::vector<sim::ScriptedSignal::Segment>{}), config);
    rig.window->show();
    KyGraph* graph = rig.F().voltageGraph;
    brisolent::Settings& settings = *rig.window->GetSettings();
    auto expectTraceAtPointer = [&](const char* what, const char* pointer) {
        SCOPED_TRACE(what);
        rig.window->OnPointerUpdate(0, 600);
        EXPECT_EQ(rig.F().pointerVoltageLabel->text(), pointer);
        const double volts =
            rig.Engine().GetVoltageSeries()->m_data[600] * rig.Engine().GetVoltageScale() / 1000;
        for (int type : {2, 1, 0}) {  // no scaling, decade, plain
            settings.SetVoltageScaleType(type);
            const double trace = TraceRow(graph, 600);
            EXPECT_NEAR(trace, AxisRow(graph, volts), 2) << "scale type " << type;
        }
        settings.SetVoltageScaleType(2);
    };
    auto load = [&](const char* name, double voltageScale, int32_t counts) {
        std::vector<int32_t> current(2000, 1000), voltage(2000, counts);
        std::vector<uint8_t> digital(2000, 0);
        CaptureFileSource source;
        source.currentScale = 0.01;
        source.voltageScale = voltageScale;
        source.sampleCount = 2000;
        source.current = current.data();
        source.voltage = voltage.data();
        source.digital = digital.data();
        ASSERT_EQ(WriteCaptureFile(rig.dir.File(name), source), CaptureWriteResult::kWritten);
        rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File(name)));
        ASSERT_TRUE(rig.dialogs.messages.empty());
    };

    rig.Capture("5", kMs);
    ASSERT_TRUE(rig.Engine().IsHeld());
    expectTraceAtPointer("a capture at 2 mV per count", "3.300 V");

    load("v20.cap", 3.0, 1000);
    expectTraceAtPointer("a file at 3 mV per count", "3.000 V");
    load("v11.cap", 0.00122, 2700);  // 1.1: volts per count
    expectTraceAtPointer("a file of the 1.1 program", "3.294 V");

    // A trigger that never fires, cancelled: the file is held again, with its scale.
    load("v20.cap", 3.0, 1000);
    Trigger& trigger = *rig.Engine().GetTrigger();
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDigitalLine);  // the lines stay low
    static_cast<brisolent::DigitalLineThresholdRow*>(trigger.Row(Trigger::kDigitalLine))
        ->m_line->setCurrentIndex(3);
    brisolent::CaptureProgressDialog* dialog = rig.window->GetCaptureProgressDialog();
    WhenShown(dialog, [&] { dialog->CancelButton()->click(); });
    rig.Capture("2", kMs);  // the file's length: the file stays until the capture replaces it
    ASSERT_TRUE(rig.Engine().IsHeld());
    ASSERT_EQ(rig.Engine().GetVoltageScale(), 3.0);
    expectTraceAtPointer("the file given back by a cancelled capture", "3.000 V");
}

// What the window tells about the held capture besides its samples: the cursor and pointer
// read-outs, the measurement panels under the top graphs, and each graph's axes and highlight.
QStringList Shown(const WindowRig& rig) {
    const auto& f = rig.F();
    QStringList shown;
    for (const QLabel* label :
         {f.cursorATime, f.cursorBTime, f.cursorTimeDelta, f.cursorTotal, f.cursorAverage, f.pointerTimeLabel,
          f.pointerCurrentLabel, f.pointerVoltageLabel})
        shown << label->objectName() + " " + label->text();
    for (const GraphMeasurement* panel :
         {f.captureGraphArea->m_measurement, f.selectionGraphArea->m_measurement})
        for (const MeasurementGroup* group : panel->m_groups)
            for (const MeasurementEntry* entry : group->m_entries)
                shown << group->m_title.text() + entry->m_name->text() + " " + entry->m_value->text();
    const KyGraph* graphs[] = {rig.window->CaptureGraph(), rig.window->SelectionGraph(), f.voltageGraph,
                               f.digitalGraph};
    for (const KyGraph* g : graphs)
        shown << QStringLiteral("x %1..%2, y %3..%4 %5 (%6..%7), highlight %8..%9")
                     .arg(g->m_xAxis->m_minimum)
                     .arg(g->m_xAxis->m_maximum)
                     .arg(g->m_leftAxis->m_minimum)
                     .arg(g->m_leftAxis->m_maximum)
                     .arg(g->m_leftAxis->m_title)
                     .arg(g->m_leftDomain->m_rangeMinimum)
                     .arg(g->m_leftDomain->m_rangeMaximum)
                     .arg(g->m_selectionStart)
                     .arg(g->m_selectionEnd);
    return shown;
}

// Whenever the held capture changes, the read-outs describe the new one; a capture that fails
// before its first block leaves them as they were; when none is held they read as at start-up.
TEST(CaptureWindow, ReadOutsDescribeTheHeldCaptureOrNone) {
    WindowRig rig;
    rig.window->show();
    const QStringList startUp = Shown(rig);
    const auto& f = rig.F();
    Cursors* cursors = f.cursorBarWidget;
    auto place = [&](int a, int b) {
        cursors->m_cursorA->m_index = a;
        cursors->m_cursorB->m_index = b;
        emit cursors->SignalCursorUpdate(a, b);
    };
    rig.Capture("200", kMs);
    ASSERT_TRUE(rig.Engine().IsHeld());
    place(149979, 1000);
    EXPECT_EQ(f.cursorATime->text(), "149.979 msec");
    EXPECT_NE(f.cursorTotal->text(), "-.-- uA*Sec");

    // A shorter capture: cursor A lies beyond it.
    rig.Capture("100", kMs);
    ASSERT_EQ(rig.Engine().GetCapturedLength(), 100);
    EXPECT_EQ(f.cursorATime->text(), "-.-- sec");
    EXPECT_EQ(f.cursorBTime->text(), "1.000 msec");
    EXPECT_EQ(f.cursorTimeDelta->text(), "-.-- sec");
    EXPECT_EQ(f.cursorTotal->text(), "-.-- uA*Sec");
    EXPECT_EQ(f.cursorAverage->text(), "-.-- uA");

    // A file: the cursors measure its samples, as a cursor move over it would.
    place(3000, 1000);
    const QString captured = f.cursorTotal->text();
    Pattern(5, 0).Write(rig.dir.File("a.cap"));
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("a.cap")));
    ASSERT_TRUE(rig.dialogs.messages.empty());
    const QStringList loaded = Shown(rig);
    rig.window->OnCursorUpdate(3000, 1000);
    EXPECT_EQ(Shown(rig), loaded);
    EXPECT_NE(f.cursorTotal->text(), captured);

    // A capture that fails before its first block leaves the file.
    rig.device->SetListed(false);
    rig.Capture("5", kMs);
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    ASSERT_TRUE(rig.Engine().IsHeld());
    EXPECT_EQ(Shown(rig), loaded);

    // One that fails once its blocks came leaves none.
    rig.device->SetListed(true);
    const QMetaObject::Connection spoil =
        QObject::connect(&rig.Engine(), &brisolent::Capture::SetProgress, [&](int percent) {
            if (percent == 10)  // the capture thread: the device is told before the next blocks
                rig.device->InjectFault({sim::FaultKind::BadMarker});
        });
    rig.Capture("200", kMs);
    QObject::disconnect(spoil);
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[1].text, "Error In Transfer");
    ASSERT_FALSE(rig.Engine().IsHeld());
    EXPECT_EQ(Shown(rig), startUp);
}

TEST(CaptureWindow, FailedCaptureShowsItsMessageAfterTheDialogClosed) {
    WindowRig rig;
    Pattern(2, 1).Write(rig.dir.File("a.cap"));
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("a.cap")));
    rig.device->SetListed(false);
    bool dialogShownAtMessage = true;
    rig.dialogs.onMessage = [&] {
        dialogShownAtMessage = rig.window->GetCaptureProgressDialog()->isVisible();
    };
    rig.Capture("5", kMs);
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Error");
    EXPECT_EQ(rig.dialogs.messages[0].text, "Error: Cannot connect to the device.");
    EXPECT_FALSE(dialogShownAtMessage);
    // The file is held and shown as it was.
    EXPECT_EQ(rig.window->windowTitle(), QString::fromStdString("Brisolent - " + rig.dir.File("a.cap")));
    EXPECT_TRUE(rig.Engine().IsHeld());
}

// A capture of another length than the held one that is cancelled before its trigger, or fails
// before its first block (the device gone), leaves the held capture as the window showed it: its
// title, views, selection, read-outs, totals, scales and events; the containers of the new length
// are never made. A capture that completes replaces it, and the graphs draw its containers.
TEST(CaptureWindow, CaptureEndingBeforeItsFirstBlockLeavesTheHeldCaptureShown) {
    WindowRig rig;  // the digital lines stay low
    rig.window->show();
    const Pattern pattern = LoadTwoEvents(rig);
    KyGraph* selection = rig.window->SelectionGraph();
    selection->SetView(1000, 5999, true, false);
    selection->SetSelection(4900, 5300);
    rig.F().cursorBarWidget->m_cursorA->m_index = 4990;
    rig.F().cursorBarWidget->m_cursorB->m_index = 5300;
    emit rig.F().cursorBarWidget->SignalCursorUpdate(4990, 5300);
    rig.window->OnPointerUpdate(0, 5100);
    brisolent::ProcessEvents* dock = rig.window->GetEventsDock();
    rig.F().actionProcess_Events->trigger();
    dock->GetForm().processEventsPushButton->click();
    ASSERT_EQ(dock->Model()->rowCount(), 2);
    const QString title = rig.window->windowTitle();
    const QStringList shown = Shown(rig);
    const CurrentSeries* containers = rig.Engine().GetCurrentSeries();
    auto expectAsBefore = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(rig.Engine().KeptHeldCapture());
        EXPECT_TRUE(rig.Engine().IsHeld());
        EXPECT_TRUE(pattern.HeldBy(rig.Engine()));
        EXPECT_EQ(rig.Engine().GetCurrentSeries(), containers);
        EXPECT_TRUE(containers->m_valid);
        EXPECT_EQ(rig.window->windowTitle(), title);
        EXPECT_EQ(Shown(rig), shown);
        EXPECT_EQ(selection->m_viewStart, 1000);
        EXPECT_EQ(selection->m_viewEnd, 5999);
        EXPECT_EQ(dock->Model()->rowCount(), 2);
        EXPECT_EQ(dock->GetForm().numEventsLabel->text(), "2");
    };

    Trigger& trigger = *rig.Engine().GetTrigger();
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDigitalLine);
    static_cast<brisolent::DigitalLineThresholdRow*>(trigger.Row(Trigger::kDigitalLine))
        ->m_line->setCurrentIndex(3);
    brisolent::CaptureProgressDialog* dialog = rig.window->GetCaptureProgressDialog();
    WhenShown(dialog, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.device->BlocksGenerated() > 100; }, 20000));
        dialog->CancelButton()->click();
    });
    rig.Capture("2", kSec);
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    expectAsBefore("cancelled before its trigger");

    rig.device->SetListed(false);
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDisabled);
    rig.Capture("20", kMs);
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].text, "Error: Cannot connect to the device.");
    expectAsBefore("the device gone");

    rig.device->SetListed(true);
    rig.Capture("20", kMs);
    EXPECT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_FALSE(rig.Engine().KeptHeldCapture());
    ASSERT_EQ(rig.Engine().GetCapturedLength(), 20);
    EXPECT_EQ(rig.window->windowTitle(), "Brisolent");
    EXPECT_EQ(dock->Model()->rowCount(), 0);
    const CurrentSeries* replaced = rig.Engine().GetCurrentSeries();
    EXPECT_EQ(replaced->m_count, 20000);
    EXPECT_EQ(rig.window->SelectionSeries()->m_data, replaced);
    EXPECT_EQ(rig.window->CaptureGraph()->m_leftDomain->m_series[0]->m_data, replaced->m_maximum);
    EXPECT_EQ(rig.window->DigitalLine(0)->m_data, rig.Engine().GetDigitalSeries());
}

// Position tells where in the next capture the trigger will be: the slider's share of the length
// the time field says, as soon as the field, its unit or the trigger type change, and after a file
// set the field.
TEST(CaptureWindow, TriggerPositionFollowsTheCaptureLength) {
    WindowRig rig;
    Trigger& trigger = *rig.Engine().GetTrigger();
    const QLabel* position = trigger.PositionLabel();
    EXPECT_EQ(position->text(), "100 ms");  // 1 s, the slider at 10 %
    Pattern(20, 0).Write(rig.dir.File("a.cap"));
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("a.cap")));
    EXPECT_EQ(position->text(), "2 ms");
    const struct {
        const char* time;
        int unit;
        int type;
        int blocks;
        const char* shown;
    } cases[] = {
        {"5", kSec, Trigger::kDisabled, 5000, "500 ms"}, {"100", kSec, Trigger::kDisabled, 100000, "10 s"},
        {"1", kSec, Trigger::kDisabled, 1000, "100 ms"}, {"999", kMs, Trigger::kDisabled, 999, "99 ms"},
        {"1", kMs, Trigger::kDisabled, 1, "-- ms"},      {"1", kMs, Trigger::kCurrent, 2, "0 s"},
        {"20", kSec, Trigger::kCurrent, 20000, "2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + (c.unit == kSec ? " sec" : " ms"));
        trigger.TypeCombo()->setCurrentIndex(c.type);
        rig.F().captureTimeUnitsCB->setCurrentIndex(c.unit);
        rig.F().captureTimeLineEdit->setText(c.time);
        rig.window->on_captureTimeLineEdit_editingFinished();
        EXPECT_EQ(rig.Engine().GetCaptureLength(), c.blocks);
        EXPECT_EQ(position->text(), c.shown);
    }
    // The trigger type alone: 1 ms takes 2 with a trigger.
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDisabled);
    EXPECT_EQ(rig.Engine().GetCaptureLength(), 1000 * 20);
    rig.F().captureTimeUnitsCB->setCurrentIndex(kMs);
    rig.F().captureTimeLineEdit->setText("1");
    rig.window->on_captureTimeLineEdit_editingFinished();
    EXPECT_EQ(position->text(), "-- ms");
    trigger.TypeCombo()->setCurrentIndex(Trigger::kVoltage);
    EXPECT_EQ(rig.Engine().GetCaptureLength(), 2);
    EXPECT_EQ(position->text(), "0 s");
    EXPECT_TRUE(rig.Engine().IsHeld());  // the file stays held throughout
}

// A trigger that waits shows a busy bar; Escape leaves it running; Cancel ends it as accepted with
// the previous capture given back.
TEST(CaptureWindow, ProgressDialogWaitsForTheTriggerUntilCancelled) {
    WindowRig rig;  // the digital lines stay low
    rig.Capture("10", kMs);
    ASSERT_TRUE(rig.Engine().IsHeld());
    Trigger& trigger = *rig.Engine().GetTrigger();
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDigitalLine);
    static_cast<brisolent::DigitalLineThresholdRow*>(trigger.Row(Trigger::kDigitalLine))
        ->m_line->setCurrentIndex(3);

    brisolent::CaptureProgressDialog* dialog = rig.window->GetCaptureProgressDialog();
    QString label, button;
    int maximum = -1;
    bool stillRunning = false;
    WhenShown(dialog, [&] {
        label = dialog->MessageLabel()->text();
        button = dialog->CancelButton()->text();
        maximum = dialog->ProgressBar()->maximum();
        QTest::keyClick(dialog, Qt::Key_Escape);
        QShowEvent again;  // a window restored: no second capture
        QApplication::sendEvent(dialog, &again);
        stillRunning = dialog->isVisible() && rig.Engine().IsCapturing();
        dialog->CancelButton()->click();
    });
    rig.Capture("10", kMs);
    EXPECT_EQ(label, "Waiting on trigger...");
    EXPECT_EQ(button, "Cancel");
    EXPECT_EQ(maximum, 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(rig.dialogs.messages.empty());
    EXPECT_TRUE(rig.Engine().IsHeld());  // the capture before
    EXPECT_EQ(rig.Engine().GetCapturedLength(), 10);
    std::vector<std::string> starts;
    for (const std::string& request : brisolenttest::Requests(rig.device->Trace()))
        if (request.rfind("start", 0) == 0)
            starts.push_back(request);
    EXPECT_EQ(starts, (std::vector<std::string>{"start 20", "start -1"}));
}

TEST(CaptureWindow, TriggeredCaptureOfOneMillisecondTakesTwo) {
    WindowRig rig;
    Trigger& trigger = *rig.Engine().GetTrigger();
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDigitalMatch);  // all lines low: fires at once
    brisolent::CaptureProgressDialog* dialog = rig.window->GetCaptureProgressDialog();
    rig.Capture("1", kMs);
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(rig.Engine().GetCaptureLength(), 2);
    EXPECT_EQ(rig.Engine().GetCapturedLength(), 2);
    EXPECT_EQ(dialog->MessageLabel()->text(), "Capturing Data");  // after the first block
    EXPECT_EQ(dialog->CancelButton()->text(), "Stop");

    // Without a trigger the texts are those of capturing from the start.
    trigger.TypeCombo()->setCurrentIndex(Trigger::kDisabled);
    QString label;
    WhenShown(dialog, [&] { label = dialog->MessageLabel()->text() + "|" + dialog->CancelButton()->text(); });
    rig.Capture("3", kMs);
    EXPECT_EQ(label, "Capturing Data|Stop");
}

TEST(CaptureWindow, TitleBarsHideTheirGraphs) {
    WindowRig rig;
    rig.window->show();
    const auto& f = rig.F();
    f.captureGraphBar->m_closeButton->click();
    EXPECT_FALSE(f.captureWidget->isVisible());
    EXPECT_FALSE(f.viewCaptureGraphCheckBox->isChecked());
    f.viewCaptureGraphCheckBox->click();
    EXPECT_TRUE(f.captureWidget->isVisible());

    f.viewDigital2CheckBox->click();
    EXPECT_FALSE(rig.window->DigitalLine(1)->m_visible);
    EXPECT_TRUE(f.digitalWidget->isVisible());
    f.digitalGraphBar->m_closeButton->click();
    for (int line = 0; line < 4; ++line)
        EXPECT_FALSE(rig.window->DigitalLine(line)->m_visible) << line;
    EXPECT_FALSE(f.viewDigital4CheckBox->isChecked());
    EXPECT_FALSE(f.digitalWidget->isVisible());
    f.viewDigital3CheckBox->click();
    EXPECT_TRUE(f.digitalWidget->isVisible());
}

TEST(CaptureWindow, CommandsThatNeedACaptureOrASelectionSaySo) {
    WindowRig rig;
    rig.F().actionExport->trigger();
    rig.F().actionAdd_Selection->setEnabled(true);
    rig.F().actionAdd_Selection->trigger();
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Export");
    EXPECT_EQ(rig.dialogs.messages[0].text, "No capture available to export");
    EXPECT_EQ(rig.dialogs.messages[1].title, "Error");
    EXPECT_EQ(rig.dialogs.messages[1].text, "No selection has been made.");

    // A selection of 2000 samples prefills a category from its length and charge.
    rig.Capture("5", kMs);
    rig.window->SelectionGraph()->SetView(0, 4999);
    rig.window->SelectionGraph()->SetSelection(1000, 1999);  // 2000 samples, the last one included
    const kyapp::ConfigEditor::Form& editor = rig.window->GetConfigDialog()->Editor()->GetForm();
    QString prefill;
    WhenShown(rig.window->GetConfigDialog(), [&] {
        prefill = editor.catDescriptionLineEdit->text() + "|" + editor.minDurationLineEdit->text() + "|" +
                  editor.maxDurationLineEdit->text() + "|" + editor.minCurrentLineEdit->text();
        rig.window->GetConfigDialog()->Buttons()->button(QDialogButtonBox::Cancel)->click();
    });
    rig.F().actionAdd_Selection->trigger();
    // Samples 1000..2999 of 2n counts at 0.001 uA: 0.007998 uA*s, of which 0.75 is 0.006.
    EXPECT_EQ(prefill, "New Event|1500|2500|0.006");
    EXPECT_EQ(rig.dialogs.messages.size(), 2u);
}

TEST(CaptureWindow, UnsavedConfigurationEditsAskBeforeTheWindowCloses) {
    WindowRig rig;
    rig.window->show();
    brisolent::ConfigDialog* config = rig.window->GetConfigDialog();
    WhenShown(config, [&] {
        QTest::keyClicks(config->Editor()->GetForm().filterTimeLineEdit, "0");
        config->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    rig.F().actionView->trigger();
    EXPECT_TRUE(config->HasUnsavedChanges());                                       // OK keeps the edit
    EXPECT_EQ(rig.Engine().GetKvan()->GetData()->mt304.Image().filter_time, 200u);  // 20 shown, 0 typed

    rig.window->GetSettings()->SetWaveformDir("/somewhere");
    rig.dialogs.messageAnswers = {QMessageBox::No};
    EXPECT_FALSE(rig.window->close());
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Exit?");
    EXPECT_EQ(rig.dialogs.messages[0].text,
              "You have unsaved test config changes.  Do you want to discard and exit?");
    EXPECT_EQ(rig.dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(rig.window->isVisible());
    // The settings were saved all the same.
    RegistryKey key(HKEY_CURRENT_USER, "Software\\Quillmarsh\\Brisolent\\File", true);
    EXPECT_EQ(key.GetString("Waveform Dir", ""), "/somewhere");

    rig.dialogs.messageAnswers = {QMessageBox::Yes};
    EXPECT_TRUE(rig.window->close());
}

// The configuration dialog is the main program's editor: a file that says 200 categories shows 16,
// and "Write to Device" sends the 16 the table shows, which the device takes; the image keeps the
// file's count.
TEST(CaptureWindow, ConfigDialogWritesTheSixteenCategoriesOfAFileThatSaysMore) {
    sim::SimConfig strict;  // refuses more than 16 categories
    strict.strictConfig = true;
    WindowRig rig(std::make_unique<brisolenttest::IndexSignal>(), strict);
    const kyapp::ConfigEditor::Form& f = rig.window->GetConfigDialog()->Editor()->GetForm();
    const std::string path = rig.dir.File("many.cfg");
    std::ofstream(path) << apptest::ConfigFileText(200, 5);
    rig.dialogs.fileAnswers.push_back(QString::fromStdString(path));
    f.loadButton->click();
    EXPECT_EQ(f.numEventCategoriesLineEdit->text(), "16");
    f.writePushButton->click();
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    const std::vector<uint8_t> written = rig.device->TableBytes(cMT304::kTableNumber);
    ASSERT_EQ(written.size(), sizeof(TestConfig));
    EXPECT_EQ(written[offsetof(TestConfig, num_event_types)], 16);
    EXPECT_EQ(rig.Engine().GetKvan()->GetData()->mt304.Image().num_event_types, 200);
}

// A load over a category shown in the dialog's editor shows it as the file holds it.
TEST(CaptureWindow, ConfigDialogShowsTheChosenCategoryAsALoadedFileHoldsIt) {
    WindowRig rig;
    const kyapp::ConfigEditor::Form& f = rig.window->GetConfigDialog()->Editor()->GetForm();
    f.readPushButton->click();
    ASSERT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    f.tableView->setCurrentIndex(f.tableView->model()->index(0, 0));
    ASSERT_TRUE(f.updatePushButton->isEnabled());
    ASSERT_NE(f.catDescriptionLineEdit->text(), "File 1");
    const std::string path = rig.dir.File("three.cfg");
    std::ofstream(path) << apptest::ConfigFileText(3, 3);
    rig.dialogs.fileAnswers.push_back(QString::fromStdString(path));
    f.loadButton->click();
    EXPECT_EQ(f.catDescriptionLineEdit->text() + "|" + f.minCurrentLineEdit->text() + "|" +
                  f.maxCurrentLineEdit->text() + "|" + f.minDurationLineEdit->text() + "|" +
                  f.maxDurationLineEdit->text(),
              "File 1|1|2|100|2000");
    EXPECT_TRUE(f.updatePushButton->isEnabled());
}

// The events dock takes its width from the graphs: the window keeps its size, and the list's columns
// show their texts whole.
TEST(CaptureWindow, EventsDockTakesItsWidthFromTheWindow) {
    WindowRig rig;
    rig.window->show();
    const QSize size = rig.window->size();
    Pattern pattern(250, 0);
    for (size_t i = 0; i < pattern.current.size(); ++i)
        pattern.current[i] = i % 200 < 150 ? 1000000 : 0;  // 1250 events of 150 us at 1 mA
    pattern.Write(rig.dir.File("events.cap"));
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("events.cap")));
    brisolent::ProcessEvents* dock = rig.window->GetEventsDock();
    rig.F().actionProcess_Events->trigger();
    dock->GetForm().processEventsPushButton->click();
    ASSERT_EQ(dock->Model()->rowCount(), 1250);
    QApplication::sendPostedEvents();  // the layout requests of the window and the dock
    QApplication::processEvents();
    const QTableView* table = dock->GetForm().tableView;
    // Once the layout has settled, the list needs no scrolling sideways.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !table->horizontalScrollBar()->isVisible(); }, 20000));
    EXPECT_EQ(rig.window->size(), size);
    EXPECT_GE(dock->width(), 390);
    EXPECT_GE(rig.F().infoBar->height(), 132);
    const QFontMetrics metrics = table->fontMetrics();
    for (int column = 0; column < 4; ++column) {
        int widest = metrics.horizontalAdvance(table->model()->headerData(column, Qt::Horizontal).toString());
        for (int row : {0, 10, 1249})
            widest = std::max(
                widest, metrics.horizontalAdvance(table->model()->index(row, column).data().toString()));
        EXPECT_GT(table->columnWidth(column), widest) << column;
    }
}

// Whether a field shows its whole text: its cursor then moves by the text's width from the text's
// start to its end, where a field too narrow scrolls the text under the cursor instead.
bool ShowsWholeText(QLineEdit* field) {
    auto cursorAt = [field](int position) {
        field->setCursorPosition(position);
        field->grab();  // the field places its text when it paints
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorAt(0);
    return cursorAt(field->text().size()) - start == field->fontMetrics().horizontalAdvance(field->text());
}

// Whether nothing hides any part of the widget: no frame it lies in, no scrolling.
bool ShowsWhole(const QWidget* widget) {
    return widget->isVisible() && widget->visibleRegion() == QRegion(widget->rect());
}

// With the events dock open at the window's usual size, the information bar keeps its whole width:
// the read-outs show, and every number field shows the longest number it takes whole; the fields do
// so too in a window just as wide as the bar's controls.
TEST(CaptureWindow, EventsDockLeavesTheInformationBarWhole) {
    WindowRig rig;
    rig.window->show();
    brisolent::ProcessEvents* dock = rig.window->GetEventsDock();
    rig.F().actionProcess_Events->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isVisible() && dock->width() >= 390; }, 30000));

    const auto& f = rig.F();
    Trigger* trigger = rig.Engine().GetTrigger();
    auto value = [&](int type) {
        return static_cast<brisolent::IVThresholdRow*>(trigger->Row(type))->m_value;
    };
    const struct {
        int type;
        QLineEdit* field;
        const char* longest;
    } fields[] = {
        {Trigger::kCurrent, value(Trigger::kCurrent), "2000000"},
        {Trigger::kVoltage, value(Trigger::kVoltage), "5000"},
        {Trigger::kCurrent, trigger->DurationEdit(), "999"},
        {Trigger::kCurrent, f.captureTimeLineEdit, "999"},
    };
    f.captureTimeUnitsCB->setCurrentIndex(kMs);
    const QSize usual = rig.window->size();
    for (const int width : {usual.width(), f.infoBar->minimumSizeHint().width()}) {
        rig.window->resize(width, usual.height());
        for (const auto& c : fields) {
            SCOPED_TRACE(std::string(c.longest) + " in a window " + std::to_string(width) + " wide");
            trigger->TypeCombo()->setCurrentIndex(c.type);
            c.field->setText(QString::fromLatin1(c.longest));
            QApplication::sendPostedEvents();  // the layout requests of the bar and the window
            EXPECT_EQ(rig.window->size(), QSize(width, usual.height()));
            EXPECT_TRUE(dock->isVisible());
            EXPECT_TRUE(ShowsWhole(c.field));
            EXPECT_TRUE(ShowsWholeText(c.field));
            for (const QWidget* readOut :
                 {f.cursorATime, f.cursorBTime, f.cursorTimeDelta, f.cursorTotal, f.cursorAverage,
                  f.pointerTimeLabel, f.pointerCurrentLabel, f.pointerVoltageLabel})
                EXPECT_TRUE(ShowsWhole(readOut)) << readOut->objectName().toStdString();
        }
    }
}

// Event processing from the dock, and the jump to an event.
TEST(CaptureWindow, EventsDockListsTheEventsAndShowsOneOnDoubleClick) {
    WindowRig rig;
    LoadTwoEvents(rig);
    rig.F().actionProcess_Events->trigger();
    brisolent::ProcessEvents* dock = rig.window->GetEventsDock();
    EXPECT_TRUE(dock->isVisibleTo(rig.window.get()));
    dock->GetForm().processEventsPushButton->click();
    EXPECT_EQ(dock->GetForm().numEventsLabel->text(), "2");
    const auto* model = dock->Model();
    ASSERT_EQ(model->rowCount(), 2);
    QStringList row;
    for (int column = 0; column < 4; ++column)
        row << model->headerData(column, Qt::Horizontal).toString() + "=" +
                   model->index(1, column).data().toString();
    EXPECT_EQ(row.join(", "),
              "Time=5.000 msec, Category=Uncategorized, Duration=200 usec, Consumption=196 nA*sec");

    const struct { int row, viewStart, viewEnd; } jumps[] = {{0, 0, 260}, {1, 4950, 5250}};
    for (const auto& j : jumps) {
        dock->OnRowDoubleClicked(model->index(j.row, 0));
        KyGraph* graph = rig.window->SelectionGraph();
        EXPECT_EQ(graph->m_viewStart, j.viewStart);
        EXPECT_EQ(graph->m_viewEnd, j.viewEnd);
        int start = 0, length = 0;
        graph->GetSelection(start, length);
        EXPECT_EQ(start, j.row ? 5000 : 10);
        EXPECT_EQ(rig.F().voltageGraph->m_viewStart, j.viewStart);
    }

    // A new load clears the list.
    rig.window->LoadCaptureFile(QString::fromStdString(rig.dir.File("events.cap")));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(dock->GetForm().numEventsLabel->text(), "0");
}

// A capture that was never saved is not lost without a word: a capture file handed over on the
// pipe, Load Waveform and closing the window ask first, and No keeps it (a hand-off then says in
// the window's status line that its file was not opened). A new capture replaces it as before; a
// load, or the capture saved as a capture file, makes it saved.
TEST(CaptureWindow, AnUnsavedCaptureIsKeptUnlessTheUserDiscardsIt) {
    WindowRig rig;
    rig.window->show();
    Pattern(5, 0).Write(rig.dir.File("a.cap"));
    const QString file = QString::fromStdString(rig.dir.File("a.cap"));
    const QString discard =
        "The capture has not been saved.  Do you want to discard it and open '" + file + "'?";
    auto handOver = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window->GetPipeServer()->IsListening(); }, 30000));
        pcprocessing::WaveformLink link;
        ASSERT_TRUE(QTest::qWaitFor([&] { return link.SendPath(file); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !rig.dialogs.messages.empty() || rig.window->windowTitle() != "Brisolent"; },
            20000));
    };
    // The capture of 10 ms is still shown after the one question.
    auto expectKept = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(rig.dialogs.messages.size(), 1u);
        if (!rig.dialogs.messages.empty()) {
            EXPECT_EQ(rig.dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        }
        EXPECT_TRUE(rig.Engine().IsHeld());
        EXPECT_EQ(rig.Engine().GetCapturedLength(), 10);
        EXPECT_EQ(rig.window->windowTitle(), "Brisolent");
        EXPECT_TRUE(rig.window->isVisible());
    };

    rig.Capture("20", kMs);
    rig.Capture("10", kMs);  // replaces the capture before without a question
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    ASSERT_EQ(rig.Engine().GetCapturedLength(), 10);

    handOver();
    expectKept("handed over, No");
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Discard Capture?");
    EXPECT_EQ(rig.dialogs.messages[0].text, discard);
    const QStatusBar* status = rig.window->findChild<QStatusBar*>();
    ASSERT_NE(status, nullptr);
    const QLabel* said = status->findChild<QLabel*>("statusLabel");
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->text(), "Not opened: '" + file + "' (the capture shown has not been saved)");

    rig.dialogs.Clear();
    rig.dialogs.fileAnswers = {file};
    rig.F().actionLoad_Waveform->trigger();
    expectKept("Load Waveform, No");
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Discard Capture?");
    EXPECT_EQ(rig.dialogs.messages[0].text, discard);

    rig.dialogs.Clear();
    EXPECT_FALSE(rig.window->close());
    expectKept("close, No");
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Exit?");
    EXPECT_EQ(rig.dialogs.messages[0].text,
              "The capture has not been saved.  Do you want to discard it and exit?");

    // Yes opens the file; the status line goes. A loaded capture is saved: nothing asks.
    rig.dialogs.Clear();
    rig.dialogs.messageAnswers = {QMessageBox::Yes};
    handOver();
    EXPECT_EQ(rig.dialogs.MessageTexts(), QStringList{discard});
    EXPECT_EQ(rig.window->windowTitle(), "Brisolent - " + file);
    EXPECT_FALSE(said->isVisible());
    rig.dialogs.Clear();
    rig.dialogs.fileAnswers = {file};
    rig.F().actionLoad_Waveform->trigger();
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();

    // A capture saved as a capture file: a failed save leaves it unsaved, a saved one is saved.
    rig.Capture("10", kMs);
    brisolent::ExportDialog* exportDialog = rig.window->GetExportDialog();
    auto save = [&](const std::string& path) {
        rig.dialogs.fileAnswers = {QString::fromStdString(path)};
        WhenShown(exportDialog, [&] {
            exportDialog->GetForm().typeCB->setCurrentIndex(brisolent::ExportDialog::kWaveform);
            exportDialog->GetForm().buttonBox->button(QDialogButtonBox::Save)->click();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !exportDialog->isVisible() || !rig.dialogs.messages.empty(); }, 20000));
            if (exportDialog->isVisible())
                exportDialog->reject();
        });
        rig.F().actionExport->trigger();
    };
    rig.dialogs.Clear();
    save(rig.dir.File("missing/b.cap"));
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].title, "Error");
    rig.dialogs.Clear();
    EXPECT_FALSE(rig.window->close());
    expectKept("close after a failed save, No");
    rig.dialogs.Clear();
    save(rig.dir.File("b.cap"));
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    EXPECT_TRUE(rig.window->close());
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
}

// A capture file handed over by the main program while a capture runs waits until the capture has
// ended and is shown, then asks as over any capture not yet saved: after a Stop, after the end of
// the capture, and after a Cancel before the trigger (which gives back the capture before, here one
// not saved). No keeps the capture, unsaved; Yes opens the file. Either way "Exit?" then asks
// exactly when what is shown is a capture not saved. The device streams only as far as the test
// lets it, so the hand-off reaches the window in the middle of the capture every time.
TEST(CaptureWindow, HandOffDuringACaptureAsksOnceTheCaptureIsShown) {
    enum End { kStop, kEnd, kCancel };
    const struct {
        const char* what;
        End end;
        QMessageBox::StandardButton answer;
    } cases[] = {{"Stop, No", kStop, QMessageBox::No},     {"Stop, Yes", kStop, QMessageBox::Yes},
                 {"end, No", kEnd, QMessageBox::No},       {"end, Yes", kEnd, QMessageBox::Yes},
                 {"Cancel, No", kCancel, QMessageBox::No}, {"Cancel, Yes", kCancel, QMessageBox::Yes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimConfig config;  // blocks come as the reads move the device's clock (the feed below)
        config.pacing = sim::Pacing::RealTime;
        WindowRig rig(std::make_unique<brisolenttest::IndexSignal>(), config);
        rig.Engine().GetKvan()->GetProtocol()->SetTimeout(60000);  // the blocks wait for the test
        // Milliseconds of stream the device has given, and how many it may give.
        struct Stream {
            std::atomic<uint64_t> fedMs{0};
            std::atomic<uint64_t> limitMs{UINT64_MAX};
        };
        auto stream = std::make_shared<Stream>();
        rig.device->SetReadFeed([stream]() -> uint64_t {
            if (stream->fedMs >= stream->limitMs)
                return 0;
            ++stream->fedMs;
            return 1000;
        });
        rig.window->show();
        const Pattern pattern(5, 0);
        pattern.Write(rig.dir.File("event.cap"));
        const QString file = QString::fromStdString(rig.dir.File("event.cap"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window->GetPipeServer()->IsListening(); }, 30000));

        if (c.end == kCancel) {
            rig.Capture("10", kMs);  // the capture a Cancel gives back
            ASSERT_TRUE(rig.window->HasUnsavedCapture());
            Trigger& trigger = *rig.Engine().GetTrigger();
            trigger.TypeCombo()->setCurrentIndex(Trigger::kDigitalLine);  // the lines stay low
            static_cast<brisolent::DigitalLineThresholdRow*>(trigger.Row(Trigger::kDigitalLine))
                ->m_line->setCurrentIndex(3);
        }
        stream->limitMs = stream->fedMs + 20;  // 20 of the 100 ms below, then the device waits
        brisolent::CaptureProgressDialog* dialog = rig.window->GetCaptureProgressDialog();
        bool handedOver = false;
        WhenShown(dialog, [&] {
            handedOver = QTest::qWaitFor(
                [&] {
                    return stream->fedMs >= stream->limitMs &&
                           (c.end == kCancel || dialog->ProgressBar()->value() > 0);
                },
                30000);
            pcprocessing::WaveformLink link;
            handedOver = handedOver && QTest::qWaitFor([&] { return link.SendPath(file); }, 30000) &&
                         QTest::qWaitFor([&] { return rig.window->GetPendingLoad()->HasPending(); }, 30000);
            if (c.end != kEnd)
                dialog->CancelButton()->click();
            stream->limitMs = UINT64_MAX;
        });
        rig.dialogs.messageAnswers = {c.answer};
        rig.Capture("100", kMs);
        ASSERT_TRUE(handedOver);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !rig.dialogs.messages.empty() || rig.window->windowTitle() != "Brisolent"; },
            30000));
        EXPECT_EQ(rig.dialogs.MessageTexts(),
                  QStringList{"The capture has not been saved.  Do you want to discard it and open '" + file +
                              "'?"});
        EXPECT_FALSE(rig.window->GetPendingLoad()->HasPending());
        ASSERT_TRUE(rig.Engine().IsHeld());
        rig.dialogs.Clear();
        if (c.answer == QMessageBox::No) {
            const int kept = rig.Engine().GetCapturedLength();
            if (c.end == kStop) {
                EXPECT_GE(kept, 20);
                EXPECT_LT(kept, 100);
            } else {
                EXPECT_EQ(kept, c.end == kEnd ? 100 : 10);
            }
            EXPECT_EQ(rig.window->windowTitle(), "Brisolent");
            EXPECT_TRUE(rig.window->HasUnsavedCapture());
            EXPECT_EQ(rig.window->SelectionSeries()->m_data, rig.Engine().GetCurrentSeries());
            EXPECT_EQ(rig.window->CaptureGraph()->m_viewEnd, kept - 1);
            EXPECT_FALSE(rig.window->close());
            EXPECT_EQ(rig.dialogs.MessageTexts(),
                      QStringList{"The capture has not been saved.  Do you want to discard it and exit?"});
        } else {
            EXPECT_EQ(rig.window->windowTitle(), "Brisolent - " + file);
            EXPECT_TRUE(pattern.HeldBy(rig.Engine()));
            EXPECT_FALSE(rig.window->HasUnsavedCapture());
            EXPECT_TRUE(rig.window->close());
            EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
        }
        rig.device->SetReadFeed(nullptr);
    }
}

// The Pointer group reads the sample under the pointer while the pointer is over one of the lower
// graphs, and nothing while it is elsewhere: also after a double-click on an event in the events
// list, which shows the event in the graphs.
TEST(CaptureWindow, PointerReadOutShowsASampleOnlyWhileThePointerIsOverAGraph) {
    WindowRig rig;
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get(), 30000));
    LoadTwoEvents(rig);
    brisolent::ProcessEvents* dock = rig.window->GetEventsDock();
    rig.F().actionProcess_Events->trigger();
    dock->GetForm().processEventsPushButton->click();
    ASSERT_EQ(dock->Model()->rowCount(), 2);
    QTableView* table = dock->GetForm().tableView;
    KyGraph* graph = rig.window->SelectionGraph();
    KyGraph* voltage = rig.F().voltageGraph;
    QWidget* top = rig.window.get();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return table->isVisible() && graph->PlotRect().width() > 100; }, 30000));
    QApplication::sendPostedEvents();

    const auto& f = rig.F();
    auto readOut = [&] {
        return f.pointerTimeLabel->text() + "|" + f.pointerCurrentLabel->text() + "|" +
               f.pointerVoltageLabel->text();
    };
    const QString none = "-.-- sec|-.-- uA|-.-- V";
    // The time the read-out shows with the pointer at `at` of the window over `over`.
    auto timeAt = [&](QWidget* over, QPoint at) {
        int x = over->mapFrom(top, at).x();
        char text[64];
        return QString::fromLatin1(FormatTime(int32_t(graph->IndexAtX(x)), text, sizeof text));
    };
    QWindow* window = top->windowHandle();
    const QPoint overGraph = graph->mapTo(top, graph->PlotRect().center());
    QTest::mouseMove(window, overGraph);
    EXPECT_EQ(f.pointerTimeLabel->text(), timeAt(graph, overGraph));
    EXPECT_NE(readOut(), none);

    const QPoint overRow =
        table->viewport()->mapTo(top, table->visualRect(dock->Model()->index(1, 0)).center());
    QTest::mouseMove(window, overRow);
    EXPECT_EQ(readOut(), none);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, overRow);
    ASSERT_EQ(graph->m_viewStart, 4950);  // the second event is shown
    EXPECT_EQ(readOut(), none);

    // Back over the graph where it was: the sample there in the view shown now.
    QTest::mouseMove(window, overGraph);
    EXPECT_EQ(f.pointerTimeLabel->text(), timeAt(graph, overGraph));
    int x = graph->mapFrom(top, overGraph).x();
    EXPECT_GE(graph->IndexAtX(x), 4950);
    // Straight down into the voltage graph, which moves the selection graph's pointer with it.
    const QPoint overVoltage(overGraph.x(), voltage->mapTo(top, voltage->PlotRect().center()).y());
    QTest::mouseMove(window, overVoltage);
    EXPECT_EQ(f.pointerTimeLabel->text(), timeAt(voltage, overVoltage));
    EXPECT_NE(readOut(), none);
    QTest::mouseMove(window, f.infoBar->mapTo(top, QPoint(5, 5)));
    EXPECT_EQ(readOut(), none);
}

// Opening the events list narrows the graphs: the cursor markers above the selection graph follow
// its cursor lines at once.
TEST(CaptureWindow, CursorMarkersFollowTheirLinesWhenTheEventsListNarrowsTheGraphs) {
    WindowRig rig;
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get(), 30000));
    LoadTwoEvents(rig);  // shows samples 0..999
    Cursors* cursors = rig.F().cursorBarWidget;
    cursors->m_cursorA->m_index = 200;
    cursors->m_cursorB->m_index = 990;
    emit cursors->SignalCursorUpdate(200, 990);
    KyGraph* graph = rig.window->SelectionGraph();
    auto follow = [&] {
        for (const Cursor* cursor : {cursors->m_cursorA, cursors->m_cursorB})
            if (cursor->m_iconX < 0 || cursor->m_iconX != graph->XAtIndex(cursor->m_index))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(follow, 30000));
    const int width = graph->PlotRect().width();
    rig.F().actionProcess_Events->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return graph->PlotRect().width() < width - 100 && follow(); }, 30000))
        << "A at " << cursors->m_cursorA->m_iconX << " for " << graph->XAtIndex(200) << ", B at "
        << cursors->m_cursorB->m_iconX << " for " << graph->XAtIndex(990);
}

}  // namespace
