/*
 * Wraps Qt widgets as the label, push button and check box. TLabel keeps its caption and, when
 * AutoSize is on, sizes itself to the text in the control's font. TButton sends each Qt click
 * through Click, which sets the parent form's modal result before OnClick runs. The click passes
 * through a CommandPresses guard once GuardPresses has created one. TCheckBox stores nothing
 * itself and reads and writes the QCheckBox directly.
 */
#include "vcl/buttons.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "look.h"
#include "widgets/command_presses.h"

namespace vcl {

// ---- TLabel ---------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner), m_label(new QLabel) {
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setWordWrap(false);
    SetPeer(m_label, 0, 0);
    Fit();
}

void TLabel::SetCaption(const QString& caption) {
    m_caption = caption;
    m_label->setText(caption);
    Fit();
}

void TLabel::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    Fit();
}

void TLabel::SetAlignment(TAlignment alignment) {
    m_alignment = alignment;
    m_label->setAlignment(ToQtAlignment(alignment) | Qt::AlignTop);
}

void TLabel::Fit() {
    if (!m_autoSize)
        return;
    // Measures with the control's Font, not the QLabel's own font. The width is the widest line,
    // and the height is one font line per line. A caption of "a\nbb" is two lines high and as wide
    // as "bb".
    const QFontMetrics metrics(Font->ToQFont());
    const QStringList lines = m_caption.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    SetBounds(Left(), Top(), width, metrics.height() * int(lines.size()));
}

void TLabel::ApplyFont() {
    TControl::ApplyFont();
    Fit();
}

void TLabel::ApplyColor() {
    SetRole(m_label, QPalette::Window, Color(), true);
}

// ---- TButton, TCheckBox ---------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) {
    auto* button = new QPushButton;
    // Without auto-default, a button becomes the dialog's default only through SetDefault.
    button->setAutoDefault(false);
    SetPeer(button, 75, 25);
    // With a guard, the click is handed to m_presses->Run; without one it goes straight to Click.
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        const auto click = [this] { Invoke(this, [this] { Click(); }); };
        if (m_presses)
            m_presses->Run(click);
        else
            click();
    });
}

void TButton::GuardPresses() {
    if (!m_presses)
        m_presses = new kywidgets::CommandPresses(static_cast<QPushButton*>(Peer()));
}

void TButton::SetCaption(const QString& caption) {
    // A guarded button offers what its caption says: a new caption counts from when it is shown.
    if (m_presses && caption != m_caption)
        m_presses->OfferChanged();
    m_caption = caption;
    static_cast<QPushButton*>(Peer())->setText(caption);
}

void TButton::SetDefault(bool isDefault) {
    m_default = isDefault;
    static_cast<QPushButton*>(Peer())->setDefault(isDefault);
}

void TButton::Click() {
    // The modal result is set before OnClick runs, so the handler already sees the form's result.
    if (m_modalResult != mrNone)
        if (TForm* form = ParentForm())
            form->SetModalResult(m_modalResult);
    if (OnClick)
        OnClick(this);
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
    auto* box = new QCheckBox;
    SetPeer(box, 97, 17);
    // toggled fires only on a real change of state, but it fires for SetChecked as well as for a
    // user click. Setting the state by code therefore also runs OnClick.
    QObject::connect(box, &QCheckBox::toggled, box, [this] {
        if (OnClick)
            Invoke(this, [this] { OnClick(this); });
    });
}

QString TCheckBox::Caption() const {
    return static_cast<QCheckBox*>(Peer())->text();
}

void TCheckBox::SetCaption(const QString& caption) {
    static_cast<QCheckBox*>(Peer())->setText(caption);
}

bool TCheckBox::Checked() const {
    return static_cast<QCheckBox*>(Peer())->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
    static_cast<QCheckBox*>(Peer())->setChecked(checked);
}

}  // namespace vcl
