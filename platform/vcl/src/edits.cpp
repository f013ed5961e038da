#include "vcl/edits.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QValidator>

#include <functional>

#include "look.h"

namespace vcl {
namespace {

class MemoLines : public TStrings {
public:
    explicit MemoLines(QPlainTextEdit* memo) : m_memo(memo) {}
    int Count() const override {
        const QTextDocument* doc = m_memo->document();
        int count = doc->blockCount();
        if (count > 0 && doc->lastBlock().text().isEmpty())
            --count;  // an empty last line is no line
        return count;
    }
    QString Strings(int index) const override {
        if (index < 0 || index >= Count())
            RaiseIndex(index);
        return m_memo->document()->findBlockByNumber(index).text();
    }
    void Insert(int index, const QString& text) override {
        const int count = Count();
        if (index < 0 || index > count)
            RaiseIndex(index);
        if (index == count && count > 0 && !m_memo->document()->lastBlock().text().isEmpty()) {
            m_memo->appendPlainText(text);
            return;
        }
        QStringList lines = All();
        lines.insert(index, text);
        Set(lines);
    }
    void Delete(int index) override {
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
    void Set(const QStringList& lines) { m_memo->setPlainText(lines.join(QLatin1Char('\n'))); }
    QPlainTextEdit* m_memo;
};

// What the user may type into an edit (its MaxLength, and a numeric edit's syntax).
class TypingValidator : public QValidator {
public:
    TypingValidator(std::function<bool(const QString&)> accepts, QObject* parent)
        : QValidator(parent), m_accepts(std::move(accepts)) {}
    State validate(QString& input, int&) const override { return m_accepts(input) ? Acceptable : Invalid; }

private:
    std::function<bool(const QString&)> m_accepts;
};

}  // namespace

// ---- TEdit, TMaskEdit, TMemo ----------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner), m_edit(new QLineEdit) {
    SetPeer(m_edit, 121, 21);
    InitColor(clWindow);
    m_edit->setValidator(
        new TypingValidator([this](const QString& proposed) { return AcceptsTyped(proposed); }, m_edit));
    QObject::connect(m_edit, &QLineEdit::textChanged, m_edit, [this] {
        m_acceptedLength = m_edit->text().size();
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
}

bool TEdit::AcceptsTyped(const QString& proposed) const {
    // Longer than allowed only by what code put there: the user may still delete.
    return m_maxLength <= 0 || proposed.size() <= m_maxLength || proposed.size() <= m_acceptedLength;
}

QString TEdit::Text() const {
    return m_edit->text();
}

void TEdit::SetText(const QString& text) {
    m_edit->setText(text);
}

void TEdit::SetAlignment(TAlignment alignment) {
    m_alignment = alignment;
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
    const QString blank = fields.size() > 2 && !fields[2].isEmpty() ? fields[2].left(1) : QStringLiteral("_");
    m_edit->setInputMask(qtMask.isEmpty() ? QString() : qtMask + QLatin1Char(';') + blank);
}

QString TMaskEdit::Text() const {
    return m_edit->inputMask().isEmpty() ? m_edit->text() : m_edit->displayText();
}

TMemo::TMemo(TComponent* owner) : TWinControl(owner), Lines(new MemoLines(m_memo = new QPlainTextEdit)) {
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // the original's WordWrap, on by default
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InitColor(clWindow);
    SetPeer(m_memo, 185, 89);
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
    SetRole(m_memo->viewport(), QPalette::Base, Color(), false);
}

}  // namespace vcl
