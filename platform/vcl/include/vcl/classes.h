// Timers and threads.
//
// TTimer: ticks every Interval ms (1000) while Enabled (true) with an OnTimer handler. A new
// Interval restarts it; overdue ticks collapse into one; it ticks in modal loops and message
// boxes too, but never re-enters its own OnTimer. Application->Terminate stops every timer.
//
// TThread: made suspended (CreateSuspended must be true), started by Start on a std::thread.
// A second Start raises EThread. Deleting a thread that was never started never runs Execute;
// deleting a running one sets Terminated and waits for Execute to end, handling no messages
// meanwhile (a worker must never wait for the GUI thread). A subclass with members of its own to
// destroy calls Terminate and WaitFor in its own destructor. An exception leaving Execute is kept in
// FatalException and shown nowhere. Workers reach windows only by PostMessage.
#pragma once

#include <QPointer>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "vcl/system.h"

class QTimer;

namespace vcl {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return m_interval; }
    void SetInterval(unsigned interval);
    TNotifyEvent OnTimer;

    // The layer's plumbing: whether the Qt timer runs, one tick now (tests), and the switch that
    // keeps every timer from running by itself (tests tick them by hand).
    bool Running() const;
    void Tick();
    void Restart();
    static void SetManual(bool manual);
    static bool Manual();

private:
    QTimer* m_timer;
    bool m_enabled = true;
    unsigned m_interval = 1000;
    bool m_inTick = false;
};

class TThread {
public:
    explicit TThread(bool CreateSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { m_terminated = true; }
    // Waits until Execute has ended (at once when it never started); returns ReturnValue.
    int WaitFor();
    std::exception_ptr FatalException() const;
    bool Finished() const { return m_finished; }
    int ReturnValue() const { return m_returnValue; }

protected:
    virtual void Execute() = 0;
    bool Terminated() const { return m_terminated; }
    void SetReturnValue(int value) { m_returnValue = value; }
    // Names the calling thread (cut to the 15 bytes the system keeps).
    static void NameThreadForDebugging(const char* name);

private:
    void Body();

    std::thread m_thread;
    std::mutex m_joinMutex;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_returnValue{0};
    mutable std::mutex m_exceptionMutex;
    std::exception_ptr m_exception;
};

}  // namespace vcl
