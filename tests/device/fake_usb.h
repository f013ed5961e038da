// A scripted USB bridge driver, installed as the driver table: a list of device descriptions,
// an input queue per opened device, a responder for request frames, the calls made, and statuses
// to fail with. Reads return what is queued at once (the read time-out "ran out" immediately).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "d2xx/d2xx.h"
#include "peers.h"

struct FakeUsb {
    std::recursive_mutex mutex;
    // Each description is copied into the 64-byte field as given (raw: no NUL added when 64 long).
    std::vector<std::string> devices;
    FT_STATUS createStatus = FT_OK;
    FT_STATUS listStatus = FT_OK;
    FT_STATUS openStatus = FT_OK;
    FT_STATUS readStatus = FT_OK;
    FT_STATUS writeStatus = FT_OK;
    uint32_t listLimit = UINT32_MAX;    // the list call reports at most this many records
    uint32_t createCount = UINT32_MAX;  // when set, the count the create call reports
    uint32_t writeLimit = UINT32_MAX;   // bytes accepted per write
    int openedIndex = -1;
    int openCount = 0;
    int closes = 0;
    int resets = 0;
    uint32_t readTimeout = 0;
    uint32_t writeTimeout = 0;
    std::vector<std::string> calls;  // "Open 1", "SetTimeouts 100 100", ...
    std::deque<uint8_t> input;
    std::vector<uint8_t> written;
    Responder responder;  // answers request frames written (optional)
    c12::FrameSplitter splitter;

    void Feed(const c12::Bytes& bytes) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
};

// The fake's state (reset by InstallFakeUsb) and its table.
FakeUsb& Usb();
// Resets the fake and installs it as the driver; RemoveFakeUsb goes back to loading a library.
void InstallFakeUsb();
void RemoveFakeUsb();
