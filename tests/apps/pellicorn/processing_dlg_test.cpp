// The event-processing dialog over captures from the window: the simulated device's synthetic
// signal against its ground truth (the simulator's own detector on the noise-free signal, and the
// pulses the signal was made of), the grid's texts, and a double-click showing an event in the
// capture window.
#include <cstdlib>
#include <cstring>

#include "kvan/capture_file.h"
#include "sim/synthetic_signal.h"
#include "window_support.h"

namespace {

using namespace pellicorntest;
using pellicorn::ProcessingDlg;

std::shared_ptr<sim::SimDevice> QuietDevice() {
    sim::SyntheticParams quiet;
    quiet.noiseNa = 0;
    quiet.voltageNoiseMv = 0;
    sim::SimConfig config;
    config.seed = 4242;
    return std::make_shared<sim::SimDevice>(config,
                                            std::make_unique<sim::SyntheticSignal>(config.seed, quiet));
}

class ProcessingTest : public WindowTest {
protected:
    ProcessingTest() : WindowTest(QuietDevice()) {}

    // The device's test configuration and names in the facade, as a read of the device's
    // configuration leaves them.
    void TakeTheDevicesConfiguration() {
        const std::vector<uint8_t> mt304 = sim.device->TableBytes(sim::kMT304);
        const std::vector<uint8_t> mt305 = sim.device->TableBytes(sim::kMT305);
        std::memcpy(&engine->Device()->GetData()->mt304.Image(), mt304.data(), sizeof(TestConfig));
        std::memcpy(&engine->Device()->GetData()->mt305.Image(), mt305.data(), sizeof(TestDescriptions));
    }
    void Process() {
        ClickMenu(w->ProcessEvents1);
        ASSERT_TRUE(ProcessingDlg->Visible());
        ASSERT_TRUE(Click(ProcessingDlg->ProcessButton));
    }
};

// Two seconds of the synthetic signal: the events the dialog lists are the simulator's oracle's
// (within the sample that the capture's median of three moves an edge by), they follow the
// pulses the signal was made of, and the grid shows them with the device's category names.
TEST_F(ProcessingTest, SyntheticSignalAgainstItsGroundTruth) {
    MakeAndShow();
    EXPECT_FALSE(ProcessingDlg->ProcessButton->Enabled());
    ASSERT_TRUE(engine->SetBufferSize(2000));
    ASSERT_TRUE(TakeCapture());
    ASSERT_TRUE(engine->valid);
    TakeTheDevicesConfiguration();
    Process();

    const uint64_t samples = uint64_t(engine->sampleCount);
    const std::vector<sim::DetectedEvent> oracle = sim.device->OracleEvents(samples);
    const pellicorn::Processing* detector = ProcessingDlg->Detector();
    ASSERT_EQ(detector->EventCount(), int32_t(oracle.size()));
    ASSERT_GE(oracle.size(), 10u + 2);  // wake-ups and sensor reads at least
    EXPECT_EQ(ProcessingDlg->NumEventsLabel->Caption(), QString::number(oracle.size()));
    EXPECT_EQ(ProcessingDlg->EventGrid->RowCount(), int(oracle.size()) + 1);
    EXPECT_EQ(ProcessingDlg->EventGrid->FixedRows(), 1);

    const TestConfig& config = engine->Device()->GetData()->mt304.Image();
    const int32_t slack = int32_t(config.start_hold + config.filter_time);
    for (size_t k = 0; k < oracle.size(); ++k) {
        SCOPED_TRACE(k);
        const pellicorn::CaptureEvent& e = detector->Events()[k];
        const sim::DetectedEvent& o = oracle[k];
        const int64_t start = int64_t(o.detection) - int64_t(config.start_hold);
        // The median of three moves each edge by a sample.
        EXPECT_NEAR(e.start, start, 2);
        EXPECT_NEAR(e.length, int64_t(o.duration), 2);
        EXPECT_NEAR(double(e.consumption), double(o.consumption), 2 + 0.01 * o.consumption);
        EXPECT_EQ(e.category, o.category);

        const int row = int(k) + 1;
        EXPECT_EQ(ProcessingDlg->EventGrid->Cells(0, row), TimeText(e.start));
        const char* name = e.category ? sim::DefaultCategoryName(size_t(e.category) - 1) : "Uncategorized";
        EXPECT_EQ(ProcessingDlg->EventGrid->Cells(1, row), name);
        EXPECT_EQ(ProcessingDlg->EventGrid->Cells(2, row), TimeText(e.length));
        EXPECT_EQ(ProcessingDlg->EventGrid->Cells(3, row), ChargeText(e.consumption / 1000.0));
    }

    // Every pulse meant as an event that ends inside the capture has its event, starting where the
    // pulse starts, give or take the detection's hold and the edges.
    size_t matched = 0;
    for (const sim::Pulse& p : sim.device->ScheduledPulses(0, samples)) {
        if (!p.isEvent || p.start + p.length + 1000 > samples)
            continue;
        bool found = false;
        for (int32_t k = 0; k < detector->EventCount(); ++k)
            found = found || std::llabs(int64_t(detector->Events()[k].start) - int64_t(p.start)) <= 2 * slack;
        EXPECT_TRUE(found) << sim::PulseKindName(p.kind) << " at " << p.start;
        ++matched;
    }
    EXPECT_GE(matched, 12u);

    // A second run lists the same events.
    const std::vector<pellicorn::CaptureEvent> first(detector->Events(),
                                                     detector->Events() + detector->EventCount());
    Click(ProcessingDlg->ProcessButton);
    ASSERT_EQ(detector->EventCount(), int32_t(first.size()));
    for (size_t k = 0; k < first.size(); ++k)
        EXPECT_EQ(std::memcmp(&first[k], &detector->Events()[k], sizeof first[k]), 0) << k;
}

// A double-click acts on the event last clicked: the capture window shows it, selected, with 50
// samples on either side. Before any click, and after a click on the header, it does nothing.
TEST_F(ProcessingTest, DoubleClickShowsTheEvent) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(1000));
    ASSERT_TRUE(TakeCapture());
    TakeTheDevicesConfiguration();
    Process();
    const pellicorn::Processing* detector = ProcessingDlg->Detector();
    ASSERT_GE(detector->EventCount(), 3);
    TrStringGridEd* grid = ProcessingDlg->EventGrid;

    ProcessingDlg->EventGridDblClick(grid);
    EXPECT_EQ(w->SelectionGraph->MinX, 0);
    EXPECT_EQ(w->SelectionGraph->MaxX, 1000);
    ClickCell(grid, 1, 0);
    EXPECT_EQ(ProcessingDlg->RememberedEvent(), INT32_MAX);

    ClickCell(grid, 0, 3);
    DoubleClickCell(grid, 0, 3);
    const pellicorn::CaptureEvent& e = detector->Events()[2];
    EXPECT_EQ(w->SelectionGraph->HighlightStart, e.start);
    EXPECT_EQ(w->SelectionGraph->HighlightEnd, e.start + e.length);
    EXPECT_EQ(w->SelectionGraph->MinX, e.start - 50);
    EXPECT_EQ(w->SelectionGraph->MaxX, e.start + e.length + 50);
    EXPECT_EQ(w->SelectionDurationLabel->Caption(), TimeText(e.length));

    // A new capture empties the grid and forgets the event clicked.
    ASSERT_TRUE(TakeCapture());
    EXPECT_EQ(grid->RowCount(), 1);
    EXPECT_EQ(ProcessingDlg->NumEventsLabel->Caption(), "0");
    EXPECT_TRUE(ProcessingDlg->ProcessButton->Enabled());
    EXPECT_EQ(ProcessingDlg->RememberedEvent(), INT32_MAX);

    Click(ProcessingDlg->OKBtn);
    EXPECT_FALSE(ProcessingDlg->Visible());
}

// The events listed belong to the capture shown: a file loaded, or a capture taken, after a Process
// run empties the list, and a double-click then selects nothing of the capture before, neither in
// the new capture's view and selection nor in its read-outs. Process lists the new capture's own.
TEST_F(ProcessingTest, ANewCaptureTakesTheEventsOfTheOneBeforeAway) {
    MakeAndShow();
    // A file of 5 ms without events: a flat 1 uA.
    const int32_t n = 5000;
    std::vector<int32_t> current(size_t(n), 1000), voltage(size_t(n), 2048);
    std::vector<uint8_t> digital(size_t(n), 0);
    const std::string file = dir.File("flat.cap");
    ASSERT_EQ(WriteCaptureFile(file, CaptureFileSource{0.001, 0.001221, n, current.data(), voltage.data(),
                                                       digital.data()}),
              CaptureWriteResult::kWritten);
    TrStringGridEd* grid = ProcessingDlg->EventGrid;
    for (const bool load : {true, false}) {
        SCOPED_TRACE(load ? "a file loaded" : "a capture taken");
        ASSERT_TRUE(engine->SetBufferSize(1000));  // a second of the device's signal
        ASSERT_TRUE(TakeCapture());
        TakeTheDevicesConfiguration();
        Process();
        ASSERT_GE(ProcessingDlg->Detector()->EventCount(), 3);
        ClickCell(grid, 0, 3);

        if (load) {
            dialogs.answers.push_back(IDOK);  // the capture taken is not saved: discard it
            dialogs.fileAnswers.push_back(QString::fromStdString(file));
            ClickMenu(w->LoadWaveform1);
        } else {
            ASSERT_TRUE(TakeCapture());
        }
        ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
        EXPECT_EQ(ProcessingDlg->NumEventsLabel->Caption(), "0");
        EXPECT_EQ(grid->RowCount(), 1);
        const QString total = w->ViewConsumptionLabel->Caption();
        DoubleClickCell(grid, 0, 0);  // the header is all the grid shows
        EXPECT_EQ(w->SelectionGraph->HighlightStart, 0);
        EXPECT_EQ(w->SelectionGraph->HighlightEnd, 0);
        EXPECT_EQ(w->SelectionGraph->MinX, 0);
        EXPECT_EQ(w->SelectionGraph->MaxX, 1000);
        EXPECT_EQ(w->SelectionDurationLabel->Caption(), "0 usec");
        EXPECT_EQ(w->ViewConsumptionLabel->Caption(), total);

        Click(ProcessingDlg->ProcessButton);
        EXPECT_EQ(ProcessingDlg->NumEventsLabel->Caption(),
                  QString::number(ProcessingDlg->Detector()->EventCount()));
        if (load) {
            EXPECT_EQ(ProcessingDlg->Detector()->EventCount(), 0);
        }
        DoubleClickCell(grid, 0, 0);
        EXPECT_EQ(w->SelectionGraph->HighlightEnd, 0) << "no event of the new list was clicked";
    }
}

// An event shown from the dialog: its Total, Average and Duration, and the view's, describe the
// same samples, from the first up to, not including, the end, so Average = Total / Duration. A
// pure 20 mA pulse of 1 ms reads 20.000 uA*sec, 20.000 mA and 1.000 msec; the view around it, 50
// samples either side, the same charge over 1.100 msec.
TEST_F(ProcessingTest, AnEventsTotalAverageAndDurationAgree) {
    MakeAndShow();
    EXPECT_EQ(w->SelectionAvgLabel->Caption(), "0.00 uA");
    pellicorn_test::Made pulse;
    pulse.current = [](int32_t i) { return i >= 2000 && i < 3000 ? 20000000 : 0; };  // 1 nA per count
    Hold(5, pulse, 0.001);
    KvanData& data = *engine->Device()->GetData();
    data.mt301.Image().current_scale = 100;
    TestConfig& config = data.mt304.Image();
    config.current_threshold = 20000;
    config.current_threshold_low = 10500;
    config.consumption_threshold = 100;
    config.start_hold = 3;
    config.filter_time = 20;
    Process();
    ASSERT_EQ(ProcessingDlg->Detector()->EventCount(), 1);
    ASSERT_EQ(ProcessingDlg->Detector()->Events()[0].start, 2000);
    ASSERT_EQ(ProcessingDlg->Detector()->Events()[0].length, 1000);

    ClickCell(ProcessingDlg->EventGrid, 0, 1);
    DoubleClickCell(ProcessingDlg->EventGrid, 0, 1);
    EXPECT_EQ(w->SelectionConsumptionLabel->Caption(), "20.000 uA*sec");
    EXPECT_EQ(w->SelectionDurationLabel->Caption(), "1.000 msec");
    EXPECT_EQ(w->SelectionAvgLabel->Caption(), "20.000 mA");
    EXPECT_EQ(w->ViewConsumptionLabel->Caption(), "20.000 uA*sec");
    EXPECT_EQ(w->ViewDurationLabel->Caption(), "1.100 msec");
    EXPECT_EQ(w->ViewAvgLabel->Caption(), "18.182 mA");
}

// Left open during a capture, the dialog's grid ignores double-clicks: the samples an event's
// read-outs would sum are being rewritten. The view and the selection (as at start-up while the
// capture runs) stay until a capture has completed and its events are listed again.
TEST_F(ProcessingTest, DoubleClickWaitsForTheCapture) {
    MakeAndShow();
    ASSERT_TRUE(engine->SetBufferSize(1000));
    ASSERT_TRUE(TakeCapture());
    TakeTheDevicesConfiguration();
    Process();
    ASSERT_GE(ProcessingDlg->Detector()->EventCount(), 3);
    TrStringGridEd* grid = ProcessingDlg->EventGrid;
    ClickCell(grid, 0, 3);

    engine->triggerType = pellicorn::Capture::kTriggerCurrent;
    engine->triggerValue = 2000000;  // never reached
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return engine->waitingForTrigger.load(); }, 60000));
    ASSERT_TRUE(ProcessingDlg->Visible());
    const int32_t view[4] = {w->SelectionGraph->MinX, w->SelectionGraph->MaxX,
                             w->SelectionGraph->HighlightStart, w->SelectionGraph->HighlightEnd};
    DoubleClickCell(grid, 0, 3);
    EXPECT_EQ(w->SelectionGraph->MinX, view[0]);
    EXPECT_EQ(w->SelectionGraph->MaxX, view[1]);
    EXPECT_EQ(w->SelectionGraph->HighlightStart, view[2]);
    EXPECT_EQ(w->SelectionGraph->HighlightEnd, view[3]);
    ASSERT_TRUE(Click(w->CaptureButton));
    ASSERT_TRUE(WaitUntil([this] { return !w->Capturing(); }, 60000));
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Canceled");

    engine->triggerType = pellicorn::Capture::kTriggerDisabled;
    ASSERT_TRUE(TakeCapture());
    Click(ProcessingDlg->ProcessButton);
    ASSERT_GE(ProcessingDlg->Detector()->EventCount(), 3);
    ClickCell(grid, 0, 3);
    DoubleClickCell(grid, 0, 3);
    const pellicorn::CaptureEvent& e = ProcessingDlg->Detector()->Events()[2];
    EXPECT_EQ(w->SelectionGraph->HighlightStart, e.start);
    EXPECT_EQ(w->SelectionGraph->MinX, e.start - 50);
}

}  // namespace
