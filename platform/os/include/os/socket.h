// TCP client sockets with the behaviour of Winsock that the links rely on.
//
// BSD sockets underneath; every failing call sets the last socket error to its Winsock number
// (os/error.h): a receive time-out is 10060, a refused connection 10061, a reset 10054. Sends
// never raise SIGPIPE. A connect gives up after about 21 s, as a Windows connect does.
#pragma once

#include <cstdint>
#include <string>

#include <netdb.h>
#include <sys/socket.h>

namespace os {

using Socket = int;
constexpr Socket kInvalidSocket = -1;
constexpr uint32_t kConnectTimeoutMs = 21000;

// Winsock's start-up and clean-up: nothing to do here; kept so the callers keep their pairing.
int WsaStartup();
void WsaCleanup();

// getaddrinfo(); returns 0 or the Winsock error (11001 for a host that does not resolve).
int32_t GetAddrInfo(const std::string& host, const std::string& service, const addrinfo& hints,
                    addrinfo** result);
void FreeAddrInfo(addrinfo* list);

// kInvalidSocket on failure.
Socket CreateSocket(int family, int type, int protocol);
bool CloseSocket(Socket s);
bool SetNoDelay(Socket s, bool on);
// 0 means no limit.
bool SetReceiveTimeout(Socket s, uint32_t milliseconds);
bool SetSendTimeout(Socket s, uint32_t milliseconds);
// A blocking connect that gives up after timeoutMs (10060).
bool Connect(Socket s, const sockaddr* address, socklen_t length, uint32_t timeoutMs = kConnectTimeoutMs);
// Bytes received (0: the peer closed the connection) or -1 (10060 when the receive time-out ran out).
int Recv(Socket s, void* buffer, int count);
// Bytes sent or -1 (10060 when the send time-out ran out).
int Send(Socket s, const void* buffer, int count);

}  // namespace os
