// The progress worker and its dialog: the thread protocol, the reports, the waiting cancel (which
// never hangs and never turns a completed job into a failure), and the debug lines of every run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "appcommon/progress_worker.h"

namespace {

using kyapp::CancellableProgressReportingWorker;
using kyapp::ProgressDialog;

// Debug lines written while a test runs.
class DebugLines {
public:
    DebugLines() {
        Clear();
        m_previous = qInstallMessageHandler(&DebugLines::Handler);
    }
    ~DebugLines() { qInstallMessageHandler(m_previous); }
    int Count(const QString& prefix) const {
        std::lock_guard<std::mutex> lock(s_mutex);
        int n = 0;
        for (const QString& line : s_lines)
            n += line.startsWith(prefix);
        return n;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.push_back(text);
    }
    static void Clear() {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
    }
    QtMessageHandler m_previous;
    static std::mutex s_mutex;
    static std::vector<QString> s_lines;
};
std::mutex DebugLines::s_mutex;
std::vector<QString> DebugLines::s_lines;

// A worker whose job is a function of the test's; it emits finished() last, as every worker does.
class ScriptWorker : public CancellableProgressReportingWorker {
public:
    using Job = std::function<void(ScriptWorker&)>;
    explicit ScriptWorker(Job job, kyapp::ProgressText text = kyapp::ProgressText::WithText)
        : CancellableProgressReportingWorker(nullptr, text), m_job(std::move(job)) {}
    void DoWork() override {
        m_job(*this);
        emit finished();
        ended.store(true);
    }
    using CancellableProgressReportingWorker::IsInterruptionRequested;
    using CancellableProgressReportingWorker::Report;

    static std::atomic<bool> ended;

private:
    Job m_job;
};
std::atomic<bool> ScriptWorker::ended{false};

class ScriptDialog : public ProgressDialog {
public:
    explicit ScriptDialog(ScriptWorker* worker)
        : ProgressDialog(nullptr, "EventsReadDialog", "Reading Events") {
        ScriptWorker::ended.store(false);
        StartWorker(worker);
    }
};

// Runs the event loop until the condition holds (at most 10 s).
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Waits in the event loop until the job's worker and thread have deleted themselves.
bool WaitGone(const kyapp::WorkerJob& job) {
    return WaitFor([&] { return !job.Worker() && !job.Thread(); });
}

TEST(ProgressWorker, JobThatEndsAtOnceClosesTheDialogAcceptedAndCleansUp) {
    DebugLines lines;
    auto* worker = new ScriptWorker([](ScriptWorker& w) { w.Report(100); });
    ScriptDialog dialog(worker);
    EXPECT_EQ(dialog.windowTitle(), "Reading Events");
    EXPECT_EQ(dialog.GetForm().buttonBox->standardButtons(), QDialogButtonBox::Cancel);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetProgress(), 100);
    EXPECT_EQ(dialog.GetForm().progressBar->value(), 100);
    EXPECT_FALSE(dialog.IsCancelled());
    ASSERT_TRUE(WaitGone(*dialog.Job()));
    EXPECT_EQ(lines.Count("Creating worker:"), 1);
    EXPECT_EQ(lines.Count("Worker destructor"), 1);
    EXPECT_EQ(lines.Count("Progress complete"), 1);
}

TEST(ProgressWorker, FailureAndCancelReportsCloseTheDialogRejected) {
    struct Case {
        int report;
        const char* text;
        kyapp::ProgressText mode;
        bool cancelled;
        const char* message;
    } cases[] = {
        {-1, "Error reading events", kyapp::ProgressText::WithText, false, "Error reading events"},
        {-2, kyapp::kOperationCanceledText, kyapp::ProgressText::WithText, true, "Operation Canceled"},
        // The capture program's workers report numbers only.
        {-1, "Disk full", kyapp::ProgressText::NumbersOnly, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        auto* worker = new ScriptWorker(
            [&c](ScriptWorker& w) {
                w.Report(40);
                w.Report(c.report, c.text);
            },
            c.mode);
        ScriptDialog dialog(worker);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(dialog.GetProgress(), c.report);
        EXPECT_EQ(dialog.GetForm().progressBar->value(), 40);
        EXPECT_EQ(dialog.IsCancelled(), c.cancelled);
        EXPECT_EQ(dialog.GetMessage(), c.message);
        EXPECT_TRUE(WaitGone(*dialog.Job()));
    }
}

// A worker in a step it cannot leave: Cancel keeps the dialog open and the event loop running
// until the step ends; a job that then completes closes the dialog accepted.
TEST(ProgressWorker, CancelWaitsForANonInterruptibleStepAndKeepsACompletedJob) {
    QSemaphore gate;
    std::atomic<bool> sawRequest{false};
    auto* worker = new ScriptWorker([&](ScriptWorker& w) {
        w.Report(10);
        gate.acquire();
        sawRequest = w.IsInterruptionRequested();
        w.Report(100);
    });
    ScriptDialog dialog(worker);
    bool openWhileWaiting = false;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    QTimer::singleShot(0, [&] {
        // Cancel once the first report is shown; the wait below runs inside reject().
        WaitFor([&] { return dialog.GetProgress() == 10; });
        ticker.start(1);
        QTimer::singleShot(50, [&] {
            openWhileWaiting = dialog.isVisible() && !dialog.Job()->IsFinished();
            gate.release();
        });
        dialog.GetForm().buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(openWhileWaiting);
    EXPECT_GT(ticks, 0);  // the GUI went on running while the dialog waited
    EXPECT_TRUE(sawRequest);
    EXPECT_FALSE(dialog.IsCancelled());
}

// A worker that polls the request stops at its next check and reports the cancel.
TEST(ProgressWorker, CancelStopsAPollingWorkerBetweenUnits) {
    std::atomic<int> units{0};
    auto* worker = new ScriptWorker([&](ScriptWorker& w) {
        for (int i = 0; i < 1000000; ++i) {
            if (w.IsInterruptionRequested()) {
                w.Report(kyapp::kProgressCancelled, kyapp::kOperationCanceledText);
                return;
            }
            ++units;
            QThread::msleep(1);
            if (i == 0)
                w.Report(1);
        }
        w.Report(100);
    });
    ScriptDialog dialog(worker);
    QTimer::singleShot(0, [&] {
        WaitFor([&] { return dialog.GetProgress() == 1; });
        dialog.reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_TRUE(dialog.Job()->IsFinished());
    EXPECT_LT(units.load(), 1000000);
}

// The worker has already ended, its reports still on their way: Cancel neither hangs nor loses the
// completed job.
TEST(ProgressWorker, CancelAfterTheWorkerEndedTakesItsLastReport) {
    auto* worker = new ScriptWorker([](ScriptWorker& w) { w.Report(100); });
    ScriptDialog dialog(worker);
    QElapsedTimer timer;
    timer.start();
    while (!ScriptWorker::ended.load() && timer.elapsed() < 10000)
        QThread::msleep(1);  // no event loop: the reports stay queued
    ASSERT_TRUE(ScriptWorker::ended.load());
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Job()->IsFinished());
    dialog.reject();  // again, with nothing left to wait for
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Cancel handled from a queued call that was posted before the worker's reports: the wait inside
// it must still see the reports that are already queued behind it.
TEST(ProgressWorker, CancelFromAQueuedCallSeesTheReportsQueuedBehindIt) {
    static std::atomic<bool> go{false};
    go.store(false);
    auto* worker = new ScriptWorker([](ScriptWorker& w) {
        while (!go.load())
            QThread::msleep(1);
        w.Report(100);
    });
    ScriptDialog dialog(worker);
    bool rejected = false;
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
            dialog.reject();
            rejected = true;
        },
        Qt::QueuedConnection);
    go.store(true);
    QElapsedTimer timer;
    timer.start();
    while (!ScriptWorker::ended.load() && timer.elapsed() < 10000)
        QThread::msleep(1);  // no event loop: the reports queue up behind the cancel
    ASSERT_TRUE(ScriptWorker::ended.load());
    bool hung = false;
    // Should the wait hang, a fresh post after 10 s lets it see the queue again, and the test fails.
    QTimer::singleShot(10000, &dialog, [&] {
        hung = !rejected;
        QMetaObject::invokeMethod(
            &dialog, [] {}, Qt::QueuedConnection);
    });
    ASSERT_TRUE(WaitFor([&] { return rejected; }));
    EXPECT_FALSE(hung);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ProgressWorker, PercentIsComputedIn64Bits) {
    struct Case {
        uint64_t done, total;
        int percent;
    } cases[] = {{400, 401, 99}, {401, 401, 100}, {0, 0, 0}, {3000000000u, 4000000000u, 75}, {50, 200, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(CancellableProgressReportingWorker::Percent(c.done, c.total), c.percent) << c.done;
}

}  // namespace
