#include "vcl/testing.h"

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "widgets/command_presses.h"

namespace vcl {
namespace testing {
namespace {

// Input carries the window system's stamp: milliseconds of the machine's monotonic clock, wrapping
// at 2^32 as the X server's do (tests/support/window_input.h stamps the same), never 0 and never
// ahead of that clock: a press made after something that took a while is stamped after it, as a
// button whose command changes its caption tells a press made before its new caption was shown.
// Two events are a millisecond apart at least: the next waits for the clock to have moved on.
ulong Stamp() {
    static uint32_t last = 0;
    auto now = [] {
        const auto stamp = uint32_t(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count()));
        return stamp == 0 ? 1u : stamp;
    };
    uint32_t stamp = now();
    while (int32_t(stamp - last) <= 0 && last - stamp < 1000) {
        std::this_thread::yield();
        stamp = now();
    }
    last = stamp;
    return stamp;
}

// The stamp of the last press on a widget, kept on the widget (tests/support/window_input.h keeps
// its presses' there too).
const char* const kLastPress = "kyLastTestPress";

// A click is a user's, made once the last outcome was shown (kywidgets::ShowOffers) and, on a
// guarded button, past the double-click interval of the last click on it: presses on a guarded
// button closer together than that are one gesture.
void BeforeAClick(QWidget* widget) {
    kywidgets::ShowOffers();
    const auto& children = widget->children();
    const bool guarded = std::any_of(children.begin(), children.end(), [](QObject* child) {
        return dynamic_cast<kywidgets::CommandPresses*>(child) != nullptr;
    });
    const QVariant last = widget->property(kLastPress);
    if (guarded && last.isValid()) {
        const auto interval = uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        QElapsedTimer waited;
        waited.start();
        while (uint32_t(Stamp()) - uint32_t(last.toInt()) <= interval + 1 && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool Refuse(const char* what, const TControl* control) {
    ADD_FAILURE() << what << ": " << (control ? control->Name().toStdString() : std::string("(null)"))
                  << " cannot be used (hidden, disabled or on a hidden form)";
    return false;
}

bool Usable(const TControl* control) {
    if (!control || !control->CanBeUsed())
        return false;
    const TForm* form = control->ParentForm();
    return form && form->Visible();
}

// Input goes to the active window, and a click activates the window it lands in: the widgets of a
// window see their focus change only while it is active.
void Activate(QWidget* widget) {
    QWidget* window = widget->window();
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
}

// A press activates its window and gives the focus to the innermost enabled widget under it that
// takes focus by clicks, as Qt does for presses from the window system (not for events a program
// sends).
void FocusOnPress(QWidget* widget, QPoint at) {
    Activate(widget);
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->isEnabled() && w->rect().contains(at) &&
            (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow())
            return;
        at += w->pos();
    }
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPoint& at) {
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        FocusOnPress(widget, at);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                                         ? Qt::MouseButtons(button)
                                         : Qt::MouseButtons(Qt::NoButton);
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    event.setTimestamp(Stamp());
    if (type == QEvent::MouseButtonPress)
        widget->setProperty(kLastPress, int(event.timestamp()));
    QApplication::sendEvent(widget, &event);
}

// The buttons held down by Mouse: a drag's moves carry them, and they keep the mouse on the widget
// the press went to.
Qt::MouseButtons g_held = Qt::NoButton;

// Input as the window system hands it over: to the top-level window's QWindow, at the point's place
// in it, from where Qt passes it on to the widget under the pointer (or to the one the mouse is held
// on), through every event filter on the way.
void SendToWindow(QWidget* widget, QEvent* event) {
    QSpontaneKeyEvent::setSpontaneous(event);
    qApp->notify(widget->window()->windowHandle(), event);
}

void WindowMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPoint& at) {
    if (type == QEvent::MouseButtonPress) {
        FocusOnPress(widget, at);
        g_held |= button;
    } else if (type == QEvent::MouseButtonRelease) {
        g_held &= ~Qt::MouseButtons(button);
    }
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    QMouseEvent event(type, inWindow, inWindow, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : button, g_held, Qt::NoModifier);
    event.setTimestamp(Stamp());
    if (type == QEvent::MouseButtonPress)
        widget->setProperty(kLastPress, int(event.timestamp()));
    SendToWindow(widget, &event);
}

void ClickAt(QWidget* widget, const QPoint& at) {
    SendMouse(widget, QEvent::MouseButtonPress, Qt::LeftButton, at);
    SendMouse(widget, QEvent::MouseButtonRelease, Qt::LeftButton, at);
}

Qt::MouseButton ToQt(TMouseButton button) {
    switch (button) {
        case mbRight:
            return Qt::RightButton;
        case mbMiddle:
            return Qt::MiddleButton;
        default:
            return Qt::LeftButton;
    }
}

// A close box press on a form whose loop a script left open; if the form refuses, the loop is
// ended all the same.
void CloseLeftOpen(TForm* form) {
    CloseBox(form);
    QPointer<QWidget> alive(form->Peer());
    const uint64_t showing = form->ModalShowings();
    QTimer::singleShot(0, qApp, [form, alive, showing] {
        if (alive && showing == form->ModalShowings() && form->IsModal() && form->ModalResult() == mrNone) {
            ADD_FAILURE() << "modal form " << form->WindowClass().toStdString() << " refused to close";
            form->ForceEndModal();
        }
    });
}

}  // namespace

ScriptedVclDialogs::ScriptedVclDialogs() : m_previous(SetDialogHook(this)) {}

ScriptedVclDialogs::~ScriptedVclDialogs() {
    SetDialogHook(m_previous);
}

int ScriptedVclDialogs::Message(const QString& caption, const QString& text, unsigned flags) {
    boxes.push_back(Box{caption, text, flags});
    if (whileOpen)
        whileOpen();
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
}

std::optional<QString> ScriptedVclDialogs::File(FileDialogKind kind, const QString& title,
                                                const QString& filter, const QString& defaultExt,
                                                const QString& fileName) {
    files.push_back(FileAsk{kind, title, filter, defaultExt, fileName});
    if (fileAnswers.empty())
        return std::nullopt;
    const std::optional<QString> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

TMenuItem* ScriptedVclDialogs::Popup(TPopupMenu* menu, const TPoint&) {
    if (popups.empty()) {
        ADD_FAILURE() << "a popup menu nobody expected: " << menu->Name().toStdString();
        return nullptr;
    }
    auto fn = popups.front();
    popups.pop_front();
    return fn(menu);
}

QStringList ScriptedVclDialogs::Texts() const {
    QStringList texts;
    for (const Box& box : boxes)
        texts << box.text;
    return texts;
}

VclTest::VclTest() {
    static int argc = 1;
    static char name[] = "kyvcl_test";
    static char* argv[] = {name, nullptr};
    TTimer::SetManual(true);
    g_held = Qt::NoButton;
    m_scope = std::make_unique<ApplicationScope>(argc, argv);
    TForm::SetModalObserver([this](TForm* form) { OnModal(form); });
}

VclTest::~VclTest() {
    TForm::SetModalObserver(nullptr);
    for (const auto& expected : m_modals)
        ADD_FAILURE() << "the modal form " << expected.first.toStdString() << " never came";
    m_scope.reset();
    TTimer::SetManual(false);
}

void VclTest::ExpectModal(const QString& windowClass, std::function<void(TForm*)> fn) {
    m_modals.emplace_back(windowClass, std::move(fn));
}

void VclTest::OnModal(TForm* form) {
    if (m_modals.empty() || m_modals.front().first != form->WindowClass()) {
        ADD_FAILURE() << "a modal form nobody expected: " << form->WindowClass().toStdString();
        CloseLeftOpen(form);
        return;
    }
    auto fn = std::move(m_modals.front().second);
    m_modals.pop_front();
    fn(form);
    if (form->IsModal() && form->ModalResult() == mrNone) {
        CloseLeftOpen(form);
        return;
    }
    // A close refused after the script ended would leave the loop running: fail rather than hang.
    QPointer<QWidget> alive(form->Peer());
    const uint64_t showing = form->ModalShowings();
    QTimer::singleShot(20000, qApp, [form, alive, showing] {
        if (alive && showing == form->ModalShowings() && form->IsModal()) {
            ADD_FAILURE() << "modal form " << form->WindowClass().toStdString() << " is still open";
            form->ForceEndModal();
        }
    });
}

bool Click(TControl* control) {
    if (!Usable(control))
        return Refuse("Click", control);
    QWidget* peer = control->Peer();
    QPoint at = peer->rect().center();
    if (qobject_cast<QCheckBox*>(peer) || qobject_cast<QRadioButton*>(peer))
        at = QPoint(6, peer->height() / 2);  // on the box
    BeforeAClick(peer);
    ClickAt(peer, at);
    return true;
}

bool ClickMenu(TMenuItem* item) {
    for (TMenuItem* i = item; i; i = i->Parent())
        if (!i->Enabled() || !i->Visible()) {
            ADD_FAILURE() << "ClickMenu: " << item->Name().toStdString() << " is disabled or hidden";
            return false;
        }
    TComponent* menu = item ? item->Menu() : nullptr;
    auto* form = dynamic_cast<TForm*>(menu ? menu->Owner() : nullptr);
    if (dynamic_cast<TMainMenu*>(menu) && (!form || !form->Visible())) {
        ADD_FAILURE() << "ClickMenu: the form of " << item->Name().toStdString() << " is hidden";
        return false;
    }
    item->Action()->trigger();
    return true;
}

bool HoverMenu(TMenuItem* item) {
    if (!item)
        return false;
    item->Action()->hover();
    return true;
}

bool Select(TComboBox* combo, int index) {
    if (!Usable(combo))
        return Refuse("Select", combo);
    if (index < 0 || index >= combo->Items->Count()) {
        ADD_FAILURE() << "Select: no item " << index << " in " << combo->Name().toStdString();
        return false;
    }
    combo->Combo()->setCurrentIndex(index);
    Q_EMIT combo->Combo()->activated(index);
    return true;
}

bool Type(TControl* control, const QString& text) {
    if (!Usable(control))
        return Refuse("Type", control);
    QLineEdit* edit = nullptr;
    if (auto* e = dynamic_cast<TEdit*>(control))
        edit = e->LineEdit();
    else if (auto* combo = dynamic_cast<TComboBox*>(control))
        edit = combo->Combo()->lineEdit();
    if (!edit || edit->isReadOnly()) {
        ADD_FAILURE() << "Type: " << control->Name().toStdString() << " takes no typing";
        return false;
    }
    Activate(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    return true;
}

namespace {

bool CellAction(TStringGrid* grid, int col, int row, bool twice) {
    if (!Usable(grid))
        return Refuse("ClickCell", grid);
    grid->ScrollInView(col, row);
    const TRect r = grid->CellRect(col, row);
    if (r.Width() <= 0 || r.Height() <= 0) {
        ADD_FAILURE() << "ClickCell: cell " << col << "," << row << " of " << grid->Name().toStdString()
                      << " is not on the screen";
        return false;
    }
    auto* view = static_cast<QAbstractScrollArea*>(grid->Peer());
    const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    ClickAt(view->viewport(), at);
    if (twice) {
        SendMouse(view->viewport(), QEvent::MouseButtonDblClick, Qt::LeftButton, at);
        SendMouse(view->viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, at);
    }
    return true;
}

}  // namespace

bool ClickCell(TStringGrid* grid, int col, int row) {
    return CellAction(grid, col, row, false);
}

bool DoubleClickCell(TStringGrid* grid, int col, int row) {
    return CellAction(grid, col, row, true);
}

bool Mouse(TControl* control, MouseAction action, TMouseButton button, int x, int y) {
    if (!Usable(control))
        return Refuse("Mouse", control);
    const QEvent::Type type = action == MouseAction::Press     ? QEvent::MouseButtonPress
                              : action == MouseAction::Release ? QEvent::MouseButtonRelease
                                                               : QEvent::MouseMove;
    WindowMouse(control->Peer(), type, ToQt(button), QPoint(x, y));
    return true;
}

bool Wheel(TControl* control, int delta, int x, int y) {
    if (!Usable(control))
        return Refuse("Wheel", control);
    QWidget* peer = control->Peer();
    const QPoint at(x, y);
    QWheelEvent event(QPointF(peer->mapTo(peer->window(), at)), QPointF(peer->mapToGlobal(at)), QPoint(),
                      QPoint(0, delta), g_held, Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setTimestamp(Stamp());
    SendToWindow(peer, &event);
    return true;
}

bool PressKey(TForm* form, int key) {
    if (!form || !form->Visible()) {
        ADD_FAILURE() << "PressKey: the form is hidden";
        return false;
    }
    Activate(form->Peer());
    QWidget* target = form->Peer()->focusWidget();
    if (!target)
        target = form->Peer();
    QTest::keyClick(target, Qt::Key(key));
    return true;
}

bool CloseBox(TForm* form) {
    if (!form || !form->Visible()) {
        ADD_FAILURE() << "CloseBox: the form is hidden";
        return false;
    }
    QCloseEvent event;
    QApplication::sendEvent(form->Peer(), &event);
    return true;
}

bool Tick(TTimer* timer) {
    if (!timer || !timer->Enabled())
        return false;
    timer->Tick();
    return true;
}

int DeliverMessages() {
    int total = 0;
    for (;;) {
        const long before = TForm::DeliveredCount();
        QCoreApplication::sendPostedEvents(nullptr, WindowRegistry::EventType());
        const long delivered = TForm::DeliveredCount() - before;
        if (delivered == 0)
            return total;
        total += int(delivered);
    }
}

bool WaitUntil(const std::function<bool()>& pred, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

const std::vector<TMessage>& Unhandled(TForm* form) {
    return form->UnhandledMessages();
}

QImage Grab(TControl* control) {
    QWidget* widget = nullptr;
    if (auto* form = dynamic_cast<TForm*>(control))
        widget = form->ClientWidget();
    else
        widget = control->Peer();
    return widget ? widget->grab().toImage() : QImage();
}

QImage PaintToImage(TGraphicControl* control) {
    return control->PaintPicture().copy();
}

}  // namespace testing
}  // namespace vcl
