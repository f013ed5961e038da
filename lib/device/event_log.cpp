#include "device/event_log.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/errors.h"
#include "device/protocol.h"

namespace {

Protocol& Checked(const std::shared_ptr<Protocol>& protocol) {
    if (!protocol)
        throw KyEInterfaceNotEstablished();
    return *protocol;
}

[[noreturn]] void ThrowInvalidLength(long long length) {
    throw KyCommException(kErrInvalidLength, "Invalid Length: %lld", length);
}

}  // namespace

cMT303::cMT303(std::shared_ptr<Protocol> protocol) : TableData(std::move(protocol)) {}

cMT303::~cMT303() = default;

void cMT303::CheckCount(uint32_t count) {
    if (count > kMaxRecords)
        ThrowInvalidLength(count);
}

uint32_t cMT303::ReadDeviceCount() {
    uint8_t bytes[kHeaderSize] = {};
    Checked(m_protocol).ReadTableAt(kTableNumber, 0, kHeaderSize, bytes);
    uint32_t count;
    std::memcpy(&count, bytes, sizeof(count));
    CheckCount(count);
    return count;
}

// The count is the table image's first word. PC Processing appends on its own thread while the
// window reads the log, so the count is published with release order after the record it counts
// and read with acquire order: a reader that sees a count sees every record below it. (The buffer
// comes from new[], so the word is aligned.)
uint32_t cMT303::StoredCount() const {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(m_buffer.get()), __ATOMIC_ACQUIRE);
}

void cMT303::StoreCount(uint32_t count) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(m_buffer.get()), count, __ATOMIC_RELEASE);
}

void cMT303::Replace(uint32_t capacity, uint32_t count) {
    const size_t size = BufferSize(capacity);
    // The new buffer is made before the old one goes, so a failed allocation keeps the old log.
    std::unique_ptr<uint8_t[]> fresh(new uint8_t[size]());
    m_buffer = std::move(fresh);
    m_bufferSize = size;
    m_capacity = capacity;
    StoreCount(count);
}

uint32_t cMT303::GetCount() const {
    if (!m_buffer)
        return 0;
    return std::min(StoredCount(), m_capacity);
}

void cMT303::Read() {
    const uint32_t count = ReadDeviceCount();
    Replace(count, count);
    Checked(m_protocol)
        .ReadTableAt(kTableNumber, 0, static_cast<uint32_t>(BufferSize(count)), m_buffer.get());
    // The count is read a second time with the records; the device may have logged more in
    // between, but the buffer holds only the records it was sized for.
    StoreCount(std::min(StoredCount(), count));
}

void cMT303::ReadNew(uint32_t offset, uint16_t length) {
    if (length == 0)
        return;
    size_t start = offset;
    size_t remaining = length;
    if (offset == 0) {
        const uint32_t count = ReadDeviceCount();
        if (!m_buffer || StoredCount() != count) {
            Replace(count, count);
            start = kHeaderSize;
            remaining = remaining > kHeaderSize ? remaining - kHeaderSize : 0;
        }
    }
    if (remaining == 0)
        return;
    if (!m_buffer || start + remaining > m_bufferSize)
        ThrowInvalidLength(length);
    Checked(m_protocol)
        .ReadTableAt(kTableNumber, static_cast<uint32_t>(start), static_cast<uint32_t>(remaining),
                     m_buffer.get() + start);
    // A read from offset 0 took the count again; the device may have logged more in between, but
    // the buffer holds only the records it was sized for. A count above them would also hide the
    // change from the next read, which compares the device's count with the stored one.
    if (start == 0)
        StoreCount(std::min(StoredCount(), m_capacity));
}

void cMT303::Resize(uint32_t count) {
    CheckCount(count);
    Replace(count, count);
}

void cMT303::Allocate(uint32_t capacity) {
    CheckCount(capacity);
    Replace(capacity, 0);
}

bool cMT303::Append(const EventRecord& record) {
    if (!m_buffer)
        return false;
    const uint32_t count = GetCount();
    if (count >= m_capacity)
        return false;
    std::memcpy(m_buffer.get() + BufferSize(count), &record, kRecordSize);
    StoreCount(count + 1);
    return true;
}

void cMT303::Swap(cMT303& other) noexcept {
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_bufferSize, other.m_bufferSize);
    std::swap(m_capacity, other.m_capacity);
}
