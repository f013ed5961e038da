// The framed table-and-procedure protocol (modelled on ANSI C12) and the bulk sample reads.
//
// Frame, both directions: 0xAB, four zero bytes, payload length L (big-endian), L payload bytes,
// CRC-16 (initial 0xFFFF) over everything before it, big-endian. Requests:
//   read       0x3E, table u16, offset u32, count u16
//   write      0x4E, table u16, offset u32, count u16, data
//   procedure  0x40, table 7 u16, r + 3 u16, procedure u16, sequence 0 u8, r request bytes
// Replies begin with a response code (0 = success); read replies carry count u16 and the data,
// procedure replies count k u16, procedure u16, sequence u8, result code u8 and k - 4 bytes.
//
// Every exchange, bulk read, Open and Close holds the protocol's recursive mutex, so two threads
// sharing the protocol never mix their frames. After a failed exchange the link is drained before
// the next request, so a late reply is never taken for the answer to the next one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "device/bulk_block.h"
#include "device/protocol.h"

class ProtocolSimpleC12 : public Protocol {
public:
    static constexpr uint8_t kStartByte = 0xAB;
    static constexpr size_t kFrameHeaderSize = 7;  // start byte, four zero bytes, L
    static constexpr size_t kFrameOverhead = 9;    // header and CRC
    static constexpr size_t kBufferSize = 2048;
    static constexpr int32_t kDefaultTimeoutMs = 4000;
    static constexpr uint32_t kMaxProcRequest = 128;
    static constexpr uint32_t kMaxProcResponse = 230;
    static constexpr uint16_t kProcedureTable = 7;
    // Draining: short reads until this much silence, for at most kDrainLimitMs.
    static constexpr int32_t kDrainSilenceMs = 50;
    static constexpr uint32_t kDrainLimitMs = 1000;

    // Reply time-out 4000 ms, then the limits of the current link.
    explicit ProtocolSimpleC12(CInterface** link);
    ~ProtocolSimpleC12() override;

    // Packet sizes and request delay from the current link's type; the facade calls it after every
    // replacement of the link.
    void ApplyInterfaceLimits() override;
    void ReadTable(uint16_t table, uint32_t count, void* buffer) override;
    // count bytes from offset, in chunks of GetMaxReadChunk(); a count of 0 still sends one request.
    // A reply that does not carry exactly the bytes asked for (a late reply to another request)
    // raises KyEProtocolC12InvalidLength with its length.
    void ReadTableAt(uint16_t table, uint32_t offset, uint32_t count, void* buffer) override;
    void WriteTable(uint16_t table, uint32_t count, const void* data) override;
    void WriteTableAt(uint16_t table, uint32_t offset, uint32_t count, const void* data) override;
    void ExecuteProcedure(uint16_t procedure, const void* request, uint32_t requestLength, void* response,
                          uint32_t* responseCapacity) override;
    // Reads two bulk blocks within the reply time-out, checks their markers and sums and unpacks
    // them: always 1000 samples, whatever count says.
    bool BulkRead(int32_t* current, uint16_t* voltage, int count) override;
    uint16_t GetMaxReadChunk() override;
    uint16_t GetMaxWriteChunk() override;
    int32_t GetTimeout() override;
    void SetTimeout(int32_t ms) override;

    // Reads and drops whatever the link still delivers: a USB link is reset first, then short reads
    // until kDrainSilenceMs pass without a byte (at most kDrainLimitMs). Also for callers that
    // stopped a sample stream. Never raises.
    void Drain();
    int32_t GetRequestDelay();
    // Whether the device sent a whole reply frame to the last request, whatever it said (a
    // refusal too); false when none came (time-out, a link that failed). True before any request
    // on the current link. Callers on any thread may ask once the exchange is over.
    bool LastRequestAnswered() const { return m_answered; }

protected:
    // Frames the L payload bytes already in m_tx after the header, sends them and receives the
    // reply into m_rx.
    void Exchange(uint16_t payloadLength);
    // Receives one reply frame within timeoutMs; errors are passed on with Raise.
    void Receive(int32_t timeoutMs);
    void ReceiveFrame(int32_t timeoutMs);
    CInterface* CurrentLink() const;
    const uint8_t* Reply() const { return m_rx + kFrameHeaderSize; }

    uint8_t m_rx[kBufferSize];
    uint8_t m_tx[kBufferSize];
    int32_t m_requestDelay = 10;
    int32_t m_timeout = kDefaultTimeoutMs;
    uint16_t m_readPacketSize = kBufferSize;
    uint16_t m_writePacketSize = kBufferSize;
    uint8_t m_bulk[kBulkReadSize];
    uint16_t m_replyLength = 0;  // L of the last reply frame
    bool m_drainPending = false;
    std::atomic<bool> m_answered{true};
};
