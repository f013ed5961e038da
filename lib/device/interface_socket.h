// The TCP link: a client connection to the device (port 8080) or, for the monitor, to its viewer.
#pragma once

#include <cstdint>
#include <string>

#include "device/interface.h"
#include "os/socket.h"

class InterfaceSocket : public CInterface {
public:
    // Read and write time-outs of 4000 ms.
    InterfaceSocket(const std::string& host, int32_t port);
    // Host empty and port -1; the owner sets both before opening.
    InterfaceSocket();
    ~InterfaceSocket() override;

    void Open() override;
    // Closes the socket; a failure raises "Error Closing Socket" (the link is closed all the same).
    void Close() override;
    // One receive under the read time-out. Never returns 0: a silent peer raises "Socket Read
    // Timeout", a peer that closed the connection "Connection closed unexpectedly".
    int Read(void* buffer, int count) override;
    // Stores the time-out as the read time-out, then Read.
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override;
    // Sends every byte (repeating after a partial send).
    int Write(const void* buffer, int count) override;
    // "host:port".
    std::string GetName() override;
    bool IsConnected() override { return m_socket != os::kInvalidSocket; }

    // Resolves the host and connects to the first of its IPv4 addresses that accepts.
    void Connect();
    void SetHost(const std::string& host) { m_host = host; }
    void SetPort(int32_t port) { m_port = port; }
    const std::string& GetHost() const { return m_host; }
    int32_t GetPort() const { return m_port; }

private:
    os::Socket m_socket = os::kInvalidSocket;
    std::string m_host;
    int32_t m_port = -1;
};
