// The capture program's window offscreen over the simulated device on the in-process USB driver,
// with its settings in a temporary registry file, its pipe in a folder of its own and its message
// boxes and file dialogs answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "appcommon/progress_worker.h"
#include "capture.h"
#include "capture_rig.h"
#include "d2xx/d2xx.h"
#include "kvan/kvan.h"
#include "main_window.h"
#include "scripted_dialogs.h"
#include "sim/sim_device.h"
#include "simusb/simusb.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace brisolenttest {

// The test's answers, and a look at the program's state when a message box comes up.
class WatchedDialogs : public ScriptedDialogs {
public:
    QMessageBox::StandardButton Message(const kyapp::MessageRequest& request) override {
        if (onMessage)
            onMessage();
        return ScriptedDialogs::Message(request);
    }
    std::function<void()> onMessage;
};

class WindowRig {
public:
    explicit WindowRig(std::unique_ptr<sim::SignalModel> signal = std::make_unique<IndexSignal>(),
                       sim::SimConfig config = sim::SimConfig())
        : m_registry("KESTRIVANE_REGISTRY", dir.File("registry.reg")),
          m_runtime("XDG_RUNTIME_DIR", MakeRuntime()),
          device(std::make_shared<sim::SimDevice>(config, std::move(signal))) {
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(simusb::DriverTable());
        window = std::make_unique<brisolent::MainWindow>();
        // Failures answer at once here; a lost reply must not cost the protocol's 4 s.
        window->GetCapture()->GetKvan()->GetProtocol()->SetTimeout(500);
    }
    ~WindowRig() {
        window.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
    }

    const brisolent::MainWindow::Form& F() const { return window->GetForm(); }
    brisolent::Capture& Engine() const { return *window->GetCapture(); }

    // Sets the time field and its unit as a user does, and presses Capture; returns once the
    // capture has ended (its dialog runs modally inside the click).
    void Capture(const QString& time, int unit) {
        F().captureTimeUnitsCB->setCurrentIndex(unit);
        F().captureTimeLineEdit->setText(time);
        F().captureButton->click();
    }

    TempDir dir;

private:
    std::string MakeRuntime() {
        const std::string path = dir.File("run");
        mkdir(path.c_str(), 0700);
        return path;
    }
    ScopedEnv m_registry;
    ScopedEnv m_runtime;

public:
    WatchedDialogs dialogs;
    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<brisolent::MainWindow> window;
};

// Runs `step` from the event loop as soon as `widget` has been shown (for a modal dialog: inside its
// exec, before anything that its showing set off has been delivered). Once.
inline void WhenShown(QWidget* widget, std::function<void()> step) {
    class Watch : public QObject {
    public:
        Watch(QWidget* widget, std::function<void()> step) : QObject(widget), m_step(std::move(step)) {
            widget->installEventFilter(this);
        }
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && !m_posted) {
                m_posted = true;
                object->removeEventFilter(this);
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_step();
                        deleteLater();
                    },
                    Qt::QueuedConnection);
            }
            return false;
        }

    private:
        std::function<void()> m_step;
        bool m_posted = false;
    };
    new Watch(widget, std::move(step));
}

// Holds the worker of every long job started while it lives (an export) at each of its progress
// reports, on the worker's own thread, until the job is cancelled (its thread asked to stop) or,
// as asked, only once the test releases it: the job cannot end by itself however fast its thread
// runs, so a test that cancels it knows the outcome. The worker is caught as its job moves it to
// its thread, before that thread starts. A hold that lasts 60 s lets the worker go and is counted
// as run out.
class HeldWorkers : public QObject {
public:
    enum class Until { Cancelled, Released };
    explicit HeldWorkers(Until until = Until::Cancelled) {
        m_state->untilReleased = until == Until::Released;
        qApp->installEventFilter(this);
    }
    ~HeldWorkers() override {
        qApp->removeEventFilter(this);
        Release();
    }

    // Whether a worker is held now (it has started writing and waits).
    bool Holding() const { return m_state->holding; }
    // Lets every worker go on; a later report is not held.
    void Release() { m_state->released = true; }
    bool RanOut() const { return m_state->ranOut; }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ThreadChange)
            if (auto* worker = qobject_cast<kyapp::CancellableProgressReportingWorker*>(object))
                connect(
                    worker, &kyapp::CancellableProgressReportingWorker::SetProgress, worker,
                    [state = m_state] { Hold(*state); }, Qt::DirectConnection);
        return false;
    }

private:
    // Shared with the workers' connections, which may outlive this object.
    struct State {
        bool untilReleased = false;
        std::atomic<bool> holding{false};
        std::atomic<bool> released{false};
        std::atomic<bool> ranOut{false};
    };

    static void Hold(State& state) {
        state.holding = true;
        const bool let = ::WaitUntil(
            [&state] {
                return state.released ||
                       (!state.untilReleased && QThread::currentThread()->isInterruptionRequested());
            },
            std::chrono::seconds(60));
        if (!let)
            state.ranOut = true;
        state.holding = false;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace brisolenttest
