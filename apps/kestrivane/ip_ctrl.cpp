/*
 * Builds four validated line edits and passes every key they receive through the frame's event
 * filter, which decides field moves before the edit itself handles the key. Moves that depend on
 * the key's result, a full field or a typed 0, wait for signalTextChanged, queued to this object
 * so the slot runs once the edit has taken the key. The filter records each field's text before
 * the key, so the slot can tell whether anything changed. m_movedOnTo is shared between them, so
 * that a separator typed right after an automatic move is not taken again.
 */
#include "ip_ctrl.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QRegExpValidator>

#include "appcommon/numeric_input.h"

namespace kestrivane {

IPCtrl::IPCtrl(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QRegExp octet(QStringLiteral("^(0|[1-9]|[1-9][0-9]|1[0-9][0-9]|2([0-4][0-9]|5[0-5]))$"),
                        Qt::CaseSensitive);
    for (int i = 0; i < kOctets; ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this), 0);
        auto* edit = new QLineEdit(this);
        // The frame watches each field, so its filter sees every key before the field does.
        edit->installEventFilter(this);
        layout->addWidget(edit, 1);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        QFont font = edit->font();
        font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
        font.setFixedPitch(true);
        edit->setFont(font);
        edit->setValidator(new QRegExpValidator(octet, edit));
        m_octets[i] = edit;
    }
    // Wide enough for four three-digit octets in the program's font.
    setMaximumWidth(kMaximumWidth);
    // Queued because it is emitted from inside the filter; a direct call would run the slot before
    // the field had inserted the key.
    connect(this, &IPCtrl::signalTextChanged, this, &IPCtrl::slotTextChanged, Qt::QueuedConnection);
}

void IPCtrl::SetAddress(const unsigned char address[kOctets]) {
    for (int i = 0; i < kOctets; ++i)
        m_octets[i]->setText(QString::number(address[i]));
}

void IPCtrl::GetAddress(unsigned char address[kOctets]) const {
    for (int i = 0; i < kOctets; ++i)
        address[i] = static_cast<unsigned char>(kyapp::UnsignedOrZero(m_octets[i]->text(), 255));
}

void IPCtrl::ClearAddress() {
    for (QLineEdit* edit : m_octets)
        edit->clear();
}

int IPCtrl::IndexOf(const QObject* edit) const {
    for (int i = 0; i < kOctets; ++i)
        if (m_octets[i] == edit)
            return i;
    return -1;
}

namespace {

bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

}  // namespace

bool IPCtrl::eventFilter(QObject* watched, QEvent* event) {
    // The base filter's result is returned unchanged on every path, so every key still reaches its
    // field.
    const bool result = QFrame::eventFilter(watched, event);
    const int i = IndexOf(watched);
    if (i < 0)
        return result;
    // A field left, or clicked into, is no longer right after a move of the control's own.
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::MouseButtonPress) {
        m_movedOnTo = -1;
        return result;
    }
    if (event->type() != QEvent::KeyPress)
        return result;
    QLineEdit* edit = m_octets[i];
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (IsModifierKey(key))
        return result;  // the key it modifies decides
    // Read and cleared together: an automatic move counts only for the very next key that is not a
    // modifier.
    const bool justMovedHere = m_movedOnTo == i;
    m_movedOnTo = -1;
    // Saved before the field takes the key, so slotTextChanged can compare against it.
    m_textBeforeKey[i] = edit->text();
    switch (key) {
        case Qt::Key_Comma:
        case Qt::Key_Period:
            if (!justMovedHere)
                FocusNextOctet(i);
            break;
        case Qt::Key_0:
            // A 0 in an empty field, or after a lone 0, is a complete octet, since no digit may
            // follow it. The field is set to 0 and left at once.
            if (edit->text().isEmpty() || edit->text() == QLatin1String("0")) {
                edit->setText(QStringLiteral("0"));
                MoveOnFrom(i);
            }
            emit signalTextChanged(edit);
            break;
        case Qt::Key_Backspace:
            // At the start of a field Backspace has nothing left to delete there, so it goes to
            // the end of the previous field.
            if (edit->text().isEmpty() || edit->cursorPosition() == 0)
                FocusPreviousOctet(i);
            break;
        case Qt::Key_Left:
            if (edit->cursorPosition() == 0)
                FocusPreviousOctet(i);
            break;
        case Qt::Key_Right:
            if (edit->text().isEmpty() || edit->cursorPosition() == edit->text().size())
                FocusNextOctet(i);
            break;
        default:
            emit signalTextChanged(edit);
            break;
    }
    return result;
}

void IPCtrl::FocusNextOctet(int index) {
    // The last field has no next one, so nothing happens there.
    if (index < 0 || index >= kOctets - 1)
        return;
    QLineEdit* next = m_octets[index + 1];
    next->setFocus(Qt::OtherFocusReason);
    next->setCursorPosition(0);
    next->selectAll();
}

void IPCtrl::FocusPreviousOctet(int index) {
    if (index <= 0 || index >= kOctets)
        return;
    QLineEdit* previous = m_octets[index - 1];
    previous->setFocus(Qt::OtherFocusReason);
    previous->deselect();
    previous->setCursorPosition(previous->text().size());
}

void IPCtrl::MoveOnFrom(int index) {
    if (index < 0 || index >= kOctets - 1)
        return;
    FocusNextOctet(index);
    // Set after the focus move, because leaving field index sends it a FocusOut, and the filter
    // resets m_movedOnTo on that.
    m_movedOnTo = index + 1;
}

void IPCtrl::slotTextChanged(QLineEdit* edit) {
    const int i = IndexOf(edit);
    // The last field never moves on by itself.
    if (i < 0 || i == kOctets - 1)
        return;
    // A key that left the text as it was (Ctrl+A, End, a refused digit) completes nothing.
    const QString text = edit->text();
    if (text == m_textBeforeKey[i])
        return;
    m_textBeforeKey[i] = text;
    // Three digits with the cursor at the end, or a lone 0, complete the field. Three digits with
    // the cursor inside mean an edit in the middle, and the focus stays.
    if ((text.size() == 3 && edit->cursorPosition() == text.size()) || text == QLatin1String("0")) {
        QLineEdit* next = m_octets[i + 1];
        next->setFocus(Qt::OtherFocusReason);
        next->selectAll();
        m_movedOnTo = i + 1;
    }
}

}  // namespace kestrivane
