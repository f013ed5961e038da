// Clicks through the window system on the 1.1 programs' buttons whose command changes what they
// offer (vcl::TButton::GuardPresses: Connect and Disconnect, Update and Stop, Start Test and Stop
// Test, Capture and Cancel), for the tests of both programs.
//
// vcl's testing Click is the click a user makes once the last outcome is shown: it is stamped now,
// never ahead of the clock. What it cannot make goes through the window system here: a double
// click, whose second press Qt makes a double click, and a press that reaches the button later
// than it was made (stamped before the end of a command, or before the offer last changed).
#pragma once

#include <QWidget>

#include "support/window_input.h"
#include "vcl/forms.h"

namespace forms11test {

// A click at the middle of `control` through the window system, stamped `stamp` (its release 1 ms
// later), handed over once the clock has reached the stamp.
inline void WindowClick(vcl::TControl* control, int stamp) {
    QWidget* peer = control->Peer();
    kytest::ClickStamped(peer, peer->rect().center(), stamp);
}

// A user's double click on `control`: two clicks at its middle 60 ms apart, the first a click of
// its own. The first one's stamp.
inline int DoubleClick(vcl::TControl* control) {
    const int first = kytest::NewClickStamp(control->Peer());
    WindowClick(control, first);
    WindowClick(control, first + 60);
    return first;
}

}  // namespace forms11test
