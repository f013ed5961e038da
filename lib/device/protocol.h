// The framed table-and-procedure protocol over the facade's current link.
#pragma once

#include <cstdint>
#include <mutex>

#include "device/interface.h"

class Protocol {
public:
    // link points at the facade's current-link pointer; every link operation goes through it, so
    // the protocol follows the facade when it replaces the link.
    explicit Protocol(CInterface** link);
    virtual ~Protocol();
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    virtual void ApplyInterfaceLimits() = 0;
    virtual void ReadTable(uint16_t table, uint32_t count, void* buffer) = 0;
    virtual void ReadTableAt(uint16_t table, uint32_t offset, uint32_t count, void* buffer) = 0;
    virtual void WriteTable(uint16_t table, uint32_t count, const void* data) = 0;
    virtual void WriteTableAt(uint16_t table, uint32_t offset, uint32_t count, const void* data) = 0;
    // On return *responseCapacity holds the number of response bytes copied (unchanged when
    // response is null).
    virtual void ExecuteProcedure(uint16_t procedure, const void* request, uint32_t requestLength,
                                  void* response, uint32_t* responseCapacity) = 0;
    // Reads one pair of bulk blocks: 1000 current counts and 1000 voltage-and-lines words.
    virtual bool BulkRead(int32_t* current, uint16_t* voltage, int count) = 0;
    virtual uint16_t GetMaxReadChunk() = 0;
    virtual uint16_t GetMaxWriteChunk() = 0;
    virtual int32_t GetTimeout() = 0;
    virtual void SetTimeout(int32_t ms) = 0;

    void Open();
    void Close();
    bool IsConnected();
    // Waits for the start byte: skipped bytes then silence raise "Not valid start character in the
    // %d received bytes"; silence alone KyEInterfaceReadTimeout with 0.
    uint8_t WaitForStartByte(uint8_t startByte, int32_t timeoutMs);

    // The lock held for each exchange, bulk read, Open and Close. The facade takes it before it
    // replaces the link, so a second thread never meets a half-replaced link.
    std::recursive_mutex& Mutex() { return m_mutex; }

protected:
    CInterface* Link() const { return *m_link; }

    CInterface** m_link;
    std::recursive_mutex m_mutex;
};
