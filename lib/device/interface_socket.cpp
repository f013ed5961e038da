/*
 * Connects to a peer over TCP through the os socket wrappers. Connect resolves the host to IPv4
 * stream addresses and keeps the first that accepts, with Nagle batching off and a send time-out
 * taken from the write time-out. Read sets the receive time-out on every call and turns a
 * timed-out, failed or closed connection into an exception, while Write repeats sends until every
 * byte is out. An m_socket equal to kInvalidSocket is what marks the link closed.
 */
#include "device/interface_socket.h"

#include <netinet/in.h>

#include "device/errors.h"
#include "device/text.h"
#include "os/error.h"

InterfaceSocket::InterfaceSocket(const std::string& host, int32_t port) : m_host(host), m_port(port) {
    m_linkType = kLinkTcp;
    m_readTimeout = 4000;
    m_writeTimeout = 4000;
}

InterfaceSocket::InterfaceSocket() {
    // The time-outs stay 0 here, so Connect sets no send time-out unless the owner sets one.
    m_linkType = kLinkTcp;
}

InterfaceSocket::~InterfaceSocket() {
    // The socket is closed without a monitor report.
    if (m_socket != os::kInvalidSocket) {
        os::CloseSocket(m_socket);
        m_socket = os::kInvalidSocket;
    }
}

void InterfaceSocket::Open() {
    CInterface::Open();
    Connect();
    ReportOpened();
}

void InterfaceSocket::Connect() {
    const int startup = os::WsaStartup();
    if (startup != 0)
        ThrowSocketErrorWithText(startup, kErrSocket, "WSAStartup failed");

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port goes to the resolver as a decimal string, so 8080 becomes "8080", and
    // AI_NUMERICSERV keeps it from being looked up as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int32_t resolved = os::GetAddrInfo(m_host, std::to_string(m_port), hints, &list);
    if (resolved != 0) {
        // A failed resolution undoes the start-up before raising.
        os::WsaCleanup();
        ThrowSocketErrorWithText(resolved, kErrSocket, "Error getting socket address info");
    }

    // Each address in the resolver's order; the error of the last one is the one raised.
    try {
        for (addrinfo* a = list; a; a = a->ai_next) {
            const bool last = a->ai_next == nullptr;
            const os::Socket s = os::CreateSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (s == os::kInvalidSocket) {
                if (last)
                    ThrowSocketError(kErrNotEstablished, "Error Creating Socket");
                continue;
            }
            // Small requests go out at once instead of waiting to be merged with later bytes.
            os::SetNoDelay(s, true);
            if (!os::Connect(s, a->ai_addr, a->ai_addrlen)) {
                // The connect error is saved across CloseSocket, so the error raised is the
                // connect's and not the close's.
                const int32_t error = os::GetLastSocketError();
                os::CloseSocket(s);
                os::SetLastSocketError(error);
                if (last)
                    ThrowSocketError(kErrSocketConnect, "Error Connecting");
                continue;
            }
            // A peer that stops reading must not hold a write up for ever.
            if (m_writeTimeout > 0)
                os::SetSendTimeout(s, static_cast<uint32_t>(m_writeTimeout));
            m_socket = s;
            break;
        }
    } catch (...) {
        // The address list is freed both on the raising path and on the normal one.
        os::FreeAddrInfo(list);
        throw;
    }
    os::FreeAddrInfo(list);
    if (m_socket == os::kInvalidSocket) {  // an empty address list
        os::SetLastSocketError(os::kWsaHostNotFound);
        ThrowSocketError(kErrSocketConnect, "Error Connecting");
    }
}

void InterfaceSocket::Close() {
    if (m_socket == os::kInvalidSocket)
        return;
    const os::Socket s = m_socket;
    // The handle is cleared before CloseSocket, so the link counts as closed even when that call
    // fails, and the monitor still hears of it.
    m_socket = os::kInvalidSocket;
    const bool closed = os::CloseSocket(s);
    ReportClosed();
    if (!closed)
        ThrowSocketError("Error Closing Socket");
}

int InterfaceSocket::Read(void* buffer, int count) {
    if (m_socket == os::kInvalidSocket)
        throw KyEInterfaceNotEstablished();
    if (count <= 0)
        return 0;
    // This is set before each receive because ReadWithTimeout may have changed the read time-out;
    // a time-out of 0 or less is passed as 0.
    if (!os::SetReceiveTimeout(m_socket, static_cast<uint32_t>(m_readTimeout > 0 ? m_readTimeout : 0)))
        ThrowSocketError("Error setting receive timeout");
    const int n = os::Recv(m_socket, buffer, count);
    if (n > 0)
        return n;
    // Recv returns 0 when the peer closed the connection in order.
    if (n == 0) {
        // No socket error to tell: say who ended the link.
        KyESocketException e(0);
        // The exception is built with no socket error, then given the closed-link code and its
        // message, and the last error is reset to match.
        e.SetCode(kErrSocketClosed);
        e.SetMessage("Connection closed unexpectedly. " + e.What() + " (closed by the device)");
        os::SetLastSocketError(0);
        throw e;
    }
    // A receive that timed out raises the read time-out error; any other failure raises "Received
    // failed".
    if (os::GetLastSocketError() == os::kWsaTimedOut)
        ThrowSocketReadTimeout();
    ThrowSocketError("Received failed");
}

int InterfaceSocket::ReadWithTimeout(void* buffer, int count, int timeoutMs) {
    m_readTimeout = timeoutMs;
    return Read(buffer, count);
}

int InterfaceSocket::Write(const void* buffer, int count) {
    if (m_socket == os::kInvalidSocket)
        throw KyEInterfaceNotEstablished();
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    int sent = 0;
    // Send may take only some of the bytes, so the loop sends the rest from where it stopped; a
    // return of 0 or less raises.
    while (sent < count) {
        const int n = os::Send(m_socket, bytes + sent, count - sent);
        if (n <= 0)
            ThrowSocketError("Error writing to socket");
        sent += n;
    }
    return count;
}

std::string InterfaceSocket::GetName() {
    // For example, host "meter" and port 8080 give "meter:8080".
    return FormatString("%s:%d", m_host.c_str(), m_port);
}
