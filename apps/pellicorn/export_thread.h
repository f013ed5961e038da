// The export of a capture: a capture file (.cap) or CSV, written on a thread of its own while the
// modal export dialog holds the window.
//
// CSV layout (CR LF line ends, no line end after the last row): a header line naming the chosen
// columns in the order Time, Current, Voltage, Digital 1 to 4 ("Time (ms)", "Current(uA)",
// "Voltage(V)", "Digital 1" ...), joined by ", "; then one row per sample i with, for the same
// columns, "%.3f" of i / 1000 (milliseconds from the start of the capture), "%.3f" of the current
// in µA, "%.4f" of the voltage in V, and the digital byte AND 8, 4, 2 and 1 ("Digital 1" is bit 3).
// Numbers always have a point as decimal separator.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "device/threads.h"

namespace pellicorn {

class Capture;

struct ExportOptions {
    int32_t startSample = 0;
    int32_t sampleCount = 0;
    // Non-zero: write that column.
    uint8_t time = 0;
    uint8_t current = 0;
    uint8_t voltage = 0;
    uint8_t digital1 = 0;  // bit 3 (value 8)
    uint8_t digital2 = 0;  // bit 2
    uint8_t digital3 = 0;  // bit 1
    uint8_t digital4 = 0;  // bit 0 (value 1)
};

// The CSV header line of the chosen columns, without a line end.
std::string CsvHeader(const ExportOptions& options);

// Writes one export, once. Progress goes to the callback on the export thread: 0 to 100 (100 once
// the file is in place, never before), kStopped when a stop request ended it, kFailed when the file could not
// be written or the range is not within the capture. The file is written under a temporary name and renamed
// over the target at the end, so a stopped or failed export leaves no file and an existing target untouched.
// CSV rows are counted in chunks of 500: before each chunk, in order, the thread looks for a stop
// request, and after it reports its progress. The chunks are formatted ahead on helper threads, 32
// chunks to a piece, while this thread writes the pieces before them (ChunkFormatter); the text is
// the same as formatted in order on one thread, and the helpers have ended before Run returns.
class ExportThread : public KyThread {
public:
    enum Mode : int32_t { kCaptureFile = 0, kCsv = 1 };
    static constexpr int32_t kStopped = -1;
    static constexpr int32_t kFailed = -2;
    static constexpr int32_t kRowsPerChunk = 500;

    // capture: read while the thread runs (its scales, sample count and arrays); options are used
    // in CSV mode only; path is UTF-8.
    ExportThread(int32_t mode, const Capture* capture, const ExportOptions& options, const std::string& path,
                 std::function<void(int32_t)> progress);
    // Asks the thread to stop and waits for it.
    ~ExportThread() override;

    // The last value reported (0 before the first): once the thread has ended, 100 for a file in
    // place, kStopped or kFailed.
    int32_t LastReport() const { return m_last; }
    // Why the export failed (the writer's message: the file and the reason), once the thread has
    // ended with kFailed; empty otherwise.
    const std::string& FailureText() const { return m_failure; }

protected:
    void Run() override;

private:
    void Report(int32_t value);
    void SaveCaptureFile();
    void WriteCsv();
    bool StopRequested() { return WaitForStop(0) == kStopRequested; }

    const int32_t m_mode;
    const Capture* m_capture;
    const ExportOptions m_options;
    const std::string m_path;
    std::function<void(int32_t)> m_progress;
    std::atomic<int32_t> m_last{0};
    std::string m_failure;  // written on the thread before it reports kFailed
};

}  // namespace pellicorn
