/*
 * Holds the link-independent part of the protocol. Open, Close and IsConnected forward, under the
 * protocol mutex, to whichever link the facade's pointer names at the time of the call.
 * WaitForStartByte skips bytes until a frame's start byte arrives or its time runs out.
 */
#include "device/protocol.h"

#include <climits>

#include "device/errors.h"
#include "os/time.h"

Protocol::Protocol(CInterface** link) : m_link(link) {}

Protocol::~Protocol() = default;

void Protocol::Open() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CInterface* link = Link();
    if (!link)
        throw KyEInterfaceNotEstablished();
    link->Open();
}

void Protocol::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CInterface* link = Link();
    if (!link)
        throw KyEInterfaceNotEstablished();
    link->Close();
}

bool Protocol::IsConnected() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CInterface* link = Link();
    return link && link->IsConnected();
}

uint8_t Protocol::WaitForStartByte(uint8_t startByte, int32_t timeoutMs) {
    CInterface* link = Link();
    if (!link)
        throw KyEInterfaceNotEstablished();
    // A negative time-out waits as long as an int of milliseconds allows.
    if (timeoutMs < 0)
        timeoutMs = INT_MAX;
    // The deadline is fixed once, so each byte read shortens the wait left for the next one.
    const uint64_t deadline = os::GetTickCount64() + uint64_t(timeoutMs);
    int64_t remaining = timeoutMs;
    int skipped = 0;
    do {
        uint8_t byte = 0;
        // A read that returns nothing within the time left ends the wait.
        if (link->ReadTimed(&byte, 1, static_cast<int>(remaining)) == 0)
            break;
        if (byte == startByte)
            return byte;
        ++skipped;
        remaining = int64_t(deadline) - int64_t(os::GetTickCount64());
    } while (remaining > 0);
    // Example: three stray bytes and then silence raise the start-character error with 3.
    if (skipped > 0)
        throw KyException(kCategoryCommunication, kErrStartCharacter,
                          "Not valid start character in the %d received bytes", skipped);
    throw KyEInterfaceReadTimeout(0);
}
