// Scripted device peers for the link tests: a responder that answers request frames, bound to a
// memory link, to a byte stream (a pty master or a TCP connection served by a thread), or to the
// fake USB driver.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/c12_frames.h"
#include "support/memory_link.h"

// What the device does with one request.
struct Answer {
    c12::Bytes bytes;    // sent back (nothing: the device stays silent)
    bool close = false;  // then the device drops the connection (TCP) or hangs up
};
using Responder = std::function<Answer(const c12::Request&)>;

// Answers every request frame written to the link at once.
inline void Attach(MemoryLink& link, Responder responder) {
    auto splitter = std::make_shared<c12::FrameSplitter>();
    link.onWrite = [&link, splitter, responder](const uint8_t* data, int size) {
        splitter->Add(data, size_t(size));
        c12::Bytes frame;
        while (splitter->Next(&frame))
            link.Feed(responder(c12::Parse(frame)).bytes);
    };
}

// A responder that answers reads with bytes numbered by table and offset and records requests.
struct TableDevice {
    std::mutex mutex;
    std::vector<c12::Request> requests;

    static uint8_t ByteAt(uint16_t table, uint32_t offset) {
        return uint8_t(table * 7 + offset * 13 + (offset >> 8));
    }

    Answer operator()(const c12::Request& r) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(r);
        }
        if (r.service == 0x3E) {
            c12::Bytes data(r.count);
            for (uint32_t i = 0; i < r.count; ++i)
                data[i] = ByteAt(r.table, r.offset + i);
            return {c12::ReadReply(data)};
        }
        if (r.service == 0x4E)
            return {c12::WriteReply(0)};
        return {c12::ProcReply(r.procedure, 0)};
    }
    Responder AsResponder() {
        return [this](const c12::Request& r) { return (*this)(r); };
    }
    std::vector<c12::Request> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
};

// Serves a byte stream on a thread: a pty master given to it, or TCP connections to a loopback
// listener on a free port (one at a time).
class StreamPeer {
public:
    // Serves the pty master fd (not owned).
    static std::unique_ptr<StreamPeer> OnFd(int fd, Responder responder);
    // Listens on 127.0.0.1 on a free port.
    static std::unique_ptr<StreamPeer> Tcp(Responder responder);
    ~StreamPeer();

    int Port() const { return m_port; }
    // Bytes sent as soon as a connection is there (TCP) or at once (fd).
    void SendOnConnect(c12::Bytes bytes);
    // Sends bytes now (on the current connection).
    void Send(const c12::Bytes& bytes);
    size_t Connections() const { return m_connections; }

private:
    StreamPeer() = default;
    void Serve();
    void ServeConnection(int fd);

    Responder m_responder;
    int m_listen = -1;
    int m_fd = -1;  // the pty master, or the current TCP connection
    bool m_tcp = false;
    int m_port = 0;
    std::mutex m_mutex;
    c12::Bytes m_onConnect;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_connections{0};
    std::thread m_thread;
};

// A pseudo-terminal pair: the link opens the slave path, the peer serves the master.
class Pty {
public:
    Pty();
    ~Pty();
    bool Ok() const { return m_master >= 0; }
    // The device side goes away: the link sees a hang-up.
    void CloseMaster();
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slave; }

private:
    int m_master = -1;
    std::string m_slave;
};
