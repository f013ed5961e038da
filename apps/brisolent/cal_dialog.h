// The capture program's calibration dialog ("Calibration"): the offset calibration, the four slope
// calibrations against a reference (low and high current range, low and high voltage range, behind
// "Enable Slope calibration?") and the revert to the factory calibration, each sent through the
// capture engine's facade, which opens the USB link for it and closes it afterwards.
//
// A reference is read with a point whatever the locale (0 when it is not a number) and turned into
// the device's unit (nA or uV) rounded to the nearest unit. The high current range's field takes
// up to 2147 mA, whose nA still fit the device's 32-bit value, and starts at 10 mA. The fields keep
// the beginning of a number below their bottom while it is typed (the "2" of "2500" mV). A
// reference outside its field's range, or one that does not give a value from 1 to 2147483647, is
// not sent: "Calibration out of range.  Make sure the reference signal matches what is specified",
// as when the device refuses it. Device errors are shown in "Error". Each calibration takes effect
// when its button is pressed; OK and Cancel only close the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class Kvan;
class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brisolent {

class Capture;

class CalDialog : public QDialog {
    Q_OBJECT

public:
    struct Form {
        QDialogButtonBox* buttonBox = nullptr;
        QGroupBox* groupBox = nullptr;
        QPushButton* offsetCalButton = nullptr;
        QPushButton* lowCalButton = nullptr;
        QPushButton* highCalButton = nullptr;
        QPushButton* voltageLowCalButton = nullptr;
        QPushButton* voltageHighCalButton = nullptr;
        QPushButton* revertButton = nullptr;
        QLineEdit* lowRangeEdit = nullptr;
        QLineEdit* highRangeEdit = nullptr;
        QLineEdit* lowRangeVEdit = nullptr;
        QLineEdit* highRangeVEdit = nullptr;
        QLabel* noteLabel = nullptr;
        QCheckBox* enableCalCB = nullptr;
    };

    CalDialog(Capture* capture, QWidget* parent);
    ~CalDialog() override;

    const Form& GetForm() const { return *m_form; }

    // The value a reference text sends with the factor (1000 for uA to nA and mV to uV, 1000000
    // for mA to nA); false when it is not from 1 to 2147483647.
    static bool ReferenceValue(const QString& text, double factor, int32_t* value);

public slots:
    void on_offsetCalButton_clicked();
    void on_lowCalButton_clicked();
    void on_highCalButton_clicked();
    void on_revertButton_clicked();
    void on_enableCalCB_clicked();
    void on_voltageLowCalButton_clicked();
    void on_voltageHighCalButton_clicked();

private:
    struct Slope;
    void BuildForm();
    void Calibrate(const Slope& slope);

    Form* m_form;
    Capture* m_capture;
};

}  // namespace brisolent
