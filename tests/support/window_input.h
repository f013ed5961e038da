// Mouse input as the window system hands it over: to the top-level window, stamped with the window
// system's clock (milliseconds), from where Qt makes double clicks of quick pairs of presses and
// passes each event to the widget under the pointer through every event filter on the way.
//
// QTest stamps its own mouse input with a counter of its own, 500 ms on after each click whatever
// time passed: a button whose command changes its caption (widgets/command_presses.h) tells a press
// made before its last change by the stamp, so tests click such buttons here, on the clock.
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QStyleHints>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "widgets/command_presses.h"

namespace kytest {

// Now on the window system's clock: milliseconds of the machine's monotonic clock, wrapping at 2^32
// as the X server's stamps do (vcl's testing actions stamp theirs the same way), never 0 (an
// unstamped event). Compare stamps by their difference, as the buttons do.
inline int WindowSystemStamp() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const auto stamp = uint32_t(uint64_t(now.count()));
    return int(stamp == 0 ? 1 : stamp);
}

// `a` is after `b` on the window system's clock.
inline bool StampAfter(int a, int b) {
    return int32_t(uint32_t(a) - uint32_t(b)) > 0;
}

// Polls the window system's clock until it has passed `stamp` (a minute at most: false then), as
// the window system hands over input stamped `stamp` only once its clock has reached it.
inline bool WaitForClockPast(int stamp) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!StampAfter(WindowSystemStamp(), stamp)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Where the middle of `widget` is in its top-level window now.
inline QPoint MiddleInWindow(QWidget* widget) {
    return widget->mapTo(widget->window(), widget->rect().center());
}

// The last press handed over below.
inline int& LastPressHandedOver() {
    static int stamp = 0;
    return stamp;
}
// The stamp of the last press handed over to a widget, kept on the widget (vcl's testing clicks
// keep theirs there too).
inline const char* LastPressProperty() {
    return "kyLastTestPress";
}

// Now on the clock, for a click of its own made once the last outcome was shown: what the guarded
// buttons offer now counts as shown, and the clock has passed the double-click interval of the
// last press handed over below (Qt pairs presses at the same spot in any window) and of the last
// press on `widget`, if given (presses on a guarded button within that interval of the one before
// are one gesture).
inline int NewClickStamp(QWidget* widget = nullptr) {
    kywidgets::ShowOffers();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    WaitForClockPast(LastPressHandedOver() + interval);
    if (widget)
        if (const QVariant last = widget->property(LastPressProperty()); last.isValid())
            WaitForClockPast(last.toInt() + interval);
    return WindowSystemStamp();
}

// A press of the left button at `at` in the top-level window `window`, stamped `stamp`, handed
// over once the clock has reached it: the window system stamps input as it comes, never ahead of
// its clock. A press within the double-click interval of the last one, close to it, is a double
// click's second.
inline void PressInWindowStamped(QWidget* window, QPoint at, int stamp) {
    WaitForClockPast(stamp - 1);
    if (StampAfter(stamp, LastPressHandedOver()) || LastPressHandedOver() == 0)
        LastPressHandedOver() = stamp;
    if (QWidget* pressed = window->childAt(at))
        pressed->setProperty(LastPressProperty(), stamp);
    qt_handleMouseEvent(window->windowHandle(), at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, stamp);
}

// Its release, stamped `stamp`, handed over the same way.
inline void ReleaseInWindowStamped(QWidget* window, QPoint at, int stamp) {
    WaitForClockPast(stamp - 1);
    qt_handleMouseEvent(window->windowHandle(), at, window->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, stamp);
}

// A press at `at` in the top-level window `window` stamped `stamp`, and its release 1 ms later;
// then the window handles what they brought.
inline void ClickInWindowStamped(QWidget* window, QPoint at, int stamp) {
    PressInWindowStamped(window, at, stamp);
    ReleaseInWindowStamped(window, at, stamp + 1);
    QGuiApplication::processEvents();
}

// The same at `at` in `widget`, where the widget is now.
inline void ClickStamped(QWidget* widget, QPoint at, int stamp) {
    ClickInWindowStamped(widget->window(), widget->mapTo(widget->window(), at), stamp);
}

// Quick clicks of a user on one button, one gesture: after the first, each click `ms` after it
// and `dx` px right of its spot.
struct QuickClicks {
    const char* name;
    std::vector<std::pair<int, int>> more;  // {ms, dx}
};

// A double click, a triple click (three clicks 80 ms apart), a double click whose second press
// lands too far off the first for the window system to make it a double click, and a triple
// click as sloppy.
inline std::vector<QuickClicks> QuickGestures() {
    const int off = QGuiApplication::styleHints()->mouseDoubleClickDistance() + 3;
    return {{"a double click", {{60, 0}}},
            {"a triple click", {{80, 0}, {160, 0}}},
            {"a sloppy double click", {{80, off}}},
            {"a sloppy triple click", {{80, off}, {160, -off}}}};
}

// The clicks of `gesture` at `at` in the top-level window `window`, the first stamped `first`.
inline void ClickGesture(QWidget* window, QPoint at, int first, const QuickClicks& gesture) {
    ClickInWindowStamped(window, at, first);
    for (const auto& [ms, dx] : gesture.more)
        ClickInWindowStamped(window, at + QPoint(dx, 0), first + ms);
}

// The pointer moves to `at` in the top-level window `window`, stamped now; a move away from the
// last press ends any double click it could begin.
inline void MoveInWindow(QWidget* window, QPoint at) {
    qt_handleMouseEvent(window->windowHandle(), at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, WindowSystemStamp());
}

// A click of its own at the middle of `widget`, made once the last outcome was shown and past the
// double-click interval of the last press on `widget`: the pointer comes to it from a corner of
// the window, as a user's does, so Qt pairs it with no press before.
inline int ClickNow(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = MiddleInWindow(widget);
    kywidgets::ShowOffers();
    if (const QVariant last = widget->property(LastPressProperty()); last.isValid())
        WaitForClockPast(last.toInt() + QGuiApplication::styleHints()->mouseDoubleClickInterval());
    MoveInWindow(
        window, at.manhattanLength() > 20 ? QPoint(0, 0) : QPoint(window->width() - 1, window->height() - 1));
    const int stamp = WindowSystemStamp();
    ClickInWindowStamped(window, at, stamp);
    return stamp;
}

}  // namespace kytest
