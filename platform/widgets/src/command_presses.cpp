#include "widgets/command_presses.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>

namespace kywidgets {
namespace {

// A press waits in the queue for as long as the GUI thread is busy, never this long: a stamp
// compared later may have wrapped round.
constexpr qint64 kQueuedAtMostMs = 60000;

// The event that tells a guarded button the event loop has turned since its offer changed.
QEvent::Type ShowEvent() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool ClicksOnRelease(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Select;
}

bool ClicksOnPress(int key) {
    return key == Qt::Key_Enter || key == Qt::Key_Return;
}

// `a` is before `b` on a clock that wraps at 2^32.
bool Before(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}

// The window system's clock as its input tells it. Each event is delivered after it was stamped,
// so its stamp plus the time since it was delivered is never ahead of the window system's clock;
// the latest such reading is kept (an event delivered late after a busy spell tells less than
// one delivered at once before it).
class InputClock : public QObject {
public:
    static InputClock* Instance() {
        static QPointer<InputClock> clock;
        if (!clock && QCoreApplication::instance()) {
            clock = new InputClock(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(clock);
        }
        return clock;
    }
    // Now on the window system's clock; false until it has handed over stamped input.
    bool Now(uint32_t* now) const {
        if (!m_since.isValid())
            return false;
        *now = m_stamp + uint32_t(m_since.elapsed());
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel: {
                const auto stamp = uint32_t(static_cast<const QInputEvent*>(event)->timestamp());
                uint32_t now = 0;
                if (event->spontaneous() && stamp != 0 && (!Now(&now) || !Before(stamp, now))) {
                    m_stamp = stamp;
                    m_since.start();
                }
                break;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    uint32_t m_stamp = 0;
    QElapsedTimer m_since;
};

}  // namespace

CommandPresses::CommandPresses(QAbstractButton* button) : QObject(button), m_button(button) {
    button->installEventFilter(this);
    InputClock::Instance();
    m_shown = Current();
}

CommandPresses::Offer CommandPresses::Current() const {
    return Offer{m_button->text(), m_button->isEnabled() && !m_blocked};
}

void CommandPresses::Shown() {
    const Offer now = Current();
    if (now == m_shown)
        return;
    m_shown = now;
    ++m_shownNumber;
    InputClock* clock = InputClock::Instance();
    m_shownAtKnown = clock && clock->Now(&m_shownAt);
    m_sinceShown.start();
}

void CommandPresses::OfferChanged() {
    if (m_showPosted)
        return;
    m_showPosted = true;
    QCoreApplication::postEvent(this, new QEvent(ShowEvent()));
}

void CommandPresses::SetCaption(const QString& caption) {
    if (caption == m_button->text())
        return;
    m_button->setText(caption);
    OfferChanged();
}

void CommandPresses::customEvent(QEvent* event) {
    if (event->type() != ShowEvent())
        return QObject::customEvent(event);
    m_showPosted = false;
    Shown();
}

bool CommandPresses::MadeOnTheOfferShown(uint32_t stamp) const {
    // A change not shown yet: the press was aimed at what the button showed before.
    if (Current() != m_shown)
        return false;
    if (stamp == 0 || !m_shownAtKnown || m_sinceShown.elapsed() > kQueuedAtMostMs)
        return true;
    return !Before(stamp, m_shownAt);
}

bool CommandPresses::ContinuesTheGesture(uint32_t stamp) {
    if (stamp == 0)
        return false;
    const auto interval = uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const bool continues = m_pressedBefore && !Before(stamp, m_lastPress) && stamp - m_lastPress < interval;
    m_pressedBefore = true;
    m_lastPress = stamp;
    return continues;
}

bool CommandPresses::StillShown(uint64_t offer) const {
    return offer == m_shownNumber && Current() == m_shown;
}

void CommandPresses::Run(const std::function<void()>& command) {
    const bool user = m_userClick;
    const uint64_t on = m_clickOn;
    m_userClick = false;
    if (m_running) {
        // A user's press on what the button showed waits for the command under way; a program's
        // click from inside it runs nothing.
        if (user) {
            m_deferred = true;
            m_deferredOn = on;
        }
        return;
    }
    m_running = true;
    m_deferred = false;
    struct Ended {
        CommandPresses& presses;
        const std::function<void()>& command;
        ~Ended() {
            presses.m_running = false;
            if (!presses.m_deferred)
                return;
            presses.m_deferred = false;
            // Once the command's outcome is handled, and only if the offer pressed on is still
            // shown then.
            const uint64_t on = presses.m_deferredOn;
            if (!presses.StillShown(on))
                return;
            CommandPresses* self = &presses;
            QMetaObject::invokeMethod(
                self,
                [self, on, command = command] {
                    if (!self->StillShown(on))
                        return;
                    self->m_userClick = true;
                    self->m_clickOn = on;
                    self->Run(command);
                },
                Qt::QueuedConnection);
        }
    } ended{*this, command};
    command();
}

void CommandPresses::ClickFromUser(uint64_t offer) {
    m_userClick = true;
    m_clickOn = offer;
    // The click comes while this event is delivered, or not at all (a release off the button).
    QMetaObject::invokeMethod(
        this, [this] { m_userClick = false; }, Qt::QueuedConnection);
}

void CommandPresses::Released(uint64_t offer) {
    if (StillShown(offer))
        ClickFromUser(offer);
    else
        m_button->setDown(false);  // released on another offer than the one pressed: no click
}

bool CommandPresses::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
            Shown();
            break;
        case QEvent::EnabledChange:
            OfferChanged();
            break;
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
            m_blocked = event->type() == QEvent::WindowBlocked;
            OfferChanged();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            const auto stamp = uint32_t(mouse->timestamp());
            m_userClick = false;
            const bool gesture = ContinuesTheGesture(stamp) || event->type() == QEvent::MouseButtonDblClick;
            m_pressed = !gesture && MadeOnTheOfferShown(stamp);
            m_pressedOn = m_shownNumber;
            m_dropRelease = !m_pressed;
            if (m_dropRelease)
                return true;
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            if (m_dropRelease) {
                m_dropRelease = false;
                return true;
            }
            if (!m_pressed)
                break;
            m_pressed = false;
            Released(m_pressedOn);
            break;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->isAutoRepeat() || (!ClicksOnRelease(key->key()) && !ClicksOnPress(key->key())))
                break;
            if (!MadeOnTheOfferShown(uint32_t(key->timestamp()))) {
                m_dropKeyRelease = ClicksOnRelease(key->key());
                return true;
            }
            if (ClicksOnPress(key->key()))
                ClickFromUser(m_shownNumber);
            m_keyPressed = ClicksOnRelease(key->key());
            m_keyPressedOn = m_shownNumber;
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->isAutoRepeat() || !ClicksOnRelease(key->key()))
                break;
            if (m_dropKeyRelease) {
                m_dropKeyRelease = false;
                return true;
            }
            if (!m_keyPressed)
                break;
            m_keyPressed = false;
            Released(m_keyPressedOn);
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

CommandPresses* ConnectCommand(QAbstractButton* button, std::function<void()> command) {
    auto* presses = new CommandPresses(button);
    QObject::connect(button, &QAbstractButton::clicked, presses,
                     [presses, command = std::move(command)] { presses->Run(command); });
    return presses;
}

void ShowOffers() {
    QCoreApplication::sendPostedEvents(nullptr, ShowEvent());
}

}  // namespace kywidgets
