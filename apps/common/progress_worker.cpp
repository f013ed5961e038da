#include "appcommon/progress_worker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kyapp {

const char kOperationCanceledText[] = "Operation Canceled";

// --- CancellableProgressReportingWorker ------------------------------------------------------

CancellableProgressReportingWorker::CancellableProgressReportingWorker(QObject* parent, ProgressText text)
    : QObject(parent), m_text(text) {
    qDebug() << "Creating worker:" << QThread::currentThreadId();
}

CancellableProgressReportingWorker::~CancellableProgressReportingWorker() {
    qDebug() << "Worker destructor";
}

int CancellableProgressReportingWorker::Percent(uint64_t done, uint64_t total) {
    if (total == 0)
        return 0;
    // Counts here are records or bytes of one job: done x 100 stays far inside 64 bits.
    return int(std::min<uint64_t>(done * 100 / total, INT_MAX));
}

bool CancellableProgressReportingWorker::IsInterruptionRequested() const {
    return QThread::currentThread()->isInterruptionRequested();
}

void CancellableProgressReportingWorker::Report(int progress, const QString& message) {
    emit SetProgress(progress, m_text == ProgressText::WithText ? message : QString());
}

// --- WorkerJob ---------------------------------------------------------------------------------

WorkerJob::WorkerJob(QObject* parent) : QObject(parent) {}

WorkerJob::~WorkerJob() {
    // A wait still running belongs to a dialog that is going away with us: let it return.
    if (m_wait)
        m_wait->quit();
}

void WorkerJob::Prepare(CancellableProgressReportingWorker* worker) {
    m_worker = worker;
    m_thread = new QThread;
    m_finished = false;
    worker->moveToThread(m_thread);
}

void WorkerJob::Launch() {
    CancellableProgressReportingWorker* worker = m_worker;
    QThread* thread = m_thread;
    connect(thread, &QThread::started, worker, &CancellableProgressReportingWorker::DoWork);
    connect(worker, &CancellableProgressReportingWorker::finished, thread, &QThread::quit);
    connect(worker, &CancellableProgressReportingWorker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued to this object's thread, behind every report the worker sent before it.
    connect(worker, &CancellableProgressReportingWorker::finished, this, &WorkerJob::OnWorkerFinished,
            Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
}

void WorkerJob::OnWorkerFinished() {
    m_finished = true;
    if (m_wait)
        m_wait->quit();
    emit Finished();
}

void WorkerJob::CancelAndWait() {
    if (m_finished)
        return;
    // The worker or its thread may be gone already while its finished() is still on its way here:
    // the wait is for that signal, which comes behind the worker's last report.
    if (m_thread)
        m_thread->requestInterruption();
    if (m_wait)
        return;  // already waiting further up the stack
    QEventLoop loop;
    m_wait = &loop;
    // The flag is only set on this thread, so checking it here and then running the loop cannot
    // miss the end: a finished() that came before is still queued and quits the loop at once.
    while (!m_finished) {
        // When the cancel runs inside the delivery of a posted event, Qt's dispatcher takes the
        // events already queued behind it (the worker's reports and finished()) as seen and would
        // not deliver them in this loop until something new is posted: post that something.
        QMetaObject::invokeMethod(
            &loop, [] {}, Qt::QueuedConnection);
        loop.exec();
    }
    m_wait = nullptr;
}

// --- ProgressDialog ----------------------------------------------------------------------------

ProgressDialog::ProgressDialog(QWidget* parent, const char* context, const char* title)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_job(new WorkerJob(this)) {
    setObjectName(QString::fromLatin1(context));
    resize(400, 80);
    m_form.verticalLayout = new QVBoxLayout(this);
    m_form.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_form.progressBar = new QProgressBar(this);
    m_form.progressBar->setObjectName(QStringLiteral("progressBar"));
    m_form.progressBar->setValue(0);
    m_form.progressBar->setTextVisible(true);
    m_form.progressBar->setAlignment(Qt::AlignCenter);
    m_form.verticalLayout->addWidget(m_form.progressBar);
    m_form.buttonBox = new QDialogButtonBox(this);
    m_form.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_form.buttonBox->setOrientation(Qt::Horizontal);
    m_form.buttonBox->setStandardButtons(QDialogButtonBox::Cancel);
    m_form.verticalLayout->addWidget(m_form.buttonBox);
    setWindowTitle(QCoreApplication::translate(context, title));
    connect(m_form.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form.buttonBox, &QDialogButtonBox::rejected, this, &ProgressDialog::reject);
    m_form.progressBar->setRange(0, 100);
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::StartWorker(CancellableProgressReportingWorker* worker) {
    m_job->Start(worker, this, qOverload<int, QString>(&ProgressDialog::SetProgress));
}

void ProgressDialog::SetProgress(int progress, QString message) {
    m_progress = progress;
    if (progress < 0) {
        m_message = message;
        if (progress == kProgressCancelled)
            m_cancelled = true;
        QDialog::reject();
        return;
    }
    m_form.progressBar->setValue(std::min(progress, 100));
    if (progress == kProgressComplete) {
        qDebug() << "Progress complete";
        accept();
    }
}

void ProgressDialog::reject() {
    if (m_waiting)
        return;  // a second Cancel while the first one waits
    m_waiting = true;
    m_job->CancelAndWait();
    m_waiting = false;
    if (m_progress == kProgressComplete)
        done(Accepted);
    else
        QDialog::reject();
}

}  // namespace kyapp
