/*
 * Serves the simulator's USB devices to other processes over a Unix stream socket, using the
 * usbwire framing: a type byte and a little-endian 32-bit length, then the payload, with each
 * reply carrying the request type ORed with kReply. Start claims the socket path and runs
 * AcceptLoop on m_worker's thread. AcceptLoop starts one Serve thread per client and joins the
 * threads whose clients went away. Each Serve thread answers its requests in order, one reply per
 * request, and owns at most one device at a time. The m_open flags keep each device to a single
 * owner across all connections.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "d2xx/d2xx.h"
#include "io_util.h"
#include "sim/frame.h"
#include "sim/transports.h"
#include "sim/usb_wire.h"

namespace sim {

// Per-client state. AcceptLoop creates, joins and closes it, and its Serve thread uses the fd and
// sets done last; the unique_ptr in m_connections keeps the raw pointer given to Serve valid until
// the join.
struct UsbServer::Connection {
    int fd = -1;
    // -1 means no device. Otherwise it is an index into m_devices whose m_open flag this
    // connection holds.
    int opened = -1;  // index of the device this connection opened
    // Set by Serve just before it wakes the accept loop; AcceptLoop joins and erases the
    // connection only once this reads true.
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {

// For example, a 120 ms read time-out runs as slices of 50, 50 and 20 ms.
constexpr uint32_t kSliceMs = 50;  // long reads are cut in slices so Stop stays prompt

// Sends the header, then the payload. A false result makes Serve drop the connection.
bool SendReply(int fd, uint8_t type, const std::vector<uint8_t>& payload) {
    uint8_t header[usbwire::kHeaderBytes];
    header[0] = static_cast<uint8_t>(type | usbwire::kReply);
    PutLe32(header + 1, static_cast<uint32_t>(payload.size()));
    return io::WriteAll(fd, header, sizeof header) && io::WriteAll(fd, payload.data(), payload.size());
}

// The four-byte little-endian status that leads every reply except the list.
std::vector<uint8_t> Status(uint32_t status) {
    std::vector<uint8_t> p(4);
    PutLe32(p.data(), status);
    return p;
}

// Fails for an empty path, or for one that does not fit sun_path with its terminating NUL: with a
// 108-byte sun_path, 107 characters fit and 108 do not.
bool MakeSocketAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

// m_open holds one ownership flag per device, indexed like m_devices, so a device's id is its
// listing index.
UsbServer::UsbServer(std::string socketPath, std::vector<UsbListing> devices)
    : m_path(std::move(socketPath)), m_devices(std::move(devices)), m_open(m_devices.size()) {
    // Every flag starts clear, so any device can be opened once.
    for (auto& o : m_open)
        o = false;
}

// Stopping here ends every thread that still uses m_devices and m_open before those members are
// destroyed.
UsbServer::~UsbServer() {
    Stop();
}

// Returns true at once if already running. It fails on an unusable path, a live server on the
// path, or a failing socket, bind or listen; the reason goes to *error when error is non-null.
bool UsbServer::Start(std::string* error) {
    if (m_worker.Running())
        return true;
    sockaddr_un addr;
    if (!MakeSocketAddress(m_path, &addr)) {
        if (error)
            *error = "USB socket path is empty or too long: " + m_path;
        return false;
    }
    // A socket file nobody answers on is left over from an earlier run: replace it. One that
    // answers belongs to a running simulator: leave it alone.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If the probe socket cannot be created, the liveness check is skipped and the path is taken
    // over.
    if (probe >= 0) {
        const bool alive = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(probe);
        if (alive) {
            if (error)
                *error = "another simulator serves " + m_path;
            return false;
        }
    }
    // Bind fails on an existing path, so a stale socket file must be removed first.
    unlink(m_path.c_str());
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 8) != 0) {
        if (error)
            *error = io::ErrnoText(("listen on " + m_path).c_str());
        io::CloseFd(m_listenFd);
        return false;
    }
    // Owner read and write only, so only the owning user can connect.
    chmod(m_path.c_str(), 0600);
    // If the thread cannot start, the listen socket and the socket file are undone, so a later
    // Start begins from scratch.
    if (!m_worker.Start(nullptr, error, [this] { AcceptLoop(); })) {
        io::CloseFd(m_listenFd);
        unlink(m_path.c_str());
        return false;
    }
    return true;
}

void UsbServer::Stop() {
    // The connections' threads wake the accept loop through the eventfd: they end before it closes.
    m_worker.Stop([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& c : m_connections) {
            shutdown(c->fd, SHUT_RDWR);
            c->thread.join();
            io::CloseFd(c->fd);
        }
        m_connections.clear();
        unlink(m_path.c_str());
    });
    // Closed only after the worker has stopped, so AcceptLoop never polls a closed descriptor.
    io::CloseFd(m_listenFd);
}

void UsbServer::AcceptLoop() {
    while (!m_worker.Stopping()) {
        // The 200 ms poll limit makes the loop recheck Stopping and reap finished connections even
        // when no wake arrives.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_worker.WakeFd(), POLLIN, 0}};
        // EINTR just repeats the pass; any other poll error ends the loop.
        if (poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            io::DrainWake(m_worker.WakeFd());  // else every later poll returns at once and the loop spins
        // m_connections is shared with Stop's cleanup, hence the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reap connections whose client went away.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Only connections marked done are joined, so the join returns at once.
            if ((*it)->done) {
                (*it)->thread.join();
                io::CloseFd((*it)->fd);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        // Reaping runs on every pass, before any accept: on time-outs, wakes and new clients
        // alike.
        if (m_worker.Stopping() || !(fds[0].revents & POLLIN))
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is dropped and the loop polls again.
        if (fd < 0)
            continue;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        Connection* raw = c.get();
        // The thread is started while the lock is held, so the connection is in m_connections
        // before anything can reap or stop it.
        c->thread = std::thread([this, raw] { Serve(raw); });
        m_connections.push_back(std::move(c));
    }
}

// Reads one whole request, acts on it and replies. A failed read, an oversized length, an unknown
// type or a failed reply ends the connection.
void UsbServer::Serve(Connection* c) {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> data;
    while (!m_worker.Stopping()) {
        uint8_t header[usbwire::kHeaderBytes];
        if (!io::ReadAll(c->fd, header, sizeof header))
            break;
        const uint8_t type = header[0];
        const uint32_t length = GetLe32(header + 1);
        // A length above kMaxPayload drops the client instead of allocating for it.
        if (length > usbwire::kMaxPayload)
            break;
        payload.resize(length);
        if (length && !io::ReadAll(c->fd, payload.data(), length))
            break;

        // dev is null for a connection with no open device and for a listing that has no device.
        // removed is sampled once per request.
        SimDevice* dev = c->opened >= 0 ? m_devices[size_t(c->opened)].device : nullptr;
        const bool removed = dev && dev->IsUsbRemoved();
        bool ok = true;
        switch (type) {
            // The reply holds the count, then for each device its 4-byte id, a length-prefixed
            // description and a length-prefixed serial, each clipped to 255 bytes. For example,
            // device 0 described "Dev" with an empty serial gives 4+4+1+3+1 = 13 bytes.
            case usbwire::kList: {
                std::vector<uint8_t> reply(4);
                uint32_t n = 0;
                for (size_t i = 0; i < m_devices.size(); ++i) {
                    const UsbListing& d = m_devices[i];
                    // Listings without a device are always shown. Hidden or removed devices are
                    // skipped but keep their index, so the ids stay valid for kOpen.
                    if (d.device && (!d.device->IsListed() || d.device->IsUsbRemoved()))
                        continue;
                    ++n;
                    uint8_t id[4];
                    PutLe32(id, static_cast<uint32_t>(i));
                    reply.insert(reply.end(), id, id + 4);
                    const size_t dl = std::min<size_t>(d.description.size(), 255);
                    reply.push_back(static_cast<uint8_t>(dl));
                    reply.insert(reply.end(), d.description.begin(), d.description.begin() + dl);
                    const size_t sl = std::min<size_t>(d.serial.size(), 255);
                    reply.push_back(static_cast<uint8_t>(sl));
                    reply.insert(reply.end(), d.serial.begin(), d.serial.begin() + sl);
                }
                // The count is written last because the skipped entries are known only after the
                // loop.
                PutLe32(reply.data(), n);
                ok = SendReply(c->fd, type, reply);
                break;
            }
            case usbwire::kOpen: {
                uint32_t status = FT_OK;
                // A payload shorter than 4 bytes gives an id that cannot be in range, so the reply
                // is device not found.
                const uint32_t id = length >= 4 ? GetLe32(payload.data()) : 0xFFFFFFFFu;
                // A second open on the same connection is also answered with device not found.
                if (c->opened >= 0 || id >= m_devices.size()) {
                    status = FT_DEVICE_NOT_FOUND;
                } else if (m_devices[id].device && m_devices[id].device->IsUsbRemoved()) {
                    status = FT_DEVICE_NOT_FOUND;
                } else if (m_open[id].exchange(true)) {
                    status = FT_DEVICE_NOT_OPENED;  // a USB device has one owner at a time
                } else {
                    c->opened = static_cast<int>(id);
                    // A listing without a device opens, but there is no endpoint to notify.
                    if (m_devices[id].device)
                        m_devices[id].device->EndpointOf(LinkKind::Usb).OnLinkOpened();
                }
                ok = SendReply(c->fd, type, Status(status));
                break;
            }
            // The reply is the status, then the bytes written: the full length on success, 0
            // otherwise. A null device takes the bytes and discards them.
            case usbwire::kWrite: {
                uint32_t status = FT_OK;
                uint32_t written = 0;
                if (c->opened < 0)
                    status = FT_INVALID_HANDLE;
                else if (removed)
                    status = FT_IO_ERROR;
                else {
                    if (dev)
                        dev->EndpointOf(LinkKind::Usb).OnBytesFromHost(payload.data(), payload.size());
                    written = length;
                }
                std::vector<uint8_t> reply = Status(status);
                reply.resize(8);
                PutLe32(&reply[4], written);
                ok = SendReply(c->fd, type, reply);
                break;
            }
            case usbwire::kRead: {
                // A read request needs 8 bytes, the count and the time-out; a shorter one drops
                // the connection.
                if (length < 8) {
                    ok = false;
                    break;
                }
                // The count is capped so that the 4-byte status plus the data fits in kMaxPayload.
                const uint32_t count = std::min(GetLe32(payload.data()), usbwire::kMaxPayload - 4);
                const uint32_t timeout = GetLe32(payload.data() + 4);
                uint32_t status = FT_OK;
                // The first 4 bytes reserve room for the status, filled in after the loop.
                data.assign(4, 0);
                if (c->opened < 0) {
                    status = FT_INVALID_HANDLE;
                } else if (removed) {
                    status = FT_IO_ERROR;
                } else {
                    data.resize(4 + size_t(count));
                    size_t got = 0;
                    const auto start = std::chrono::steady_clock::now();
                    // With a finite time-out, the elapsed time bounds each slice: for 120 ms, the
                    // slices are 50, 50 and 20, then spent >= 120 ends the loop. With kNoTimeout,
                    // 50 ms slices repeat until count bytes arrive or the server stops.
                    while (got < count && !m_worker.Stopping()) {
                        const auto spent = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - start)
                                                        .count());
                        uint32_t slice = kSliceMs;
                        if (timeout != usbwire::kNoTimeout) {
                            if (spent >= timeout)
                                break;
                            slice = static_cast<uint32_t>(std::min<uint64_t>(kSliceMs, timeout - spent));
                        }
                        if (dev) {
                            got += dev->EndpointOf(LinkKind::Usb)
                                       .ReadFromDevice(&data[4 + got], count - got, slice, true);
                            // A removal during the read discards the bytes gathered so far and
                            // reports an I/O error.
                            if (dev->IsUsbRemoved()) {
                                status = FT_IO_ERROR;
                                got = 0;
                                break;
                            }
                        } else {
                            // With no device, the read only waits out its time-out and returns
                            // nothing.
                            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
                        }
                    }
                    // Trimmed to what arrived, so a read that times out replies FT_OK with fewer
                    // bytes.
                    data.resize(4 + got);
                }
                PutLe32(data.data(), status);
                ok = SendReply(c->fd, type, data);
                break;
            }
            // Purges only an opened device that is present. The status is, in that order of
            // priority, invalid handle, I/O error, then OK.
            case usbwire::kReset:
                if (dev && !removed)
                    dev->EndpointOf(LinkKind::Usb).PurgeLink();
                ok = SendReply(c->fd, type,
                               Status(c->opened < 0 ? FT_INVALID_HANDLE
                                      : removed     ? FT_IO_ERROR
                                                    : FT_OK));
                break;
            // No reply is defined for an unknown type, so the connection is dropped.
            default:
                ok = false;
                break;
        }
        if (!ok)
            break;
    }
    // Runs on every exit from the loop. It releases the device so another connection can open it,
    // and OnLinkClosed pairs with the OnLinkOpened from kOpen.
    if (c->opened >= 0) {
        if (SimDevice* dev = m_devices[size_t(c->opened)].device)
            dev->EndpointOf(LinkKind::Usb).OnLinkClosed();
        m_open[size_t(c->opened)] = false;
        c->opened = -1;
    }
    // done is set before the wake, so the accept loop sees it once woken and joins this thread.
    c->done = true;
    io::Wake(m_worker.WakeFd());
}

}  // namespace sim
