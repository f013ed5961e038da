// The trigger dialog "Trigger Options" (window class "TTriggerDlg"): capture time, trigger type,
// edge, threshold or match value or line, duration, trigger position, the autoranging flag and the
// voltage range. Made once at start-up; its controls keep their state between showings. The
// threshold (0 to 2000000) and duration (0 to 1000) fields refuse a keystroke that would take
// their number out of range.
//
// Both scroll bars map a position p to milliseconds (= 1000-sample blocks): 1..9 -> p, 10..19 ->
// 10p - 90, 20..28 -> 100p - 1800, 29..37 -> 1000p - 27000, 38..46 -> 10000p - 360000. The inverse
// rounds down to the position below a value that is not on the scale (150 ms -> 19, 100 ms).
#pragma once

#include <cstdint>

#include "vcl/vcl.h"

namespace pellicorn {

using namespace vcl;

// The milliseconds of a scroll-bar position, and the position of a number of milliseconds.
int32_t PositionToMilliseconds(int32_t position);
int32_t MillisecondsToPosition(int32_t milliseconds);
// "%i msec" up to 999 ms, else "%i sec" of the whole seconds.
QString CaptureTimeText(int32_t milliseconds);

class TTriggerDlg : public TForm {
public:
    TBevel* Bevel1;
    TLabel* Label1;
    TScrollBar* CaptureSB;
    TLabel* CaptureLabel;
    TLabel* Label2;
    TComboBox* TriggerTypeCB;
    TLabel* Label3;
    TComboBox* EdgeCB;
    TLabel* Label4;
    TScrollBar* TriggerSB;
    TLabel* TriggerLabel;
    TLabel* TriggerThreshLabel;
    TrEditNum* ThresholdEdit;
    TLabel* ThresholdUnitsLabel;
    TComboBox* TriggerLineCB;
    TLabel* Label5;
    TrEditNum* DurationEdit;
    TLabel* Label6;
    TCheckBox* ScalingCB;
    TLabel* Label7;
    TComboBox* RangeCB;
    TButton* OKBtn;
    TButton* CancelBtn;

    explicit TTriggerDlg(TComponent* Owner);

    // Loads the controls from the engine's settings (capture and pre-trigger lengths in ms).
    void SetSettings(int32_t type, int32_t edge, int32_t captureMs, int32_t preTriggerMs, int32_t value,
                     int32_t duration, bool disableAutoranging, int32_t range);
    // Reads the controls back and returns the trigger type. Every field is converted before any
    // output is written: a threshold or duration that is not an integer raises EConvertError and
    // leaves all outputs as they were.
    int32_t GetSettings(int32_t& captureMs, int32_t& edge, int32_t& preTriggerMs, int32_t& value,
                        int32_t& duration, bool& disableAutoranging, int32_t& range);

    void CaptureSBChange(TObject* Sender);
    void TriggerSBChange(TObject* Sender);
    void TriggerTypeCBChange(TObject* Sender);

private:
    void BuildForm();
};

extern TTriggerDlg* TriggerDlg;

}  // namespace pellicorn
