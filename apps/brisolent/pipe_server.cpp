#include "pipe_server.h"

#include <QtGlobal>

namespace brisolent {

PipeServer::PipeServer(const std::string& name) : QObject(nullptr), KyThread(-1), m_server(name) {
    KyThread::Start();
}

PipeServer::~PipeServer() {
    m_running = false;
    m_wake.Set();
    m_server.Shutdown();
    Join(os::kInfinite);
}

bool PipeServer::IsUtf8(const std::string& bytes) {
    const QByteArray text(bytes.data(), int(bytes.size()));
    return QString::fromUtf8(text).toUtf8() == text;
}

void PipeServer::Run() {
    while (m_running) {
        if (!m_server.Listen()) {
            m_listening = false;
            // Another server holds the name, or no socket can be made now: try again later.
            m_wake.Wait(kRetryListenMs);
            continue;
        }
        m_listening = true;
        try {
            Serve();
        } catch (...) {
            // Nothing may end the service: the request is lost, the next one is served.
            qWarning("Brisolent pipe: a request could not be handed on");
        }
    }
    m_listening = false;
}

void PipeServer::Serve() {
    std::string message;
    switch (m_server.Next(&message)) {
        case os::PipeReadResult::kMessage:
            if (IsUtf8(message))
                emit TriggerFileLoad(QString::fromUtf8(message.data(), int(message.size())));
            else
                qWarning("Brisolent pipe: a request that is not UTF-8 text was refused");
            break;
        case os::PipeReadResult::kRefused:
            qWarning("Brisolent pipe: a request without its end within 256 bytes was refused");
            break;
        default:
            // No request (a client that sent nothing, ran out of time, or a shutdown); errors
            // pause inside Next, so the loop never spins.
            break;
    }
}

PendingFileLoad::PendingFileLoad(std::function<bool()> busy, QObject* parent)
    : QObject(parent), m_busy(std::move(busy)) {
    m_timer.setInterval(kRetryMs);
    connect(&m_timer, &QTimer::timeout, this, &PendingFileLoad::Retry);
}

void PendingFileLoad::Request(const QString& path) {
    m_pending = path;
    Retry();
}

void PendingFileLoad::Retry() {
    if (m_pending.isEmpty())
        return;
    if (m_busy && m_busy()) {
        if (!m_timer.isActive())
            m_timer.start();
        return;
    }
    m_timer.stop();
    const QString path = m_pending;
    m_pending.clear();
    emit Load(path);
}

}  // namespace brisolent
