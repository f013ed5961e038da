// The simulated device for the program tests: served in-process on the USB driver table and, on
// request, over TCP on a free port and over a pseudo-terminal listed as the machine's only serial
// port; and what the device saw, as request lines ("read 2350", "proc 2352:0").
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d2xx/d2xx.h"
#include "os/registry.h"
#include "sim/sim_device.h"
#include "sim/transports.h"
#include "simusb/simusb.h"

namespace apptest {

class SimDeviceHarness {
public:
    SimDeviceHarness() : SimDeviceHarness(std::make_shared<sim::SimDevice>()) {}
    explicit SimDeviceHarness(std::shared_ptr<sim::SimDevice> simulated) : device(std::move(simulated)) {
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(simusb::DriverTable());
    }
    ~SimDeviceHarness() {
        tcp.reset();
        pty.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
        os::reg::ResetMachineTree();
    }
    SimDeviceHarness(const SimDeviceHarness&) = delete;
    SimDeviceHarness& operator=(const SimDeviceHarness&) = delete;

    uint16_t ServeTcp() {
        tcp = std::make_unique<sim::TcpServer>(*device, 0);
        std::string error;
        EXPECT_TRUE(tcp->Start(&error)) << error;
        return tcp->Port();
    }

    // The port list entry of the pty ("<path> <\Device\KestrivaneSim0>").
    std::string ServePty() {
        pty = std::make_unique<sim::PtyServer>(*device, false, false);
        std::string error;
        EXPECT_TRUE(pty->Start(&error)) << error;
        const std::string tree =
            "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"\\\\Device\\\\KestrivaneSim0\"=\"" +
            pty->SlavePath() + "\"\n";
        EXPECT_TRUE(os::reg::LoadMachineTree(tree));
        return pty->SlavePath() + " <\\Device\\KestrivaneSim0>";
    }

    // Requests and procedures only, as "read 2350", "write 2352", "proc 2352:0".
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const auto& e : device->Trace()) {
            if (e.kind == sim::TraceKind::Read)
                out.push_back("read " + std::to_string(e.number));
            else if (e.kind == sim::TraceKind::Write)
                out.push_back("write " + std::to_string(e.number));
            else if (e.kind == sim::TraceKind::Procedure)
                out.push_back("proc " + std::to_string(e.number) +
                              (e.argLength > 0 ? ":" + std::to_string(e.args[0]) : std::string()));
        }
        return out;
    }

    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<sim::TcpServer> tcp;
    std::unique_ptr<sim::PtyServer> pty;
};

}  // namespace apptest
