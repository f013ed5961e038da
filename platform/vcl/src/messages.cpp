/*
 * Emulates the Windows calls FindWindow and PostMessage on top of Qt's event queue. A process-wide
 * WindowRegistry maps handle values to a window class name and a receiving QObject: Register hands
 * out handles, Find looks one up by class, and Post packs the message into a MessageEvent of a
 * registered event type and queues it to the receiver. SetClosed(true) makes later posts fail and
 * removes the message events already queued. One mutex guards the map and the closed flag.
 */
#include "vcl/messages.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>

#include "message_event.h"

namespace vcl {
namespace {

// Handles are unique in the process, whichever registry hands them out.
std::atomic<uintptr_t> g_nextHandle{0x100};

}  // namespace

int WindowRegistry::EventType() {
    // The function-local static registers the type once, on the first call, and is thread-safe
    // under C++ rules; posting and removePostedEvents therefore agree on the same number.
    static const int type = QEvent::registerEventType();
    return type;
}

WindowRegistry& WindowRegistry::Process() {
    static WindowRegistry registry;
    return registry;
}

HWND WindowRegistry::Register(const QString& windowClass, QObject* receiver) {
    // Handles start at 0x100 and step by 4 (0x100, 0x104, 0x108 …); the atomic counter needs no
    // lock, and no value is handed out twice.
    const uintptr_t handle = g_nextHandle.fetch_add(4);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[handle] = Entry{windowClass, receiver};
    return reinterpret_cast<HWND>(handle);
}

void WindowRegistry::Unregister(HWND window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(reinterpret_cast<uintptr_t>(window));
}

HWND WindowRegistry::Find(const QString& windowClass) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // If several windows share a class, the first one met in the map's iteration order is
    // returned.
    for (const auto& entry : m_entries)
        if (entry.second.windowClass == windowClass)
            return reinterpret_cast<HWND>(entry.first);
    return nullptr;
}

bool WindowRegistry::Post(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once closed, posting fails just as it does for an unknown handle.
    if (m_closed)
        return false;
    const auto it = m_entries.find(reinterpret_cast<uintptr_t>(window));
    if (it == m_entries.end())
        return false;
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    // Posting under the lock: the receiver cannot go away meanwhile, and the queue keeps the
    // order of posts from every thread.
    QCoreApplication::postEvent(it->second.receiver, new MessageEvent(message));
    return true;
}

void WindowRegistry::SetClosed(bool closed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = closed;
    // Only events of this registry's type are removed, and only for receivers still registered.
    if (closed)
        for (const auto& entry : m_entries)
            QCoreApplication::removePostedEvents(entry.second.receiver, EventType());
}

HWND FindWindow(const char* className, const char* windowName) {
    // Only a search by class name is supported: a missing class, or any window name given, finds
    // nothing.
    if (!className || windowName)
        return nullptr;
    return WindowRegistry::Process().Find(QString::fromUtf8(className));
}

HWND FindWindowA(const char* className, const char* windowName) {
    return FindWindow(className, windowName);
}

BOOL PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The registry's bool becomes the Windows-style BOOL 1 or 0.
    return WindowRegistry::Process().Post(window, msg, wParam, lParam) ? 1 : 0;
}

BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessage(window, msg, wParam, lParam);
}

}  // namespace vcl
