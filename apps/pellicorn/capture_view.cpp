// The capture window's views and measurements: the view window and its y range, the statistics
// of the capture, the view and the selection, the cursor read-outs, the mouse and the wheel, the
// View menu and Add Selection.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture.h"
#include "capture_form.h"
#include "device/text.h"
#include "ky_digi_graph.h"
#include "ky_graph.h"
#include "test_config_dlg.h"

namespace pellicorn {

using forms11::TestConfigDlg;

namespace {

// Truncated toward zero and kept within int32.
int32_t TruncInt32(double value) {
    // NaN is the only value unequal to itself; it reads as 0 here, since converting NaN to an
    // integer is undefined behaviour.
    if (!(value == value))
        return 0;
    // The bounds are exact doubles, so the cast is defined: 3e9 gives 2147483647 and -7.9 gives
    // -7.
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

int32_t ClampInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

QString Charge(double microampereSeconds) {
    char text[20];
    return QString::fromLatin1(FormatCharge(microampereSeconds, text, sizeof text));
}

QString Current(double microamperes) {
    char text[20];
    return QString::fromLatin1(FormatCurrent(microamperes, text, sizeof text));
}

QString Time(int32_t microseconds) {
    char text[20];
    return QString::fromLatin1(FormatTime(microseconds, text, sizeof text));
}

QString Voltage(double volts) {
    char text[20];
    return QString::fromLatin1(FormatVoltage(volts, text, sizeof text));
}

}  // namespace

// Shows samples start..end on the three sample graphs and fits the current graph's y range to what
// GetMinMax gives there, then refreshes the view statistics and the overview highlight.
void TCaptureForm::SetCaptureView(int32_t start, int32_t end) {
    SelectionGraph->MinX = VoltageGraph->MinX = DigitalGraph->MinX = start;
    SelectionGraph->MaxX = VoltageGraph->MaxX = DigitalGraph->MaxX = end;

    int32_t lowest = 0;
    int32_t highest = 0;
    capture->GetMinMax(start, end, lowest, highest);
    int64_t min = lowest;
    int64_t max = highest;
    // A flat range is widened by one count so the midpoint and margins below work on a nonzero
    // height.
    if (min == max)
        max = min + 1;
    // currentScale is microamperes per count (it is the µA axis scale), so half is 5 µA in counts:
    // at 0.5 µA per count, min = max = 100 becomes 100..101, mid 100, then 90..110.
    const int64_t half = TruncInt32(5.0 / capture->currentScale);
    const int64_t mid = (min + max) / 2;
    if (min > mid - half)
        min = mid - half;
    if (max < mid + half)
        max = mid + half;
    // About 2% of margin: a positive bottom is scaled down, a negative one further below zero.
    SelectionGraph->MinY = TruncInt32(static_cast<double>(min) * (min >= 0 ? 0.98 : 1.02));
    SelectionGraph->MaxY = TruncInt32(static_cast<double>(max) * 1.02);
    // Above 2000 µA at the top the axis reads in mA, its scale divided by 1000; at 0.5 µA per
    // count a max of 5000 is 2500 µA, so mA.
    if (capture->currentScale * static_cast<double>(max) > 2000.0) {
        SelectionGraph->YScale = static_cast<float>(capture->currentScale / 1000);
        std::strncpy(SelectionGraph->YUnit, "mA", sizeof SelectionGraph->YUnit);
    } else {
        SelectionGraph->YScale = static_cast<float>(capture->currentScale);
        std::strncpy(SelectionGraph->YUnit, "uA", sizeof SelectionGraph->YUnit);
    }
    DigitalGraph->Invalidate();
    SelectionGraph->Invalidate();
    VoltageGraph->Invalidate();
    UpdateViewStats();

    // The overview graph counts blocks of 1000 samples and highlights at least two: view
    // 2500..4700 gives 2..4, and 2500..2600 gives 2..4 too.
    const int32_t lo = SelectionGraph->MinX / 1000;
    int32_t hi = SelectionGraph->MaxX / 1000;
    if (hi - lo < 2)
        hi = lo + 2;
    if (CaptureGraph->HighlightStart != lo || CaptureGraph->HighlightEnd != hi) {
        CaptureGraph->HighlightStart = lo;
        CaptureGraph->HighlightEnd = hi;
        CaptureGraph->Invalidate();
    }
}

// Refreshes the view and selection labels and keeps selectionLength and selectionCharge for Add
// Selection.
void TCaptureForm::UpdateViewStats() {
    selectionLength = 0;
    selectionCharge = 0;
    // The view and the selection each sum the samples their duration counts, from the first up to,
    // not including, the end (within the capture), so that Average = Total / Duration.
    const int32_t minX = SelectionGraph->MinX;
    const int32_t maxX = SelectionGraph->MaxX;
    // GetConsumption is given the last sample included, so view 0..1000 sums samples 0 to 999; an
    // empty or inverted view has no charge.
    const double viewCharge = maxX > minX ? capture->GetConsumption(minX, maxX - 1) : 0;
    const int32_t s = SelectionGraph->HighlightStart;
    const int32_t e = SelectionGraph->HighlightEnd;
    if (e > s)
        selectionCharge = capture->GetConsumption(s, e - 1);
    selectionLength = ClampInt32(static_cast<int64_t>(e) - s);

    const int64_t span = static_cast<int64_t>(maxX) - minX;
    // Durations go to Time as microseconds, one per sample, so µA·s over span times 1000000 is µA:
    // 2 µA·s over 1000 samples is 2000 µA.
    const double viewAverage = span == 0 ? 0 : viewCharge / static_cast<double>(span) * 1000000;
    const double selectionAverage =
        e == s ? 0 : selectionCharge / static_cast<double>(static_cast<int64_t>(e) - s) * 1000000;
    ViewConsumptionLabel->SetCaption(Charge(viewCharge));
    ViewAvgLabel->SetCaption(Current(viewAverage));
    ViewDurationLabel->SetCaption(Time(ClampInt32(span)));
    SelectionConsumptionLabel->SetCaption(Charge(selectionCharge));
    SelectionAvgLabel->SetCaption(Current(selectionAverage));
    SelectionDurationLabel->SetCaption(Time(selectionLength));
}

void TCaptureForm::UpdateCaptureStats() {
    const int32_t count = capture->sampleCount;
    const double total = capture->GetConsumption(0, count - 1);
    CaptureConsumptionLabel->SetCaption(Charge(total));
    CaptureAvgLabel->SetCaption(Current(count > 0 ? total / count * 1000000 : 0));
    CaptureDurationLabel->SetCaption(Time(count));
}

// ---- The overview graph -------------------------------------------------------------------------

void TCaptureForm::CaptureGraphMouseDown(TObject*, TMouseButton, TShiftState, int X, int) {
    // Here PixelToSample gives a block index; a press shows that block's 1000 samples and anchors
    // a drag from it.
    const int b = CaptureGraph->PixelToSample(X);
    if (!ShowsCapture() || b < 0 || b >= capture->blockCount)
        return;
    anchorBlock = b;
    blockDragging = true;
    SetCaptureView(b * 1000, b * 1000 + 1000);
}

void TCaptureForm::CaptureGraphMouseMove(TObject*, TShiftState, int X, int) {
    if (!ShowsCapture() || !blockDragging)
        return;
    const int b = CaptureGraph->PixelToSample(X);
    // The view runs between the anchor block's start and the start of the block under the pointer:
    // anchor 3, pointer 6 shows 3000..6000; the anchor block itself changes nothing.
    if (b < 0 || b >= capture->blockArrayLength)
        return;
    if (b > anchorBlock)
        SetCaptureView(anchorBlock * 1000, b * 1000);
    else if (b < anchorBlock)
        SetCaptureView(b * 1000, anchorBlock * 1000);
}

void TCaptureForm::CaptureGraphMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
    blockDragging = false;
}

// ---- The sample graphs --------------------------------------------------------------------------

void TCaptureForm::SelectionGraphMouseDown(TObject*, TMouseButton Button, TShiftState, int X, int) {
    if (!ShowsCapture())
        return;
    // The right button starts a selection and the left a pan, both measured from dragX; other
    // buttons leave the flags and dragX alone.
    if (Button == mbRight)
        selecting = true;
    else if (Button == mbLeft)
        panning = true;
    else
        return;
    dragX = X;
}

void TCaptureForm::SelectionGraphMouseUp(TObject*, TMouseButton Button, TShiftState, int X, int) {
    if (!ShowsCapture())
        return;
    if (Button == mbRight) {
        selecting = false;
        // A right click without movement collapses the selection to one point, clamped to
        // 0..sampleCount, which the statistics read as empty.
        if (X == dragX) {
            const int32_t at = std::clamp(SelectionGraph->PixelToSample(X), 0, capture->sampleCount);
            SelectionGraph->HighlightStart = SelectionGraph->HighlightEnd = at;
            SelectionGraph->Invalidate();
        }
    } else if (Button == mbLeft) {
        panning = false;
    }
    UpdateViewStats();
}

void TCaptureForm::SelectionGraphMouseMove(TObject*, TShiftState, int X, int) {
    UpdateCursor(X);
}

void TCaptureForm::UpdateCursor(int32_t x) {
    if (!ShowsCapture())
        return;
    // Pointer travel becomes samples as a share of the width times the span, positive when moving
    // left: 25 px of a 500 px graph over 10000 samples shifts 500 later.
    if (panning) {
        const int width = SelectionGraph->Width();
        const int64_t span = static_cast<int64_t>(SelectionGraph->MaxX) - SelectionGraph->MinX;
        int64_t shift = width > 0 ? static_cast<int64_t>(std::trunc(static_cast<double>(dragX - x) / width *
                                                                    static_cast<double>(span)))
                                  : 0;
        // Returning before dragX moves lets movements that round to no samples add up over several
        // events.
        if (shift == 0)
            return;
        // Each end stops at its end of the capture (so a pan against an end narrows the view), but
        // the view keeps at least two samples however far one step goes.
        shift = std::clamp<int64_t>(shift, 2 - static_cast<int64_t>(SelectionGraph->MaxX),
                                    static_cast<int64_t>(capture->sampleCount) - 2 - SelectionGraph->MinX);
        SetCaptureView(ClampInt32(std::max<int64_t>(SelectionGraph->MinX + shift, 0)),
                       ClampInt32(std::min<int64_t>(SelectionGraph->MaxX + shift, capture->sampleCount)));
        dragX = x;
        return;
    }
    if (selecting) {
        // The selection stays within the capture when the mouse leaves the plot.
        const int32_t a =
            std::clamp(SelectionGraph->PixelToSample(std::min(dragX, x)), 0, capture->sampleCount);
        const int32_t b =
            std::clamp(SelectionGraph->PixelToSample(std::max(dragX, x)), 0, capture->sampleCount);
        SelectionGraph->HighlightStart = a;
        SelectionGraph->HighlightEnd = b;
        SelectionGraph->Invalidate();
        UpdateViewStats();
        return;
    }
    const int32_t i = SelectionGraph->PixelToSample(x);
    if (i < SelectionGraph->MinX || i > SelectionGraph->MaxX)
        return;
    ShowCursor(i);
}

// Shows read-outs and a marker at sample i on all three graphs; false, changing nothing, when i is
// outside the capture or a graph has no first series.
bool TCaptureForm::ShowCursor(int32_t i) {
    if (i < 0 || i >= capture->sampleCount)
        return false;
    const int32_t* current = SelectionGraph->SeriesArrays ? SelectionGraph->SeriesArrays[0] : nullptr;
    const int32_t* voltage = VoltageGraph->SeriesArrays ? VoltageGraph->SeriesArrays[0] : nullptr;
    if (!current || !voltage)
        return false;
    // The graphs hold raw counts: times currentScale they are µA, times voltageScale volts, as the
    // formatters take them.
    CurrentLabel->SetCaption(Current(capture->currentScale * current[i]));
    VoltageLabel->SetCaption(Voltage(capture->voltageScale * voltage[i]));
    TimeLabel->SetCaption(Time(i));
    for (KyGraphBase* graph :
         {static_cast<KyGraphBase*>(SelectionGraph), static_cast<KyGraphBase*>(VoltageGraph),
          static_cast<KyGraphBase*>(DigitalGraph)}) {
        graph->ShowMarker = true;
        graph->MarkerPos = i;
        graph->Invalidate();
    }
    return true;
}

void TCaptureForm::FormMouseWheel(TObject*, TShiftState, int WheelDelta, TPoint MousePos, bool&) {
    if (!ShowsCapture())
        return;
    // The first shown graph the pointer is over vertically drives the zoom; the lower graphs count
    // only when their panel and DVPanel are visible.
    bool found = false;
    int x = 0;
    const bool lowerShown = DVPanel->Visible();
    const std::pair<TControl*, bool> graphs[] = {{SelectionGraph, true},
                                                 {VoltageGraph, lowerShown && VoltagePanel->Visible()},
                                                 {DigitalGraph, lowerShown && DigitalPanel->Visible()}};
    for (const auto& [graph, shown] : graphs) {
        const TPoint p = graph->ScreenToClient(MousePos);
        if (shown && p.Y > 0 && p.Y < graph->Height()) {
            x = p.X;
            found = true;
            break;
        }
    }
    if (!found)
        return;
    const int width = SelectionGraph->Width();
    if (width <= 0)
        return;
    // A pointer right of the graphs (the window may get the wheel with the pointer outside it)
    // zooms as at their right edge.
    x = std::clamp(x, 0, width);
    // h is the pointer's distance from the right edge as a share of the width, keeping the sample
    // under it in place: over 0..10000 at a quarter of the width, h = 0.75 and zooming in gives
    // 250..9250.
    const double h = std::fabs(static_cast<double>(x - width)) / width;
    const int64_t minX = SelectionGraph->MinX;
    const int64_t maxX = SelectionGraph->MaxX;
    // A tenth of the span per notch; a span under 10 gives a step of 0 and the view stays as it
    // is.
    const int64_t step = (maxX - minX) / 10;
    if (WheelDelta >= 0) {
        const int64_t start = static_cast<int64_t>(std::trunc(minX + (1 - h) * step));
        const int64_t end = static_cast<int64_t>(std::trunc(maxX - h * step));
        if (end - start < 10)
            return;
        SetCaptureView(ClampInt32(start), ClampInt32(end));
    } else {
        const int64_t start = static_cast<int64_t>(std::trunc(minX - (1 - h) * step));
        const int64_t end = static_cast<int64_t>(std::trunc(maxX + h * step));
        SetCaptureView(ClampInt32(std::max<int64_t>(start, 0)),
                       ClampInt32(std::min<int64_t>(end, capture->sampleCount)));
    }
}

// Highlights an event and shows up to 50 samples either side, cut to the capture: start 200,
// length 100 gives 150..350; start 30 gives 0..180. Always returns 0.
int32_t TCaptureForm::ShowEventRange(int32_t start, int32_t length) {
    TCaptureForm* form = CaptureForm;
    if (!form || !form->capture)
        return 0;
    form->SelectionGraph->HighlightStart = start;
    form->SelectionGraph->HighlightEnd = ClampInt32(static_cast<int64_t>(start) + length);
    const int64_t end =
        std::min<int64_t>(static_cast<int64_t>(start) + length + 50, form->capture->sampleCount);
    form->SetCaptureView(start <= 50 ? 0 : start - 50, ClampInt32(end));
    return 0;
}

// ---- The View menu and Add Selection ------------------------------------------------------------

void TCaptureForm::VoltageCBClick(TObject*) {
    // The check is flipped by hand, then the panels are laid out again from all the checks.
    VoltageCB->SetChecked(!VoltageCB->Checked());
    LayoutGraphs();
}

void TCaptureForm::Channel1CBClick(TObject*) {
    Channel1CB->SetChecked(!Channel1CB->Checked());
    LayoutGraphs();
}

void TCaptureForm::Channel2CBClick(TObject*) {
    Channel2CB->SetChecked(!Channel2CB->Checked());
    LayoutGraphs();
}

void TCaptureForm::Channel3CBClick(TObject*) {
    Channel3CB->SetChecked(!Channel3CB->Checked());
    LayoutGraphs();
}

void TCaptureForm::Channel4CBClick(TObject*) {
    Channel4CB->SetChecked(!Channel4CB->Checked());
    LayoutGraphs();
}

void TCaptureForm::LayoutGraphs() {
    const bool anyDigital =
        Channel1CB->Checked() || Channel2CB->Checked() || Channel3CB->Checked() || Channel4CB->Checked();
    // DVPanel holds both lower graphs and shows while either does; with digital lines shown the
    // voltage graph takes its top half, otherwise all of it.
    DVPanel->SetVisible(VoltageCB->Checked() || anyDigital);
    VoltagePanel->SetVisible(VoltageCB->Checked());
    VoltageLabel->SetVisible(VoltageCB->Checked());
    DigitalPanel->SetVisible(anyDigital);
    if (anyDigital) {
        VoltagePanel->SetHeight(DVPanel->Height() / 2);
        VoltagePanel->SetAlign(alTop);
    } else {
        VoltagePanel->SetAlign(alClient);
    }
    if (anyDigital) {
        const struct {
            TMenuItem* item;
            uint8_t bit;
            TColor color;
        } lines[] = {{Channel1CB, 8, clBlue},
                     {Channel2CB, 4, 36095},
                     {Channel3CB, 2, clGreen},
                     {Channel4CB, 1, clRed}};
        // Checked channels take lanes in order with their colours and set bits 8, 4, 2, 1:
        // channels 1 and 3 give 2 lanes, blue then green, and mask 10.
        int lanes = 0;
        uint8_t mask = 0;
        for (const auto& line : lines) {
            if (!line.item->Checked())
                continue;
            DigitalGraph->SetLineColor(lanes++, line.color);
            mask = static_cast<uint8_t>(mask | line.bit);
        }
        DigitalGraph->SetLineMask(lanes, mask);
        DigitalGraph->Invalidate();
    }
}

void TCaptureForm::AddSelection1Click(TObject*) {
    // The selection's length in samples and its charge, as the last UpdateViewStats left them,
    // seed a category in the test configuration dialog.
    TestConfigDlg->SetCategoryFromSelection(selectionLength, selectionCharge);
    TestConfigDlg->ShowModal();
}

}  // namespace pellicorn
