// Loading a capture file into the engine.
#include <climits>
#include <cmath>
#include <cstdint>

#include "capture.h"
#include "device/errors.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "kvan/kvan.h"

namespace pellicorn {

bool Capture::LoadFile(const std::string& path) {
    try {
        // The whole header is checked against the file's size before anything is allocated.
        CaptureFileReader reader(VoltageScaleUnit::kVoltsPerCount);
        const CaptureFileHeader header = reader.Open(path);
        const int64_t n = header.sampleCount;
        const int32_t blocks = static_cast<int32_t>(header.Blocks());
        if (blocks < 1 || blocks > kMaxBlocks)
            throw KyException("%s", kInvalidFileText);
        // The event processing converts its thresholds with the current scale word the file leaves
        // in the facade's scale table, the graphs and read-outs with the scale itself: a scale
        // whose word is not one the table can hold (it rounds to 0 or above 65535) would make the
        // two disagree.
        const double currentWord = std::round(header.currentScale * 100000.0);
        if (!(currentWord >= 1 && currentWord <= UINT16_MAX))
            throw KyException("%s", kInvalidFileText);

        Arrays fresh;
        if (fresh.Allocate(blocks)) {
            reader.ReadSamples(fresh.current.get(), fresh.voltage.get(), fresh.digital.get(), n);
            SwapArrays(fresh);  // the held capture goes with `fresh`
        } else {
            // No room for two captures at once: the file goes into the engine's own arrays, so a
            // refusal from here on leaves no valid capture.
            valid = false;
            if (!SetBufferSize(blocks) || sampleCount != n)
                throw KyException("%s", kNoMemoryText);
            reader.ReadSamples(currentSamples.get(), voltageSamples.get(), digitalSamples.get(), n);
        }

        currentScale = header.currentScale;
        voltageScale = header.voltageScale;
        ScaleConfig& scales = m_device->GetData()->mt301.Image();
        scales.current_scale = header.CurrentWord();
        scales.voltage_scale_5v = header.VoltageWord();
        overallMin = INT32_MAX;
        overallMax = -1000;
        for (int32_t b = 0; b < blockCount; ++b)
            BlockStatistics(b);
        valid = true;
        return true;
    } catch (...) {
        SetStatus(kInvalidFileText);
        return false;
    }
}

}  // namespace pellicorn
