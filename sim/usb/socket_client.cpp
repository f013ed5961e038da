// The devices of a kestrivane-sim process, reached over its Unix socket (sim/usb_wire.h).
#include <cerrno>
#include <chrono>
#include <cstring>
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

// Extra time the server may take beyond a read's own time-out before the link counts as broken.
constexpr int kServerGraceMs = 5000;
// The longest a close waits for the server to release the device.
constexpr int kCloseWaitMs = 1000;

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

// Reads n bytes before the deadline (steady clock; max() = none).
bool RecvAll(int fd, uint8_t* p, size_t n, std::chrono::steady_clock::time_point deadline) {
    while (n > 0) {
        int timeout = -1;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd pfd{fd, POLLIN, 0};
        const int r = poll(&pfd, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t got = recv(fd, p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// One request and its reply; false when the connection failed.
bool Call(int fd, uint8_t type, const uint8_t* payload, size_t length, std::vector<uint8_t>& reply,
          uint32_t waitMs) {
    uint8_t header[kHeaderBytes];
    header[0] = type;
    PutLe32(header + 1, static_cast<uint32_t>(length));
    if (!SendAll(fd, header, sizeof header) || (length && !SendAll(fd, payload, length)))
        return false;
    const auto deadline =
        waitMs == kNoTimeout
            ? std::chrono::steady_clock::time_point::max()
            : std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t(waitMs) + kServerGraceMs);
    if (!RecvAll(fd, header, sizeof header, deadline) || header[0] != (type | kReply))
        return false;
    const uint32_t n = Le32(header + 1);
    if (n > kMaxPayload)
        return false;
    reply.resize(n);
    return n == 0 || RecvAll(fd, reply.data(), n, deadline);
}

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
        if (m_broken || !Call(m_fd, kWrite, data, length, reply, timeoutMs) || reply.size() < 8)
            return Broken();
        *written = Le32(&reply[4]);
        return Le32(reply.data());
    }

    FT_STATUS Read(uint8_t* data, uint32_t length, uint32_t* got, uint32_t timeoutMs) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint8_t request[8];
        PutLe32(request, length);
        PutLe32(request + 4, timeoutMs);
        std::vector<uint8_t> reply;
        if (m_broken || !Call(m_fd, kRead, request, sizeof request, reply, timeoutMs) || reply.size() < 4 ||
            reply.size() - 4 > length)
            return Broken();
        const uint32_t n = static_cast<uint32_t>(reply.size() - 4);
        if (n)
            std::memcpy(data, reply.data() + 4, n);
        *got = n;
        return Le32(reply.data());
    }

    FT_STATUS Purge() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint8_t> reply;
        if (m_broken || !Call(m_fd, kReset, nullptr, 0, reply, 1000) || reply.size() < 4)
            return Broken();
        return Le32(reply.data());
    }

private:
    FT_STATUS Broken() {
        m_broken = true;  // the simulator went away: the device is gone
        return FT_IO_ERROR;
    }

    int m_fd;
    std::mutex m_mutex;
    bool m_broken = false;
};

}  // namespace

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
