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
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kytest {

// Now on the window system's clock: milliseconds of the machine's monotonic clock, as the X server
// stamps input (and vcl's testing actions stamp theirs).
inline int WindowSystemStamp() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return int(now.count() % 1000000000) + 1000000;
}

// Polls the window system's clock until it has passed `stamp` (a minute at most: false then), as
// the window system hands over input stamped `stamp` only once its clock has reached it.
inline bool WaitForClockPast(int stamp) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WindowSystemStamp() <= stamp) {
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

// The stamp of the last press handed over below.
inline int& LastPressHandedOver() {
    static int stamp = 0;
    return stamp;
}

// Now on the clock, once it has passed the double-click interval of the last press handed over
// below: a press stamped so is a click of its own, not a double click's second (Qt pairs presses
// at the same spot in any window).
inline int NewClickStamp() {
    WaitForClockPast(LastPressHandedOver() + QGuiApplication::styleHints()->mouseDoubleClickInterval());
    return WindowSystemStamp();
}

// A press of the left button at `at` in the top-level window `window`, stamped `stamp`, and its
// release 1 ms later, handed over once the clock has reached them: the window system stamps input
// as it comes, never ahead of its clock. A press within the double-click interval of the last one,
// close to it, is a double click's second.
inline void ClickInWindowStamped(QWidget* window, QPoint at, int stamp) {
    WaitForClockPast(stamp);
    LastPressHandedOver() = std::max(LastPressHandedOver(), stamp);
    QWindow* handle = window->windowHandle();
    const QPointF global = window->mapToGlobal(at);
    qt_handleMouseEvent(handle, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, stamp);
    qt_handleMouseEvent(handle, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, stamp + 1);
    QGuiApplication::processEvents();
}

// The same at `at` in `widget`, where the widget is now.
inline void ClickStamped(QWidget* widget, QPoint at, int stamp) {
    ClickInWindowStamped(widget->window(), widget->mapTo(widget->window(), at), stamp);
}

// The pointer moves to `at` in the top-level window `window`, stamped now; a move away from the
// last press ends any double click it could begin.
inline void MoveInWindow(QWidget* window, QPoint at) {
    qt_handleMouseEvent(window->windowHandle(), at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                        QEvent::MouseMove, Qt::NoModifier, WindowSystemStamp());
}

// A click of its own at the middle of `widget`, stamped now: the pointer comes to it from a corner
// of the window, as a user's does, so Qt pairs it with no press before.
inline int ClickNow(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = MiddleInWindow(widget);
    MoveInWindow(
        window, at.manhattanLength() > 20 ? QPoint(0, 0) : QPoint(window->width() - 1, window->height() - 1));
    const int stamp = WindowSystemStamp();
    ClickInWindowStamped(window, at, stamp);
    return stamp;
}

}  // namespace kytest
