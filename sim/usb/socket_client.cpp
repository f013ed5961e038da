// The devices of a kestrivane-sim process, reached over its Unix socket (sim/usb_wire.h).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "driver.h"
#include "sim/usb_wire.h"

namespace simusb {

namespace {

using namespace sim::usbwire;

// The longest a close waits for the server to release the device.
constexpr int kCloseWaitMs = 1000;

// Extra time the server may take beyond a call's own time-out before the call gives up on it.
std::atomic<uint32_t> g_serverGraceMs{5000};

using Deadline = std::chrono::steady_clock::time_point;

Deadline DeadlineAfter(uint32_t waitMs) {
    if (waitMs == kNoTimeout)
        return Deadline::max();
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t(waitMs) + g_serverGraceMs);
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int Connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool SendRequest(int fd, uint8_t type, const uint8_t* payload, size_t length) {
    uint8_t header[kHeaderBytes];
    header[0] = type;
    PutLe32(header + 1, static_cast<uint32_t>(length));
    return SendAll(fd, header, sizeof header) && (length == 0 || SendAll(fd, payload, length));
}

enum class Received { kDone, kTimeout, kClosed };

// Receives into `in` until it holds `need` bytes or the deadline passes (max() = none).
Received Fill(int fd, std::vector<uint8_t>& in, size_t need, Deadline deadline) {
    while (in.size() < need) {
        int timeout = -1;
        if (deadline != Deadline::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return Received::kTimeout;
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd pfd{fd, POLLIN, 0};
        const int r = poll(&pfd, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return Received::kClosed;
        if (r == 0)
            return Received::kTimeout;
        const size_t at = in.size();
        in.resize(need);
        const ssize_t got = recv(fd, in.data() + at, need - at, 0);
        in.resize(at + (got > 0 ? size_t(got) : 0));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return Received::kClosed;
    }
    return Received::kDone;
}

// Reads n bytes before the deadline.
bool RecvAll(int fd, uint8_t* p, size_t n, Deadline deadline) {
    std::vector<uint8_t> in;
    if (Fill(fd, in, n, deadline) != Received::kDone)
        return false;
    std::memcpy(p, in.data(), n);
    return true;
}

// One request and its reply on a connection that carries nothing else; false when the connection
// failed or the reply did not come in time.
bool Call(int fd, uint8_t type, const uint8_t* payload, size_t length, std::vector<uint8_t>& reply,
          uint32_t waitMs) {
    if (!SendRequest(fd, type, payload, length))
        return false;
    const Deadline deadline = DeadlineAfter(waitMs);
    uint8_t header[kHeaderBytes];
    if (!RecvAll(fd, header, sizeof header, deadline) || header[0] != (type | kReply))
        return false;
    const uint32_t n = Le32(header + 1);
    if (n > kMaxPayload)
        return false;
    reply.resize(n);
    return n == 0 || RecvAll(fd, reply.data(), n, deadline);
}

// An open device. Requests go out in order and the server answers them in order. A reply that
// does not come within the call's time-out and the server's grace is a time-out, as the vendor's
// driver reports one, not a lost device: the request stays outstanding, and when its reply comes
// at last (in front of a later one) it is taken in its turn: a late read's bytes are kept and
// handed to the next reads, as the driver keeps what arrives between reads; a late reset drops
// what was kept before it. Only a closed connection or a reply that breaks the message protocol
// makes the device gone for good.
class SocketEndpoint : public Endpoint {
public:
    explicit SocketEndpoint(int fd) : m_fd(fd) {}
    // Closing ends when the simulator has let go of the device and closed its end, so the device
    // can be opened again at once, as after the vendor driver's close.
    ~SocketEndpoint() override {
        shutdown(m_fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
        uint8_t scratch[256];
        while (RecvAll(m_fd, scratch, sizeof scratch, deadline)) {
        }
        close(m_fd);
    }

    FT_STATUS Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t timeoutMs) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint8_t> reply;
        switch (Exchange(kWrite, data, length, reply, timeoutMs)) {
            case Received::kDone:
                if (reply.size() < 8)
                    return Broken();
                *written = Le32(&reply[4]);
                return Le32(reply.data());
            case Received::kTimeout:
                return FT_OK;  // nothing counted as written in time
            case Received::kClosed:
                break;
        }
        return Broken();
    }

    FT_STATUS Read(uint8_t* data, uint32_t length, uint32_t* got, uint32_t timeoutMs) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken)
            return FT_IO_ERROR;
        FT_STATUS status = FT_OK;
        if (m_kept.size() < length) {
            uint8_t request[8];
            PutLe32(request, length - static_cast<uint32_t>(m_kept.size()));
            PutLe32(request + 4, timeoutMs);
            std::vector<uint8_t> reply;
            switch (Exchange(kRead, request, sizeof request, reply, timeoutMs)) {
                case Received::kDone:
                    if (reply.size() < 4 || reply.size() - 4 > length)
                        return Broken();
                    status = Le32(reply.data());
                    m_kept.insert(m_kept.end(), reply.begin() + 4, reply.end());
                    break;
                case Received::kTimeout:
                    break;  // what arrived so far
                case Received::kClosed:
                    return Broken();
            }
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, m_kept.size()));
        if (n)
            std::memcpy(data, m_kept.data(), n);
        m_kept.erase(m_kept.begin(), m_kept.begin() + n);
        *got = n;
        return status;
    }

    FT_STATUS Purge() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint8_t> reply;
        switch (Exchange(kReset, nullptr, 0, reply, 1000)) {
            case Received::kDone:
                if (reply.size() < 4)
                    return Broken();
                return Le32(reply.data());
            case Received::kTimeout:
                return FT_IO_ERROR;  // the reset may still happen; the device is not lost
            case Received::kClosed:
                break;
        }
        return Broken();
    }

private:
    // Sends a request and receives replies in order until its own: kDone with its payload,
    // kTimeout when it did not come in time (it stays outstanding), kClosed when the connection
    // or the message protocol failed.
    Received Exchange(uint8_t type, const uint8_t* payload, size_t length, std::vector<uint8_t>& reply,
                      uint32_t waitMs) {
        if (m_broken || !SendRequest(m_fd, type, payload, length))
            return Received::kClosed;
        m_outstanding.push_back(type);
        const Deadline deadline = DeadlineAfter(waitMs);
        while (!m_outstanding.empty()) {
            const Received header = Fill(m_fd, m_in, kHeaderBytes, deadline);
            if (header != Received::kDone)
                return header;
            const uint32_t n = Le32(m_in.data() + 1);
            if (m_in[0] != (m_outstanding.front() | kReply) || n > kMaxPayload)
                return Received::kClosed;
            const Received body = Fill(m_fd, m_in, kHeaderBytes + n, deadline);
            if (body != Received::kDone)
                return body;
            const uint8_t answered = m_outstanding.front();
            m_outstanding.pop_front();
            if (m_outstanding.empty()) {
                reply.assign(m_in.begin() + kHeaderBytes, m_in.end());
                m_in.clear();
                return Received::kDone;
            }
            // The late reply to a request that was given up.
            if (answered == kRead && n > 4)
                m_kept.insert(m_kept.end(), m_in.begin() + kHeaderBytes + 4, m_in.end());
            if (answered == kReset)
                m_kept.clear();
            m_in.clear();
        }
        return Received::kClosed;
    }

    FT_STATUS Broken() {
        m_broken = true;  // the simulator went away: the device is gone
        return FT_IO_ERROR;
    }

    int m_fd;
    std::mutex m_mutex;
    bool m_broken = false;
    std::deque<uint8_t> m_outstanding;  // requests whose replies are still to come, oldest first
    std::vector<uint8_t> m_in;          // the reply being received
    std::vector<uint8_t> m_kept;        // bytes read from the device, not yet handed out
};

}  // namespace

void SetServerGraceMs(uint32_t milliseconds) {
    g_serverGraceMs = milliseconds;
}

std::vector<Listed> ListSocketDevices(const std::string& path) {
    std::vector<Listed> out;
    const int fd = Connect(path);
    if (fd < 0)
        return out;
    std::vector<uint8_t> reply;
    const bool ok = Call(fd, kList, nullptr, 0, reply, 1000);
    close(fd);
    if (!ok || reply.size() < 4)
        return out;
    const uint32_t n = Le32(reply.data());
    size_t at = 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (reply.size() - at < 5)
            break;
        const uint32_t id = Le32(&reply[at]);
        const size_t dl = reply[at + 4];
        at += 5;
        if (reply.size() - at < dl + 1)
            break;
        Listed d;
        d.description.assign(reply.begin() + long(at), reply.begin() + long(at + dl));
        at += dl;
        const size_t sl = reply[at++];
        if (reply.size() - at < sl)
            break;
        d.serial.assign(reply.begin() + long(at), reply.begin() + long(at + sl));
        at += sl;
        d.open = [path, id](FT_STATUS* status) -> std::unique_ptr<Endpoint> {
            const int c = Connect(path);
            if (c < 0) {
                *status = FT_DEVICE_NOT_FOUND;
                return nullptr;
            }
            uint8_t request[4];
            PutLe32(request, id);
            std::vector<uint8_t> r;
            if (!Call(c, kOpen, request, sizeof request, r, 1000) || r.size() < 4 ||
                Le32(r.data()) != FT_OK) {
                *status = r.size() >= 4 && Le32(r.data()) != FT_OK ? Le32(r.data()) : FT_DEVICE_NOT_OPENED;
                close(c);
                return nullptr;
            }
            *status = FT_OK;
            return std::make_unique<SocketEndpoint>(c);
        };
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace simusb
