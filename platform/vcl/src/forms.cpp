/*
 * Builds the control tree, forms and application object on top of Qt widgets. Each TControl is
 * paired with a peer QWidget that carries a property pointing back to it; PeerFilter sends the
 * peer's events to PeerEvent, which turns mouse input into OnMouseDown, OnClick and similar
 * handlers. Every handler runs through Invoke, which counts nesting depth, routes exceptions to
 * Application->HandleException (deferred while painting) and then lets the innermost modal form
 * end. TWinControl keeps its children and lays out the aligned ones; TForm owns a FormWindow with
 * a menu bar and client area, runs ShowModal as a nested event loop and receives registry
 * messages. TApplication tracks the main form, timers and the modal stack, and ApplicationScope
 * sets up Qt's style, palette, font and event filter before creating it.
 */
#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

#include "message_event.h"
#include "peers.h"
#include "vcl/classes.h"
#include "vcl/dialogs.h"

namespace vcl {

// The single TApplication: its constructor sets this and its destructor clears it, so code that
// can run before or after it checks for null.
TApplication* Application = nullptr;

namespace {

// How many handlers run inside each other; a modal form's loop ends only when control is back at
// the level its ShowModal runs on.
int g_handlerDepth = 0;
// Paints in progress: align passes and exception reports wait until they are over.
int g_paintDepth = 0;
// Peers whose AlignControls was asked for during a paint. QPointer lets a widget destroyed in the
// meantime be skipped.
std::vector<QPointer<QWidget>> g_deferredAlign;
// Keeps the queued flushes to one zero-delay timer for each batch of deferred aligns.
bool g_flushQueued = false;
// Called once for each ShowModal, from a zero timer, after its loop has started.
std::function<void(TForm*)> g_modalObserver;
// Counts registry messages delivered to any form; it is read through DeliveredCount.
long g_delivered = 0;

// The name of the property that holds a widget's TControl pointer.
const char kControlProperty[] = "vclControl";

void QueueFlush();

// An exception raised during a paint is kept as an exception_ptr and rethrown from a zero timer,
// so HandleException and its message box run after the paint has returned. If Application is gone
// by then, the error is dropped.
void ReportLater(TObject* sender, std::exception_ptr error) {
    QTimer::singleShot(0, qApp, [sender, error] {
        if (!Application)
            return;
        try {
            std::rethrow_exception(error);
        } catch (...) {
            Application->HandleException(sender);
        }
    });
}

void CheckModalEnd();

// Swapping first means that aligns requested while this flush runs go into a fresh list and a new
// flush. Widgets that are gone or carry no TWinControl are skipped, and a peer listed twice is
// aligned twice.
void FlushDeferred() {
    g_flushQueued = false;
    std::vector<QPointer<QWidget>> pending;
    pending.swap(g_deferredAlign);
    for (const QPointer<QWidget>& peer : pending) {
        if (!peer)
            continue;
        if (auto* control = dynamic_cast<TWinControl*>(TControl::FromWidget(peer.data())))
            control->AlignControls();
    }
}

// Repeated calls before the flush runs queue nothing more.
void QueueFlush() {
    if (g_flushQueued)
        return;
    g_flushQueued = true;
    QTimer::singleShot(0, qApp, [] { FlushDeferred(); });
}

// Mouse events a child did not take travel on to its parents as new events; one user action is
// handled by the innermost control only. An event from the window system comes first to the
// top-level window (its QWindow, which belongs to no control) and only then, as a copy, to the
// widget under the pointer: it counts as seen only where a control met it.
struct MouseKey {
    // For wheel events this holds the vertical delta instead of a button.
    int type = 0;
    ulong timestamp = 0;
    QPoint global;
    int button = 0;
    bool operator==(const MouseKey& o) const {
        return type == o.type && timestamp == o.timestamp && global == o.global && button == o.button;
    }
};

// Compares only with the last key seen, so an event that differs from it in any field counts as
// new; the same copy seen again returns false.
bool FirstSight(MouseKey& last, const MouseKey& key) {
    if (last == key)
        return false;
    last = key;
    return true;
}

// Any other button, including NoButton on a move, maps to mbLeft.
TMouseButton ToButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::RightButton:
            return mbRight;
        case Qt::MiddleButton:
            return mbMiddle;
        default:
            return mbLeft;
    }
}

// Example: Ctrl held while the left button is down gives ssCtrl|ssLeft; isDouble adds ssDouble for
// a double-click.
TShiftState ToShift(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool isDouble = false) {
    unsigned bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= ssShift;
    if (modifiers & Qt::AltModifier)
        bits |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        bits |= ssCtrl;
    if (buttons & Qt::LeftButton)
        bits |= ssLeft;
    if (buttons & Qt::RightButton)
        bits |= ssRight;
    if (buttons & Qt::MiddleButton)
        bits |= ssMiddle;
    if (isDouble)
        bits |= ssDouble;
    return TShiftState(bits);
}

// The control a widget belongs to: the widget's own or its nearest parent's.
TControl* ControlOf(QObject* object) {
    // Walks widget parents until one carries the control property. An object that is not a widget
    // stops the walk after itself.
    for (QObject* o = object; o; o = o->isWidgetType() ? static_cast<QWidget*>(o)->parentWidget() : nullptr)
        if (TControl* control = TControl::FromWidget(o))
            return control;
    return nullptr;
}

// Shows the part of the hint after '|' in the form's hint bar, if the form has one.
void ShowHintOf(TControl* control) {
    TForm* form = control ? control->ParentForm() : nullptr;
    if (form && form->HintBar())
        form->HintBar()->ShowHintText(GetLongHint(control->Hint()));
}

// Application-wide: hints to the status bar, tool tips, the form's mouse wheel.
class AppFilter : public QObject {
public:
    // Installed on qApp, so it sees every event in the application before the target widget does.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Enter:
                ShowHintOf(ControlOf(watched));
                break;
            case QEvent::MouseMove: {
                TControl* control = ControlOf(watched);
                if (!control)
                    break;
                auto* mouse = static_cast<QMouseEvent*>(event);
                MouseKey key{event->type(), mouse->timestamp(), mouse->globalPos(), 0};
                // The hint bar changes only when the pointer first moves over a different
                // control's peer, which keeps one move's copies and moves within a control from
                // rewriting it.
                if (FirstSight(m_lastMove, key) && control->Peer() != m_hinted.data()) {
                    ShowHintOf(control);
                    m_hinted = control->Peer();
                }
                break;
            }
            // Tool-tip events are always consumed here. The short hint shows only when HintShown
            // is true and the hint is non-empty; otherwise any tip is hidden.
            case QEvent::ToolTip: {
                TControl* control = ControlOf(watched);
                const QString tip = control ? GetShortHint(control->Hint()) : QString();
                if (control && control->HintShown() && !tip.isEmpty())
                    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip,
                                       static_cast<QWidget*>(watched));
                else
                    QToolTip::hideText();
                return true;
            }
            case QEvent::Wheel:
                return FormWheel(watched, static_cast<QWheelEvent*>(event));
            default:
                break;
        }
        return false;
    }

private:
    // A wheel turn over any control goes first to its form's OnMouseWheel. The return value is the
    // handler's handled flag, so Qt scrolls as usual unless the handler set it. Copies of the same
    // wheel event are ignored.
    bool FormWheel(QObject* watched, QWheelEvent* wheel) {
        TControl* control = ControlOf(watched);
        if (!control)
            return false;
        MouseKey key{QEvent::Wheel, wheel->timestamp(), wheel->globalPosition().toPoint(),
                     wheel->angleDelta().y()};
        if (!FirstSight(m_lastWheel, key))
            return false;
        TForm* form = control->ParentForm();
        if (!form || !form->OnMouseWheel)
            return false;
        bool handled = false;
        // The handler receives screen coordinates, not client ones.
        const TPoint at(wheel->globalPosition().toPoint().x(), wheel->globalPosition().toPoint().y());
        Invoke(form, [&] {
            form->OnMouseWheel(form, ToShift(wheel->modifiers(), wheel->buttons()), wheel->angleDelta().y(),
                               at, handled);
        });
        return handled;
    }

    MouseKey m_lastMove;
    MouseKey m_lastWheel;
    QPointer<QWidget> m_hinted;
};

}  // namespace

// ---- Peer widgets ---------------------------------------------------------------------------

PeerFilter& PeerFilter::Instance() {
    // Allocated once and never deleted, so every peer can keep the filter installed until the
    // process ends.
    static PeerFilter* filter = new PeerFilter;
    return *filter;
}

bool PeerFilter::eventFilter(QObject* watched, QEvent* event) {
    // Only widgets tagged with a control are handled; for all others the event passes on
    // untouched.
    if (TControl* control = TControl::FromWidget(watched))
        return control->PeerEvent(watched, event);
    return false;
}

// The form's top-level window, with an optional menu bar above a ClientArea that holds the form's
// controls.
FormWindow::FormWindow(TForm* form)
    : QWidget(nullptr, Qt::Window), m_form(form), m_client(new ClientArea(form, this)) {}

void FormWindow::SetMenuBar(QMenuBar* bar) {
    m_menuBar = bar;
    if (bar) {
        bar->setParent(this);
        bar->show();
    }
    PlaceChildren();
}

void FormWindow::PlaceChildren() {
    int top = 0;
    // The bar is placed only while it is still parented here; SetMenu detaches an old bar before
    // replacing it.
    if (m_menuBar && m_menuBar->parentWidget() == this) {
        top = m_menuBarHeight;
        m_menuBar->setGeometry(0, 0, width(), m_menuBarHeight);
    }
    // Example: a window 240 high with a 22-pixel menu bar gets its client at y 22 and 218 high;
    // the height never goes below 0.
    m_client->setGeometry(0, top, width(), std::max(height() - top, 0));
}

bool FormWindow::event(QEvent* event) {
    // Registry messages arrive as custom events and go to the form's DeliverMessage.
    if (event->type() == WindowRegistry::EventType()) {
        m_form->DeliverMessage(static_cast<MessageEvent*>(event)->Message());
        return true;
    }
    return QWidget::event(event);
}

void FormWindow::closeEvent(QCloseEvent* event) {
    // The frame's close button never closes the window itself; the form decides through Close and
    // CloseQuery.
    event->ignore();
    m_form->CloseFromFrame();
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
    // Only a key the form did not use (Enter or Escape) falls through to Qt's default.
    if (!m_form->KeyPressed(event->key()))
        QWidget::keyPressEvent(event);
}

bool FormWindow::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab follow the form's own tab chain instead of Qt's focus chain.
    return m_form->FocusNext(next);
}

void FormWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceChildren();
    // After the children are placed, the new client size is reported, so resizing by the user
    // reaches the form.
    m_form->ClientResized(m_client->width(), m_client->height());
}

ClientArea::ClientArea(TForm* form, QWidget* parent) : QWidget(parent), m_form(form) {}

void ClientArea::paintEvent(QPaintEvent*) {
    m_form->PaintClient(this);
}

GraphicWidget::GraphicWidget(TGraphicControl* control) : m_control(control) {}

void GraphicWidget::paintEvent(QPaintEvent*) {
    // Draws the image that the control's Paint produced, at the widget's top left.
    const QImage& picture = m_control->PaintPicture();
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

// ---- Boundary -------------------------------------------------------------------------------

bool Invoke(TObject* sender, const std::function<void()>& handler) {
    // Handlers must run on the GUI thread.
    Q_ASSERT(!qApp || QThread::currentThread() == qApp->thread());
    bool ok = true;
    // The depth is counted around the handler, so SetModalResult and EndModalIfDone can tell
    // whether control is back at a modal loop's own level.
    ++g_handlerDepth;
    try {
        handler();
    } catch (...) {
        ok = false;
        // During a paint the report is deferred, so the error box is not opened from inside a
        // paint.
        if (g_paintDepth > 0)
            ReportLater(sender, std::current_exception());
        else if (Application)
            Application->HandleException(sender);
    }
    --g_handlerDepth;
    // After every handler the innermost modal form checks whether it can end now.
    CheckModalEnd();
    // False tells the caller that the handler threw.
    return ok;
}

namespace {

// AddModal pushes forms as they start, so the back of ModalForms is the innermost loop.
void CheckModalEnd() {
    // Only the innermost modal form can be ending.
    if (Application && !Application->ModalForms().empty())
        Application->ModalForms().back()->EndModalIfDone();
}

}  // namespace

// Example: "Save|Saves the file" gives "Save"; a hint without '|' is returned whole.
QString GetShortHint(const QString& hint) {
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

// Example: "Save|Saves the file" gives "Saves the file"; without '|' the whole hint is returned
// here too.
QString GetLongHint(const QString& hint) {
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner), Font(new TFont) {
    // A font change made by code switches ParentFont off, unless it is SyncParentFont copying the
    // parent's font.
    Font->OnChange = [this] {
        if (!m_syncingFont)
            m_parentFont = false;
        ApplyFont();
    };
}

// Owned components go first, then the control leaves its parent, then the peer is deleted, which
// takes its child widgets with it.
TControl::~TControl() {
    DestroyComponents();
    if (m_parent)
        m_parent->RemoveControl(this);
    m_parent = nullptr;
    delete m_peer.data();
    delete Font;
}

TControl* TControl::FromWidget(const QObject* widget) {
    if (!widget)
        return nullptr;
    // The property holds a raw pointer; objects without the property give null.
    const QVariant value = widget->property(kControlProperty);
    return value.isValid() ? static_cast<TControl*>(value.value<void*>()) : nullptr;
}

// Tags the peer, routes its events through PeerFilter and turns on mouse tracking, so moves
// without a button pressed reach OnMouseMove. It then applies this control's bounds, font and
// visibility; a control without a parent stays hidden.
void TControl::SetPeer(QWidget* peer, int width, int height) {
    m_peer = peer;
    peer->setProperty(kControlProperty, QVariant::fromValue<void*>(this));
    peer->installEventFilter(&PeerFilter::Instance());
    peer->setMouseTracking(true);
    m_width = width;
    m_height = height;
    peer->setGeometry(m_left, m_top, m_width, m_height);
    peer->setFont(Font->ToQFont());
    ApplyVisibility();
}

// An extra widget, such as a viewport or client area, whose events go to this control's PeerEvent.
void TControl::WatchWidget(QWidget* widget) {
    widget->setProperty(kControlProperty, QVariant::fromValue<void*>(this));
    widget->installEventFilter(&PeerFilter::Instance());
    widget->setMouseTracking(true);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == m_parent)
        return;
    TWinControl* old = m_parent;
    if (old)
        old->RemoveControl(this);
    m_parent = parent;
    if (m_peer) {
        // The peer goes into the parent's client widget, which for a form is the ClientArea below
        // the menu bar.
        m_peer->setParent(parent ? parent->ClientWidget() : nullptr);
        m_peer->setGeometry(m_left, m_top, m_width, m_height);
        ApplyVisibility();
    }
    if (parent) {
        parent->InsertControl(this);
        // The control is inserted before syncing, so a ParentFont control takes its new parent's
        // font at once.
        SyncParentFont();
    }
    // An aligned control that moves between parents re-lays out both of them.
    if (m_align != alNone) {
        if (old)
            old->AlignControls();
        if (parent)
            parent->AlignControls();
    }
}

void TControl::ApplyVisibility() {
    if (!m_peer)
        return;
    // A peer without a parent is kept hidden, since shown on its own it would become a top-level
    // window.
    if (!m_parent)
        m_peer->hide();
    else
        m_peer->setVisible(m_visible);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Only a change of size realigns the parent, and only for an aligned, visible control with a
    // parent; a move alone does not.
    const bool sizeChanged = std::max(width, 0) != m_width || std::max(height, 0) != m_height;
    SetBoundsRaw(left, top, width, height);
    if (sizeChanged && m_align != alNone && m_parent && m_visible)
        m_parent->AlignControls();
}

// Sets the bounds without asking the parent to realign, which is how AlignControls places children
// without recursing. Negative sizes become 0, and BoundsChanged is told whether the size changed.
void TControl::SetBoundsRaw(int left, int top, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool sizeChanged = width != m_width || height != m_height;
    const bool moved = left != m_left || top != m_top;
    if (!sizeChanged && !moved)
        return;
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    if (m_peer)
        m_peer->setGeometry(m_left, m_top, m_width, m_height);
    BoundsChanged(sizeChanged);
}

void TControl::BoundsChanged(bool) {}

void TControl::SetVisible(bool visible) {
    if (visible == m_visible)
        return;
    m_visible = visible;
    ApplyVisibility();
    if (m_align != alNone && m_parent)
        m_parent->AlignControls();
}

void TControl::SetEnabled(bool enabled) {
    m_enabled = enabled;
    if (m_peer)
        m_peer->setEnabled(enabled);
}

void TControl::SetAlign(TAlign align) {
    if (align == m_align)
        return;
    m_align = align;
    if (m_parent)
        m_parent->AlignControls();
}

void TControl::SetShowHint(bool show) {
    m_showHint = show;
    m_parentShowHint = false;
}

// Follows the parent chain while ParentShowHint is on; SetShowHint breaks that chain for this
// control.
bool TControl::HintShown() const {
    if (m_parentShowHint && m_parent)
        return m_parent->HintShown();
    return m_showHint;
}

void TControl::SetParentFont(bool parent) {
    m_parentFont = parent;
    SyncParentFont();
}

void TControl::SyncParentFont() {
    if (!m_parentFont || !m_parent)
        return;
    // The flag keeps the OnChange that Assign fires from switching ParentFont off.
    m_syncingFont = true;
    Font->Assign(*m_parent->Font);
    m_syncingFont = false;
}

void TControl::ApplyFont() {
    if (m_peer)
        m_peer->setFont(Font->ToQFont());
}

void TControl::SetColor(TColor color) {
    m_color = color;
    m_colorSet = true;
    ApplyColor();
}

void TControl::ApplyColor() {}

void TControl::Repaint() {
    if (m_peer)
        m_peer->repaint();
}

void TControl::Invalidate() {
    if (m_peer)
        m_peer->update();
}

// A windowed control maps through its client widget (a form's client area below the menu bar); any
// other control maps through its peer. Without a widget the point is returned unchanged.
TPoint TControl::ScreenToClient(const TPoint& point) const {
    const TWinControl* win = dynamic_cast<const TWinControl*>(this);
    const QWidget* widget = win ? win->ClientWidget() : Peer();
    if (!widget)
        return point;
    const QPoint local = widget->mapFromGlobal(QPoint(point.X, point.Y));
    return TPoint(local.x(), local.y());
}

TPoint TControl::ClientToScreen(const TPoint& point) const {
    const TWinControl* win = dynamic_cast<const TWinControl*>(this);
    const QWidget* widget = win ? win->ClientWidget() : Peer();
    if (!widget)
        return point;
    const QPoint global = widget->mapToGlobal(QPoint(point.X, point.Y));
    return TPoint(global.x(), global.y());
}

TForm* TControl::ParentForm() const {
    const TControl* control = this;
    while (control) {
        if (auto* form = dynamic_cast<TForm*>(const_cast<TControl*>(control)))
            return form;
        control = control->m_parent;
    }
    return nullptr;
}

// True only when this control and each of its parents are visible and enabled, and the chain ends
// in a form.
bool TControl::CanBeUsed() const {
    for (const TControl* c = this; c; c = c->m_parent)
        if (!c->m_visible || !c->m_enabled)
            return false;
    const TForm* form = ParentForm();
    return form != nullptr;
}

void TControl::OpenPopup(const TPoint& screenPoint) {
    if (m_popupMenu)
        m_popupMenu->Popup(screenPoint.X, screenPoint.Y);
}

bool TControl::PeerEvent(QObject* watched, QEvent* event) {
    // A single static shared by all controls, so one Qt event that reaches a child and then its
    // parents is handled only by the first control to see it.
    static MouseKey lastMouse;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            break;
        default:
            return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (!FirstSight(lastMouse,
                    MouseKey{event->type(), mouse->timestamp(), mouse->globalPos(), int(mouse->button())}))
        return false;
    QPoint at = mouse->pos();
    // When the watched object is a watched child such as a viewport, the position is mapped into
    // the peer's coordinates.
    if (watched != m_peer.data() && watched->isWidgetType() && m_peer)
        at = static_cast<QWidget*>(watched)->mapTo(m_peer.data(), at);
    const TMouseButton button = ToButton(mouse->button());
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const TShiftState shift = ToShift(mouse->modifiers(), mouse->buttons());
            if (OnMouseDown)
                Invoke(this, [&] { OnMouseDown(this, button, shift, at.x(), at.y()); });
            if (mouse->button() == Qt::LeftButton)
                m_leftPressed = true;
            // A right press opens the popup menu after OnMouseDown has run.
            if (mouse->button() == Qt::RightButton && m_popupMenu)
                OpenPopup(TPoint(mouse->globalPos().x(), mouse->globalPos().y()));
            break;
        }
        case QEvent::MouseButtonRelease: {
            const TShiftState shift = ToShift(mouse->modifiers(), mouse->buttons());
            if (OnMouseUp)
                Invoke(this, [&] { OnMouseUp(this, button, shift, at.x(), at.y()); });
            // A click needs a left press and a left release on this control, with the release
            // inside its bounds. Example: with a width of 75, a release at x 80 gives no OnClick.
            const bool click = mouse->button() == Qt::LeftButton && m_leftPressed;
            if (mouse->button() == Qt::LeftButton)
                m_leftPressed = false;
            // Controls whose peer raises OnClick itself (ClicksFromPeer) are skipped here, so they
            // get one click and not two.
            if (click && !ClicksFromPeer() && at.x() >= 0 && at.y() >= 0 && at.x() < m_width &&
                at.y() < m_height && OnClick)
                Invoke(this, [&] { OnClick(this); });
            break;
        }
        case QEvent::MouseButtonDblClick: {
            // Qt sends a double-click in place of the second press, so it is reported as
            // OnDblClick followed by an OnMouseDown that carries ssDouble.
            const TShiftState shift = ToShift(mouse->modifiers(), mouse->buttons(), true);
            if (!ClicksFromPeer() && OnDblClick)
                Invoke(this, [&] { OnDblClick(this); });
            if (OnMouseDown)
                Invoke(this, [&] { OnMouseDown(this, button, shift, at.x(), at.y()); });
            if (mouse->button() == Qt::LeftButton)
                m_leftPressed = true;
            break;
        }
        case QEvent::MouseMove:
            if (OnMouseMove) {
                const TShiftState shift = ToShift(mouse->modifiers(), mouse->buttons());
                Invoke(this, [&] { OnMouseMove(this, shift, at.x(), at.y()); });
            }
            break;
        default:
            break;
    }
    // Always false: Qt still processes every mouse event after the handlers have run.
    return false;
}

// ---- TWinControl ----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    DestroyComponents();
    // Children owned elsewhere lose their parent; their peers go with ours.
    for (TControl* child : m_controls)
        child->m_parent = nullptr;
    m_controls.clear();
}

void TWinControl::InsertControl(TControl* control) {
    m_controls.push_back(control);
}

void TWinControl::RemoveControl(TControl* control) {
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
}

// A change of size re-lays out the aligned children.
void TWinControl::BoundsChanged(bool sizeChanged) {
    if (sizeChanged)
        AlignControls();
}

void TWinControl::ApplyFont() {
    TControl::ApplyFont();
    // A font change is passed on to each child that uses ParentFont.
    for (TControl* child : m_controls)
        child->SyncParentFont();
}

void TWinControl::AlignControls() {
    // During a paint, aligning waits until the queued flush runs after the paint.
    if (g_paintDepth > 0) {
        g_deferredAlign.push_back(Peer());
        QueueFlush();
        return;
    }
    // A nested call while this control is aligning only asks for one more full pass.
    if (m_aligning) {
        m_alignAgain = true;
        return;
    }
    m_aligning = true;
    do {
        m_alignAgain = false;
        TRect r = ClientRect();
        // A copy of the child list is walked, so changes made to the list during the pass do not
        // disturb it.
        const std::vector<TControl*> children = m_controls;
        // Each kind takes a strip off the remaining rectangle in this order. Example: on a 320x240
        // client with an alTop of height 30, an alLeft of width 100 and an alClient, the top goes
        // to (0,0,320,30), the left to (0,30,100,210) and the client to (100,30,220,210).
        for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
            for (TControl* c : children) {
                if (c->m_align != kind || !c->m_visible)
                    continue;
                switch (kind) {
                    case alTop:
                        c->SetBoundsRaw(r.Left, r.Top, r.Width(), c->m_height);
                        // The clamp keeps the remaining rectangle from inverting when the children
                        // need more room than there is.
                        r.Top = std::min(r.Top + c->m_height, r.Bottom);
                        break;
                    case alBottom:
                        c->SetBoundsRaw(r.Left, r.Bottom - c->m_height, r.Width(), c->m_height);
                        r.Bottom = std::max(r.Bottom - c->m_height, r.Top);
                        break;
                    case alLeft:
                        c->SetBoundsRaw(r.Left, r.Top, c->m_width, r.Height());
                        r.Left = std::min(r.Left + c->m_width, r.Right);
                        break;
                    case alRight:
                        c->SetBoundsRaw(r.Right - c->m_width, r.Top, c->m_width, r.Height());
                        r.Right = std::max(r.Right - c->m_width, r.Left);
                        break;
                    case alClient:
                        c->SetBoundsRaw(r.Left, r.Top, r.Width(), r.Height());
                        break;
                    default:
                        break;
                }
            }
        }
    } while (m_alignAgain);
    m_aligning = false;
}

void TWinControl::SetFocus() {
    if (Peer())
        Peer()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const {
    // The window's focus widget: also right for a window the system has not activated yet.
    const QWidget* focus = Peer() ? Peer()->window()->focusWidget() : nullptr;
    // Focus inside any descendant of the peer also counts.
    return focus && (focus == Peer() || Peer()->isAncestorOf(focus));
}

// Depth-first: the windowed children in TabOrder, each followed by its own chain.
void TWinControl::AppendTabChain(std::vector<TWinControl*>& chain) const {
    std::vector<TWinControl*> windowed;
    for (TControl* c : m_controls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            windowed.push_back(w);
    // A negative TabOrder sorts after all the others, and the stable sort keeps insertion order
    // among equal values.
    std::stable_sort(windowed.begin(), windowed.end(), [](const TWinControl* a, const TWinControl* b) {
        const int ta = a->m_tabOrder < 0 ? 1 << 30 : a->m_tabOrder;
        const int tb = b->m_tabOrder < 0 ? 1 << 30 : b->m_tabOrder;
        return ta < tb;
    });
    for (TWinControl* w : windowed) {
        chain.push_back(w);
        w->AppendTabChain(chain);
    }
}

// ---- TGraphicControl ------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), Canvas(new TCanvas) {
    SetPeer(new GraphicWidget(this), 100, 100);
}

TGraphicControl::~TGraphicControl() {
    delete Canvas;
}

// The picture persists between paints. On a change of size, a new image filled with the parent's
// colour gets the old picture copied into its top left, so earlier drawing survives. Paint then
// draws onto it through Canvas.
const QImage& TGraphicControl::PaintPicture() {
    if (m_picture.width() != Width() || m_picture.height() != Height()) {
        QImage resized(std::max(Width(), 0), std::max(Height(), 0), QImage::Format_RGB32);
        resized.fill(ToQColor(Parent() ? Parent()->Color() : clBtnFace));
        if (!m_picture.isNull()) {
            QPainter painter(&resized);
            painter.drawImage(0, 0, m_picture);
        }
        m_picture = resized;
    }
    Canvas->Font->Assign(*Font);
    Canvas->SetTarget(&m_picture);
    ++g_paintDepth;
    Invoke(this, [this] { Paint(); });
    --g_paintDepth;
    return m_picture;
}

// ---- TForm ----------------------------------------------------------------------------------

namespace {

// A form's peer is always the FormWindow that its constructor created.
FormWindow* WindowOf(const TForm* form) {
    return static_cast<FormWindow*>(form->Peer());
}

}  // namespace

void TForm::SetModalObserver(std::function<void(TForm*)> observer) {
    g_modalObserver = std::move(observer);
}

// Registers the window under windowClass and keeps the handle for Unregister. Canvas reads come
// from a grab of the client area.
TForm::TForm(TComponent* owner, const QString& windowClass)
    : TWinControl(owner), Canvas(new TCanvas), m_windowClass(windowClass) {
    auto* window = new FormWindow(this);
    // A form starts hidden; Show or ShowModal makes it visible.
    m_visible = false;
    SetPeer(window, 320, 240);
    m_clientWidth = 320;
    m_clientHeight = 240;
    WatchWidget(window->Client());
    window->setAutoFillBackground(false);
    m_color = clBtnFace;
    m_handle = WindowRegistry::Process().Register(m_windowClass, window);
    Canvas->SetSource([this] {
        QWidget* client = ClientWidget();
        return client ? client->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
    ApplyWindowSize();
}

// Unregisters first so no more messages arrive, detaches the menu bar so it is not deleted with
// the window, and leaves any modal loop still running.
TForm::~TForm() {
    WindowRegistry::Process().Unregister(m_handle);
    if (m_menu)
        SetMenu(nullptr);
    if (m_modalLoop)
        m_modalLoop->exit();
    if (Application)
        Application->RemoveModal(this);
    DestroyComponents();
    delete Canvas;
}

QWidget* TForm::ClientWidget() const {
    FormWindow* window = WindowOf(this);
    return window ? window->Client() : nullptr;
}

void TForm::SetCaption(const QString& caption) {
    m_caption = caption;
    if (Peer())
        Peer()->setWindowTitle(caption);
}

int TForm::MenuBarHeight() const {
    if (!m_menu || !m_menu->MenuBar())
        return 0;
    return m_menu->MenuBar()->sizeHint().height();
}

// Width and Height are derived from the client size plus the menu bar. Example: a 320x240 client
// under a 22-pixel bar gives 320x262. Fixed border styles lock that size; sizeable ones clear the
// limits and resize.
void TForm::ApplyWindowSize() {
    FormWindow* window = WindowOf(this);
    if (!window)
        return;
    const int menuHeight = MenuBarHeight();
    window->SetMenuBarHeight(menuHeight);
    m_width = m_clientWidth;
    m_height = m_clientHeight + menuHeight;
    if (m_borderStyle == bsDialog || m_borderStyle == bsSingle || m_borderStyle == bsToolWindow)
        window->setFixedSize(m_width, m_height);
    else {
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(m_width, m_height);
    }
    window->PlaceChildren();
}

void TForm::SetClientWidth(int width) {
    width = std::max(width, 0);
    if (width == m_clientWidth)
        return;
    m_clientWidth = width;
    ApplyWindowSize();
    AlignControls();
}

void TForm::SetClientHeight(int height) {
    height = std::max(height, 0);
    if (height == m_clientHeight)
        return;
    m_clientHeight = height;
    ApplyWindowSize();
    AlignControls();
}

// The given height includes the menu bar. Example: 400x300 with a 22-pixel bar gives a 400x278
// client.
void TForm::SetBounds(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    if (Peer())
        Peer()->move(left, top);
    const int menuHeight = MenuBarHeight();
    const bool changed =
        std::max(width, 0) != m_clientWidth || std::max(height - menuHeight, 0) != m_clientHeight;
    m_clientWidth = std::max(width, 0);
    m_clientHeight = std::max(height - menuHeight, 0);
    if (changed) {
        ApplyWindowSize();
        AlignControls();
    }
}

void TForm::ClientResized(int width, int height) {
    // Only a size the user gave the window; the sizes we set ourselves are already known.
    if (!Peer() || !Peer()->isVisible() || (width == m_clientWidth && height == m_clientHeight))
        return;
    m_clientWidth = width;
    m_clientHeight = height;
    m_width = width;
    m_height = height + MenuBarHeight();
    AlignControls();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    m_borderStyle = style;
    ApplyFrame();
    ApplyWindowSize();
}

void TForm::SetBorderIcons(int icons) {
    m_borderIcons = icons;
    ApplyFrame();
}

void TForm::ApplyFrame() {
    QWidget* window = Peer();
    if (!window)
        return;
    // bsDialog makes a dialog window and never gets minimize or maximize buttons.
    Qt::WindowFlags flags = m_borderStyle == bsDialog ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_borderIcons & biSystemMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (m_borderStyle != bsDialog) {
            if (m_borderIcons & biMinimize)
                flags |= Qt::WindowMinimizeButtonHint;
            if (m_borderIcons & biMaximize)
                flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    // setWindowFlags hides a visible window, so it is shown again afterwards.
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        window->show();
}

void TForm::SetMenu(MenuBarSource* menu) {
    FormWindow* window = WindowOf(this);
    // The old bar is detached only while it is still parented to this window.
    if (m_menu && m_menu->MenuBar() && m_menu->MenuBar()->parentWidget() == window)
        m_menu->MenuBar()->setParent(nullptr);
    m_menu = menu;
    if (window)
        window->SetMenuBar(menu ? menu->MenuBar() : nullptr);
    ApplyWindowSize();
}

void TForm::SetActiveControl(TWinControl* control) {
    m_activeControl = control;
    // A hidden form only remembers the control; DoShow focuses it when the form is shown.
    if (m_visible && control && control->CanBeUsed())
        control->SetFocus();
}

void TForm::ApplyColor() {
    if (Peer())
        Peer()->update();
}

void TForm::PaintClient(QWidget* client) {
    QPainter painter(client);
    // Without OnPaint, the client is simply filled with the form's colour.
    if (!OnPaint) {
        painter.fillRect(client->rect(), ToQColor(Color()));
        return;
    }
    // OnPaint draws through Canvas onto an offscreen image that is refilled with the form's colour
    // on every paint, so each call starts blank. The image is then drawn to the client and the
    // canvas target is reset.
    if (m_paintImage.size() != client->size())
        m_paintImage = QImage(client->size(), QImage::Format_RGB32);
    m_paintImage.fill(ToQColor(Color()));
    Canvas->SetTarget(&m_paintImage);
    Canvas->Font->Assign(*Font);
    ++g_paintDepth;
    Invoke(this, [this] { OnPaint(this); });
    --g_paintDepth;
    Canvas->SetTarget(nullptr);
    painter.drawImage(0, 0, m_paintImage);
}

void TForm::SetVisible(bool visible) {
    if (visible) {
        DoShow();
        return;
    }
    if (!m_visible)
        return;
    m_visible = false;
    if (Peer())
        Peer()->hide();
}

// An already visible form is only raised and activated.
void TForm::DoShow() {
    QWidget* window = Peer();
    if (m_visible) {
        if (window) {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    // Centring uses the primary screen. Example: an available area of 1920x1040 and a 320x262 form
    // give left 800 and top 389.
    if (m_position == poScreenCenter || m_position == poMainFormCenter) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen && window) {
            const QRect area = screen->availableGeometry();
            m_left = area.x() + (area.width() - m_width) / 2;
            m_top = area.y() + (area.height() - m_height) / 2;
            window->move(m_left, m_top);
        }
    }
    // OnShow runs before the window appears.
    Invoke(this, [this] {
        if (OnShow)
            OnShow(this);
    });
    if (m_visible)
        return;  // OnShow showed it already
    m_visible = true;
    if (window) {
        window->show();
        window->activateWindow();
    }
    if (m_activeControl && m_activeControl->CanBeUsed())
        m_activeControl->SetFocus();
}

// A visible form, or one already modal, throws EInvalidOperation.
TModalResult TForm::ShowModal() {
    if (m_visible || IsModal())
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    QWidget* window = Peer();
    m_modalResult = mrNone;
    m_inModal = true;
    ++m_modalShowings;
    m_forceEnd = false;
    if (window)
        window->setWindowModality(Qt::ApplicationModal);
    if (Application)
        Application->AddModal(this);
    // The handler depth at the moment of the call; only at this depth may a set result end the
    // loop.
    m_modalDepth = g_handlerDepth;
    DoShow();
    if (g_modalObserver) {
        QPointer<QWidget> alive(window);
        QTimer::singleShot(0, qApp, [this, alive] {
            if (alive && m_modalLoop && g_modalObserver)
                g_modalObserver(this);
        });
    }
    // If a result was set before the loop starts (say in OnShow), no event loop runs and
    // CloseQuery is asked at once. If CloseQuery refuses, the result is cleared and the loop runs
    // again. Termination or ForceEndModal ends it without asking.
    for (;;) {
        const bool ending = !Application || Application->Terminated() || m_forceEnd;
        if (!ending && m_modalResult == mrNone) {
            QEventLoop loop;
            m_modalLoop = &loop;
            loop.exec();
            m_modalLoop = nullptr;
        }
        if (!Application || Application->Terminated() || m_forceEnd)
            break;
        if (m_modalResult != mrNone) {
            if (CloseQuery())
                break;
            m_modalResult = mrNone;
        }
    }
    if (Application)
        Application->RemoveModal(this);
    m_inModal = false;
    m_forceEnd = false;
    m_visible = false;
    if (window) {
        window->hide();
        window->setWindowModality(Qt::NonModal);
    }
    // After a forced end or termination this can be mrNone.
    return m_modalResult;
}

// Called after each handler returns. A result set deep inside nested handlers ends the loop only
// once they have unwound back to ShowModal's level.
void TForm::EndModalIfDone() {
    if (m_modalLoop && m_modalResult != mrNone && g_handlerDepth == m_modalDepth)
        m_modalLoop->exit();
}

// Skips CloseQuery: ShowModal returns with whatever result is set.
void TForm::ForceEndModal() {
    m_forceEnd = true;
    if (m_modalLoop)
        m_modalLoop->exit();
}

void TForm::SetModalResult(TModalResult result) {
    m_modalResult = result;
    // Set from the loop's own level (not inside a handler): the loop ends at once.
    if (result != mrNone && m_modalLoop && g_handlerDepth == m_modalDepth)
        m_modalLoop->exit();
}

// An exception thrown in OnCloseQuery counts as a refusal. OnClose starts with caHide, and only
// caNone refuses.
bool TForm::CloseQuery() {
    bool canClose = true;
    if (!Invoke(this, [&] {
            if (OnCloseQuery)
                OnCloseQuery(this, canClose);
        }))
        canClose = false;
    if (!canClose)
        return false;
    TCloseAction action = caHide;
    Invoke(this, [&] {
        if (OnClose)
            OnClose(this, action);
    });
    return action != caNone;
}

// A modal form closes by setting mrCancel, and ShowModal then asks CloseQuery. A modeless form
// asks first, then hides, and closing the main form terminates the application.
void TForm::Close() {
    if (IsModal()) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    SetVisible(false);
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::CloseFromFrame() {
    Invoke(this, [this] { Close(); });
}

// Filters the tab chain to usable controls that take Tab focus, and finds the current one (the
// last match, so the innermost). It returns false when none is usable, leaving Qt's default.
bool TForm::FocusNext(bool next) {
    std::vector<TWinControl*> chain;
    AppendTabChain(chain);
    std::vector<TWinControl*> usable;
    for (TWinControl* c : chain)
        if (c->Peer() && (c->Peer()->focusPolicy() & Qt::TabFocus) && c->CanBeUsed())
            usable.push_back(c);
    if (usable.empty())
        return false;
    const QWidget* focus = Peer()->focusWidget();
    int current = -1;
    for (size_t i = 0; i < usable.size(); ++i)
        if (focus && (focus == usable[i]->Peer() || usable[i]->Peer()->isAncestorOf(focus)))
            current = int(i);
    const int count = int(usable.size());
    // Example with three usable controls: current 2 going forward gives 0, and current 0 going
    // back gives (0+2)%3 = 2. With no current one, forward starts at 0 and back at the last.
    const int target = current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    usable[size_t(target)]->Peer()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Enter first goes to a focused, usable button of this form. Otherwise a breadth-first search
// looks for a usable Default button (Enter) or Cancel button (Escape). It returns true when the
// key was used.
bool TForm::KeyPressed(int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && key != Qt::Key_Escape)
        return false;
    TControl* target = nullptr;
    DialogKeyTarget* button = nullptr;
    if (enter) {
        TControl* focused = ControlOf(QApplication::focusWidget());
        if (auto* focusedButton = dynamic_cast<DialogKeyTarget*>(focused))
            if (focused->ParentForm() == this && focused->CanBeUsed()) {
                target = focused;
                button = focusedButton;
            }
    }
    // The search enters windowed children that are not buttons; the first match in breadth order
    // wins.
    if (!target) {
        std::vector<TWinControl*> pending{this};
        while (!pending.empty() && !target) {
            TWinControl* parent = pending.front();
            pending.erase(pending.begin());
            for (int i = 0; i < parent->ControlCount() && !target; ++i) {
                TControl* c = parent->Controls(i);
                if (auto* candidate = dynamic_cast<DialogKeyTarget*>(c)) {
                    if ((enter ? candidate->Default() : candidate->Cancel()) && c->CanBeUsed()) {
                        target = c;
                        button = candidate;
                    }
                } else if (auto* win = dynamic_cast<TWinControl*>(c)) {
                    pending.push_back(win);
                }
            }
        }
    }
    if (!target)
        return false;
    Invoke(target, [button] { button->Click(); });
    return true;
}

bool TForm::PeerEvent(QObject* watched, QEvent* event) {
    return TWinControl::PeerEvent(watched, event);
}

long TForm::DeliveredCount() {
    return g_delivered;
}

// WndProc works on a copy, so it can set Result without touching the event's message.
void TForm::DeliverMessage(const TMessage& message) {
    ++g_delivered;
    TMessage copy = message;
    Invoke(this, [&] { WndProc(copy); });
}

void TForm::WndProc(TMessage& message) {
    Dispatch(message);
}

void TForm::Dispatch(TMessage& message) {
    DefaultHandler(message);
}

// Every message that reaches here is kept in m_unhandled with Result 0.
void TForm::DefaultHandler(TMessage& message) {
    message.Result = 0;
    m_unhandled.push_back(message);
}

// A synchronous call: it bypasses Invoke and DeliveredCount and returns whatever Result WndProc
// set.
LRESULT TForm::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    WndProc(message);
    return message.Result;
}

// ---- TApplication ---------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {
    Application = this;
    m_title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (m_title.isEmpty())
        m_title = QCoreApplication::applicationName();
}

TApplication::~TApplication() {
    m_terminated = true;
    // The loop walks a copy, so a timer leaving m_timers during Restart does not disturb it.
    for (TTimer* timer : std::vector<TTimer*>(m_timers))
        timer->Restart();
    DestroyComponents();
    Application = nullptr;
}

// Returns at once without a main form, or if Terminate ran during Show (say from OnShow).
void TApplication::Run() {
    if (!m_mainForm || m_terminated)
        return;
    m_mainForm->Show();
    if (m_terminated)
        return;
    QEventLoop loop;
    m_runLoop = &loop;
    loop.exec();
    m_runLoop = nullptr;
}

// Runs only once. It closes the registry, force-ends every modal form and exits the run loop;
// nested modal loops then unwind one ShowModal at a time.
void TApplication::Terminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    for (TTimer* timer : std::vector<TTimer*>(m_timers))
        timer->Restart();
    WindowRegistry::Process().SetClosed(true);
    for (TForm* form : m_modalForms)
        form->ForceEndModal();
    if (m_runLoop)
        m_runLoop->exit();
}

int TApplication::MessageBox(const QString& text, const QString& caption, unsigned flags) {
    return CurrentDialogHook()->Message(caption, text, flags);
}

// The message comes from what(), with a full stop added. Example: "Disk full" becomes "Disk
// full.". Other exceptions give an empty text; the box is titled with the application's title and
// shows the error icon.
void TApplication::HandleException(TObject*) {
    QString text;
    try {
        if (std::current_exception())
            throw;
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
    } catch (...) {
    }
    MessageBox(text, m_title, MB_OK | MB_ICONERROR);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::AddTimer(TTimer* timer) {
    m_timers.push_back(timer);
}

void TApplication::RemoveTimer(TTimer* timer) {
    m_timers.erase(std::remove(m_timers.begin(), m_timers.end(), timer), m_timers.end());
}

void TApplication::AddModal(TForm* form) {
    m_modalForms.push_back(form);
}

void TApplication::RemoveModal(TForm* form) {
    m_modalForms.erase(std::remove(m_modalForms.begin(), m_modalForms.end(), form), m_modalForms.end());
}

void ShowMessage(const QString& text) {
    if (Application)
        Application->MessageBox(text, Application->Title(), MB_OK);
}

// ---- ApplicationScope -----------------------------------------------------------------------

namespace {

// Where Debian's fonts-wine puts its Tahoma, a face with the original's advance widths.
const char* const kFormFontFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                      "/usr/share/wine/fonts/tahomabd.ttf"};

// Makes the form font's family known to Qt: the system's own when it has one of that name, else
// the files above, loaded once per process.
void PinFormFont() {
    // Looks for the family before loading any files, and checks again afterwards, warning only if
    // it is still missing.
    const QString family = QString::fromLatin1(kFormFontFamily);
    if (QFontDatabase().families().contains(family))
        return;
    for (const char* file : kFormFontFiles)
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    if (!QFontDatabase().families().contains(family))
        qWarning("The form font %s is missing (install fonts-wine): texts are drawn in another, wider face.",
                 kFormFontFamily);
}

}  // namespace

// Reuses an existing QApplication and later deletes only one it created itself. Quitting on the
// last closed window is turned off, so only Terminate ends the run.
ApplicationScope::ApplicationScope(int& argc, char** argv) {
    if (!QApplication::instance())
        m_ownApp = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    const QColor face(240, 240, 240);
    palette.setColor(QPalette::Window, face);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 120, 215));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Disabled buttons, edits, labels and menu entries write in the system's grey text colour.
    const QColor grayText(109, 109, 109);
    // The disabled colour is set for text, window text and button text alike.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grayText);
    QApplication::setPalette(palette);
    PinFormFont();
    TFont font;
    QApplication::setFont(font.ToQFont());
    QApplication::setQuitOnLastWindowClosed(false);
    m_filter = new AppFilter;
    qApp->installEventFilter(m_filter);
    WindowRegistry::Process().SetClosed(false);
    // The new TApplication registers itself as Application, and the destructor deletes it through
    // that global.
    new TApplication;
}

// The application goes first, taking its forms and controls with it; the filter follows, and
// QApplication is deleted last because widgets need it while they are destroyed.
ApplicationScope::~ApplicationScope() {
    delete Application;
    qApp->removeEventFilter(m_filter);
    delete m_filter;
    delete m_ownApp;
}

}  // namespace vcl
