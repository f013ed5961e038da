#include "device/monitor_socket.h"

MonitorSocket::MonitorSocket(const std::string& host) : m_host(host) {
    // A viewer that stops reading must not hold up the monitor thread, and with it every flush.
    m_socket.SetWriteTimeout(kSendTimeoutMs);
}

MonitorSocket::~MonitorSocket() {
    // Out of the monitor thread's list before the socket goes, so no flush runs on a half-destroyed
    // object (unregistering waits for a flush under way).
    MonitorThread::Unregister(this);
}

void MonitorSocket::Open(const std::string& name) {
    KyMonitor::Open(name);
    m_name = name;
}

void MonitorSocket::Close() {
    KyMonitor::Close();
    m_name.clear();
}

void MonitorSocket::Send(const std::string& bytes) {
    const int size = static_cast<int>(bytes.size());
    try {
        m_socket.Write(bytes.data(), size);
        return;
    } catch (...) {
    }
    try {
        try {
            m_socket.Close();
        } catch (...) {
        }
        m_socket.SetHost("127.0.0.1");
        m_socket.SetPort(kViewerPort);
        m_socket.Open();
        Open(m_name);  // a fresh name line for the viewer, sent with the next flush
        m_socket.Write(bytes.data(), size);
    } catch (...) {
        try {
            m_socket.Close();
        } catch (...) {
        }
    }
}
