// A button whose click runs a command that changes what the button offers (Connect and
// Disconnect, Start Test and Stop Test, Capture and Cancel) acts on what the user saw.
//
// A command runs on the GUI thread and the window shows nothing new until it returns, so a press
// the user makes meanwhile waits in the window system's queue and reaches the button only after
// its caption has changed: it would undo the command, or erase what the command brought. So
// would the second click of a double click, however fast the command. Such presses run nothing: a
// press stamped (by the window system's clock) before the command that the last click ran had
// ended, and the second press of a double click. The same holds for an offer that changes without
// a click (a capture that ends, a link found lost): a press stamped before the change runs
// nothing. A press made after the new offer is shown acts as before, and so does a click a
// program makes (QAbstractButton::click).
//
// The window system's stamps count milliseconds; an event without one (stamped 0, as a program
// may send it) is never taken for a press made before an offer changed. Where the offer changes
// without a click, the window system's clock is read off the last input it stamped (by then
// delivered): the time that has passed since is added to that stamp.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QString;

namespace kywidgets {

class CommandPresses : public QObject {
public:
    // Watches the presses that reach `button`; the button owns it.
    explicit CommandPresses(QAbstractButton* button);

    // Runs `command`, which a click of the button brought. A click while a command of the button is
    // still under way (from inside it: a box it shows) runs nothing.
    void Run(const std::function<void()>& command);

    // What the button offers has changed now, by no click of its own (a command's end does the
    // same for the command's click).
    void OfferChanged();
    // Shows `caption` on the button: a new caption is a new offer.
    void SetCaption(const QString& caption);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The press stamped `stamp` was made before the last change of the offer was shown.
    bool MadeBeforeTheOffer(uint32_t stamp) const;
    // The next click comes from the release (or key) stamped `stamp`.
    void Arm(uint32_t stamp);
    // The offer changed at `stamp` on the window system's clock.
    void ChangedAt(uint32_t stamp);

    bool m_running = false;
    // The release (or key) that may click the button next, and its stamp.
    bool m_armed = false;
    uint32_t m_trigger = 0;
    // The last change of the offer: on the window system's clock, and when on ours.
    bool m_changed = false;
    uint32_t m_changedAt = 0;
    QElapsedTimer m_sinceChange;
    // A press that ran nothing: its release runs nothing either.
    bool m_dropRelease = false;
    bool m_dropKeyRelease = false;
    QAbstractButton* m_button;
};

// Connects `command` to the clicks of `button` through a CommandPresses of its own, which it
// returns.
CommandPresses* ConnectCommand(QAbstractButton* button, std::function<void()> command);

}  // namespace kywidgets
