#include "export_thread.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>

#include "capture.h"
#include "device/errors.h"
#include "device/fixed_text.h"
#include "kvan/atomic_file.h"
#include "kvan/capture_file.h"
#include "kvan/chunk_formatter.h"

namespace pellicorn {

namespace {

const char kCsvWhat[] = "CSV file";
// Chunks formatted together on a helper thread: a piece of the file of about 700 KB.
constexpr int kChunksPerPiece = 32;

// Appends "%.3f" of i / 1000 for a sample index: the nearest double to i / 1000 rounds to
// exactly these digits, so they are written from the integer.
char* PutMilliseconds(char* p, int32_t i) {
    p = std::to_chars(p, p + 12, i / 1000).ptr;
    const int32_t r = i % 1000;
    p[0] = '.';
    p[1] = static_cast<char>('0' + r / 100);
    p[2] = static_cast<char>('0' + r / 10 % 10);
    p[3] = static_cast<char>('0' + r % 10);
    return p + 4;
}

}  // namespace

std::string CsvHeader(const ExportOptions& options) {
    std::string header;
    const std::pair<uint8_t, const char*> columns[] = {
        {options.time, "Time (ms), "},     {options.current, "Current(uA), "},
        {options.voltage, "Voltage(V), "}, {options.digital1, "Digital 1, "},
        {options.digital2, "Digital 2, "}, {options.digital3, "Digital 3, "},
        {options.digital4, "Digital 4, "},
    };
    for (const auto& column : columns)
        if (column.first)
            header += column.second;
    if (header.size() >= 2)
        header.resize(header.size() - 2);
    return header;
}

void Capture::WriteCSVRows(std::string& out, int32_t first, int32_t count,
                           const ExportOptions& options) const {
    const uint8_t digitalMasks[4] = {
        options.digital1 ? uint8_t(8) : uint8_t(0), options.digital2 ? uint8_t(4) : uint8_t(0),
        options.digital3 ? uint8_t(2) : uint8_t(0), options.digital4 ? uint8_t(1) : uint8_t(0)};
    // The longest row: a time of 10 digits and a point, two numbers in their longest fixed form,
    // four digits, their separators and the line end. Numbers are written as printf writes them in the C
    // locale, whatever the process locale.
    char row[2 * kFixedRoom + 64];
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = first + k;
        char* p = row;
        if (options.time) {
            p = PutMilliseconds(p, i);
            *p++ = ',';
            *p++ = ' ';
        }
        if (options.current) {
            p = PutFixed(p, currentSamples[i] * currentScale, 3);
            *p++ = ',';
            *p++ = ' ';
        }
        if (options.voltage) {
            p = PutFixed(p, voltageSamples[i] * voltageScale, 4);
            *p++ = ',';
            *p++ = ' ';
        }
        for (const uint8_t mask : digitalMasks) {
            if (!mask)
                continue;
            *p++ = (digitalSamples[i] & mask) ? static_cast<char>('0' + mask) : '0';
            *p++ = ',';
            *p++ = ' ';
        }
        if (p - row >= 2)
            p -= 2;
        if (k + 1 < count) {
            p[0] = '\r';
            p[1] = '\n';
            p += 2;
        }
        out.append(row, static_cast<size_t>(p - row));
    }
}

ExportThread::ExportThread(int32_t mode, const Capture* capture, const ExportOptions& options,
                           const std::string& path, std::function<void(int32_t)> progress)
    : KyThread(1),
      m_mode(mode),
      m_capture(capture),
      m_options(options),
      m_path(path),
      m_progress(std::move(progress)) {}

ExportThread::~ExportThread() {
    SignalStop();
    Join(os::kInfinite);
}

void ExportThread::Report(int32_t value) {
    m_last = value;
    if (m_progress)
        m_progress(value);
}

void ExportThread::Run() {
    try {
        if (m_mode == kCaptureFile)
            SaveCaptureFile();
        else
            WriteCsv();
    } catch (const std::exception& e) {
        // Nothing is left behind: the writers remove their temporary file.
        m_failure = e.what();
        Report(kFailed);
    } catch (...) {
        Report(kFailed);
    }
}

void ExportThread::SaveCaptureFile() {
    CaptureFileSource source;
    source.currentScale = m_capture->currentScale;
    source.voltageScale = m_capture->voltageScale;
    source.sampleCount = m_capture->sampleCount;
    source.current = m_capture->currentSamples.get();
    source.voltage = m_capture->voltageSamples.get();
    source.digital = m_capture->digitalSamples.get();
    CaptureWriteCallbacks callbacks;
    callbacks.progress = [this](int value) { Report(value); };
    callbacks.interrupted = [this] { return StopRequested(); };
    if (::WriteCaptureFile(m_path, source, callbacks) == CaptureWriteResult::kInterrupted)
        Report(kStopped);
}

void ExportThread::WriteCsv() {
    const int64_t first = m_options.startSample;
    const int64_t count = m_options.sampleCount;
    if (first < 0 || count < 0 || first + count > m_capture->sampleCount || !m_capture->currentSamples)
        throw KyException("The samples to export are not within the capture");
    AtomicFileWriter file(m_path, kCsvWhat);
    file.Write(CsvHeader(m_options) + "\r\n");
    // Chunk k holds rows first + 500 k onwards, and a line end unless it is the last.
    const int64_t chunks = (count + kRowsPerChunk - 1) / kRowsPerChunk;
    ChunkFormatter rows(chunks, kChunksPerPiece, [this, first, count](int64_t k, std::string& out) {
        const int64_t done = k * kRowsPerChunk;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kRowsPerChunk, count - done));
        m_capture->WriteCSVRows(out, static_cast<int32_t>(first + done), n, m_options);
        if (done + n < count)
            out.append("\r\n", 2);
    });
    for (int64_t k = 0; k < chunks;) {
        const std::string& text = rows.NextPiece();
        for (const int64_t pieceEnd = std::min(chunks, k + rows.ChunksPerPiece()); k < pieceEnd; ++k) {
            if (StopRequested()) {
                Report(kStopped);
                return;  // the formatter stops and the writer removes its file
            }
            // The last chunk's 100 waits for the file to be in place: a failure to close or rename
            // it must not follow a report of completion.
            const int64_t done = std::min<int64_t>((k + 1) * kRowsPerChunk, count);
            if (done < count)
                Report(static_cast<int32_t>(done * 100 / count));
        }
        file.Write(text);
        file.StartWriteBack();  // the disk works while the next pieces are formatted
    }
    file.Commit();
    if (count > 0)
        Report(100);  // the last chunk's
    Report(100);
}

}  // namespace pellicorn
