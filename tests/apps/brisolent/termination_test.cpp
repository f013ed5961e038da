// SIGTERM, SIGINT and SIGHUP end the capture program as its close does, with nobody there to
// answer: in process (the window over the simulated device, the watch wired as main() wires it; a
// signal raised here is only noted) and as the real program in a process of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "appcommon/config_editor.h"
#include "appcommon/dialogs.h"
#include "appcommon/termination.h"
#include "capture_progress_dialog.h"
#include "config_dialog.h"
#include "device/registry_key.h"
#include "export_dialog.h"
#include "settings.h"
#include "support/signalled_program.h"
#include "support/temp_dir.h"
#include "trigger.h"
#include "typed_text.h"
#include "window_rig.h"

namespace {

using brisolent::ExportDialog;
using brisolent::Trigger;
using brisolenttest::WhenShown;
using brisolenttest::WindowRig;

constexpr int kSec = 0, kMs = 1;
const char kEndedFolder[] = "/where/the/ending/left/it";

// Should the window leave a dialog open, the test ends it after a while, so that it fails instead
// of hanging.
void EndLater(QWidget* dialog, std::function<void()> end) {
    QTimer::singleShot(20000, dialog, [dialog, end] {
        if (dialog->isVisible())
            end();
    });
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The window of a rig with the watch main() makes, and a setting changed since the start that only
// a save writes.
class EndingRig {
public:
    explicit EndingRig(sim::SimConfig config = sim::SimConfig())
        : rig(std::make_unique<brisolenttest::IndexSignal>(), config) {
        rig.window->show();
        brisolent::EndOnTerminationSignals(&watch, rig.window.get());
        rig.window->GetSettings()->SetWaveformDir(QString::fromLatin1(kEndedFolder));
    }
    ~EndingRig() { kyapp::SetUnattended(false); }

    // Waits until the window has closed.
    bool Closed() const {
        return QTest::qWaitFor([this] { return !rig.window->isVisible(); }, 30000);
    }
    // The waveform folder as the settings file holds it.
    static std::string SavedWaveformDir() {
        RegistryKey key(HKEY_CURRENT_USER, "Software\\Quillmarsh\\Brisolent\\File", true);
        return key.GetString("Waveform Dir", "<none>");
    }
    // The names in the rig's folder that are temporary files of `name`.
    std::vector<std::string> TemporariesOf(const std::string& name) const {
        std::vector<std::string> found;
        for (const std::string& entry : FolderEntries(rig.dir.Path()))
            if (entry.rfind(name + ".tmp", 0) == 0)
                found.push_back(entry);
        return found;
    }
    // The device's transfer requests ("start n", "stop").
    std::vector<std::string> Transfers() const {
        std::vector<std::string> out;
        for (const std::string& request : brisolenttest::Requests(rig.device->Trace()))
            if (request.rfind("start", 0) == 0 || request == "stop")
                out.push_back(request);
        return out;
    }
    // The window closed as it does on a signal: nothing asked, the settings saved.
    void ExpectEndedUnattended() const {
        EXPECT_TRUE(Closed());
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
        EXPECT_TRUE(rig.dialogs.files.empty());
        EXPECT_EQ(SavedWaveformDir(), kEndedFolder);
    }

    WindowRig rig;
    kyapp::TerminationWatch watch;
};

// With nothing open, a signal closes the window at once: no "Exit?" for the configuration edits or
// the capture not saved (both are dropped), the settings saved. A second signal changes nothing.
TEST(EndOnSignal, IdleWindowClosesWithoutAQuestionAndSavesTheSettings) {
    EndingRig ending;
    WindowRig& rig = ending.rig;
    rig.Capture("10", kMs);
    brisolent::ConfigDialog* config = rig.window->GetConfigDialog();
    WhenShown(config, [&] {
        TypeThroughWindow(config->Editor()->GetForm().filterTimeLineEdit, "0");
        config->Buttons()->button(QDialogButtonBox::Ok)->click();
    });
    rig.F().actionView->trigger();
    ASSERT_TRUE(rig.window->HasUnsavedCapture());
    ASSERT_TRUE(config->HasUnsavedChanges());
    ASSERT_EQ(EndingRig::SavedWaveformDir(), "<none>");  // saved at close only

    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    ending.ExpectEndedUnattended();
    EXPECT_EQ(ending.watch.Signal(), SIGHUP);
}

// Moves the device's clock on 10 ms at each tick of the event loop, the modal dialogs' own loops
// too, up to `limitMs` in all: the device streams as the test runs, however slowly the threads
// are served, and a stream longer than the limit cannot run out.
class ClockMover {
public:
    ClockMover(sim::SimDevice& device, uint64_t limitMs) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &device, limitMs] {
            device.Advance(10);
            m_movedMs += 10;
            if (m_movedMs >= limitMs)
                m_timer.stop();
        });
        m_timer.start(1);
    }

private:
    QTimer m_timer;
    uint64_t m_movedMs = 0;
};

// A capture waiting for its trigger, or capturing, is cancelled as the progress dialog's Cancel
// does: the device is told to stop the transfer, and then the window closes.
TEST(EndOnSignal, RunningCaptureIsStoppedOnTheDeviceBeforeTheWindowCloses) {
    const struct {
        const char* what;
        int signal;
        bool trigger;  // waits for one that never comes
    } cases[] = {{"waiting for the trigger", SIGTERM, true}, {"capturing", SIGINT, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimConfig config;  // blocks come as the test moves the device's clock, two a millisecond
        config.pacing = sim::Pacing::RealTime;
        EndingRig ending(config);
        WindowRig& rig = ending.rig;
        rig.Engine().GetKvan()->GetProtocol()->SetTimeout(60000);  // the blocks wait for the clock
        if (c.trigger) {
            Trigger& trigger = *rig.Engine().GetTrigger();
            trigger.TypeCombo()->setCurrentIndex(Trigger::kDigitalLine);  // the lines stay low
            static_cast<brisolent::DigitalLineThresholdRow*>(trigger.Row(Trigger::kDigitalLine))
                ->m_line->setCurrentIndex(3);
        }
        brisolent::CaptureProgressDialog* dialog = rig.window->GetCaptureProgressDialog();
        bool running = false;
        WhenShown(dialog, [&] {
            running = QTest::qWaitFor(
                [&] {
                    return rig.device->BlocksGenerated() > 20 &&
                           (c.trigger || dialog->ProgressBar()->value() > 0);
                },
                30000);
            raise(c.signal);
            EndLater(dialog, [dialog] { dialog->CancelButton()->click(); });
        });
        ClockMover clock(*rig.device, 5000);  // half of the capture below
        rig.Capture("10", kSec);              // 10 s of blocks: the capture runs on when nothing stops it
        EXPECT_TRUE(running);
        ending.ExpectEndedUnattended();
        EXPECT_EQ(ending.Transfers(),
                  (std::vector<std::string>{c.trigger ? "start -1" : "start 20000", "stop"}));
        EXPECT_FALSE(rig.device->IsStreaming());
        EXPECT_FALSE(rig.Engine().IsCapturing());
        EXPECT_LT(rig.device->BlocksGenerated(), 2u * 10000);
    }
}

// An export being written is cancelled as its Cancel does: its temporary file goes, the file it
// would have replaced keeps its contents and the waveform folder stays. The worker is held in the
// middle of its file until the cancel, so it cannot have finished first.
TEST(EndOnSignal, ExportBeingWrittenIsAbandonedAndTheFileItWouldReplaceKept) {
    const struct {
        ExportDialog::Type type;
        const char* name;
        int signal;
    } cases[] = {{ExportDialog::kCsv, "all.csv", SIGINT}, {ExportDialog::kWaveform, "all.cap", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndingRig ending;
        WindowRig& rig = ending.rig;
        rig.Capture("10", kMs);
        const std::string target = rig.dir.File(c.name);
        std::ofstream(target) << "kept";
        rig.dialogs.fileAnswers = {QString::fromStdString(target)};
        ExportDialog* dialog = rig.window->GetExportDialog();
        brisolenttest::HeldWorkers held;
        bool writing = false;
        WhenShown(dialog, [&] {
            dialog->GetForm().typeCB->setCurrentIndex(c.type);
            dialog->GetForm().radioAll->click();
            dialog->GetForm().buttonBox->button(QDialogButtonBox::Save)->click();
            writing = QTest::qWaitFor([&] { return held.Holding(); }, 30000) &&
                      ending.TemporariesOf(c.name).size() == 1;
            raise(c.signal);
            EndLater(dialog, [dialog] { dialog->reject(); });
        });
        rig.F().actionExport->trigger();
        EXPECT_TRUE(writing);
        rig.dialogs.files.clear();  // the user's own choice of the file
        ending.ExpectEndedUnattended();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(held.RanOut()) << "the export was not cancelled";
        EXPECT_EQ(ending.TemporariesOf(c.name), std::vector<std::string>{});
        EXPECT_EQ(Contents(target), "kept");
    }
}

// A question or a dialog open when the signal comes is answered as nobody there would (No, Cancel),
// and the window closes all the same: the user's own close asking "Exit?" (the real box), the test
// configuration dialog.
TEST(EndOnSignal, QuestionOrDialogOpenAtTheSignalIsAnsweredAndTheWindowCloses) {
    {
        SCOPED_TRACE("Exit? open");
        EndingRig ending;
        WindowRig& rig = ending.rig;
        rig.Capture("10", kMs);                                       // not saved: closing asks
        kyapp::DialogHook* scripted = kyapp::SetDialogHook(nullptr);  // real boxes
        QString asked;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                poll.stop();
                asked = box->windowTitle() + "|" + box->text();
                raise(SIGTERM);
                EndLater(box, [box] { box->button(QMessageBox::No)->click(); });
            }
        });
        poll.start(10);
        EXPECT_FALSE(rig.window->close());  // No: the user's close goes no further
        kyapp::SetDialogHook(scripted);
        EXPECT_EQ(asked, "Exit?|The capture has not been saved.  Do you want to discard it and exit?");
        ending.ExpectEndedUnattended();
    }
    {
        SCOPED_TRACE("View Test Config open");
        EndingRig ending;
        WindowRig& rig = ending.rig;
        brisolent::ConfigDialog* config = rig.window->GetConfigDialog();
        WhenShown(config, [&] {
            TypeThroughWindow(config->Editor()->GetForm().filterTimeLineEdit, "0");
            raise(SIGINT);
            EndLater(config, [config] { config->reject(); });
        });
        rig.F().actionView->trigger();
        EXPECT_EQ(config->result(), QDialog::Rejected);
        ending.ExpectEndedUnattended();
        EXPECT_FALSE(config->HasUnsavedChanges());  // Cancel put the configuration back
    }
}

// The program itself: SIGTERM once it runs ends it normally (status 0, not killed by the signal),
// with its settings written.
TEST(EndOnSignal, ProgramEndsNormallyOnSigtermWithItsSettingsWritten) {
    TempDir dir;
    const SignalledRun run = RunAndSignal(KY_BRISOLENT_PROGRAM, dir.Path(), SIGTERM);
    EXPECT_TRUE(run.EndedNormally()) << run.How();
    EXPECT_NE(run.settings.find("Brisolent"), std::string::npos) << run.settings;
    EXPECT_NE(run.settings.find("Waveform Dir"), std::string::npos) << run.settings;
}

}  // namespace
