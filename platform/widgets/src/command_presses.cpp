#include "widgets/command_presses.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace kywidgets {
namespace {

// A press waits in the queue for as long as the GUI thread is busy, never this long: a stamp
// compared later may have wrapped round.
constexpr qint64 kQueuedAtMostMs = 60000;

bool ClicksOnRelease(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Select;
}

bool ClicksOnPress(int key) {
    return key == Qt::Key_Enter || key == Qt::Key_Return;
}

// The window system's clock as its input tells it: the stamp of the last input it handed over,
// and how long ago on our clock. Every event is delivered after it was stamped, so the clock
// read off it is never ahead of the window system's own.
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
                const ulong stamp = static_cast<const QInputEvent*>(event)->timestamp();
                if (event->spontaneous() && stamp != 0) {
                    m_stamp = uint32_t(stamp);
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
}

void CommandPresses::Arm(uint32_t stamp) {
    m_armed = stamp != 0;
    m_trigger = stamp;
}

void CommandPresses::ChangedAt(uint32_t stamp) {
    // Never back: a later change read off a clock that lags does not free presses made before.
    if (!m_changed || m_sinceChange.elapsed() > kQueuedAtMostMs || int32_t(stamp - m_changedAt) > 0)
        m_changedAt = stamp;
    m_changed = true;
    m_sinceChange.start();
}

bool CommandPresses::MadeBeforeTheOffer(uint32_t stamp) const {
    if (stamp == 0 || !m_changed || m_sinceChange.elapsed() > kQueuedAtMostMs)
        return false;
    return int32_t(stamp - m_changedAt) < 0;
}

void CommandPresses::OfferChanged() {
    // A command's end marks the change itself.
    if (m_running)
        return;
    uint32_t now = 0;
    if (InputClock* clock = InputClock::Instance(); clock && clock->Now(&now))
        ChangedAt(now);
}

void CommandPresses::SetCaption(const QString& caption) {
    if (caption == m_button->text())
        return;
    OfferChanged();
    m_button->setText(caption);
}

void CommandPresses::Run(const std::function<void()>& command) {
    if (m_running)
        return;
    const bool pressed = m_armed;
    const uint32_t trigger = m_trigger;
    m_armed = false;
    m_running = true;
    QElapsedTimer running;
    running.start();
    struct Ended {
        CommandPresses& presses;
        bool pressed;
        uint32_t trigger;
        const QElapsedTimer& running;
        ~Ended() {
            presses.m_running = false;
            // On the window system's clock the command ran from the press's release on; a click a
            // program made ends where that clock reads now.
            uint32_t end = 0;
            InputClock* clock = InputClock::Instance();
            const bool read = clock && clock->Now(&end);
            if (pressed && (!read || int32_t(trigger + uint32_t(running.elapsed()) - end) > 0))
                end = trigger + uint32_t(running.elapsed());
            if (pressed || read)
                presses.ChangedAt(end);
        }
    } ended{*this, pressed, trigger, running};
    command();
}

bool CommandPresses::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            m_armed = false;
            m_dropRelease = event->type() == QEvent::MouseButtonDblClick ||
                            MadeBeforeTheOffer(uint32_t(mouse->timestamp()));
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
            Arm(uint32_t(mouse->timestamp()));
            break;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (!ClicksOnRelease(key->key()) && !ClicksOnPress(key->key()))
                break;
            if (MadeBeforeTheOffer(uint32_t(key->timestamp()))) {
                m_dropKeyRelease = ClicksOnRelease(key->key());
                return true;
            }
            if (ClicksOnPress(key->key()))
                Arm(uint32_t(key->timestamp()));
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (!ClicksOnRelease(key->key()))
                break;
            if (m_dropKeyRelease) {
                m_dropKeyRelease = false;
                return true;
            }
            Arm(uint32_t(key->timestamp()));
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

}  // namespace kywidgets
