// A simulated device and a facade that reaches it over one of the links, each on its real
// transport: the serial link on the simulator's pty, the TCP link on its loopback server (a free
// port), the USB link through libkestrivane-simusb.so (loaded as the driver library) and the
// simulator's socket, the USB link through the in-process driver table, and InterfaceSim straight
// into the device's endpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvan/kvan.h"
#include "sim/sim_device.h"
#include "sim/transports.h"
#include "support/temp_dir.h"

namespace integ {

enum class Via { Simulator, Serial, Tcp, UsbLibrary, UsbInProcess };

const char* ViaName(Via via);
std::vector<Via> AllLinks();

// The device configuration the rigs start from: fast streaming, manual clock.
sim::SimConfig BaseConfig();
// The same with the device clock following the wall clock, for delayed replies and stalls.
sim::SimConfig RealTimeConfig();

// One entry of the USB device list; a null device is listed but never answers.
struct UsbEntry {
    std::string description;
    std::shared_ptr<sim::SimDevice> device;
};

class SimRig {
public:
    explicit SimRig(Via via, sim::SimConfig config = BaseConfig(),
                    std::unique_ptr<sim::SignalModel> signal = nullptr);
    ~SimRig();
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // The USB device list (USB links only; set before Start). By default the rig's device alone,
    // described "Kestrivane A".
    void SetUsbList(std::vector<UsbEntry> list) { m_usbList = std::move(list); }

    // Starts the transport and lets the facade choose the link (not opened). The protocol's reply
    // time-out becomes timeoutMs. Returns an empty text, or what failed.
    std::string Start(int32_t timeoutMs = 1000);
    // Opens the facade's link.
    void Open();
    // Closes it and, over TCP, waits until the simulator listens for a new client again (it
    // listens for one client at a time; a rebooting device only once its clock has passed the
    // reboot). False when that did not happen within 20 s.
    bool Close();

    Via GetVia() const { return m_via; }
    sim::SimDevice& Device() { return *m_device; }
    const std::shared_ptr<sim::SimDevice>& SharedDevice() const { return m_device; }
    Kvan& Facade() { return *m_kvan; }
    ProtocolSimpleC12& Protocol() { return *m_kvan->GetProtocol(); }
    KvanData& Data() { return *m_kvan->GetData(); }
    // The pty's path (serial link).
    const std::string& SerialPort() const { return m_serialPort; }

    // The largest table read and write of one request on this link.
    uint16_t ReadChunk() const { return m_via == Via::Tcp ? 1388 : 2036; }
    uint16_t WriteChunk() const { return m_via == Via::Tcp ? 1382 : 2030; }
    bool IsUsb() const { return m_via == Via::UsbLibrary || m_via == Via::UsbInProcess; }

private:
    Via m_via;
    TempDir m_dir;
    ScopedEnv m_registry;
    ScopedEnv m_runtime;
    std::unique_ptr<ScopedEnv> m_driverLibrary;
    std::unique_ptr<ScopedEnv> m_usbSocket;
    std::shared_ptr<sim::SimDevice> m_device;
    std::vector<UsbEntry> m_usbList;
    std::unique_ptr<sim::TcpServer> m_tcp;
    std::unique_ptr<sim::PtyServer> m_pty;
    std::unique_ptr<sim::UsbServer> m_usb;
    bool m_driverInstalled = false;
    std::string m_serialPort;
    std::unique_ptr<Kvan> m_kvan;
};

// A signal whose sample n is the current count n and the word n mod 65536, so a reader can tell
// that every sample arrived once and in order.
class RampSignal : public sim::SignalModel {
public:
    void Generate(uint64_t first, size_t n, const sim::SampleContext&, int32_t* counts,
                  uint16_t* words) override {
        for (size_t i = 0; i < n; ++i) {
            counts[i] = static_cast<int32_t>(first + i);
            words[i] = static_cast<uint16_t>(first + i);
        }
    }
    std::unique_ptr<sim::SignalModel> NoiseFree() const override { return std::make_unique<RampSignal>(); }
};

}  // namespace integ
