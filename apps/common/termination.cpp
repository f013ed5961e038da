/*
 * Turns caught termination signals into a Qt signal: a QSocketNotifier watches the descriptor from
 * os::CatchTerminationSignals, each readable event takes one signal, and only the first nonzero
 * one is emitted as Requested, so later signals are ignored.
 */
#include "appcommon/termination.h"

#include <QSocketNotifier>

#include "os/termination.h"

namespace kyapp {

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent) {
    m_fd = os::CatchTerminationSignals();
    if (m_fd < 0)
        return;  // the signals end the program at once, as before
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

TerminationWatch::~TerminationWatch() {
    delete m_notifier;
    if (m_fd >= 0)
        os::ReleaseTerminationSignals();
}

void TerminationWatch::OnReadable() {
    const int signal = os::TakeTerminationSignal(m_fd);
    if (signal == 0 || m_signal != 0)
        return;
    m_signal = signal;
    emit Requested(signal);
}

}  // namespace kyapp
