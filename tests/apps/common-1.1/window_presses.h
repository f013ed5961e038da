// Clicks on the 1.1 programs' buttons whose command changes what they offer (vcl::TButton::
// GuardPresses: Connect and Disconnect, Update and Stop, Start Test and Stop Test, Capture and
// Cancel), made as a user makes them, for the tests of both programs.
//
// Such a button runs nothing for a press stamped (on the window system's clock) before the end of
// the command its last click ran, nor for a double click's second click. vcl's testing actions
// stamp input with the monotonic clock, but at least a millisecond apart: a quick run of input (a
// click's press and release, typed text) is stamped ahead of the clock, and a click right after a
// command can be stamped before that command's end. Press makes the click a user makes once the
// outcome is shown: the clock has first passed the end of the last command a click below ran.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/window_input.h"
#include "vcl/testing.h"

namespace forms11test {

// The stamp before which a press may count as made while the last command a click below ran.
inline int& CommandsBusyUntil() {
    static int stamp = 0;
    return stamp;
}

// The last press sent through the window system. Qt takes a press within the double-click
// interval of it, at the same spot, for a double click's second, in any window and any test.
inline int& LastWindowPress() {
    static int stamp = 0;
    return stamp;
}

// Waits until the window system's clock has passed `stamp`. Nothing is handled meanwhile: what
// the test checks next comes of its own clicks, not of a timer.
inline void WaitForTheClockPast(int stamp) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kytest::WindowSystemStamp() <= stamp) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the clock did not pass " << stamp;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The stamp of the last release of the left button that reaches a widget while it is watched.
class ReleaseStamp : public QObject {
public:
    explicit ReleaseStamp(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~ReleaseStamp() override { m_widget->removeEventFilter(this); }
    int Stamp() const { return m_stamp; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            m_stamp = int(static_cast<QMouseEvent*>(event)->timestamp());
        return false;
    }

private:
    QWidget* m_widget;
    int m_stamp = 0;
};

// A click with vcl's testing Click, made once the last command's outcome is shown.
inline bool Press(vcl::TControl* button) {
    WaitForTheClockPast(CommandsBusyUntil());
    const ReleaseStamp release(button->Peer());
    QElapsedTimer took;
    took.start();
    const bool clicked = vcl::testing::Click(button);
    // The command ran from the release on, for no longer than the click took.
    CommandsBusyUntil() = std::max(CommandsBusyUntil(), release.Stamp() + int(took.elapsed()) + 1);
    return clicked;
}

// A click at the middle of `control`, `dx` pixels to the right, through the window system, stamped
// `stamp` (its release 1 ms later).
inline void WindowClick(vcl::TControl* control, int stamp, int dx = 0) {
    QWidget* peer = control->Peer();
    QElapsedTimer took;
    took.start();
    kytest::ClickStamped(peer, peer->rect().center() + QPoint(dx, 0), stamp);
    LastWindowPress() = std::max(LastWindowPress(), stamp);
    CommandsBusyUntil() = std::max(CommandsBusyUntil(), stamp + 1 + int(took.elapsed()) + 1);
}

// Now on the window system's clock, once it has passed the last command's end and the double-click
// interval of the last press through the window system: a press stamped so starts a click of its
// own, made once the last outcome was shown.
inline int StampOfANewClick() {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    WaitForTheClockPast(std::max(CommandsBusyUntil(), LastWindowPress() + interval));
    return kytest::WindowSystemStamp();
}

// A user's double click on `control`: two clicks at its middle 60 ms apart. The first one's stamp.
inline int DoubleClick(vcl::TControl* control) {
    const int first = StampOfANewClick();
    WindowClick(control, first);
    WindowClick(control, first + 60);
    return first;
}

}  // namespace forms11test
