// SIGTERM, SIGINT and SIGHUP end the main program as its close does, without questions: a running
// PC test is stopped on the device and its results written, the settings saved, the window closed.
// The signals are raised in the test process itself: the program's handler only notes them.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "appcommon/dialogs.h"
#include "appcommon/termination.h"
#include "config_page.h"
#include "kvan/file_test_support.h"
#include "kvan/test_data_file.h"
#include "kvan/unflushed_folder_sync.h"
#include "pc_test_engine.h"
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

// What the process writes to its standard error meanwhile (through a pipe, which no file size
// limit touches).
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        fflush(stderr);
        m_saved = dup(2);
        if (pipe(m_pipe) == 0) {
            fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
            dup2(m_pipe[1], 2);
        }
    }
    ~StandardErrorCapture() { Take(); }
    // Restores the standard error and returns what was written to it.
    std::string Take() {
        if (m_saved < 0)
            return m_text;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        close(m_pipe[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_pipe[0], buffer, sizeof buffer)) > 0)
            m_text.append(buffer, size_t(n));
        close(m_pipe[0]);
        return m_text;
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
    std::string m_text;
};

// The records in a test data file, -1 when it does not load.
int64_t RecordsIn(const std::string& path, uint8_t* running = nullptr) {
    KvanData saved{nullptr};
    try {
        LoadTestData(saved, path);
    } catch (...) {
        return -1;
    }
    if (running)
        *running = saved.mt302.Image().test_running;
    return saved.mt303.GetCount();
}

// A signal during a PC test whose own save at the end fails (here a full disk): that is no
// success. The exit status is not 0, and the message on the standard error names the file, the
// reason and what the file on disk lacks; the file that the running test saved stays as it was.
TEST_F(EndOnSignalTest, AFinalSaveThatFailsEndsWithAFailureThatSaysWhatTheFileOnDiskLacks) {
    apptest::WorkedVectorPcTest pc([](Kvan* kvan, QObject* parent) {
        return kestrivane::CreatePcTestEngineSavingEvery(std::chrono::milliseconds(50), kvan, parent);
    });
    pc.window->WatchTerminationSignals();
    const std::string folder = pc.StartTest(dialogs, m_dir.File("tests"));
    ASSERT_NE(folder, "");
    const std::string path = folder + "/results.tst";
    // The running test's first save, before any block came: no record yet.
    ASSERT_TRUE(WaitFor([&] { return RecordsIn(path) == 0; }));
    std::string said;
    bool ended = false;
    constexpr rlim_t kFull = 1024;  // less than a test data file without records
    filetest::WithFileSizeLimit(kFull, [&] {
        pc.feeder.FeedUpTo(1500);
        ASSERT_TRUE(WaitFor([&] { return pc.window->GetKvan()->GetData()->mt303.GetCount() == 1; }));
        dialogs.Clear();
        pc.feeder.LiftLimit();
        StandardErrorCapture standardError;
        ended = EndsOn(*pc.window, SIGTERM);
        said = standardError.Take();
    });
    ASSERT_TRUE(ended);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_FALSE(pc.window->GetProcessing()->IsBusy());
    EXPECT_FALSE(pc.window->GetProcessing()->ResultsSaved());
    EXPECT_EQ(pc.window->ExitStatus(), 1);
    const uint32_t records = pc.window->GetKvan()->GetData()->mt303.GetCount();
    ASSERT_GE(records, 1u);
    const std::string message = "Test Error: Could not write test data file '" + path + "'";
    const size_t at = said.find(message);
    ASSERT_NE(at, std::string::npos) << said;
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find("(File too large)"), std::string::npos) << line;
    // The file on disk holds none of the test's records: its event's, and any summary records
    // that came after it.
    const std::string lacks = records == 1
                                  ? "it lacks the test's only record."
                                  : "it holds none of the test's " + std::to_string(records) + " records.";
    EXPECT_NE(line.find(lacks), std::string::npos) << line;
    // Told once.
    EXPECT_EQ(said.find("Test Error", at + 1), std::string::npos) << said;
    uint8_t running = 0;
    EXPECT_EQ(RecordsIn(path, &running), 0);
    EXPECT_EQ(running, 1);
}

// A signal during a PC test whose folder cannot be flushed (its files can): its own save renames
// the whole test into place, but the system cannot confirm it is stored. That is no success either:
// the exit status is 1, and the message names the file and the reason, and says what is at its
// path.
TEST_F(EndOnSignalTest, AFinalSaveWhoseFolderIsNotFlushedEndsWithAFailureThatSaysTheFileIsInPlace) {
    UnflushedFolderSync folderFails;
    apptest::WorkedVectorPcTest pc([&folderFails](Kvan* kvan, QObject* parent) {
        return kestrivane::CreatePcTestEngineSavingEvery(std::chrono::milliseconds(50), kvan, parent,
                                                         &folderFails);
    });
    pc.window->WatchTerminationSignals();
    const std::string folder = pc.StartTest(dialogs, m_dir.File("tests"));
    ASSERT_NE(folder, "");
    const std::string path = folder + "/results.tst";
    pc.feeder.FeedUpTo(1500);
    ASSERT_TRUE(WaitFor([&] { return pc.window->GetKvan()->GetData()->mt303.GetCount() == 1; }));
    dialogs.Clear();
    pc.feeder.LiftLimit();
    StandardErrorCapture standardError;
    const bool ended = EndsOn(*pc.window, SIGTERM);
    const std::string said = standardError.Take();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_FALSE(pc.window->GetProcessing()->IsBusy());
    EXPECT_TRUE(pc.window->HoldsUnsavedTestData());
    EXPECT_EQ(pc.window->ExitStatus(), 1);
    const std::string told = "Test Error: Could not confirm that test data file '" + path +
                             "' is stored. System Error: 1F (Input/output error).  The file in place holds "
                             "the test's only record and its status at the end, but it may not survive a "
                             "power cut.\n";
    const size_t at = said.find(told);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("Test Error", at + 1), std::string::npos) << said;  // told once
    uint8_t running = 1;
    EXPECT_EQ(RecordsIn(path, &running), 1);
    EXPECT_EQ(running, 0);
}

// Test data of an earlier PC test that is on no disk (its failure told in a box then) goes with the
// program too: the exit status says so, and the failure is told again where it can be read. Test
// data that reached its file leaves a normal end.
TEST_F(EndOnSignalTest, EarlierTestDataOnNoDiskEndsTheProgramWithAFailure) {
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "not saved");
        kyapp::SetUnattended(false);
        dialogs.Clear();
        auto window = MakeWindow();
        window->WatchTerminationSignals();
        window->show();
        window->GetKvan()->SetTestDirectory(m_dir.Path());
        window->GetKvan()->SetConfigLoaded(true);
        window->GetPcAction()->trigger();
        const kestrivane::Status::Form& status = window->GetStatusPage()->GetForm();
        status.controlPushButton->setEnabled(true);
        status.controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        engine_->resultsSaved = saved;
        status.controlPushButton->click();  // Stop Test
        const QString failure =
            "Could not write test data file 'results.tst'. System Error: 5 (Input/output error).  "
            "The file is not on disk: none of the test's 3 records were saved.";
        if (!saved)
            engine_->Fail(failure);
        emit engine_->TestFinished();
        ASSERT_EQ(window->HoldsUnsavedTestData(), !saved);

        StandardErrorCapture standardError;
        const bool ended = EndsOn(*window, SIGTERM);
        const std::string said = standardError.Take();
        ASSERT_TRUE(ended);
        EXPECT_EQ(window->ExitStatus(), saved ? 0 : 1);
        const std::string told =
            "Test Error: The program ended without the test data, which had not been saved.  " +
            failure.toStdString() + "\n";
        EXPECT_EQ(said.find(told) != std::string::npos, !saved) << said;
        EXPECT_EQ(said.find("Test Error") != std::string::npos, !saved) << said;
    }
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
