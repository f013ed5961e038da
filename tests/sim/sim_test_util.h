// Helpers for the simulator tests: hex vectors and host-side exchanges through the endpoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/frame.h"
#include "sim/sim_device.h"

namespace simtest {

// "ab 00 09" -> bytes.
inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    unsigned v = 0;
    int digits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            continue;
        v = v * 16 + unsigned(d);
        if (++digits == 2) {
            out.push_back(static_cast<uint8_t>(v));
            v = 0;
            digits = 0;
        }
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        s += b;
    }
    return s;
}

inline void Send(sim::SimDevice& dev, const std::vector<uint8_t>& bytes) {
    dev.OnBytesFromHost(bytes.data(), bytes.size());
}
inline void SendRequest(sim::SimDevice& dev, const std::vector<uint8_t>& payload) {
    Send(dev, sim::MakeFrame(payload));
}

// Everything the device has ready now.
inline std::vector<uint8_t> Drain(sim::SimDevice& dev, size_t max = 1 << 20) {
    return dev.PullBytesToHost(max);
}

// Sends a request and returns the payload of the reply frame (fails the test when none).
inline std::vector<uint8_t> Exchange(sim::SimDevice& dev, const std::vector<uint8_t>& payload) {
    SendRequest(dev, payload);
    const auto bytes = Drain(dev);
    const auto f = sim::ParseFrame(bytes.data(), bytes.size());
    if (f.status != sim::ParsedFrame::Ok || f.skipped != 0 || f.consumed != bytes.size())
        return {0xEE, 0xEE};  // never a valid reply payload: makes the comparison fail visibly
    return f.payload;
}

// Pulls exactly one frame that must be at the very front of the stream; its payload.
inline std::vector<uint8_t> PullFrame(sim::SimDevice& dev) {
    auto head = dev.PullBytesToHost(7);
    if (head.size() != 7 || head[0] != sim::kStartByte)
        return {0xEE, 0xEE};
    const auto rest = dev.PullBytesToHost(sim::GetBe16(&head[5]) + 2u);
    head.insert(head.end(), rest.begin(), rest.end());
    const auto f = sim::ParseFrame(head.data(), head.size());
    if (f.status != sim::ParsedFrame::Ok || f.consumed != head.size())
        return {0xEE, 0xEE};
    return f.payload;
}

inline std::vector<uint8_t> Le32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
inline std::vector<uint8_t> Mf305(uint8_t flag, int32_t count) {
    auto r = Le32(count);
    r.insert(r.begin(), flag);
    return sim::ProcedureRequest(sim::kMF305, r);
}

// Polls the condition until it holds or the time-out (wall milliseconds) runs out.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace simtest
