// The simulated device's bulk streaming, the work driven by its clock (real-time blocks, timers,
// the Remote engine, the end of a reboot) and the bytes handed to the host.
#include "sim_device_impl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "sim/frame.h"

namespace sim {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kBlockUs = 500;  // 500 samples at one per microsecond

// The clock thread wakes after this much signal (a quarter second: 250 engine blocks) ...
constexpr uint64_t kClockStepUs = 250000;
// ... but never sooner than this nor later than this in wall time.
constexpr uint64_t kClockRestUs = 1000;
constexpr uint64_t kClockLongestUs = 50000;
// The most test signal one wake takes under the lock (1000 engine blocks).
constexpr uint64_t kClockChunkUs = 1000000;

}  // namespace

void SimDevice::Impl::StartTransfer(uint64_t now, uint8_t flag, int32_t count) {
    streaming = true;
    transferStartUs = now;
    blocksMade = 0;
    blockTarget = count > 0 ? count : -1;
    highRangeOnly = flag == 1;
}

FaultSpec* SimDevice::Impl::TakeFault(FaultKind kind) {
    for (auto& f : faults)
        if (f.kind == kind && f.times > 0)
            return &f;
    return nullptr;
}

void SimDevice::Impl::Spend(FaultSpec* f) {
    if (--f->times == 0)
        faults.erase(faults.begin() + (f - faults.data()));
}

void SimDevice::Impl::MakeBlock(uint64_t now, uint64_t readyUs) {
    const uint64_t index = blocksMade++;
    if (blockTarget >= 0 && blocksMade >= uint64_t(blockTarget))
        streaming = false;
    if (config.pacing == Pacing::RealTime && config.overflow &&
        blockBytesQueued + kBlockBytes > config.fifoBytes)
        return;  // the device FIFO is full: the block is lost whole
    signal->Generate(index * kBlockSamples, kBlockSamples, Context(highRangeOnly), counts.data(),
                     words.data());
    Segment s;
    s.kind = SegmentKind::Block;
    s.readyUs = readyUs;
    s.bytes = TakeBuffer();
    s.bytes.resize(kBlockBytes);
    EncodeBlock(s.bytes.data(), static_cast<uint32_t>(index & 0xFFFFFF), counts.data(), words.data());
    if (FaultSpec* f = TakeFault(FaultKind::BadMarker)) {
        s.bytes[0] = 0xB4;
        PutLe16(&s.bytes[kBlockSumOffset], BlockSum(s.bytes.data()));
        Spend(f);
    }
    if (FaultSpec* f = TakeFault(FaultKind::SwappedSum)) {
        std::swap(s.bytes[kBlockSumOffset], s.bytes[kBlockSumOffset + 1]);
        Spend(f);
    }
    if (FaultSpec* f = TakeFault(FaultKind::StallMidBlock)) {
        Segment second;
        second.kind = SegmentKind::Block;
        second.startsUnit = false;
        second.readyUs = std::max(readyUs, now) + uint64_t(f->delayMs) * 1000;
        second.bytes.assign(s.bytes.begin() + kBlockBytes / 2, s.bytes.end());
        s.bytes.resize(kBlockBytes / 2);
        Spend(f);
        Insert(out.size(), std::move(s));
        Insert(out.size(), std::move(second));
        return;
    }
    Insert(out.size(), std::move(s));
}

bool SimDevice::Impl::FillFast(uint64_t now) {
    bool made = false;
    while (streaming && config.pacing == Pacing::Fast && blockBytesQueued < config.fastWindowBytes) {
        MakeBlock(now, now);
        made = true;
    }
    return made;
}

void SimDevice::Impl::Service(uint64_t now) {
    if (testRunning)
        RunEngine(now);
    ServiceOutput(now);
}

void SimDevice::Impl::ServiceOutput(uint64_t now) {
    bool changed = false;
    while (streaming && config.pacing == Pacing::RealTime && !clockStop.load(std::memory_order_relaxed)) {
        const uint64_t due = transferStartUs + (blocksMade + 1) * kBlockUs;
        if (due > now)
            break;
        MakeBlock(now, due);
        changed = true;
    }
    changed |= FillFast(now);
    if (dhcpPending && now >= dhcpDoneUs) {
        dhcpPending = false;
        auto& status = Data(kMT102);
        const uint8_t lease[13] = {2, 192, 168, 1, 57, 255, 255, 255, 0, 192, 168, 1, 1};
        std::memcpy(status.data(), lease, 13);
    }
    if (rebooting && now >= rebootUntilUs) {
        FinishReboot(rebootUntilUs);
        changed = true;
    }
    if (changed)
        Notify();
}

void SimDevice::Impl::RunEngine(uint64_t now) {
    const SampleContext context = Context(false);
    while (testStartUs + (engineBlocks + 1) * 1000 <= now && !clockStop.load(std::memory_order_relaxed)) {
        signal->Generate(engineBlocks * RemoteEngine::kBlockSamples, RemoteEngine::kBlockSamples, context,
                         engineCounts.data(), engineWords.data());
        engine.ProcessBlock(engineCounts.data(), engineWords.data());
        ++engineBlocks;
    }
}

bool SimDevice::Impl::ClockWorkPending() const {
    return testRunning || dhcpPending || rebooting || (streaming && config.pacing == Pacing::RealTime);
}

void SimDevice::Impl::ClockLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!clockStop) {
        const uint64_t now = clock.NowUs();
        // A test at most kClockChunkUs at a time: a device behind a clock faster than its engine
        // still lets the hosts in between, and each request catches up to its own moment.
        uint64_t upTo = now;
        if (testRunning)
            upTo = std::min(now, testStartUs + engineBlocks * 1000 + kClockChunkUs);
        Service(upTo);
        if (upTo < now) {
            clockWake.wait_for(lock, std::chrono::microseconds(kClockRestUs));
            continue;
        }
        if (!ClockWorkPending()) {
            clockIdle = true;
            clockWake.wait(lock);
            clockIdle = false;
            continue;
        }
        // Wake again once a little signal has passed (far less than a second of it: a catch-up
        // under the lock stays short), or at a timer that comes sooner; never at once, so that a
        // device behind its clock still lets the hosts in.
        uint64_t next = now + kClockStepUs;
        if (dhcpPending)
            next = std::min(next, dhcpDoneUs);
        if (rebooting)
            next = std::min(next, rebootUntilUs);
        const uint64_t wallUs =
            std::clamp<uint64_t>(clock.WallDelayUntil(next), kClockRestUs, kClockLongestUs);
        clockWake.wait_for(lock, std::chrono::microseconds(wallUs));
    }
}

void SimDevice::Impl::StopClock() {
    clockStop = true;
    if (!clockThread.joinable())
        return;
    // Taken once so that the thread is either before its check of clockStop or waiting.
    { std::lock_guard<std::mutex> lock(mutex); }
    clockWake.notify_one();
    clockThread.join();
}

void SimDevice::Impl::FinishReboot(uint64_t at) {
    rebooting = false;
    auto& st = Data(kST001);
    st[0] = nextMajor;
    st[1] = nextMinor;
    std::fill(Data(kMT302).begin(), Data(kMT302).end(), 0);
    log.clear();
    for (uint16_t t : {kMT100, kMT111, kMT300, kMT306, kMT401}) {
        auto& d = Data(t);
        std::fill(d.begin(), d.end(), 0);
    }
    Data(kMT301)[16] = 0;
    timeOfDayBase = 0;
    timeOfDaySetUs = at;
    ApplyNetwork(at);
}

uint64_t SimDevice::Impl::NextEventUs(uint64_t now) const {
    uint64_t next = kNever;
    for (const auto& s : out)
        if (s.Left() > 0) {
            if (s.readyUs > now)
                next = s.readyUs;
            break;
        }
    if (streaming && config.pacing == Pacing::RealTime)
        next = std::min(next, transferStartUs + (blocksMade + 1) * kBlockUs);
    if (dhcpPending)
        next = std::min(next, dhcpDoneUs);
    if (rebooting)
        next = std::min(next, rebootUntilUs);
    if (testRunning)
        next = std::min(next, testStartUs + ((now - testStartUs) / 1000000 + 1) * 1000000);
    return next;
}

size_t SimDevice::Impl::Pull(uint8_t* dst, size_t max) {
    const uint64_t now = clock.NowUs();
    ServiceOutput(now);
    size_t got = 0;
    while (got < max) {
        if (out.empty() && !FillFast(now))
            break;
        Segment& s = out.front();
        if (s.readyUs > now)
            break;
        const size_t n = std::min(max - got, s.Left());
        std::memcpy(dst + got, s.bytes.data() + s.sent, n);
        s.sent += n;
        got += n;
        if (s.kind == SegmentKind::Block)
            blockBytesQueued -= n;
        if (s.Left() == 0)
            PopFront();
    }
    FillFast(now);
    return got;
}

size_t SimDevice::Impl::Ready() {
    const uint64_t now = clock.NowUs();
    ServiceOutput(now);
    size_t n = 0;
    for (const auto& s : out) {
        if (s.readyUs > now)
            break;
        n += s.Left();
    }
    return n;
}

}  // namespace sim
