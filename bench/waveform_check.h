// The waveform files of a PC test checked against its event log, for the figures that time them to
// disk: a figure of files that are not all there, whole and right is no figure.
//
// Each current event's file waveform<n>.cap (n: the record's number from 1) must be in the folder,
// be read whole by the capture file reader (header, size and checksum) and hold that event: a
// sample at the record's maximum current, which the benchmarks' signals make differ from one event
// to the next. Nothing else may be in the folder but results.tst (no temporary file left behind).
// An event whose file the engine left out (the disk could not keep up) must have none; such events
// are counted.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "device/errors.h"
#include "device/kvan_data.h"
#include "kvan/capture_file_reader.h"

namespace kybench {

struct WaveformCheck {
    size_t files = 0;     // waveform files in the folder
    size_t leftOut = 0;   // events whose files were left out
    std::string problem;  // empty when every file is there, whole and the event's own
};

// leftOut(i): whether the file of record i (from 0) was left out; null: none was.
inline WaveformCheck CheckWaveformFiles(const std::string& folder, const cMT303& log,
                                        const std::function<bool(uint32_t)>& leftOut = nullptr) {
    WaveformCheck check;
    std::set<std::string> expected = {"results.tst"};
    std::vector<int32_t> current, voltage;
    std::vector<uint8_t> digital;
    size_t faults = 0;
    auto fault = [&](const std::string& what) {
        if (++faults <= 3)
            check.problem += (check.problem.empty() ? "" : "; ") + what;
    };
    for (uint32_t i = 0; i < log.GetCount(); ++i) {
        const EventRecord& record = log.Record(i);
        if (record.type != kRecordCurrentEvent)
            continue;
        if (leftOut && leftOut(i)) {
            ++check.leftOut;  // its file, were it there, is "unexpected" below
            continue;
        }
        const std::string name = "waveform" + std::to_string(i + 1) + ".cap";
        expected.insert(name);
        try {
            CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
            const CaptureFileHeader& header = reader.Open(folder + "/" + name);
            const size_t n = size_t(header.sampleCount);
            current.resize(n);
            voltage.resize(n);
            digital.resize(n);
            reader.ReadSamples(current.data(), voltage.data(), digital.data(), int64_t(n));
            const uint64_t word = header.CurrentWord();
            bool held = false;
            for (size_t k = 0; k < n && !held; ++k)
                held = current[k] > 0 && uint64_t(current[k]) * word / 100 == uint32_t(record.max_current);
            if (!held)
                fault(name + " holds another event");
        } catch (const KyException& e) {
            fault(name + ": " + e.What());
        }
    }
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (name.rfind("waveform", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".cap") == 0)
                ++check.files;
            if (!expected.count(name))
                fault("unexpected " + name);
        }
        closedir(dir);
    }
    const size_t events = expected.size() - 1;
    if (check.files != events)
        fault(std::to_string(events - std::min(events, check.files)) + " of " + std::to_string(events) +
              " waveform files missing");
    if (faults > 3)
        check.problem += " (" + std::to_string(faults) + " faults in all)";
    return check;
}

}  // namespace kybench
