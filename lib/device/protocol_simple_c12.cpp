/*
 * Implements the framed protocol. Each table read, table write or procedure call writes its
 * payload into m_tx behind the header. Exchange then drains stale bytes if a flag asks for it,
 * pauses for the link's request delay, adds header and CRC, sends, and has ReceiveFrame read one
 * reply into m_rx. Any failure once a request has gone out sets m_drainPending, so the next
 * Exchange first discards whatever the device still sends. ApplyInterfaceLimits sets the packet
 * sizes, which bound both the chunking of table transfers and how much of a reply frame is read.
 * BulkRead sends no frame and reads raw blocks.
 */
#include "device/protocol_simple_c12.h"

#include <algorithm>
#include <cstring>

#include "device/crc16.h"
#include "device/errors.h"
#include "os/time.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint8_t kReadService = 0x3E;
constexpr uint8_t kWriteService = 0x4E;
constexpr uint8_t kProcedureService = 0x40;

void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint16_t GetBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

// ApplyInterfaceLimits then replaces the default packet sizes and request delay with those of the
// link current at construction.
ProtocolSimpleC12::ProtocolSimpleC12(CInterface** link) : Protocol(link) {
    std::memset(m_rx, 0, sizeof m_rx);
    std::memset(m_tx, 0, sizeof m_tx);
    std::memset(m_bulk, 0, sizeof m_bulk);
    ApplyInterfaceLimits();
}

ProtocolSimpleC12::~ProtocolSimpleC12() = default;

CInterface* ProtocolSimpleC12::CurrentLink() const {
    CInterface* link = Link();
    if (!link)
        throw KyEInterfaceNotEstablished();
    return link;
}

void ProtocolSimpleC12::ApplyInterfaceLimits() {
    Lock lock(m_mutex);
    // With no link, kLinkPlaceholder picks the branch.
    const int32_t type = Link() ? Link()->GetLinkType() : kLinkPlaceholder;
    switch (type) {
        case kLinkTcp:
            // TCP links get 1400-byte packets and a 1 ms pause before each request.
            m_readPacketSize = m_writePacketSize = 1400;
            m_requestDelay = 1;
            break;
        case kLinkUsb:
            m_readPacketSize = m_writePacketSize = 2048;
            m_requestDelay = 0;
            break;
        default:
            m_readPacketSize = m_writePacketSize = 2048;
            m_requestDelay = 5;
            break;
    }
    // Marks the new link as answered so that LastRequestAnswered does not carry over a failure
    // from the old one.
    m_drainPending = false;  // a new link has nothing of the old one's replies
    m_answered = true;
}

uint16_t ProtocolSimpleC12::GetMaxReadChunk() {
    Lock lock(m_mutex);
    // Twelve bytes per read reply frame are not data: the 7-byte header, the response code, the
    // count u16 and the CRC. With 1400-byte packets a read chunk is at most 1388 bytes.
    return static_cast<uint16_t>(m_readPacketSize - 12);
}

uint16_t ProtocolSimpleC12::GetMaxWriteChunk() {
    Lock lock(m_mutex);
    // A write request frame carries 18 bytes besides its data: the header, the 9 request bytes and
    // the CRC. With 2048-byte packets a write chunk is at most 2030 bytes.
    return static_cast<uint16_t>(m_writePacketSize - 18);
}

int32_t ProtocolSimpleC12::GetTimeout() {
    Lock lock(m_mutex);
    return m_timeout;
}

void ProtocolSimpleC12::SetTimeout(int32_t ms) {
    Lock lock(m_mutex);
    m_timeout = ms;
}

int32_t ProtocolSimpleC12::GetRequestDelay() {
    Lock lock(m_mutex);
    return m_requestDelay;
}

void ProtocolSimpleC12::Drain() {
    Lock lock(m_mutex);
    // Cleared before anything else, so a drain that finds no link, or one that fails, is not tried
    // again at every request.
    m_drainPending = false;
    CInterface* link = Link();
    if (!link || !link->IsConnected())
        return;
    try {
        link->Reset();
        uint8_t scratch[64];
        const uint64_t start = os::GetTickCount64();
        // Ends at the first read that returns nothing within kDrainSilenceMs, or after
        // kDrainLimitMs of steady traffic.
        while (os::GetTickCount64() - start < kDrainLimitMs)
            if (link->ReadWithTimeout(scratch, sizeof scratch, kDrainSilenceMs) <= 0)
                break;
    } catch (...) {
        // Silence on a TCP link raises; a link that really failed says so at the next request.
    }
}

void ProtocolSimpleC12::Exchange(uint16_t payloadLength) {
    // The caller holds m_mutex and has already written the payload at m_tx + kFrameHeaderSize.
    CInterface* link = CurrentLink();
    if (m_drainPending)
        Drain();
    if (m_requestDelay != 0)
        os::Sleep(static_cast<uint32_t>(m_requestDelay));

    m_tx[0] = kStartByte;
    std::memset(m_tx + 1, 0, 4);
    PutBe16(m_tx + 5, payloadLength);
    // Example: a read request has L = 9, so the CRC covers bytes 0 to 15, sits at 16 and 17, and
    // 18 bytes are sent.
    const size_t crcAt = kFrameHeaderSize + payloadLength;
    PutBe16(m_tx + crcAt, Crc16(m_tx, crcAt, 0xFFFF));
    // Stays false if sending or receiving raises, so only a whole reply frame sets it back to
    // true.
    m_answered = false;
    try {
        link->WriteReported(m_tx, static_cast<int>(crcAt + 2));
    } catch (...) {
        // A request sent in part may still draw a reply, so the next exchange drains first.
        m_drainPending = true;
        throw;
    }
    Receive(m_timeout);
    m_answered = true;
}

void ProtocolSimpleC12::Receive(int32_t timeoutMs) {
    try {
        ReceiveFrame(timeoutMs);
    } catch (const KyException& e) {
        // Any failed receive leaves an unknown part of a frame on the link, so both branches mark
        // it for draining.
        m_drainPending = true;
        e.Raise();
    } catch (...) {
        m_drainPending = true;
        throw;
    }
}

void ProtocolSimpleC12::ReceiveFrame(int32_t timeoutMs) {
    CInterface* link = CurrentLink();
    // Cleared so that a receive that fails leaves m_replyLength at 0, never the previous reply's
    // length.
    std::memset(m_rx, 0, kFrameHeaderSize);
    m_replyLength = 0;
    // Taken before the start-byte wait, so that the wait and the rest of the frame share one
    // time-out.
    const uint64_t deadline = os::GetTickCount64() + uint64_t(std::max<int32_t>(timeoutMs, 0));
    WaitForStartByte(kStartByte, timeoutMs);
    m_rx[0] = kStartByte;

    int64_t remaining = int64_t(deadline) - int64_t(os::GetTickCount64());
    // If the start byte came at the very end of the time-out, the rest of the frame still gets
    // 1000 ms.
    if (remaining <= 0)
        remaining = 1000;
    link->SetReadTimeout(static_cast<int32_t>(remaining));
    // The four zero bytes and L; the zero bytes are not checked.
    link->ReadExact(m_rx + 1, 6);

    const uint16_t length = GetBe16(m_rx + 5);
    // Payload and CRC, but never more than the buffer holds.
    const uint16_t m = std::min<uint16_t>(static_cast<uint16_t>(length + 2),
                                          static_cast<uint16_t>(m_readPacketSize - kFrameHeaderSize));
    // Only an L of 0xFFFE gives 0, because L + 2 wraps in 16 bits.
    if (m == 0)
        throw KyEProtocolC12InvalidLength(m);
    link->ReadExact(m_rx + kFrameHeaderSize, m);
    // m + 5 bytes cover the 7 header bytes and the m - 2 payload bytes. Example: with 2048-byte
    // packets and L = 3000, m is cut to 2041 and the CRC is read from bytes 2046 and 2047.
    const uint16_t crc = Crc16(m_rx, size_t(m) + 5, 0xFFFF);
    if (crc != GetBe16(m_rx + m + 5))
        throw KyCommException(kErrInvalidCrc, "Invalid CRC");
    // A frame cut to the buffer can only pass its check by chance; its payload is not all there.
    if (uint32_t(length) + 2 > m)
        throw KyEProtocolC12InvalidLength(length);
    m_replyLength = length;
}

void ProtocolSimpleC12::ReadTable(uint16_t table, uint32_t count, void* buffer) {
    ReadTableAt(table, 0, count, buffer);
}

void ProtocolSimpleC12::WriteTable(uint16_t table, uint32_t count, const void* data) {
    WriteTableAt(table, 0, count, data);
}

void ProtocolSimpleC12::ReadTableAt(uint16_t table, uint32_t offset, uint32_t count, void* buffer) {
    // Taken once, so a change of link during the loop does not change the chunk size.
    const uint16_t chunk = GetMaxReadChunk();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t left = count;
    // A do-while loop, so a count of 0 still sends one request for 0 bytes.
    do {
        // Example: 3000 bytes in 1388-byte chunks take three requests, for 1388, 1388 and 224
        // bytes.
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(chunk, left));
        {
            // Locked for each chunk, so another thread's exchange can run between the chunks of
            // one read.
            Lock lock(m_mutex);
            uint8_t* p = m_tx + kFrameHeaderSize;
            p[0] = kReadService;
            PutBe16(p + 1, table);
            PutBe32(p + 3, offset);
            PutBe16(p + 7, n);
            Exchange(9);
            try {
                // Laid out as response code at 0, count at 1 and 2, data from 3.
                const uint8_t* reply = Reply();
                if (m_replyLength < 1)
                    throw KyEProtocolC12InvalidLength(m_replyLength);
                if (reply[0] != 0)
                    throw KyEProtocolC12NOK(reply[0]);
                // A reply of another length answers another request: a late reply to an earlier
                // one, shorter or longer than ours. Ours may still come; the next exchange drains it.
                if (m_replyLength != uint32_t(n) + 3)
                    throw KyEProtocolC12InvalidLength(m_replyLength);
                if (n)
                    std::memcpy(out, reply + 3, n);
            } catch (...) {
                m_drainPending = true;  // it may have been a late reply, with ours still to come
                throw;
            }
        }
        out += n;
        offset += n;
        left -= n;
    } while (left > 0);
}

void ProtocolSimpleC12::WriteTableAt(uint16_t table, uint32_t offset, uint32_t count, const void* data) {
    const uint16_t chunk = GetMaxWriteChunk();
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t left = count;
    do {
        const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(chunk, left));
        {
            Lock lock(m_mutex);
            uint8_t* p = m_tx + kFrameHeaderSize;
            p[0] = kWriteService;
            PutBe16(p + 1, table);
            PutBe32(p + 3, offset);
            PutBe16(p + 7, n);
            // The chunk limit keeps the 16 + n bytes plus CRC within m_tx.
            if (n)
                std::memcpy(p + 9, in, n);
            // The payload is the 9 request bytes plus the n data bytes.
            Exchange(static_cast<uint16_t>(9 + n));
            try {
                // An empty reply has no response code: never take it for success.
                if (m_replyLength < 1)
                    throw KyEProtocolC12InvalidLength(m_replyLength);
                if (Reply()[0] != 0)
                    throw KyEProtocolC12NOK(Reply()[0]);
            } catch (...) {
                m_drainPending = true;
                throw;
            }
        }
        in += n;
        offset += n;
        left -= n;
    } while (left > 0);
}

void ProtocolSimpleC12::ExecuteProcedure(uint16_t procedure, const void* request, uint32_t requestLength,
                                         void* response, uint32_t* responseCapacity) {
    // With no responseCapacity the capacity counts as 0, and nothing is copied back.
    const uint32_t capacity = responseCapacity ? *responseCapacity : 0;
    // Checked before locking or sending. Example: a request of 129 bytes raises at once and leaves
    // the link untouched.
    if (requestLength > kMaxProcRequest || capacity > kMaxProcResponse)
        throw KyException(kCategoryCommunication, kErrProcArgumentSize,
                          "Invalid Proc argument size: reqLength=%d respLength=%d",
                          static_cast<int>(requestLength), static_cast<int>(capacity));
    Lock lock(m_mutex);
    uint8_t* p = m_tx + kFrameHeaderSize;
    p[0] = kProcedureService;
    PutBe16(p + 1, kProcedureTable);
    // The length field counts the procedure number and the sequence byte with the request: r + 3.
    PutBe16(p + 3, static_cast<uint16_t>(requestLength + 3));
    PutBe16(p + 5, procedure);
    p[7] = 0;  // sequence number
    if (requestLength)
        std::memcpy(p + 8, request, requestLength);
    const int32_t timeout = m_timeout;
    // Set before the exchange, so replies skipped below use up the same time-out.
    const uint64_t deadline = os::GetTickCount64() + uint64_t(std::max<int32_t>(timeout, 0));
    Exchange(static_cast<uint16_t>(8 + requestLength));
    try {
        for (;;) {
            const uint8_t* reply = Reply();
            const uint16_t length = m_replyLength;
            // A procedure reply has code, k u16, procedure u16, sequence and result: at least 7
            // bytes, with L = k + 3.
            if (length < 7 || GetBe16(reply + 1) != length - 3)
                throw KyEProtocolC12InvalidLength(length);
            // A reply that names another procedure is skipped.
            if (GetBe16(reply + 3) == procedure)
                break;
            // The late reply to an earlier request: ours may still come within the time left.
            const int64_t left = int64_t(deadline) - int64_t(os::GetTickCount64());
            if (left <= 0)
                throw KyEInterfaceReadTimeout(0);
            // Receives the next frame in the time left, without sending the request again.
            Receive(static_cast<int32_t>(left));
        }
        const uint8_t* reply = Reply();
        if (reply[0] != 0)
            throw KyEProtocolC12NOK(reply[0]);
        if (reply[6] != 0)
            throw KyEProtocolC12ProcNOK(reply[6]);
        if (response && responseCapacity) {
            // k includes the procedure, sequence and result bytes. Example: k = 10 gives 6 data
            // bytes, and a capacity of 4 copies 4 and reports 4.
            const uint32_t available = uint32_t(GetBe16(reply + 1)) - 4;
            const uint32_t n = std::min(available, capacity);
            if (n)
                std::memcpy(response, reply + 7, n);
            *responseCapacity = n;
        }
    } catch (...) {
        m_drainPending = true;
        throw;
    }
}

bool ProtocolSimpleC12::BulkRead(int32_t* current, uint16_t* voltage, int /*count*/) {
    Lock lock(m_mutex);
    // Sends nothing. It reads kBulkReadSize bytes straight off the link within the reply time-out
    // and leaves m_drainPending as it is.
    CInterface* link = CurrentLink();
    link->SetReadTimeout(m_timeout);
    link->ReadExact(m_bulk, static_cast<int>(kBulkReadSize));
    for (size_t b = 0; b < kBulkBlocksPerRead; ++b) {
        const uint8_t* block = m_bulk + b * kBulkBlockSize;
        if (!BulkBlockValid(block))
            throw KyCommException(kErrBulkChecksum, "Invalid Checksum in Bulk transfer");
        // Block b fills the outputs from sample b * kBulkSamplesPerBlock onward.
        UnpackBulkBlock(block, current + b * kBulkSamplesPerBlock, voltage + b * kBulkSamplesPerBlock);
    }
    return true;
}
