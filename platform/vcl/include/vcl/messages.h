// Window messages between threads and forms: handles, TMessage, FindWindow and PostMessage.
//
// Every form has a handle, an opaque number fixed at construction and never reused, and a window
// class name (the form class's name unless it says otherwise). FindWindow and PostMessage work on
// a registry of this process's own forms under one mutex, so they may be called from any thread:
// a post never blocks, and what a thread wrote before posting is visible to the handler. Messages
// from one thread arrive in the order posted; they are handled on the GUI thread by the form's
// WndProc, in every event loop (nested ones included) and also while the form is hidden. A post
// to an unknown or destroyed handle, or after Application->Terminate(), returns FALSE and the
// message is dropped. There is no cross-process path: a message and any pointer it carries never
// leave the process.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

class QObject;

struct HWND__;
using HWND = HWND__*;
using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int;

namespace vcl {

constexpr UINT WM_USER = 0x0400;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;  // wide enough for a pointer
    LRESULT Result = 0;
};

// Message box flags and answers.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The first live form of that window class, in creation order, hidden ones included; windowName
// must be null (forms are found by class only). Null when there is none.
HWND FindWindow(const char* className, const char* windowName);
HWND FindWindowA(const char* className, const char* windowName);
BOOL PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The registry of forms behind FindWindow and PostMessage. Process() is the one the functions
// above use; a test may make another to stand for a second process.
class WindowRegistry {
public:
    WindowRegistry() = default;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    static WindowRegistry& Process();

    // A new handle for a receiver (the form's peer, which handles the posted event).
    HWND Register(const QString& windowClass, QObject* receiver);
    // After this returns no post reaches the receiver any more.
    void Unregister(HWND window);
    HWND Find(const QString& windowClass) const;
    bool Post(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // Closed: every post fails and messages already posted are dropped (the application's end).
    void SetClosed(bool closed);

    // The Qt event type that carries a message.
    static int EventType();

private:
    struct Entry {
        QString windowClass;
        QObject* receiver;
    };
    mutable std::mutex m_mutex;
    std::map<uintptr_t, Entry> m_entries;  // ordered by handle: creation order
    uintptr_t m_next = 0x100;
    bool m_closed = false;
};

}  // namespace vcl
