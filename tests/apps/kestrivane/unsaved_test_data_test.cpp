// A PC Processing test whose results.tst could not be written: its records and status are held by
// the program alone (the device keeps no copy), so every command that would drop or replace them
// asks first, and No keeps them and the window; Save Data, or a test whose results reached the
// disk, asks nothing.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "event_page.h"
#include "kvan/test_data_file.h"
#include "status.h"
#include "typed_text.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;
using kestrivane::MainWindow;

class UnsavedTestDataTest : public AppTest {
protected:
    UnsavedTestDataTest() : window(MakeWindow()) {
        window->show();
        window->GetKvan()->SetTestDirectory(m_dir.Path());
        window->GetKvan()->SetConfigLoaded(true);
        // A test data file of another test, with two records, to load.
        Kvan other;
        other.GetData()->mt303.Allocate(2);
        other.GetData()->mt303.Append(EventRecord{});
        other.GetData()->mt303.Append(EventRecord{});
        other.SaveTestData(m_otherFile, false);
    }

    const kestrivane::Status::Form& StatusForm() const { return window->GetStatusPage()->GetForm(); }
    uint32_t HeldRecords() const { return window->GetKvan()->GetData()->mt303.GetCount(); }

    // A PC test of three events ends and its results cannot be written.
    void RunTestWhoseResultsFail() {
        window->GetPcAction()->trigger();
        StatusForm().controlPushButton->setEnabled(true);
        StatusForm().controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        cMT303& log = window->GetKvan()->GetData()->mt303;  // what the engine recorded
        log.Allocate(3);
        for (int i = 0; i < 3; ++i)
            log.Append(EventRecord{});
        engine_->resultsSaved = false;
        StatusForm().controlPushButton->click();  // Stop Test
        engine_->Fail(QStringLiteral("Could not write test data file 'results.tst'"));
        emit engine_->TestFinished();
        ASSERT_TRUE(window->HoldsUnsavedTestData());
        dialogs.Clear();
    }

    std::string m_otherFile = m_dir.File("other.tst");
    std::unique_ptr<MainWindow> window;
};

TEST_F(UnsavedTestDataTest, EveryCommandThatDropsTheTestAsksFirstAndNoKeepsIt) {
    struct Case {
        const char* title;
        const char* action;
        std::function<void()> command;
        std::function<bool()> keptEverything;  // after No
    };
    const Case cases[] = {
        {"Exit?", "exit", [&] { EXPECT_FALSE(window->close()); }, [&] { return window->isVisible(); }},
        {"Load Data?", "load data",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(m_otherFile));
             window->GetForm().actionLoad_Data->trigger();
         },
         [&] { return dialogs.files.size() == 1; }},
        {"Start Test?", "start a new test", [&] { StatusForm().controlPushButton->click(); },
         [&] { return engine_->starts == 1 && !engine_->running; }},
        // In Remote Processing mode, as the user would have to switch to read the device's log or
        // connect to it.
        {"Read Events?", "read events",
         [&] {
             window->GetRemoteAction()->trigger();
             window->GetEventPage()->OnReadEventsButtonClicked();
         },
         [&] { return true; }},
        {"Connect?", "connect",
         [&] {
             window->GetRemoteAction()->trigger();
             window->GetConnection()->TypeCombo()->setCurrentIndex(0);  // USB: nothing to find
             window->GetConnection()->ConnectButton()->click();
         },
         [&] { return !window->GetConnection()->IsConnected(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        window = MakeWindow();
        window->show();
        window->GetKvan()->SetTestDirectory(m_dir.Path());
        window->GetKvan()->SetConfigLoaded(true);
        RunTestWhoseResultsFail();
        c.command();
        ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join("|").toStdString();
        EXPECT_EQ(dialogs.messages[0].title, c.title);
        EXPECT_EQ(dialogs.messages[0].text,
                  QStringLiteral("The test data has not been saved.  Do you want to discard it and %1?")
                      .arg(QLatin1String(c.action)));
        EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(c.keptEverything());
        EXPECT_EQ(HeldRecords(), 3u);
        EXPECT_TRUE(window->HoldsUnsavedTestData());
    }
}

// Yes drops it as the command always did; a new test, a loaded file or Save Data leave nothing
// unsaved, and neither does a test whose results reached the disk.
TEST_F(UnsavedTestDataTest, YesOrASaveLeavesNothingToAskAbout) {
    RunTestWhoseResultsFail();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    dialogs.fileAnswers.push_back(QString::fromStdString(m_otherFile));
    window->GetForm().actionLoad_Data->trigger();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(HeldRecords(), 2u);
    EXPECT_FALSE(window->HoldsUnsavedTestData());

    window->GetPcAction()->trigger();
    RunTestWhoseResultsFail();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    StatusForm().controlPushButton->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(engine_->starts, 3);
    EXPECT_FALSE(window->HoldsUnsavedTestData());  // a new test began
    engine_->resultsSaved = true;
    StatusForm().controlPushButton->click();
    emit engine_->TestFinished();
    EXPECT_FALSE(window->HoldsUnsavedTestData());

    RunTestWhoseResultsFail();
    const QString copy = QString::fromStdString(m_dir.File("copy.tst"));
    dialogs.fileAnswers.push_back(copy);
    window->GetForm().actionSave_data->trigger();
    EXPECT_FALSE(window->HoldsUnsavedTestData());
    KvanData saved{nullptr};
    LoadTestData(saved, copy.toStdString());
    EXPECT_EQ(saved.mt303.GetCount(), 3u);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
}

// Exit asks of the test data and of the configuration edits, each in turn: a No to either keeps
// the window.
TEST_F(UnsavedTestDataTest, ExitNamesTheTestDataAndTheConfigurationEdits) {
    RunTestWhoseResultsFail();
    TypeThroughWindow(window->GetConfigPage()->Editor()->GetForm().filterTimeLineEdit, "0");
    dialogs.messageAnswers = {QMessageBox::Yes, QMessageBox::No};
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("The test data has not been saved."));
    EXPECT_EQ(dialogs.messages[1].text, "You have unsaved changes.  Do you want to discard and exit?");
    EXPECT_TRUE(window->HoldsUnsavedTestData());
    dialogs.Clear();
    dialogs.messageAnswers = {QMessageBox::Yes, QMessageBox::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_EQ(dialogs.messages.size(), 2u);
}

// A close while the test runs stops it; when its results then cannot be written the close asks
// before the window goes, and No keeps the window with the test's data to be saved.
TEST_F(UnsavedTestDataTest, ACloseThatStopsATestWhoseSaveFailsAsksBeforeItEnds) {
    window->GetPcAction()->trigger();
    StatusForm().controlPushButton->setEnabled(true);
    StatusForm().controlPushButton->click();
    ASSERT_TRUE(engine_->running);
    engine_->busy = true;
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        // The engine finishes the stopped test, and its save fails.
        if (engine_->stops == 1 && engine_->busy) {
            engine_->resultsSaved = false;
            engine_->busy = false;
        }
    });
    script.start(5);
    EXPECT_FALSE(window->close());
    script.stop();
    EXPECT_EQ(engine_->stops, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(dialogs.messages[0].title, "Exit?");
    EXPECT_EQ(dialogs.messages[0].text,
              "The test data has not been saved.  Do you want to discard it and exit?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->HoldsUnsavedTestData());
    dialogs.Clear();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
}

// The engine has finished a test whose save failed, and its report of that has not come yet: a
// command in that moment asks all the same.
TEST_F(UnsavedTestDataTest, ACommandRightAfterTheTestEndedAsksBeforeTheEnginesReport) {
    window->GetPcAction()->trigger();
    StatusForm().controlPushButton->setEnabled(true);
    StatusForm().controlPushButton->click();
    ASSERT_TRUE(engine_->running);
    engine_->resultsSaved = false;
    StatusForm().controlPushButton->click();  // stopped; no TestFinished yet
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(dialogs.messages[0].text,
              "The test data has not been saved.  Do you want to discard it and exit?");
    EXPECT_TRUE(window->HoldsUnsavedTestData());
}

// The program's own engine on the simulated device: results.tst cannot be written (a folder of
// that name is in its way), the stop says so, and the test's records stay to be saved elsewhere.
TEST_F(AppTest, ATestWhoseResultsCouldNotBeWrittenIsKeptUntilSaved) {
    apptest::WorkedVectorPcTest pc;
    MainWindow* window = pc.window.get();
    const std::string folder = pc.StartTest(dialogs, m_dir.File("tests"));
    ASSERT_NE(folder, "");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder + "/results.tst")));
    pc.feeder.FeedUpTo(1500);
    ASSERT_TRUE(WaitFor([&] { return window->GetKvan()->GetData()->mt303.GetCount() == 1; }));
    dialogs.Clear();
    window->GetStatusPage()->GetForm().controlPushButton->click();
    pc.feeder.LiftLimit();
    ASSERT_TRUE(WaitFor([&] { return window->GetConnection()->ConnectButton()->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return window->HoldsUnsavedTestData(); }));
    // The engine's report of the failure comes through the event loop, also after the end of the
    // test is seen.
    ASSERT_TRUE(WaitFor([&] { return !dialogs.messages.empty(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(dialogs.messages[0].title, "Test Error");
    EXPECT_TRUE(dialogs.messages[0].text.contains(
        QString::fromStdString("test data file '" + folder + "/results.tst'")))
        << dialogs.messages[0].text.toStdString();

    dialogs.Clear();
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Exit?");
    EXPECT_EQ(window->GetKvan()->GetData()->mt303.GetCount(), 1u);

    const std::string kept = m_dir.File("kept.tst");
    dialogs.Clear();
    dialogs.fileAnswers.push_back(QString::fromStdString(kept));
    window->GetForm().actionSave_data->trigger();
    KvanData saved{nullptr};
    LoadTestData(saved, kept);
    EXPECT_EQ(saved.mt303.GetCount(), 1u);
    EXPECT_EQ(saved.mt302.Image().flags, kStatusFromPcProcessing);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
}

}  // namespace
