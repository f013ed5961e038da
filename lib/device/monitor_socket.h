// The monitor that sends its records to the communication monitor's viewer over TCP; kept apart
// from the monitor itself, which every link uses, because it is a TCP link of its own.
#pragma once

#include <cstdint>
#include <string>

#include "device/interface_socket.h"
#include "device/monitor.h"

// Sends a monitor's records to the viewer, connecting (again) when a send fails.
class MonitorSocket : public KyMonitor {
public:
    static constexpr int kViewerPort = 25678;
    static constexpr int32_t kSendTimeoutMs = 1000;

    explicit MonitorSocket(const std::string& host);
    ~MonitorSocket() override;

    void Open(const std::string& name) override;
    void Close() override;
    void Send(const std::string& bytes) override;

private:
    std::string m_host;  // kept as given; the viewer is always on this machine
    InterfaceSocket m_socket;
    std::string m_name;
};
