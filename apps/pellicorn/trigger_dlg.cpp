/*
 * Builds the Trigger Options dialog in code and converts between its controls and the capture's
 * trigger settings. Capture time and pre-trigger time are scroll bars whose positions 1 to 46 map
 * through PositionToMilliseconds onto a stepped scale, and the labels beside them follow through
 * the OnChange handlers. SetSettings fills the controls and GetSettings reads them back as
 * integers and item indices. The trigger type decides whether the threshold field or the line list
 * fills their shared row.
 */
#include "trigger_dlg.h"

#include <algorithm>
#include <initializer_list>

namespace pellicorn {

TTriggerDlg* TriggerDlg = nullptr;

// Positions 0 to 9 give 0 to 9 ms, 10 to 19 give 10 to 100 in tens, 20 to 28 give 200 to 1000 in
// hundreds, 29 to 37 give 2000 to 10000 in thousands, and 38 on give 20000 upward in
// ten-thousands, so 46 is 100000 ms.
int32_t PositionToMilliseconds(int32_t p) {
    if (p <= 9)
        return p;
    if (p <= 19)
        return 10 * p - 90;
    if (p <= 28)
        return 100 * p - 1800;
    if (p <= 37)
        return 1000 * p - 27000;
    return 10000 * p - 360000;
}

int32_t MillisecondsToPosition(int32_t v) {
    // Inverts PositionToMilliseconds on its own values; any other value falls to the position
    // below. For example, 150 ms gives 1 + 18 = 19, which reads back as 100 ms, and 25 ms gives
    // 11, which reads back as 20 ms.
    if (v < 10)
        return v;
    if (v < 100)
        return v / 10 + 9;
    if (v < 1000)
        return v / 100 + 18;
    if (v < 10000)
        return v / 1000 + 27;
    return v / 10000 + 36;
}

QString CaptureTimeText(int32_t milliseconds) {
    // From 1000 ms on, the text shows whole seconds, truncated. Every position from 29 up maps to
    // a multiple of 1000, so bar values lose nothing.
    return milliseconds <= 999 ? QStringLiteral("%1 msec").arg(milliseconds)
                               : QStringLiteral("%1 sec").arg(milliseconds / 1000);
}

namespace {

TLabel* AddLabel(TForm* form, const char* name, int left, int top, const QString& caption) {
    TLabel* label = New<TLabel>(form, form, QString::fromLatin1(name));
    label->SetBounds(left, top, 0, 0);
    label->SetCaption(caption);
    return label;
}

// Creates a combo box 22 pixels high with the items added in order, so an item's index is its
// place in the list. The style defaults to owner-drawn fixed.
TComboBox* AddList(TForm* form, const char* name, int left, int top, int width,
                   std::initializer_list<const char*> items, TComboBoxStyle style = csOwnerDrawFixed) {
    TComboBox* combo = New<TComboBox>(form, form, QString::fromLatin1(name));
    combo->SetStyle(style);
    combo->SetBounds(left, top, width, 22);
    for (const char* item : items)
        combo->Items->Add(QString::fromLatin1(item));
    return combo;
}

// Every bar sits at x 128, 150 pixels wide, with minimum and position 1; the caller sets its
// maximum.
TScrollBar* AddBar(TForm* form, const char* name, int top) {
    TScrollBar* bar = New<TScrollBar>(form, form, QString::fromLatin1(name));
    bar->SetBounds(128, top, 150, 17);
    bar->SetMin(1);
    bar->SetPosition(1);
    return bar;
}

// A numeric field that refuses a keystroke leaving a number outside [MinValue, MaxValue] (an
// empty field stays possible), as the capture program 2.0's trigger fields do, instead of taking
// it and clamping it only when the focus leaves. With a minimum of 0 every number in range can be
// typed digit by digit.
class RangeEditNum : public TrEditNum {
public:
    using TrEditNum::TrEditNum;

protected:
    bool AcceptsTyped(const QString& proposed) const override {
        // The base check runs first, so only text it already accepts reaches the range test.
        if (!TrEditNum::AcceptsTyped(proposed))
            return false;
        if (proposed.isEmpty())
            return true;
        bool number = false;
        // Text that toLongLong cannot read, such as a lone minus sign, is refused, so a negative
        // number cannot be started even when the minimum is below 0.
        const qlonglong value = proposed.toLongLong(&number);
        return number && value >= MinValue() && value <= MaxValue();
    }
};

// Creates an integer field at x 128, 100 pixels wide, that refuses typed values above max.
TrEditNum* AddNumber(TForm* form, const char* name, int top, long double max) {
    TrEditNum* edit = New<RangeEditNum>(form, form, QString::fromLatin1(name));
    edit->SetBounds(128, top, 100, 21);
    edit->SetKind(enInteger);
    edit->SetMaxValue(max);
    return edit;
}

}  // namespace

TTriggerDlg::TTriggerDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TTriggerDlg")) {
    BuildForm();
    // The line list shares the threshold field's row and left edge and starts hidden;
    // TriggerTypeCBChange decides which of the two is shown.
    TriggerLineCB->SetLeft(ThresholdEdit->Left());
    TriggerLineCB->SetVisible(false);
    TriggerLineCB->SetItemIndex(0);
    EdgeCB->SetItemIndex(0);
}

void TTriggerDlg::BuildForm() {
    SetCaption(QStringLiteral("Trigger Options"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(345);
    SetClientHeight(320);
    Font->SetName(QStringLiteral("Tahoma"));
    Font->SetHeight(-11);

    Bevel1 = New<TBevel>(this, this, QStringLiteral("Bevel1"));
    Bevel1->SetBounds(8, 8, 329, 264);
    Bevel1->SetShape(bsFrame);
    Label1 = AddLabel(this, "Label1", 20, 22, QStringLiteral("Capture Time:"));
    CaptureSB = AddBar(this, "CaptureSB", 20);
    // Position 46 is 100000 ms, so the capture time reaches 100 s.
    CaptureSB->SetMax(46);
    CaptureLabel = AddLabel(this, "CaptureLabel", 286, 22, QStringLiteral("1 sec"));
    Label2 = AddLabel(this, "Label2", 20, 52, QStringLiteral("Trigger Type:"));
    TriggerTypeCB = AddList(this, "TriggerTypeCB", 128, 48, 150,
                            {"Disabled", "Current", "Voltage", "Digital Match", "Digital Line"});
    Label3 = AddLabel(this, "Label3", 20, 82, QStringLiteral("Trigger Edge:"));
    EdgeCB = AddList(this, "EdgeCB", 128, 78, 150, {"Rising", "Falling"});
    Label4 = AddLabel(this, "Label4", 20, 112, QStringLiteral("Trigger Position:"));
    TriggerSB = AddBar(this, "TriggerSB", 110);
    TriggerLabel = AddLabel(this, "TriggerLabel", 286, 112, QStringLiteral("1 msec"));
    TriggerThreshLabel = AddLabel(this, "TriggerThreshLabel", 20, 142, QStringLiteral("Trigger Threshold:"));
    ThresholdEdit = AddNumber(this, "ThresholdEdit", 138, 2000000);
    ThresholdUnitsLabel = AddLabel(this, "ThresholdUnitsLabel", 236, 142, QStringLiteral("uAmps"));
    TriggerLineCB = AddList(this, "TriggerLineCB", 128, 138, 100, {"Line 1", "Line 2", "Line 3", "Line 4"},
                            csDropDownList);
    Label5 = AddLabel(this, "Label5", 20, 172, QStringLiteral("Trigger Duration:"));
    DurationEdit = AddNumber(this, "DurationEdit", 168, 1000);
    Label6 = AddLabel(this, "Label6", 236, 172, QStringLiteral("uSecs"));
    ScalingCB = New<TCheckBox>(this, this, QStringLiteral("ScalingCB"));
    ScalingCB->SetBounds(20, 200, 200, 17);
    ScalingCB->SetCaption(QStringLiteral("Disable Autoranging?"));
    Label7 = AddLabel(this, "Label7", 20, 234, QStringLiteral("Voltage Range:"));
    RangeCB = AddList(this, "RangeCB", 128, 230, 100, {"0 - 5V", "0 - 10V"}, csDropDownList);

    OKBtn = New<TButton>(this, this, QStringLiteral("OKBtn"));
    OKBtn->SetBounds(92, 284, 75, 25);
    OKBtn->SetCaption(QStringLiteral("OK"));
    OKBtn->SetDefault(true);
    OKBtn->SetModalResult(mrOk);
    CancelBtn = New<TButton>(this, this, QStringLiteral("CancelBtn"));
    CancelBtn->SetBounds(178, 284, 75, 25);
    CancelBtn->SetCaption(QStringLiteral("Cancel"));
    CancelBtn->SetCancel(true);
    CancelBtn->SetModalResult(mrCancel);

    // Only the two bars and the trigger type react to changes; GetSettings reads the other
    // controls.
    CaptureSB->OnChange = Bind(this, &TTriggerDlg::CaptureSBChange);
    TriggerSB->OnChange = Bind(this, &TTriggerDlg::TriggerSBChange);
    TriggerTypeCB->OnChange = Bind(this, &TTriggerDlg::TriggerTypeCBChange);
}

void TTriggerDlg::CaptureSBChange(TObject*) {
    CaptureLabel->SetCaption(CaptureTimeText(PositionToMilliseconds(CaptureSB->Position())));
    // Capping the pre-trigger bar at the capture bar's position keeps the pre-trigger time within
    // the capture time, because the mapping rises with the position.
    TriggerSB->SetMax(CaptureSB->Position());
}

void TTriggerDlg::TriggerSBChange(TObject*) {
    TriggerLabel->SetCaption(CaptureTimeText(PositionToMilliseconds(TriggerSB->Position())));
}

void TTriggerDlg::TriggerTypeCBChange(TObject*) {
    // Indices follow the list built in BuildForm: 1 current, 2 voltage, 3 digital match, 4 digital
    // line. Index 0 (Disabled) or no selection changes nothing, so the row keeps its last
    // appearance.
    switch (TriggerTypeCB->ItemIndex()) {
        case 1:
        case 2:
            TriggerThreshLabel->SetCaption(QStringLiteral("Trigger Threshold:"));
            ThresholdUnitsLabel->SetCaption(TriggerTypeCB->ItemIndex() == 1 ? QStringLiteral("uAmps")
                                                                            : QStringLiteral("mV"));
            ThresholdEdit->SetVisible(true);
            TriggerLineCB->SetVisible(false);
            break;
        case 3:
            TriggerThreshLabel->SetCaption(QStringLiteral("Match Value:"));
            ThresholdUnitsLabel->SetCaption(QStringLiteral(" "));
            ThresholdEdit->SetVisible(true);
            TriggerLineCB->SetVisible(false);
            break;
        case 4:
            TriggerThreshLabel->SetCaption(QStringLiteral("Trigger Line:"));
            ThresholdUnitsLabel->SetCaption(QStringLiteral(" "));
            ThresholdEdit->SetVisible(false);
            TriggerLineCB->SetVisible(true);
            break;
        default:
            break;
    }
}

void TTriggerDlg::SetSettings(int32_t type, int32_t edge, int32_t captureMs, int32_t preTriggerMs,
                              int32_t value, int32_t duration, bool disableAutoranging, int32_t range) {
    // The pre-trigger maximum is raised to the capture position before the pre-trigger position is
    // set, so an older, smaller maximum cannot hold it down. Values between bar steps fall to the
    // step below, following MillisecondsToPosition.
    CaptureSB->SetPosition(MillisecondsToPosition(captureMs));
    TriggerSB->SetMax(CaptureSB->Position());
    TriggerSB->SetPosition(MillisecondsToPosition(preTriggerMs));
    // The handlers are called directly so both labels show the new times whether or not setting
    // the positions fired them.
    CaptureSBChange(this);
    TriggerSBChange(this);
    ThresholdEdit->SetText(QString::number(value));
    DurationEdit->SetText(QString::number(duration));
    TriggerTypeCB->SetItemIndex(type);
    EdgeCB->SetItemIndex(edge);
    ScalingCB->SetChecked(disableAutoranging);
    RangeCB->SetItemIndex(range);
}

int32_t TTriggerDlg::GetSettings(int32_t& captureMs, int32_t& edge, int32_t& preTriggerMs, int32_t& value,
                                 int32_t& duration, bool& disableAutoranging, int32_t& range) {
    // Every text is converted first: a field that is not a number changes none of the outputs.
    const int32_t type = std::max(TriggerTypeCB->ItemIndex(), 0);
    const int32_t newValue =
        type == 4 ? int32_t(1) << std::max(TriggerLineCB->ItemIndex(), 0) : StrToInt(ThresholdEdit->Text());
    const int32_t newDuration = StrToInt(DurationEdit->Text());

    // The outputs come in a different order here than SetSettings takes them: captureMs comes
    // before edge.
    captureMs = PositionToMilliseconds(CaptureSB->Position());
    preTriggerMs = PositionToMilliseconds(TriggerSB->Position());
    value = newValue;
    duration = newDuration;
    disableAutoranging = ScalingCB->Checked();
    // A missing selection reads as item 0 for the edge and the range, as it does for the type.
    edge = std::max(EdgeCB->ItemIndex(), 0);
    range = std::max(RangeCB->ItemIndex(), 0);
    return type;
}

}  // namespace pellicorn
