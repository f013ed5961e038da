/*
 * Implements the device side of table and procedure objects: each operation first checks that a
 * protocol is present, then hands the object's own buffers to the protocol in a single call. A
 * table of size 0 is never sent or read, and Clear works without any protocol.
 */
#include "device/table_data.h"

#include "device/errors.h"
#include "device/protocol.h"

namespace {

Protocol& Checked(const std::shared_ptr<Protocol>& protocol) {
    // An object made without a protocol (a file's or a test's image) has no device to talk to.
    if (!protocol)
        throw KyEInterfaceNotEstablished();
    return *protocol;
}

}  // namespace

TableData::TableData(std::shared_ptr<Protocol> protocol) : m_protocol(std::move(protocol)) {}

TableData::~TableData() = default;

void TableData::Read() {
    const size_t size = GetSize();
    if (size == 0)
        return;
    // The size_t image size is narrowed to the protocol's 32-bit length.
    Checked(m_protocol).ReadTableAt(GetTableNumber(), 0, static_cast<uint32_t>(size), GetData());
}

void TableData::Write() {
    const size_t size = GetSize();
    if (size == 0)
        return;
    Checked(m_protocol).WriteTableAt(GetTableNumber(), 0, static_cast<uint32_t>(size), GetData());
}

void TableData::Clear() {
    if (const size_t size = GetSize())
        std::memset(GetData(), 0, size);
}

ProcData::ProcData(std::shared_ptr<Protocol> protocol) : m_protocol(std::move(protocol)) {}

ProcData::~ProcData() = default;

void ProcData::Execute() {
    Protocol& protocol = Checked(m_protocol);
    uint32_t responseLength = GetResponseSize();
    if (responseLength)
        std::memset(GetResponseData(), 0xFF, responseLength);
    // Zeroed before the call, so if ExecuteProcedure throws, GetResponseLength reads 0 rather than
    // the count of an earlier call.
    m_responseLength = 0;
    protocol.ExecuteProcedure(GetProcedureNumber(), GetRequestData(), GetRequestSize(), GetResponseData(),
                              &responseLength);
    // The count the protocol reports is clamped to the buffer: with 8 response bytes and a
    // reported 12, the stored length is 8.
    m_responseLength = responseLength < GetResponseSize() ? responseLength : GetResponseSize();
}
