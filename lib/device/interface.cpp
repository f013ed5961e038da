/*
 * Holds what every link shares. Open refuses a link that is already connected and opens an
 * attached monitor under the link's name, while the placeholder's own Close, Read, ReadWithTimeout
 * and Write all raise "Connection not established". Derived links call CInterface::Open before
 * their own work and ReportOpened or ReportClosed after it. ReadTimed, ReadExact and WriteReported
 * sit on top of the virtual reads and writes and pass the bytes moved to an open monitor.
 */
#include "device/interface.h"

#include "device/errors.h"
#include "device/monitor.h"
#include "os/time.h"

CInterface::CInterface() : KyThread(-1) {}

CInterface::~CInterface() = default;

void CInterface::Open() {
    if (IsConnected())
        throw KyException(kCategoryCommunication, kErrAlreadyConnected, "Interface already connected");
    if (m_monitor)
        m_monitor->Open(GetName());
}

void CInterface::Close() {
    throw KyEInterfaceNotEstablished();
}

int CInterface::Read(void*, int) {
    throw KyEInterfaceNotEstablished();
}

int CInterface::ReadWithTimeout(void*, int, int) {
    throw KyEInterfaceNotEstablished();
}

int CInterface::Write(const void*, int) {
    throw KyEInterfaceNotEstablished();
}

std::string CInterface::GetName() {
    return "Interface";
}

void CInterface::Reset() {}

bool CInterface::IsConnected() {
    return false;
}

int CInterface::ReadTimed(void* buffer, int count, int timeoutMs) {
    if (!IsConnected())
        throw KyEInterfaceNotEstablished();
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t start = os::GetTickCount();
    int64_t remaining = timeoutMs;
    int total = 0;
    // One ReadWithTimeout may return only part of the bytes, so each pass asks for what is missing
    // within what is left of timeoutMs. A return of 0 or less ends the loop, and a return of at
    // least the missing count ends it with total set to count.
    do {
        const int n = ReadWithTimeout(bytes + total, count - total, static_cast<int>(remaining));
        if (n <= 0)
            break;
        if (n >= count - total) {
            total = count;
            break;
        }
        total += n;
        // The elapsed time is an unsigned difference, so it stays right when the tick counter
        // wraps. For example, timeoutMs 100 with 30 ms spent leaves 70, and below 1 the loop
        // stops.
        remaining = int64_t(timeoutMs) - int64_t(os::GetTickCount() - start);
    } while (remaining >= 1);
    // The monitor gets the bytes read once, as one block, and nothing when no byte came.
    if (total > 0)
        ReportRead(buffer, total);
    return total;
}

int CInterface::ReadExact(void* buffer, int count) {
    const int n = ReadTimed(buffer, count, m_readTimeout);
    // Fewer bytes than asked raise, and the exception carries how many did arrive.
    if (n < count)
        throw KyEInterfaceReadTimeout(static_cast<uint32_t>(n));
    return n;
}

int CInterface::WriteReported(const void* buffer, int count) {
    const int n = Write(buffer, count);
    // Only a write that moved bytes is reported.
    if (n > 0)
        ReportWritten(buffer, count);
    return n;
}

void CInterface::ReportOpened() {
    if (m_monitor && m_monitor->IsOpen())
        m_monitor->OnOpen();
}

void CInterface::ReportClosed() {
    if (m_monitor && m_monitor->IsOpen())
        m_monitor->OnClose();
}

void CInterface::ReportRead(const void* data, int count) {
    if (m_monitor && m_monitor->IsOpen())
        m_monitor->OnRead(data, static_cast<uint32_t>(count));
}

void CInterface::ReportWritten(const void* data, int count) {
    if (m_monitor && m_monitor->IsOpen())
        m_monitor->OnWrite(data, static_cast<uint32_t>(count));
}
