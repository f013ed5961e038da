// A link over memory, for tests and fuzzing: what the "device" sends waits in an input queue, what
// the PC writes is kept, and an optional responder answers each write at once. A read with nothing
// queued returns 0 at once, as a real link does when its time-out runs out, so time-outs cost no
// time here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "device/errors.h"
#include "device/interface.h"

class MemoryLink : public CInterface {
public:
    explicit MemoryLink(int32_t linkType = kLinkUsb) : resetDropsInput(linkType == kLinkUsb) {
        m_linkType = linkType;
        m_readTimeout = 4000;
        m_writeTimeout = 4000;
    }

    // Called with the bytes of each write, after they were recorded.
    std::function<void(const uint8_t*, int)> onWrite;

    void Open() override {
        CInterface::Open();
        m_open = true;
        ReportOpened();
    }
    void Close() override {
        if (!m_open)
            return;
        m_open = false;
        ReportClosed();
    }
    bool IsConnected() override { return m_open; }
    std::string GetName() override { return "Memory"; }
    void Reset() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++resets;
        if (resetDropsInput)
            m_input.clear();
    }

    int Read(void* buffer, int count) override { return Take(buffer, count); }
    int ReadWithTimeout(void* buffer, int count, int timeoutMs) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            timeouts.push_back(timeoutMs);
        }
        return Take(buffer, count);
    }
    int Write(const void* buffer, int count) override {
        if (!m_open)
            throw KyEInterfaceNotEstablished();
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            written.insert(written.end(), bytes, bytes + count);
        }
        if (onWrite)
            onWrite(bytes, count);
        return count;
    }

    // Queues bytes for the PC to read.
    void Feed(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    }
    size_t Pending() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_input.size();
    }
    // At most this many bytes per read (0: no limit), to cut replies into pieces.
    int maxPerRead = 0;
    // Reset drops what is queued, as the USB bridge does; other links ignore it.
    bool resetDropsInput;
    int resets = 0;
    std::vector<uint8_t> written;
    std::vector<int> timeouts;  // the time-outs ReadWithTimeout was given

private:
    int Take(void* buffer, int count) {
        if (!m_open)
            throw KyEInterfaceNotEstablished();
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = std::min<int>(count, static_cast<int>(m_input.size()));
        if (maxPerRead > 0)
            n = std::min(n, maxPerRead);
        std::copy(m_input.begin(), m_input.begin() + n, static_cast<uint8_t*>(buffer));
        m_input.erase(m_input.begin(), m_input.begin() + n);
        return n;
    }

    std::mutex m_mutex;
    bool m_open = false;
    std::deque<uint8_t> m_input;
};
