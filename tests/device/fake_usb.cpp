/*
 * A scripted USB driver: free functions over one global FakeUsb, published to the code under test
 * as the d2xx driver table. Each function locks the state's mutex, logs itself in calls, and
 * either returns a configured failure status or acts on the queues. A handle is valid only for the
 * index last opened, until Close. Bytes written can be answered into the read queue.
 */
#include "fake_usb.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Null until InstallFakeUsb. Every driver function dereferences it, so none may run before
// installation or after RemoveFakeUsb.
FakeUsb* g_usb = nullptr;

FT_HANDLE HandleOf(int index) {
    return reinterpret_cast<FT_HANDLE>(static_cast<intptr_t>(0x1000 + index));
}

// Accepts a handle only while a device is open, and only if it is the one Open returned. Close
// sets openedIndex to -1, after which every handle fails.
bool Valid(FT_HANDLE h) {
    return g_usb->openedIndex >= 0 && h == HandleOf(g_usb->openedIndex);
}

// Reports createCount when a test set it, otherwise the number of descriptions. The count is
// written even when the status returned is a failure.
FT_STATUS CreateDeviceInfoList(uint32_t* count) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    g_usb->calls.push_back("CreateDeviceInfoList");
    *count = g_usb->createCount != UINT32_MAX ? g_usb->createCount : uint32_t(g_usb->devices.size());
    return g_usb->createStatus;
}

FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    g_usb->calls.push_back("GetDeviceInfoList " + std::to_string(*count));
    if (g_usb->listStatus != FT_OK)
        return g_usb->listStatus;
    // Never more than the caller's array holds: the count it passed in.
    uint32_t n = std::min<uint32_t>(uint32_t(g_usb->devices.size()), g_usb->listLimit);
    // For example, three devices, a listLimit of 2 and a caller count of 5 fill two records and
    // report 2.
    n = std::min(n, *count);
    for (uint32_t i = 0; i < n; ++i) {
        // Each record is zeroed first, so a shorter description ends in NUL bytes, while one of
        // the full field length gets none.
        std::memset(&list[i], 0, sizeof list[i]);
        const std::string& d = g_usb->devices[i];
        std::memcpy(list[i].Description, d.data(), std::min(d.size(), sizeof list[i].Description));
    }
    *count = n;
    return FT_OK;
}

FT_STATUS Open(int index, FT_HANDLE* handle) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    g_usb->calls.push_back("Open " + std::to_string(index));
    if (g_usb->openStatus != FT_OK)
        return g_usb->openStatus;
    g_usb->openedIndex = index;
    ++g_usb->openCount;
    *handle = HandleOf(index);
    return FT_OK;
}

FT_STATUS SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    if (!Valid(h))
        return FT_INVALID_HANDLE;
    g_usb->readTimeout = readMs;
    g_usb->writeTimeout = writeMs;
    g_usb->calls.push_back("SetTimeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
    return FT_OK;
}

FT_STATUS SetUSBParameters(FT_HANDLE h, uint32_t in, uint32_t out) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    // Logged before the handle check, unlike SetTimeouts, so the call appears in calls even when
    // it fails.
    g_usb->calls.push_back("SetUSBParameters " + std::to_string(in) + " " + std::to_string(out));
    return Valid(h) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SetLatencyTimer(FT_HANDLE h, uint8_t ms) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    g_usb->calls.push_back("SetLatencyTimer " + std::to_string(ms));
    return Valid(h) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS Read(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* done) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    *done = 0;
    if (!Valid(h))
        return FT_INVALID_HANDLE;
    if (g_usb->readStatus != FT_OK)
        return g_usb->readStatus;
    // Returns at once with up to count queued bytes and removes them. An empty queue gives FT_OK
    // with zero done.
    const uint32_t n = std::min<uint32_t>(count, uint32_t(g_usb->input.size()));
    std::copy(g_usb->input.begin(), g_usb->input.begin() + n, static_cast<uint8_t*>(buffer));
    g_usb->input.erase(g_usb->input.begin(), g_usb->input.begin() + n);
    *done = n;
    return FT_OK;
}

FT_STATUS Write(FT_HANDLE h, void* buffer, uint32_t count, uint32_t* done) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    *done = 0;
    if (!Valid(h))
        return FT_INVALID_HANDLE;
    if (g_usb->writeStatus != FT_OK)
        return g_usb->writeStatus;
    // writeLimit lets a test force short writes. Only the n accepted bytes are recorded and passed
    // to the responder.
    const uint32_t n = std::min(count, g_usb->writeLimit);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    g_usb->written.insert(g_usb->written.end(), bytes, bytes + n);
    *done = n;
    if (g_usb->responder) {
        // The splitter keeps partial frames across writes. Each complete frame is parsed, and the
        // reply is queued by Feed, which locks the mutex again while Write holds it; that is why
        // the mutex is recursive.
        g_usb->splitter.Add(bytes, n);
        c12::Bytes frame;
        while (g_usb->splitter.Next(&frame))
            g_usb->Feed(g_usb->responder(c12::Parse(frame)).bytes);
    }
    return FT_OK;
}

FT_STATUS Close(FT_HANDLE h) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    g_usb->calls.push_back("Close");
    if (!Valid(h))
        return FT_INVALID_HANDLE;
    ++g_usb->closes;
    g_usb->openedIndex = -1;
    return FT_OK;
}

FT_STATUS ResetDevice(FT_HANDLE h) {
    std::lock_guard<std::recursive_mutex> lock(g_usb->mutex);
    g_usb->calls.push_back("ResetDevice");
    if (!Valid(h))
        return FT_INVALID_HANDLE;
    ++g_usb->resets;
    g_usb->input.clear();  // a reset drops what the bridge holds
    return FT_OK;
}

// Aggregate initialisation is positional, so these functions must stay in the member order of
// d2xx::Api.
const d2xx::Api kApi = {CreateDeviceInfoList,
                        GetDeviceInfoList,
                        Open,
                        SetTimeouts,
                        SetUSBParameters,
                        SetLatencyTimer,
                        Read,
                        Write,
                        Close,
                        ResetDevice};

}  // namespace

FakeUsb& Usb() {
    return *g_usb;
}

void InstallFakeUsb() {
    delete g_usb;
    g_usb = new FakeUsb;
    d2xx::InstallDriver(&kApi);
}

void RemoveFakeUsb() {
    // The driver table is withdrawn before the state is freed, so no driver call can reach deleted
    // memory.
    d2xx::InstallDriver(nullptr);
    delete g_usb;
    g_usb = nullptr;
}
