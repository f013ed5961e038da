// The test control dialog against the simulated device: starting and stopping a test with and
// without setting the clock, the status bar afterwards, and every failure.
#include <QElapsedTimer>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;
using kestrivane11::TControlDlg;

class ControlTest : public Main11Test {
protected:
    ControlTest() = default;
    explicit ControlTest(std::shared_ptr<sim::SimDevice> device) : Main11Test(std::move(device)) {}

    TControlDlg* D() const { return kestrivane11::ControlDlg; }
    void InDialog(const std::function<void()>& fn, bool ok = true) {
        OpenDialog(w->TestMenu, QStringLiteral("TControlDlg"), [&](TForm*) {
            fn();
            Click(ok ? D()->OKBtn : D()->CancelBtn);
        });
    }
    // The requests, the set-time without its argument.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out = sim.Requests();
        for (std::string& r : out)
            if (r.rfind("proc 2159:", 0) == 0)
                r = "proc 2159";
        return out;
    }
    // Opened again, the dialog reads the status and offers the stop of the test the device runs.
    void ExpectReopenedOfferingTheStop() {
        dialogs.Clear();
        InDialog([&] {
            EXPECT_TRUE(D()->TestButton->Enabled());
            EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
        });
    }
    // The starts and stops the device took: the argument of each procedure 2352.
    std::vector<int> StartsAndStops() const {
        std::vector<int> out;
        for (const sim::TraceEntry& e : sim.device->Trace())
            if (e.kind == sim::TraceKind::Procedure && e.number == 2352 && e.argLength > 0)
                out.push_back(e.args[0]);
        return out;
    }
    sim::FaultSpec Refusal(sim::Match match, uint16_t number) const {
        sim::FaultSpec fault;
        fault.kind =
            match == sim::Match::Procedure ? sim::FaultKind::ProcResult : sim::FaultKind::ResponseCode;
        fault.param = match == sim::Match::Procedure ? 2 : 0x06;
        fault.match = match;
        fault.number = number;
        return fault;
    }
};

TEST_F(ControlTest, StartsAndStopsATestAndTheStatusBarFollows) {
    ShowConnected();
    InDialog(
        [&] {
            EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
            EXPECT_TRUE(D()->TestButton->Enabled());
            EXPECT_TRUE(D()->SetTimeCB->Checked());
            EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
            sim.device->ClearTrace();
            const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
            Click(D()->TestButton);
            const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
            EXPECT_EQ(Requests(), (std::vector<std::string>{"proc 2159", "proc 2352:0", "read 2350"}));
            const sim::TraceEntry setTime = sim.device->Trace().front();
            uint32_t sent = 0;
            std::memcpy(&sent, setTime.args.data(), 4);
            EXPECT_GE(sent, before);
            EXPECT_LE(sent, after);
            EXPECT_TRUE(sim.device->IsTestRunning());
            EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
        },
        false);
    EXPECT_EQ(Panel(2), "Test Running: True");

    // Without "Set Time" a press sends only the stop with the running flag, then the status read.
    sim.device->ClearTrace();
    InDialog([&] {
        EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
        Click(D()->SetTimeCB);
        sim.device->ClearTrace();
        Click(D()->TestButton);
        EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"proc 2352:1", "read 2350"}));
        EXPECT_FALSE(sim.device->IsTestRunning());
        EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
    });
    EXPECT_EQ(Panel(2), "Test Running: False");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// A saved test never mixes two tests: a start drops the log held from the last one once the new
// test's status is read; a stop keeps it.
TEST_F(ControlTest, AStartDropsTheHeldLogAndAStopKeepsIt) {
    ShowConnected();
    w->Device->GetData()->mf304.SetRequest(0);
    w->Device->GetData()->mf304.Execute();
    sim.device->Advance(30000);
    ReadLog();
    const cMT303& log = w->Device->GetData()->mt303;
    const uint32_t records = log.GetCount();
    ASSERT_GT(records, 0u);
    InDialog([&] { Click(D()->TestButton); });  // stop
    EXPECT_FALSE(sim.device->IsTestRunning());
    EXPECT_EQ(log.GetCount(), records);
    EXPECT_EQ(w->NumEntriesLabel->Caption(), QString::number(records));

    InDialog([&] { Click(D()->TestButton); });  // start
    EXPECT_TRUE(sim.device->IsTestRunning());
    EXPECT_EQ(log.GetCount(), 0u);
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");
}

// A press acts on the caption the user saw. Quick clicks are one gesture that sends one command: on
// Stop Test they stop the test and keep its log on the device (a start after it would erase the
// log, which the dialog warns of); on Start Test they leave the new test running. While the modal
// dialog is open nothing but the button's own command changes what it offers (the refresh reads
// nothing meanwhile), so no press is held across another change; the button is greyed only until
// the dialog is opened again, so no press made on it greyed reaches it enabled. The button's new
// caption is shown once its command has ended: SlowControlTest presses during the command.
TEST_F(ControlTest, QuickClicksSendOneStartOrStop) {
    ShowConnected();
    for (const QuickClicks& g : QuickGestures()) {
        for (const int sent : {1, 0}) {  // the request byte of the one procedure 2352: stop, start
            SCOPED_TRACE(std::string(g.name) + (sent == 1 ? " on Stop Test" : " on Start Test"));
            // The device runs a test with a log to keep, or none.
            if (sim.device->IsTestRunning() != (sent == 1)) {
                w->Device->GetData()->mf304.SetRequest(sent == 1 ? 0 : 1);
                w->Device->GetData()->mf304.Execute();
            }
            if (sent == 1)
                sim.device->Advance(30000);
            const size_t records = sim.device->LogRecords().size();
            InDialog([&] {
                ASSERT_EQ(D()->TestButton->Caption(), sent == 1 ? "Stop Test" : "Start Test");
                sim.device->ClearTrace();
                Gesture(D()->TestButton, g);
                EXPECT_EQ(Requests(), (std::vector<std::string>{
                                          "proc 2159", "proc 2352:" + std::to_string(sent), "read 2350"}));
                EXPECT_EQ(D()->TestButton->Caption(), sent == 1 ? "Start Test" : "Stop Test");
            });
            EXPECT_EQ(sim.device->IsTestRunning(), sent == 0);
            EXPECT_EQ(w->TestRunningLabel->Caption(), sent == 0 ? "True" : "False");
            if (sent == 1) {
                EXPECT_GT(records, 0u);
                EXPECT_EQ(sim.device->LogRecords().size(), records) << "the stopped test's log is kept";
            }
        }
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

class SlowControlTest : public ControlTest {
protected:
    SlowControlTest() : ControlTest(SlowDevice(sim::LinkKind::Usb)) {}
};

// An impatient second click, made while the start was still under way (the window showed "Start
// Test" until it ended) and beyond the double-click interval, sends nothing; a press made after the
// new caption was shown stops the test.
TEST_F(SlowControlTest, APressMadeWhileTheStartRanSendsNothing) {
    ShowConnected();
    D()->SetTimeCB->SetChecked(false);
    InDialog(
        [&] {
            ASSERT_EQ(D()->TestButton->Caption(), "Start Test");
            sim.device->ClearTrace();
            const int first = kytest::NewClickStamp(D()->TestButton->Peer());
            QElapsedTimer took;
            took.start();
            WindowClick(D()->TestButton, first);
            const int end = first + int(took.elapsed());
            ASSERT_EQ(D()->TestButton->Caption(), "Stop Test");
            ASSERT_GT(end - first, 600)
                << "the start and the status read took less than the second click's delay";
            WindowClick(D()->TestButton, first + 600);
            EXPECT_EQ(StartsAndStops(), std::vector<int>{0});
            EXPECT_TRUE(sim.device->IsTestRunning());
            EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");

            WindowClick(D()->TestButton, end + 1000);
            EXPECT_EQ(StartsAndStops(), (std::vector<int>{0, 1}));
            EXPECT_EQ(Requests(),
                      (std::vector<std::string>{"proc 2352:0", "read 2350", "proc 2352:1", "read 2350"}));
            EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
        });
    EXPECT_FALSE(sim.device->IsTestRunning());
    EXPECT_EQ(Panel(2), "Test Running: False");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// After each press the pages show the device's test as the window read it, or, when the device took
// a start or stop and the status read after it failed (said once), the test held before, whole, with
// the running line saying what the device now does: no figure the device did not send is shown or
// saved, and the log of the test a start replaced goes with the next status read.
TEST_F(ControlTest, ThePagesFollowWhatTheDialogDid) {
    ShowConnected();
    D()->SetTimeCB->SetChecked(false);
    KvanData& data = *w->Device->GetData();
    struct Case {
        const char* name;
        bool running;          // the device runs a test when the dialog opens
        bool refuseReadAfter;  // the status read after the press is refused
        const char* shown;     // the running line afterwards
    } cases[] = {
        {"stop, then the status read", true, false, "False"},
        {"stop, the status read after it refused", true, true, "False"},
        {"start, the status read after it refused", false, true, "True"},
        {"start, then the status read", false, false, "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (sim.device->IsTestRunning() != c.running) {
            data.mf304.SetRequest(c.running ? 0 : 1);
            data.mf304.Execute();
        }
        sim.device->Advance(10000);
        ReadLog();
        ASSERT_TRUE(Click(w->UpdateButton));
        ASSERT_EQ(w->TestRunningLabel->Caption(), c.running ? "True" : "False");
        const uint32_t records = data.mt303.GetCount();
        sim.device->Advance(5000);
        dialogs.Clear();
        // The status the window read as it opened the dialog.
        TestStatus before{};
        QString elapsed;
        InDialog([&] {
            before = data.mt302.Image();
            elapsed = w->ElapsedTimeLabel->Caption();
            if (c.refuseReadAfter)
                sim.device->InjectFault(Refusal(sim::Match::Read, 2350));
            Click(D()->TestButton);
            EXPECT_EQ(D()->TestButton->Caption(), c.running ? "Start Test" : "Stop Test");
            EXPECT_EQ(D()->TestButton->Enabled(), !c.refuseReadAfter);
        });
        ASSERT_NE(sim.device->IsTestRunning(), c.running);
        EXPECT_EQ(dialogs.Texts(), c.refuseReadAfter ? QStringList{"Status Read Failed"} : QStringList{});
        EXPECT_EQ(w->Connected, 1);
        EXPECT_EQ(w->TestRunningLabel->Caption(), c.shown);
        EXPECT_EQ(Panel(2), QStringLiteral("Test Running: ") + c.shown);
        TestStatus device;
        const std::vector<uint8_t> bytes = sim.device->TableBytes(2350);
        std::memcpy(&device, bytes.data(), sizeof device);
        if (c.refuseReadAfter) {
            EXPECT_EQ(std::memcmp(&data.mt302.Image(), &before, sizeof before), 0);
            EXPECT_EQ(w->ElapsedTimeLabel->Caption(), elapsed);
            EXPECT_EQ(data.mt303.GetCount(), records);
        } else {
            EXPECT_EQ(std::memcmp(&data.mt302.Image(), &device, sizeof device), 0);
            EXPECT_EQ(w->ElapsedTimeLabel->Caption(), QString::number(device.elapsed_time) + " sec");
            EXPECT_EQ(data.mt303.GetCount(), c.running ? records : 0u);
        }
        ExpectSavedAsHeld();
        // The next Update reads the device's test; a start's earlier log goes.
        ASSERT_TRUE(Click(w->UpdateButton));
        EXPECT_EQ(data.mt303.GetCount(), c.running ? records : 0u);
    }
}

// The dialog's status read over a log loaded from a file: the page shows the device's test and the
// file's log is dropped, so that a save never puts the two together.
TEST_F(ControlTest, ItsStatusReadOverALoadedFileDropsTheFilesLog) {
    ShowConnected();
    Kvan file;
    file.GetData()->mt302.Image().elapsed_time = 90061;
    file.GetData()->mt303.Resize(3);
    const std::string path = dir.File("earlier.tst");
    file.SaveTestData(path, false);
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    ASSERT_EQ(w->NumEntriesLabel->Caption(), "3");
    ASSERT_EQ(w->ElapsedTimeLabel->Caption(), "1 days 1:01:01");

    InDialog([] {}, false);
    EXPECT_EQ(w->ElapsedTimeLabel->Caption(), "0 sec");
    EXPECT_EQ(w->TestRunningLabel->Caption(), "False");
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");
    EXPECT_EQ(w->Device->GetData()->mt303.GetCount(), 0u);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// The dialog acts on a status just read: when the device refuses it, that is said once and no
// dialog opens.
TEST_F(ControlTest, AStatusThatCouldNotBeReadOpensNoDialog) {
    ShowConnected();
    w->Device->GetData()->mf304.SetRequest(0);
    w->Device->GetData()->mf304.Execute();
    ASSERT_TRUE(sim.device->IsTestRunning());
    sim.device->InjectFault(Refusal(sim::Match::Read, 2350));
    ASSERT_TRUE(ClickMenu(w->TestMenu));  // no dialog opens
    EXPECT_EQ(dialogs.Texts(), QStringList{"Status Read Failed"});
    EXPECT_TRUE(sim.device->IsTestRunning());
    EXPECT_EQ(w->Connected, 1);
    // Reopened, it reads the status and offers the stop.
    ExpectReopenedOfferingTheStop();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

TEST_F(ControlTest, FailuresOfAPressAreShownAndSkipTheRest) {
    ShowConnected();
    InDialog([&] {
        // The start is refused: the box, no status read, the same offer.
        sim.device->InjectFault(Refusal(sim::Match::Procedure, 2352));
        sim.device->ClearTrace();
        Click(D()->TestButton);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Error");
        EXPECT_EQ(dialogs.boxes[0].text, "C12 Procedure Response Code Error: 0x02");
        EXPECT_EQ(Requests(), (std::vector<std::string>{"proc 2159", "proc 2352:0"}));
        EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
        EXPECT_TRUE(D()->TestButton->Enabled());

        // The set-time fails: nothing else is sent.
        dialogs.Clear();
        sim.device->InjectFault(Refusal(sim::Match::Procedure, 2159));
        sim.device->ClearTrace();
        Click(D()->TestButton);
        EXPECT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(Requests(), std::vector<std::string>{"proc 2159"});

        // The start works but the status read after it fails: said once, and the button waits
        // for a reopen.
        dialogs.Clear();
        sim.device->InjectFault(Refusal(sim::Match::Read, 2350));
        Click(D()->TestButton);
        EXPECT_EQ(dialogs.Texts(), QStringList{"Status Read Failed"});
        EXPECT_TRUE(sim.device->IsTestRunning());
        EXPECT_FALSE(D()->TestButton->Enabled());
        EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
    });
}

// A start whose answer tells nothing (a damaged reply; the simulated device took the start) is shown
// in the box, and the button waits for a status just read: reopened, the dialog offers the stop of
// the test the device runs, and the log held of the test it replaced goes with that read.
TEST_F(ControlTest, AStartWhoseAnswerTellsNothingLeavesNothingToPressUntilTheStatusIsRead) {
    ShowConnected();
    w->Device->GetData()->mf304.SetRequest(0);
    w->Device->GetData()->mf304.Execute();
    sim.device->Advance(30000);
    w->Device->GetData()->mf304.SetRequest(1);
    w->Device->GetData()->mf304.Execute();
    ReadLog();
    ASSERT_GT(w->Device->GetData()->mt303.GetCount(), 0u);
    D()->SetTimeCB->SetChecked(false);
    InDialog([&] {
        ASSERT_EQ(D()->TestButton->Caption(), "Start Test");
        sim.device->InjectFault(
            sim::FaultSpec{sim::FaultKind::WrongCrc, 1, 0, 0, sim::Match::Procedure, 2352});
        Click(D()->TestButton);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Error");
        EXPECT_FALSE(D()->TestButton->Enabled());
    });
    ASSERT_TRUE(sim.device->IsTestRunning());
    EXPECT_EQ(w->Connected, 1);
    ExpectReopenedOfferingTheStop();
    EXPECT_EQ(w->TestRunningLabel->Caption(), "True");
    EXPECT_EQ(w->Device->GetData()->mt303.GetCount(), 0u);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// The dialog follows the link. A device gone while it is open is found by its own exchange (the
// automatic refresh reads nothing while a dialog is open), said once in its box; the window shows
// the link as lost, and the button is greyed: nothing is tried again on a link that is gone.
TEST_F(ControlTest, ADeviceGoneWhileTheDialogIsOpenGreysItsButton) {
    ShowConnected();
    ASSERT_TRUE(Click(w->RefreshCB));
    ASSERT_TRUE(Click(w->UpdateButton));
    ASSERT_TRUE(w->UpdateTimer->Enabled());
    InDialog(
        [&] {
            ASSERT_TRUE(D()->TestButton->Enabled());
            sim.device->SetUsbRemoved(true);
            sim.device->ClearTrace();
            for (int i = 0; i < 3; ++i)
                Tick(w->UpdateTimer);
            EXPECT_TRUE(sim.Requests().empty());
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
            EXPECT_EQ(w->Connected, 1);

            Click(D()->TestButton);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].caption, "Error");
            EXPECT_EQ(w->Connected, 0);
            EXPECT_FALSE(D()->TestButton->Enabled());
        },
        false);
    EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join("|").toStdString();
    EXPECT_FALSE(sim.device->IsTestRunning());
    EXPECT_EQ(Panel(2), "Test Running: Unknown");
    EXPECT_FALSE(w->UpdateTimer->Enabled());
}

}  // namespace
