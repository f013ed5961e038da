#include "appcommon/numeric_input.h"

#include <QIntValidator>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string_view>

namespace kyapp {

QLocale NumberLocale() {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

bool LocaleHasDecimalComma() {
    const std::lconv* numeric = std::localeconv();
    if (numeric && numeric->decimal_point && std::string_view(numeric->decimal_point) == ",")
        return true;
    return QLocale().decimalPoint() == QLatin1Char(',');
}

namespace {

// Whether `input` is a plain non-negative decimal (digits and at most one point) not above top: the
// text a user may be in the middle of typing, such as "0." on the way to "0.6" or "99.5" that the
// field refuses when it is taken.
bool IsPlainDecimalUpTo(const QString& input, double top) {
    if (input.isEmpty())
        return false;
    int points = 0;
    for (const QChar c : input) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    if (points > 1)
        return false;
    QString digits = input;
    if (digits.endsWith(QLatin1Char('.')))
        digits += QLatin1Char('0');
    if (digits.startsWith(QLatin1Char('.')))
        digits.prepend(QLatin1Char('0'));
    bool ok = false;
    const double value = NumberLocale().toDouble(digits, &ok);
    return ok && std::isfinite(value) && value <= top;
}

}  // namespace

MyDoubleValidator::MyDoubleValidator(double bottom, double top, int decimals, QObject* parent,
                                     BelowBottom belowBottom)
    : QDoubleValidator(bottom, top, decimals, parent), m_belowBottom(belowBottom) {
    setLocale(NumberLocale());
}

QValidator::State MyDoubleValidator::validate(QString& input, int& /*position*/) const {
    // The user's decimal mark is taken as the point the field holds, never dropped: without this a
    // typed comma is refused and "0,5" becomes "05". The edit shows the text as changed here.
    if (LocaleHasDecimalComma())
        input.replace(QLatin1Char(','), QLatin1Char('.'));
    if (input.isEmpty() || input == QLatin1String("-"))
        return Intermediate;
    const int point = input.indexOf(locale().decimalPoint());
    if (point >= 0 && input.size() - point - 1 > decimals())
        return Invalid;
    bool ok = false;
    const double value = locale().toDouble(input, &ok);
    if (ok && bottom() <= value && value <= top())
        return Acceptable;
    if (m_belowBottom == BelowBottom::Intermediate && IsPlainDecimalUpTo(input, top()))
        return Intermediate;
    return Invalid;
}

QIntValidator* MakeIntValidator(int bottom, int top, QObject* parent) {
    auto* validator = new QIntValidator(bottom, top, parent);
    validator->setLocale(NumberLocale());
    return validator;
}

bool ParseNumber(const QString& text, double* value) {
    bool ok = false;
    const double parsed = NumberLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(parsed)) {
        *value = 0;
        return false;
    }
    *value = parsed;
    return true;
}

double NumberOrZero(const QString& text) {
    double value = 0;
    ParseNumber(text, &value);
    return value;
}

uint32_t UnsignedOrZero(const QString& text, uint32_t top) {
    bool ok = false;
    const qulonglong value = NumberLocale().toULongLong(text, &ok);
    if (!ok)
        return 0;
    return value > top ? top : static_cast<uint32_t>(value);
}

int64_t ToUnits(double value, double factor, int64_t lo, int64_t hi) {
    const double scaled = value * factor;
    if (std::isnan(scaled))
        return 0 < lo ? lo : (0 > hi ? hi : 0);
    // Compare in double before converting: the bounds themselves may not be exact doubles.
    if (scaled <= static_cast<double>(lo))
        return lo;
    if (scaled >= static_cast<double>(hi))
        return hi;
    const double rounded = std::round(scaled);
    if (rounded <= static_cast<double>(lo))
        return lo;
    if (rounded >= static_cast<double>(hi))
        return hi;
    return static_cast<int64_t>(rounded);
}

int32_t LowThreshold(int64_t quiescentNa, int64_t thresholdNa) {
    const int64_t sum = quiescentNa + thresholdNa;
    const int64_t low = sum >= 0 ? sum / 2 : -((1 - sum) / 2);  // rounded down, also below zero
    return static_cast<int32_t>(std::clamp<int64_t>(low, INT32_MIN, INT32_MAX));
}

QString FormatGeneral(double value) {
    return QString::number(value, 'g', 6);
}

}  // namespace kyapp
