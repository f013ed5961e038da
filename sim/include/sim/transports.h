// The transports that carry the device's byte streams to a host outside the process: a TCP server,
// a pseudo-terminal (the serial link) and the Unix socket the simulated USB driver reaches. Each
// serves its own link's endpoint of the device (SimDevice::EndpointOf: Tcp, Serial, Usb), so
// hosts on different links never see each other's bytes. Each runs one thread of its own (a
// TransportThread); Stop (or the destructor) ends it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_device.h"

namespace sim {

// The start and stop the transports share: a thread that runs the transport's loop, an eventfd
// that wakes the loop (from Stop and, when an endpoint is given, whenever the device has output
// for that link's host), and the flag that tells the loop to end.
class TransportThread {
public:
    TransportThread() = default;
    ~TransportThread();
    TransportThread(const TransportThread&) = delete;
    TransportThread& operator=(const TransportThread&) = delete;

    // Makes the eventfd and runs loop on a thread of its own; false, with the reason in error, when
    // the eventfd cannot be made (nothing runs then).
    bool Start(const SimDevice::Endpoint* endpoint, std::string* error, std::function<void()> loop);
    // Sets the stop flag, wakes the loop and waits for it to end; then runs `ended` (only when a
    // loop ran), drops the output listener and closes the eventfd. Does nothing more when no loop
    // runs.
    void Stop(const std::function<void()>& ended = {});

    bool Running() const { return m_thread.joinable(); }
    bool Stopping() const { return m_stop; }
    int WakeFd() const { return m_wakeFd; }

private:
    std::optional<SimDevice::Endpoint> m_endpoint;
    int m_wakeFd = -1;
    int m_listenerId = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// TCP on a loopback address (127.0.0.1 unless told), serving the device's TCP link (one server
// per device), TCP_NODELAY, one client at a time: while a client is connected the port does not
// listen (a second client is refused); it listens again on the same port when the client leaves or
// the device drops the connection (TcpClose fault, firmware reboot: only once the device is back).
// The server's thread does the listening, so a host that reconnects waits for it with
// WaitListening.
class TcpServer {
public:
    // port 0: any free port; address: IPv4 in host byte order
    TcpServer(SimDevice& device, uint16_t port, uint32_t address = 0x7F000001);
    ~TcpServer();
    bool Start(std::string* error);
    void Stop();
    // The port chosen at Start (any thread may ask).
    uint16_t Port() const { return m_port; }
    // False once a client has gone and the port listens again (or the device is rebooting).
    bool HasClient() const { return m_hasClient; }
    // Waits until the port listens for a new client (a client connected meanwhile is taken by
    // it); false when it still does not after the time-out. A connection the kernel queued before
    // the server took it counts as taken only once the server has accepted it.
    bool WaitListening(std::chrono::milliseconds timeout);

private:
    void Run();
    bool Listen(std::string* error);
    void SetListening(bool listening);

    SimDevice& m_device;
    SimDevice::Endpoint m_link;
    std::atomic<uint16_t> m_port;
    const uint32_t m_address;
    int m_listenFd = -1;
    std::atomic<bool> m_hasClient{false};
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_listening = false;
    TransportThread m_worker;
};

// A pty pair serving the device's serial link: the host opens SlavePath() as its serial port.
// Announced to the registry stand-in (HARDWARE\DEVICEMAP\SERIALCOMM, as \Device\KestrivaneSim<N>
// for /dev/pts/<N>) while it runs, so the programs' port lists show it. With pacing the device
// sends at most 115200 baud (86.8 us per byte).
class PtyServer {
public:
    PtyServer(SimDevice& device, bool pace, bool announce = true);
    ~PtyServer();
    bool Start(std::string* error);
    void Stop();
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& AnnouncedName() const { return m_announcedName; }

private:
    void Run();

    SimDevice& m_device;
    SimDevice::Endpoint m_link;
    bool m_pace;
    bool m_announce;
    int m_masterFd = -1;
    std::string m_slavePath;
    std::string m_announcedName;
    TransportThread m_worker;
};

// One entry of the simulated USB device list. A null device is a listed device that opens but
// never answers (another gadget, for the device-choice cases).
struct UsbListing {
    std::string description = "Kestrivane A";
    std::string serial;
    SimDevice* device = nullptr;
};

// The Unix socket that libkestrivane-simusb.so talks to (protocol in sim/usb_wire.h). Several
// driver connections may exist (listing, open handles); each device is opened by one at a time,
// on its USB link.
class UsbServer {
public:
    UsbServer(std::string socketPath, std::vector<UsbListing> devices);
    ~UsbServer();
    bool Start(std::string* error);
    void Stop();
    const std::string& Path() const { return m_path; }

private:
    struct Connection;
    void AcceptLoop();
    void Serve(Connection* connection);

    std::string m_path;
    std::vector<UsbListing> m_devices;
    std::vector<std::atomic<bool>> m_open;
    int m_listenFd = -1;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_connections;
    TransportThread m_worker;
};

}  // namespace sim
