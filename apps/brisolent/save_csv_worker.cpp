#include "save_csv_worker.h"

#include <algorithm>
#include <exception>
#include <string>

#include "capture.h"
#include "kvan/atomic_file.h"

namespace brisolent {

namespace {

const char kCsvWhat[] = "CSV file";
// Chunks are gathered up to this size before they go to the file.
constexpr size_t kFlushBytes = 1 << 20;

}  // namespace

SaveCSVWorker::SaveCSVWorker(Capture* capture, const ExportOptions& options, const QString& path,
                             QObject* parent)
    : CancellableProgressReportingWorker(parent, kyapp::ProgressText::NumbersOnly),
      m_capture(capture),
      m_options(options),
      m_path(path) {}

void SaveCSVWorker::DoWork() {
    try {
        // The rows of the range that lie in the captured samples.
        const int64_t held = m_capture->IsHeld() ? m_capture->GetCapturedSamples() : 0;
        const int64_t first = std::clamp<int64_t>(m_options.first, 0, held);
        const int64_t end =
            std::clamp<int64_t>(int64_t(m_options.first) + std::max(m_options.count, 0), first, held);
        const int64_t count = end - first;

        AtomicFileWriter file(m_path.toUtf8().toStdString(), kCsvWhat);
        std::string text = CsvHeader(m_options);
        text += "\r\n";
        text.reserve(kFlushBytes + 64 * 1024);
        int last = -1;
        for (int64_t pos = first; pos < end;) {
            if (IsInterruptionRequested()) {
                Report(kyapp::kProgressComplete);  // the writer removes its file
                emit finished();
                return;
            }
            const int n = int(std::min<int64_t>(kRowsPerChunk, end - pos));
            m_capture->WriteCSVRows(text, int(pos), n, m_options);
            pos += n;
            if (pos < end)
                text += "\r\n";
            if (text.size() >= kFlushBytes) {
                file.Write(text);
                text.clear();
            }
            const int percent = Percent(uint64_t(pos - first), uint64_t(count));
            if (percent != last && percent < kyapp::kProgressComplete) {
                last = percent;
                Report(percent);
            }
        }
        file.Write(text);
        file.Commit();
        Report(kyapp::kProgressComplete);
    } catch (const std::exception& e) {
        emit Error(QString::fromUtf8(e.what()));
        Report(kyapp::kProgressFailed);
    } catch (...) {
        emit Error(QStringLiteral("The CSV file could not be written"));
        Report(kyapp::kProgressFailed);
    }
    emit finished();
}

}  // namespace brisolent
