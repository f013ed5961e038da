// A button whose click runs a command that changes what the button offers (Connect and
// Disconnect, Start Test and Stop Test, Capture and Cancel) acts on what the user saw.
//
// What a button offers is its caption and whether it takes presses (it is enabled, and its window
// is not blocked by a modal dialog or box); it is shown when the button is painted with it, or when
// the event loop next turns (a window that is not on the screen). A press
// acts on the offer shown when it was made, and only if that offer is still shown at its release:
// - a press made before the offer now shown was shown runs nothing: it waited in the window
//   system's queue while the GUI thread was busy (a command that blocks it, the end of a capture)
//   and was aimed at what the button showed then, a caption, a greyed button or one behind a
//   modal dialog (a capture's progress);
// - a press held while the offer changed runs nothing at its release;
// - presses closer together than the window system's double-click time are one gesture and run
//   one command, however many and wherever on the button: a double click, a triple click, a
//   double click whose second press lands a few pixels off;
// - a press on an offer the user could see is never dropped: one that reaches the button while
//   the button's command is still under way (a command that lets the event loop turn, or paints
//   its new caption before its reads) runs once that command has ended, if the offer it was made
//   on is still shown then.
// A click a program makes (QAbstractButton::click) acts, but not from inside the button's own
// command. Keys that click a button (Space on its release, Enter on its press) follow the same
// rules but for the gesture one.
//
// The window system stamps input with its clock (milliseconds, wrapping at 2^32); an event
// without a stamp (0, as a program may send it) is never taken for a press made before the offer
// was shown. The window system's clock is read off the input it has handed over: the latest
// stamp plus the time that has passed since on our clock, which is never ahead of the window
// system's own.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QAbstractButton;

namespace kywidgets {

class CommandPresses : public QObject {
public:
    // Watches the presses that reach `button`; the button owns it.
    explicit CommandPresses(QAbstractButton* button);

    // Runs `command`, which a click of the button brought (see above for a click that comes while
    // a command of the button is still under way).
    void Run(const std::function<void()>& command);

    // What the button offers may have changed (its caption, whether it is enabled): the change
    // counts from when it is shown. Its enabling and disabling, and its window's blocking by a
    // modal one, tell themselves.
    void OfferChanged();
    // Shows `caption` on the button.
    void SetCaption(const QString& caption);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    struct Offer {
        QString caption;
        bool enabled = true;  // and not blocked
        bool operator==(const Offer& other) const {
            return caption == other.caption && enabled == other.enabled;
        }
        bool operator!=(const Offer& other) const { return !(*this == other); }
    };
    Offer Current() const;
    // The button shows what it offers now.
    void Shown();
    // A press stamped `stamp` was made on the offer shown now.
    bool MadeOnTheOfferShown(uint32_t stamp) const;
    // A press stamped `stamp` belongs to the gesture of the press before it.
    bool ContinuesTheGesture(uint32_t stamp);
    // The offer numbered `offer` is still shown.
    bool StillShown(uint64_t offer) const;
    // The click that comes next is a user's, made on the offer numbered `offer`.
    void ClickFromUser(uint64_t offer);
    // The release of a press made on the offer numbered `offer`: the user's click if that offer is
    // still shown, else the button comes up unclicked.
    void Released(uint64_t offer);

    QAbstractButton* m_button;
    bool m_blocked = false;  // its window is blocked by a modal one
    // The offer shown last, its number and when it was shown on the window system's clock.
    Offer m_shown;
    uint64_t m_shownNumber = 0;
    bool m_shownAtKnown = false;
    uint32_t m_shownAt = 0;
    QElapsedTimer m_sinceShown;
    bool m_showPosted = false;
    // The last press (its stamp), whatever became of it.
    bool m_pressedBefore = false;
    uint32_t m_lastPress = 0;
    // The press under way, accepted, and the offer it was made on.
    bool m_pressed = false;
    uint64_t m_pressedOn = 0;
    bool m_keyPressed = false;
    uint64_t m_keyPressedOn = 0;
    // A press that runs nothing: its release runs nothing either.
    bool m_dropRelease = false;
    bool m_dropKeyRelease = false;
    // The next click comes from a user's press made on offer m_clickOn.
    bool m_userClick = false;
    uint64_t m_clickOn = 0;
    // A command runs; a user's click came meanwhile, made on offer m_deferredOn.
    bool m_running = false;
    bool m_deferred = false;
    uint64_t m_deferredOn = 0;
};

// Connects `command` to the clicks of `button` through a CommandPresses of its own, which it
// returns.
CommandPresses* ConnectCommand(QAbstractButton* button, std::function<void()> command);

// Whatever the guarded buttons offer now counts as shown, as the next turn of the event loop would
// have it: for a test that clicks as a user who has seen the last outcome, without running the
// rest of what waits in the event loop.
void ShowOffers();

}  // namespace kywidgets
