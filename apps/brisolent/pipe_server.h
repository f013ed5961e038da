// The capture-file pipe: the main program hands the capture program a capture file to show by
// writing its path (UTF-8, then one NUL, at most 256 bytes) to the pipe "BrisolentPipe", one
// request per connection (the per-user local socket of os/local_pipe.h). Nothing is sent back.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>

#include "device/threads.h"
#include "os/local_pipe.h"
#include "os/sync.h"

namespace brisolent {

// The server end, on its own thread from construction to destruction. Each request that is a
// path in UTF-8 goes out as TriggerFileLoad, whatever it names: the load decides whether it is a
// capture file, and says so when it is not (a missing file, a folder, a FIFO), so that the user
// learns why the file asked for does not show. A request that is no path (no NUL within 256 bytes,
// bytes that are not UTF-8) is dropped with a line on the warning output, and one that sends
// nothing is no request; the server then waits for the next client. When the pipe cannot be served
// (another capture program serves it), the server tries again every second. Destruction wakes the
// thread at once and joins it.
class PipeServer : public QObject, public KyThread {
    Q_OBJECT

public:
    static constexpr uint32_t kRetryListenMs = 1000;

    // Serves the pipe of the given name (the capture program's by default) and starts the thread.
    explicit PipeServer(const std::string& name = "BrisolentPipe");
    ~PipeServer() override;

    // True while the pipe is served (for tests and the start-up: the main program may send).
    bool IsListening() const { return m_listening.load(); }
    // Whether a request's bytes are UTF-8 text (anything else would name another file).
    static bool IsUtf8(const std::string& bytes);

signals:
    // A path to load; emitted on the server thread, so a GUI receiver gets it queued.
    void TriggerFileLoad(const QString& path);

protected:
    void Run() override;

private:
    // Waits for one client and hands its request on.
    void Serve();

    os::LocalPipeServer m_server;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_listening{false};
    os::Event m_wake{true, false};
};

// Keeps a file load that arrives while the program is busy (a capture, an export, any modal
// dialog) until it is free again: the latest request wins, earlier ones are dropped. While a
// request waits, `busy` is asked again every 100 ms and whenever Retry is called (for example
// when a command's job has ended).
class PendingFileLoad : public QObject {
    Q_OBJECT

public:
    static constexpr int kRetryMs = 100;

    explicit PendingFileLoad(std::function<bool()> busy, QObject* parent = nullptr);

    bool HasPending() const { return !m_pending.isEmpty(); }
    QString Pending() const { return m_pending; }

public slots:
    // Loads now (emits Load) when not busy; otherwise keeps the path in place of any waiting one.
    void Request(const QString& path);
    // Emits Load for the waiting path if the program is no longer busy.
    void Retry();

signals:
    void Load(const QString& path);

private:
    std::function<bool()> m_busy;
    QString m_pending;
    QTimer m_timer;
};

}  // namespace brisolent
