// Minimal definitions of the link and protocol base classes for the data-model tests, built only
// while the library does not bring its own (tests/device/CMakeLists.txt decides). The fake
// protocol of these tests overrides every exchange; only opening, closing and the connected
// state reach the base, and they go straight to the link, as the library's own do.
#include "device/errors.h"
#include "device/interface.h"
#include "device/protocol.h"

CInterface::CInterface() : KyThread(-1) {}
CInterface::~CInterface() = default;
void CInterface::Open() {
    if (IsConnected())
        throw KyCommException(kErrAlreadyConnected, "Interface already connected");
}
void CInterface::Close() {
    throw KyEInterfaceNotEstablished();
}
int CInterface::Read(void*, int) {
    return 0;
}
int CInterface::ReadWithTimeout(void*, int, int) {
    return 0;
}
int CInterface::Write(const void*, int count) {
    return count;
}
std::string CInterface::GetName() {
    return "Interface";
}
void CInterface::Reset() {}
bool CInterface::IsConnected() {
    return false;
}
int CInterface::ReadTimed(void* buffer, int count, int timeoutMs) {
    return ReadWithTimeout(buffer, count, timeoutMs);
}
int CInterface::ReadExact(void* buffer, int count) {
    const int read = ReadTimed(buffer, count, m_readTimeout);
    if (read < count)
        throw KyEInterfaceReadTimeout(static_cast<uint32_t>(read));
    return read;
}
int CInterface::WriteReported(const void* buffer, int count) {
    return Write(buffer, count);
}
void CInterface::ReportOpened() {}
void CInterface::ReportClosed() {}
void CInterface::ReportRead(const void*, int) {}
void CInterface::ReportWritten(const void*, int) {}

Protocol::Protocol(CInterface** link) : m_link(link) {}
Protocol::~Protocol() = default;
void Protocol::Open() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Link()->Open();
}
void Protocol::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Link()->Close();
}
bool Protocol::IsConnected() {
    return Link()->IsConnected();
}
uint8_t Protocol::WaitForStartByte(uint8_t, int32_t) {
    throw KyEInterfaceReadTimeout(0);
}
