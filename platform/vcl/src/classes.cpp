/*
 * Provides TTimer over a QTimer and TThread over a std::thread. Each timer registers with
 * Application, and Restart decides from the enabled flag, the interval, the process-wide manual
 * switch and the application's state whether the QTimer runs. A TThread must be created suspended
 * and may be started only once. An exception from Execute is kept for FatalException, and the
 * destructor terminates and then joins the thread.
 */
#include "vcl/classes.h"

#include <QTimer>

#include <pthread.h>

#include <cstring>
#include <system_error>

#include "vcl/forms.h"

namespace vcl {
namespace {

// Shared by all timers. SetManual only sets this flag, so a timer that is already running keeps
// running until its next Restart.
bool g_manualTimers = false;

}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner), m_timer(new QTimer) {
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { Tick(); });
    if (Application)
        Application->AddTimer(this);
    Restart();
}

TTimer::~TTimer() {
    if (Application)
        Application->RemoveTimer(this);
    delete m_timer;
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Restart();
}

void TTimer::SetInterval(unsigned interval) {
    if (interval == m_interval)
        return;
    m_interval = interval;
    Restart();
}

void TTimer::Restart() {
    const bool run =
        m_enabled && m_interval > 0 && !g_manualTimers && Application && !Application->Terminated();
    if (run)
        m_timer->start(int(std::min<unsigned>(m_interval, 0x7FFFFFFF)));
    else
        m_timer->stop();
}

bool TTimer::Running() const {
    return m_timer->isActive();
}

void TTimer::Tick() {
    // Never re-entered from a loop its own handler opened.
    if (!m_enabled || m_inTick || !OnTimer || !Application || Application->Terminated())
        return;
    // Set around the handler; a tick arriving while OnTimer runs is dropped.
    m_inTick = true;
    Invoke(this, [this] { OnTimer(this); });
    m_inTick = false;
}

void TTimer::SetManual(bool manual) {
    g_manualTimers = manual;
}

bool TTimer::Manual() {
    return g_manualTimers;
}

TThread::TThread(bool CreateSuspended) {
    if (!CreateSuspended)
        throw EThread(QStringLiteral("Threads are created suspended and started with Start"));
}

TThread::~TThread() {
    Terminate();
    WaitFor();
}

void TThread::Start() {
    // exchange makes a second Start raise even when two calls race.
    if (m_started.exchange(true))
        throw EThread(QStringLiteral("Cannot call Start on a running or suspended thread"));
    try {
        m_thread = std::thread(&TThread::Body, this);
    } catch (const std::system_error& e) {
        throw EThread(QStringLiteral("Thread creation error: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}

void TThread::Body() {
    try {
        Execute();
    } catch (...) {
        // Stores the exception under the lock that FatalException reads it with. m_finished is set
        // only after Execute has ended either way.
        std::lock_guard<std::mutex> lock(m_exceptionMutex);
        m_exception = std::current_exception();
    }
    m_finished = true;
}

int TThread::WaitFor() {
    // Serialises the join, so two callers of WaitFor never both join the thread; a thread never
    // started is not joinable and just returns the value.
    std::lock_guard<std::mutex> lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
    return m_returnValue;
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> lock(m_exceptionMutex);
    return m_exception;
}

void TThread::NameThreadForDebugging(const char* name) {
    // Thread names on Linux hold at most 15 characters plus the terminating zero, so longer names
    // are cut. A null name gives an empty one. It names the calling thread.
    char shortName[16] = {};
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

}  // namespace vcl
