// Numeric fields of the 2.0 programs: the validators that keep a field's text inside its range
// while the user types, and the parsing and unit conversion of what the fields hold.
//
// Every numeric field reads and accepts numbers in one fixed form, whatever the user's locale: a
// point as the decimal separator and no group separators (NumberLocale), so that what a field
// accepts is exactly what is stored. Where the user's locale writes its decimal mark as a comma,
// a comma typed (or pasted) into a decimal field is that mark: the field takes it as the point it
// holds, so "0,5" is 0.5 and shows as "0.5"; the point works as well.
#pragma once

#include <QDoubleValidator>
#include <QLocale>
#include <QString>

#include <cstdint>

class QIntValidator;

namespace kyapp {

// The C locale without group separators, for reading and writing field texts.
QLocale NumberLocale();

// Whether the user's locale writes the decimal mark as a comma: the C library's numeric locale,
// which a Qt program takes from the user's environment at start-up, or Qt's default locale.
bool LocaleHasDecimalComma();

// The decimal-number validator: the empty text and "-" are Intermediate (they stay in the edit);
// where the locale's decimal mark is a comma, the commas of the input become points first; a text
// with more than `decimals` digits after the point is Invalid; a number from bottom to top
// (both included) is Acceptable; anything else is Invalid, so a keystroke that would put the value
// out of range is refused. Reads numbers in NumberLocale().
//
// With BelowBottom::Intermediate, a plain decimal below the bottom (digits and at most one point,
// within `decimals`) is Intermediate instead: "0", "0." and ".0" on the way to "0.6" in a field
// whose bottom is 0.001, the "2" of "2500" in a field whose bottom is 100. Refusing such a keystroke
// would change the number typed ("99.5" would become "995"), so the text stays as typed and its
// user must refuse a text that is not Acceptable when it is taken.
class MyDoubleValidator : public QDoubleValidator {
    Q_OBJECT

public:
    enum class BelowBottom { Invalid, Intermediate };

    MyDoubleValidator(double bottom, double top, int decimals, QObject* parent,
                      BelowBottom belowBottom = BelowBottom::Invalid);

    State validate(QString& input, int& position) const override;

private:
    BelowBottom m_belowBottom;
};

// A QIntValidator for bottom..top that reads numbers in NumberLocale().
QIntValidator* MakeIntValidator(int bottom, int top, QObject* parent);

// The number a field holds, read in NumberLocale(); false (and 0) for a text that is not a finite
// number, such as the empty text or "-".
bool ParseNumber(const QString& text, double* value);
// The same, with 0 for a text that is not a number.
double NumberOrZero(const QString& text);
// A field's text as an unsigned decimal; 0 when it is not one, `top` when it is larger.
uint32_t UnsignedOrZero(const QString& text, uint32_t top = UINT32_MAX);

// value x factor rounded to the nearest integer and held within lo..hi; NaN gives 0 held within
// lo..hi. Turns a typed value into the device's integer unit (µA to nA, mV to µV, ...).
int64_t ToUnits(double value, double factor, int64_t lo, int64_t hi);

// The low threshold of a test configuration (nA) for a quiescent current and an event current
// threshold (both nA): their midpoint rounded down, held within the signed 32-bit range. It lies
// below the threshold and not below the quiescent current whenever the quiescent current is below
// the threshold, so the device takes the pair.
int32_t LowThreshold(int64_t quiescentNa, int64_t thresholdNa);

// A real value in the general format with 6 significant digits and no trailing zeros ("0.1",
// "20", "1.23457e+06"), with a point whatever the locale.
QString FormatGeneral(double value);

}  // namespace kyapp
