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

using Steady = std::chrono::steady_clock;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kBlockUs = 500;  // 500 samples at one per microsecond

// A request or a state read brings the device up to its clock with at most this much work (wall
// microseconds); beyond, it is answered from where the device has got.
constexpr uint64_t kCatchUpUs = 5000;
// The clock thread works at most this long at a time under the lock (wall microseconds). Behind
// its clock it works on at once, but lets the host calls that wait for the lock in first (waiting
// at most kYieldUs for them); at its clock, or out of workSamplesPerSecond's credit, it comes back
// after kTickUs; with only timers (DHCP, a reboot) it looks at them at most every kTimerLookUs
// and at least every kTimerRestUs.
constexpr uint64_t kSliceUs = 2000;
constexpr uint64_t kYieldUs = 5000;
constexpr uint64_t kTickUs = 2000;
constexpr uint64_t kTimerRestUs = 200;
constexpr uint64_t kTimerLookUs = 50000;
// The clock falls back to the device's time once the device is this much wall time behind it
// (at the clock's speed): a device that keeps up makes up a short delay of its thread at once.
constexpr double kBehindLimitSeconds = 1.0;
// CatchUp computes this much signal at a time (10 engine blocks, 20 real-time blocks).
constexpr uint64_t kWorkStepUs = 10000;
// workSamplesPerSecond: the credit kept at most, in seconds of it.
constexpr double kCreditSeconds = 0.05;

}  // namespace

void SimDevice::Impl::StartTransfer(LinkState& l, uint64_t now, uint8_t flag, int32_t count) {
    streaming = true;
    streamLink = static_cast<LinkKind>(&l - links.data());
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
    LinkState& l = At(streamLink);
    const uint64_t index = blocksMade++;
    if (blockTarget >= 0 && blocksMade >= uint64_t(blockTarget))
        streaming = false;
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
        Insert(l, l.out.size(), std::move(s));
        Insert(l, l.out.size(), std::move(second));
        return;
    }
    Insert(l, l.out.size(), std::move(s));
}

bool SimDevice::Impl::FillFast(uint64_t now) {
    bool made = false;
    while (streaming && config.pacing == Pacing::Fast &&
           At(streamLink).blockBytesQueued < config.fastWindowBytes) {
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
    LinkState& stream = At(streamLink);
    const size_t backlog = config.overflow ? std::min<size_t>(config.fifoBytes, config.streamBacklogBytes)
                                           : config.streamBacklogBytes;
    bool made = false;
    while (streaming && config.pacing == Pacing::RealTime && !clockStop.load(std::memory_order_relaxed)) {
        const uint64_t due = transferStartUs + (blocksMade + 1) * kBlockUs;
        if (due > now)
            break;
        if (stream.blockBytesQueued + kBlockBytes > backlog) {
            // The FIFO is full: every block due by now is lost whole, at no cost; the stream goes
            // on with the blocks due later.
            uint64_t dueBlocks = (now - transferStartUs) / kBlockUs;
            if (blockTarget >= 0)
                dueBlocks = std::min<uint64_t>(dueBlocks, uint64_t(blockTarget));
            blocksMade = dueBlocks;
            if (blockTarget >= 0 && blocksMade >= uint64_t(blockTarget))
                streaming = false;
            break;
        }
        MakeBlock(now, due);
        made = true;
    }
    made |= FillFast(now);
    if (dhcpPending && now >= dhcpDoneUs) {
        dhcpPending = false;
        auto& status = Data(kMT102);
        const uint8_t lease[13] = {2, 192, 168, 1, 57, 255, 255, 255, 0, 192, 168, 1, 1};
        std::memcpy(status.data(), lease, 13);
    }
    if (rebooting && now >= rebootUntilUs) {
        FinishReboot(rebootUntilUs);
        NotifyAll();
    } else if (made) {
        Notify(stream);
    }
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

uint64_t SimDevice::Impl::Now() {
    if (clock.Mode() == ClockMode::Manual)
        return clock.NowUs();
    if (!WorkPending())
        deviceUs = std::max(deviceUs, clock.NowUs());
    return deviceUs;
}

uint64_t SimDevice::Impl::RequestNow() {
    if (clock.Mode() == ClockMode::Manual)
        return clock.NowUs();
    CatchUp(kCatchUpUs);
    return deviceUs;
}

bool SimDevice::Impl::CatchUp(uint64_t wallUs) {
    const uint64_t target = clock.NowUs();
    if (!WorkPending()) {
        deviceUs = std::max(deviceUs, target);  // nothing to compute: the device is at its clock
        return true;
    }
    const auto start = Steady::now();
    const auto deadline = start + std::chrono::microseconds(wallUs);
    const uint64_t rate = config.workSamplesPerSecond;
    if (rate) {
        const double seconds = std::chrono::duration<double>(start - creditAt).count();
        workCredit = std::min(workCredit + seconds * double(rate), kCreditSeconds * double(rate));
        creditAt = start;
    }
    while (deviceUs < target && WorkPending() && !clockStop.load(std::memory_order_relaxed)) {
        uint64_t step = std::min(target - deviceUs, kWorkStepUs);
        if (rate) {
            // Samples per microsecond of signal: one for the test, one for a real-time transfer.
            const double perUs = (testRunning ? 1.0 : 0.0) + (streaming && config.pacing == Pacing::RealTime);
            step = std::min(step, uint64_t(workCredit / perUs));
            if (step == 0)
                return false;
            workCredit -= double(step) * perUs;
        }
        Service(deviceUs + step);
        deviceUs += step;
        if (Steady::now() >= deadline)
            break;
    }
    if (!WorkPending())
        deviceUs = std::max(deviceUs, target);  // the work ended on the way (a counted transfer)
    return true;
}

bool SimDevice::Impl::WorkPending() const {
    return testRunning || (streaming && config.pacing == Pacing::RealTime);
}

bool SimDevice::Impl::ClockWorkPending() const {
    return WorkPending() || dhcpPending || rebooting;
}

void SimDevice::Impl::ClockLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!clockStop) {
        if (WorkPending()) {
            const bool outOfCredit = !CatchUp(kSliceUs);
            ServiceOutput(deviceUs);
            const uint64_t target = clock.NowUs();
            const bool behind = deviceUs < target;
            if (behind && double(target - deviceUs) > kBehindLimitSeconds * 1e6 * clock.Speed()) {
                // The machine does not keep up: the clock goes on from the device's own time.
                clock.FallBackTo(deviceUs);
                if (!fellBehind) {
                    fellBehind = true;
                    if (behindHandler)
                        behindHandler();
                }
            }
            if (!behind || outOfCredit) {
                clockWake.wait_for(lock, std::chrono::microseconds(kTickUs));
            } else if (waiting > 0) {
                // Behind: work on, but let the host calls that wait for the lock in first.
                clockYielding = true;
                clockWake.wait_for(lock, std::chrono::microseconds(kYieldUs));
                clockYielding = false;
            }
            continue;
        }
        deviceUs = std::max(deviceUs, clock.NowUs());
        ServiceOutput(deviceUs);
        if (!ClockWorkPending()) {
            clockIdle = true;
            clockWake.wait(lock);
            clockIdle = false;
            continue;
        }
        uint64_t next = kNever;
        if (dhcpPending)
            next = std::min(next, dhcpDoneUs);
        if (rebooting)
            next = std::min(next, rebootUntilUs);
        const uint64_t wallUs = std::clamp<uint64_t>(clock.WallDelayUntil(next), kTimerRestUs, kTimerLookUs);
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

uint64_t SimDevice::Impl::NextEventUs(const LinkState& l, uint64_t now) const {
    uint64_t next = kNever;
    for (const auto& s : l.out)
        if (s.Left() > 0) {
            if (s.readyUs > now)
                next = s.readyUs;
            break;
        }
    if (StreamsTo(l) && config.pacing == Pacing::RealTime)
        next = std::min(next, transferStartUs + (blocksMade + 1) * kBlockUs);
    if (dhcpPending)
        next = std::min(next, dhcpDoneUs);
    if (rebooting)
        next = std::min(next, rebootUntilUs);
    return next;
}

uint64_t SimDevice::Impl::WallDelayUntil(uint64_t signalUs) {
    if (clock.Mode() == ClockMode::Manual || signalUs == kNever)
        return kNever;
    if (signalUs <= deviceUs)
        return 0;
    // With work to compute, the device gets there at the clock thread's next tick at the soonest
    // (it wakes the readers when it makes something).
    const uint64_t wall = clock.WallDelayUntil(signalUs);
    return WorkPending() ? std::max(wall, kTickUs) : wall;
}

size_t SimDevice::Impl::Pull(LinkState& l, uint8_t* dst, size_t max) {
    const uint64_t now = Now();
    ServiceOutput(now);
    const bool fast = StreamsTo(l) && config.pacing == Pacing::Fast;
    size_t got = 0;
    while (got < max) {
        if (l.out.empty() && !(fast && FillFast(now)))
            break;
        Segment& s = l.out.front();
        if (s.readyUs > now)
            break;
        const size_t n = std::min(max - got, s.Left());
        std::memcpy(dst + got, s.bytes.data() + s.sent, n);
        s.sent += n;
        got += n;
        if (s.kind == SegmentKind::Block)
            l.blockBytesQueued -= n;
        if (s.Left() == 0)
            PopFront(l);
    }
    FillFast(now);
    return got;
}

size_t SimDevice::Impl::Ready(LinkState& l) {
    const uint64_t now = Now();
    ServiceOutput(now);
    size_t n = 0;
    for (const auto& s : l.out) {
        if (s.readyUs > now)
            break;
        n += s.Left();
    }
    return n;
}

}  // namespace sim
