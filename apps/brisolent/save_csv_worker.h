// The background job that writes the held capture as CSV text (csv_export.h), for the Export
// dialog: made with the engine, the options and the destination, and run by a WorkerJob on its own
// thread.
//
// The range is cut to the captured samples. Rows are counted in chunks of 500; for each chunk, in
// order, the worker looks for an interruption of its thread and reports its progress
// ((done x 100) / count, in 64 bits, sent when the value changes). The chunks are formatted ahead
// on helper threads, 32 chunks to a piece, while the worker writes the pieces before them
// (ChunkFormatter); the text is the same as formatted in order on one thread. It is written under
// a temporary name beside the destination and renamed over it at the end, so the destination
// holds its old contents or the whole new file: an interruption or a failure leaves nothing behind.
//
// Progress (numbers only): 100 when the file is in place, 100 as well after an interruption (once
// the temporary file is gone); -1 after a failure (Error carries the text first). finished() last,
// in every case, after the helpers have ended.
#pragma once

#include <QString>

#include "appcommon/progress_worker.h"
#include "csv_export.h"

namespace brisolent {

class Capture;

class SaveCSVWorker : public kyapp::CancellableProgressReportingWorker {
    Q_OBJECT

public:
    static constexpr int kRowsPerChunk = 500;

    SaveCSVWorker(Capture* capture, const ExportOptions& options, const QString& path,
                  QObject* parent = nullptr);

public slots:
    void DoWork() override;

signals:
    // Why the file could not be written; emitted before SetProgress(-1).
    void Error(const QString& text);

private:
    // Writes the whole file, or returns at an interruption with nothing left behind.
    void WriteFile();

    Capture* m_capture;
    ExportOptions m_options;
    QString m_path;
};

}  // namespace brisolent
