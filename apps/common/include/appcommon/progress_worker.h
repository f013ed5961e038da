// Long jobs of the 2.0 programs (reading the event log, the firmware upgrade, saving a capture or its
// CSV) run on a thread of their own behind a modal progress dialog.
//
// The worker (CancellableProgressReportingWorker) does its whole job in DoWork, reports progress by
// SetProgress and emits finished() exactly once, last, on every path. It catches every exception of
// its job inside DoWork and reports it as a failure, so nothing leaves its thread.
//
// The dialog side (WorkerJob, and ProgressDialog built on it) creates the worker's thread, moves the
// worker to it, starts DoWork from the thread's started(), and lets worker and thread delete
// themselves once the worker has finished; neither is ever deleted by anyone else or reused.
// Cancelling requests interruption of the worker's thread and waits, in a local event loop, until
// the worker has finished: a worker that polls the request stops between units of work, one that
// never polls (the firmware upgrade) makes the dialog wait until its job ends by itself.
//
// The end of the worker is learnt from a flag set on the GUI thread when its finished() arrives
// there, so a cancel pressed just as the worker ends never waits for a signal that has already come.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <cstdint>

class QDialogButtonBox;
class QEventLoop;
class QProgressBar;
class QVBoxLayout;

namespace kyapp {

// Values of SetProgress: 0 to 100 percent (100: the job is complete), or one of the two below.
enum ProgressValue : int {
    kProgressComplete = 100,
    kProgressFailed = -1,     // with the job's error text
    kProgressCancelled = -2,  // with kOperationCanceledText
};

extern const char kOperationCanceledText[];  // "Operation Canceled"

// The main program's workers report a text with each value; the capture program's report numbers
// only (their text is always empty).
enum class ProgressText { WithText, NumbersOnly };

class CancellableProgressReportingWorker : public QObject {
    Q_OBJECT

public:
    // Writes the debug line "Creating worker:" with the calling thread's identifier.
    explicit CancellableProgressReportingWorker(QObject* parent = nullptr,
                                                ProgressText text = ProgressText::WithText);
    // Writes the debug line "Worker destructor".
    ~CancellableProgressReportingWorker() override;

    ProgressText GetProgressText() const { return m_text; }

    // done x 100 / total in unsigned 64-bit arithmetic (integer division); 0 when total is 0.
    static int Percent(uint64_t done, uint64_t total);

signals:
    void SetProgress(int progress, QString message = QString());
    void finished();

public slots:
    virtual void DoWork() = 0;

protected:
    // Whether the dialog asked the worker's thread to stop; polled between units of work.
    bool IsInterruptionRequested() const;
    // Emits SetProgress; the text is dropped for a worker that reports numbers only.
    void Report(int progress, const QString& message = QString());

private:
    ProgressText m_text;
};

// The thread protocol of one worker, held by the dialog that runs it (on the GUI thread).
class WorkerJob : public QObject {
    Q_OBJECT

public:
    explicit WorkerJob(QObject* parent = nullptr);
    ~WorkerJob() override;

    // Takes the worker (created without parent), makes its thread, moves the worker there,
    // connects its SetProgress to the receiver's slot (queued: the worker emits on its thread),
    // started() to DoWork, finished() to the thread's quit and to both objects' deleteLater, and
    // starts the thread with the inherited priority. Once per job.
    template <typename Receiver, typename Slot>
    void Start(CancellableProgressReportingWorker* worker, const Receiver* receiver, Slot slot) {
        Prepare(worker);
        connect(worker, &CancellableProgressReportingWorker::SetProgress, receiver, slot);
        Launch();
    }

    // False from Start until the worker's finished() has reached this object's thread.
    bool IsFinished() const { return m_finished; }
    // Requests interruption of the worker's thread and runs a local event loop until the worker
    // has finished; returns at once when it has (or was never started). Reports and other events
    // go on being delivered meanwhile.
    void CancelAndWait();

    // Null once deleted.
    CancellableProgressReportingWorker* Worker() const { return m_worker; }
    QThread* Thread() const { return m_thread; }

signals:
    // The worker's finished(), on this object's thread.
    void Finished();

private:
    void Prepare(CancellableProgressReportingWorker* worker);
    void Launch();
    void OnWorkerFinished();

    QPointer<CancellableProgressReportingWorker> m_worker;
    QPointer<QThread> m_thread;
    bool m_finished = true;
    QEventLoop* m_wait = nullptr;  // the running wait of CancelAndWait, if any
};

// The modal progress dialog of the main program's workers (form "EventsReadDialog": a progress bar
// and a button box with one Cancel button; title bar, system menu and close button, no help
// button). A subclass starts its worker with StartWorker in its constructor.
//
// Reports: a negative value stores the text (and, for kProgressCancelled, the cancelled flag) and
// closes the dialog as rejected with QDialog's own reject; 0 to 100 is shown in the bar, and 100
// writes the debug line "Progress complete" and closes it as accepted.
//
// Cancel, Escape and the close button reach reject(), which waits for the worker as WorkerJob does
// and then closes the dialog: accepted when the last report was 100 (a job that completed is never
// reported as failed because Cancel came late), else rejected.
class ProgressDialog : public QDialog {
    Q_OBJECT

public:
    struct Form {
        QVBoxLayout* verticalLayout = nullptr;
        QProgressBar* progressBar = nullptr;
        QDialogButtonBox* buttonBox = nullptr;
    };

    // Texts are translated in the given context.
    ProgressDialog(QWidget* parent, const char* context, const char* title);
    ~ProgressDialog() override;

    const Form& GetForm() const { return m_form; }
    int GetProgress() const { return m_progress; }
    // The text of the last negative report.
    const QString& GetMessage() const { return m_message; }
    // The worker stopped because it was asked to (its last report was kProgressCancelled).
    bool IsCancelled() const { return m_cancelled; }
    WorkerJob* Job() const { return m_job; }

public slots:
    void reject() override;
    void SetProgress(int progress, QString message);
    void SetProgress(int progress) { SetProgress(progress, QString()); }

protected:
    void StartWorker(CancellableProgressReportingWorker* worker);

private:
    Form m_form;
    WorkerJob* m_job;
    int m_progress = 0;
    QString m_message;
    bool m_cancelled = false;
    bool m_waiting = false;
};

}  // namespace kyapp
