/*
 * Builds the trigger part of the capture panel and tests samples against the chosen trigger.
 * BuildPanel stacks one threshold row per trigger type in the same grid, showing only the chosen
 * one, beside the type combo, duration field and position slider. ReadPanel copies the panel into
 * m_settings. Arm converts the threshold to raw units and clears the edge state. Evaluate and
 * EvaluateBlock then pass samples through Step, which carries the previous sample and the hold
 * count between calls. BuildPanel must come before ReadPanel, and Arm before the first sample.
 */
#include "trigger.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <limits>

// The edge and level pictures are drawn at build time into the program's resources.
static void InitTriggerResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-scope helper,
    // which BuildPanel calls before any icon is loaded.
    Q_INIT_RESOURCE(brisolent_images);
}

namespace brisolent {
namespace {

const char kRisingIcon[] = ":/images/resources/images/low-to-high.ico";
const char kFallingIcon[] = ":/images/resources/images/high-to-low.ico";
const char kLowIcon[] = ":/images/resources/images/logic-low.ico";
const char kHighIcon[] = ":/images/resources/images/logic-high.ico";

// A checkable button whose picture follows its state: `off` when not checked, `on` when checked.
QPushButton* MakeToggle(QWidget* parent, const char* off, const char* on) {
    auto* button = new QPushButton(parent);
    button->setCheckable(true);
    QIcon icon;
    icon.addFile(QString::fromLatin1(off), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QString::fromLatin1(on), QSize(), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    return button;
}

// Integer fields take plain digits whatever the user's locale, and refuse a keystroke that would
// put the number outside the field's range (QIntValidator lets such a number be typed as
// Intermediate, and reading the panel would then silently take it as 1). The empty field stays
// possible.
class RangeValidator : public QIntValidator {
public:
    RangeValidator(int low, int high, QObject* parent) : QIntValidator(low, high, parent) {
        setLocale(QLocale::c());
    }
    State validate(QString& input, int& position) const override {
        // An empty text is Intermediate so the user can clear the field while editing; AcceptField
        // later turns an empty field into 1.
        if (input.isEmpty())
            return Intermediate;
        // Every state of the base check other than Acceptable becomes Invalid, so a keystroke is
        // taken only when the whole text is an in-range number.
        return QIntValidator::validate(input, position) == Acceptable ? Acceptable : Invalid;
    }
};

QIntValidator* MakeValidator(int low, int high, QObject* parent) {
    return new RangeValidator(low, high, parent);
}

// The field's text when its validator takes it whole; otherwise the field is set to "1" first.
int AcceptField(QLineEdit* field) {
    // validate takes its text by non-const reference, hence the copy. An empty field, or one
    // without a validator, becomes "1" and 1 is returned.
    QString text = field->text();
    int position = 0;
    if (!field->validator() || field->validator()->validate(text, position) != QValidator::Acceptable)
        field->setText(QStringLiteral("1"));
    return field->text().toInt();
}

// x truncated toward zero and saturated to [low, high]; NaN gives 0.
template <typename T>
T TruncateSaturated(double x) {
    // NaN is checked first because std::clamp passes it through and converting NaN to an integer
    // is undefined. Clamping before the cast keeps large quotients in range: 1e12 gives 2147483647
    // for int32_t, and -2.9 gives -2.
    if (std::isnan(x))
        return 0;
    const double low = double(std::numeric_limits<T>::min());
    const double high = double(std::numeric_limits<T>::max());
    return static_cast<T>(std::trunc(std::clamp(x, low, high)));
}

}  // namespace

void FitFieldToRange(QLineEdit* field) {
    const auto* range = qobject_cast<const QIntValidator*>(field->validator());
    if (!range)
        return;
    // Characters of the longer bound, e.g. 7 for 1 to 2000000 and 3 for 0 to 999; the minus sign
    // below covers a negative bottom.
    const int characters =
        std::max(QString::number(range->bottom()).size(), QString::number(range->top()).size());
    // The size hint is the room of 17 'x' with the field's frame and margins around it (taken first:
    // it polishes the field, so the metrics below are those of its own font).
    const int hint = field->sizeHint().width();
    const QFontMetrics metrics = field->fontMetrics();
    int widest = metrics.horizontalAdvance(QLatin1Char('-'));
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    const int frame = hint - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    // The text and, after it, the cursor's pixel.
    field->setMinimumWidth(std::max(field->minimumWidth(), frame + characters * widest + 1));
}

// ---- Threshold rows ------------------------------------------------------------------------------

TriggerThresholdRow::TriggerThresholdRow(QGridLayout* panel, int line, QWidget* parent)
    : m_label(new QLabel(QStringLiteral("Threshold"), parent)) {
    panel->addWidget(m_label, line, 0);
}

TriggerThresholdRow::~TriggerThresholdRow() = default;

void TriggerThresholdRow::Show() {
    m_label->show();
    if (m_box)
        m_box->show();
}

void TriggerThresholdRow::Hide() {
    m_label->hide();
    if (m_box)
        m_box->hide();
}

QWidget* TriggerThresholdRow::MakeBox(QGridLayout* panel, int line, QWidget* parent) {
    // The box spans columns 1 and 2 of the panel row. Its inner grid has no margins, so its
    // controls line up with the other rows.
    m_box = new QWidget(parent);
    m_grid = new QGridLayout(m_box);
    m_grid->setSpacing(6);
    m_grid->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(m_box, line, 1, 1, 2);
    return m_box;
}

IVThresholdRow::IVThresholdRow(QGridLayout* panel, int line, QWidget* parent, const QString& unit)
    : TriggerThresholdRow(panel, line, parent) {
    QWidget* box = MakeBox(panel, line, parent);
    m_value = new QLineEdit(box);
    // The "uA" field takes 1 to 2000000 and any other unit 1 to 5000; FitFieldToRange then widens
    // the field for that range.
    m_value->setValidator(unit == QLatin1String("uA") ? MakeValidator(1, 2000000, m_value)
                                                      : MakeValidator(1, 5000, m_value));
    m_value->setAlignment(Qt::AlignRight);
    FitFieldToRange(m_value);
    m_unit = new QLabel(unit, box);
    // Unchecked means a rising edge and checked a falling one, as ReadPanel reads it.
    m_edge = MakeToggle(box, kRisingIcon, kFallingIcon);
    m_grid->addWidget(m_value, 0, 0);
    m_grid->addWidget(m_unit, 0, 1);
    m_grid->addWidget(m_edge, 0, 2);
}

DigitalLineThresholdRow::DigitalLineThresholdRow(QGridLayout* panel, int line, QWidget* parent)
    : TriggerThresholdRow(panel, line, parent) {
    QWidget* box = MakeBox(panel, line, parent);
    m_line = new QComboBox(box);
    for (int i = 1; i <= 4; ++i)
        m_line->addItem(QStringLiteral("Line %1").arg(i));
    m_edge = MakeToggle(box, kRisingIcon, kFallingIcon);
    m_grid->addWidget(m_line, 0, 0, 1, 3);
    m_grid->addWidget(m_edge, 0, 3);
}

DigitalMatchThresholdRow::DigitalMatchThresholdRow(QGridLayout* panel, int line, QWidget* parent)
    : TriggerThresholdRow(panel, line, parent) {
    QWidget* box = MakeBox(panel, line, parent);
    for (int k = 0; k < 4; ++k) {
        // Checked means line k is wanted high; ReadPanel sets bit k of the pattern from it.
        m_lines[k] = MakeToggle(box, kLowIcon, kHighIcon);
        m_lines[k]->setToolTip(QStringLiteral("Line %1").arg(k + 1));
        m_grid->addWidget(m_lines[k], 0, k);
    }
}

// ---- Trigger -------------------------------------------------------------------------------------

Trigger::Trigger(const double& currentScale, const double& voltageScale, const int& captureLength,
                 QObject* parent)
    : QObject(parent),
      m_currentScale(currentScale),
      m_voltageScale(voltageScale),
      m_captureLength(captureLength) {}

Trigger::~Trigger() {
    for (TriggerThresholdRow* row : m_rows)
        delete row;  // the rows' widgets belong to the group
}

// All widgets are children of group. Grid rows are 0 for the type, 1 to 5 for the threshold rows,
// 6 for the duration and 7 for the position.
void Trigger::BuildPanel(QGridLayout* grid, QWidget* group) {
    InitTriggerResources();
    m_typeLabel = new QLabel(QStringLiteral("Type: "), group);
    m_typeCombo = new QComboBox(group);
    m_typeCombo->setObjectName(QStringLiteral("triggerTypeCB"));
    m_typeCombo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_typeCombo->addItems({QStringLiteral("Disabled"), QStringLiteral("Current"), QStringLiteral("Voltage"),
                           QStringLiteral("Digital Line"), QStringLiteral("Digital Match")});
    grid->addWidget(m_typeLabel, 0, 0);
    grid->addWidget(m_typeCombo, 0, 1, 1, 2);

    // m_rows follows the combo's item order, which OnTypeChanged and ReadPanel rely on to pick a
    // row. The Disabled row stays shown because the combo starts at index 0.
    m_rows[kDisabled] = new TriggerThresholdRow(grid, 1, group);
    m_rows[kCurrent] = new IVThresholdRow(grid, 2, group, QStringLiteral("uA"));
    m_rows[kVoltage] = new IVThresholdRow(grid, 3, group, QStringLiteral("mV"));
    m_rows[kDigitalLine] = new DigitalLineThresholdRow(grid, 4, group);
    m_rows[kDigitalMatch] = new DigitalMatchThresholdRow(grid, 5, group);
    for (int type = kCurrent; type < kTypes; ++type)
        m_rows[type]->Hide();

    m_durationLabel = new QLabel(QStringLiteral("Duration"), group);
    m_durationEdit = new QLineEdit(group);
    m_durationEdit->setValidator(MakeValidator(0, 999, m_durationEdit));
    m_durationEdit->setAlignment(Qt::AlignRight);
    FitFieldToRange(m_durationEdit);
    m_durationUnit = new QLabel(QStringLiteral("us         "), group);
    grid->addWidget(m_durationLabel, 6, 0);
    grid->addWidget(m_durationEdit, 6, 1);
    grid->addWidget(m_durationUnit, 6, 2);

    m_positionTitle = new QLabel(QStringLiteral("Position"), group);
    m_positionSlider = new QSlider(Qt::Horizontal, group);
    m_positionSlider->setObjectName(QStringLiteral("positionSlider"));
    m_positionSlider->setRange(1, 100);
    m_positionSlider->setValue(10);
    m_positionLabel = new QLabel(QStringLiteral("100 ms"), group);
    grid->addWidget(m_positionTitle, 7, 0);
    grid->addWidget(m_positionSlider, 7, 1);
    grid->addWidget(m_positionLabel, 7, 2);

    // Connected only once every row exists. SetCaptureLength then sets the slider's enabled state
    // and label for the current length.
    connect(m_typeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Trigger::OnTypeChanged);
    connect(m_positionSlider, &QSlider::valueChanged, this, &Trigger::OnPositionChanged);
    SetCaptureLength(m_captureLength);
}

void Trigger::ReadPanel() {
    if (!m_typeCombo)
        return;
    // Starting from the current settings keeps the other types' values, e.g. the threshold while
    // Digital Line is chosen. An empty combo's -1 is taken as Disabled.
    Settings s = m_settings;
    s.type = std::clamp(m_typeCombo->currentIndex(), 0, kTypes - 1);
    if (s.type == kCurrent || s.type == kVoltage) {
        auto* row = static_cast<IVThresholdRow*>(m_rows[s.type]);
        s.threshold = AcceptField(row->m_value);
        s.rising = !row->m_edge->isChecked();
    } else if (s.type == kDigitalLine) {
        auto* row = static_cast<DigitalLineThresholdRow*>(m_rows[kDigitalLine]);
        // One bit for the chosen line: index 2 gives 0b0100.
        s.lineMask = uint8_t(1u << std::clamp(row->m_line->currentIndex(), 0, 3));
        s.rising = !row->m_edge->isChecked();
    } else if (s.type == kDigitalMatch) {
        auto* row = static_cast<DigitalMatchThresholdRow*>(m_rows[kDigitalMatch]);
        s.pattern = 0;
        for (int k = 0; k < 4; ++k)
            if (row->m_lines[k]->isChecked())
                s.pattern = uint8_t(s.pattern | (1u << k));
    }
    s.duration = AcceptField(m_durationEdit);
    // The pre-trigger part is value percent of the capture length in blocks, kept within 1 to
    // length - 1, with the product in 64 bits. With 50 blocks, 10 gives 5, 100 gives 50 and then
    // 49, and 1 gives 0 and then 1.
    if (m_positionSlider->isEnabled()) {
        const int64_t length = m_captureLength;
        int64_t n = int64_t(m_positionSlider->value()) * length / 100;
        if (n == length)
            n = length - 1;
        if (n == 0)
            n = 1;
        s.preTriggerBlocks = int32_t(n);
    } else {
        // The slider is disabled for a capture of at most one block, and the pre-trigger part is
        // then 1.
        s.preTriggerBlocks = 1;
    }
    m_settings = s;
}

void Trigger::SetCaptureLength(int blocks) {
    if (!m_positionSlider)
        return;
    // With two or more blocks the slider is usable and its label is recomputed from its current
    // value; otherwise the label shows "-- ms".
    if (blocks > 1) {
        m_positionSlider->setEnabled(true);
        OnPositionChanged(m_positionSlider->value());
    } else {
        m_positionSlider->setEnabled(false);
        m_positionLabel->setText(QStringLiteral("-- ms"));
    }
}

void Trigger::OnTypeChanged(int index) {
    // Only the row of the chosen index is shown; an index of -1 from an emptied combo hides every
    // row.
    for (int type = 0; type < kTypes; ++type)
        if (m_rows[type] && type != index)
            m_rows[type]->Hide();
    if (index >= 0 && index < kTypes && m_rows[index])
        m_rows[index]->Show();
    m_settings.type = std::clamp(index, 0, kTypes - 1);
    ReadPanel();
}

void Trigger::OnPositionChanged(int value) {
    if (!m_positionLabel)
        return;
    // The product is truncated toward zero. With a length of 5000, a value of 10 gives 500, shown
    // as "500 ms", and 30 gives 1500, shown as "1.5 s".
    const int64_t ms = int64_t(value) * m_captureLength / 100;
    if (!m_positionSlider->isEnabled())
        m_positionLabel->setText(QStringLiteral("-- ms"));
    else if (ms == 0)
        m_positionLabel->setText(QStringLiteral("0 s"));
    else if (ms > 999)
        m_positionLabel->setText(QString::asprintf("%g s", double(ms) / 1000.0));
    else
        m_positionLabel->setText(QStringLiteral("%1 ms").arg(ms));
}

void Trigger::Arm() {
    // After arming, the first sample only primes the previous values, so no crossing can come from
    // a sample taken before the arm.
    m_primed = false;
    m_hold = 0;
    // The threshold is divided by the scale read through the stored reference at this moment, e.g.
    // 1000 / 2.5 gives 400. A later scale change therefore needs a new Arm.
    if (m_settings.type == kCurrent)
        m_currentThreshold = TruncateSaturated<int32_t>(double(m_settings.threshold) / m_currentScale);
    else if (m_settings.type == kVoltage)
        m_voltageThreshold = TruncateSaturated<uint16_t>(double(m_settings.threshold) / m_voltageScale);
}

// Instantiated per trigger type, so the type test is settled at compile time inside Scan's
// per-sample loop.
template <int32_t T>
inline bool Trigger::Step(int32_t current, uint16_t voltage, uint8_t digital) {
    if (!m_primed) {
        m_previousCurrent = current;
        m_previousVoltage = voltage;
        m_previousDigital = digital;
        m_primed = true;
        return false;
    }
    const bool rising = m_settings.rising;
    bool level = false;  // the condition holds on this sample
    bool crossed = false;
    if constexpr (T == kCurrent) {
        const int32_t t = m_currentThreshold;
        // The comparisons are strict on both sides. A rising trigger with t = 100 crosses on 90
        // then 110, but not on 100 then 110, since the previous sample must be below t.
        level = rising ? current > t : current < t;
        crossed = level && (rising ? m_previousCurrent < t : m_previousCurrent > t);
    } else if constexpr (T == kVoltage) {
        const uint16_t t = m_voltageThreshold;
        level = rising ? voltage > t : voltage < t;
        crossed = level && (rising ? m_previousVoltage < t : m_previousVoltage > t);
    } else if constexpr (T == kDigitalLine) {
        const bool was = (m_previousDigital & m_settings.lineMask) != 0;
        const bool is = (digital & m_settings.lineMask) != 0;
        level = rising ? is : !is;
        crossed = level && (rising ? !was : was);
    } else {
        // The whole digital byte must equal the pattern. Any matching sample counts as a crossing,
        // so after a mismatch the hold restarts at 1.
        level = digital == m_settings.pattern;
        crossed = level;
    }
    // m_hold counts the consecutive samples on which the condition has held since a crossing. It
    // starts only at a crossing, drops to 0 when the condition fails, and stops at the int32_t
    // maximum.
    if (m_hold == 0)
        m_hold = crossed ? 1 : 0;
    else if (!level)
        m_hold = 0;
    else if (m_hold < std::numeric_limits<int32_t>::max())
        ++m_hold;
    m_previousCurrent = current;
    m_previousVoltage = voltage;
    m_previousDigital = digital;
    // With a duration of 3, the crossing sample gives a hold of 1 and the next two give 2 and 3,
    // so the third sample of the run fires.
    return m_hold >= m_settings.duration;
}

// Tests one sample; a Disabled or unknown type returns false without touching the edge state.
bool Trigger::Evaluate(int32_t current, uint16_t voltage, uint8_t digital) {
    switch (m_settings.type) {
        case kCurrent:
            return Step<kCurrent>(current, voltage, digital);
        case kVoltage:
            return Step<kVoltage>(current, voltage, digital);
        case kDigitalLine:
            return Step<kDigitalLine>(current, voltage, digital);
        case kDigitalMatch:
            return Step<kDigitalMatch>(current, voltage, digital);
        default:
            return false;
    }
}

// State carries over between blocks, so a crossing and its hold may span blocks. Returns the index
// in this block of the sample that fires, or -1. Voltages are narrowed to uint16_t for Step.
template <int32_t T>
int Trigger::Scan(const int32_t* current, const int32_t* voltage, const uint8_t* digital, int count) {
    for (int k = 0; k < count; ++k)
        if (Step<T>(current[k], uint16_t(voltage[k]), digital[k]))
            return k;
    return -1;
}

// Chooses the type once per block rather than once per sample; otherwise the same as calling
// Evaluate on each of the count samples in turn.
int Trigger::EvaluateBlock(const int32_t* current, const int32_t* voltage, const uint8_t* digital,
                           int count) {
    switch (m_settings.type) {
        case kCurrent:
            return Scan<kCurrent>(current, voltage, digital, count);
        case kVoltage:
            return Scan<kVoltage>(current, voltage, digital, count);
        case kDigitalLine:
            return Scan<kDigitalLine>(current, voltage, digital, count);
        case kDigitalMatch:
            return Scan<kDigitalMatch>(current, voltage, digital, count);
        default:
            return -1;
    }
}

}  // namespace brisolent
