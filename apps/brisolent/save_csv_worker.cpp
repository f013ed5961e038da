#include "save_csv_worker.h"

#include <algorithm>
#include <exception>
#include <string>

#include "capture.h"
#include "kvan/atomic_file.h"
#include "kvan/chunk_formatter.h"

namespace brisolent {

namespace {

const char kCsvWhat[] = "CSV file";
// Chunks formatted together on a helper thread: a piece of the file of about 700 KB.
constexpr int kChunksPerPiece = 32;

}  // namespace

SaveCSVWorker::SaveCSVWorker(Capture* capture, const ExportOptions& options, const QString& path,
                             QObject* parent)
    : CancellableProgressReportingWorker(parent, kyapp::ProgressText::NumbersOnly),
      m_capture(capture),
      m_options(options),
      m_path(path) {}

void SaveCSVWorker::DoWork() {
    try {
        WriteFile();
        Report(kyapp::kProgressComplete);  // also after an interruption, which left no file
    } catch (const std::exception& e) {
        emit Error(QString::fromUtf8(e.what()));
        Report(kyapp::kProgressFailed);
    } catch (...) {
        emit Error(QStringLiteral("The CSV file could not be written"));
        Report(kyapp::kProgressFailed);
    }
    emit finished();
}

void SaveCSVWorker::WriteFile() {
    // The rows of the range that lie in the captured samples.
    const int64_t held = m_capture->IsHeld() ? m_capture->GetCapturedSamples() : 0;
    const int64_t first = std::clamp<int64_t>(m_options.first, 0, held);
    const int64_t end =
        std::clamp<int64_t>(int64_t(m_options.first) + std::max(m_options.count, 0), first, held);
    const int64_t count = end - first;

    AtomicFileWriter file(m_path.toUtf8().toStdString(), kCsvWhat);
    file.Write(CsvHeader(m_options) + "\r\n");
    // Chunk k holds rows first + 500 k onwards, and a line end unless it is the last.
    const int64_t chunks = (count + kRowsPerChunk - 1) / kRowsPerChunk;
    ChunkFormatter rows(chunks, kChunksPerPiece, [this, first, end](int64_t k, std::string& out) {
        const int64_t pos = first + k * kRowsPerChunk;
        const int n = int(std::min<int64_t>(kRowsPerChunk, end - pos));
        m_capture->WriteCSVRows(out, int(pos), n, m_options);
        if (pos + n < end)
            out += "\r\n";
    });
    int last = -1;
    for (int64_t k = 0; k < chunks;) {
        const std::string& text = rows.NextPiece();
        for (const int64_t pieceEnd = std::min(chunks, k + rows.ChunksPerPiece()); k < pieceEnd; ++k) {
            if (IsInterruptionRequested())
                return;  // the formatter stops and the writer removes its file
            const int64_t pos = std::min(first + (k + 1) * kRowsPerChunk, end);
            const int percent = Percent(uint64_t(pos - first), uint64_t(count));
            if (percent != last && percent < kyapp::kProgressComplete) {
                last = percent;
                Report(percent);
            }
        }
        file.Write(text);
        file.StartWriteBack();  // the disk works while the next pieces are formatted
    }
    file.Commit();
}

}  // namespace brisolent
