// Edits, the mask edit and the memo.
//
// - TEdit OnChange: user and code changes of the text. MaxLength limits typing only.
#pragma once

#include <QString>

#include "vcl/forms.h"

class QLineEdit;
class QPlainTextEdit;

namespace vcl {

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    QString Text() const;
    virtual void SetText(const QString& text);
    // 0: no limit. Limits what the user types; code may set any text.
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length) { m_maxLength = length; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    TNotifyEvent OnChange;

    QLineEdit* LineEdit() const { return m_edit; }

protected:
    void ApplyColor() override;
    // What the user may type: no more than MaxLength characters (unless code put more there).
    virtual bool AcceptsTyped(const QString& proposed) const;
    // The text the edit takes for what the user typed (or pasted), before AcceptsTyped judges it:
    // as typed here; a numeric edit takes its locale's decimal mark as a point.
    virtual void TakeTyped(QString& proposed) const;
    QLineEdit* m_edit;

private:
    int m_maxLength = 0;
    int m_acceptedLength = 0;  // the text's length before the change being checked
    TAlignment m_alignment = taLeftJustify;
};

// The one mask the programs use, "!099.099.099.099;1; " (an IPv4 address): digits where the mask
// has 0 or 9, all optional, blanks shown as blanks. Text() is the text as shown, 15 characters
// with the dots and the blanks.
//
// Typing fills the numbers between the literals from their start, so that what is typed is what
// the field shows: a digit typed at the start of a number blanks the rest of that number first; a
// literal (the point) typed inside a number blanks the rest of it and moves on to the next one;
// a literal typed right after a literal, that is after the third digit or a point has already
// moved on, stands for that move and does nothing more. Typing "255.0.0.0" from the start over
// "255.255.255.0  " gives "255.0  .0  .0  ".
class TMaskEdit : public TEdit {
public:
    explicit TMaskEdit(TComponent* owner);
    QString EditMask() const { return m_editMask; }
    void SetEditMask(const QString& mask);
    QString Text() const;
    bool PeerEvent(QObject* watched, QEvent* event) override;

private:
    // True when the key was dealt with here (nothing more to type).
    bool TypeKey(const QString& typed, Qt::KeyboardModifiers modifiers);
    bool IsLiteral(int position) const;
    // Blanks the characters from position up to the next literal (or the end); the end's position.
    int BlankToLiteral(int position);

    QString m_editMask;
    QString m_layout;  // the mask as shown: '0' where a digit goes, else a literal
};

// Lines longer than the memo is wide wrap at word boundaries on the screen (the original's
// WordWrap, on by default); Lines keeps them as they were added. No scroll bars (the original's
// ScrollBars, ssNone by default): the text has the whole width.
class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner);
    ~TMemo() override;
    TStrings* const Lines;
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);

protected:
    void ApplyColor() override;

private:
    QPlainTextEdit* m_memo;
    TAlignment m_alignment = taLeftJustify;
    TBorderStyle m_borderStyle = bsSingle;
};

}  // namespace vcl
