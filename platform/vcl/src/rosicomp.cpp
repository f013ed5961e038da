/*
 * Implements TrEditNum, a TEdit that holds a number. Until the user types, Value returns the
 * stored m_value, which SetValue writes into the edit in the C locale; after textEdited has fired,
 * Value parses the edit's text instead. TakeTyped turns commas into points when the user's locale
 * writes a decimal comma, and AcceptsTyped adds a sign, digits and single-point syntax check to
 * TEdit's length rule. When focus leaves, a typed value outside a non-empty range is replaced by
 * the nearer bound.
 */
#include "vcl/rosicomp.h"

#include <QEvent>
#include <QLineEdit>
#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>

namespace vcl {
namespace {

// A number in the C locale, or none when the text holds none.
std::optional<long double> ReadNumber(const QString& text) {
    // Trimming lets surrounding spaces pass, and the classic locale makes '.' the decimal mark
    // whatever the global locale; the read stops at the first character that cannot continue the
    // number, so "1.5x" reads 1.5 while "" and "x" fail.
    std::istringstream in(text.trimmed().toStdString());
    in.imbue(std::locale::classic());
    long double value = 0;
    in >> value;
    if (in.fail())
        return std::nullopt;
    return value;
}

long double ParseNumber(const QString& text) {
    // Text that holds no number reads as 0.
    return ReadNumber(text).value_or(0);
}

// Whether the user's locale writes the decimal mark as a comma: the C library's numeric locale,
// which a Qt program takes from the user's environment at start-up, or Qt's default locale.
bool DecimalComma() {
    const std::lconv* numeric = std::localeconv();
    if (numeric && numeric->decimal_point && std::strcmp(numeric->decimal_point, ",") == 0)
        return true;
    return QLocale().decimalPoint() == QLatin1Char(',');
}

// Accepts an optional sign, then ASCII digits and, unless integer, at most one point; an empty
// text and a lone sign pass so partial input can be typed. "-1.5" passes, "1.2.3" and "1e5" fail,
// and "1.5" fails for an integer edit.
bool Syntax(const QString& text, bool integer) {
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // isDigit alone would also let through digits of other scripts; the code-point test keeps
        // only 0 to 9.
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (c == QLatin1Char('.') && !integer && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

TrEditNum::TrEditNum(TComponent* owner) : TEdit(owner) {
    // textEdited is emitted only for the user's editing, not for setText from code, so only typing
    // marks the text as the value.
    QObject::connect(m_edit, &QLineEdit::textEdited, m_edit, [this] { m_edited = true; });
    SetValue(0);
}

void TrEditNum::TakeTyped(QString& proposed) const {
    // Refused, the comma would be dropped and "0,5" would read 5.
    if (DecimalComma())
        proposed.replace(QLatin1Char(','), QLatin1Char('.'));
}

bool TrEditNum::AcceptsTyped(const QString& proposed) const {
    return TEdit::AcceptsTyped(proposed) && Syntax(proposed, m_kind == enInteger);
}

QString TrEditNum::FormatValue(long double value) const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // llround rounds halves away from zero, so 2.5 shows "3"; reals keep 15 significant digits, so
    // 0.1 shows "0.1" rather than its binary tail.
    if (m_kind == enInteger)
        out << std::llround(static_cast<double>(value));
    else
        out << std::setprecision(15) << value;
    return QString::fromStdString(out.str());
}

long double TrEditNum::Value() const {
    return m_edited ? ParseNumber(m_edit->text()) : m_value;
}

bool TrEditNum::HoldsNumber() const {
    // An edit the user has not touched counts as holding a number.
    return !m_edited || ReadNumber(m_edit->text()).has_value();
}

void TrEditNum::SetValue(long double value) {
    m_value = value;
    m_edited = false;
    m_edit->setText(FormatValue(value));
    // Cleared again after setText, so that nothing run by the text change can leave the stored
    // value marked as typed.
    m_edited = false;
}

void TrEditNum::SetText(const QString& text) {
    TEdit::SetText(text);
    // Text set by code is read back through ParseNumber, just like typed text.
    m_edited = true;
}

void TrEditNum::SetKind(TrEditNumKind kind) {
    m_kind = kind;
    // Only the stored value is re-formatted in the new kind; typed text is left as the user wrote
    // it.
    if (!m_edited)
        m_edit->setText(FormatValue(m_value));
}

void TrEditNum::ClampTyped() {
    // Equal bounds mean no range, and an empty edit stays empty; with a range of 1 to 10, a typed
    // "25" becomes the stored value 10 and the edit is no longer marked as typed.
    if (!m_edited || m_minValue == m_maxValue || m_edit->text().trimmed().isEmpty())
        return;
    const long double value = ParseNumber(m_edit->text());
    if (value < m_minValue)
        SetValue(m_minValue);
    else if (value > m_maxValue)
        SetValue(m_maxValue);
}

bool TrEditNum::PeerEvent(QObject* watched, QEvent* event) {
    // Clamping happens before TEdit sees the focus loss.
    if (event->type() == QEvent::FocusOut)
        ClampTyped();
    return TEdit::PeerEvent(watched, event);
}

}  // namespace vcl
