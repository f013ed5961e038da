// The simulated device's tables and their power-on contents, the network status, the sample
// context and the trace.
#include "sim_device_impl.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/frame.h"

namespace sim {

namespace {

// Copies at most field bytes and writes no terminator, leaving the rest of the field as it was.
// Callers that overwrite a field zero it first.
void PutText(std::vector<uint8_t>& data, size_t offset, size_t field, const std::string& text) {
    const size_t n = std::min(field, text.size());
    std::memcpy(data.data() + offset, text.data(), n);
}

}  // namespace

// Linear search that returns the first table with this number, or null.
SimDevice::Impl::Table* SimDevice::Impl::FindTable(uint16_t number) {
    for (auto& t : tables)
        if (t.number == number)
            return &t;
    return nullptr;
}

void SimDevice::Impl::AddTable(uint16_t number, uint32_t size, Access access) {
    // kMT500 starts with no storage and grows with each write, while size still bounds its range
    // checks.
    tables.push_back(Table{number, size, access, std::vector<uint8_t>(number == kMT500 ? 0 : size, 0)});
}

void SimDevice::Impl::PowerOnTables() {
    AddTable(kST001, 6, Access::ReadOnly);
    AddTable(kMT001, 64, Access::ReadOnly);
    AddTable(kMT100, 6, Access::ReadWrite);
    AddTable(kMT101, 89, Access::ReadWrite);
    AddTable(kMT102, 13, Access::ReadOnly);
    AddTable(kMT110, 17, Access::ReadWrite);
    AddTable(kMT111, 5, Access::ReadWrite);
    AddTable(kMT300, 128, Access::ReadWrite);
    AddTable(kMT301, 32, Access::ReadOnly);
    AddTable(kMT302, 312, Access::ReadOnly);
    AddTable(kMT303, 4, Access::ReadOnly);  // size follows the record count
    AddTable(kMT304, 348, Access::ReadWrite);
    AddTable(kMT305, 576, Access::ReadWrite);
    AddTable(kMT306, 32, Access::ReadWrite);
    AddTable(kMT401, 7, Access::ReadWrite);
    AddTable(kMT500, 1048576, Access::WriteOnly);

    auto& st = Data(kST001);
    st[0] = config.versionMajor;
    st[1] = config.versionMinor;

    auto& mt001 = Data(kMT001);
    PutText(mt001, 0, 16, config.serialNumber);
    PutText(mt001, 16, 16, config.fixtureName);

    auto& net = Data(kMT101);
    const uint8_t addr[12] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
    net[0] = 0;
    std::memcpy(&net[1], addr, 12);
    PutText(net, 13, 71, "kestrivane");
    PutLe16(&net[85], 80);
    PutLe16(&net[87], 8080);
    // net[0] is 0 (static), so the status table receives the configured address bytes at power-on.
    ApplyNetwork(0);

    auto& scales = Data(kMT301);
    PutLe16(&scales[10], config.currentWord);
    PutLe16(&scales[12], config.voltageWordLow);
    PutLe16(&scales[14], config.voltageWordHigh);

    Data(kMT304) = TestConfig::Defaults().ToTable();
    auto& names = Data(kMT305);
    names = DefaultDescriptionTable();
    // The description overwrites the first 64 bytes of kMT305. Category k takes the 32 bytes at 64
    // + 32k; for example, k = 2 covers bytes 128–159.
    if (config.testDescription) {
        std::fill(names.begin(), names.begin() + 64, 0);
        PutText(names, 0, 64, *config.testDescription);
    }
    for (size_t k = 0; k < config.categoryNames.size() && k < kMaxCategories; ++k) {
        std::fill(names.begin() + 64 + 32 * k, names.begin() + 96 + 32 * k, 0);
        PutText(names, 64 + 32 * k, 32, config.categoryNames[k]);
    }
}

// Rebuilds the status table from the network configuration. A mode byte of 1 marks DHCP as
// pending, and ServiceOutput fills in the lease once dhcpDoneUs passes; any other mode copies the
// 12 configured address bytes straight across.
void SimDevice::Impl::ApplyNetwork(uint64_t now) {
    const auto& cfg = Data(kMT101);
    auto& status = Data(kMT102);
    std::fill(status.begin(), status.end(), 0);
    if (cfg[0] == 1) {
        status[0] = 1;
        dhcpPending = true;
        dhcpDoneUs = now + uint64_t(config.dhcpMs) * 1000;
    } else {
        dhcpPending = false;
        std::memcpy(&status[1], &cfg[1], 12);
    }
}

uint64_t SimDevice::Impl::LogCount() const {
    // An override, when set, replaces the count derived from the stored log bytes.
    return logCountOverride ? *logCountOverride : log.size() / kEventRecordBytes;
}

uint64_t SimDevice::Impl::TableSize(const Table& t) const {
    // The log table's size follows the records: 4 header bytes plus kEventRecordBytes for each
    // record.
    return t.number == kMT303 ? 4 + kEventRecordBytes * LogCount() : t.size;
}

SampleContext SimDevice::Impl::Context(bool highRange) {
    const auto& scales = Data(kMT301);
    SampleContext c;
    c.currentWord = GetLe16(&scales[10]);
    // A nonzero byte 16 selects both the high voltage word and the high voltage gain.
    c.voltageWord = scales[16] ? GetLe16(&scales[14]) : GetLe16(&scales[12]);
    c.highRangeOnly = highRange;
    c.offsetErrorNa = offsetErrorNa;
    c.gainLow = gainCurrentLow;
    c.gainHigh = gainCurrentHigh;
    c.voltageGain = scales[16] ? gainVoltageHigh : gainVoltageLow;
    c.cableConnected = cableConnected;
    c.testLines = testLines;
    return c;
}

uint32_t SimDevice::Impl::DeviceSeconds(uint64_t now) const {
    // Whole seconds since timeOfDaySetUs, truncated and added to the base; for example, 2.9 s adds
    // 2.
    return timeOfDayBase + static_cast<uint32_t>((now - timeOfDaySetUs) / 1000000);
}

void SimDevice::Impl::Record(const TraceEntry& e) {
    // The sink receives every entry, even when capacity is 0. The stored trace is a ring buffer
    // that drops its oldest entry when full.
    if (traceSink)
        traceSink(e);
    if (config.traceCapacity == 0)
        return;
    if (trace.size() >= config.traceCapacity)
        trace.pop_front();
    trace.push_back(e);
}

void SimDevice::Impl::RecordEvent(const LinkState& l, TraceKind kind, uint64_t now, uint32_t count) {
    TraceEntry e;
    e.timeUs = now;
    e.kind = kind;
    e.link = l.kind;
    // The count of dropped bytes is kept in the skipped field.
    e.skipped = count;
    Record(e);
}

}  // namespace sim
