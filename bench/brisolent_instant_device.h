// A device for the capture program's benchmarks that answers the engine's requests at once from
// memory, so that only the program is measured.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "device/interface.h"
#include "sim/signal_model.h"
// GCC 12 takes the frame builder's insert after its header bytes for a write or read past them.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include "support/c12_frames.h"

namespace brisolentbench {

constexpr int kBlock = 1000;
constexpr size_t kPairBytes = 2 * 3006;
constexpr uint16_t kMT301 = 2349, kMF305 = 2353;
// A current count no quiet block reaches (50 mA at 0.001 uA per count).
constexpr int32_t kEventCount = 60000000;

// A device that answers the engine's requests at once from memory (ST001, MT301 with the scale
// words 100, 1221 and 2442, MF307, MF305) and, while a transfer runs, serves bulk block pairs from
// a few encoded beforehand: pair `eventAt` carries a current step and line 1 rising in its middle,
// the others a quiet signal.
class InstantDevice : public CInterface {
public:
    explicit InstantDevice(uint64_t eventAt) : m_eventAt(eventAt) {
        m_linkType = kLinkUsb;
        uint32_t x = 7;
        for (int p = 0; p <= kQuietPairs; ++p) {
            int32_t counts[kBlock];
            uint16_t words[kBlock];
            for (int k = 0; k < kBlock; ++k) {
                x = x * 1664525u + 1013904223u;
                const bool event = p == kQuietPairs && k >= kBlock / 2;
                counts[k] = event ? kEventCount : int32_t(1000 + (x >> 22));
                words[k] = uint16_t((2700 + (x >> 29)) | (event ? 1u : 0u) << 12);
            }
            std::vector<uint8_t> pair(kPairBytes);
            sim::EncodeBlock(pair.data(), uint32_t(2 * p), counts, words);
            sim::EncodeBlock(pair.data() + 3006, uint32_t(2 * p + 1), counts + 500, words + 500);
            m_pairs.push_back(std::move(pair));
        }
        m_table.assign(32, 0);
        m_table[10] = 100;  // current scale word
        m_table[12] = 1221 & 0xFF, m_table[13] = 1221 >> 8;
        m_table[14] = 2442 & 0xFF, m_table[15] = 2442 >> 8;
    }

    void Open() override {
        CInterface::Open();
        m_open = true;
    }
    void Close() override {
        m_open = false;
        m_streaming = false;
        m_reply.clear();
    }
    bool IsConnected() override { return m_open; }
    void Reset() override { m_reply.clear(); }
    int Read(void* buffer, int count) override { return Serve(static_cast<uint8_t*>(buffer), size_t(count)); }
    int ReadWithTimeout(void* buffer, int count, int) override {
        return Serve(static_cast<uint8_t*>(buffer), size_t(count));
    }
    int Write(const void* data, int count) override {
        kybench::ScopedUncounted uncounted;  // the device's own work is not the engine's
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_request.insert(m_request.end(), bytes, bytes + count);
        while (m_request.size() >= 9) {
            const size_t length = c12::Be16(m_request.data() + 5);
            if (m_request.size() < 9 + length)
                break;
            Answer(c12::Parse(std::vector<uint8_t>(m_request.begin(), m_request.begin() + 9 + length)));
            m_request.erase(m_request.begin(), m_request.begin() + 9 + length);
        }
        return count;
    }

    uint64_t PairsServed() const { return m_served; }

private:
    static constexpr int kQuietPairs = 16;

    void Answer(const c12::Request& r) {
        m_reply.clear();
        m_replyAt = 0;
        if (r.service == 0x3E) {
            std::vector<uint8_t> data(r.count, 0);
            if (r.table == kMT301)
                std::copy_n(m_table.begin(), std::min<size_t>(r.count, m_table.size()), data.begin());
            m_reply = c12::ReadReply(data);
        } else if (r.service == 0x40 && r.procedure == kMF305) {
            int32_t count = 0;
            std::memcpy(&count, r.data.data() + 1, 4);
            m_streaming = count != 0;
            m_blocksLeft = count;
            m_pairAt = 0;
            if (m_streaming)
                m_served = 0;
            m_reply = c12::ProcReply(r.procedure, 0, {0});
        } else if (r.service == 0x40) {
            m_reply = c12::ProcReply(r.procedure, 0);
        } else {
            m_reply = c12::WriteReply();
        }
    }

    int Serve(uint8_t* out, size_t count) {
        if (m_replyAt < m_reply.size()) {
            const size_t n = std::min(count, m_reply.size() - m_replyAt);
            std::memcpy(out, m_reply.data() + m_replyAt, n);
            m_replyAt += n;
            return int(n);
        }
        size_t done = 0;
        while (m_streaming && m_blocksLeft != 0 && done < count) {
            const std::vector<uint8_t>& pair =
                m_served == m_eventAt ? m_pairs[kQuietPairs] : m_pairs[m_served % kQuietPairs];
            const size_t n = std::min(count - done, kPairBytes - m_pairAt);
            std::memcpy(out + done, pair.data() + m_pairAt, n);
            done += n;
            m_pairAt += n;
            if (m_pairAt == kPairBytes) {
                m_pairAt = 0;
                ++m_served;
                if (m_blocksLeft > 0)
                    m_blocksLeft = std::max<int64_t>(0, m_blocksLeft - 2);
            }
        }
        return int(done);
    }

    uint64_t m_eventAt;
    std::vector<std::vector<uint8_t>> m_pairs;
    std::vector<uint8_t> m_table;
    std::vector<uint8_t> m_request;
    std::vector<uint8_t> m_reply;
    size_t m_replyAt = 0;
    bool m_open = false;
    bool m_streaming = false;
    int64_t m_blocksLeft = 0;
    size_t m_pairAt = 0;
    uint64_t m_served = 0;
};

}  // namespace brisolentbench
