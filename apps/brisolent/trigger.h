// The capture trigger: when a capture starts keeping samples for good, and how many 1000-sample
// blocks before that moment it keeps.
//
// `Trigger` builds its controls in the main window's "Trigger" group, reads them into its settings
// before each capture (`ReadPanel`), turns the threshold into raw counts with the engine's scales
// (`Arm`) and tests the samples the engine receives while it waits (`Evaluate`, `EvaluateBlock`).
// It reads the engine's current scale (uA per count), voltage scale (mV per count) and capture
// length L (blocks) through references given at construction.
//
// Types (the index of the type combo box):
//   0 Disabled      the capture starts at once
//   1 Current       the current count crosses the threshold (signed 32-bit comparisons)
//   2 Voltage       the voltage count crosses the threshold (unsigned 16-bit comparisons)
//   3 Digital Line  one digital line changes level
//   4 Digital Match the four digital lines equal a pattern
//
// The detector: the first sample after `Arm` only primes it. While idle, a crossing (rising:
// previous < T and now > T; falling: previous > T and now < T; Digital Line: the line's bit from 0
// to 1 or from 1 to 0; Digital Match: the lines equal the pattern) starts the hold count at 1;
// while holding, the count grows as long as the level holds (now > T rising, now < T falling, the
// line's bit 1 or 0, the pattern) and drops to 0 otherwise. A sample fires when the count reaches
// the duration, so the crossing sample is the first of the duration, and a duration of 0 fires on
// the second sample whatever it holds. A sample equal to the threshold neither crosses nor holds.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace brisolent {

// Keeps a number field at least as wide as the longest number its QIntValidator takes needs to show
// whole, so that no layout squeezes a digit out of sight. A field without one is left as it is.
void FitFieldToRange(QLineEdit* field);

// One line of threshold controls in the trigger panel; this base alone is the Disabled type's
// line: the label "Threshold" and nothing else.
class TriggerThresholdRow {
public:
    TriggerThresholdRow(QGridLayout* panel, int line, QWidget* parent);
    virtual ~TriggerThresholdRow();
    TriggerThresholdRow(const TriggerThresholdRow&) = delete;
    TriggerThresholdRow& operator=(const TriggerThresholdRow&) = delete;

    // Shows or hides every widget of the line.
    virtual void Show();
    virtual void Hide();

    QLabel* m_label;

protected:
    // The controls beside the label: a box across columns 1 and 2 of the panel's line, with a grid
    // of spacing 6.
    QWidget* MakeBox(QGridLayout* panel, int line, QWidget* parent);

    QWidget* m_box = nullptr;
    QGridLayout* m_grid = nullptr;
};

// Current ("uA", 1..2000000) or voltage ("mV", 1..5000): the value field, its unit and the edge
// button (not checked: rising; checked: falling). The field refuses a keystroke that would put
// its number out of range, as the duration field (0..999) does.
class IVThresholdRow : public TriggerThresholdRow {
public:
    IVThresholdRow(QGridLayout* panel, int line, QWidget* parent, const QString& unit);

    QLineEdit* m_value;
    QLabel* m_unit;
    QPushButton* m_edge;
};

// The line to watch ("Line 1" .. "Line 4") and the edge button.
class DigitalLineThresholdRow : public TriggerThresholdRow {
public:
    DigitalLineThresholdRow(QGridLayout* panel, int line, QWidget* parent);

    QComboBox* m_line;
    QPushButton* m_edge;
};

// Four buttons; button k checked: line k + 1 must be high, not checked: low.
class DigitalMatchThresholdRow : public TriggerThresholdRow {
public:
    DigitalMatchThresholdRow(QGridLayout* panel, int line, QWidget* parent);

    QPushButton* m_lines[4];
};

class Trigger : public QObject {
    Q_OBJECT

public:
    enum Type : int32_t { kDisabled = 0, kCurrent = 1, kVoltage = 2, kDigitalLine = 3, kDigitalMatch = 4 };
    static constexpr int kTypes = 5;

    // What the panel holds, as ReadPanel reads it. Set directly (SetSettings) where no panel is
    // built: the engine's tests and benchmarks.
    struct Settings {
        int32_t type = kDisabled;
        int32_t duration = 1;          // samples (us) the condition must hold
        int32_t threshold = 0;         // uA for Current, mV for Voltage
        bool rising = true;            // Current, Voltage, Digital Line
        uint8_t lineMask = 1;          // Digital Line: 1 << (line - 1)
        uint8_t pattern = 0;           // Digital Match: bit k = line k + 1 high
        int32_t preTriggerBlocks = 1;  // n, 1..L - 1
    };

    Trigger(const double& currentScale, const double& voltageScale, const int& captureLength,
            QObject* parent = nullptr);
    ~Trigger() override;

    // Builds the controls in the group's grid: line 0 the type, lines 1-5 the threshold rows of the
    // five types (only Disabled's shown), line 6 the duration, line 7 the position slider.
    void BuildPanel(QGridLayout* grid, QWidget* group);
    // Reads the controls into the settings. A value or duration field that its validator does not
    // call acceptable is set to "1" first. The pre-trigger blocks: slider value x L / 100, L
    // becoming L - 1 and 0 becoming 1; 1 when the slider is disabled. Nothing without a panel.
    void ReadPanel();
    // The engine's length changed: the slider is enabled for more than one block (its label
    // refreshed), otherwise disabled with the label "-- ms".
    void SetCaptureLength(int blocks);
    // Resets the detector and converts the threshold into counts with the engine's scales
    // (truncated; saturated to the count's range).
    void Arm();

    // True when the trigger fires on this sample. Disabled never fires.
    bool Evaluate(int32_t current, uint16_t voltage, uint8_t digital);
    // Evaluates samples 0..count-1 in order and stops at the one that fires: its index, or -1 when
    // none did. The same detector as Evaluate, with the type chosen once per call.
    int EvaluateBlock(const int32_t* current, const int32_t* voltage, const uint8_t* digital, int count);

    const Settings& GetSettings() const { return m_settings; }
    void SetSettings(const Settings& settings) { m_settings = settings; }
    int32_t GetType() const { return m_settings.type; }
    int32_t GetPreTriggerBlocks() const { return m_settings.preTriggerBlocks; }
    int32_t GetCurrentThreshold() const { return m_currentThreshold; }
    uint16_t GetVoltageThreshold() const { return m_voltageThreshold; }

    // The panel's controls (null until BuildPanel).
    QComboBox* TypeCombo() const { return m_typeCombo; }
    TriggerThresholdRow* Row(int type) const { return m_rows[type]; }
    QLineEdit* DurationEdit() const { return m_durationEdit; }
    QSlider* PositionSlider() const { return m_positionSlider; }
    QLabel* PositionLabel() const { return m_positionLabel; }

public slots:
    // Shows the chosen type's row, hides the others, and reads the panel.
    void OnTypeChanged(int index);
    // Shows slider value x L / 100 ms: "0 s", "%g s" of the seconds from 1000 ms on, else "N ms".
    void OnPositionChanged(int value);

private:
    template <int32_t T>
    bool Step(int32_t current, uint16_t voltage, uint8_t digital);
    template <int32_t T>
    int Scan(const int32_t* current, const int32_t* voltage, const uint8_t* digital, int count);

    Settings m_settings;

    // Detector.
    bool m_primed = false;
    int32_t m_previousCurrent = 0;
    int32_t m_currentThreshold = 0;
    uint16_t m_previousVoltage = 0;
    uint16_t m_voltageThreshold = 0;
    uint8_t m_previousDigital = 0;
    int32_t m_hold = 0;

    const double& m_currentScale;
    const double& m_voltageScale;
    const int& m_captureLength;

    // Panel.
    QLabel* m_typeLabel = nullptr;
    QComboBox* m_typeCombo = nullptr;
    TriggerThresholdRow* m_rows[kTypes] = {};
    QLabel* m_durationLabel = nullptr;
    QLineEdit* m_durationEdit = nullptr;
    QLabel* m_durationUnit = nullptr;
    QLabel* m_positionTitle = nullptr;
    QSlider* m_positionSlider = nullptr;
    QLabel* m_positionLabel = nullptr;
};

}  // namespace brisolent
