// InterfaceSim: a device link straight into a simulated device's byte-stream endpoint, in the same
// process. It behaves as the USB link does: a read returns when all bytes asked for came or its
// time-out ran out, with what came (0 when nothing did), and Reset purges both directions as the
// USB bridge reset does. The link type is USB unless another is given, so the protocol applies the
// limits of that link (a TCP-typed link also gets the device's 1400-byte reply limit, and Reset
// does nothing, as on a socket).
//
// Header only, so tests and benchmarks use it without a library of their own; link kydevice and
// kysim.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/errors.h"
#include "device/interface.h"
#include "sim/sim_device.h"

class InterfaceSim : public CInterface {
public:
    explicit InterfaceSim(std::shared_ptr<sim::SimDevice> device, int32_t linkType = kLinkUsb)
        : m_device(std::move(device)) {
        m_linkType = linkType;
        m_intervalTimeout = 500;
        m_readTimeout = 4000;
        m_writeTimeout = 4000;
    }
    ~InterfaceSim() override {
        if (m_open && m_device)
            m_device->OnLinkClosed();
    }

    void Open() override {
        CInterface::Open();
        if (!m_device)
            throw KyEInterfaceNotEstablished();
        m_device->OnLinkOpened(Kind());
        m_open = true;
        ReportOpened();
    }
    void Close() override {
        if (!m_open)
            return;
        m_open = false;
        m_device->OnLinkClosed();
        ReportClosed();
    }
    // Waits up to the read time-out for all count bytes.
    int Read(void* buffer, int count) override { return ReadWithTimeout(buffer, count, m_readTimeout); }
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override {
        if (!m_open)
            throw KyEInterfaceNotEstablished();
        if (count <= 0)
            return 0;
        const uint32_t wait = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
        return static_cast<int>(m_device->ReadFromDevice(buffer, static_cast<size_t>(count), wait, true));
    }
    int Write(const void* buffer, int count) override {
        if (!m_open)
            throw KyEInterfaceNotEstablished();
        if (count <= 0)
            return 0;
        m_device->OnBytesFromHost(buffer, static_cast<size_t>(count));
        return count;
    }
    std::string GetName() override { return "Simulator"; }
    void Reset() override {
        if (m_open && m_linkType == kLinkUsb)
            m_device->PurgeLink();
    }
    bool IsConnected() override { return m_open; }

    const std::shared_ptr<sim::SimDevice>& Device() const { return m_device; }

private:
    sim::LinkKind Kind() const {
        switch (m_linkType) {
            case kLinkTcp:
                return sim::LinkKind::Tcp;
            case kLinkSerial:
                return sim::LinkKind::Serial;
            default:
                return sim::LinkKind::InProcess;
        }
    }

    std::shared_ptr<sim::SimDevice> m_device;
    bool m_open = false;
};
