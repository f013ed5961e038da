/*
 * Keeps simulated time in microseconds. A Manual clock moves only when AdvanceUs is called. Other
 * modes scale steady wall time since an origin by a speed factor and never report a value smaller
 * than one already returned. FallBackTo rebases the origin so signal time can step back, and
 * WallDelayUntil turns a signal-time target into a wall wait.
 */
#include "sim/clock.h"

#include <limits>

namespace sim {

const char* LinkKindName(LinkKind kind) {
    switch (kind) {
        case LinkKind::InProcess:
            return "in-process";
        case LinkKind::Usb:
            return "usb";
        case LinkKind::Serial:
            return "serial";
        case LinkKind::Tcp:
            return "tcp";
    }
    return "?";
}

// The speed applies only in Accelerated mode and only when positive; every other case runs at 1.0.
SimClock::SimClock(ClockMode mode, double speed)
    : m_mode(mode),
      m_speed(mode == ClockMode::Accelerated && speed > 0 ? speed : 1.0),
      m_origin(Steady::now()) {}

uint64_t SimClock::NowUs() {
    if (m_mode == ClockMode::Manual)
        return m_manualUs;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - m_origin).count();
    const uint64_t now = m_originUs + static_cast<uint64_t>(static_cast<double>(wall) * m_speed);
    // m_lastUs keeps results monotonic if the scaled wall time ever comes out lower.
    if (now > m_lastUs)
        m_lastUs = now;
    return m_lastUs;
}

void SimClock::AdvanceUs(uint64_t us) {
    if (m_mode == ClockMode::Manual)
        m_manualUs += us;
}

void SimClock::FallBackTo(uint64_t signalUs) {
    if (m_mode == ClockMode::Manual || signalUs >= NowUs())
        return;
    m_origin = Steady::now();
    m_originUs = signalUs;
    m_lastUs = signalUs;
}

uint64_t SimClock::WallDelayUntil(uint64_t signalUs) {
    if (m_mode == ClockMode::Manual || signalUs == std::numeric_limits<uint64_t>::max())
        return std::numeric_limits<uint64_t>::max();
    const uint64_t now = NowUs();
    if (signalUs <= now)
        return 0;
    const double wall = static_cast<double>(signalUs - now) / m_speed;
    // The +1 keeps the wait from ending before the target: 1500 us at speed 2 gives 750 + 1 = 751.
    return wall >= 1e18 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(wall) + 1;
}

}  // namespace sim
