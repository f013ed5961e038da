// The Status page: the status image as the page shows it, Update and Auto Refresh against the
// simulated device, a Remote test, and the configuration read before a status read.
#include <cstring>
#include <ctime>
#include <functional>

#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;

sim::FaultSpec Refuse(uint16_t table, uint32_t times = 1) {
    return sim::FaultSpec{sim::FaultKind::ResponseCode, times, 0x05, 0, sim::Match::Read, table};
}

class StatusPageTest : public Main11Test {
protected:
    KvanData& Data() { return *w->Device->GetData(); }
    TestStatus& Status() { return Data().mt302.Image(); }
    // Connected, the automatic refresh running.
    void RefreshRunning() {
        MakeAndShow();
        ConnectUsb();
        ASSERT_TRUE(Click(w->RefreshCB));
        ASSERT_TRUE(Click(w->UpdateButton));
        ASSERT_TRUE(w->UpdateTimer->Enabled());
    }
    size_t Reads(uint16_t table) const {
        size_t n = 0;
        for (const std::string& r : sim.Requests())
            n += r == "read " + std::to_string(table);
        return n;
    }
};

TEST_F(StatusPageTest, TheImageAsTheLabelsShowIt) {
    ScopedEnv tz("TZ", "UTC");
    tzset();
    MakeAndShow();
    using Set = std::function<void(TestStatus&)>;
    struct Case {
        Set set;
        TLabel* TSDIAppForm::*label;
        const char* text;
    } cases[] = {
        {[](TestStatus& s) { s.start_time = 3023999; }, &TSDIAppForm::StartTimeLabel, "3023999"},
        {[](TestStatus& s) { s.start_time = 3024000; }, &TSDIAppForm::StartTimeLabel,
         "Thu Feb  5 00:00:00 1970\n"},
        {[](TestStatus& s) { s.total_consumption = 0; }, &TSDIAppForm::ConsumptionLabel, "0 nA*sec"},
        {[](TestStatus& s) { s.total_consumption = 999; }, &TSDIAppForm::ConsumptionLabel, "999 nA*sec"},
        {[](TestStatus& s) { s.total_consumption = 1500; }, &TSDIAppForm::ConsumptionLabel, "1.500 uA*sec"},
        {[](TestStatus& s) { s.average_current = 1234567; }, &TSDIAppForm::CurrentLabel, "1.235 mA"},
        {[](TestStatus& s) { s.average_current = 0; }, &TSDIAppForm::CurrentLabel, "0 nA"},
        {[](TestStatus& s) { s.inst_current = 2500; }, &TSDIAppForm::InstCurrentLabel, "2.500 uA"},
        {[](TestStatus& s) { s.quiescent_current = 999; }, &TSDIAppForm::QuiescentCurrentLabel, "999 nA"},
        {[](TestStatus& s) { s.active_percentage = 123456; }, &TSDIAppForm::PercentageLabel, "12.3 %"},
        {[](TestStatus& s) { s.active_percentage = 0; }, &TSDIAppForm::PercentageLabel, "  0 %"},
        {[](TestStatus& s) { s.active_percentage = 1000000; }, &TSDIAppForm::PercentageLabel, "100 %"},
        {[](TestStatus& s) { s.elapsed_time = 59; }, &TSDIAppForm::ElapsedTimeLabel, "59 sec"},
        {[](TestStatus& s) { s.elapsed_time = 3600; }, &TSDIAppForm::ElapsedTimeLabel, "1:00:00"},
        {[](TestStatus& s) { s.elapsed_time = 90061; }, &TSDIAppForm::ElapsedTimeLabel, "1 days 1:01:01"},
        {[](TestStatus& s) { s.test_running = 2; }, &TSDIAppForm::TestRunningLabel, "True"},
        {[](TestStatus& s) { s.test_running = 0; }, &TSDIAppForm::TestRunningLabel, "False"},
    };
    for (const Case& c : cases) {
        Status() = TestStatus{};
        c.set(Status());
        w->ShowStatus();
        EXPECT_EQ((w->*c.label)->Caption(), QString::fromLatin1(c.text)) << c.text;
    }
    Status().test_running = 2;
    w->ShowStatus();
    EXPECT_EQ(Panel(2), "Test Running: True");
    Status().test_running = 0;
    w->ShowStatus();
    EXPECT_EQ(Panel(2), "Test Running: False");
    tzset();
}

TEST_F(StatusPageTest, TheGridShowsTheConfiguredCategoriesOnly) {
    MakeAndShow();
    TestStatus& s = Status();
    s.category_status[0] = {0, 5, 5000};
    s.category_status[1] = {1500, 3, 1234};
    s.category_status[2] = {999, 4, 0};
    s.category_status[3] = {7, 100, 9};  // beyond the configured count
    Data().mt304.Image().num_event_types = 2;
    std::strcpy(Data().mt305.Image().description[0], "Wake");  // category 2 has no name
    // What an earlier configuration left in the rows: none of it belongs to this one.
    for (int row = 2; row <= 17; ++row)
        for (int col = 1; col <= 4; ++col)
            w->EventSummaryGrid->SetCells(col, row, QStringLiteral("old"));
    w->ShowStatus();
    EXPECT_EQ(Row(w->EventSummaryGrid, 1), (QStringList{"0", "Uncategorized", "5", "0 nA*sec", " 50 %"}));
    EXPECT_EQ(Row(w->EventSummaryGrid, 2), (QStringList{"1", "Wake", "3", "1.500 uA*sec", "12.34 %"}));
    EXPECT_EQ(Row(w->EventSummaryGrid, 3), (QStringList{"2", "", "4", "999 nA*sec", "  0 %"}));
    for (int row = 4; row <= 17; ++row)
        EXPECT_EQ(Row(w->EventSummaryGrid, row), (QStringList{QString::number(row - 1), "", "", "", ""}))
            << row;
    EXPECT_EQ(w->TotalEventsLabel->Caption(), "12");
    EXPECT_EQ(w->NoCategoryLabel->Caption(), "5");

    // No category: only the uncategorised row, and both counts agree.
    Data().mt304.Image().num_event_types = 0;
    s.category_status[0].num_events = 8;
    w->ShowStatus();
    EXPECT_EQ(w->EventSummaryGrid->Cells(2, 1), "8");
    EXPECT_EQ(Row(w->EventSummaryGrid, 2), (QStringList{"1", "", "", "", ""}));
    EXPECT_EQ(w->TotalEventsLabel->Caption(), "8");

    // A count above 16 from the device shows the 16 categories there are room for.
    for (uint8_t n : {17, 255}) {
        Data().mt304.Image().num_event_types = n;
        for (int k = 0; k <= 16; ++k)
            s.category_status[k].num_events = 1;
        w->ShowStatus();
        EXPECT_EQ(w->EventSummaryGrid->Cells(2, 17), "1") << int(n);
        EXPECT_EQ(w->TotalEventsLabel->Caption(), "17") << int(n);
    }
}

TEST_F(StatusPageTest, ARemoteTestStartedAndStoppedShowsTheDevicesStatus) {
    MakeAndShow();
    ConnectUsb();
    // Started as the test control dialog starts it; the device then runs 30 s of its signal.
    Data().mf304.SetRequest(0);
    Data().mf304.Execute();
    sim.device->Advance(30000);
    sim.device->ClearTrace();
    ASSERT_TRUE(Click(w->UpdateButton));
    // The configuration came with the connection: the status alone is read.
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2350"}));
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_FALSE(w->Held().ConfigToBeRead());
    EXPECT_EQ(w->TestRunningLabel->Caption(), "True");
    EXPECT_EQ(Panel(2), "Test Running: True");
    EXPECT_EQ(w->ElapsedTimeLabel->Caption(), "30 sec");
    EXPECT_EQ(w->UpdateButton->Caption(), "Update");
    EXPECT_FALSE(w->UpdateTimer->Enabled());

    TestStatus device;
    const std::vector<uint8_t> bytes = sim.device->TableBytes(2350);
    std::memcpy(&device, bytes.data(), sizeof device);
    uint32_t total = 0;
    const QStringList names = {"Uncategorized", "Wake-up", "Sensor read", "Radio TX", "Flash write"};
    for (int k = 0; k <= 4; ++k) {
        total += device.category_status[k].num_events;
        EXPECT_EQ(w->EventSummaryGrid->Cells(1, k + 1), names[k]);
        EXPECT_EQ(w->EventSummaryGrid->Cells(2, k + 1),
                  QString::number(device.category_status[k].num_events));
    }
    EXPECT_GT(total, 0u);
    EXPECT_EQ(w->TotalEventsLabel->Caption(), QString::number(total));
    EXPECT_EQ(w->NoCategoryLabel->Caption(), QString::number(device.category_status[0].num_events));

    Data().mf304.SetRequest(1);
    Data().mf304.Execute();
    sim.device->ClearTrace();
    ASSERT_TRUE(Click(w->UpdateButton));
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2350"}));  // the tables are fresh
    EXPECT_EQ(w->TestRunningLabel->Caption(), "False");
    EXPECT_EQ(Panel(2), "Test Running: False");
}

// Connecting reads the status, so the page shows the device's test at once: a test running on it,
// and after a reconnect, that the test has ended meanwhile.
TEST_F(StatusPageTest, ConnectingShowsTheDevicesTest) {
    MakeAndShow();
    ConnectUsb();
    Data().mf304.SetRequest(0);
    Data().mf304.Execute();
    sim.device->Advance(30000);
    ASSERT_TRUE(Click(w->ConnectButton));
    ASSERT_EQ(w->Connected, 0);
    sim.device->ClearTrace();

    ConnectWith(0);
    EXPECT_EQ(sim.Requests(),
              (std::vector<std::string>{"read 1", "read 2049", "read 2352", "read 2353", "read 2350"}));
    EXPECT_EQ(w->TestRunningLabel->Caption(), "True");
    EXPECT_EQ(Panel(2), "Test Running: True");
    EXPECT_EQ(w->ElapsedTimeLabel->Caption(), "30 sec");
    EXPECT_EQ(w->EventSummaryGrid->Cells(1, 2), "Wake-up");
    EXPECT_FALSE(w->UpdateTimer->Enabled());

    Data().mf304.SetRequest(1);
    Data().mf304.Execute();
    ASSERT_TRUE(Click(w->ConnectButton));
    ConnectWith(0);
    EXPECT_EQ(w->TestRunningLabel->Caption(), "False");
    EXPECT_EQ(Panel(2), "Test Running: False");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// After Load Data of a file with fewer categories than the device's test, the rows beyond the
// file's categories show nothing of the device's test, and an unnamed category no device name.
TEST_F(StatusPageTest, LoadDataOfFewerCategoriesLeavesNothingOfTheDevicesRows) {
    MakeAndShow();
    ConnectUsb();
    Data().mf304.SetRequest(0);
    Data().mf304.Execute();
    sim.device->Advance(30000);
    ASSERT_TRUE(Click(w->UpdateButton));
    ASSERT_EQ(w->EventSummaryGrid->Cells(1, 3), "Sensor read");
    ASSERT_EQ(w->EventSummaryGrid->Cells(1, 5), "Flash write");

    Kvan file;
    KvanData& d = *file.GetData();
    d.mt302.Image().category_status[0] = {0, 2, 0};
    d.mt302.Image().category_status[1] = {1500, 1, 10000};
    d.mt302.Image().category_status[2] = {0, 7, 0};
    d.mt302.Image().category_status[3] = {900, 50, 0};  // beyond the file's categories
    d.mt304.Image().num_event_types = 2;
    WriteFixedText(d.mt305.Image().description[0], "Wake");  // category 2 has no name
    const std::string path = dir.File("two categories.tst");
    file.SaveTestData(path, false);
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();

    EXPECT_EQ(Row(w->EventSummaryGrid, 2), (QStringList{"1", "Wake", "1", "1.500 uA*sec", "100 %"}));
    EXPECT_EQ(Row(w->EventSummaryGrid, 3), (QStringList{"2", "", "7", "0 nA*sec", "  0 %"}));
    for (int row = 4; row <= 5; ++row)
        EXPECT_EQ(Row(w->EventSummaryGrid, row), (QStringList{QString::number(row - 1), "", "", "", ""}))
            << row;
    EXPECT_EQ(w->TotalEventsLabel->Caption(), "10");
    EXPECT_EQ(w->TestRunningLabel->Caption(), "False");
}

// A link that has ended leaves nothing that knows whether a test runs: the page says "Unknown", as
// the status bar does, and keeps the figures it read last. The next connection reads it again.
TEST_F(StatusPageTest, WhetherATestRunsIsUnknownOnceTheLinkHasEnded) {
    MakeAndShow();
    ConnectUsb();
    Data().mf304.SetRequest(0);
    Data().mf304.Execute();
    sim.device->Advance(30000);
    ASSERT_TRUE(Click(w->ConnectButton));
    struct Case {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"device removed, Update",
         [&] {
             sim.device->SetUsbRemoved(true);
             Click(w->UpdateButton);
         }},
        {"device removed, test control",  // the status read before it fails: no dialog opens
         [&] {
             sim.device->SetUsbRemoved(true);
             ASSERT_TRUE(ClickMenu(w->TestMenu));
         }},
        {"Disconnect", [&] { Click(w->ConnectButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.device->SetUsbRemoved(false);
        ConnectUsb();
        ASSERT_EQ(w->TestRunningLabel->Caption(), "True");
        c.end();
        EXPECT_EQ(w->Connected, 0);
        EXPECT_EQ(w->TestRunningLabel->Caption(), "Unknown");
        EXPECT_EQ(Panel(2), "Test Running: Unknown");
        EXPECT_EQ(w->ElapsedTimeLabel->Caption(), "30 sec");
    }
}

TEST_F(StatusPageTest, AutoRefreshReadsEveryTickUntilStopAndStartsOnlyAfterARead) {
    MakeAndShow();
    // The connect's configuration read refused: the configuration is still to be read.
    sim.device->InjectFault(Refuse(2352));
    ConnectUsb();
    ASSERT_TRUE(w->Held().ConfigToBeRead());
    dialogs.Clear();
    ASSERT_TRUE(Click(w->RefreshCB));
    // The device refuses its configuration: its status is not read under another test's, and the
    // status read fails as a status read that the device refused.
    sim.device->InjectFault(Refuse(2352));
    sim.device->ClearTrace();
    dialogs.whileOpen = [&] {
        if (dialogs.boxes.size() == 2) {
            // The refresh is off before the failure is shown.
            EXPECT_FALSE(w->UpdateTimer->Enabled());
            EXPECT_EQ(w->UpdateButton->Caption(), "Update");
        }
    };
    ASSERT_TRUE(Click(w->UpdateButton));
    dialogs.whileOpen = nullptr;
    EXPECT_EQ(dialogs.Texts(), (QStringList{"Config read failed", "Status Read Failed"}));
    EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2352"});
    EXPECT_TRUE(w->Held().ConfigToBeRead());
    // The failure is said once: no refresh starts to say it again at every tick. The device
    // answered, so the link stays.
    EXPECT_EQ(w->UpdateButton->Caption(), "Update");
    EXPECT_FALSE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->Connected, 1);

    // The next press reads the configuration and the status, and starts the refresh.
    sim.device->ClearTrace();
    ASSERT_TRUE(Click(w->UpdateButton));
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
    EXPECT_EQ(w->UpdateButton->Caption(), "Stop");
    ASSERT_TRUE(Tick(w->UpdateTimer));
    EXPECT_EQ(Reads(2350), 2u);
    // Unticking the box changes nothing until the button is pressed; Stop reads nothing.
    ASSERT_TRUE(Click(w->RefreshCB));
    EXPECT_TRUE(w->UpdateTimer->Enabled());
    sim.device->ClearTrace();
    ASSERT_TRUE(Click(w->UpdateButton));
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_FALSE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->UpdateButton->Caption(), "Update");
    EXPECT_EQ(dialogs.boxes.size(), 2u);

    // Disconnect ends the refresh and makes the tables stale again.
    ASSERT_TRUE(Click(w->RefreshCB));
    ASSERT_TRUE(Click(w->UpdateButton));
    ASSERT_TRUE(w->UpdateTimer->Enabled());
    ASSERT_TRUE(Click(w->ConnectButton));
    EXPECT_FALSE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->UpdateButton->Caption(), "Update");
    EXPECT_TRUE(w->Held().ConfigToBeRead());
}

// A press acts on the caption the user saw. Quick clicks are one gesture: on Stop they end the
// refresh and read nothing; on Update, with Auto Refresh ticked, they read the status once and
// start the refresh. A press on Stop held while the refresh ends by itself (a read the device
// refused) runs nothing at its release on Update; nor does a press on Update made while a log read
// greys it, handed over once the read has ended. (Update's new caption is shown once its read has
// ended: a press during the read is on Update still, as in control_test's SlowControlTest.)
TEST_F(StatusPageTest, GesturesOnUpdateAndStop) {
    MakeAndShow();
    kytest::MoveInWindow(w->Peer(), QPoint(0, 0));
    ConnectUsb();
    ASSERT_TRUE(Click(w->RefreshCB));
    auto running = [&] {
        if (!w->UpdateTimer->Enabled()) {
            ASSERT_TRUE(Click(w->UpdateButton));
        }
        ASSERT_TRUE(w->UpdateTimer->Enabled());
    };
    auto stopped = [&] {
        if (w->UpdateTimer->Enabled()) {
            ASSERT_TRUE(Click(w->UpdateButton));
        }
        ASSERT_FALSE(w->UpdateTimer->Enabled());
    };
    struct Row : GestureRow {
        bool refreshing;
        std::vector<std::string> saw;  // the device's requests, from the last step of the gesture on
    };
    std::vector<Row> rows;
    for (const QuickClicks& g : QuickGestures()) {
        rows.push_back(
            {std::string(g.name) + " on Stop", running, [&, g] { Gesture(w->UpdateButton, g); }, false, {}});
        rows.push_back({std::string(g.name) + " on Update",
                        stopped,
                        [&, g] { Gesture(w->UpdateButton, g); },
                        true,
                        {"read 2350"}});
    }
    int pressed = 0;
    rows.push_back({"a press on Stop held while a refused read ends the refresh",
                    [&] {
                        running();
                        pressed = kytest::NewClickStamp(w->UpdateButton->Peer());
                        Press(w->UpdateButton, pressed);
                        sim.device->InjectFault(Refuse(2350));
                        ASSERT_TRUE(Tick(w->UpdateTimer));
                        ASSERT_EQ(dialogs.Texts(), QStringList{"Status Read Failed"});
                        ASSERT_EQ(w->UpdateButton->Caption(), "Update");
                        QCoreApplication::processEvents();
                    },
                    [&] { Release(w->UpdateButton, kytest::WindowSystemStamp()); },
                    false,
                    {}});
    rows.push_back({"a press on Update made while a log read greyed it",
                    [&] {
                        stopped();
                        pressed = PressedWhileAReadGreys(w->UpdateButton);
                    },
                    [&] { WindowClick(w->UpdateButton, pressed); },
                    false,
                    {}});
    RunGestures(
        rows, [&] { Forget(); },
        [&](const Row& r) {
            EXPECT_EQ(sim.Requests(), r.saw);
            EXPECT_EQ(w->UpdateTimer->Enabled(), r.refreshing);
            EXPECT_EQ(w->UpdateButton->Caption(), r.refreshing ? "Stop" : "Update");
            EXPECT_EQ(w->TestRunningLabel->Caption(), sim.device->IsTestRunning() ? "True" : "False");
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        });
}

// Read needs the status and the log of one test under its configuration: where the configuration
// is to be read (here the connect's read was refused) it is read first, and when that fails no log
// is read beside another configuration. The next Read reads the three.
TEST_F(StatusPageTest, AReadWhoseConfigurationReadFailsReadsNoLog) {
    MakeAndShow();
    sim.device->InjectFault(Refuse(2352));
    ConnectUsb();
    ASSERT_TRUE(w->Held().ConfigToBeRead());
    dialogs.Clear();
    sim.device->InjectFault(Refuse(2352));
    ASSERT_TRUE(Click(w->ReadEventsButton));
    EXPECT_EQ(dialogs.Texts(), (QStringList{"Config read failed", "Status Read Failed"}));
    EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2352"});
    EXPECT_EQ(w->LogThread, nullptr);
    EXPECT_EQ(w->Connected, 1);

    sim.device->ClearTrace();
    ReadLog();
    const std::vector<std::string> requests = sim.Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3),
              (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
    EXPECT_FALSE(w->Held().ConfigToBeRead());
}

// While a box or a dialog of the window is open the automatic refresh reads nothing: a tick there
// would read behind a question still open, or beside a dialog that acts on the device. The refresh
// goes on after.
TEST_F(StatusPageTest, TheRefreshReadsNothingWhileABoxOrADialogIsOpen) {
    RefreshRunning();
    std::vector<std::string> whileOpen;
    const auto ticks = [&] {
        sim.device->ClearTrace();
        for (int i = 0; i < 3; ++i)
            Tick(w->UpdateTimer);
        whileOpen = sim.Requests();
    };
    const auto inDialog = [&](TMenuItem* item, const char* windowClass) {
        OpenDialog(item, QString::fromLatin1(windowClass), [&](TForm* form) {
            ticks();
            CloseBox(form);
        });
    };
    const struct {
        const char* name;
        std::function<void()> open;
        size_t boxes;  // the boxes it shows
    } cases[] = {
        {"a question",
         [&] {
             forms11::TestConfigDlg->SetModified(true);
             dialogs.whileOpen = ticks;
             ClickMenu(w->FileExitItem);  // "Unsaved Changes": Cancel
             dialogs.whileOpen = nullptr;
             forms11::TestConfigDlg->SetModified(false);
         },
         1},
        {"a message",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("missing/saved.tst")));
             dialogs.whileOpen = ticks;
             ClickMenu(w->SaveData1);  // "Error saving data"
             dialogs.whileOpen = nullptr;
         },
         1},
        {"the About box", [&] { inDialog(w->HelpAboutItem, "TAboutBox"); }, 0},
        {"the test configuration dialog", [&] { inDialog(w->est1, "TTestConfigDlg"); }, 0},
        {"the test control dialog", [&] { inDialog(w->TestMenu, "TControlDlg"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Clear();
        whileOpen = {"none yet"};
        c.open();
        EXPECT_EQ(dialogs.boxes.size(), c.boxes) << dialogs.Texts().join("|").toStdString();
        EXPECT_TRUE(whileOpen.empty()) << whileOpen.front();
        EXPECT_FALSE(Application->Terminated());
        EXPECT_TRUE(w->UpdateTimer->Enabled());
        EXPECT_EQ(w->UpdateButton->Caption(), "Stop");
        sim.device->ClearTrace();
        ASSERT_TRUE(Tick(w->UpdateTimer));
        EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
    }
}

}  // namespace
