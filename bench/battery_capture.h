// The samples of a battery device's capture, shared by the capture programs' benchmarks so that
// both export the same samples: a quiet current with noise, a 2 ms burst of 25 mA every 100 ms and
// 2 mA stretches with range-switch spikes that the glitch filter smooths. Current counts are
// 0.001 uA and voltage counts 1.2207 mV; the first n samples are the same for any n.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kybench {

constexpr double kBatteryCurrentScale = 0.001;   // uA per count
constexpr double kBatteryVoltageScale = 1.2207;  // mV per count

inline void MakeBatteryCapture(size_t n, int32_t* current, int32_t* voltage, uint8_t* digital) {
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const size_t inCycle = i % 100000;
        int32_t c = 1500 + int32_t(x >> 24);
        if (inCycle < 2000)
            c = 25000000 + int32_t(x >> 12);
        else if (inCycle >= 50000 && inCycle < 53000)
            c = (x & 0x300) == 0x300 ? 2000000 : 2000000 + int32_t(x >> 16);
        current[i] = c;
        voltage[i] = int32_t(2700 - (inCycle < 2000 ? 30 : 0) + (x >> 30));
        digital[i] = uint8_t((inCycle < 2000 ? 1 : 0) | ((i / 500) & 1) << 1);
    }
}

}  // namespace kybench
