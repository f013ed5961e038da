// SIGTERM, SIGINT and SIGHUP end the main program as its close does, without questions: a running
// PC test is stopped on the device and its results written, the settings saved, the window closed.
// The signals are raised in the test process itself: the program's handler only notes them.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "appcommon/dialogs.h"
#include "appcommon/termination.h"
#include "config_page.h"
#include "kvan/test_data_file.h"
#include "status.h"
#include "support/signalled_program.h"
#include "support/temp_dir.h"
#include "typed_text.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;
using kestrivane::MainWindow;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EndOnSignalTest : public AppTest {
protected:
    // Raises the signal and waits for the window to close.
    bool EndsOn(MainWindow& window, int signal) {
        raise(signal);
        return WaitFor([&] { return !window.isVisible(); });
    }
};

// Idle, or with the exit question open when the signal comes: the settings are written and the
// window closes, nothing asked (unsaved configuration edits are given up, as a Yes would).
TEST_F(EndOnSignalTest, TheWindowClosesWithTheSettingsSavedAndNothingAsked) {
    const struct {
        int signal;
        bool questionOpen;
    } cases[] = {{SIGINT, false}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        kyapp::SetUnattended(false);
        dialogs.Clear();
        remove(m_dir.File("registry.reg").c_str());
        auto window = MakeWindow();
        window->WatchTerminationSignals();
        window->show();
        window->GetSettings()->SetDataDir("/kept/data");
        TypeThroughWindow(window->GetConfigPage()->Editor()->GetForm().filterTimeLineEdit, "0");
        if (c.questionOpen) {
            // The real box, open in its own event loop when the signal arrives.
            kyapp::DialogHook* scripted = kyapp::SetDialogHook(nullptr);
            QTimer::singleShot(0, [&] { raise(c.signal); });
            EXPECT_FALSE(window->close());  // the box was closed with No: this close ends there
            kyapp::SetDialogHook(scripted);
            EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
        } else {
            EXPECT_TRUE(EndsOn(*window, c.signal));
        }
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
        kestrivane::AppSettings stored;
        stored.Load();
        EXPECT_EQ(stored.GetDataDir(), "/kept/data");
    }
}

// A PC test running: the device is told to stop streaming and the test's results are written,
// every record of it.
TEST_F(EndOnSignalTest, ARunningPcTestIsStoppedOnTheDeviceAndItsResultsWritten) {
    apptest::WorkedVectorPcTest pc;
    pc.window->WatchTerminationSignals();
    const std::string folder = pc.StartTest(dialogs, m_dir.File("tests"));
    ASSERT_NE(folder, "");
    pc.feeder.FeedUpTo(1500);
    ASSERT_TRUE(WaitFor([&] { return pc.window->GetKvan()->GetData()->mt303.GetCount() == 1; }));
    dialogs.Clear();
    pc.feeder.LiftLimit();
    ASSERT_TRUE(EndsOn(*pc.window, SIGTERM));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_FALSE(pc.window->GetProcessing()->IsBusy());
    EXPECT_FALSE(pc.sim.device->IsStreaming());
    EXPECT_EQ(pc.sim.Entries(sim::TraceKind::Procedure, sim::kMF305).size(), 2u);  // started, stopped
    KvanData saved{nullptr};
    LoadTestData(saved, folder + "/results.tst");
    EXPECT_EQ(saved.mt303.GetCount(), 1u);
    EXPECT_EQ(saved.mt302.Image().test_running, 0);
    EXPECT_NE(ReadFile(m_dir.File("registry.reg")), "");
}

// The program itself: SIGTERM ends it normally (status 0, not killed by the signal), its settings
// written.
TEST(EndOnSignalProgram, TheProgramEndsNormallyOnSigterm) {
    TempDir dir;
    const SignalledRun run = RunAndSignal(KY_KESTRIVANE_PROGRAM, dir.Path(), SIGTERM);
    EXPECT_TRUE(run.EndedNormally()) << run.How();
    EXPECT_NE(run.settings.find("\"Connection Type\"=\"USB\""), std::string::npos) << run.settings;
}

}  // namespace
