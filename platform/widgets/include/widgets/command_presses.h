// A button whose click runs a command that changes what the button offers (Connect and
// Disconnect, Start Test and Stop Test, Capture and Cancel) acts on what the user saw.
//
// A command runs on the GUI thread and the window shows nothing new until it returns, so a press
// the user makes meanwhile waits in the window system's queue and reaches the button only after
// its caption has changed: it would undo the command, or erase what the command brought. So
// would the second click of a double click, however fast the command. Such presses run nothing: a
// press stamped (by the window system's clock) before the command that the last click ran had
// ended, and the second press of a double click. A press made after the command's outcome is shown
// acts as before, and so does a click a program makes (QAbstractButton::click).
//
// The window system's stamps count milliseconds; an event without one (stamped 0, as a program
// may send it) is never taken for a press made during a command.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <functional>

class QAbstractButton;

namespace kywidgets {

class CommandPresses : public QObject {
public:
    // Watches the presses that reach `button`; the button owns it.
    explicit CommandPresses(QAbstractButton* button);

    // Runs `command`, which a click of the button brought. A click while a command of the button is
    // still under way (from inside it: a box it shows) runs nothing.
    void Run(const std::function<void()>& command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The press stamped `stamp` was made while the last command ran, before its outcome was shown.
    bool MadeWhileBusy(uint32_t stamp) const;
    // The next click comes from the release (or key) stamped `stamp`.
    void Arm(uint32_t stamp);

    bool m_running = false;
    // The release (or key) that may click the button next, and its stamp.
    bool m_armed = false;
    uint32_t m_trigger = 0;
    // The last command that a press ran: its end, on the window system's clock, and on ours.
    bool m_ended = false;
    uint32_t m_busyUntil = 0;
    QElapsedTimer m_sinceEnd;
    // A press that ran nothing: its release runs nothing either.
    bool m_dropRelease = false;
    bool m_dropKeyRelease = false;
};

// Connects `command` to the clicks of `button` through a CommandPresses of its own, which it
// returns.
CommandPresses* ConnectCommand(QAbstractButton* button, std::function<void()> command);

}  // namespace kywidgets
