// The background job that writes the held capture to a capture file (.cap), for the Export
// dialog: made with the engine and the destination, moved to its own QThread, started by DoWork.
//
// Only the captured blocks are written (a stopped capture's zero-filled tail is not). The file is
// written under a temporary name beside the destination and renamed over it at the end, so the
// destination holds its old contents or the whole new file: an interruption of the thread
// (QThread::requestInterruption) or a failure leaves nothing behind.
//
// Progress: written bytes x 95 / file size after each write of at most 1 MiB, then 100 when the
// file is in place; 100 as well after an interruption; -1 after a failure (Error carries the
// text first). finished() last, in every case.
#pragma once

#include <QObject>
#include <QString>

namespace brisolent {

class Capture;

class SaveCaptureWorker : public QObject {
    Q_OBJECT

public:
    SaveCaptureWorker(Capture* capture, const QString& path, QObject* parent = nullptr);

public slots:
    void DoWork();

signals:
    void SetProgress(int progress);
    // Why the file could not be written; emitted before SetProgress(-1).
    void Error(const QString& text);
    void finished();

private:
    Capture* m_capture;
    QString m_path;
};

}  // namespace brisolent
