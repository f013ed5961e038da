#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "event_page.h"
#include "extended_tab_widget.h"
#include "status.h"
#include "support/comma_locale.h"
#include "typed_text.h"

namespace {

using apptest::AppTest;
using apptest::ConnectWith;
using apptest::SimHarness;
using kestrivane::Status;

// Boxes that stay open, as real ones do, while `whileOpen` runs the event loop; how many are open
// at once.
struct OpenBoxes : ScriptedDialogs {
    std::function<void(const kyapp::MessageRequest&)> whileOpen;
    int open = 0;
    int most = 0;
    QMessageBox::StandardButton Message(const kyapp::MessageRequest& request) override {
        most = std::max(most, ++open);
        if (whileOpen)
            whileOpen(request);
        --open;
        return ScriptedDialogs::Message(request);
    }
};

class StatusTest : public AppTest {
protected:
    Status* Page() const { return window->GetStatusPage(); }
    const Status::Form& Form() const { return Page()->GetForm(); }
    QString Text(QLabel* label) const { return label->text(); }

    void ConnectUsb() {
        ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
        sim.device->ClearTrace();
    }

    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
};

TEST_F(StatusTest, StartsDisabledAndStopped) {
    EXPECT_FALSE(Form().controlPushButton->isEnabled());
    EXPECT_FALSE(Form().updatePushButton->isEnabled());
    EXPECT_EQ(Form().controlPushButton->text(), "Start Test");
    EXPECT_EQ(Text(Form().runningLabel), "Stopped");
    EXPECT_FALSE(Form().runningLED->IsOn());
    EXPECT_TRUE(Form().setTimeCheckBox->isChecked());
    EXPECT_FALSE(Form().autoRefreshCheckBox->isChecked());
    EXPECT_EQ(Text(Form().eventsRecordedValueLabel), "0           ");
    auto* model = Page()->SummaryModel();
    EXPECT_EQ(model->rowCount(), 17);
    EXPECT_EQ(model->columnCount(), 5);
    EXPECT_FALSE(model->data(model->index(0, 0)).isValid());  // nothing shown yet
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "% of Total Consumption");
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "Average Current");
    EXPECT_EQ(model->headerData(16, Qt::Vertical).toString(), "16");
}

TEST_F(StatusTest, RemoteStartSetsTheClockStartsAndReadsThenStopStops) {
    ConnectUsb();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    Form().controlPushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Confirmation");
    EXPECT_EQ(dialogs.messages[0].text,
              "Confirm starting the test?\n\nStarting a test will erase all log and status data from the "
              "previous test.");
    EXPECT_EQ(dialogs.messages[0].defaultButton, QMessageBox::No);
    // The clock, the start, then the test's configuration (stale after a start) and the status.
    EXPECT_EQ(sim.Requests(),
              (std::vector<std::string>{
                  "proc 2159:" + std::to_string(sim.Entries(sim::TraceKind::Procedure, 2159)[0].args[0]),
                  "proc 2352:0", "read 2352", "read 2353", "read 2350"}));
    const auto clock = sim.Entries(sim::TraceKind::Procedure, 2159)[0];
    uint32_t sent = 0;
    std::memcpy(&sent, clock.args.data(), 4);
    EXPECT_LE(std::abs(int64_t(sent) - int64_t(time(nullptr))), 5);
    EXPECT_TRUE(sim.device->IsTestRunning());
    EXPECT_EQ(Form().controlPushButton->text(), "Stop Test");
    EXPECT_EQ(Text(Form().runningLabel), "Running");
    EXPECT_TRUE(Form().runningLED->IsOn());
    EXPECT_EQ(Text(Form().startTimeValueLabel), Status::FormatStartTime(sent));

    sim.device->ClearTrace();
    dialogs.Clear();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    Form().controlPushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Confirm stopping the test?");
    const auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("proc 2159", 0), 0u);
    EXPECT_EQ(requests[1], "proc 2352:1");
    EXPECT_EQ(requests[2], "read 2350");
    EXPECT_FALSE(sim.device->IsTestRunning());
    EXPECT_EQ(Form().controlPushButton->text(), "Start Test");
    EXPECT_EQ(Text(Form().runningLabel), "Stopped");
}

TEST_F(StatusTest, WithoutSetTimeOrWithoutYesNothingElseIsSent) {
    ConnectUsb();
    Form().controlPushButton->click();  // answered No
    EXPECT_TRUE(sim.Requests().empty());
    Form().setTimeCheckBox->setChecked(false);
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    Form().controlPushButton->click();
    EXPECT_EQ(sim.Requests(),
              (std::vector<std::string>{"proc 2352:0", "read 2352", "read 2353", "read 2350"}));
}

// A start whose answer is a failure says so, and the control then shows what the device does. A
// refusal is the device's word: it started nothing, and the next click asks to start again. An
// answer damaged or lost on the way tells nothing (the simulated device took the start): the
// device's state is read at once beside the test held, and the next click asks to stop. Either
// way the configuration is read again with the next status, as after any start.
TEST_F(AppTest, AStartWhoseAnswerIsAFailureSaysSoAndThePageShowsWhatTheDeviceDoes) {
    const struct {
        const char* name;
        sim::FaultKind fault;
        bool started;                       // the device runs a test afterwards
        std::vector<std::string> requests;  // the start, and what was read after it
        const char* nextClickAsks;
    } cases[] = {
        {"refused", sim::FaultKind::ProcResult, false, {"proc 2352:0"}, "Confirm starting the test?"},
        {"a damaged answer",
         sim::FaultKind::WrongCrc,
         true,
         {"proc 2352:0", "read 2350"},
         "Confirm stopping the test?"},
        {"a lost answer",
         sim::FaultKind::NoReply,
         true,
         {"proc 2352:0", "read 2350"},
         "Confirm stopping the test?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHarness sim;
        std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
        ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
        window->GetKvan()->GetProtocol()->SetTimeout(1000);  // a lost answer is waited for a second
        const Status::Form& form = window->GetStatusPage()->GetForm();
        form.setTimeCheckBox->setChecked(false);
        sim.device->ClearTrace();
        dialogs.Clear();
        sim.device->InjectFault(sim::FaultSpec{c.fault, 1, 3, 0, sim::Match::Procedure, 2352});
        dialogs.messageAnswers = {QMessageBox::Yes};
        form.controlPushButton->click();
        ASSERT_EQ(dialogs.messages.size(), 2u);
        EXPECT_EQ(dialogs.messages[1].title, "Error");
        EXPECT_EQ(dialogs.messages[1].text, "Error starting test");
        EXPECT_EQ(sim.Requests(), c.requests);
        EXPECT_EQ(sim.device->IsTestRunning(), c.started);
        EXPECT_EQ(form.controlPushButton->text(), c.started ? "Stop Test" : "Start Test");
        EXPECT_EQ(form.runningLabel->text(), c.started ? "Running" : "Stopped");
        EXPECT_TRUE(window->GetConnection()->IsConnected());

        sim.device->ClearTrace();
        dialogs.Clear();
        form.controlPushButton->click();  // answered No
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text.section(QLatin1Char('\n'), 0, 0).toStdString(), c.nextClickAsks);
        EXPECT_TRUE(sim.Requests().empty());

        form.updatePushButton->click();
        EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
        window.reset();
    }
}

TEST_F(StatusTest, AStartTheDeviceTookIsStoppedNextEvenWhenTheReadAfterItFailed) {
    ConnectUsb();
    Form().setTimeCheckBox->setChecked(false);
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2350});
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    Form().controlPushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "Status Read Failed");
    ASSERT_TRUE(sim.device->IsTestRunning());

    // The next press stops the running test; it never starts it again (which erases its log).
    sim.device->ClearTrace();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    Form().controlPushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[2].text, "Confirm stopping the test?");
    ASSERT_FALSE(sim.Requests().empty());
    EXPECT_EQ(sim.Requests()[0], "proc 2352:1");
}

TEST_F(StatusTest, UpdateReadsOnceWithoutAutoRefresh) {
    ConnectUsb();
    Form().updatePushButton->click();
    EXPECT_EQ(sim.StatusReads(), 1u);
    EXPECT_EQ(Form().updatePushButton->text(), "Update");
    Spin(30);
    EXPECT_EQ(sim.StatusReads(), 1u);
}

// Auto Refresh reads the status once a second: one request a second on the link, not one after
// another. The reads are counted as they come: never more than the time passed allows.
TEST_F(StatusTest, AutoRefreshReadsTheStatusOnceASecond) {
    ConnectUsb();
    Form().autoRefreshCheckBox->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    Form().updatePushButton->click();
    EXPECT_EQ(sim.StatusReads(), 1u);  // at once
    size_t most = 0;
    ASSERT_TRUE(WaitFor([&] {
        const size_t reads = sim.StatusReads();
        // A timer may fire a little early: 900 ms for a second leaves a wide margin.
        most = std::max<size_t>(most, reads - std::min<size_t>(reads, 1 + size_t(clock.elapsed() / 900)));
        return reads >= 3;
    }));
    EXPECT_EQ(most, 0u) << "reads beyond one a second";
    EXPECT_GE(clock.elapsed(), 1800);
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshRunning);
}

// The pages' reactions do not wait for the pace of the reads: the timer is made fast here.
TEST_F(StatusTest, AutoRefreshStopsOnAnotherPageAndReadsAtOnceOnReturn) {
    ConnectUsb();
    Page()->RefreshTimer()->setInterval(10);
    Form().autoRefreshCheckBox->setChecked(true);
    Form().updatePushButton->click();
    EXPECT_EQ(Form().updatePushButton->text(), "Stop");
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshRunning);
    ASSERT_TRUE(WaitFor([&] { return sim.StatusReads() > 2; }));

    window->GetPageContainer()->setCurrentIndex(1);
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshSuspended);
    const size_t away = sim.StatusReads();
    Spin(50);
    EXPECT_EQ(sim.StatusReads(), away);
    EXPECT_EQ(Form().updatePushButton->text(), "Stop");

    window->GetPageContainer()->setCurrentIndex(0);
    EXPECT_EQ(sim.StatusReads(), away + 1);  // at once, before the event loop runs
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshRunning);
    EXPECT_TRUE(WaitFor([&] { return sim.StatusReads() > away + 1; }));

    Form().updatePushButton->click();
    EXPECT_EQ(Form().updatePushButton->text(), "Update");
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshOff);
    const size_t stopped = sim.StatusReads();
    Spin(30);
    EXPECT_EQ(sim.StatusReads(), stopped);
}

TEST_F(StatusTest, AFailedReadEndsAutoRefreshWithStatusReadFailed) {
    ConnectUsb();
    Page()->RefreshTimer()->setInterval(10);
    Form().autoRefreshCheckBox->setChecked(true);
    Form().updatePushButton->click();
    ASSERT_TRUE(WaitFor([&] { return sim.StatusReads() > 1; }));
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2350});
    ASSERT_TRUE(WaitFor([&] { return !dialogs.messages.empty(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "");
    EXPECT_EQ(dialogs.messages[0].text, "Status Read Failed");
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshOff);
    EXPECT_EQ(Form().updatePushButton->text(), "Update");
    EXPECT_FALSE(Page()->RefreshTimer()->isActive());

    // Pressing Update on a failing device reports once and does not start the automatic reads.
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2350});
    Form().updatePushButton->click();
    ASSERT_TRUE(WaitFor([&] { return dialogs.messages.size() >= 2; }));
    Spin(30);
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_FALSE(Page()->RefreshTimer()->isActive());
}

TEST_F(StatusTest, DisconnectStopsAutoRefreshAndTheNextConnectReadsTheConfigurationAgain) {
    ConnectUsb();
    Form().autoRefreshCheckBox->setChecked(true);
    Form().updatePushButton->click();
    window->GetConnection()->Disconnect();
    EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshOff);
    EXPECT_FALSE(Form().updatePushButton->isEnabled());
    EXPECT_FALSE(Form().controlPushButton->isEnabled());
    sim.device->ClearTrace();
    ConnectWith(*window, 0);
    const auto requests = sim.Requests();
    ASSERT_EQ(requests.size(), 9u);  // the Device page's six reads first
    EXPECT_EQ(std::vector<std::string>(requests.begin() + 6, requests.end()),
              (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
}

// Connecting reads the device's configuration, which replaces the images the Config page shows.
// Over unsaved edits it asks first, as Load Data and Events > Read do: No keeps the edits and their
// mark (Exit still asks about them) and reads nothing, neither the configuration nor the status
// (no device's status beside another configuration), so every Update asks again; Yes reads, and
// the page shows the device's configuration with nothing left unsaved. Without edits nothing is
// asked.
TEST_F(StatusTest, TheConfigurationReadAtConnectAsksBeforeItReplacesUnsavedEdits) {
    kyapp::ConfigEditor* editor = window->GetConfigPage()->Editor();
    QLineEdit* threshold = editor->GetForm().eventCurrentThresholdLineEdit;
    TypeOver(threshold, "30");
    ASSERT_TRUE(editor->HasUnsavedChanges());
    const TestConfig edited = window->GetKvan()->GetData()->mt304.Image();
    const QString question =
        "You have unsaved changes.  Do you want to discard and read the device's config?";

    dialogs.messageAnswers = {QMessageBox::No};
    ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Read Config?");
    EXPECT_EQ(dialogs.messages[0].text, question);
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(sim.Entries(sim::TraceKind::Read, 2352).empty());
    EXPECT_EQ(sim.StatusReads(), 0u);
    EXPECT_EQ(threshold->text(), "30");
    EXPECT_EQ(std::memcmp(&edited, &window->GetKvan()->GetData()->mt304.Image(), sizeof edited), 0);
    EXPECT_TRUE(editor->HasUnsavedChanges());
    EXPECT_FALSE(Page()->SummaryModel()->IsValid());
    // The mark stays: every Update asks again, and No reads nothing, with Auto Refresh too.
    Form().autoRefreshCheckBox->setChecked(true);
    for (size_t asked = 2; asked <= 3; ++asked) {
        Form().updatePushButton->click();
        ASSERT_EQ(dialogs.messages.size(), asked);
        EXPECT_EQ(dialogs.messages.back().text, question);
        EXPECT_EQ(sim.StatusReads(), 0u);
        EXPECT_TRUE(sim.Entries(sim::TraceKind::Read, 2352).empty());
        EXPECT_TRUE(editor->HasUnsavedChanges());
        EXPECT_EQ(Page()->GetRefreshState(), Status::kRefreshOff);
        EXPECT_EQ(Form().updatePushButton->text(), "Update");
    }
    Form().autoRefreshCheckBox->setChecked(false);

    window->GetConnection()->Disconnect();
    dialogs.Clear();
    dialogs.messageAnswers = {QMessageBox::Yes};
    ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected());
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{question});
    EXPECT_EQ(threshold->text(), "20");  // the device's
    EXPECT_FALSE(editor->HasUnsavedChanges());

    window->GetConnection()->Disconnect();
    dialogs.Clear();
    ConnectWith(*window, 0);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
}

// A box runs the event loop, and the automatic refresh goes on inside it: one status read at a time,
// its question and messages included, and none by the refresh while any box is open. After a start
// over an edit of the device's configuration the status read asks "Read Config?" once, and reads
// the status whatever the answer: Yes reads the configuration first; No keeps the edit; a
// configuration the device refuses is told once and the edit stays. The refresh goes on, and its
// ticks ask nothing.
TEST_F(AppTest, OneStatusReadAtATimeAndNoneByTheRefreshWhileABoxIsOpen) {
    const struct {
        const char* name;
        QMessageBox::StandardButton readConfig;
        bool refused;
        QStringList titles;
    } cases[] = {
        {"Yes", QMessageBox::Yes, false, {"Confirmation", "Read Config?"}},
        {"No", QMessageBox::No, false, {"Confirmation", "Read Config?"}},
        {"refused", QMessageBox::Yes, true, {"Confirmation", "Read Config?", "Error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = std::make_unique<SimHarness>();
        auto window = MakeWindow();
        ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
        Status* page = window->GetStatusPage();
        const Status::Form& form = page->GetForm();
        page->RefreshTimer()->setInterval(10);
        int ticks = 0;
        QObject::connect(page->RefreshTimer(), &QTimer::timeout, page->RefreshTimer(), [&] { ++ticks; });
        kyapp::ConfigEditor* editor = window->GetConfigPage()->Editor();
        TypeOver(editor->GetForm().eventCurrentThresholdLineEdit, "30");
        ASSERT_TRUE(editor->HasUnsavedChanges());
        form.autoRefreshCheckBox->setChecked(true);
        form.updatePushButton->click();  // the device's configuration edited: no question
        ASSERT_EQ(page->GetRefreshState(), Status::kRefreshRunning);
        ASSERT_TRUE(dialogs.messages.empty());
        if (c.refused)
            sim->device->InjectFault(
                sim::FaultSpec{sim::FaultKind::ResponseCode, 100, 4, 0, sim::Match::Read, sim::kMT304});

        OpenBoxes boxes;
        boxes.messageAnswers = {QMessageBox::Yes, c.readConfig};
        size_t requestsInBoxes = 0;
        boxes.whileOpen = [&](const kyapp::MessageRequest&) {
            const size_t before = sim->device->Trace().size();
            const int from = ticks;
            if (page->RefreshTimer()->isActive()) {
                EXPECT_TRUE(WaitFor([&] { return ticks >= from + 3; }));
            }
            requestsInBoxes += sim->device->Trace().size() - before;
        };
        sim->device->ClearTrace();
        form.controlPushButton->click();  // Start Test
        EXPECT_TRUE(sim->device->IsTestRunning());
        EXPECT_EQ(boxes.most, 1);
        EXPECT_EQ(requestsInBoxes, 0u);
        QStringList titles;
        for (const auto& m : boxes.messages)
            titles << m.title;
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(editor->HasUnsavedChanges(), c.readConfig == QMessageBox::No || c.refused);
        EXPECT_EQ(form.runningLabel->text(), "Running");
        EXPECT_EQ(form.controlPushButton->text(), "Stop Test");

        EXPECT_TRUE(WaitFor([&] { return sim->StatusReads() >= 3; }));
        EXPECT_EQ(page->GetRefreshState(), Status::kRefreshRunning);
        EXPECT_EQ(boxes.messages.size(), size_t(c.titles.size()));
        window.reset();
    }
}

// A command whose question was open when the link was lost tries nothing on it, and says nothing
// more: the lost link is shown already.
TEST_F(AppTest, ACommandWhoseQuestionOutlivedTheLinkTriesNothing) {
    std::unique_ptr<SimHarness> sim;
    std::unique_ptr<kestrivane::MainWindow> window;
    auto edit = [&] {
        TypeOver(window->GetConfigPage()->Editor()->GetForm().eventCurrentThresholdLineEdit, "30");
    };
    auto connect = [&] {
        ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> run;
        const char* question;
    } cases[] = {
        {"Start Test", connect, [&] { window->GetStatusPage()->GetForm().controlPushButton->click(); },
         "Confirmation"},
        {"Update over the configuration kept at the connect",
         [&] {
             edit();
             dialogs.messageAnswers = {QMessageBox::No};
             connect();
         },
         [&] { window->GetStatusPage()->GetForm().updatePushButton->click(); }, "Read Config?"},
        {"Read from Device",
         [&] {
             connect();
             edit();
         },
         [&] { window->GetConfigPage()->Editor()->GetForm().readPushButton->click(); }, "Read Config?"},
        {"Events > Read",
         [&] {
             connect();
             edit();
         },
         [&] { window->GetEventPage()->GetForm().readEventsPushButton->click(); }, "Read Events?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        sim.reset();
        sim = std::make_unique<SimHarness>();
        window = MakeWindow();
        window->show();
        c.prepare();
        if (HasFatalFailure())
            return;
        OpenBoxes boxes;
        boxes.messageAnswers = {QMessageBox::Yes};
        boxes.whileOpen = [&](const kyapp::MessageRequest&) {
            sim->device->SetUsbRemoved(true);
            window->GetConnection()->CheckLink(kestrivane::Connection::LinkCheck::Identification);
        };
        c.run();
        EXPECT_FALSE(window->GetConnection()->IsConnected());
        QStringList titles;
        for (const auto& m : boxes.messages)
            titles << m.title;
        EXPECT_EQ(titles, QStringList{c.question}) << boxes.MessageTexts().join('|').toStdString();
    }
    window.reset();
}

TEST_F(StatusTest, ShowStatusFormatsTheValuesAndCountsOnlyUsedCategories) {
    KvanData& data = *window->GetKvan()->GetData();
    data.mt304.Image().num_event_types = 3;
    WriteFixedText(data.mt305.Image().description[0], "Beacon");
    WriteFixedText(data.mt305.Image().description[2], "<b>Scan</b>");
    TestStatus status{};
    status.test_running = 1;
    status.total_consumption = 2500000;  // nA·s
    status.elapsed_time = 0;
    status.start_time = 3023999;
    status.average_current = 1500;
    status.inst_current = 20000000;
    status.quiescent_current = 800;
    status.active_percentage = 125000;  // 12.5 %
    for (int k = 0; k < kCategoryStatusEntries; ++k) {
        status.category_status[k].num_events = 1000;
        status.category_status[k].consumption = 4000;
        status.category_status[k].consumption_percentage = 2500;
    }
    Page()->ShowStatus(&status);
    EXPECT_EQ(Text(Form().runningLabel), "Running");
    EXPECT_TRUE(Form().runningLED->IsOn());
    EXPECT_EQ(Form().controlPushButton->text(), "Stop Test");
    EXPECT_EQ(Text(Form().totalConsumptionValueLabel), "2.500 mA*sec");
    EXPECT_EQ(Text(Form().averageCurrentValueLabel), "1.500 uA");
    EXPECT_EQ(Text(Form().instantaneousCurrentValueLabel), "20.000 mA");
    EXPECT_EQ(Text(Form().quiescentCurrentValueLabel), "800 nA");
    EXPECT_EQ(Text(Form().activePercentageValueLabel), "12.5 %");
    EXPECT_EQ(Text(Form().startTimeValueLabel), "3023999");
    EXPECT_EQ(Text(Form().elapsedTimeValueLabel), "0 sec");
    EXPECT_EQ(Text(Form().eventsRecordedValueLabel), "4000");  // entries 0 to 3 only

    auto* model = Page()->SummaryModel();
    auto cell = [model](int row, int column) { return model->data(model->index(row, column)).toString(); };
    EXPECT_EQ(cell(0, 0), "Uncategorized");
    EXPECT_EQ(cell(1, 0), "Beacon");
    EXPECT_EQ(cell(2, 0), "");
    EXPECT_EQ(cell(3, 0), "<b>Scan</b>");
    EXPECT_EQ(cell(3, 1), "1000");
    EXPECT_EQ(cell(3, 2), "4.000 uA*sec");
    EXPECT_EQ(cell(3, 3), " 25 %");
    EXPECT_EQ(cell(3, 4), "0 nA");  // no elapsed time yet
    EXPECT_FALSE(model->data(model->index(4, 0)).isValid());
    EXPECT_FALSE(model->data(model->index(3, 1), Qt::EditRole).isValid());

    status.start_time = 3024000;
    status.elapsed_time = 4;
    Page()->ShowStatus(&status);
    const QString date = Text(Form().startTimeValueLabel);
    EXPECT_FALSE(date.endsWith('\n'));
    EXPECT_TRUE(date.contains("1970")) << date.toStdString();
    EXPECT_EQ(cell(1, 4), "1.000 uA");  // 4000 nA·s over 4 s

    // An elapsed time beyond the signed range is shown as the longest one, never as negative.
    status.elapsed_time = 0xFFFFFFF0u;
    Page()->ShowStatus(&status);
    EXPECT_TRUE(Text(Form().elapsedTimeValueLabel).startsWith("24855 days"))
        << Text(Form().elapsedTimeValueLabel).toStdString();
    status.elapsed_time = 4;

    // A configuration that claims more categories than exist counts and shows sixteen.
    data.mt304.Image().num_event_types = 200;
    Page()->ShowStatus(&status);
    EXPECT_EQ(Text(Form().eventsRecordedValueLabel), "17000");
    EXPECT_TRUE(model->data(model->index(16, 1)).isValid());
}

// In the user's locale with a decimal comma every number on the page still reads with a point.
TEST_F(StatusTest, NumbersKeepThePointInADecimalCommaLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    window->GetKvan()->GetData()->mt304.Image().num_event_types = 1;
    TestStatus status{};
    status.total_consumption = 2500000;  // nA·s
    status.elapsed_time = 4;
    status.average_current = 2500000;
    status.inst_current = 1500;
    status.active_percentage = 125000;
    status.category_status[1].consumption = 4000;
    status.category_status[1].consumption_percentage = 1250;
    Page()->ShowStatus(&status);
    EXPECT_EQ(Text(Form().totalConsumptionValueLabel), "2.500 mA*sec");
    EXPECT_EQ(Text(Form().averageCurrentValueLabel), "2.500 mA");
    EXPECT_EQ(Text(Form().instantaneousCurrentValueLabel), "1.500 uA");
    EXPECT_EQ(Text(Form().activePercentageValueLabel), "12.5 %");
    auto* model = Page()->SummaryModel();
    EXPECT_EQ(model->data(model->index(1, 2)).toString(), "4.000 uA*sec");
    EXPECT_EQ(model->data(model->index(1, 3)).toString(), "12.5 %");
    EXPECT_EQ(model->data(model->index(1, 4)).toString(), "1.000 uA");
}

// PC Processing mode: the engine runs the test; the page checks the folder and the configuration.
class StatusPcTest : public StatusTest {
protected:
    StatusPcTest() {
        window->GetPcAction()->trigger();
        Form().controlPushButton->setEnabled(true);
    }
};

TEST_F(StatusPcTest, RefusesWithoutATestDirectory) {
    window->GetKvan()->SetConfigLoaded(true);
    Form().controlPushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Test Error");
    EXPECT_EQ(dialogs.messages[0].text, "Please load test directory prior to starting test");
    EXPECT_EQ(engine_->starts, 0);
}

TEST_F(StatusPcTest, OffersTheDeviceConfigurationWhenNoneIsLoaded) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    Form().controlPushButton->click();  // Cancel
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Data Missing");
    EXPECT_EQ(dialogs.messages[0].text,
              "There is no test config loaded.  Would you like to use the config in the Kestrivane?");
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(engine_->starts, 0);

    ConnectWith(*window, 0);
    sim.device->ClearTrace();
    dialogs.Clear();
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    Form().controlPushButton->click();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2352", "read 2353"}));
    EXPECT_TRUE(window->GetKvan()->IsConfigLoaded());
    EXPECT_EQ(engine_->starts, 1);
    EXPECT_EQ(Text(Form().runningLabel), "Running");
    EXPECT_EQ(Form().controlPushButton->text(), "Stop Test");
    EXPECT_FALSE(window->GetConnection()->ConnectButton()->isEnabled());
}

TEST_F(StatusPcTest, ShowsEngineStatusRecordsAndReturnsToStoppedOnFailure) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    Form().controlPushButton->click();
    ASSERT_EQ(engine_->starts, 1);

    TestStatus status{};
    status.test_running = 1;
    status.elapsed_time = 61;
    status.category_status[0].num_events = 7;
    engine_->PublishFromThread(status);
    EXPECT_TRUE(WaitFor([&] { return Text(Form().elapsedTimeValueLabel) == "0:01:01"; }));
    EXPECT_EQ(Text(Form().eventsRecordedValueLabel), "7");

    engine_->Fail("Cannot communicate.  Check Connection");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Cannot communicate.  Check Connection");
    EXPECT_EQ(Text(Form().runningLabel), "Stopped");
    EXPECT_EQ(Form().controlPushButton->text(), "Start Test");
    EXPECT_FALSE(Form().runningLED->IsOn());
    EXPECT_TRUE(window->GetConnection()->ConnectButton()->isEnabled());
}

TEST_F(StatusPcTest, StopStopsTheEngine) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    Form().controlPushButton->click();
    Form().controlPushButton->click();
    EXPECT_EQ(engine_->stops, 1);
    EXPECT_EQ(Text(Form().runningLabel), "Stopped");
    EXPECT_TRUE(dialogs.messages.empty());
}

// After a stop, or a test that ended on a failure, the engine still writes the test's waveform
// files: the page says how many are left, whatever status arrives meanwhile, and keeps Start
// disabled until the test is wholly over.
TEST_F(StatusPcTest, AfterAStopItCountsTheWaveformFilesLeftUntilTheTestIsOver) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "stopped");
        dialogs.Clear();
        Form().controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        engine_->busy = true;
        engine_->pending = 1500;
        if (failed)
            engine_->Fail("Cannot communicate.  Check Connection");
        else
            Form().controlPushButton->click();
        EXPECT_EQ(Text(Form().runningLabel), "Saving waveform files: 1500 left");
        EXPECT_EQ(Form().controlPushButton->text(), "Start Test");
        EXPECT_FALSE(Form().controlPushButton->isEnabled());
        EXPECT_FALSE(Form().runningLED->IsOn());

        engine_->pending = 20;
        TestStatus last{};
        engine_->PublishFromThread(last);  // the last status, running 0
        EXPECT_TRUE(WaitFor([&] { return Text(Form().runningLabel) == "Saving waveform files: 20 left"; }));
        EXPECT_FALSE(Form().controlPushButton->isEnabled());

        engine_->pending = 0;
        engine_->busy = false;
        EXPECT_TRUE(WaitFor([&] { return Text(Form().runningLabel) == "Stopped"; }));
        EXPECT_TRUE(Form().controlPushButton->isEnabled());
    }
}

// After a stop the engine still processes the blocks it received before it: the page says so,
// whatever the statuses of those blocks say (running), then counts the files as ever.
TEST_F(StatusPcTest, AfterAStopItSaysTheReceivedDataIsStillBeingProcessed) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    Form().controlPushButton->click();
    ASSERT_TRUE(engine_->running);
    engine_->busy = true;
    engine_->blocks = 2501;
    Form().controlPushButton->click();
    EXPECT_EQ(Text(Form().runningLabel), "Processing received data: 2.6 s of signal left");
    EXPECT_FALSE(Form().controlPushButton->isEnabled());

    engine_->blocks = 40;
    TestStatus received{};
    received.test_running = 1;  // a second processed after the stop
    received.elapsed_time = 9;
    engine_->PublishFromThread(received);
    EXPECT_TRUE(WaitFor([&] { return Text(Form().elapsedTimeValueLabel) == "9 sec"; }));
    EXPECT_EQ(Text(Form().runningLabel), "Processing received data: 0.1 s of signal left");
    EXPECT_EQ(Form().controlPushButton->text(), "Start Test");
    EXPECT_FALSE(Form().controlPushButton->isEnabled());
    EXPECT_FALSE(Form().runningLED->IsOn());

    engine_->blocks = 0;
    engine_->pending = 30;
    EXPECT_TRUE(WaitFor([&] { return Text(Form().runningLabel) == "Saving waveform files: 30 left"; }));
    engine_->pending = 0;
    engine_->busy = false;
    EXPECT_TRUE(WaitFor([&] { return Text(Form().runningLabel) == "Stopped"; }));
    EXPECT_TRUE(Form().controlPushButton->isEnabled());
    EXPECT_TRUE(dialogs.messages.empty());
}

// Waveform files left out while the test runs (the disk too slow) or not writable are counted on
// the page; once the test is over a message says how many events have no file and why. The count
// belongs to the engine's test: a status of a loaded file shows none, a new test starts without.
TEST_F(StatusPcTest, WaveformFilesNotSavedAreCountedAndToldAtTheEnd) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    struct Case {
        uint64_t skipped, failed;
        const char* label;
        const char* message;
    };
    const Case cases[] = {
        {1200, 0, "Waveform files not saved: 1200, the disk is too slow",
         "1200 events of this test have no waveform file: the disk could not keep up with the events.  Their "
         "records and statistics are complete."},
        {0, 3, "Waveform files not saved: 3, they could not be written",
         "3 waveform files of this test could not be written."},
        {1200, 3, "Waveform files not saved: 1203 (the disk too slow for 1200, 3 could not be written)",
         "1200 events of this test have no waveform file: the disk could not keep up with the events.  Their "
         "records and statistics are complete.\n\n3 waveform files of this test could not be written."},
        {1, 1, "Waveform files not saved: 2 (the disk too slow for 1, 1 could not be written)",
         "1 event of this test has no waveform file: the disk could not keep up with the events.  Its record "
         "and "
         "the statistics are complete.\n\n1 waveform file of this test could not be written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dialogs.Clear();
        engine_->skipped = engine_->failed = 0;
        Form().controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        TestStatus status{};
        status.test_running = 1;
        status.elapsed_time = 1;
        engine_->PublishFromThread(status);
        EXPECT_TRUE(WaitFor([&] { return Text(Form().elapsedTimeValueLabel) == "1 sec"; }));
        EXPECT_TRUE(Form().waveformFilesLabel->isHidden());

        engine_->skipped = c.skipped;
        engine_->failed = c.failed;
        status.elapsed_time = 2;
        engine_->PublishFromThread(status);
        EXPECT_TRUE(WaitFor([&] { return Text(Form().elapsedTimeValueLabel) == "2 sec"; }));
        EXPECT_FALSE(Form().waveformFilesLabel->isHidden());
        EXPECT_EQ(Text(Form().waveformFilesLabel), c.label);
        EXPECT_TRUE(dialogs.messages.empty());

        engine_->busy = true;
        engine_->pending = 10;
        Form().controlPushButton->click();
        EXPECT_TRUE(dialogs.messages.empty());  // not before the test is over
        engine_->pending = 0;
        engine_->busy = false;
        ASSERT_TRUE(WaitFor([&] { return !dialogs.messages.empty(); }));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);
        EXPECT_EQ(dialogs.messages[0].title, "Waveform Files");
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        EXPECT_EQ(Text(Form().waveformFilesLabel), c.label);
    }
    // A loaded test's status has no such count.
    Page()->ShowStoredStatus();
    EXPECT_TRUE(Form().waveformFilesLabel->isHidden());
    // Nor has a new test, until it leaves files out.
    engine_->skipped = engine_->failed = 0;
    Form().controlPushButton->click();
    ASSERT_TRUE(engine_->running);
    EXPECT_TRUE(Form().waveformFilesLabel->isHidden());
}

// The end of a test whose results could not be written is seen twice, by the failure's report and
// by the page's watch: the waveform files are told of once, after the failure, one box at a time
// (the test's end may come while the failure's box is open; the report, from the engine's thread,
// may come after the page has seen the end).
TEST_F(StatusPcTest, TheFilesNotSavedAreToldOnceAfterTheResultsFailureOneBoxAtATime) {
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    window->GetKvan()->SetConfigLoaded(true);
    // Boxes stay open until the test is over and the events of that moment are delivered.
    for (const bool reportedWhileSaving : {true, false}) {
        SCOPED_TRACE(reportedWhileSaving ? "reported while the files are written"
                                         : "reported as the test ends");
        OpenBoxes boxes;
        Form().controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        engine_->failed = 108;
        engine_->busy = true;
        engine_->pending = 10;
        Form().controlPushButton->click();  // Stop Test: the page watches the files being written
        auto over = [&] {
            engine_->pending = 0;
            engine_->busy = false;
            // The page offers Start again once it has seen the test over.
            EXPECT_TRUE(WaitFor([&] { return Form().controlPushButton->isEnabled(); }));
            QCoreApplication::sendPostedEvents();
        };
        boxes.whileOpen = [&](const kyapp::MessageRequest&) { over(); };
        const QString failure = QStringLiteral("Could not write test data file 'results.tst'");
        if (reportedWhileSaving) {
            engine_->Fail(failure);
        } else {
            engine_->FailFromThread(failure);
            over();
        }
        ASSERT_TRUE(WaitFor([&] { return boxes.messages.size() >= 2; }));
        QCoreApplication::sendPostedEvents();
        QStringList titles;
        for (const auto& m : boxes.messages)
            titles << m.title;
        EXPECT_EQ(titles.join(", "), "Test Error, Waveform Files");
        EXPECT_EQ(boxes.most, 1);
    }
}

// The page alone, without the window: what it needs of the rest of the program it asks its
// configuration reader for, and it reports by signal.
TEST_F(AppTest, TheStatusPageAsksForTheConfigurationAndReportsAPcStartBySignal) {
    Kvan kvan;
    apptest::FakeEngine engine;
    kestrivane::HeldTest held;
    Status page(&kvan, &engine, held);
    page.SetProcessingMode(1);
    page.SetConnected(true);
    kvan.SetTestDirectory(m_dir.Path());
    int asked = 0;
    bool reads = false;
    page.SetConfigReader([&] {
        ++asked;
        kvan.SetConfigLoaded(reads);
        return reads ? Status::ConfigRead::Read : Status::ConfigRead::Failed;
    });
    QSignalSpy running(&page, &Status::PcTestRunningChanged);

    // The configuration cannot be read: the start stops without a word (the reader has said why).
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    page.GetForm().controlPushButton->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(engine.starts, 0);
    EXPECT_EQ(running.count(), 0);

    reads = true;
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    page.GetForm().controlPushButton->click();
    EXPECT_EQ(engine.starts, 1);
    ASSERT_EQ(running.count(), 1);
    EXPECT_TRUE(running[0][0].toBool());
    page.GetForm().controlPushButton->click();
    EXPECT_EQ(engine.stops, 1);
    ASSERT_EQ(running.count(), 2);
    EXPECT_FALSE(running[1][0].toBool());

    // A page change reaches it through its slot; with no refresh running nothing is read.
    page.OnPageChange(1);
    EXPECT_EQ(page.GetRefreshState(), Status::kRefreshOff);
}

}  // namespace
