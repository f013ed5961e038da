// A capture file's worth of samples that follow from a seed, for the tests that load and save.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "graph/block_series.h"
#include "graph/current_series.h"
#include "kvan/capture_file.h"

namespace brisolenttest {

// A capture of `blocks` blocks whose samples follow from a seed, with a 2 mA stretch the glitch
// filter would flatten if it ran on a loaded file.
struct Pattern {
    Pattern(int blocks, int seed, double currentScale = 0.001, double voltageScale = 1.2207)
        : current(size_t(blocks) * 1000), voltage(current.size()), digital(current.size()) {
        for (size_t i = 0; i < current.size(); ++i) {
            current[i] = int32_t(i * 7 + seed) - 500;
            voltage[i] = int32_t((i + seed) % 4096);
            digital[i] = uint8_t((i / 3 + seed) & 0x0F);
        }
        for (size_t i = 100; i < 140 && i < current.size(); ++i)
            current[i] = i % 3 ? 2000000 : 2400000;  // 2 .. 2.4 mA at 0.001 uA per count
        source.currentScale = currentScale;
        source.voltageScale = voltageScale;
        source.sampleCount = int64_t(current.size());
        source.current = current.data();
        source.voltage = voltage.data();
        source.digital = digital.data();
    }
    void Write(const std::string& path) const {
        ASSERT_EQ(WriteCaptureFile(path, source), CaptureWriteResult::kWritten);
    }
    // The engine holds exactly these samples.
    bool HeldBy(const brisolent::Capture& capture) const {
        const size_t n = current.size();
        return capture.GetCapturedSamples() == int64_t(n) && capture.GetCurrentSeries()->m_count == int(n) &&
               std::memcmp(capture.GetCurrentSeries()->m_data, current.data(), 4 * n) == 0 &&
               std::memcmp(capture.GetVoltageSeries()->m_data, voltage.data(), 4 * n) == 0 &&
               std::memcmp(capture.GetDigitalSeries()->m_data, digital.data(), n) == 0;
    }

    std::vector<int32_t> current;
    std::vector<int32_t> voltage;
    std::vector<uint8_t> digital;
    CaptureFileSource source;
};

}  // namespace brisolenttest
