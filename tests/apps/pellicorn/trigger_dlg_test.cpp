// The trigger dialog: the position scale, the labels and limits of the two scroll bars, the
// settings into and out of the engine through the Trigger command, what stays between showings,
// and refused fields, which change nothing.
#include <QCoreApplication>
#include <QTimer>

#include "window_support.h"

namespace {

using namespace pellicorntest;
using pellicorn::Capture;
using pellicorn::TriggerDlg;
using pellicorn::TTriggerDlg;

TEST(TriggerScale, PositionsAndMilliseconds) {
    struct Case {
        int32_t position, milliseconds;
        const char* text;
    };
    for (const Case& c : {Case{1, 1, "1 msec"},
                          {9, 9, "9 msec"},
                          {10, 10, "10 msec"},
                          {19, 100, "100 msec"},
                          {20, 200, "200 msec"},
                          {27, 900, "900 msec"},
                          {28, 1000, "1 sec"},
                          {29, 2000, "2 sec"},
                          {37, 10000, "10 sec"},
                          {38, 20000, "20 sec"},
                          {46, 100000, "100 sec"}}) {
        EXPECT_EQ(pellicorn::PositionToMilliseconds(c.position), c.milliseconds) << c.position;
        EXPECT_EQ(pellicorn::MillisecondsToPosition(c.milliseconds), c.position) << c.milliseconds;
        EXPECT_EQ(pellicorn::CaptureTimeText(c.milliseconds), c.text);
    }
    // Values off the scale land on the position below them.
    EXPECT_EQ(pellicorn::MillisecondsToPosition(150), 19);
    EXPECT_EQ(pellicorn::MillisecondsToPosition(0), 0);
    EXPECT_EQ(pellicorn::MillisecondsToPosition(238609), 59);
}

class TriggerTest : public WindowTest {
protected:
    // Opens the dialog from the menu and runs fn in it; true when it closed with OK.
    bool Trigger(std::function<void(TTriggerDlg*)> fn) {
        bool ran = false;
        ExpectModal("TTriggerDlg", [&](TForm*) {
            ran = true;
            fn(TriggerDlg);
        });
        ClickMenu(w->rigger1);
        EXPECT_TRUE(ran);
        return TriggerDlg->ModalResult() == mrOk;
    }
    void HoldSome() {
        pellicorn_test::Made made;
        made.current = [](int32_t i) { return i % 3000; };
        Hold(10, made);
    }
};

// The engine's first settings (1 s, no pre-trigger) show "1 sec" and "1 msec"; OK gives back a
// pre-trigger of 1 ms. The trigger position is never later than the capture time.
TEST_F(TriggerTest, FirstSettingsAndTheTwoBars) {
    MakeAndShow();
    ASSERT_EQ(engine->blockCount, 1000);
    ASSERT_EQ(engine->preTriggerBlocks, 0);
    EXPECT_TRUE(Trigger([](TTriggerDlg* d) {
        EXPECT_EQ(d->Caption(), "Trigger Options");
        EXPECT_EQ(d->CaptureLabel->Caption(), "1 sec");
        EXPECT_EQ(d->TriggerLabel->Caption(), "1 msec");
        EXPECT_EQ(d->TriggerSB->Max(), 28);
        EXPECT_EQ(d->ThresholdEdit->Text(), "0");
        EXPECT_EQ(d->DurationEdit->Text(), "1");
        EXPECT_EQ(d->TriggerTypeCB->Text(), "Disabled");
        EXPECT_EQ(d->EdgeCB->Text(), "Rising");
        EXPECT_EQ(d->RangeCB->Text(), "0 - 5V");
        EXPECT_FALSE(d->TriggerLineCB->Visible());
        Click(d->OKBtn);
    }));
    EXPECT_EQ(engine->preTriggerBlocks, 1);
    EXPECT_EQ(engine->blockCount, 1000);

    Trigger([](TTriggerDlg* d) {
        d->TriggerSB->SetPosition(28);
        d->CaptureSB->SetPosition(19);
        EXPECT_EQ(d->CaptureLabel->Caption(), "100 msec");
        EXPECT_EQ(d->TriggerSB->Max(), 19);
        EXPECT_EQ(d->TriggerSB->Position(), 19);
        EXPECT_EQ(d->TriggerLabel->Caption(), "100 msec");
        for (const auto& [position, text] :
             {std::pair<int, const char*>{27, "900 msec"}, {28, "1 sec"}, {29, "2 sec"}}) {
            d->CaptureSB->SetPosition(position);
            EXPECT_EQ(d->CaptureLabel->Caption(), text);
        }
        d->CaptureSB->SetPosition(19);
        Click(d->OKBtn);
    });
    EXPECT_EQ(engine->blockCount, 100);
    EXPECT_EQ(engine->sampleCount, 100000);
    EXPECT_EQ(engine->preTriggerBlocks, 100);
}

// Digital Line gives the line's bit; the line list stays shown and keeps its line between
// showings, also after a Cancel, while the type list shows the engine's type again.
TEST_F(TriggerTest, DigitalLineAndWhatStays) {
    MakeAndShow();
    Trigger([](TTriggerDlg* d) {
        Select(d->TriggerTypeCB, 4);
        EXPECT_EQ(d->TriggerThreshLabel->Caption(), "Trigger Line:");
        EXPECT_TRUE(d->TriggerLineCB->Visible());
        EXPECT_FALSE(d->ThresholdEdit->Visible());
        EXPECT_EQ(d->TriggerLineCB->Left(), d->ThresholdEdit->Left());
        Select(d->TriggerLineCB, 2);
        Select(d->EdgeCB, 1);
        Click(d->OKBtn);
    });
    EXPECT_EQ(engine->triggerType, Capture::kTriggerDigitalLine);
    EXPECT_EQ(engine->triggerValue, 4);
    EXPECT_EQ(engine->triggerEdge, Capture::kEdgeFalling);

    Trigger([](TTriggerDlg* d) {
        EXPECT_EQ(d->ThresholdEdit->Text(), "4");
        EXPECT_TRUE(d->TriggerLineCB->Visible());
        EXPECT_EQ(d->TriggerLineCB->Text(), "Line 3");
        Select(d->TriggerTypeCB, 2);
        EXPECT_EQ(d->ThresholdUnitsLabel->Caption(), "mV");
        Select(d->TriggerTypeCB, 3);
        EXPECT_EQ(d->TriggerThreshLabel->Caption(), "Match Value:");
        Select(d->TriggerTypeCB, 4);
        Click(d->CancelBtn);
    });
    EXPECT_EQ(engine->triggerType, Capture::kTriggerDigitalLine);

    engine->triggerType = Capture::kTriggerCurrent;
    Trigger([](TTriggerDlg* d) {
        EXPECT_EQ(d->TriggerTypeCB->Text(), "Current");
        EXPECT_TRUE(d->TriggerLineCB->Visible()) << "as the dialog was left";
        Select(d->TriggerTypeCB, 1);
        EXPECT_EQ(d->TriggerThreshLabel->Caption(), "Trigger Threshold:");
        EXPECT_EQ(d->ThresholdUnitsLabel->Caption(), "uAmps");
        Type(d->ThresholdEdit, "2500");
        Type(d->DurationEdit, "7");
        Click(d->ScalingCB);
        Select(d->RangeCB, 1);
        Click(d->OKBtn);
    });
    EXPECT_EQ(engine->triggerType, Capture::kTriggerCurrent);
    EXPECT_EQ(engine->triggerValue, 2500);
    EXPECT_EQ(engine->triggerDuration, 7);
    EXPECT_TRUE(engine->disableAutoranging);
    EXPECT_EQ(engine->voltageRange, 1);
    EXPECT_TRUE(engine->voltageRangePending);
}

// The threshold (0 to 2000000) and the duration (0 to 1000) refuse a keystroke that would take
// their number out of range, so the field never shows a number other than the one OK takes.
TEST_F(TriggerTest, FieldsRefuseKeystrokesOutOfRange) {
    MakeAndShow();
    struct Case {
        const char* threshold;
        const char* duration;
        const char* thresholdShown;
        const char* durationShown;
    };
    for (const Case& c :
         {Case{"2000000", "1000", "2000000", "1000"}, Case{"2000001", "1001", "200000", "100"},
          Case{"9999999", "5000", "999999", "500"}, Case{"-25", "-3", "25", "3"}, Case{"0", "0", "0", "0"}}) {
        SCOPED_TRACE(c.threshold);
        Trigger([&](TTriggerDlg* d) {
            Select(d->TriggerTypeCB, 1);
            Type(d->ThresholdEdit, QString::fromLatin1(c.threshold));
            EXPECT_EQ(d->ThresholdEdit->Text().toStdString(), c.thresholdShown);
            Type(d->DurationEdit, QString::fromLatin1(c.duration));
            EXPECT_EQ(d->DurationEdit->Text().toStdString(), c.durationShown);
            EXPECT_EQ(d->ThresholdEdit->Text().toStdString(), c.thresholdShown) << "after the focus left";
            Click(d->OKBtn);
        });
        EXPECT_EQ(engine->triggerValue, std::stoi(c.thresholdShown));
        EXPECT_EQ(engine->triggerDuration, std::stoi(c.durationShown));
    }
}

// A threshold or duration that is not a number is reported and changes nothing: not the trigger
// position nor the value taken before, not the length, the capture or the graphs.
TEST_F(TriggerTest, RefusedFieldsChangeNothing) {
    MakeAndShow();
    HoldSome();
    const int32_t* shown = engine->currentSamples.get();
    struct Case {
        const char* threshold;
        const char* duration;
        const char* report;
    };
    for (const Case& c : {Case{"abc", "1", "'abc' is not a valid integer value."},
                          Case{"", "1", "'' is not a valid integer value."},
                          Case{"200", "x1", "'x1' is not a valid integer value."}}) {
        dialogs.Clear();
        Trigger([&](TTriggerDlg* d) {
            Select(d->TriggerTypeCB, 1);
            d->CaptureSB->SetPosition(37);  // 10 s
            d->TriggerSB->SetPosition(32);  // 5 s
            d->ThresholdEdit->SetText(QString::fromLatin1(c.threshold));
            d->DurationEdit->SetText(QString::fromLatin1(c.duration));
            Click(d->OKBtn);
        });
        ASSERT_EQ(dialogs.boxes.size(), 1u) << c.threshold;
        EXPECT_EQ(dialogs.boxes[0].text, c.report);
        EXPECT_EQ(engine->blockCount, 10);
        EXPECT_EQ(engine->preTriggerBlocks, 0);
        EXPECT_EQ(engine->triggerValue, 0);
        EXPECT_EQ(engine->triggerType, Capture::kTriggerDisabled);
        EXPECT_TRUE(engine->valid);
        EXPECT_EQ(engine->currentSamples.get(), shown);
        EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], shown);
    }
}

// Changing only the type keeps the capture; changing the length drops it, detaches the graphs and
// the event processing, shows the read-outs as at start-up, and Export then has nothing to export.
TEST_F(TriggerTest, LengthChangeDropsTheCapture) {
    MakeAndShow();
    HoldSome();
    engine->voltageRangePending = false;
    Trigger([](TTriggerDlg* d) {
        Select(d->TriggerTypeCB, 3);
        Click(d->OKBtn);
    });
    EXPECT_TRUE(engine->valid);
    EXPECT_FALSE(engine->voltageRangePending);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], engine->currentSamples.get());

    dialogs.answers.push_back(IDOK);  // the capture was not saved: let it go
    Trigger([](TTriggerDlg* d) {
        d->CaptureSB->SetPosition(20);
        Click(d->OKBtn);
    });
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    dialogs.Clear();
    EXPECT_EQ(engine->blockCount, 200);
    EXPECT_FALSE(engine->valid);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], nullptr);
    EXPECT_EQ(w->VoltageGraph->SeriesArrays[0], nullptr);
    EXPECT_EQ(w->CaptureGraph->SeriesArrays[0], nullptr);
    EXPECT_EQ(w->DigitalGraph->LineData, nullptr);
    EXPECT_FALSE(pellicorn::ProcessingDlg->ProcessButton->Enabled());
    EXPECT_EQ(w->CaptureConsumptionLabel->Caption(), "0.00 uASec");
    EXPECT_EQ(w->ViewDurationLabel->Caption(), "0.00 sec");
    EXPECT_EQ(w->SelectionGraph->MaxX, 10);
    EXPECT_EQ(w->CaptureGraph->HighlightEnd, 0);
    PaintToImage(w->SelectionGraph);  // nothing to read

    ClickMenu(w->Export11);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Export");
    EXPECT_EQ(dialogs.boxes[0].text, "No capture available to export");
}

// A new capture time would drop the capture held: one not yet saved goes only when the user says
// so. Cancel leaves the dialog open as the user left it, and the capture with the time it was taken
// with; OK drops it, and the status line no longer speaks of it. A saved capture goes without a
// question.
TEST_F(TriggerTest, ANewCaptureTimeAsksBeforeItDropsAnUnsavedCapture) {
    MakeAndShow();
    HoldSome();
    ASSERT_EQ(w->StatusLabel->Caption(), "Capture Complete.");
    const int32_t* shown = engine->currentSamples.get();
    auto expectQuestion = [this](size_t boxes) {
        ASSERT_EQ(dialogs.boxes.size(), boxes);
        EXPECT_EQ(dialogs.boxes.back().caption, "Unsaved Changes");
        EXPECT_EQ(dialogs.boxes.back().text, "The capture has not been saved. Discard it?");
        EXPECT_EQ(dialogs.boxes.back().flags, unsigned(MB_OKCANCEL));
    };

    // Cancel (the box's), then the dialog's own Cancel.
    QString shownWhileAsked, shownAfterCancel;
    dialogs.whileOpen = [&] {
        if (TriggerDlg->Visible() && engine->valid && engine->blockCount == 10)
            shownWhileAsked = TriggerDlg->CaptureLabel->Caption();
        QTimer::singleShot(0, qApp, [&shownAfterCancel] {
            if (TriggerDlg->Visible())
                shownAfterCancel = TriggerDlg->CaptureLabel->Caption();
            Click(TriggerDlg->CancelBtn);
        });
    };
    EXPECT_FALSE(Trigger([](TTriggerDlg* d) {
        Select(d->TriggerTypeCB, 3);
        d->CaptureSB->SetPosition(27);
        Click(d->OKBtn);
    }));
    dialogs.whileOpen = nullptr;
    expectQuestion(1);
    EXPECT_EQ(shownWhileAsked, "900 msec");
    EXPECT_EQ(shownAfterCancel, "900 msec") << "the dialog stays open as the user left it";
    EXPECT_EQ(engine->blockCount, 10);
    EXPECT_TRUE(engine->valid);
    EXPECT_EQ(engine->triggerType, Capture::kTriggerDisabled);
    EXPECT_EQ(engine->currentSamples.get(), shown);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], shown);
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Complete.");

    // Only the type: no question, the capture stays.
    EXPECT_TRUE(Trigger([](TTriggerDlg* d) {
        Select(d->TriggerTypeCB, 3);
        Click(d->OKBtn);
    }));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(engine->triggerType, Capture::kTriggerDigitalMatch);
    EXPECT_TRUE(engine->valid);

    // OK lets it go.
    dialogs.answers.push_back(IDOK);
    EXPECT_TRUE(Trigger([](TTriggerDlg* d) {
        d->CaptureSB->SetPosition(27);
        Click(d->OKBtn);
    }));
    expectQuestion(2);
    EXPECT_EQ(engine->blockCount, 900);
    EXPECT_FALSE(engine->valid);
    EXPECT_EQ(w->SelectionGraph->SeriesArrays[0], nullptr);
    EXPECT_EQ(w->StatusLabel->Caption(), "Connected");

    // Saved to a capture file: it goes without a question.
    HoldSome();
    EXPECT_EQ(Export([&](pellicorn::TExportDlg* d) { Run(d, 0, dir.File("kept.cap")); }), mrOk);
    EXPECT_EQ(w->StatusLabel->Caption(), "Export Complete");
    EXPECT_TRUE(Trigger([](TTriggerDlg* d) {
        d->CaptureSB->SetPosition(19);
        Click(d->OKBtn);
    }));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(engine->blockCount, 100);
    EXPECT_FALSE(engine->valid);
    EXPECT_EQ(w->StatusLabel->Caption(), "Connected");
}

}  // namespace
