// The background job that writes the held capture to a capture file (.cap), for the Export
// dialog: made with the engine and the destination, and run by a WorkerJob on its own thread.
//
// Only the captured blocks are written (a stopped capture's zero-filled tail is not). The file is
// written under a temporary name beside the destination and renamed over it at the end, so the
// destination holds its old contents or the whole new file: an interruption of the thread or a
// failure leaves nothing behind.
//
// Progress (numbers only): written bytes x 95 / file size after each write of at most 1 MiB, then
// 100 when the file is in place; 100 as well after an interruption; -1 after a failure (Error
// carries the text first). finished() last, in every case.
#pragma once

#include <QString>

#include "appcommon/progress_worker.h"

namespace brisolent {

class Capture;

class SaveCaptureWorker : public kyapp::CancellableProgressReportingWorker {
    Q_OBJECT

public:
    SaveCaptureWorker(Capture* capture, const QString& path, QObject* parent = nullptr);

public slots:
    void DoWork() override;

signals:
    // Why the file could not be written; emitted before SetProgress(-1).
    void Error(const QString& text);

private:
    Capture* m_capture;
    QString m_path;
};

}  // namespace brisolent
