/*
 * Owns a worker thread and the wake fd its loop polls. Start creates the fd, optionally makes an
 * endpoint's output wake it, then launches the loop. Stop sets the stop flag, wakes, joins and
 * then unhooks the listener.
 */
#include "io_util.h"
#include "sim/transports.h"

namespace sim {

TransportThread::~TransportThread() {
    Stop();
}

bool TransportThread::Start(const SimDevice::Endpoint* endpoint, std::string* error,
                            std::function<void()> loop) {
    m_wakeFd = io::MakeWakeFd();
    if (m_wakeFd < 0) {
        if (error)
            *error = io::ErrnoText("eventfd");
        return false;
    }
    if (endpoint) {
        m_endpoint = *endpoint;
        const int wake = m_wakeFd;
        m_listenerId = m_endpoint->AddOutputListener([wake] { io::Wake(wake); });
    }
    m_stop = false;
    m_thread = std::thread(std::move(loop));
    return true;
}

void TransportThread::Stop(const std::function<void()>& ended) {
    if (m_thread.joinable()) {
        // The flag is set before the wake so the loop sees Stopping as soon as its poll returns.
        m_stop = true;
        io::Wake(m_wakeFd);
        m_thread.join();
        if (ended)
            ended();
    }
    if (m_listenerId) {
        m_endpoint->RemoveOutputListener(m_listenerId);
        m_listenerId = 0;
    }
    io::CloseFd(m_wakeFd);
}

}  // namespace sim
