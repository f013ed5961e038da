/*
 * Wraps Qt line and plain-text editors as the TEdit, TMaskEdit and TMemo controls. TEdit gives its
 * line edit a validator that first lets the edit rewrite the proposed text (TakeTyped) and then
 * judges it (AcceptsTyped), while textChanged records the accepted length and raises OnChange
 * through Invoke. TMaskEdit turns its mask's first field into a Qt input mask, keeps that
 * converted layout in m_layout, and catches key presses so that digits and typed separators move
 * across the mask's fields. TMemo exposes its document's text blocks as a TStrings list through
 * MemoLines, which rewrites the whole text for most inserts and all deletes.
 */
#include "vcl/edits.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QValidator>

#include <functional>

#include "look.h"

namespace vcl {
namespace {

// A TStrings view over a memo's document: it holds no copy of its own, so text the user types
// shows in it at once.
class MemoLines : public TStrings {
public:
    explicit MemoLines(QPlainTextEdit* memo) : m_memo(memo) {}
    int Count() const override {
        const QTextDocument* doc = m_memo->document();
        int count = doc->blockCount();
        // "a\nb\n" has three blocks, the last one empty, so Count is 2; an empty memo has a single
        // empty block and counts 0.
        if (count > 0 && doc->lastBlock().text().isEmpty())
            --count;  // an empty last line is no line
        return count;
    }
    QString Strings(int index) const override {
        // Valid indexes run from 0 to Count()-1; any other index goes to RaiseIndex.
        if (index < 0 || index >= Count())
            RaiseIndex(index);
        return m_memo->document()->findBlockByNumber(index).text();
    }
    void Insert(int index, const QString& text) override {
        const int count = Count();
        if (index < 0 || index > count)
            RaiseIndex(index);
        // Appending after a non-empty last line adds one block without rewriting the document.
        // When the last block is empty (text ending in a newline, or an empty memo),
        // appendPlainText would leave a blank line before the new one, so that case is rebuilt
        // instead.
        if (index == count && count > 0 && !m_memo->document()->lastBlock().text().isEmpty()) {
            m_memo->appendPlainText(text);
            return;
        }
        // Any other position reads every line, inserts into the list and writes the joined text
        // back.
        QStringList lines = All();
        lines.insert(index, text);
        Set(lines);
    }
    void Delete(int index) override {
        // Unlike Strings and Insert, an out-of-range Delete is ignored without an error.
        if (index < 0 || index >= Count())
            return;
        QStringList lines = All();
        lines.removeAt(index);
        Set(lines);
    }
    void Clear() override { m_memo->clear(); }

private:
    QStringList All() const {
        QStringList lines;
        for (int i = 0; i < Count(); ++i)
            lines << Strings(i);
        return lines;
    }
    // Joining N lines with '\n' gives exactly N blocks and no trailing empty one, which keeps
    // Count equal to the list's size.
    void Set(const QStringList& lines) { m_memo->setPlainText(lines.join(QLatin1Char('\n'))); }
    QPlainTextEdit* m_memo;
};

// What the user may type into an edit (its MaxLength, and a numeric edit's syntax), after the edit
// has taken the typed text as its own (a numeric edit's decimal mark).
class TypingValidator : public QValidator {
public:
    // Returns only Acceptable or Invalid, never Intermediate, so a keystroke whose result is
    // rejected is not applied at all; take may change the input before accepts sees it.
    TypingValidator(std::function<void(QString&)> take, std::function<bool(const QString&)> accepts,
                    QObject* parent)
        : QValidator(parent), m_take(std::move(take)), m_accepts(std::move(accepts)) {}
    State validate(QString& input, int&) const override {
        m_take(input);
        return m_accepts(input) ? Acceptable : Invalid;
    }

private:
    std::function<void(QString&)> m_take;
    std::function<bool(const QString&)> m_accepts;
};

}  // namespace

// ---- TEdit, TMaskEdit, TMemo ----------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner), m_edit(new QLineEdit) {
    SetPeer(m_edit, 121, 21);
    InitColor(clWindow);
    // The validator is parented to the line edit, so it is deleted together with it; its lambdas
    // call back into this TEdit.
    m_edit->setValidator(
        new TypingValidator([this](QString& proposed) { TakeTyped(proposed); },
                            [this](const QString& proposed) { return AcceptsTyped(proposed); }, m_edit));
    // This runs for every change, including SetText from code, which is how a text that code made
    // longer than MaxLength is recorded as accepted.
    QObject::connect(m_edit, &QLineEdit::textChanged, m_edit, [this] {
        m_acceptedLength = m_edit->text().size();
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
}

// Example: MaxLength 5, and code sets "abcdefg", making the accepted length 7. Typing an eighth
// character is rejected (8 > 7), but deleting down to 6 is allowed, and the accepted length then
// becomes 6.
bool TEdit::AcceptsTyped(const QString& proposed) const {
    // Longer than allowed only by what code put there: the user may still delete.
    return m_maxLength <= 0 || proposed.size() <= m_maxLength || proposed.size() <= m_acceptedLength;
}

// The plain edit leaves typed text as it is; subclasses that override this may rewrite it before
// AcceptsTyped judges it.
void TEdit::TakeTyped(QString&) const {}

QString TEdit::Text() const {
    return m_edit->text();
}

void TEdit::SetText(const QString& text) {
    m_edit->setText(text);
}

void TEdit::SetAlignment(TAlignment alignment) {
    m_alignment = alignment;
    // Vertical centring is always added to the horizontal alignment.
    m_edit->setAlignment(ToQtAlignment(alignment) | Qt::AlignVCenter);
}

bool TEdit::ReadOnly() const {
    return m_edit->isReadOnly();
}

void TEdit::SetReadOnly(bool readOnly) {
    m_edit->setReadOnly(readOnly);
}

void TEdit::ApplyColor() {
    SetRole(m_edit, QPalette::Base, Color(), false);
}

TMaskEdit::TMaskEdit(TComponent* owner) : TEdit(owner) {}

// The fields are separated by ';': the first is the layout and the third is the blank character.
// '0' and '9' both become Qt's '0', '!' is dropped, and every other character is copied as it
// stands. Example: "!99/99/0000;1;_" gives the layout "00/00/0000" and the Qt mask "00/00/0000;_".
void TMaskEdit::SetEditMask(const QString& mask) {
    m_editMask = mask;
    const QStringList fields = mask.split(QLatin1Char(';'));
    QString qtMask;
    for (const QChar c : fields.value(0)) {
        if (c == QLatin1Char('0') || c == QLatin1Char('9'))
            qtMask += QLatin1Char('0');  // an optional digit
        else if (c == QLatin1Char('!'))
            continue;
        else
            qtMask += c;
    }
    // Only the first character of the third field is used; a missing or empty field falls back to
    // '_'.
    const QString blank = fields.size() > 2 && !fields[2].isEmpty() ? fields[2].left(1) : QStringLiteral("_");
    m_layout = qtMask;
    // An empty layout removes the input mask entirely.
    m_edit->setInputMask(qtMask.isEmpty() ? QString() : qtMask + QLatin1Char(';') + blank);
}

QString TMaskEdit::Text() const {
    // With a mask set, displayText keeps the blank characters in the positions not yet filled, so
    // the result has one character per layout position (for example "12/__/____").
    return m_edit->inputMask().isEmpty() ? m_edit->text() : m_edit->displayText();
}

bool TMaskEdit::PeerEvent(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a key that TypeKey handled completely is consumed; every other key goes on to
        // TEdit's handling.
        if (TypeKey(key->text(), key->modifiers()))
            return true;
    }
    return TEdit::PeerEvent(watched, event);
}

bool TMaskEdit::IsLiteral(int position) const {
    // Every layout position that is not '0' counts as a literal. The position must be less than
    // m_layout.size().
    return m_layout.at(position) != QLatin1Char('0');
}

// Blanks the digits from position up to the next literal or the end, and returns that index.
// Example: with layout "00/00/0000" and position 3, positions 3 and 4 are selected and deleted,
// and 5 is returned.
int TMaskEdit::BlankToLiteral(int position) {
    int end = position;
    while (end < m_layout.size() && !IsLiteral(end))
        ++end;
    if (end > position) {
        m_edit->setSelection(position, end - position);
        m_edit->del();  // a masked edit blanks what it deletes
    }
    return end;
}

bool TMaskEdit::TypeKey(const QString& typed, Qt::KeyboardModifiers modifiers) {
    // Only a single plain character, typed with no selection and no Ctrl, Alt or Meta held, is
    // given the mask handling; everything else is left to the edit.
    if (m_layout.isEmpty() || m_edit->inputMask().isEmpty() || m_edit->isReadOnly() ||
        m_edit->hasSelectedText() || typed.size() != 1 ||
        (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QChar c = typed.at(0);
    const int size = m_layout.size();
    const int cursor = m_edit->cursorPosition();
    // Example with layout "00/00/0000": with the cursor at 2, on '/', at becomes 3. Since position
    // 2 is a literal, positions 3 and 4 are blanked and the cursor moves to 3, so the digit starts
    // the field afresh.
    if (c.isDigit()) {
        // The cursor on a literal types into the number after it.
        int at = cursor;
        while (at < size && IsLiteral(at))
            ++at;
        if (at < size && (at == 0 || IsLiteral(at - 1))) {
            BlankToLiteral(at);
            m_edit->setCursorPosition(at);
        }
        return false;  // the edit types the digit
    }
    // A non-digit matters only if it occurs in the layout as a separator and the cursor stands on
    // a digit position.
    if (!m_layout.contains(c) || c == QLatin1Char('0') || cursor >= size || IsLiteral(cursor))
        return false;  // on a literal the edit moves past it
    // The cursor just after a literal means the field has not been started, so the separator key
    // is swallowed and nothing moves.
    if (cursor > 0 && IsLiteral(cursor - 1))
        return true;  // the move this literal stands for was made already
    if (cursor == 0)
        return false;
    // Mid-field, the rest of the field is blanked. Example: with layout "00/00/0000" and cursor 1,
    // typing '/' blanks position 1, finds '/' at 2, and puts the cursor at 3. If the typed
    // separator differs from the next literal, the field is still blanked but the cursor stays.
    const int end = BlankToLiteral(cursor);
    if (end < size && m_layout.at(end) == c)
        m_edit->setCursorPosition(end + 1);
    return true;
}

// Lines wraps the same QPlainTextEdit that this control shows, and the memo deletes it in its
// destructor.
TMemo::TMemo(TComponent* owner) : TWinControl(owner), Lines(new MemoLines(m_memo = new QPlainTextEdit)) {
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // the original's WordWrap, on by default
    // Both scroll bars are off, so text beyond the control's area can only be reached with the
    // keyboard or by scrolling in code.
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InitColor(clWindow);
    SetPeer(m_memo, 185, 89);
    // The viewport is tagged too, so mouse events on the text area reach this control's PeerEvent.
    WatchWidget(m_memo->viewport());
}

TMemo::~TMemo() {
    delete Lines;
}

bool TMemo::ReadOnly() const {
    return m_memo->isReadOnly();
}

void TMemo::SetReadOnly(bool readOnly) {
    m_memo->setReadOnly(readOnly);
}

void TMemo::SetAlignment(TAlignment alignment) {
    m_alignment = alignment;
    QTextOption option = m_memo->document()->defaultTextOption();
    option.setAlignment(ToQtAlignment(alignment));
    m_memo->document()->setDefaultTextOption(option);
}

void TMemo::SetBorderStyle(TBorderStyle style) {
    m_borderStyle = style;
    m_memo->setFrameShape(style == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

void TMemo::ApplyColor() {
    SetRole(m_memo, QPalette::Base, Color(), false);
    // The colour is set on both the widget and its viewport, so the text area takes it as well as
    // the frame around it.
    SetRole(m_memo->viewport(), QPalette::Base, Color(), false);
}

}  // namespace vcl
