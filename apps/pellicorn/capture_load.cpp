// Loading a capture file into the engine.
#include <climits>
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
        // The file's scales go into the facade's scale table as its 16-bit words, which the event
        // processing converts its thresholds with (the current word) while the graphs and
        // read-outs use the scales themselves: a scale whose word is not one the table can hold
        // (it rounds to 0 or above 65535) would make the two disagree, or be cut to 16 bits.
        if (!HasDeviceScaleWords(header.currentScale, header.voltageScale, VoltageScaleUnit::kVoltsPerCount))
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
        m_keptHeld = false;
        return true;
    } catch (...) {
        SetStatus(kInvalidFileText);
        return false;
    }
}

}  // namespace pellicorn
