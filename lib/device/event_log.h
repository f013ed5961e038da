// The device's event log, table 2351: a uint32 record count followed by that many 22-byte
// EventRecords. The one table of variable size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "device/layouts.h"
#include "device/table_data.h"

class cMT303 : public TableData {
public:
    static constexpr uint16_t kTableNumber = 2351;
    static constexpr size_t kHeaderSize = 4;
    static constexpr size_t kRecordSize = sizeof(EventRecord);
    // The most records a log may hold: the device's log capacity, and what PC Processing
    // allocates. A larger count from the device or a file is refused before anything is allocated.
    static constexpr uint32_t kMaxRecords = 1000000;

    explicit cMT303(std::shared_ptr<Protocol> protocol);
    ~cMT303() override;

    uint16_t GetTableNumber() const override { return kTableNumber; }
    size_t GetSize() const override { return 0; }
    // The buffer: count, then records; null before the first read, resize or allocation.
    void* GetData() override { return m_buffer.get(); }
    const uint8_t* GetBuffer() const { return m_buffer.get(); }

    // Reads the count, replaces the buffer by one of that many records and reads the whole table
    // (count and records) into it.
    void Read() override;
    // Reads length bytes of the table at a byte offset into the buffer at the same offset. At
    // offset 0 it first reads the device's count; when there is no buffer or the count differs,
    // the buffer is replaced by one of the new size holding that count, and only the part of the
    // range behind the count is read. A range outside the buffer is refused. A count read again
    // with the range (the buffer kept) is capped at the buffer's records, as Read does.
    void ReadNew(uint32_t offset, uint16_t length);
    // Replaces the buffer by one of count records (zero), holding that count.
    void Resize(uint32_t count);
    // Replaces the buffer by an empty one with room for capacity records.
    void Allocate(uint32_t capacity);
    // Copies one record behind the last one; false (nothing changed) when the buffer is full.
    bool Append(const EventRecord& record);
    // Exchanges the buffers (records, count and capacity) of two logs, not their protocols, so a
    // loader can fill a log of its own and put it in place only once the whole file checked out.
    void Swap(cMT303& other) noexcept;

    // The number of records held: 0 without a buffer, never more than the buffer has room for.
    uint32_t GetCount() const;
    uint32_t GetCapacity() const { return m_capacity; }

    // Record index of the buffer; index < GetCount().
    const EventRecord& Record(uint32_t index) const { return Records()[index]; }
    EventRecord& Record(uint32_t index) { return Records()[index]; }
    // The first record; null without a buffer.
    const EventRecord* Records() const {
        return m_buffer ? reinterpret_cast<const EventRecord*>(m_buffer.get() + kHeaderSize) : nullptr;
    }
    EventRecord* Records() {
        return m_buffer ? reinterpret_cast<EventRecord*>(m_buffer.get() + kHeaderSize) : nullptr;
    }

    // Bytes of a buffer for the given number of records.
    static size_t BufferSize(uint32_t records) { return kHeaderSize + kRecordSize * size_t(records); }

private:
    // Refuses a record count above kMaxRecords with "Invalid Length: %d".
    static void CheckCount(uint32_t count);
    uint32_t ReadDeviceCount();
    void Replace(uint32_t capacity, uint32_t count);
    uint32_t StoredCount() const;
    void StoreCount(uint32_t count);

    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize = 0;  // bytes
    uint32_t m_capacity = 0;  // records
};
