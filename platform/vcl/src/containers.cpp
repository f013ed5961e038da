/*
 * Implements panels, group boxes, bevels, radio groups and page controls. Panels and bevels are
 * drawn by their own widgets, which read the owning control's properties at paint time. A radio
 * group rebuilds its QRadioButtons from Items each time that list changes. A page control pairs a
 * QTabBar with its tab sheets. A sheet joins the control when it is parented to it and leaves when
 * it is reparented or destroyed. The control lays every page out at PageRect and shows only the
 * active one.
 */
#include "vcl/containers.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

#include "look.h"

namespace vcl {
namespace {

class PanelWidget : public QFrame {
public:
    explicit PanelWidget(TPanel* panel) : m_panel(panel) {}

protected:
    // The background is painted here, not filled by Qt: a panel is then no opaque child, and the
    // form under it still gets its paints (and OnPaint) as the original's does.
    void paintEvent(QPaintEvent* event) override {
        {
            // The painter is closed in its own scope before QFrame draws the frame, so two
            // painters are never active on the widget at once.
            QPainter p(this);
            p.fillRect(rect(), ToQColor(m_panel->Color()));
        }
        QFrame::paintEvent(event);
        // The caption is drawn last, centred in contentsRect, which excludes the frame line.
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
    // Mouse events pass through the bevel to whatever lies under it.
    explicit BevelWidget(TBevel* bevel) : m_bevel(bevel) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A lowered bevel draws the shadow line first and the light line second; a raised one
        // draws them the other way round.
        const bool sunken = m_bevel->Style() == bsLowered;
        const QRect r = rect();
        const QColor first = sunken ? kShadow : kLight;
        const QColor second = sunken ? kLight : kShadow;
        switch (m_bevel->Shape()) {
            case bsBox:
                DrawEdge(p, r, sunken);
                break;
            case bsFrame:
                // Two edges offset by one pixel with opposite sense give an etched frame.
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
        // The frame is drawn 2 pixels outside PageRect, matching the 2-pixel inset that PageRect
        // leaves.
        option.rect = QRect(page.Left - 2, page.Top - 2, page.Width() + 4, page.Height() + 4);
        option.shape = QTabBar::RoundedNorth;
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p, this);
    }

private:
    TPageControl* m_control;
};

}  // namespace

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
        frame->setFrameStyle(QFrame::Panel | (bevel == bvRaised ? QFrame::Raised : QFrame::Sunken));
        frame->setLineWidth(1);
    }
    // Realigns the children, since ClientRect depends on whether a bevel line is drawn.
    AlignControls();
}

TRect TPanel::ClientRect() const {
    // Leaves one pixel for the bevel line. The max calls keep the width and height at 0 or more
    // when the panel is smaller than its insets.
    const int inset = m_bevelOuter == bvNone ? 0 : 1;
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
    // Reserves one font line at the top for the title; with a font height of 13, the client area
    // starts at y = 15.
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
    // An index outside Items becomes -1, which leaves every button unchecked.
    m_itemIndex = index >= 0 && index < Items->Count() ? index : -1;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = static_cast<QRadioButton*>(m_buttons[i]);
        // Signals are blocked so that the toggled handler does not rewrite m_itemIndex.
        // Auto-exclusive is switched off for the call because Qt does not let an auto-exclusive
        // button be unchecked directly, which -1 and moving the check both need.
        const QSignalBlocker block(button);
        button->setAutoExclusive(false);
        button->setChecked(int(i) == m_itemIndex);
        button->setAutoExclusive(true);
    }
}

void TRadioGroup::Rebuild() {
    // Runs on every change to Items. It replaces all buttons, since a button's index is fixed in
    // its handler.
    for (QWidget* button : m_buttons)
        delete button;
    m_buttons.clear();
    for (int i = 0; i < Items->Count(); ++i) {
        auto* button = new QRadioButton(Items->Strings(i), Peer());
        WatchWidget(button);
        QObject::connect(button, &QRadioButton::toggled, button, [this, i](bool on) {
            // Only a button turning on records its index; the group raises no event here.
            if (on)
                m_itemIndex = i;
        });
        button->show();
        m_buttons.push_back(button);
    }
    // Reapplies the old index, which falls to -1 when Items has shrunk below it.
    SetItemIndex(m_itemIndex);
    Arrange();
}

void TRadioGroup::Arrange() {
    if (m_buttons.empty())
        return;
    const TRect r = ClientRect();
    // The buttons share the client height in equal rows, each centred vertically in its row. With
    // a height of 90, three buttons and a hint of 20, rows are 30 high and each button sits 5
    // pixels into its row.
    const int rowHeight = std::max(r.Height() / int(m_buttons.size()), 1);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const int h = std::min(m_buttons[i]->sizeHint().height(), rowHeight);
        m_buttons[i]->setGeometry(r.Left + 6, r.Top + int(i) * rowHeight + (rowHeight - h) / 2, r.Width() - 8,
                                  h);
    }
}

void TRadioGroup::BoundsChanged(bool sizeChanged) {
    // Only a change of size rearranges the buttons; a pure move keeps them.
    TGroupBox::BoundsChanged(sizeChanged);
    if (sizeChanged)
        Arrange();
}

// ---- TPageControl, TTabSheet ----------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
    SetPeer(new QWidget, 0, 0);
}

TTabSheet::~TTabSheet() {
    // A sheet destroyed while attached takes itself out of its page control's list and tab bar.
    if (m_pageControl)
        m_pageControl->RemovePage(this);
}

void TTabSheet::SetCaption(const QString& caption) {
    m_caption = caption;
    if (m_pageControl)
        m_pageControl->TabBar()->setTabText(PageIndex(), caption);
}

void TTabSheet::SetParent(TWinControl* parent) {
    // Leaves the old page control first, then joins the new one unless it is already one of its
    // pages, so a sheet is never listed twice.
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
    // Linear search in the owner's list; -1 when the sheet is not attached.
    return int(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner), m_tabBar(nullptr) {
    auto* widget = new PageWidget(this);
    m_tabBar = new QTabBar(widget);
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    SetPeer(widget, 289, 193);
    WatchWidget(m_tabBar);
    // The code here blocks the bar's signals whenever it changes tabs, so this handler runs for a
    // tab chosen on the bar itself.
    QObject::connect(m_tabBar, &QTabBar::currentChanged, m_tabBar, [this](int index) {
        m_active = index;
        ShowActive();
        if (OnChange)
            Invoke(this, [this] { OnChange(this); });
    });
    LayOutPages();
}

TPageControl::~TPageControl() {
    // Detaches the pages so that their later destruction or reparenting does not call back into
    // this control.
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
    // The first page added becomes active; later additions keep the current page.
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
    // The active index follows the bar after removal, capped at the last page; with no pages left
    // it is -1.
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
    // An index outside the pages is ignored, leaving the active page as it was.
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
    // The page area starts below the tab bar's preferred height.
    const int tabHeight = m_tabBar->sizeHint().height();
    return TRect(2, tabHeight + 2, std::max(Width() - 2, 2), std::max(Height() - 2, tabHeight + 2));
}

void TPageControl::LayOutPages() {
    m_tabBar->setGeometry(0, 0, std::max(Width(), 0), m_tabBar->sizeHint().height());
    const TRect page = PageRect();
    // Every sheet gets the same bounds, whether it is shown or not.
    for (TTabSheet* sheet : m_pages)
        sheet->SetBoundsRaw(page.Left, page.Top, page.Width(), page.Height());
    if (Peer())
        Peer()->update();
}

void TPageControl::ShowActive() {
    // Only the active sheet is shown, and only if its own Visible is set; every other sheet is
    // hidden.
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

}  // namespace vcl
