// Local pipes: the stand-in for the Windows named pipes "\\.\pipe\<name>" the programs talk over.
//
// A pipe is a Unix stream socket named <name> in the per-user runtime folder (RuntimeDir():
// $XDG_RUNTIME_DIR, else a 0700 folder of our own under /tmp), with mode 0600, so only the user's
// own programs reach it. The requests the programs exchange are one message per connection: the
// client connects, writes its bytes (a text and one NUL) and closes; nothing is sent back.
//
//   client:  SendPipeMessage("BrisolentPipe", bytes, size)  -> kSent, or at once kNoServer
//   server:  LocalPipeServer server("BrisolentPipe");
//            server.Listen();                                 (false: another server holds it)
//            server.Next(&message)  on its own thread; Shutdown() from another wakes it at once
//
// Every failing call sets the last error (os/error.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/time.h"

namespace os {

// The most bytes a server reads of one connection: a message of at most 255 bytes and its NUL.
constexpr size_t kPipeMessageLimit = 256;
// How long a server waits for the rest of a message once a client connected.
constexpr uint32_t kPipeReadTimeoutMs = 1000;

// The socket path of a pipe name: <RuntimeDir()>/<name>. Empty when there is no runtime folder,
// the name is empty or holds a '/', or the path does not fit a socket address.
std::string LocalPipePath(const std::string& name);

enum class PipeSendResult {
    kSent,      // connected and the bytes were handed over
    kNoServer,  // nobody listens (no socket, or a socket left behind by a server that is gone)
    kBusy,      // a server listens but cannot take another connection now: try again shortly
    kFailed,    // anything else (no runtime folder, a write that failed or ran out of time)
};

// Connects to the pipe without waiting (a pipe nobody serves fails at once), writes the bytes
// within timeoutMs and closes the connection.
PipeSendResult SendPipeMessage(const std::string& name, const void* data, size_t size,
                               uint32_t timeoutMs = kPipeReadTimeoutMs);

enum class PipeReadResult {
    kMessage,   // the bytes before the first NUL (possibly none), found within kPipeMessageLimit
    kEmpty,     // the client closed without sending a byte
    kRefused,   // no NUL within kPipeMessageLimit bytes, or the client closed before sending one
    kTimeout,   // the message was not complete when the time ran out (or no client came)
    kShutdown,  // the server was shut down
    kError,     // the connection or the listening socket failed
};

// Reads one message from a connected stream socket: up to its first NUL, never more than
// kPipeMessageLimit bytes, until the end of the stream or timeoutMs. A readable wakeFd (-1: none)
// ends the read at once with kShutdown. On kMessage, *message holds the bytes before the NUL;
// otherwise it is cleared. Whatever follows the NUL is ignored.
PipeReadResult ReadPipeMessage(int fd, uint32_t timeoutMs, int wakeFd, std::string* message);

// The server end: one listening socket, clients served one after another. Listen and Next belong
// to one serving thread; Shutdown may come from any thread. Destroy the server only after the
// serving thread has left Next (shut it down, then join the thread).
class LocalPipeServer {
public:
    explicit LocalPipeServer(std::string name);
    // Shuts down, closes the socket and removes its file (when this server created it).
    ~LocalPipeServer();
    LocalPipeServer(const LocalPipeServer&) = delete;
    LocalPipeServer& operator=(const LocalPipeServer&) = delete;

    // Creates the socket, mode 0600. False (last error set) when another live server holds the
    // name (kErrorPipeBusy), there is no runtime folder or the socket cannot be made; call again
    // later to retry. A socket file left behind by a server that is gone is replaced. True at
    // once when already listening.
    bool Listen();
    bool IsListening() const;

    // Waits up to waitMs for the next client and reads its message (ReadPipeMessage with
    // readTimeoutMs), then closes the connection. kTimeout when no client came in time;
    // kShutdown at once, and from then on, after Shutdown; kError when not listening, or after a
    // short pause when the system refused the connection (so a serving loop never spins).
    PipeReadResult Next(std::string* message, uint32_t waitMs = kInfinite,
                        uint32_t readTimeoutMs = kPipeReadTimeoutMs);

    // Wakes a Next in progress at once. Any thread may call it, any number of times.
    void Shutdown();

    const std::string& Name() const { return m_name; }
    // The socket path (empty until Listen found one).
    const std::string& Path() const { return m_path; }

private:
    void CloseSocket();

    std::string m_name;
    std::string m_path;
    int m_listenFd = -1;
    int m_lockFd = -1;  // holds the name against a second server
    int m_wakeFds[2] = {-1, -1};
    std::atomic<bool> m_shutdown{false};
};

}  // namespace os
