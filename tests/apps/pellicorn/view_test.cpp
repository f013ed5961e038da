// The capture window's views and measurements over a capture made up by the test: the overview's
// blocks, selections, the cursor, the wheel, panning, an event shown from the processing dialog,
// the y range and unit, and the View menu. Sums and averages are checked against the samples.
#include "window_support.h"

namespace {

using namespace pellicorntest;

class ViewTest : public WindowTest {
protected:
    // 20 blocks of 1 to 3 uA (0.001 uA per count), different from sample to sample.
    void HoldVaried() {
        pellicorn_test::Made made;
        made.current = [](int32_t i) { return 1000 + int32_t((int64_t(i) * 7919) % 2000); };
        made.voltage = [](int32_t i) { return 2000 + i % 50; };
        made.digital = [](int32_t i) { return uint8_t(i / 100 % 16); };
        Hold(20, made);
    }
    void ExpectView(int32_t start, int32_t end) {
        EXPECT_EQ(w->SelectionGraph->MinX, start);
        EXPECT_EQ(w->SelectionGraph->MaxX, end);
        EXPECT_EQ(w->VoltageGraph->MinX, start);
        EXPECT_EQ(w->DigitalGraph->MaxX, end);
    }
    // The selection read-outs of samples [s, e): their sum, the duration e - s, and the sum over
    // that duration.
    void ExpectSelection(int32_t s, int32_t e) {
        EXPECT_EQ(w->SelectionGraph->HighlightStart, s);
        EXPECT_EQ(w->SelectionGraph->HighlightEnd, e);
        EXPECT_EQ(w->SelectionLength(), e - s);
        EXPECT_EQ(w->SelectionDurationLabel->Caption(), TimeText(e - s));
        const double charge = s == e ? 0 : Charge(s, e - 1);
        EXPECT_EQ(w->SelectionConsumptionLabel->Caption(), ChargeText(charge));
        EXPECT_EQ(w->SelectionAvgLabel->Caption(), CurrentText(s == e ? 0 : charge / (e - s) * 1000000));
    }
    int Middle(TControl* c) const { return c->Height() / 2; }
};

// A press on the overview shows that block; a drag shows the blocks from the anchor up to the one
// under the mouse. The view's read-outs follow.
TEST_F(ViewTest, OverviewBlocks) {
    MakeAndShow();
    HoldVaried();
    const int at7 = ColumnOf(w->CaptureGraph, 7);
    ASSERT_EQ(w->CaptureGraph->PixelToSample(at7), 7);
    Mouse(w->CaptureGraph, MouseAction::Press, mbLeft, at7, 20);
    ExpectView(7000, 8000);
    EXPECT_EQ(w->ViewDurationLabel->Caption(), "1.000 msec");
    EXPECT_EQ(w->ViewConsumptionLabel->Caption(), ChargeText(Charge(7000, 7999)));
    EXPECT_EQ(w->ViewAvgLabel->Caption(), CurrentText(Charge(7000, 7999) / 1000 * 1000000));
    EXPECT_EQ(w->CaptureGraph->HighlightStart, 7);
    EXPECT_EQ(w->CaptureGraph->HighlightEnd, 9);

    Mouse(w->CaptureGraph, MouseAction::Move, mbLeft, ColumnOf(w->CaptureGraph, 10), 20);
    ExpectView(7000, 10000);
    EXPECT_EQ(w->CaptureGraph->HighlightEnd, 10);
    Mouse(w->CaptureGraph, MouseAction::Move, mbLeft, ColumnOf(w->CaptureGraph, 5), 20);
    ExpectView(5000, 7000);
    Mouse(w->CaptureGraph, MouseAction::Move, mbLeft, at7, 20);
    ExpectView(5000, 7000);
    Mouse(w->CaptureGraph, MouseAction::Release, mbLeft, at7, 20);
    Mouse(w->CaptureGraph, MouseAction::Move, mbLeft, ColumnOf(w->CaptureGraph, 12), 20);
    ExpectView(5000, 7000);  // no button held
}

// Right drags select in either direction; a right click without moving leaves an empty selection;
// a selection's average is its sum over its duration (a flat 1 uA shows 1 uA).
TEST_F(ViewTest, Selections) {
    MakeAndShow();
    HoldVaried();
    w->SetCaptureView(1000, 1500);
    const int a = ColumnOf(w->SelectionGraph, 1200);
    const int b = ColumnOf(w->SelectionGraph, 1400);
    const int32_t s = w->SelectionGraph->PixelToSample(a);
    const int32_t e = w->SelectionGraph->PixelToSample(b);
    ASSERT_EQ(s, 1200);
    for (const auto& [from, to] : {std::pair<int, int>{a, b}, {b, a}}) {
        Mouse(w->SelectionGraph, MouseAction::Press, mbRight, from, 30);
        Mouse(w->SelectionGraph, MouseAction::Move, mbRight, to, 30);
        Mouse(w->SelectionGraph, MouseAction::Release, mbRight, to, 30);
        ExpectSelection(s, e);
    }
    EXPECT_NEAR(e, 1400, 1);

    // Dragged past the plot, the selection ends at the capture's end.
    w->SetCaptureView(19000, 20000);
    Mouse(w->SelectionGraph, MouseAction::Press, mbRight, ColumnOf(w->SelectionGraph, 19500), 30);
    Mouse(w->SelectionGraph, MouseAction::Move, mbRight, w->SelectionGraph->Width() + 300, 30);
    Mouse(w->SelectionGraph, MouseAction::Release, mbRight, w->SelectionGraph->Width() + 300, 30);
    EXPECT_EQ(w->SelectionGraph->HighlightEnd, 20000);
    ExpectSelection(w->SelectionGraph->HighlightStart, 20000);

    Mouse(w->SelectionGraph, MouseAction::Press, mbRight, a, 30);
    Mouse(w->SelectionGraph, MouseAction::Release, mbRight, a, 30);
    EXPECT_EQ(w->SelectionGraph->HighlightStart, w->SelectionGraph->HighlightEnd);
    EXPECT_EQ(w->SelectionConsumptionLabel->Caption(), "0 nA*sec");
    EXPECT_EQ(w->SelectionAvgLabel->Caption(), "0 nA");
    EXPECT_EQ(w->SelectionDurationLabel->Caption(), "0 usec");

    pellicorn_test::Made flat;
    flat.current = [](int32_t) { return 1000; };
    Hold(5, flat);
    TCaptureForm::ShowEventRange(300, 1);
    EXPECT_EQ(w->SelectionAvgLabel->Caption(), "1.000 uA");
}

// Moving over any of the three sample graphs reads out the sample under the pointer and moves the
// marker; outside the view nothing changes.
TEST_F(ViewTest, Cursor) {
    MakeAndShow();
    HoldVaried();
    w->SetCaptureView(3000, 3400);
    const int x = ColumnOf(w->SelectionGraph, 3210);
    const int32_t i = w->SelectionGraph->PixelToSample(x);
    for (TControl* graph :
         {static_cast<TControl*>(w->SelectionGraph), static_cast<TControl*>(w->VoltageGraph),
          static_cast<TControl*>(w->DigitalGraph)}) {
        w->TimeLabel->SetCaption(QString());
        Mouse(graph, MouseAction::Move, mbLeft, x, Middle(graph));
        EXPECT_EQ(w->TimeLabel->Caption(), TimeText(i));
    }
    EXPECT_EQ(w->CurrentLabel->Caption(), CurrentText(engine->currentScale * engine->currentSamples[i]));
    char volts[20];
    EXPECT_EQ(w->VoltageLabel->Caption(),
              FormatVoltage(engine->voltageScale * engine->voltageSamples[i], volts, 20));
    EXPECT_TRUE(w->DigitalGraph->ShowMarker);
    EXPECT_EQ(w->VoltageGraph->MarkerPos, i);

    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, 1, Middle(w->SelectionGraph));
    EXPECT_EQ(w->TimeLabel->Caption(), TimeText(i)) << "left of the view";
}

// The wheel, turned over any of the three graphs and delivered as the window system does (to the
// window, which hands it to the graph), zooms by a tenth of the view around the pointer; zooming in
// stops under 10 samples; zooming out stops at the ends.
TEST_F(ViewTest, Wheel) {
    MakeAndShow();
    HoldVaried();
    const int width = w->SelectionGraph->Width();
    const double h = double(width - width / 2) / width;  // about a half
    Wheel(w->SelectionGraph, 120, width / 2, Middle(w->SelectionGraph));
    ExpectView(int32_t((1 - h) * 100), int32_t(1000 - h * 100));
    EXPECT_NEAR(w->SelectionGraph->MinX, 50, 1);
    EXPECT_NEAR(w->SelectionGraph->MaxX, 950, 1);
    for (int k = 0; k < 100; ++k)
        Wheel(w->SelectionGraph, 120, width / 2, Middle(w->SelectionGraph));
    EXPECT_GE(w->SelectionGraph->MaxX - w->SelectionGraph->MinX, 10);
    EXPECT_LT(w->SelectionGraph->MaxX - w->SelectionGraph->MinX, 20);

    w->SetCaptureView(0, 1000);
    Wheel(w->DigitalGraph, -120, 0, Middle(w->DigitalGraph));
    ExpectView(0, 1100);
    w->SetCaptureView(19000, 20000);
    Wheel(w->VoltageGraph, -120, width - 1, Middle(w->VoltageGraph));
    EXPECT_EQ(w->SelectionGraph->MaxX, 20000);
    EXPECT_LT(w->SelectionGraph->MinX, 19000);
}

// A left drag pans the view with the pointer: to the right shows earlier samples; against the start
// of the capture the view narrows but keeps at least two samples, however far one step goes.
TEST_F(ViewTest, Pan) {
    MakeAndShow();
    HoldVaried();
    w->SetCaptureView(5000, 6000);
    const int width = w->SelectionGraph->Width();
    const int y = Middle(w->SelectionGraph);
    auto shift = [width](int dx, int span) { return int32_t(double(-dx) / width * span); };
    Mouse(w->SelectionGraph, MouseAction::Press, mbLeft, 400, y);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, 400 + width / 10, y);
    ExpectView(5000 + shift(width / 10, 1000), 6000 + shift(width / 10, 1000));
    EXPECT_NEAR(w->SelectionGraph->MinX, 4900, 2);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, 400, y);
    ExpectView(5000 + shift(width / 10, 1000) + shift(-width / 10, 1000),
               6000 + shift(width / 10, 1000) + shift(-width / 10, 1000));
    Mouse(w->SelectionGraph, MouseAction::Release, mbLeft, 400, y);

    w->SetCaptureView(0, 1000);
    Mouse(w->SelectionGraph, MouseAction::Press, mbLeft, 10, y);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, 10 + width / 5, y);
    ExpectView(0, 1000 + shift(width / 5, 1000));
    EXPECT_NEAR(w->SelectionGraph->MaxX, 800, 2);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, 10 + 30 * width, y);
    EXPECT_EQ(w->SelectionGraph->MinX, 0);
    EXPECT_GE(w->SelectionGraph->MaxX, 2);
    Mouse(w->SelectionGraph, MouseAction::Release, mbLeft, 10 + 30 * width, y);
    EXPECT_EQ(w->ViewDurationLabel->Caption(), TimeText(w->SelectionGraph->MaxX));
}

// An event shown from the processing dialog: selected, with 50 samples either side cut at the ends.
TEST_F(ViewTest, ShowEventRange) {
    MakeAndShow();
    HoldVaried();
    struct Case {
        int32_t start, length, viewStart, viewEnd;
    };
    for (const Case& c : {Case{30, 100, 0, 180}, Case{500, 100, 450, 650}, Case{19900, 80, 19850, 20000}}) {
        TCaptureForm::ShowEventRange(c.start, c.length);
        ExpectView(c.viewStart, c.viewEnd);
        ExpectSelection(c.start, c.start + c.length);
    }
}

// Config > Add Selection proposes a category from the selection in the test configuration dialog:
// durations and charges 0.75 and 1.25 times the selection's (500 us give 375 and 625 us), "New
// Event", logged. Config > View clears those fields first: 0, no description, logged.
TEST_F(ViewTest, AddSelectionAndViewFillTheCategoryFields) {
    MakeAndShow();
    HoldVaried();
    TCaptureForm::ShowEventRange(1200, 500);
    ASSERT_EQ(w->SelectionLength(), 500);
    const long double charge = w->SelectionCharge();
    ASSERT_GT(charge, 0);
    forms11::TTestConfigDlg* dlg = forms11::TestConfigDlg;
    struct Expected {
        TMenuItem* item;
        long double minDuration, maxDuration, minCharge, maxCharge;
        const char* description;
    };
    for (const Expected& x :
         {Expected{w->AddSelection1, 375, 625, charge * 0.75L, charge * 1.25L, "New Event"},
          Expected{w->View1, 0, 0, 0, 0, ""}}) {
        SCOPED_TRACE(x.item->Caption().toStdString());
        dlg->LogEventCB->SetChecked(false);
        dlg->DescriptionEdit->SetText(QStringLiteral("typed"));
        dlg->MinDurationEdit->SetValue(7);
        bool shown = false;
        ExpectModal("TTestConfigDlg", [&](TForm*) {
            shown = true;
            EXPECT_EQ(dlg->MinDurationEdit->Value(), x.minDuration);
            EXPECT_EQ(dlg->MaxDurationEdit->Value(), x.maxDuration);
            EXPECT_EQ(dlg->MinCurrentEdit->Value(), x.minCharge);
            EXPECT_EQ(dlg->MaxCurrentEdit->Value(), x.maxCharge);
            EXPECT_EQ(dlg->DescriptionEdit->Text(), x.description);
            EXPECT_TRUE(dlg->LogEventCB->Checked());
        });
        ClickMenu(x.item);
        EXPECT_TRUE(shown);
    }
    EXPECT_EQ(dlg->MinDurationEdit->Text(), "0");
}

// The current graph's y range spans at least 10 uA around a flat level, with a margin, and
// switches to mA above 2000 uA.
TEST_F(ViewTest, RangeAndUnit) {
    MakeAndShow();
    pellicorn_test::Made made;
    made.current = [](int32_t) { return 5000; };
    Hold(3, made, 0.001);                       // 5 uA
    const int32_t half = int32_t(5.0 / 0.001);  // the counts of 5 uA
    EXPECT_EQ(w->SelectionGraph->MinY, int32_t((5000 - half) * 0.98));
    EXPECT_EQ(w->SelectionGraph->MaxY, int32_t((5000 + half) * 1.02));
    EXPECT_NEAR(w->SelectionGraph->MaxY, 10200, 3);
    EXPECT_EQ(std::string(w->SelectionGraph->YUnit), "uA");
    EXPECT_EQ(std::string(w->CaptureGraph->YUnit), "uA");

    made.current = [](int32_t i) { return i < 1500 ? 3000 : -100; };
    Hold(3, made, 1.0);  // 3 mA, then below zero
    EXPECT_EQ(std::string(w->SelectionGraph->YUnit), "mA");
    EXPECT_FLOAT_EQ(w->SelectionGraph->YScale, 0.001f);
    EXPECT_EQ(std::string(w->CaptureGraph->YUnit), "mA");
    w->SetCaptureView(1000, 2000);
    EXPECT_EQ(w->SelectionGraph->MinY, -102);
    EXPECT_EQ(w->SelectionGraph->MaxY, 3060);
}

// The View menu: lanes for the lines shown, in line order with their own colours; the voltage
// graph and its read-out; no lower panel when nothing is shown.
TEST_F(ViewTest, ViewMenu) {
    MakeAndShow();
    HoldVaried();
    ClickMenu(w->Channel2CB);
    EXPECT_FALSE(w->Channel2CB->Checked());
    EXPECT_EQ(w->DigitalGraph->LineCount, 3);
    EXPECT_EQ(w->DigitalGraph->LineBits[0], 8);
    EXPECT_EQ(w->DigitalGraph->LineBits[1], 2);
    EXPECT_EQ(w->DigitalGraph->LineBits[2], 1);
    EXPECT_EQ(w->DigitalGraph->LineColors[0], clBlue);
    EXPECT_EQ(w->DigitalGraph->LineColors[1], clGreen);
    EXPECT_EQ(w->DigitalGraph->LineColors[2], clRed);
    EXPECT_EQ(w->VoltagePanel->Height(), 108);

    ClickMenu(w->VoltageCB);
    EXPECT_FALSE(w->VoltagePanel->Visible());
    EXPECT_FALSE(w->VoltageLabel->Visible());
    EXPECT_TRUE(w->DVPanel->Visible());
    for (TMenuItem* item : {w->Channel1CB, w->Channel3CB, w->Channel4CB})
        ClickMenu(item);
    EXPECT_FALSE(w->DVPanel->Visible());
    EXPECT_EQ(w->SelectionGraph->Height(), w->GraphPanel->ClientRect().Height());

    ClickMenu(w->VoltageCB);
    EXPECT_TRUE(w->DVPanel->Visible());
    EXPECT_EQ(w->VoltagePanel->Align(), alClient);
    EXPECT_FALSE(w->DigitalPanel->Visible());
    EXPECT_TRUE(w->VoltageLabel->Visible());
}

// Without a valid capture the mouse, the wheel and the read-outs do nothing.
TEST_F(ViewTest, NothingWithoutACapture) {
    MakeAndShow();
    Mouse(w->CaptureGraph, MouseAction::Press, mbLeft, 300, 20);
    Wheel(w->SelectionGraph, 120, 300, 100);
    Mouse(w->SelectionGraph, MouseAction::Move, mbLeft, 300, 100);
    EXPECT_EQ(w->SelectionGraph->MaxX, 10);
    EXPECT_EQ(w->TimeLabel->Caption(), "0.00 sec");
    EXPECT_EQ(w->ViewDurationLabel->Caption(), "0.00 sec");
}

}  // namespace
