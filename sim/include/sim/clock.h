// The device clock: "signal time" in microseconds since power-on.
//
// Manual: moves only by Advance, for deterministic tests. Real-time: one microsecond of signal per
// microsecond of wall time. Accelerated: `speed` microseconds of signal per microsecond of wall time.
// A running clock (real-time or accelerated) gives the time the device is asked to be at; a device
// that cannot compute its work that fast sets it back to where it has got (FallBackTo), and the
// clock runs on from there. Not thread-safe on its own: SimDevice guards it with its lock.
#pragma once

#include <chrono>
#include <cstdint>

#include "sim/types.h"

namespace sim {

class SimClock {
public:
    explicit SimClock(ClockMode mode = ClockMode::Manual, double speed = 1.0);

    ClockMode Mode() const { return m_mode; }
    double Speed() const { return m_speed; }

    // Signal time now, in microseconds since power-on. Never goes backwards, but for FallBackTo.
    uint64_t NowUs();
    // Manual mode: moves the signal time forward. Ignored in the other modes.
    void AdvanceUs(uint64_t us);
    // A running clock goes on from `signalUs`, earlier than NowUs(): the signal time in between is
    // never made up, and the clock keeps its speed from there. Ignored in manual mode and for a
    // time not earlier than now.
    void FallBackTo(uint64_t signalUs);
    // Wall-clock microseconds until the signal time reaches `signalUs` (0 when it already has;
    // UINT64_MAX in manual mode, where only Advance moves time).
    uint64_t WallDelayUntil(uint64_t signalUs);

private:
    using Steady = std::chrono::steady_clock;
    ClockMode m_mode;
    double m_speed;
    Steady::time_point m_origin;
    uint64_t m_originUs = 0;  // signal time at m_origin
    uint64_t m_manualUs = 0;
    uint64_t m_lastUs = 0;
};

}  // namespace sim
