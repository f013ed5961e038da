/*
 * Builds the rig's link and tears it down again. The constructor points the registry and runtime
 * variables into the rig's temporary folder and creates the device. Start makes the facade and,
 * for the chosen link, starts the matching transport and connects the facade to it without opening
 * it. Open and Close act on the facade's protocol. The destructor closes the link first, then
 * removes the driver, then stops the servers.
 */
#include "sim_rig.h"

#include <chrono>

#include "d2xx/d2xx.h"
#include "device/errors.h"
#include "simusb/simusb.h"
#include "support/interface_sim.h"

namespace integ {

const char* ViaName(Via via) {
    switch (via) {
        case Via::Simulator:
            return "Simulator";
        case Via::Serial:
            return "Serial";
        case Via::Tcp:
            return "Tcp";
        case Via::UsbLibrary:
            return "UsbLibrary";
        case Via::UsbInProcess:
            return "UsbInProcess";
    }
    // Reached only for a value outside the five enumerators.
    return "?";
}

std::vector<Via> AllLinks() {
    return {Via::Simulator, Via::Serial, Via::Tcp, Via::UsbLibrary, Via::UsbInProcess};
}

sim::SimConfig BaseConfig() {
    sim::SimConfig config;
    config.clockMode = sim::ClockMode::Manual;
    config.pacing = sim::Pacing::Fast;
    config.eraseMs = 0;
    return config;
}

sim::SimConfig RealTimeConfig() {
    sim::SimConfig config = BaseConfig();
    config.clockMode = sim::ClockMode::RealTime;
    return config;
}

// The initializers run in member order, so m_dir already exists when m_registry and m_runtime take
// paths from it.
SimRig::SimRig(Via via, sim::SimConfig config, std::unique_ptr<sim::SignalModel> signal)
    : m_via(via),
      m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")),
      m_runtime("XDG_RUNTIME_DIR", m_dir.Path()),
      m_device(std::make_shared<sim::SimDevice>(std::move(config), std::move(signal))),
      m_usbList{{"Kestrivane A", m_device}} {}

SimRig::~SimRig() {
    // The link goes first, while the transport and the driver it uses are still there.
    if (m_kvan) {
        // Exceptions from Close are swallowed, because one escaping a destructor would end the
        // program.
        try {
            m_kvan->GetProtocol()->Close();
        } catch (...) {
        }
        m_kvan.reset();
    }
    // Only a USB Start installs a driver, so only then is it removed and the simulated USB devices
    // detached.
    if (m_driverInstalled) {
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }
    m_tcp.reset();
    m_pty.reset();
    m_usb.reset();
}

// A transport that fails to start returns its text at once: the facade is then created but has no
// link, and the time-out is not set.
std::string SimRig::Start(int32_t timeoutMs) {
    std::string error;
    m_kvan = std::make_unique<Kvan>();
    switch (m_via) {
        case Via::Simulator:
            m_kvan->ConnectLink(std::make_unique<InterfaceSim>(m_device));
            break;
        case Via::Serial:
            m_pty = std::make_unique<sim::PtyServer>(*m_device, false, true);
            if (!m_pty->Start(&error))
                return "pty: " + error;
            m_serialPort = m_pty->SlavePath();
            m_kvan->ConnectSerial(m_serialPort, 115200);
            break;
        case Via::Tcp:
            m_tcp = std::make_unique<sim::TcpServer>(*m_device, 0);
            if (!m_tcp->Start(&error))
                return "tcp: " + error;
            m_kvan->ConnectSocket("127.0.0.1", m_tcp->Port());
            break;
        case Via::UsbLibrary: {
            std::vector<sim::UsbListing> listing;
            for (const UsbEntry& e : m_usbList)
                listing.push_back({e.description, "", e.device.get()});
            // The simulated USB server listens on a socket in the rig's own folder, and the driver
            // library finds it through KESTRIVANE_SIM_USB.
            const std::string path = m_dir.File("usb");
            m_usb = std::make_unique<sim::UsbServer>(path, std::move(listing));
            if (!m_usb->Start(&error))
                return "usb: " + error;
            m_driverLibrary = std::make_unique<ScopedEnv>("KESTRIVANE_D2XX_LIBRARY", KY_SIMUSB_LIBRARY);
            m_usbSocket = std::make_unique<ScopedEnv>("KESTRIVANE_SIM_USB", path);
            d2xx::InstallDriver(nullptr);  // load the driver library named above at the next open
            m_driverInstalled = true;
            m_kvan->ConnectUsb();
            break;
        }
        case Via::UsbInProcess:
            for (const UsbEntry& e : m_usbList)
                simusb::AttachInProcess(e.device, e.description);
            d2xx::InstallDriver(simusb::DriverTable());
            m_driverInstalled = true;
            m_kvan->ConnectUsb();
            break;
    }
    m_kvan->GetProtocol()->SetTimeout(timeoutMs);
    return "";
}

void SimRig::Open() {
    m_kvan->GetProtocol()->Open();
}

bool SimRig::Close() {
    m_kvan->GetProtocol()->Close();
    // Links other than TCP return true at once; only a TCP server is waited on.
    return !m_tcp || m_tcp->WaitListening(std::chrono::seconds(20));
}

}  // namespace integ
