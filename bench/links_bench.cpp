// Device links: bulk block pairs through the USB link and table reads through the protocol, both
// against peers that answer from memory at once, so the figures show the library's own cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "d2xx/d2xx.h"
#include "device/bulk_block.h"
#include "device/crc16.h"
#include "device/interface_usb.h"
#include "device/protocol_simple_c12.h"
#include "figures.h"

#include "alloc_counter.h"

namespace {

// --- A USB driver that streams one valid pair of blocks over and over -------------------------

std::vector<uint8_t> MakePair() {
    // Lays out kBulkBlocksPerRead blocks back to back. Each block starts with the marker and
    // carries its current and voltage samples at their offsets. Its sum is taken only after the
    // samples are written, so it covers them, and is stored low byte first.
    std::vector<uint8_t> pair(kBulkReadSize);
    for (size_t b = 0; b < kBulkBlocksPerRead; ++b) {
        uint8_t* block = pair.data() + b * kBulkBlockSize;
        block[0] = kBulkMarker;
        for (size_t i = 0; i < kBulkSamplesPerBlock; ++i) {
            const int32_t current = int32_t((b * 500 + i) * 2654435761u >> 12);
            std::memcpy(block + kBulkCurrentOffset + 4 * i, &current, 4);
            const uint16_t word = uint16_t((i * 7) & 0xFFFF);
            std::memcpy(block + kBulkVoltageOffset + 2 * i, &word, 2);
        }
        const uint16_t sum = BulkBlockSum(block);
        block[kBulkSumOffset] = uint8_t(sum);
        block[kBulkSumOffset + 1] = uint8_t(sum >> 8);
    }
    return pair;
}

const std::vector<uint8_t>& Pair() {
    // Built once, on first use, and shared by the fake driver's reads and the copy baseline, so
    // both handle the same bytes.
    static const std::vector<uint8_t> pair = MakePair();
    return pair;
}

// Where in the pair the next read resumes. It persists between reads, so consecutive reads of any
// length see one unbroken stream of repeated pairs.
size_t g_streamAt = 0;

FT_STATUS StreamCreate(uint32_t* n) {
    *n = 1;
    return FT_OK;
}
// Reports a single device; only the first list entry is cleared and named.
FT_STATUS StreamList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* n) {
    std::memset(list, 0, sizeof *list);
    std::strcpy(list[0].Description, "Kestrivane A");
    *n = 1;
    return FT_OK;
}
// Any non-null value serves as the handle; the other fakes ignore it.
FT_STATUS StreamOpen(int, FT_HANDLE* h) {
    *h = reinterpret_cast<FT_HANDLE>(1);
    return FT_OK;
}
FT_STATUS StreamSetTimeouts(FT_HANDLE, uint32_t, uint32_t) {
    return FT_OK;
}
FT_STATUS StreamSetUsb(FT_HANDLE, uint32_t, uint32_t) {
    return FT_OK;
}
FT_STATUS StreamLatency(FT_HANDLE, uint8_t) {
    return FT_OK;
}
// Fills count bytes from the pair, wrapping at its end. With g_streamAt ten bytes short of the end
// and count 30, it copies 10, wraps to 0, copies 20 and leaves g_streamAt at 20. It always reports
// the full count as done.
FT_STATUS StreamRead(FT_HANDLE, void* buffer, uint32_t count, uint32_t* done) {
    const std::vector<uint8_t>& pair = Pair();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint32_t left = count; left > 0;) {
        const size_t n = std::min<size_t>(left, pair.size() - g_streamAt);
        std::memcpy(out, pair.data() + g_streamAt, n);
        out += n;
        left -= uint32_t(n);
        g_streamAt = (g_streamAt + n) % pair.size();
    }
    *done = count;
    return FT_OK;
}
// Writes are accepted whole and dropped.
FT_STATUS StreamWrite(FT_HANDLE, void*, uint32_t count, uint32_t* done) {
    *done = count;
    return FT_OK;
}
FT_STATUS StreamClose(FT_HANDLE) {
    return FT_OK;
}
FT_STATUS StreamReset(FT_HANDLE) {
    return FT_OK;
}

// Initialised by position, so the order must follow the members of d2xx::Api.
const d2xx::Api kStreamDriver = {StreamCreate,  StreamList, StreamOpen,  StreamSetTimeouts, StreamSetUsb,
                                 StreamLatency, StreamRead, StreamWrite, StreamClose,       StreamReset};

void BM_BulkReadUsb(benchmark::State& state) {
    // The fake driver is installed before the USB link is made. It is removed last, after the
    // protocol is closed and the link deleted.
    d2xx::InstallDriver(&kStreamDriver);
    CInterface* link = new InterfaceUsb;
    ProtocolSimpleC12 protocol(&link);
    protocol.Open();
    static int32_t current[kBulkSamplesPerRead];
    static uint16_t voltage[kBulkSamplesPerRead];
    // Allocations are counted only around the timed loop, so allocs_per_call is (after minus
    // before) divided by iterations, and opening and closing are left out.
    const uint64_t before = kybench::Allocations();
    for (auto _ : state) {
        protocol.BulkRead(current, voltage, int(kBulkSamplesPerRead));
        // Touching one sample keeps the read from being optimised away; this needs more than 999
        // samples per read.
        benchmark::DoNotOptimize(current[999]);
    }
    state.counters["allocs_per_call"] = double(kybench::Allocations() - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
    protocol.Close();
    delete link;
    d2xx::InstallDriver(nullptr);
}
BENCHMARK(BM_BulkReadUsb);

// The least a pair can cost: its 6012 bytes copied once.
void BM_BulkCopyBaseline(benchmark::State& state) {
    static uint8_t buffer[kBulkReadSize];
    const std::vector<uint8_t>& pair = Pair();
    for (auto _ : state) {
        // One copy of the whole pair per iteration, with no marker or sum check.
        std::memcpy(buffer, pair.data(), kBulkReadSize);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BulkCopyBaseline);

KY_FIGURE("BulkRead through the USB link", "BM_BulkReadUsb", "BM_BulkCopyBaseline",
          kybench::Metric::ItemsPerSecond, "pairs/s", 1);
// No baseline: this figure shows the allocs_per_call counter alone.
KY_FIGURE("BulkRead allocations", "BM_BulkReadUsb", nullptr, kybench::Metric::Counter, "per call", 1,
          "allocs_per_call");

// --- Table reads through a link that answers at once -------------------------------------------

constexpr uint16_t kStatusTable = 2350;
constexpr uint16_t kStatusSize = 312;

// Wraps a payload in a 7-byte header and a 2-byte CRC. The header has 0xAB first and the payload
// length big-endian in bytes 5 and 6. The CRC covers header and payload and is stored high byte
// first. For the status reply's 315-byte payload, the frame is 324 bytes, with bytes 5 and 6 set
// to 1 and 59.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(7 + payload.size() + 2, 0);
    f[0] = 0xAB;
    f[5] = uint8_t(payload.size() >> 8);
    f[6] = uint8_t(payload.size());
    std::memcpy(f.data() + 7, payload.data(), payload.size());
    const uint16_t crc = Crc16(f.data(), 7 + payload.size(), 0xFFFF);
    f[7 + payload.size()] = uint8_t(crc >> 8);
    f[8 + payload.size()] = uint8_t(crc);
    return f;
}

// The reply to a read of the 312-byte status table.
const std::vector<uint8_t>& StatusReply() {
    static const std::vector<uint8_t> reply = [] {
        // A leading 0 and the data length, big-endian, come before the data, so in the frame the
        // data starts at byte 7 + 3 = 10.
        std::vector<uint8_t> payload = {0, kStatusSize >> 8, kStatusSize & 0xFF};
        for (int i = 0; i < kStatusSize; ++i)
            payload.push_back(uint8_t(i * 3));
        return Frame(payload);
    }();
    return reply;
}

// Answers every request with the status reply, from memory, at once.
class InstantLink : public CInterface {
public:
    InstantLink() { m_linkType = kLinkUsb; }
    void Open() override {
        CInterface::Open();
        m_open = true;
    }
    void Close() override { m_open = false; }
    bool IsConnected() override { return m_open; }
    // Serves the rest of the reply from m_at; once the reply is used up, reads return 0 until the
    // next Write.
    int Read(void* buffer, int count) override {
        const std::vector<uint8_t>& reply = StatusReply();
        const size_t n = std::min<size_t>(size_t(count), reply.size() - m_at);
        std::memcpy(buffer, reply.data() + m_at, n);
        m_at += n;
        return int(n);
    }
    int ReadWithTimeout(void* buffer, int count, int) override { return Read(buffer, count); }
    // Each request rewinds the reply, so every exchange reads it from its first byte.
    int Write(const void*, int count) override {
        m_at = 0;
        return count;
    }

private:
    bool m_open = false;
    size_t m_at = 0;
};

void BM_ReadTableExchange(benchmark::State& state) {
    InstantLink instant;
    CInterface* link = &instant;
    ProtocolSimpleC12 protocol(&link);
    protocol.Open();
    uint8_t status[kStatusSize];
    const uint64_t before = kybench::Allocations();
    for (auto _ : state) {
        protocol.ReadTable(kStatusTable, kStatusSize, status);
        benchmark::DoNotOptimize(status);
    }
    state.counters["allocs_per_call"] = double(kybench::Allocations() - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReadTableExchange);

// The least an exchange can cost: frame the request with its CRC, copy the reply in, check its CRC
// and copy the data out.
void BM_ExchangeBaseline(benchmark::State& state) {
    const std::vector<uint8_t>& reply = StatusReply();
    // Laid out as Frame lays out a message. Byte 6 holds the payload length 9, and payload bytes 7
    // to 15 hold the table number and size big-endian. Bytes 16 and 17 are left for the CRC.
    uint8_t request[18] = {0xAB,
                           0,
                           0,
                           0,
                           0,
                           0,
                           9,
                           0x3E,
                           kStatusTable >> 8,
                           kStatusTable & 0xFF,
                           0,
                           0,
                           0,
                           0,
                           kStatusSize >> 8,
                           kStatusSize & 0xFF};
    // Large enough for the 324-byte reply.
    static uint8_t received[2048];
    uint8_t status[kStatusSize];
    for (auto _ : state) {
        // The CRC is recomputed every iteration, so its cost is part of each exchange.
        const uint16_t crc = Crc16(request, 16, 0xFFFF);
        request[16] = uint8_t(crc >> 8);
        request[17] = uint8_t(crc);
        benchmark::DoNotOptimize(request);
        std::memcpy(received, reply.data(), reply.size());
        const size_t body = reply.size() - 2;
        // Checks the reply's CRC as Frame wrote it: over all but the last two bytes, compared high
        // byte first.
        if (Crc16(received, body, 0xFFFF) != uint16_t(received[body] << 8 | received[body + 1]))
            state.SkipWithError("bad reply");
        // Offset 10 skips the 7-byte header and the three leading payload bytes.
        std::memcpy(status, received + 10, kStatusSize);
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ExchangeBaseline);

KY_FIGURE("Status table read through the protocol", "BM_ReadTableExchange", "BM_ExchangeBaseline",
          kybench::Metric::ItemsPerSecond, "exchanges/s", 1);
KY_FIGURE("Table read allocations", "BM_ReadTableExchange", nullptr, kybench::Metric::Counter, "per call", 1,
          "allocs_per_call");

}  // namespace
