// A protocol for the data-model tests: it serves table images held in memory, records every
// request, and lets a test answer procedures or make any request fail.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "device/errors.h"
#include "device/interface.h"
#include "device/protocol.h"

// A link that only knows whether it is open.
class FakeLink : public CInterface {
public:
    void Open() override {
        ++opens;
        if (failOpen)
            throw KyEInterfaceNotEstablished();
        connected = true;
    }
    void Close() override {
        ++closes;
        if (failClose || !connected)
            throw KyEInterfaceNotEstablished();
        connected = false;
    }
    bool IsConnected() override { return connected; }
    int Read(void*, int) override { return 0; }
    int ReadWithTimeout(void*, int, int) override { return 0; }
    int Write(const void*, int count) override { return count; }

    bool connected = false;
    bool failOpen = false;
    bool failClose = false;
    int opens = 0;
    int closes = 0;
};

struct ProtocolCall {
    enum Kind { kRead, kWrite, kProcedure } kind;
    uint16_t number;  // table or procedure
    uint32_t offset;
    uint32_t count;             // bytes read or written; request bytes of a procedure
    int32_t timeout;            // the reply time-out when the request went out
    std::vector<uint8_t> data;  // bytes written, or the request of a procedure
};

inline bool operator==(const ProtocolCall& a, const ProtocolCall& b) {
    return a.kind == b.kind && a.number == b.number && a.offset == b.offset && a.count == b.count;
}

inline ProtocolCall ReadCall(uint16_t table, uint32_t offset, uint32_t count) {
    return {ProtocolCall::kRead, table, offset, count, 0, {}};
}
inline ProtocolCall WriteCall(uint16_t table, uint32_t offset, uint32_t count) {
    return {ProtocolCall::kWrite, table, offset, count, 0, {}};
}
inline ProtocolCall ProcedureCall(uint16_t procedure, uint32_t requestLength) {
    return {ProtocolCall::kProcedure, procedure, 0, requestLength, 0, {}};
}

class FakeProtocol : public Protocol {
public:
    FakeProtocol() : Protocol(&m_current) {}

    // Answers a procedure: fills the response and sets *length to the bytes sent (at most the
    // capacity given). Without one a procedure answers no data.
    using ProcedureHandler = std::function<void(uint16_t procedure, const std::vector<uint8_t>& request,
                                                uint8_t* response, uint32_t* length)>;
    // Called before a request is served; may throw to make it fail.
    using Hook = std::function<void(const ProtocolCall&)>;

    void ApplyInterfaceLimits() override {}

    void ReadTable(uint16_t table, uint32_t count, void* buffer) override {
        ReadTableAt(table, 0, count, buffer);
    }

    void ReadTableAt(uint16_t table, uint32_t offset, uint32_t count, void* buffer) override {
        Record({ProtocolCall::kRead, table, offset, count, m_timeout, {}});
        auto it = tables.find(table);
        if (it == tables.end() || uint64_t(offset) + count > it->second.size())
            throw KyEProtocolC12NOK(0x04);
        if (count)
            std::memcpy(buffer, it->second.data() + offset, count);
        if (afterRead)
            afterRead(calls.back());
    }

    void WriteTable(uint16_t table, uint32_t count, const void* data) override {
        WriteTableAt(table, 0, count, data);
    }

    void WriteTableAt(uint16_t table, uint32_t offset, uint32_t count, const void* data) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        Record({ProtocolCall::kWrite, table, offset, count, m_timeout,
                std::vector<uint8_t>(bytes, bytes + count)});
        std::vector<uint8_t>& image = tables[table];
        if (image.size() < size_t(offset) + count)
            image.resize(size_t(offset) + count);
        if (count)
            std::memcpy(image.data() + offset, bytes, count);
    }

    void ExecuteProcedure(uint16_t procedure, const void* request, uint32_t requestLength, void* response,
                          uint32_t* responseCapacity) override {
        const auto* bytes = static_cast<const uint8_t*>(request);
        std::vector<uint8_t> requestBytes(bytes, bytes + (bytes ? requestLength : 0));
        Record({ProtocolCall::kProcedure, procedure, 0, requestLength, m_timeout, requestBytes});
        uint32_t sent = 0;
        if (response && responseCapacity) {
            std::vector<uint8_t> answer(*responseCapacity);
            sent = *responseCapacity;
            if (onProcedure)
                onProcedure(procedure, requestBytes, answer.data(), &sent);
            else
                sent = 0;
            sent = std::min(sent, *responseCapacity);
            if (sent)
                std::memcpy(response, answer.data(), sent);
        } else if (onProcedure) {
            uint32_t none = 0;
            onProcedure(procedure, requestBytes, nullptr, &none);
        }
        if (responseCapacity && response)
            *responseCapacity = sent;
    }

    bool BulkRead(int32_t*, uint16_t*, int) override { return false; }
    uint16_t GetMaxReadChunk() override { return maxReadChunk; }
    uint16_t GetMaxWriteChunk() override { return maxWriteChunk; }
    int32_t GetTimeout() override { return m_timeout; }
    void SetTimeout(int32_t ms) override { m_timeout = ms; }

    // The table image the device holds.
    std::vector<uint8_t>& Table(uint16_t table) { return tables[table]; }

    FakeLink link;
    std::map<uint16_t, std::vector<uint8_t>> tables;
    std::vector<ProtocolCall> calls;
    ProcedureHandler onProcedure;
    Hook beforeRequest;
    Hook afterRead;
    uint16_t maxReadChunk = 2036;
    uint16_t maxWriteChunk = 2030;

private:
    void Record(ProtocolCall call) {
        calls.push_back(std::move(call));
        if (beforeRequest)
            beforeRequest(calls.back());
    }

    CInterface* m_current = &link;
    int32_t m_timeout = 4000;
};
