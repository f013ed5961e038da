// Devices attached in-process: the driver talks to a SimDevice directly.
#include <atomic>
#include <chrono>
#include <thread>

#include "driver.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"

namespace simusb {

namespace {

// Holds the device and the entry's shared open flag. Construction and destruction bracket the link
// with OnLinkOpened and OnLinkClosed, and the destructor clears the flag so the listing can be
// opened again.
class DeviceEndpoint : public Endpoint {
public:
    DeviceEndpoint(std::shared_ptr<sim::SimDevice> device, std::shared_ptr<std::atomic<bool>> open)
        : m_device(std::move(device)), m_open(std::move(open)) {
        if (m_device)
            m_device->OnLinkOpened(sim::LinkKind::Usb);
    }
    ~DeviceEndpoint() override {
        if (m_device)
            m_device->OnLinkClosed();
        *m_open = false;
    }

    // The time-out is ignored. A null device accepts every byte.
    FT_STATUS Write(const uint8_t* data, uint32_t length, uint32_t* written, uint32_t) override {
        if (m_device) {
            if (m_device->IsUsbRemoved())
                return FT_IO_ERROR;
            m_device->OnBytesFromHost(data, length);
        }
        *written = length;
        return FT_OK;
    }

    // For a null device, a finite time-out is slept out and nothing is returned; *got keeps what
    // the caller set, and ft::Read zeroes it first.
    FT_STATUS Read(uint8_t* data, uint32_t length, uint32_t* got, uint32_t timeoutMs) override {
        if (!m_device) {
            if (timeoutMs != kWaitForever)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return FT_OK;  // a gadget that never answers
        }
        if (m_device->IsUsbRemoved())
            return FT_IO_ERROR;
        size_t n = 0;
        do {
            // A finite time-out means a single ReadFromDevice call. kWaitForever repeats 1000 ms
            // calls until length bytes arrive or the device is removed.
            const uint32_t slice = timeoutMs == kWaitForever ? 1000 : timeoutMs;
            n += m_device->ReadFromDevice(data + n, length - n, slice, true);
        } while (timeoutMs == kWaitForever && n < length && !m_device->IsUsbRemoved());
        if (m_device->IsUsbRemoved())
            return FT_IO_ERROR;
        *got = static_cast<uint32_t>(n);
        return FT_OK;
    }

    FT_STATUS Purge() override {
        if (m_device) {
            if (m_device->IsUsbRemoved())
                return FT_IO_ERROR;
            m_device->PurgeLink();
        }
        return FT_OK;
    }

private:
    std::shared_ptr<sim::SimDevice> m_device;
    std::shared_ptr<std::atomic<bool>> m_open;
};

}  // namespace

// The open flag is shared between the open function and every endpoint it makes, which keeps one
// owner at a time. The listed check reaches the device through a weak_ptr, while the open function
// holds the device itself. A null device gets no listed check, so it is always listed.
int AttachInProcess(std::shared_ptr<sim::SimDevice> device, const std::string& description,
                    const std::string& serial) {
    InProcessEntry e;
    e.id = NextInProcessId();
    auto open = std::make_shared<std::atomic<bool>>(false);
    if (device) {
        std::weak_ptr<sim::SimDevice> weak = device;
        e.listed = [weak] {
            auto d = weak.lock();
            return d && d->IsListed() && !d->IsUsbRemoved();
        };
    }
    e.entry.description = description;
    e.entry.serial = serial;
    e.entry.open = [device, open](FT_STATUS* status) -> std::unique_ptr<Endpoint> {
        if (device && device->IsUsbRemoved()) {
            *status = FT_DEVICE_NOT_FOUND;
            return nullptr;
        }
        // exchange returns the old value, so true means an endpoint is already open.
        if (open->exchange(true)) {
            *status = FT_DEVICE_NOT_OPENED;  // one owner at a time
            return nullptr;
        }
        *status = FT_OK;
        return std::make_unique<DeviceEndpoint>(device, open);
    };
    const int id = e.id;
    AddInProcess(std::move(e));
    return id;
}

void Detach(int id) {
    // Negative ids are ignored here, so a negative value never clears every entry; DetachAll does
    // that.
    if (id >= 0)
        RemoveInProcess(id);
}

void DetachAll() {
    RemoveInProcess(-1);
}

}  // namespace simusb
