/*
 * Implements the driver's entry points over one process-wide State guarded by a single mutex.
 * CreateDeviceInfoList snapshots the in-process entries that pass their listed check, followed by
 * the devices the socket lists; GetDeviceInfoList and Open index that snapshot, so a device number
 * refers to the last list built. Open calls the entry's open function and stores the Endpoint
 * under a new handle value. The other calls look the handle up and work on a shared_ptr copy, so
 * Close can remove a handle while another call is still using its endpoint.
 */
#include "driver.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "simusb/simusb.h"

namespace simusb {

namespace {

// The time-outs are stored as given; Limit turns 0 into kWaitForever when a call is made.
struct Handle {
    std::unique_ptr<Endpoint> endpoint;
    uint32_t readTimeout = 0;  // 0: no limit, as the vendor's driver starts
    uint32_t writeTimeout = 0;
};

struct State {
    std::mutex mutex;
    std::vector<InProcessEntry> inProcess;
    // Ids start at 1, so every id is positive, and Detach ignores negative ones.
    int nextId = 1;
    std::vector<Listed> snapshot;  // the list as FT_CreateDeviceInfoList built it
    std::map<FT_HANDLE, std::shared_ptr<Handle>> handles;
    // Handles are made-up pointer values stepped by 0x10, so each Open gets a new, non-null value.
    uintptr_t nextHandle = 0x1000;
};

State& S() {
    static State s;  // released when the library is unloaded
    return s;
}

// Returns a shared copy, so the Handle outlives a concurrent Close for as long as the caller holds
// it.
std::shared_ptr<Handle> Find(FT_HANDLE h) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.handles.find(h);
    return it == s.handles.end() ? nullptr : it->second;
}

// 0 becomes kWaitForever; any other value passes through, so 250 stays 250.
uint32_t Limit(uint32_t ms) {
    return ms == 0 ? kWaitForever : ms;
}

// Zero-fills the field, then copies at most size - 1 bytes, so the text is always NUL-terminated:
// 20 characters into a 16-byte field keep the first 15.
void CopyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size - 1, text.size()));
}

}  // namespace

void AddInProcess(InProcessEntry entry) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.inProcess.push_back(std::move(entry));
}

void RemoveInProcess(int id) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A negative id removes every entry; otherwise every entry with that id goes.
    for (auto it = s.inProcess.begin(); it != s.inProcess.end();)
        it = (id < 0 || it->id == id) ? s.inProcess.erase(it) : it + 1;
}

int NextInProcessId() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nextId++;
}

namespace ft {

// The entries are copied under the lock. The listed callbacks and the socket listing then run
// without it, so a slow socket does not block other calls, and the snapshot is replaced in one
// step at the end.
FT_STATUS CreateDeviceInfoList(uint32_t* numDevices) {
    if (!numDevices)
        return FT_INVALID_PARAMETER;
    std::vector<Listed> list;
    std::vector<InProcessEntry> local;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        local = s.inProcess;
    }
    for (auto& e : local)
        if (!e.listed || e.listed())
            list.push_back(e.entry);
    // Socket devices are asked for only when the environment names a non-empty path, and they
    // follow the in-process ones.
    if (const char* path = std::getenv("KESTRIVANE_SIM_USB"))
        if (*path)
            for (auto& d : ListSocketDevices(path))
                list.push_back(std::move(d));
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.snapshot = std::move(list);
    *numDevices = static_cast<uint32_t>(s.snapshot.size());
    return FT_OK;
}

FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* numDevices) {
    // A null list is allowed only when *numDevices is 0.
    if (!numDevices || (!list && *numDevices > 0))
        return FT_INVALID_PARAMETER;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // *numDevices is the capacity going in and the count filled coming out: a capacity of 2 with 3
    // devices fills 2 and returns 2.
    const uint32_t n = std::min<uint32_t>(*numDevices, static_cast<uint32_t>(s.snapshot.size()));
    for (uint32_t i = 0; i < n; ++i) {
        FT_DEVICE_LIST_INFO_NODE& r = list[i];
        std::memset(&r, 0, sizeof r);
        r.Type = 8;  // a single-port bridge chip
        r.ID = 0x04036014;
        // LocId is the 1-based position in the snapshot.
        r.LocId = i + 1;
        CopyText(r.SerialNumber, sizeof r.SerialNumber, s.snapshot[i].serial);
        CopyText(r.Description, sizeof r.Description, s.snapshot[i].description);
    }
    *numDevices = n;
    return FT_OK;
}

FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) {
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    // The open function is copied out under the lock and called outside it, since a socket open
    // may block.
    std::function<std::unique_ptr<Endpoint>(FT_STATUS*)> open;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (deviceNumber < 0 || size_t(deviceNumber) >= s.snapshot.size())
            return FT_DEVICE_NOT_FOUND;
        open = s.snapshot[size_t(deviceNumber)].open;
    }
    FT_STATUS status = FT_DEVICE_NOT_OPENED;
    std::unique_ptr<Endpoint> endpoint = open ? open(&status) : nullptr;
    if (!endpoint)
        return status == FT_OK ? FT_DEVICE_NOT_OPENED : status;
    auto h = std::make_shared<Handle>();
    h->endpoint = std::move(endpoint);
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    FT_HANDLE key = reinterpret_cast<FT_HANDLE>(s.nextHandle);
    s.nextHandle += 0x10;
    s.handles[key] = std::move(h);
    *handle = key;
    return FT_OK;
}

FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs) {
    auto h = Find(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    // The values are stored as given and take effect at the next Read or Write.
    h->readTimeout = readTimeoutMs;
    h->writeTimeout = writeTimeoutMs;
    return FT_OK;
}

// Checks the handle and ignores the transfer sizes; SetLatencyTimer does the same with its value.
FT_STATUS SetUSBParameters(FT_HANDLE handle, uint32_t, uint32_t) {
    return Find(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t) {
    return Find(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned) {
    auto h = Find(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!bytesReturned || (!buffer && bytesToRead > 0))
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    // A zero-length read succeeds without reaching the endpoint; Write treats zero bytes the same
    // way.
    if (bytesToRead == 0)
        return FT_OK;
    return h->endpoint->Read(static_cast<uint8_t*>(buffer), bytesToRead, bytesReturned,
                             Limit(h->readTimeout));
}

FT_STATUS Write(FT_HANDLE handle, void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten) {
    auto h = Find(handle);
    if (!h)
        return FT_INVALID_HANDLE;
    if (!bytesWritten || (!buffer && bytesToWrite > 0))
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    if (bytesToWrite == 0)
        return FT_OK;
    return h->endpoint->Write(static_cast<const uint8_t*>(buffer), bytesToWrite, bytesWritten,
                              Limit(h->writeTimeout));
}

FT_STATUS Close(FT_HANDLE handle) {
    std::shared_ptr<Handle> h;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.handles.find(handle);
        if (it == s.handles.end())
            return FT_INVALID_HANDLE;
        // The Handle is moved out under the lock and released after it. Calls still running hold
        // their own copies, so the endpoint is destroyed when the last of them returns.
        h = std::move(it->second);
        s.handles.erase(it);
    }
    return FT_OK;  // the endpoint closes when the last call using it has returned
}

FT_STATUS ResetDevice(FT_HANDLE handle) {
    auto h = Find(handle);
    // A reset is a purge of the endpoint.
    return h ? h->endpoint->Purge() : FT_INVALID_HANDLE;
}

}  // namespace ft

// Built once, in the field order of d2xx::Api, so each slot points at the matching function.
const d2xx::Api* DriverTable() {
    static const d2xx::Api api = {ft::CreateDeviceInfoList,
                                  ft::GetDeviceInfoList,
                                  ft::Open,
                                  ft::SetTimeouts,
                                  ft::SetUSBParameters,
                                  ft::SetLatencyTimer,
                                  ft::Read,
                                  ft::Write,
                                  ft::Close,
                                  ft::ResetDevice};
    return &api;
}

}  // namespace simusb
