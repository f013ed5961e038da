#include "widgets/command_presses.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>

namespace kywidgets {
namespace {

// A press waits in the queue for as long as the command runs, never this long after its end: a
// stamp compared after it may have wrapped round.
constexpr qint64 kQueuedAtMostMs = 60000;

bool ClicksOnRelease(int key) {
    return key == Qt::Key_Space || key == Qt::Key_Select;
}

bool ClicksOnPress(int key) {
    return key == Qt::Key_Enter || key == Qt::Key_Return;
}

}  // namespace

CommandPresses::CommandPresses(QAbstractButton* button) : QObject(button) {
    button->installEventFilter(this);
}

void CommandPresses::Arm(uint32_t stamp) {
    m_armed = stamp != 0;
    m_trigger = stamp;
}

bool CommandPresses::MadeWhileBusy(uint32_t stamp) const {
    if (stamp == 0 || !m_ended || m_sinceEnd.elapsed() > kQueuedAtMostMs)
        return false;
    return int32_t(stamp - m_busyUntil) <= 0;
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
            if (!pressed)
                return;
            // On the window system's clock the command ran from the press's release on.
            presses.m_ended = true;
            presses.m_busyUntil = trigger + uint32_t(running.elapsed());
            presses.m_sinceEnd.start();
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
            m_dropRelease =
                event->type() == QEvent::MouseButtonDblClick || MadeWhileBusy(uint32_t(mouse->timestamp()));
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
            if (MadeWhileBusy(uint32_t(key->timestamp()))) {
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
