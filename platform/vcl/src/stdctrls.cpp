/*
 * Builds the standard controls on Qt widgets. Each control makes its peer widget, hands it to
 * SetPeer with a default size, and wires the widget's signals to its On… handlers through Invoke.
 * TStrings adapters let Items and Lines change the entries of a combo box, list widget or
 * plain-text editor in place, and small widget classes paint panels, bevels, page frames and
 * status panels from their control's properties with the shared 3-D edge lines. Container controls
 * report a ClientRect inside their frames, and the page control keeps its tab bar, page list and
 * active index in step. The menu item, main menu and popup menu classes close the file.
 */
#include "vcl/stdctrls.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTextBlock>
#include <QValidator>

#include <algorithm>

#include "vcl/dialogs.h"

namespace vcl {
namespace {

// Popups in progress: the chosen item is clicked by TPopupMenu::Popup, not by the action.
int g_popupDepth = 0;

// Left and any other alignment map to AlignLeft; callers add the vertical part themselves.
Qt::Alignment ToQtAlignment(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return Qt::AlignRight;
        case taCenter:
            return Qt::AlignHCenter;
        default:
            return Qt::AlignLeft;
    }
}

// The palette is copied, changed and set back; fill only ever turns automatic background filling
// on, never off.
void SetRole(QWidget* widget, QPalette::ColorRole role, TColor color, bool fill) {
    QPalette palette = widget->palette();
    palette.setColor(role, ToQColor(color));
    widget->setPalette(palette);
    if (fill)
        widget->setAutoFillBackground(true);
}

// Sunken (dark over light) or raised lines of the original's 3-D look.
const QColor kShadow(160, 160, 160);
const QColor kLight(255, 255, 255);

// QRect's right() and bottom() are its last pixels, so the lines lie on the rectangle's own
// border: for QRect(0, 0, 10, 5) the top line is at y 0 and the bottom line at y 4.
void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
    const QColor topLeft = sunken ? kShadow : kLight;
    const QColor bottomRight = sunken ? kLight : kShadow;
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// ---- String lists over widgets ----

class ComboItems : public TStrings {
public:
    explicit ComboItems(QComboBox* combo) : m_combo(combo) {}
    int Count() const override { return m_combo->count(); }
    QString Strings(int index) const override {
        // Indexes out of range are handed to RaiseIndex, as in ListItems and MemoLines.
        if (index < 0 || index >= Count())
            RaiseIndex(index);
        return m_combo->itemText(index);
    }
    void Insert(int index, const QString& text) override {
        // An index equal to Count is allowed and appends.
        if (index < 0 || index > Count())
            RaiseIndex(index);
        // Adding items selects nothing and leaves the edit text as it is.
        const QSignalBlocker block(m_combo);
        const int selected = m_combo->currentIndex();
        const QString editText = m_combo->currentText();
        m_combo->insertItem(index, text);
        // The selection follows its item: with item 2 selected, inserting at 1 selects 3,
        // inserting at 3 keeps 2, and no selection stays none.
        m_combo->setCurrentIndex(selected < 0 ? -1 : (selected >= index ? selected + 1 : selected));
        if (m_combo->isEditable())
            m_combo->setEditText(editText);
    }
    void Delete(int index) override {
        // An out-of-range delete is ignored, unlike an out-of-range read or insert.
        if (index < 0 || index >= Count())
            return;
        const QSignalBlocker block(m_combo);
        m_combo->removeItem(index);
    }
    void Clear() override {
        const QSignalBlocker block(m_combo);
        m_combo->clear();
        if (m_combo->isEditable())
            m_combo->clearEditText();
    }

private:
    QComboBox* m_combo;
};

class ListItems : public TStrings {
public:
    explicit ListItems(QListWidget* list) : m_list(list) {}
    int Count() const override { return m_list->count(); }
    QString Strings(int index) const override {
        if (index < 0 || index >= Count())
            RaiseIndex(index);
        return m_list->item(index)->text();
    }
    void Insert(int index, const QString& text) override {
        if (index < 0 || index > Count())
            RaiseIndex(index);
        m_list->insertItem(index, text);
    }
    void Delete(int index) override {
        if (index >= 0 && index < Count())
            delete m_list->takeItem(index);
    }
    void Clear() override { m_list->clear(); }

private:
    QListWidget* m_list;
};

class MemoLines : public TStrings {
public:
    explicit MemoLines(QPlainTextEdit* memo) : m_memo(memo) {}
    int Count() const override {
        const QTextDocument* doc = m_memo->document();
        // A text ending in a newline has an empty last block, so "a\nb\n" has three blocks but
        // counts two; an empty document has one empty block and counts zero.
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
        // Appending after a non-empty last line needs only appendPlainText, which starts a new
        // block; every other insert rebuilds the whole text.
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
    // Rewrites the whole document from the lines joined by '\n', which drops a trailing empty
    // line.
    void Set(const QStringList& lines) { m_memo->setPlainText(lines.join(QLatin1Char('\n'))); }
    QPlainTextEdit* m_memo;
};

// What the user may type into an edit (its MaxLength, and a numeric edit's syntax).
class TypingValidator : public QValidator {
public:
    TypingValidator(std::function<bool(const QString&)> accepts, QObject* parent)
        : QValidator(parent), m_accepts(std::move(accepts)) {}
    // The whole proposed text is judged and the cursor position ignored; Invalid makes the line
    // edit refuse the change.
    State validate(QString& input, int&) const override { return m_accepts(input) ? Acceptable : Invalid; }

private:
    std::function<bool(const QString&)> m_accepts;
};

class PanelWidget : public QFrame {
public:
    explicit PanelWidget(TPanel* panel) : m_panel(panel) {}

protected:
    // The background is painted here, not filled by Qt: a panel is then no opaque child, and the
    // form under it still gets its paints (and OnPaint) as the original's does.
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before QFrame::paintEvent opens its own on the
            // same widget.
            QPainter p(this);
            p.fillRect(rect(), ToQColor(m_panel->Color()));
        }
        // The frame goes over the background, and the caption is drawn last, centred inside
        // contentsRect, which excludes the frame.
        QFrame::paintEvent(event);
        if (m_panel->Caption().isEmpty())
            return;
        QPainter p(this);
        p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, m_panel->Caption());
    }

private:
    TPanel* m_panel;
};

class BevelWidget : public QWidget {
public:
    // Mouse events go through a bevel to whatever lies under it.
    explicit BevelWidget(TBevel* bevel) : m_bevel(bevel) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool sunken = m_bevel->Style() == bsLowered;
        const QRect r = rect();
        const QColor first = sunken ? kShadow : kLight;
        const QColor second = sunken ? kLight : kShadow;
        switch (m_bevel->Shape()) {
            case bsBox:
                DrawEdge(p, r, sunken);
                break;
            case bsFrame:
                // Two rectangles offset by one pixel, drawn in opposite styles, give a double line
                // that looks cut in or raised.
                DrawEdge(p, r.adjusted(0, 0, -1, -1), sunken);
                DrawEdge(p, r.adjusted(1, 1, 0, 0), !sunken);
                break;
            case bsTopLine:
                p.setPen(first);
                p.drawLine(0, 0, r.right(), 0);
                p.setPen(second);
                p.drawLine(0, 1, r.right(), 1);
                break;
            case bsBottomLine:
                p.setPen(first);
                // Edge lines use the last two rows or columns of the widget, so they sit flush
                // with that edge.
                p.drawLine(0, r.bottom() - 1, r.right(), r.bottom() - 1);
                p.setPen(second);
                p.drawLine(0, r.bottom(), r.right(), r.bottom());
                break;
            case bsLeftLine:
                p.setPen(first);
                p.drawLine(0, 0, 0, r.bottom());
                p.setPen(second);
                p.drawLine(1, 0, 1, r.bottom());
                break;
            case bsRightLine:
                p.setPen(first);
                p.drawLine(r.right() - 1, 0, r.right() - 1, r.bottom());
                p.setPen(second);
                p.drawLine(r.right(), 0, r.right(), r.bottom());
                break;
            case bsSpacer:
                break;
        }
    }

private:
    TBevel* m_bevel;
};

class PageWidget : public QWidget {
public:
    explicit PageWidget(TPageControl* control) : m_control(control) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionTabWidgetFrame option;
        option.initFrom(this);
        const TRect page = m_control->PageRect();
        // The frame extends 2 pixels beyond the page rectangle on each side, and PageRect sits 2
        // pixels inside, so the frame starts at x 0, just below the tab bar.
        option.rect = QRect(page.Left - 2, page.Top - 2, page.Width() + 4, page.Height() + 4);
        option.shape = QTabBar::RoundedNorth;
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p, this);
    }

private:
    TPageControl* m_control;
};

class StatusWidget : public QWidget {
public:
    explicit StatusWidget(TStatusBar* bar) : m_bar(bar) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ToQColor(m_bar->Color()));
        for (int i = 0; i < m_bar->Panels->Count(); ++i) {
            const TRect r = m_bar->PanelRect(i);
            const QRect box(r.Left, r.Top, r.Width(), r.Height());
            // Panels left with no width are skipped.
            if (box.width() <= 0)
                continue;
            DrawEdge(p, box.adjusted(0, 0, -1, -1), true);
            p.setPen(Qt::black);
            // The text keeps 4 pixels from the left edge, 3 from the right and 1 from top and
            // bottom, and is cut with an ellipsis when it does not fit.
            const QRect text = box.adjusted(4, 1, -3, -1);
            p.drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fontMetrics().elidedText(m_bar->Panels->Items(i)->Text(), Qt::ElideRight, text.width()));
        }
    }

private:
    TStatusBar* m_bar;
};

}  // namespace

// ---- TLabel ---------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner), m_label(new QLabel) {
    // Plain text makes captions show markup characters literally.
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
    // With AutoSize the label takes the width of its widest line and one font line height per
    // line: "ab\ncde" gives the width of "cde" and twice the line height.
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
    // With autoDefault off a button becomes the default only through SetDefault, not by getting
    // focus.
    button->setAutoDefault(false);
    SetPeer(button, 75, 25);
    QObject::connect(button, &QPushButton::clicked, button, [this] { Invoke(this, [this] { Click(); }); });
}

void TButton::SetCaption(const QString& caption) {
    m_caption = caption;
    static_cast<QPushButton*>(Peer())->setText(caption);
}

void TButton::SetDefault(bool isDefault) {
    m_default = isDefault;
    static_cast<QPushButton*>(Peer())->setDefault(isDefault);
}

void TButton::Click() {
    // The modal result goes to the form before OnClick runs, and only if the button sits on a
    // form.
    if (m_modalResult != mrNone)
        if (TForm* form = ParentForm())
            form->SetModalResult(m_modalResult);
    if (OnClick)
        OnClick(this);
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
    auto* box = new QCheckBox;
    SetPeer(box, 97, 17);
    // toggled fires for SetChecked from code as well as for clicks, so OnClick runs in both cases.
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

// ---- TComboBox, TListBox --------------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), Items(new ComboItems(m_combo = new QComboBox)) {
    // NoInsert stops Enter in an editable combo from adding the typed text as a new item.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    InitColor(clWindow);
    SetPeer(m_combo, 145, 21);
    // activated fires only for the user's choice, not for index changes made by code.
    QObject::connect(m_combo, QOverload<int>::of(&QComboBox::activated), m_combo, [this] {
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
    SetStyle(csDropDown);
}

TComboBox::~TComboBox() {
    delete Items;
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    m_style = style;
    const bool editable = style == csDropDown || style == csSimple;
    // Nothing happens when the editability stays the same and a line edit exists; switching to
    // editable makes a new line edit, which is watched and wired here.
    if (editable == m_combo->isEditable() && m_combo->lineEdit())
        return;
    m_combo->setEditable(editable);
    if (QLineEdit* edit = m_combo->lineEdit()) {
        // Removing the completer keeps typed text from being completed from the items.
        m_combo->setCompleter(nullptr);
        WatchWidget(edit);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this] {
            if (OnChange)
                Invoke(this, [this] { OnChange(this); });
        });
    }
}

int TComboBox::ItemIndex() const {
    const int index = m_combo->currentIndex();
    // In an editable combo whose text no longer equals the current item's text, no item counts as
    // chosen.
    if (index >= 0 && m_combo->isEditable() && m_combo->itemText(index) != m_combo->currentText())
        return -1;
    return index;
}

void TComboBox::SetItemIndex(int index) {
    const QSignalBlocker block(m_combo);
    m_combo->setCurrentIndex(index >= 0 && index < m_combo->count() ? index : -1);
}

QString TComboBox::Text() const {
    return m_combo->currentText();
}

void TComboBox::SetText(const QString& text) {
    const QSignalBlocker block(m_combo);
    if (m_combo->isEditable())
        m_combo->setEditText(text);
    else
        m_combo->setCurrentIndex(m_combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

TListBox::TListBox(TComponent* owner) : TWinControl(owner), Items(new ListItems(m_list = new QListWidget)) {
    InitColor(clWindow);
    SetPeer(m_list, 121, 97);
    // The viewport, not the list itself, receives a scrolling view's mouse events.
    WatchWidget(m_list->viewport());
}

TListBox::~TListBox() {
    delete Items;
}

int TListBox::ItemIndex() const {
    return m_list->currentRow();
}

void TListBox::SetItemIndex(int index) {
    m_list->setCurrentRow(index >= 0 && index < m_list->count() ? index : -1);
}

void TListBox::ApplyColor() {
    SetRole(m_list, QPalette::Base, Color(), false);
    // Both the widget and its viewport get the colour, since the viewport paints the area behind
    // the items.
    SetRole(m_list->viewport(), QPalette::Base, Color(), false);
}

// ---- TEdit, TMaskEdit, TMemo ----------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner), m_edit(new QLineEdit) {
    SetPeer(m_edit, 121, 21);
    InitColor(clWindow);
    // The validator is a child of the edit and goes away with it; AcceptsTyped is virtual, so
    // TrEditNum's syntax rule applies here too.
    m_edit->setValidator(
        new TypingValidator([this](const QString& proposed) { return AcceptsTyped(proposed); }, m_edit));
    QObject::connect(m_edit, &QLineEdit::textChanged, m_edit, [this] {
        // Records the length after every change, whether made by typing or by code.
        m_acceptedLength = m_edit->text().size();
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
}

// With MaxLength 5 and "abcdefg" put there by code, typing an eighth character is refused but
// deleting down to 6 is allowed, and 6 then becomes the new limit.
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
    // The mask is split at ';': field 0 is the pattern and the first character of field 2 the
    // blank; field 1 is not read.
    const QStringList fields = mask.split(QLatin1Char(';'));
    QString qtMask;
    for (const QChar c : fields.value(0)) {
        // Both '0' and '9' become Qt's digit character, '!' is dropped and every other character
        // passes unchanged, so "!99/99;1;_" becomes "00/00;_".
        if (c == QLatin1Char('0') || c == QLatin1Char('9'))
            qtMask += QLatin1Char('0');  // an optional digit
        else if (c == QLatin1Char('!'))
            continue;
        else
            qtMask += c;
    }
    // With no third field, or an empty one, the blank is '_'.
    const QString blank = fields.size() > 2 && !fields[2].isEmpty() ? fields[2].left(1) : QStringLiteral("_");
    // An empty pattern removes any input mask.
    m_edit->setInputMask(qtMask.isEmpty() ? QString() : qtMask + QLatin1Char(';') + blank);
}

QString TMaskEdit::Text() const {
    // With a mask, displayText includes the mask's literal characters and blanks.
    return m_edit->inputMask().isEmpty() ? m_edit->text() : m_edit->displayText();
}

TMemo::TMemo(TComponent* owner) : TWinControl(owner), Lines(new MemoLines(m_memo = new QPlainTextEdit)) {
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // the original's WordWrap, on by default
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

// ---- Panels, boxes, bevels ------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    SetPeer(new PanelWidget(this), 185, 41);
    SetBevelOuter(bvRaised);
}

void TPanel::SetCaption(const QString& caption) {
    m_caption = caption;
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
    m_bevelOuter = bevel;
    auto* frame = static_cast<QFrame*>(Peer());
    if (bevel == bvNone) {
        frame->setFrameStyle(QFrame::NoFrame);
    } else {
        // A one-pixel Panel frame, raised or sunken.
        frame->setFrameStyle(QFrame::Panel | (bevel == bvRaised ? QFrame::Raised : QFrame::Sunken));
        frame->setLineWidth(1);
    }
    // The frame changes ClientRect, so aligned children are placed again.
    AlignControls();
}

TRect TPanel::ClientRect() const {
    const int inset = m_bevelOuter == bvNone ? 0 : 1;
    // A 100 by 40 panel with a bevel gives (1, 1, 99, 39); the max calls keep a very small panel
    // from getting an inverted rectangle.
    return TRect(inset, inset, std::max(Width() - inset, inset), std::max(Height() - inset, inset));
}

void TPanel::ApplyColor() {
    Invalidate();
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    SetPeer(new QGroupBox, 185, 105);
}

QString TGroupBox::Caption() const {
    return static_cast<QGroupBox*>(Peer())->title();
}

void TGroupBox::SetCaption(const QString& caption) {
    static_cast<QGroupBox*>(Peer())->setTitle(caption);
}

TRect TGroupBox::ClientRect() const {
    // The top inset is one font line, for the title, plus 2: with a 13-pixel line the client area
    // starts at (2, 15).
    const int top = QFontMetrics(Font->ToQFont()).height();
    return TRect(2, top + 2, std::max(Width() - 2, 2), std::max(Height() - 2, top + 2));
}

TBevel::TBevel(TComponent* owner) : TControl(owner) {
    SetPeer(new BevelWidget(this), 50, 50);
}

void TBevel::SetShape(TBevelShape shape) {
    m_shape = shape;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle style) {
    m_style = style;
    Invalidate();
}

// ---- TRadioGroup ----------------------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* owner)
    : TGroupBox(owner), Items(new TStringList([this] { Rebuild(); })) {}

TRadioGroup::~TRadioGroup() {
    delete Items;
}

void TRadioGroup::SetItemIndex(int index) {
    // An index out of range means no button is checked.
    m_itemIndex = index >= 0 && index < Items->Count() ? index : -1;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = static_cast<QRadioButton*>(m_buttons[i]);
        const QSignalBlocker block(button);
        // Exclusivity is switched off while setting, so a checked button can be cleared and -1
        // leaves all unchecked; the blocker keeps toggled from changing m_itemIndex meanwhile.
        button->setAutoExclusive(false);
        button->setChecked(int(i) == m_itemIndex);
        button->setAutoExclusive(true);
    }
}

// Runs on every change to Items through the string list's callback; the old buttons are deleted
// and new ones made as children of the peer.
void TRadioGroup::Rebuild() {
    for (QWidget* button : m_buttons)
        delete button;
    m_buttons.clear();
    for (int i = 0; i < Items->Count(); ++i) {
        auto* button = new QRadioButton(Items->Strings(i), Peer());
        WatchWidget(button);
        // Only the button being checked records its captured index, so unchecking the old one
        // changes nothing.
        QObject::connect(button, &QRadioButton::toggled, button, [this, i](bool on) {
            if (on)
                m_itemIndex = i;
        });
        button->show();
        m_buttons.push_back(button);
    }
    // The old index is applied again and drops to -1 if Items has become too short for it.
    SetItemIndex(m_itemIndex);
    Arrange();
}

void TRadioGroup::Arrange() {
    if (m_buttons.empty())
        return;
    const TRect r = ClientRect();
    // The client height is split evenly: 90 pixels for 3 buttons gives 30-pixel rows, each button
    // centred in its row at no more than its preferred height, 6 pixels in from the left.
    const int rowHeight = std::max(r.Height() / int(m_buttons.size()), 1);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const int h = std::min(m_buttons[i]->sizeHint().height(), rowHeight);
        m_buttons[i]->setGeometry(r.Left + 6, r.Top + int(i) * rowHeight + (rowHeight - h) / 2, r.Width() - 8,
                                  h);
    }
}

void TRadioGroup::BoundsChanged(bool sizeChanged) {
    TGroupBox::BoundsChanged(sizeChanged);
    if (sizeChanged)
        Arrange();
}

// ---- TImage ---------------------------------------------------------------------------------

void TPicture::LoadFromFile(const QString& fileName) {
    QImage image(fileName);
    // The picture keeps its old image when the file cannot be read.
    if (image.isNull())
        throw Exception(QStringLiteral("Cannot open picture \"%1\"").arg(fileName));
    m_image = image;
    if (m_onChange)
        m_onChange();
}

TImage::TImage(TComponent* owner)
    : TControl(owner), Picture(new TPicture([this] { Show(); })), m_label(new QLabel) {
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetPeer(m_label, 105, 105);
}

TImage::~TImage() {
    delete Picture;
}

void TImage::SetStretch(bool stretch) {
    m_stretch = stretch;
    Show();
}

void TImage::Show() {
    // Scaled contents stretch the pixmap to the label's size.
    m_label->setScaledContents(m_stretch);
    m_label->setPixmap(QPixmap::fromImage(Picture->Image()));
}

// ---- TPageControl, TTabSheet ----------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
    SetPeer(new QWidget, 0, 0);
}

TTabSheet::~TTabSheet() {
    // A destroyed sheet takes itself out of its page control.
    if (m_pageControl)
        m_pageControl->RemovePage(this);
}

void TTabSheet::SetCaption(const QString& caption) {
    m_caption = caption;
    if (m_pageControl)
        m_pageControl->TabBar()->setTabText(PageIndex(), caption);
}

void TTabSheet::SetParent(TWinControl* parent) {
    // A sheet leaves its old page control before it is reparented, and joins a new one only once
    // its peer has the new parent; re-parenting to the same control adds no second tab.
    if (m_pageControl && parent != m_pageControl)
        m_pageControl->RemovePage(this);
    TWinControl::SetParent(parent);
    if (auto* pages = dynamic_cast<TPageControl*>(parent))
        if (m_pageControl != pages)
            pages->AddPage(this);
}

int TTabSheet::PageIndex() const {
    if (!m_pageControl)
        return -1;
    const auto& pages = m_pageControl->m_pages;
    return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner), m_tabBar(nullptr) {
    auto* widget = new PageWidget(this);
    m_tabBar = new QTabBar(widget);
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    SetPeer(widget, 289, 193);
    WatchWidget(m_tabBar);
    // Only the user's tab changes reach this handler, since changes made by code block the tab
    // bar's signals; they set the active page, show it and run OnChange.
    QObject::connect(m_tabBar, &QTabBar::currentChanged, m_tabBar, [this](int index) {
        m_active = index;
        ShowActive();
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
    LayOutPages();
}

TPageControl::~TPageControl() {
    for (TTabSheet* page : m_pages)
        page->m_pageControl = nullptr;
}

void TPageControl::AddPage(TTabSheet* page) {
    page->m_pageControl = this;
    m_pages.push_back(page);
    {
        const QSignalBlocker block(m_tabBar);
        m_tabBar->addTab(page->Caption());
    }
    // The first page added becomes the active one.
    if (m_active < 0)
        SetActivePageIndex(0);
    LayOutPages();
    ShowActive();
}

void TPageControl::RemovePage(TTabSheet* page) {
    const int index = page->PageIndex();
    if (index < 0)
        return;
    m_pages.erase(m_pages.begin() + index);
    page->m_pageControl = nullptr;
    {
        const QSignalBlocker block(m_tabBar);
        m_tabBar->removeTab(index);
    }
    // After a removal the active page follows the tab bar's current index, limited to the last
    // page: removing the active last page of three makes page 1 active.
    m_active = m_pages.empty() ? -1 : std::min(m_tabBar->currentIndex(), int(m_pages.size()) - 1);
    ShowActive();
}

TTabSheet* TPageControl::ActivePage() const {
    return m_active >= 0 && m_active < PageCount() ? m_pages[size_t(m_active)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) {
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it != m_pages.end())
        SetActivePageIndex(int(it - m_pages.begin()));
}

int TPageControl::ActivePageIndex() const {
    return m_active;
}

void TPageControl::SetActivePageIndex(int index) {
    // An index out of range is ignored and the active page stays.
    if (index < 0 || index >= PageCount())
        return;
    m_active = index;
    {
        const QSignalBlocker block(m_tabBar);
        m_tabBar->setCurrentIndex(index);
    }
    ShowActive();
}

TRect TPageControl::PageRect() const {
    const int tabHeight = m_tabBar->sizeHint().height();
    // With a 20-pixel tab bar and a 200 by 150 control the page area is (2, 22, 198, 148).
    return TRect(2, tabHeight + 2, std::max(Width() - 2, 2), std::max(Height() - 2, tabHeight + 2));
}

void TPageControl::LayOutPages() {
    m_tabBar->setGeometry(0, 0, std::max(Width(), 0), m_tabBar->sizeHint().height());
    const TRect page = PageRect();
    for (TTabSheet* sheet : m_pages)
        sheet->SetBoundsRaw(page.Left, page.Top, page.Width(), page.Height());
    if (Peer())
        Peer()->update();
}

void TPageControl::ShowActive() {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (QWidget* peer = m_pages[i]->Peer())
            peer->setVisible(int(i) == m_active && m_pages[i]->Visible());
}

void TPageControl::BoundsChanged(bool sizeChanged) {
    // Pages are laid out before the base class handles the new bounds.
    if (sizeChanged)
        LayOutPages();
    TWinControl::BoundsChanged(sizeChanged);
}

// ---- Bars -----------------------------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner), m_bar(new QScrollBar(Qt::Horizontal)) {
    m_bar->setSingleStep(1);
    m_bar->setPageStep(1);
    SetPeer(m_bar, 121, 17);
    Apply();
    QObject::connect(m_bar, &QScrollBar::valueChanged, m_bar, [this](int value) {
        // Only a real change of value is recorded and reported through OnChange.
        if (value == m_position)
            return;
        m_position = value;
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
}

void TScrollBar::SetMin(int min) {
    // Min may not exceed Max and the property stays unchanged when it would; to move a 0 to 100
    // range to 200 to 300, Max has to be set before Min.
    if (min > m_max)
        throw EInvalidOperation(QStringLiteral("Scroll bar property out of range"));
    m_min = min;
    Apply();
}

void TScrollBar::SetMax(int max) {
    if (max < m_min)
        throw EInvalidOperation(QStringLiteral("Scroll bar property out of range"));
    m_max = max;
    Apply();
}

void TScrollBar::SetPosition(int position) {
    // The value is clamped into the range; the valueChanged handler then updates m_position.
    m_bar->setValue(std::clamp(position, m_min, m_max));
}

void TScrollBar::Apply() {
    // A range that cuts the position moves it, which the valueChanged handler reports.
    m_bar->setRange(m_min, m_max);
}

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner), m_bar(new QProgressBar) {
    m_bar->setTextVisible(false);
    SetPeer(m_bar, 150, 17);
    Apply();
}

void TProgressBar::SetMin(int min) {
    m_min = min;
    Apply();
}

void TProgressBar::SetMax(int max) {
    m_max = max;
    Apply();
}

void TProgressBar::SetPosition(int position) {
    // A Max below Min counts as Min: with Min 10, Max 5 and position 7 the position becomes 10.
    m_position = std::clamp(position, m_min, std::max(m_min, m_max));
    Apply();
}

void TProgressBar::Apply() {
    m_bar->setRange(m_min, std::max(m_min, m_max));
    m_bar->setValue(std::clamp(m_position, m_min, std::max(m_min, m_max)));
}

TGauge::TGauge(TComponent* owner) : TGraphicControl(owner) {}

int TGauge::PercentDone() const {
    // The span is taken in long long so a range covering all of int does not overflow; with 0 to
    // 200 and progress 50 the result is 25.
    const long long span = (long long)m_maxValue - m_minValue;
    if (span <= 0)
        return 0;
    return int(((long long)std::clamp(m_progress, m_minValue, m_maxValue) - m_minValue) * 100 / span);
}

void TGauge::SetProgress(int progress) {
    m_progress = progress;
    Invalidate();
}

void TGauge::SetMinValue(int value) {
    m_minValue = value;
    Invalidate();
}

void TGauge::SetMaxValue(int value) {
    m_maxValue = value;
    Invalidate();
}

void TGauge::SetForeColor(TColor color) {
    m_foreColor = color;
    Invalidate();
}

void TGauge::Paint() {
    const int w = Width();
    const int h = Height();
    Canvas->Brush->SetStyle(bsSolid);
    Canvas->Brush->SetColor(clWhite);
    Canvas->FillRect(TRect(0, 0, w, h));
    Canvas->Brush->SetColor(m_foreColor);
    // The filled part lies inside the one-pixel border: width 102 at 50% fills from x 1 to 51.
    Canvas->FillRect(TRect(1, 1, 1 + (w - 2) * PercentDone() / 100, h - 1));
    Canvas->Brush->SetColor(clBlack);
    Canvas->FrameRect(TRect(0, 0, w, h));
    const QString text = QStringLiteral("%1%").arg(PercentDone());
    Canvas->Brush->SetStyle(bsClear);
    Canvas->Font->SetColor(clGray);
    Canvas->TextOut((w - Canvas->TextWidth(text)) / 2, (h - Canvas->TextHeight(text)) / 2, text);
}

// ---- TStatusBar -----------------------------------------------------------------------------

void TStatusPanel::SetText(const QString& text) {
    // Setting an equal value skips the repaint.
    if (text == m_text)
        return;
    m_text = text;
    m_bar->Invalidate();
}

void TStatusPanel::SetWidth(int width) {
    if (width == m_width)
        return;
    m_width = width;
    m_bar->Invalidate();
}

TStatusPanel* TStatusPanels::Add() {
    m_panels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(m_bar)));
    m_bar->Invalidate();
    return m_panels.back().get();
}

TStatusPanel* TStatusPanels::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_panels[size_t(index)].get();
}

TStatusBar::TStatusBar(TComponent* owner)
    : TWinControl(owner), Panels(new TStatusPanels(this)), Canvas(new TCanvas) {
    SetPeer(new StatusWidget(this), 185, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() {
    // A status bar being destroyed stops being its form's hint bar.
    if (TForm* form = ParentForm())
        if (form->HintBar() == this)
            form->SetHintBar(nullptr);
    delete Panels;
    delete Canvas;
}

void TStatusBar::SetAutoHint(bool autoHint) {
    m_autoHint = autoHint;
    UpdateHintBar();
}

void TStatusBar::SetParent(TWinControl* parent) {
    // The bar leaves the old form's hint bar slot before reparenting; UpdateHintBar then attaches
    // it to the new form if AutoHint is set.
    if (TForm* form = ParentForm())
        if (form->HintBar() == this)
            form->SetHintBar(nullptr);
    TWinControl::SetParent(parent);
    UpdateHintBar();
}

void TStatusBar::UpdateHintBar() {
    TForm* form = ParentForm();
    if (!form)
        return;
    if (m_autoHint)
        form->SetHintBar(this);
    else if (form->HintBar() == this)
        form->SetHintBar(nullptr);
}

void TStatusBar::ShowHintText(const QString& text) {
    // Hints go to the first panel, and are dropped when there is none.
    if (Panels->Count() > 0)
        Panels->Items(0)->SetText(text);
}

TRect TStatusBar::PanelRect(int index) const {
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += Panels->Items(i)->Width();
    const bool last = index == Panels->Count() - 1;
    // Panels sit left to right by their widths, and the last one stretches to the bar's right
    // edge: widths 50, 80 and 30 in a 300-pixel bar put panel 2 from 130 to 300.
    const int right = last ? std::max(Width(), x) : x + Panels->Items(index)->Width();
    return TRect(x, 2, right, std::max(Height(), 2));
}

void TStatusBar::ApplyFont() {
    TWinControl::ApplyFont();
    // The canvas uses the control's font.
    Canvas->Font->Assign(*Font);
}

// ---- Menus ----------------------------------------------------------------------------------

namespace {
// Property name under which each action stores its item's pointer.
const char kItemProperty[] = "vclMenuItem";
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_action(new QAction(nullptr)) {
    m_action->setProperty(kItemProperty, QVariant::fromValue<void*>(this));
    // Restores the check mark Qt toggled, then leaves the click to Popup while a popup is running.
    QObject::connect(m_action, &QAction::triggered, m_action, [this] {
        if (m_action->isCheckable())
            m_action->setChecked(m_checked);  // only the handler changes Checked
        if (g_popupDepth > 0)
            return;
        Invoke(this, [this] { Click(); });
    });
    QObject::connect(m_action, &QAction::hovered, m_action, [this] {
        TComponent* menu = Menu();
        auto* form = dynamic_cast<TForm*>(menu ? menu->Owner() : nullptr);
        if (form && form->HintBar())
            form->HintBar()->ShowHintText(GetLongHint(m_hint));
    });
}

TMenuItem::~TMenuItem() {
    // Children are detached, and the item removes itself from its parent's list before freeing its
    // action and submenu.
    for (TMenuItem* child : m_items)
        child->m_parent = nullptr;
    if (m_parent) {
        auto& siblings = m_parent->m_items;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    delete m_action;
    delete m_subMenu;
}

TMenuItem* TMenuItem::FromAction(const QAction* action) {
    if (!action)
        return nullptr;
    const QVariant value = action->property(kItemProperty);
    return value.isValid() ? static_cast<TMenuItem*>(value.value<void*>()) : nullptr;
}

void TMenuItem::SetCaption(const QString& caption) {
    m_caption = caption;
    // A "-" caption makes the action a separator; its text is still set to the caption.
    m_action->setSeparator(caption == QLatin1String("-"));
    m_action->setText(caption);
}

void TMenuItem::SetEnabled(bool enabled) {
    m_enabled = enabled;
    m_action->setEnabled(enabled);
}

void TMenuItem::SetVisible(bool visible) {
    m_visible = visible;
    m_action->setVisible(visible);
}

void TMenuItem::SetChecked(bool checked) {
    m_checked = checked;
    if (checked)
        m_action->setCheckable(true);
    m_action->setChecked(checked);
}

QMenu* TMenuItem::SubMenu() {
    if (!m_subMenu) {
        m_subMenu = new QMenu;
        m_action->setMenu(m_subMenu);
    }
    return m_subMenu;
}

void TMenuItem::Add(TMenuItem* item) {
    item->m_parent = this;
    m_items.push_back(item);
    // Children of a main menu's root item go onto the bar, all others into their parent's submenu.
    if (auto* main = dynamic_cast<TMainMenu*>(m_menu); main && !m_parent)
        main->MenuBar()->addAction(item->m_action);
    else
        SubMenu()->addAction(item->m_action);
}

TComponent* TMenuItem::Menu() const {
    const TMenuItem* item = this;
    while (item->m_parent)
        item = item->m_parent;
    return item->m_menu;
}

void TMenuItem::Click() {
    if (OnClick)
        OnClick(this);
}

TMainMenu::TMainMenu(TComponent* owner)
    : TComponent(owner), Items(new TMenuItem(nullptr)), m_menuBar(new QMenuBar) {
    Items->m_menu = this;
    // Keeps the menu bar inside the form's window.
    m_menuBar->setNativeMenuBar(false);
}

TMainMenu::~TMainMenu() {
    delete Items;
    delete m_menuBar;
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), Items(new TMenuItem(nullptr)) {
    Items->m_menu = this;
}

TPopupMenu::~TPopupMenu() {
    delete Items;
}

QMenu* TPopupMenu::Menu() const {
    return Items->SubMenu();
}

void TPopupMenu::Popup(int x, int y) {
    if (OnPopup)
        Invoke(this, [this] { OnPopup(this); });
    ++g_popupDepth;
    // The dialog hook shows the popup at the given point and returns the chosen item, or nullptr
    // when none was chosen.
    TMenuItem* chosen = CurrentDialogHook()->Popup(this, TPoint(x, y));
    --g_popupDepth;
    if (chosen && chosen->Enabled())
        Invoke(chosen, [chosen] { chosen->Click(); });
}

}  // namespace vcl
