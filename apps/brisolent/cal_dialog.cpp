/*
 * Builds the calibration dialog's form in code, gives each of the four slope reference fields a
 * range and a default, and wires the buttons to the on_ slots by object name. Each slope button
 * goes through Calibrate, which checks its field, turns the reference into the device's unit and
 * calls the matching Kvan member through a member pointer. Offset calibration and revert call the
 * device directly. The slope buttons start disabled and follow the checkbox; every failure is
 * reported in a message box.
 */
#include "cal_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <exception>

#include "appcommon/dialogs.h"
#include "appcommon/numeric_input.h"
#include "capture.h"
#include "device/errors.h"
#include "kvan/kvan.h"

namespace brisolent {

namespace {

// The "CalDialog" context keeps these strings in the same translation group as the dialog's other
// texts.
QString Tr(const char* text) {
    return QCoreApplication::translate("CalDialog", text);
}

const char kCalibrating[] = "Calibrating. . .";
const char kOutOfRange[] =
    "Calibration out of range.  Make sure the reference signal matches what is specified";
const char kNote[] =
    "<html><head/><body><p>Note: Normally no calibration is needed. The offset is constantly "
    "calibrated, and the slope should not change. In the event that you do need to calibrate the "
    "device, calibrate the offset immediately before to get the most accurate calibration.</p><p>The "
    "low range current should be calibrated with a reference current of between 100 and 500uA, and the "
    "high range current should be calibrated between 5mA and 500mA.  The voltages can be calibrated "
    "with any valid voltage in range, but should typically be around mid scale.</p></body></html>";

// Whether the edit holds a number within its validator's range, not only the beginning of one.
bool WithinFieldRange(const QLineEdit* edit) {
    // A field whose validator is not a QDoubleValidator counts as out of range, because the cast
    // gives null.
    const auto* range = qobject_cast<const QDoubleValidator*>(edit->validator());
    // Text that does not parse also fails, so "2" in the low voltage field (bottom 100) is refused
    // here even though the validator let it stay while typing.
    double value = 0;
    return range && kyapp::ParseNumber(edit->text(), &value) && value >= range->bottom() &&
           value <= range->top();
}

void ShowBox(const QString& title, const QString& text) {
    kyapp::ShowMessage(QMessageBox::NoIcon, title, text);
}

// The object name must match the on_<name>_clicked slot, or connectSlotsByName leaves the button
// unconnected.
QPushButton* NewButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(Tr(text), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

}  // namespace

// Holds what differs between the four slope buttons, so that one Calibrate serves them all: the
// button and field, the factor to the device unit, the Kvan member to call and the caption to
// restore.
struct CalDialog::Slope {
    QPushButton* button;
    QLineEdit* edit;
    double factor;
    bool (Kvan::*calibrate)(int32_t);
    const char* caption;  // after the calibration
};

CalDialog::CalDialog(Capture* capture, QWidget* parent)
    : QDialog(parent), m_form(new Form), m_capture(capture) {
    BuildForm();
    const Form& f = *m_form;
    // Gives each field its range in the unit shown beside it (uA, mA, mV, mV) and its starting
    // text.
    const struct {
        QLineEdit* edit;
        double bottom, top;
        const char* text;
    } edits[] = {{f.lowRangeEdit, 0.001, 1000, "250"},
                 // The device takes the reference as 32 bits of nA: at most 2147 mA.
                 {f.highRangeEdit, 0.001, 2147, "10"},
                 {f.lowRangeVEdit, 100, 5000, "2500"},
                 {f.highRangeVEdit, 100, 100000, "5000"}};
    for (const auto& e : edits) {
        // The beginning of a number that more digits can still bring into range stays while it is
        // typed (the "2" of "2500" mV); Calibrate sends only a reference within the field's range.
        e.edit->setValidator(new kyapp::MyDoubleValidator(
            e.bottom, e.top, 3, this, kyapp::MyDoubleValidator::BelowBottom::Intermediate));
        e.edit->setText(QLatin1String(e.text));
    }
    // These stay disabled until enableCalCB is clicked; the checkbox starts unchecked, so both
    // agree.
    for (QPushButton* button :
         {f.highCalButton, f.lowCalButton, f.voltageLowCalButton, f.voltageHighCalButton})
        button->setEnabled(false);
}

CalDialog::~CalDialog() {
    // Only the struct of pointers is freed here; the widgets it points to are children of the
    // dialog and are deleted by Qt.
    delete m_form;
}

void CalDialog::BuildForm() {
    Form& f = *m_form;
    setObjectName(QStringLiteral("CalDialog"));
    setWindowTitle(Tr("Calibration"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(610, 443);

    f.groupBox = new QGroupBox(this);
    f.groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* grid = new QGridLayout;
    f.offsetCalButton = NewButton(f.groupBox, "offsetCalButton", "Offset Cal");
    f.lowCalButton = NewButton(f.groupBox, "lowCalButton", "Cal Low Range");
    f.highCalButton = NewButton(f.groupBox, "highCalButton", "Cal High Range");
    f.voltageLowCalButton = NewButton(f.groupBox, "voltageLowCalButton", "Cal Low Range V");
    f.voltageHighCalButton = NewButton(f.groupBox, "voltageHighCalButton", "Cal High Range V");
    f.revertButton = NewButton(f.groupBox, "revertButton", "Revert To Factory");
    auto edit = [&f](const char* name) {
        auto* e = new QLineEdit(f.groupBox);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    f.lowRangeEdit = edit("lowRangeEdit");
    f.highRangeEdit = edit("highRangeEdit");
    f.lowRangeVEdit = edit("lowRangeVEdit");
    f.highRangeVEdit = edit("highRangeVEdit");
    auto label = [&f](const char* text) { return new QLabel(Tr(text), f.groupBox); };

    grid->addWidget(f.offsetCalButton, 0, 0);
    grid->addWidget(label("NOTE: Cable must be disconnected from current input!"), 0, 1, 1, 3);
    const struct {
        QPushButton* button;
        const char* what;
        QLineEdit* edit;
        const char* unit;
    } rows[] = {{f.lowCalButton, "Reference Current:", f.lowRangeEdit, "uA"},
                {f.highCalButton, "Reference Current:", f.highRangeEdit, "mA"},
                {f.voltageLowCalButton, "Reference Voltage:", f.lowRangeVEdit, "mV"},
                {f.voltageHighCalButton, "Reference Voltage:", f.highRangeVEdit, "mV"}};
    // Rows 1 to 4 hold the slope rows; row 0 is the offset row and row 5 the revert row.
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(r.button, row, 0);
        grid->addWidget(label(r.what), row, 1);
        grid->addWidget(r.edit, row, 2);
        grid->addWidget(label(r.unit), row, 3);
        ++row;
    }
    grid->addWidget(f.revertButton, 5, 0);
    grid->addWidget(label("Reverts to factory cal in case invalid calibration is done."), 5, 1, 1, 3);

    // kNote is rich text, so the label renders its paragraphs.
    f.noteLabel = new QLabel(Tr(kNote), f.groupBox);
    f.noteLabel->setWordWrap(true);
    f.enableCalCB = new QCheckBox(Tr("Enable Slope calibration?"), f.groupBox);
    f.enableCalCB->setObjectName(QStringLiteral("enableCalCB"));
    auto* groupLayout = new QVBoxLayout(f.groupBox);
    groupLayout->addLayout(grid);
    groupLayout->addWidget(f.noteLabel);
    groupLayout->addWidget(f.enableCalCB);

    f.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    f.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(f.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(f.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(f.groupBox, 1);
    layout->addWidget(f.buttonBox);
    // Runs last, after every child has its object name, so that each on_ slot finds its sender.
    QMetaObject::connectSlotsByName(this);
}

bool CalDialog::ReferenceValue(const QString& text, double factor, int32_t* value) {
    // Non-numeric text becomes 0 and is rejected below. For example, "250" uA times 1000 gives
    // 250000 nA, while "0.0004" uA gives 0.4, which rounds to 0 and fails.
    const double product = std::nearbyint(kyapp::NumberOrZero(text) * factor);
    // The negated form also rejects NaN. It keeps 1 to 2147483647, the range of a positive
    // int32_t.
    if (!(product >= 1 && product <= double(INT32_MAX)))
        return false;
    *value = int32_t(product);
    return true;
}

void CalDialog::Calibrate(const Slope& slope) {
    slope.button->setText(Tr(kCalibrating));
    // Lets the "Calibrating" caption repaint before the blocking device call.
    QApplication::processEvents();
    try {
        int32_t value = 0;
        // Short-circuit order: the field range first, then the conversion, then the device. A
        // refusal at any step gives the same out-of-range message.
        if (!WithinFieldRange(slope.edit) || !ReferenceValue(slope.edit->text(), slope.factor, &value) ||
            !(m_capture->GetKvan()->*slope.calibrate)(value))
            ShowBox(Tr("Calibration Error"), Tr(kOutOfRange));
    } catch (const KyException& e) {
        ShowBox(Tr("Error"), QString::fromStdString(e.What()));
    } catch (const std::exception& e) {
        ShowBox(Tr("Error"), QString::fromUtf8(e.what()));
    }
    // The caption after a calibration comes from the Slope, not from the text the button was built
    // with.
    slope.button->setText(Tr(slope.caption));
}

void CalDialog::on_lowCalButton_clicked() {
    // A factor of 1000 turns uA into nA, so the default 250 uA is sent as 250000.
    Calibrate(
        {m_form->lowCalButton, m_form->lowRangeEdit, 1000, &Kvan::CalibrateCurrentLow, "Low Range Cal"});
}

void CalDialog::on_highCalButton_clicked() {
    // A factor of 1000000 turns mA into nA, so the default 10 mA is sent as 10000000, and 2147 mA
    // is sent as 2147000000.
    Calibrate({m_form->highCalButton, m_form->highRangeEdit, 1000000, &Kvan::CalibrateCurrentHigh,
               "High Range Cal"});
}

void CalDialog::on_voltageLowCalButton_clicked() {
    // A factor of 1000 turns mV into uV, so the default 2500 mV is sent as 2500000.
    Calibrate({m_form->voltageLowCalButton, m_form->lowRangeVEdit, 1000, &Kvan::CalibrateVoltageLow,
               "Cal Low Range V"});
}

void CalDialog::on_voltageHighCalButton_clicked() {
    Calibrate({m_form->voltageHighCalButton, m_form->highRangeVEdit, 1000, &Kvan::CalibrateVoltageHigh,
               "Cal High Range V"});
}

// Offset calibration has no reference field and is never disabled by the checkbox.
void CalDialog::on_offsetCalButton_clicked() {
    m_form->offsetCalButton->setText(Tr(kCalibrating));
    QApplication::processEvents();
    try {
        // A false return means the device rejected the offset; exceptions are handled separately
        // below.
        if (!m_capture->GetKvan()->CalibrateOffset())
            ShowBox(Tr("Calibration Error"),
                    Tr("Offset Cal out of range.  Make sure the cable is disconnected."));
    } catch (const KyException& e) {
        ShowBox(Tr("Error"), QString::fromStdString(e.What()));
    } catch (const std::exception& e) {
        ShowBox(Tr("Error"), QString::fromUtf8(e.what()));
    }
    m_form->offsetCalButton->setText(Tr("Offset Cal"));
}

// Only an exception is reported: nothing is shown on success, and the button caption does not
// change.
void CalDialog::on_revertButton_clicked() {
    try {
        m_capture->GetKvan()->RevertCalibration();
    } catch (const KyException& e) {
        ShowBox(Tr("Error"), QString::fromStdString(e.What()));
    } catch (const std::exception& e) {
        ShowBox(Tr("Error"), QString::fromUtf8(e.what()));
    }
}

void CalDialog::on_enableCalCB_clicked() {
    // The clicked signal comes from user clicks, so this reads the state the click just set.
    const bool enabled = m_form->enableCalCB->isChecked();
    for (QPushButton* button : {m_form->highCalButton, m_form->lowCalButton, m_form->voltageLowCalButton,
                                m_form->voltageHighCalButton})
        button->setEnabled(enabled);
}

}  // namespace brisolent
