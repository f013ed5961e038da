// Clicks through the window system on the 1.1 programs' buttons whose command changes what they
// offer (vcl::TButton::GuardPresses: Connect and Disconnect, Update and Stop, Start Test and Stop
// Test, Capture and Cancel), for the tests of both programs.
//
// vcl's testing Click is the click a user makes once the last outcome is shown: it is stamped now,
// never ahead of the clock. What it cannot make goes through the window system here: quick clicks,
// whose second press Qt makes a double click when it lands close to the first, a press that reaches
// the button later than it was made (stamped before the end of a command, or before the offer last
// changed), and a press and its release handed over apart, with a change in between.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPoint>
#include <QStyleHints>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/window_input.h"
#include "vcl/forms.h"

namespace forms11test {

// Where a press `dx` px right of the middle of `control` lands in its top-level window.
inline QPoint InWindow(vcl::TControl* control, int dx = 0) {
    return kytest::MiddleInWindow(control->Peer()) + QPoint(dx, 0);
}

// A press of the left button at the middle of `control` (`dx` px right of it) through the window
// system, stamped `stamp`, handed over once the clock has reached the stamp.
inline void Press(vcl::TControl* control, int stamp, int dx = 0) {
    kytest::PressInWindowStamped(control->Peer()->window(), InWindow(control, dx), stamp);
}

// Its release, stamped `stamp`, handed over the same way; then the window handles what it brought.
inline void Release(vcl::TControl* control, int stamp, int dx = 0) {
    kytest::ReleaseInWindowStamped(control->Peer()->window(), InWindow(control, dx), stamp);
    QGuiApplication::processEvents();
}

// A click at the middle of `control` (`dx` px right of it) through the window system, stamped
// `stamp` (its release 1 ms later), handed over once the clock has reached the stamp.
inline void WindowClick(vcl::TControl* control, int stamp, int dx = 0) {
    kytest::ClickInWindowStamped(control->Peer()->window(), InWindow(control, dx), stamp);
}

using kytest::QuickClicks;
using kytest::QuickGestures;

// The clicks of `gesture` on `control`, the first a click of its own. The first one's stamp.
inline int Gesture(vcl::TControl* control, const QuickClicks& gesture) {
    const int first = kytest::NewClickStamp(control->Peer());
    kytest::ClickGesture(control->Peer()->window(), InWindow(control), first, gesture);
    return first;
}

// A row of a table of gestures: `before` brings the window to the last step of the row's gesture
// (a state, and a press already made where the gesture holds one), `last` makes that step (the
// clicks, a release, a press handed over late).
struct GestureRow {
    std::string name;
    std::function<void()> before;
    std::function<void()> last;
};

// Runs each row of `rows` (GestureRows with what `check` checks): `before`, then `forget` (what
// the device saw and the window said so far), then `last`, then `check`. A fatal failure ends it.
template <class Row, class Check>
void RunGestures(const std::vector<Row>& rows, const std::function<void()>& forget, const Check& check) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        if (::testing::Test::HasFatalFailure())
            return;
        forget();
        row.last();
        check(row);
    }
}

}  // namespace forms11test
