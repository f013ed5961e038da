// An engine holding a capture made up by a test, without a device.
#pragma once

#include <cstdint>
#include <functional>

#include "capture.h"

namespace pellicorn_test {

struct Made {
    std::function<int32_t(int32_t)> current = [](int32_t) { return 0; };
    std::function<int32_t(int32_t)> voltage = [](int32_t) { return 0; };
    std::function<uint8_t(int32_t)> digital = [](int32_t) { return 0; };
};

// Sizes the engine for blocks blocks and fills its samples; valid, with the given scales. The
// block statistics are not computed.
inline void Fill(pellicorn::Capture& c, int32_t blocks, const Made& made, double currentScale = 0.001,
                 double voltageScale = 0.001221) {
    c.SetBufferSize(blocks);
    for (int32_t i = 0; i < c.sampleCount; ++i) {
        c.currentSamples[i] = made.current(i);
        c.voltageSamples[i] = made.voltage(i);
        c.digitalSamples[i] = made.digital(i);
    }
    c.currentScale = currentScale;
    c.voltageScale = voltageScale;
    c.valid = true;
}

}  // namespace pellicorn_test
