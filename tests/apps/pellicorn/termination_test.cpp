// SIGTERM, SIGINT and SIGHUP end the capture program as its close does, without questions: a
// capture in progress stopped on the device, an export being written abandoned with its temporary
// removed, every dialog and box open closed as by its Cancel, the window closed and the link with
// it. In-process (the watch wired as main() wires it; the handler only notes the signal), and the
// program binary itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "appcommon/termination.h"
#include "support/signalled_program.h"
#include "support/temp_dir.h"
#include "window_support.h"

namespace {

using namespace pellicorntest;
using pellicorn::Capture;

// Blocks come at the device's own pace, one a millisecond, whether the program reads them or not.
std::shared_ptr<sim::SimDevice> RealTimeDevice() {
    sim::SimConfig config;
    config.clockMode = sim::ClockMode::RealTime;
    config.pacing = sim::Pacing::RealTime;
    return std::make_shared<sim::SimDevice>(config);
}

// Whether the device was told to stop its transfer (the last transfer procedure a stop), its link
// reset after that, and the link closed last of all.
bool StoppedResetAndClosed(const std::vector<sim::TraceEntry>& trace) {
    const auto stop = std::find_if(trace.rbegin(), trace.rend(), [](const sim::TraceEntry& e) {
        return e.kind == sim::TraceKind::Procedure && e.number == sim::kMF305;
    });
    if (stop == trace.rend() || stop->argLength != 5 || stop->args[1] || stop->args[2] || stop->args[3] ||
        stop->args[4])
        return false;
    const bool reset = std::any_of(trace.rbegin(), stop,
                                   [](const sim::TraceEntry& e) { return e.kind == sim::TraceKind::Reset; });
    return reset && trace.back().kind == sim::TraceKind::LinkClosed;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TerminationTest : public WindowTest {
protected:
    explicit TerminationTest(std::shared_ptr<sim::SimDevice> device = RealTimeDevice())
        : WindowTest(std::move(device)) {}
    ~TerminationTest() override {
        watch.reset();
        SetUnattended(false);
    }

    // The window as the start-up makes it, the signals watched as main() watches them.
    void Start() {
        MakeAndShow();
        watch = std::make_unique<kyapp::TerminationWatch>();
        pellicorn::EndOnSignals(*watch);
    }
    // The window has closed as its close closes it: hidden, the engine stopped and gone.
    bool Closed() const { return !w->Visible() && !w->Engine() && Application->Terminated(); }
    bool WaitClosed() {
        return WaitUntil([this] { return Closed(); }, 60000);
    }

    std::unique_ptr<kyapp::TerminationWatch> watch;
};

// Idle, with a capture not saved and configuration edits not written: the window closes at once,
// no question asked (none reaches the dialogs), and the link is closed. Both are lost.
TEST_F(TerminationTest, AnIdleWindowClosesWithoutItsQuestions) {
    Start();
    ASSERT_TRUE(engine->SetBufferSize(10));
    ASSERT_TRUE(TakeCapture());
    ASSERT_TRUE(engine->valid);
    forms11::TestConfigDlg->SetModified(true);
    ASSERT_TRUE(sim.device->IsLinkOpen());

    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_FALSE(sim.device->IsLinkOpen());
    EXPECT_EQ(sim.device->Trace().back().kind, sim::TraceKind::LinkClosed);
    EXPECT_EQ(watch->Signal(), SIGTERM);
}

// A capture waiting for its trigger, or receiving its blocks, is cancelled as its Cancel button
// does: the device is told to stop the transfer and the link is reset before the window closes
// the link.
struct CaptureCase {
    int signal;
    bool triggered;
};

class RunningCaptureTest : public TerminationTest, public ::testing::WithParamInterface<CaptureCase> {
protected:
    // The device's clock moves only as the test moves it, and its blocks come two to a millisecond
    // of that clock: the stream the capture reads runs on however slowly the threads are served,
    // and a capture of 10 s cannot end before the test has moved the clock 10 s.
    RunningCaptureTest() : TerminationTest(ManualClockDevice()) {}

    static std::shared_ptr<sim::SimDevice> ManualClockDevice() {
        sim::SimConfig config;
        config.pacing = sim::Pacing::RealTime;
        return std::make_shared<sim::SimDevice>(config);
    }
    // Waits for `done`, moving the device's clock on a millisecond at each look, 5 s at most in all.
    bool WaitMovingTheClock(const std::function<bool()>& done) {
        return WaitUntil(
            [&] {
                if (m_movedMs < 5000) {
                    sim.device->Advance(1);
                    ++m_movedMs;
                }
                return done();
            },
            60000);
    }

private:
    uint64_t m_movedMs = 0;
};

TEST_P(RunningCaptureTest, IsStoppedOnTheDevice) {
    Start();
    engine->Device()->GetProtocol()->SetTimeout(60000);  // the blocks wait for the test's clock
    if (GetParam().triggered) {
        ASSERT_TRUE(engine->SetBufferSize(10));
        engine->triggerType = Capture::kTriggerCurrent;
        engine->triggerValue = 2000000;  // never reached
        ASSERT_TRUE(Click(w->CaptureButton));
        ASSERT_TRUE(WaitMovingTheClock([this] { return engine->waitingForTrigger.load(); }));
    } else {
        ASSERT_TRUE(engine->SetBufferSize(10000));  // 10 s
        ASSERT_TRUE(Click(w->CaptureButton));
        ASSERT_TRUE(WaitMovingTheClock([this] { return w->ProgressBar1->Position() > 0; }));
    }
    ASSERT_TRUE(sim.device->IsStreaming());

    ASSERT_EQ(raise(GetParam().signal), 0);
    ASSERT_TRUE(WaitMovingTheClock([this] { return Closed(); }));
    EXPECT_EQ(w->StatusLabel->Caption(), "Capture Canceled");
    EXPECT_TRUE(StoppedResetAndClosed(sim.device->Trace()));
    EXPECT_FALSE(sim.device->IsStreaming());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(WaitingAndReceiving, RunningCaptureTest,
                         ::testing::Values(CaptureCase{SIGINT, true}, CaptureCase{SIGHUP, false}));

// An export writing a CSV file is stopped as its Cancel does: the file it would replace keeps its
// contents and no temporary is left beside it; the dialog ends with Cancel, then the window closes.
TEST_F(TerminationTest, AnExportBeingWrittenIsAbandoned) {
    Start();
    pellicorn_test::Made made;
    made.current = [](int32_t i) { return i % 5000; };
    Hold(3000, made);  // 3 million rows: the stop comes long before the end
    const std::string folder = dir.File("out");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string target = folder + "/full.csv";
    std::ofstream(target) << "the export before";

    EXPECT_EQ(Export([&](pellicorn::TExportDlg* d) {
                  Select(d->ComboxBoxExportType, 2);
                  dialogs.fileAnswers.push_back(QString::fromStdString(target));
                  Click(d->ExportBtn);
                  ASSERT_TRUE(d->Exporting());
                  ASSERT_EQ(raise(SIGTERM), 0);
                  ASSERT_TRUE(WaitUntil([&] { return d->ModalResult() != mrNone; }, 60000));
              }),
              mrCancel);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(ReadText(target), "the export before");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"full.csv"});
    EXPECT_NE(w->StatusLabel->Caption(), "Export Complete");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// A dialog open at the signal closes as by its Cancel, then the window closes.
struct DialogCase {
    int signal;
    const char* windowClass;
};

class OpenDialogTest : public TerminationTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(OpenDialogTest, ClosesAsByItsCancel) {
    Start();
    ASSERT_TRUE(engine->SetBufferSize(10));
    ASSERT_TRUE(TakeCapture());
    const std::string windowClass = GetParam().windowClass;
    TMenuItem* item = windowClass == "TTriggerDlg"      ? w->rigger1
                      : windowClass == "TTestConfigDlg" ? w->View1
                                                        : w->About1;
    TForm* shown = nullptr;
    ExpectModal(GetParam().windowClass, [&](TForm* form) {
        shown = form;
        ASSERT_EQ(raise(GetParam().signal), 0);
        ASSERT_TRUE(WaitUntil([&] { return form->ModalResult() != mrNone; }, 60000));
    });
    ASSERT_TRUE(ClickMenu(item));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ModalResult(), mrCancel);
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachModalDialog, OpenDialogTest,
                         ::testing::Values(DialogCase{SIGTERM, "TTriggerDlg"},
                                           DialogCase{SIGINT, "TTestConfigDlg"},
                                           DialogCase{SIGHUP, "TAboutBox"}));

// The close's own question open at the signal (the real box, in its own loop) closes with Cancel,
// which keeps the window for the user's close; the window then closes as the signal asks.
TEST_F(TerminationTest, AQuestionOpenIsAnsweredAndTheWindowClosesAllTheSame) {
    Start();
    ASSERT_TRUE(engine->SetBufferSize(10));
    ASSERT_TRUE(TakeCapture());
    struct RealBoxes {
        RealBoxes() : scripted(SetDialogHook(nullptr)) {}
        ~RealBoxes() { SetDialogHook(scripted); }
        DialogHook* scripted;
    } real;
    QString asked;
    QElapsedTimer sinceAsked;
    QTimer whileAsked;
    QObject::connect(&whileAsked, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            if (asked.isEmpty()) {
                asked = box->text();
                sinceAsked.start();
                raise(SIGTERM);
            } else if (sinceAsked.elapsed() > 30000) {
                ADD_FAILURE() << "the box stayed open";
                box->reject();
            }
        }
    });
    whileAsked.start(5);
    ASSERT_TRUE(ClickMenu(w->Exit1));
    EXPECT_EQ(asked, "The capture has not been saved. Discard it?");
    EXPECT_TRUE(w->Visible());
    ASSERT_TRUE(WaitClosed());
}

// The program itself, offscreen with a configuration folder of its own: up, then SIGTERM; it ends
// as its close ends it, with status 0 (not killed by the signal).
TEST(TerminationProgram, EndsNormallyOnSigterm) {
    TempDir dir;
    const SignalledRun run = RunAndSignal(KY_PELLICORN_PROGRAM, dir.Path(), SIGTERM);
    EXPECT_TRUE(run.EndedNormally()) << run.How();
}

}  // namespace
