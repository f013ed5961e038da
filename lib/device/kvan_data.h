// The device data model: one object per device table and per device procedure.
//
// Standard tables and procedures keep their number n (cST001 is table 1, cSF003 procedure 3);
// manufacturer ones are numbered 2048 + n (cMT304 is table 2352, cMF305 procedure 2353). Table
// images start zeroed and keep whatever was last read, written by a caller or loaded from a file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/event_log.h"
#include "device/layouts.h"
#include "device/table_data.h"

// Tables.
class cST001 : public FixedTable<1, DeviceIdentification> {
public:
    using FixedTable::FixedTable;
};
class cMT001 : public FixedTable<2049, DeviceNames> {
public:
    using FixedTable::FixedTable;
};
class cMT100 : public FixedTable<2148, RawImage<6>> {
public:
    using FixedTable::FixedTable;
};
class cMT101 : public FixedTable<2149, NetworkConfig> {
public:
    using FixedTable::FixedTable;
};
class cMT102 : public FixedTable<2150, NetworkStatus> {
public:
    using FixedTable::FixedTable;
};
class cMT110 : public FixedTable<2158, TimeServerConfig> {
public:
    using FixedTable::FixedTable;
};
class cMT111 : public FixedTable<2159, RawImage<5>> {
public:
    using FixedTable::FixedTable;
};
class cMT300 : public FixedTable<2348, RawImage<128>> {
public:
    using FixedTable::FixedTable;
};
class cMT301 : public FixedTable<2349, ScaleConfig> {
public:
    using FixedTable::FixedTable;
};
class cMT302 : public FixedTable<2350, TestStatus> {
public:
    using FixedTable::FixedTable;
};
// cMT303, the event log, is in device/event_log.h.
class cMT304 : public FixedTable<2352, TestConfig> {
public:
    using FixedTable::FixedTable;
};
class cMT305 : public FixedTable<2353, TestDescriptions> {
public:
    using FixedTable::FixedTable;
};
class cMT306 : public FixedTable<2354, RawImage<32>> {
public:
    using FixedTable::FixedTable;
};
class cMT401 : public FixedTable<2449, RawImage<7>> {
public:
    using FixedTable::FixedTable;
};

// The firmware upload area (1 MiB). Its image lives on the heap so the catalogue stays small.
class cMT500 : public TableData {
public:
    static constexpr uint16_t kTableNumber = 2548;
    static constexpr size_t kSize = 1048576;

    explicit cMT500(std::shared_ptr<Protocol> protocol);
    uint16_t GetTableNumber() const override { return kTableNumber; }
    size_t GetSize() const override { return kSize; }
    void* GetData() override { return m_image.get(); }

private:
    std::unique_ptr<uint8_t[]> m_image;
};

// Procedures.
class cSF003 : public FixedProc<3, 0, 0> {
public:
    using FixedProc::FixedProc;
};

// Sets the device clock: seconds since 1970-01-01 UTC.
class cMF111 : public FixedProc<2159, 4, 0> {
public:
    using FixedProc::FixedProc;
    void SetRequest(uint32_t seconds) { StoreRequest(0, &seconds, 4); }
};

// Calibration: a CalibrationCommand and its reference value (nA or µV); status 1 = accepted.
class cMF302 : public FixedProc<2350, 5, 1> {
public:
    using FixedProc::FixedProc;
    void SetRequest(uint8_t command, int32_t value) {
        StoreRequest(0, &command, 1);
        StoreRequest(1, &value, 4);
    }
    uint8_t GetStatus() const { return ResponseByte(0); }
};

// Reverts to the factory calibration.
class cMF303 : public FixedProc<2351, 0, 0> {
public:
    using FixedProc::FixedProc;
};

// Test start (0) and stop (not 0).
class cMF304 : public FixedProc<2352, 1, 0> {
public:
    using FixedProc::FixedProc;
    void SetRequest(uint8_t stop) { StoreRequest(0, &stop, 1); }
};

// Sample-transfer control: the flag byte and the number of 500-sample blocks (-1: until stopped;
// flag and count 0: stop); status 0 = accepted.
class cMF305 : public FixedProc<2353, 5, 1> {
public:
    using FixedProc::FixedProc;
    void SetRequest(uint8_t flag, int32_t count) {
        StoreRequest(0, &flag, 1);
        StoreRequest(1, &count, 4);
    }
    uint8_t GetStatus() const { return ResponseByte(0); }
};

class cMF306 : public FixedProc<2354, 1, 0> {
public:
    using FixedProc::FixedProc;
    void SetRequest(uint8_t value) { StoreRequest(0, &value, 1); }
};

// Selects the voltage range (VoltageRange).
class cMF307 : public FixedProc<2355, 1, 0> {
public:
    using FixedProc::FixedProc;
    void SetRequest(uint8_t range) { StoreRequest(0, &range, 1); }
};

// Firmware upgrade begin and end; the end's status 0 = image accepted.
class cMF500 : public FixedProc<2548, 0, 0> {
public:
    using FixedProc::FixedProc;
};
class cMF501 : public FixedProc<2549, 0, 1> {
public:
    using FixedProc::FixedProc;
    uint8_t GetStatus() const { return ResponseByte(0); }
};

// The catalogue: every table and procedure object, built in catalogue order with the one protocol
// and destroyed with the catalogue.
class KvanData {
public:
    static constexpr size_t kTableCount = 16;

    explicit KvanData(std::shared_ptr<Protocol> protocol);
    ~KvanData();
    KvanData(const KvanData&) = delete;
    KvanData& operator=(const KvanData&) = delete;

    // The 16 table objects in catalogue order.
    const std::array<TableData*, kTableCount>& Tables() const { return m_tables; }
    const std::shared_ptr<Protocol>& GetProtocol() const { return m_protocol; }

    // Declared, and therefore built, in catalogue order.
    cST001 st001;
    cMT001 mt001;
    cMT100 mt100;
    cMT101 mt101;
    cMT102 mt102;
    cMT110 mt110;
    cMT111 mt111;
    cMT300 mt300;
    cMT301 mt301;
    cMT302 mt302;
    cMT303 mt303;
    cMT304 mt304;
    cMT305 mt305;
    cMT306 mt306;
    cMT401 mt401;
    cMT500 mt500;
    cSF003 sf003;
    cMF111 mf111;
    cMF302 mf302;
    cMF303 mf303;
    cMF304 mf304;
    cMF305 mf305;
    cMF306 mf306;
    cMF307 mf307;
    cMF500 mf500;
    cMF501 mf501;

private:
    std::shared_ptr<Protocol> m_protocol;
    std::array<TableData*, kTableCount> m_tables;
};
