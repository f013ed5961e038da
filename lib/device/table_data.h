// Table and procedure objects: one per device table and per device procedure.
//
// A table object holds an image of the table's bytes; Read replaces it by the device's table, Write
// sends it. A procedure object holds its request bytes followed by its response bytes; Execute sends
// the request and fills the response. Every device operation passes the protocol's exceptions
// through unchanged and retries nothing. The objects carry no lock: the programs issue one device
// command at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "device/layouts.h"

class Protocol;

class TableData {
public:
    explicit TableData(std::shared_ptr<Protocol> protocol);
    virtual ~TableData();
    TableData(const TableData&) = delete;
    TableData& operator=(const TableData&) = delete;

    virtual uint16_t GetTableNumber() const = 0;
    // The image size in bytes; 0 for a table without a fixed image (the event log).
    virtual size_t GetSize() const = 0;
    virtual void* GetData() = 0;

    // Replaces the whole image by the device's table (offset 0, the image size). The event log
    // overrides it with its own read.
    virtual void Read();
    // Sends the whole image to the device's table at offset 0.
    void Write();
    // Fills the image with zero bytes; touches no device.
    void Clear();

    const std::shared_ptr<Protocol>& GetProtocol() const { return m_protocol; }

protected:
    std::shared_ptr<Protocol> m_protocol;
};

class ProcData {
public:
    explicit ProcData(std::shared_ptr<Protocol> protocol);
    virtual ~ProcData();
    ProcData(const ProcData&) = delete;
    ProcData& operator=(const ProcData&) = delete;

    virtual uint32_t GetRequestSize() const = 0;
    virtual void* GetRequestData() = 0;
    virtual uint32_t GetResponseSize() const = 0;
    virtual void* GetResponseData() = 0;
    virtual uint16_t GetProcedureNumber() const = 0;

    // Sends the request bytes and stores the device's answer in the response bytes. The response
    // bytes are set to 0xFF first, so a status byte the device did not send never reads as a
    // stale "accepted" of an earlier call.
    void Execute();
    // The number of response bytes the device sent in the last Execute.
    uint32_t GetResponseLength() const { return m_responseLength; }

    const std::shared_ptr<Protocol>& GetProtocol() const { return m_protocol; }

protected:
    std::shared_ptr<Protocol> m_protocol;
    uint32_t m_responseLength = 0;
};

// A table whose image is the layout given, held inline and zero at construction.
template <uint16_t kNumber, typename Layout>
class FixedTable : public TableData {
    static_assert(std::is_trivially_copyable<Layout>::value, "a table image is plain bytes");

public:
    static constexpr uint16_t kTableNumber = kNumber;
    static constexpr size_t kSize = sizeof(Layout);

    explicit FixedTable(std::shared_ptr<Protocol> protocol) : TableData(std::move(protocol)) { Clear(); }

    uint16_t GetTableNumber() const override { return kNumber; }
    size_t GetSize() const override { return sizeof(Layout); }
    void* GetData() override { return &m_image; }

    Layout& Image() { return m_image; }
    const Layout& Image() const { return m_image; }

private:
    Layout m_image;
};

// The image of a table no program interprets: its bytes only.
template <size_t N>
struct RawImage {
    uint8_t bytes[N];
};

// A procedure with kRequestSize request bytes followed at once by kResponseSize response bytes,
// zero at construction.
template <uint16_t kNumber, uint32_t kRequestSize, uint32_t kResponseSize>
class FixedProc : public ProcData {
public:
    static constexpr uint16_t kProcedureNumber = kNumber;

    explicit FixedProc(std::shared_ptr<Protocol> protocol) : ProcData(std::move(protocol)) {
        std::memset(m_bytes, 0, sizeof(m_bytes));
    }

    uint32_t GetRequestSize() const override { return kRequestSize; }
    void* GetRequestData() override { return m_bytes; }
    uint32_t GetResponseSize() const override { return kResponseSize; }
    void* GetResponseData() override { return m_bytes + kRequestSize; }
    uint16_t GetProcedureNumber() const override { return kNumber; }

protected:
    void StoreRequest(size_t offset, const void* value, size_t size) {
        std::memcpy(m_bytes + offset, value, size);
    }
    uint8_t ResponseByte(size_t offset) const { return m_bytes[kRequestSize + offset]; }

    uint8_t m_bytes[kRequestSize + kResponseSize > 0 ? kRequestSize + kResponseSize : 1];
};
