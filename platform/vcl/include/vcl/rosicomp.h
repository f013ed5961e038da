// The RosiComp numeric edit, TrEditNum.
//
// Typing accepts what a number in the C locale may hold (point as the decimal separator, no group
// separators; digits and a sign only in integer style). Where the user's locale writes its decimal
// mark as a comma, a comma typed or pasted is that mark and the edit takes it as the point, so
// "0,5" reads 0.5 and shows "0.5"; the point works as well. SetValue keeps the exact value and shows
// it (integer style rounded to the nearest integer); Value() is that value until the user edits
// the text, then strtold of the text (0 when it holds no number). MinValue and MaxValue, when they
// differ, clamp a typed value when the field loses the focus; values set by code are never
// clamped, and code may set any Text. OnChange on user edits and code changes of the text.
#pragma once

#include "vcl/edits.h"

namespace vcl {

enum TrEditNumKind { enInteger, enFloat };

class TrEditNum : public TEdit {
public:
    explicit TrEditNum(TComponent* owner);

    long double Value() const;
    void SetValue(long double value);
    // Whether the text holds a number: false for an empty text or one of only a sign or a point,
    // whose Value() is 0.
    bool HoldsNumber() const;
    // Whether the text was typed (or set as text) since the last SetValue: false while the field
    // shows a value set by code.
    bool Edited() const { return m_edited; }
    long double MinValue() const { return m_minValue; }
    void SetMinValue(long double value) { m_minValue = value; }
    long double MaxValue() const { return m_maxValue; }
    void SetMaxValue(long double value) { m_maxValue = value; }
    TrEditNumKind Kind() const { return m_kind; }
    void SetKind(TrEditNumKind kind);
    void SetText(const QString& text) override;

    // The text a value is shown as.
    QString FormatValue(long double value) const;
    bool PeerEvent(QObject* watched, QEvent* event) override;

protected:
    bool AcceptsTyped(const QString& proposed) const override;
    void TakeTyped(QString& proposed) const override;

private:
    void ClampTyped();
    long double m_value = 0;
    bool m_edited = false;
    long double m_minValue = 0;
    long double m_maxValue = 0;
    TrEditNumKind m_kind = enInteger;
};

}  // namespace vcl
