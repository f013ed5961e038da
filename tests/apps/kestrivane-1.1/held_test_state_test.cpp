// What the window shows and what Save Data writes is one test's status, configuration and log, also
// when a command brings part of a test from elsewhere: the device's test over a loaded file, or
// another test on the link after a reconnection.
#include <cstring>
#include <functional>
#include <memory>

#include "kvan/kvan.h"
#include "main11_test_support.h"
#include "support/interface_sim.h"

namespace {

using namespace main11test;

template <typename T>
T DeviceTable(sim::SimDevice& device, uint16_t table) {
    T image;
    const std::vector<uint8_t> bytes = device.TableBytes(table);
    EXPECT_EQ(bytes.size(), sizeof image);
    std::memcpy(&image, bytes.data(), sizeof image);
    return image;
}

// Another program restarts the device's test (stopping the one that runs) and the new test runs
// for a while.
void RestartTest(const std::shared_ptr<sim::SimDevice>& device, uint64_t ms) {
    Kvan program;
    program.ConnectLink(std::make_unique<InterfaceSim>(device));
    program.GetProtocol()->Open();
    KvanData& d = *program.GetData();
    if (device->IsTestRunning()) {
        d.mf304.SetRequest(1);
        d.mf304.Execute();
    }
    d.mf304.SetRequest(0);
    d.mf304.Execute();
    program.GetProtocol()->Close();
    device->Advance(ms);
}

// What brings part of another test beside the one held.
enum class Step {
    LoadThenUpdate,
    LoadThenRead,
    LoadThenTestControlCancel,
    LoadThenTestControlStopAndStart,
    ReconnectToAnotherDevice,
    ReconnectAfterAnotherProgramRestartedTheTest,
};

class HeldTestStateTest : public Main11Test {
protected:
    KvanData& Data() { return *w->Device->GetData(); }

    // Test B, saved by another program: two categories of its own, its status and three events.
    std::string FileB() {
        Kvan kvan;
        KvanData& d = *kvan.GetData();
        TestStatus& s = d.mt302.Image();
        s.elapsed_time = 90061;
        s.category_status[0] = {0, 5, 0};
        s.category_status[1] = {1500, 7, 10000};
        s.category_status[2] = {900, 11, 0};
        d.mt304.Image().num_event_types = 2;
        d.mt304.Image().filter_time = 75;
        d.mt304.Image().event[0] = EventCategory{1, {}, 1000, 2000, 10, 20};
        d.mt304.Image().event[1] = EventCategory{1, {}, 2000, 9000, 10, 900};
        WriteFixedText(d.mt305.Image().description[0], "Alpha");
        WriteFixedText(d.mt305.Image().description[1], "Beta");
        PutEvents(d, 3, [](uint32_t i) { return i % 3; });
        const std::string path = dir.File("b.tst");
        kvan.SaveTestData(path, false);
        return path;
    }

    // The window holds the test of `device` whole, with its log or with an empty one, in the
    // facade, on the pages and in what Save Data writes.
    void ExpectTheTestOf(sim::SimDevice& device, bool withLog) {
        const TestStatus status = DeviceTable<TestStatus>(device, 2350);
        const TestConfig config = DeviceTable<TestConfig>(device, 2352);
        const TestDescriptions names = DeviceTable<TestDescriptions>(device, 2353);
        const auto records = device.LogRecords();
        if (withLog) {
            ASSERT_FALSE(records.empty());
        }
        const size_t count = withLog ? records.size() : 0;
        const auto expectTest = [&](Kvan& kvan) {
            KvanData& d = *kvan.GetData();
            EXPECT_EQ(std::memcmp(&d.mt302.Image(), &status, sizeof status), 0) << "status";
            EXPECT_EQ(std::memcmp(&d.mt304.Image(), &config, sizeof config), 0) << "configuration";
            EXPECT_EQ(std::memcmp(&d.mt305.Image(), &names, sizeof names), 0) << "names";
            ASSERT_EQ(d.mt303.GetCount(), count) << "log";
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(&d.mt303.Record(i), records[i].data(), 22), 0) << i;
        };
        expectTest(*w->Device);

        // The Status page and the status bar, the filter, the Event List and the Event Summary.
        EXPECT_EQ(Panel(2), status.test_running ? "Test Running: True" : "Test Running: False");
        QStringList filter = {"Show Scheduled Events", "Show Triggered Events", "Show All Current Events",
                              "Uncategorized"};
        uint32_t total = status.category_status[0].num_events;
        EXPECT_EQ(w->EventSummaryGrid->Cells(2, 1), QString::number(total));
        for (int k = 1; k <= config.num_event_types; ++k) {
            const QString name = QString::fromStdString(ReadFixedText(names.description[k - 1]));
            filter << name;
            EXPECT_EQ(w->EventSummaryGrid->Cells(1, k + 1), name) << k;
            EXPECT_EQ(w->EventSummaryGrid->Cells(2, k + 1),
                      QString::number(status.category_status[k].num_events))
                << k;
            EXPECT_EQ(w->SummaryGrid->Cells(k + 1, 0), name) << k;
            total += status.category_status[k].num_events;
        }
        EXPECT_EQ(w->TotalEventsLabel->Caption(), QString::number(total));
        EXPECT_EQ(w->ElapsedTimeLabel->Caption(), QString::number(status.elapsed_time) + " sec");
        EXPECT_EQ(Items(w->EventFilterCB), filter);
        EXPECT_EQ(w->NumEntriesLabel->Caption(), QString::number(count));
        size_t current = 0;
        for (size_t i = 0; i < count; ++i)
            current += records[i][0] == 0;
        ASSERT_EQ(w->EventFilterCB->ItemIndex(), 2);
        EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), QString::number(current));
        EXPECT_EQ(w->EventListGrid->RowCount(), int(current) + 1);
        for (const QString& cell : Column(w->EventListGrid, 1).mid(1))
            EXPECT_TRUE(filter.mid(3).contains(cell)) << cell.toStdString();

        const std::string saved = dir.File("saved.tst");
        dialogs.fileAnswers.push_back(QString::fromStdString(saved));
        ASSERT_TRUE(ClickMenu(w->SaveData1));
        Kvan loaded;
        loaded.LoadTestData(saved);
        SCOPED_TRACE("saved");
        expectTest(loaded);
    }

    void LoadB() {
        dialogs.fileAnswers.push_back(QString::fromStdString(FileB()));
        ASSERT_TRUE(ClickMenu(w->LoadData1));
        ASSERT_EQ(w->NumEntriesLabel->Caption(), "3");
        ASSERT_EQ(w->EventSummaryGrid->Cells(1, 2), "Alpha");
    }

    // Connected while the device runs a test, its log read.
    void ConnectedWithTheDevicesLog() {
        ShowConnected();
        Data().mf304.SetRequest(0);
        Data().mf304.Execute();
        sim.device->Advance(30000);
        ASSERT_TRUE(Click(w->UpdateButton));
        ReadLog();
        ASSERT_GT(w->NumEntriesLabel->Caption().toInt(), 0);
        dialogs.Clear();
    }

    // Category 1 renamed in the test configuration dialog and kept with OK.
    void RenameFirstCategory(const QString& name) {
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
            forms11::TTestConfigDlg* d = forms11::TestConfigDlg;
            ClickCell(d->ConfigStringGrid, 1, 1);
            Enter(d->DescriptionEdit, name);
            Click(d->UpdateButton);
            Click(d->OKBtn);
        });
        ASSERT_TRUE(forms11::TestConfigDlg->IsModified());
    }

    // What the pages show of the test held.
    QStringList Shown() {
        QStringList shown;
        for (int row = 1; row <= 17; ++row)
            shown << Row(w->EventSummaryGrid, row);
        shown << Items(w->EventFilterCB) << Column(w->EventListGrid, 1) << Row(w->SummaryGrid, 0)
              << w->NumEntriesLabel->Caption() << w->TotalEventsLabel->Caption()
              << w->ElapsedTimeLabel->Caption() << Panel(2);
        return shown;
    }
};

const char kStatusQuestion[] = "You have unsaved changes.  Do you want to discard and read the status?";
const char kEventsQuestion[] = "You have unsaved changes.  Do you want to discard and read events?";
const char kDropQuestion[] =
    "Local test configurations have not been saved or written to the device. \nIgnore these changes and "
    "read the device's configuration?";

class HeldTestStateStepTest : public HeldTestStateTest, public ::testing::WithParamInterface<Step> {
protected:
    // A second device, served over TCP.
    std::shared_ptr<sim::SimDevice> other;
    std::unique_ptr<sim::TcpServer> otherServer;
};

// Each step that brings part of the device's test, or of another one on a new link, brings the
// rest of it too, or an empty log until the next Read; an Update afterwards keeps it so.
TEST_P(HeldTestStateStepTest, WhatIsShownAndSavedIsOneTest) {
    ShowConnected();
    Data().mf304.SetRequest(0);
    Data().mf304.Execute();
    sim.device->Advance(30000);
    ReadLog();
    ASSERT_GT(w->NumEntriesLabel->Caption().toInt(), 0);
    dialogs.Clear();

    sim::SimDevice* device = sim.device.get();
    bool withLog = false;
    switch (GetParam()) {
        case Step::LoadThenUpdate:
            LoadB();
            ASSERT_TRUE(Click(w->UpdateButton));
            break;
        case Step::LoadThenRead:
            LoadB();
            ReadLog();
            withLog = true;
            break;
        case Step::LoadThenTestControlCancel:
            LoadB();
            OpenDialog(w->TestMenu, QStringLiteral("TControlDlg"),
                       [](TForm*) { Click(kestrivane11::ControlDlg->CancelBtn); });
            break;
        case Step::LoadThenTestControlStopAndStart:
            LoadB();
            OpenDialog(w->TestMenu, QStringLiteral("TControlDlg"), [&](TForm*) {
                Click(kestrivane11::ControlDlg->TestButton);
                ASSERT_FALSE(sim.device->IsTestRunning());
                Click(kestrivane11::ControlDlg->TestButton);
                ASSERT_TRUE(sim.device->IsTestRunning());
                Click(kestrivane11::ControlDlg->OKBtn);
            });
            break;
        case Step::ReconnectToAnotherDevice: {
            ASSERT_TRUE(Click(w->ConnectButton));
            sim::SimConfig config;
            config.categoryNames = {"Boot", "Idle", "Burst"};
            other = std::make_shared<sim::SimDevice>(config);
            ASSERT_TRUE(other->Poke(2352, offsetof(TestConfig, num_event_types), {3}));
            RestartTest(other, 20000);
            otherServer = std::make_unique<sim::TcpServer>(*other, 0);
            std::string error;
            ASSERT_TRUE(otherServer->Start(&error)) << error;
            w->SetSocketPort(otherServer->Port());
            ConnectWith(2, QStringLiteral("127.0.0.1"));
            device = other.get();
            break;
        }
        case Step::ReconnectAfterAnotherProgramRestartedTheTest:
            ASSERT_TRUE(Click(w->ConnectButton));
            RestartTest(sim.device, 20000);
            ConnectWith(0);
            break;
    }
    ASSERT_EQ(w->Connected, 1);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    {
        SCOPED_TRACE("after the step");
        ExpectTheTestOf(*device, withLog);
    }
    ASSERT_TRUE(Click(w->UpdateButton));
    {
        SCOPED_TRACE("after an Update");
        ExpectTheTestOf(*device, withLog);
    }
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    ASSERT_TRUE(Click(w->ConnectButton));
}

std::string StepName(const ::testing::TestParamInfo<Step>& info) {
    static const char* const kNames[] = {"LoadThenUpdate",
                                         "LoadThenRead",
                                         "LoadThenTestControlCancel",
                                         "LoadThenTestControlStopAndStart",
                                         "ReconnectToAnotherDevice",
                                         "ReconnectAfterAnotherProgramRestartedTheTest"};
    return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Steps, HeldTestStateStepTest,
                         ::testing::Values(Step::LoadThenUpdate, Step::LoadThenRead,
                                           Step::LoadThenTestControlCancel,
                                           Step::LoadThenTestControlStopAndStart,
                                           Step::ReconnectToAnotherDevice,
                                           Step::ReconnectAfterAnotherProgramRestartedTheTest),
                         StepName);

// Over a loaded file, Read and Control > Test read the device's status first: when the device
// refuses it, that is said once, no log is read and no dialog opens, the link stays, and the file
// stays held and shown whole: the device's configuration, read just before, gives way to it again.
TEST_F(HeldTestStateTest, AStatusTheDeviceRefusesOverALoadedFileEndsReadAndTestControl) {
    ShowConnected();
    struct Case {
        const char* name;
        std::function<void()> command;
    } cases[] = {
        {"Read", [&] { ReadLog(); }},
        {"Control > Test", [&] { ASSERT_TRUE(ClickMenu(w->TestMenu)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadB();
        dialogs.Clear();
        sim.device->ClearTrace();
        sim.device->InjectFault(
            sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 0x05, 0, sim::Match::Read, 2350});
        c.command();
        EXPECT_EQ(dialogs.Texts(), QStringList{"Status Read Failed"});
        EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
        EXPECT_EQ(w->Connected, 1);
        EXPECT_TRUE(w->ReadEventsButton->Enabled());
        Kvan file;
        file.LoadTestData(dir.File("b.tst"));
        EXPECT_EQ(Images(*w->Device), Images(file));
        EXPECT_EQ(w->NumEntriesLabel->Caption(), "3");
        EXPECT_EQ(w->EventSummaryGrid->Cells(1, 2), "Alpha");
        EXPECT_EQ(w->EventSummaryGrid->Cells(1, 4), "");
        EXPECT_EQ(Items(w->EventFilterCB).mid(3), (QStringList{"Uncategorized", "Alpha", "Beta"}));
        EXPECT_EQ(w->SummaryGrid->Cells(2, 0), "Alpha");
        EXPECT_TRUE(w->Held().ConfigToBeRead());
    }
}

// Over another test's configuration kept with the user's edits (Load Data of test B, then an edit in
// the test configuration dialog, or in the showing of Load Config), every command that needs the
// device's status asks first, in Update's words or Read's: Cancel reads nothing and changes nothing
// held (B's status and log beside the edited configuration, on the pages and in what Save Data
// writes), and the next command asks again. OK reads the device's configuration, then its status
// (Control > Test once: its dialog acts on the status the window read), and the device's test is
// held whole.
TEST_F(HeldTestStateTest, OverAnotherTestsEditedConfigurationEachCommandAsksAndCancelReadsNothing) {
    ConnectedWithTheDevicesLog();
    // B's configuration, its first category renamed and its second gone.
    Kvan b;
    b.LoadTestData(FileB());
    WriteFixedText(b.GetData()->mt305.Image().description[0], "Loaded");
    b.GetData()->mt304.Image().num_event_types = 1;
    const std::string cfg = dir.File("b edited.cfg");
    b.SaveConfig(cfg, false);

    struct Edit {
        const char* name;
        std::function<void()> make;
        const char* shown;  // the first category's name afterwards
    } edits[] = {
        {"an edit in the dialog", [&] { RenameFirstCategory(QStringLiteral("Edited")); }, "Edited"},
        {"Load Config, with an edit",
         [&] {
             ExpectModal(QStringLiteral("TTestConfigDlg"), [](TForm*) {
                 forms11::TTestConfigDlg* d = forms11::TestConfigDlg;
                 Type(d->FilterEdit, QStringLiteral("77"));
                 Click(d->OKBtn);
             });
             dialogs.fileAnswers.push_back(QString::fromStdString(cfg));
             ASSERT_TRUE(ClickMenu(w->LoadConfig1));
             ASSERT_TRUE(ModalsDone());
         },
         "Loaded"},
    };
    struct Command {
        const char* name;
        const char* title;
        const char* question;
        std::function<void(bool agreed)> run;
        bool readsLog;
    } commands[] = {
        {"Update", "Read Status?", kStatusQuestion, [&](bool) { ASSERT_TRUE(Click(w->UpdateButton)); },
         false},
        {"Read", "Read Events?", kEventsQuestion,
         [&](bool agreed) {
             if (agreed) {
                 ReadLog();
             } else {
                 ASSERT_TRUE(Click(w->ReadEventsButton));
                 EXPECT_EQ(w->LogThread, nullptr);
             }
         },
         true},
        {"Control > Test", "Read Status?", kStatusQuestion,
         [&](bool agreed) {
             if (!agreed) {
                 ASSERT_TRUE(ClickMenu(w->TestMenu));  // no dialog opens
                 return;
             }
             OpenDialog(w->TestMenu, QStringLiteral("TControlDlg"), [&](TForm*) {
                 // It acts on the status just read, without reading it again.
                 EXPECT_EQ(sim.Requests().size(), 3u);
                 EXPECT_TRUE(kestrivane11::ControlDlg->TestButton->Enabled());
                 EXPECT_EQ(kestrivane11::ControlDlg->TestButton->Caption(), "Stop Test");
                 Click(kestrivane11::ControlDlg->CancelBtn);
             });
         },
         false},
    };
    for (const Edit& edit : edits) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(edit.name) + ", " + command.name);
            LoadB();
            edit.make();
            ASSERT_EQ(w->EventSummaryGrid->Cells(1, 2), edit.shown);
            ASSERT_TRUE(w->Held().ConfigToBeRead());
            ASSERT_TRUE(w->Held().ConfigEdited());
            const std::vector<uint8_t> held = Images(*w->Device);
            const QStringList shown = Shown();
            const bool modified = forms11::TestConfigDlg->IsModified();
            dialogs.Clear();
            sim.device->ClearTrace();

            command.run(false);
            command.run(false);
            ASSERT_EQ(dialogs.boxes.size(), 2u) << dialogs.Texts().join("|").toStdString();
            for (const auto& box : dialogs.boxes) {
                EXPECT_EQ(box.caption, command.title);
                EXPECT_EQ(box.text, command.question);
                EXPECT_EQ(box.flags, MB_OKCANCEL);
            }
            EXPECT_TRUE(sim.Requests().empty());
            EXPECT_EQ(Images(*w->Device), held);
            EXPECT_EQ(Shown(), shown);
            EXPECT_EQ(forms11::TestConfigDlg->IsModified(), modified);
            EXPECT_TRUE(w->Held().ConfigToBeRead());
            EXPECT_TRUE(w->Held().ConfigEdited());
            ExpectSavedAsHeld();

            dialogs.Clear();
            dialogs.answers.push_back(IDOK);
            command.run(true);
            EXPECT_EQ(dialogs.Texts(), QStringList{command.question});
            std::vector<std::string> requests = sim.Requests();
            ASSERT_GE(requests.size(), 3u);
            if (!command.readsLog) {
                EXPECT_EQ(requests.size(), 3u);
            }
            requests.resize(3);
            EXPECT_EQ(requests, (std::vector<std::string>{"read 2352", "read 2353", "read 2350"}));
            EXPECT_FALSE(w->Held().ConfigToBeRead());
            EXPECT_FALSE(w->Held().ConfigEdited());
            dialogs.Clear();
            ExpectTheTestOf(*sim.device, command.readsLog);
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        }
    }
}

// The test configuration dialog's Read is the user asking for the device: over a test that is not
// the device's current one (a loaded file, or what was read over a link since closed) it brings the
// device's test whole, its configuration, its status and an empty log until the next Read; over the
// device's current test it reads the configuration alone. A status that cannot be read is said once
// and leaves the test held whole, the edits given up for the read and their mark included.
TEST_F(HeldTestStateTest, TheEditorsReadBringsTheDevicesTestWhole) {
    ConnectedWithTheDevicesLog();
    const std::vector<std::string> configOnly = {"read 2352", "read 2353"};
    const std::vector<std::string> wholeTest = {"read 2352", "read 2353", "read 2350"};
    struct Case {
        const char* name;
        std::function<void()> hold;
        bool asks;  // the dialog holds edits to give up
        std::vector<std::string> requests;
        bool withLog;
    } cases[] = {
        {"the device's current test", [] {}, false, configOnly, true},
        {"a loaded file", [&] { LoadB(); }, false, wholeTest, false},
        {"a link since closed",
         [&] {
             ReadLog();
             ASSERT_TRUE(Click(w->ConnectButton));
             RenameFirstCategory(QStringLiteral("Edited"));
             sim.device->Advance(5000);
             ConnectWith(0);  // "Read Status?": Cancel keeps the edits, and the test read before
             ASSERT_EQ(dialogs.Texts(), QStringList{kStatusQuestion});
         },
         true, wholeTest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        dialogs.Clear();
        sim.device->ClearTrace();
        if (c.asks)
            dialogs.answers.push_back(IDOK);
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [](TForm*) {
            Click(forms11::TestConfigDlg->ReadButton);
            Click(forms11::TestConfigDlg->OKBtn);
        });
        EXPECT_EQ(dialogs.Texts(), c.asks ? QStringList{kDropQuestion} : QStringList{});
        EXPECT_EQ(sim.Requests(), c.requests);
        EXPECT_FALSE(forms11::TestConfigDlg->IsModified());
        dialogs.Clear();
        ExpectTheTestOf(*sim.device, c.withLog);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    }

    SCOPED_TRACE("the status refused");
    LoadB();
    RenameFirstCategory(QStringLiteral("Edited"));
    const std::vector<uint8_t> held = Images(*w->Device);
    const QStringList shown = Shown();
    dialogs.Clear();
    sim.device->ClearTrace();
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 0x05, 0, sim::Match::Read, 2350});
    dialogs.answers.push_back(IDOK);
    OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [](TForm*) {
        forms11::TTestConfigDlg* d = forms11::TestConfigDlg;
        Click(d->ReadButton);
        EXPECT_EQ(d->ConfigStringGrid->Cells(1, 1), "Edited");
        EXPECT_TRUE(d->IsModified());
        Click(d->OKBtn);
    });
    EXPECT_EQ(dialogs.Texts(), (QStringList{kDropQuestion, "Status Read Failed"}));
    EXPECT_EQ(sim.Requests(), wholeTest);
    EXPECT_EQ(w->Connected, 1);
    EXPECT_EQ(Images(*w->Device), held);
    EXPECT_EQ(Shown(), shown);
    EXPECT_TRUE(forms11::TestConfigDlg->IsModified());
    EXPECT_TRUE(w->Held().ConfigToBeRead());
    EXPECT_FALSE(w->Held().StatusIsDevices());
}

// A command whose question was open when the link went (found gone by something else meanwhile)
// tries nothing on it once answered: no request, no failure told again.
TEST_F(HeldTestStateTest, ACommandWhoseQuestionOutlivedTheLinkTriesNothing) {
    ShowConnected();
    const struct {
        const char* name;
        std::function<void()> run;
    } commands[] = {
        {"Update", [&] { ASSERT_TRUE(Click(w->UpdateButton)); }},
        {"Read", [&] { ASSERT_TRUE(Click(w->ReadEventsButton)); }},
        {"Control > Test", [&] { ASSERT_TRUE(ClickMenu(w->TestMenu)); }},
        {"the dialog's Read",
         [&] {
             OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [](TForm*) {
                 Click(forms11::TestConfigDlg->ReadButton);
                 Click(forms11::TestConfigDlg->OKBtn);
             });
         }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        if (w->Connected != 1)
            ConnectWith(0);  // "Read Status?" over the edits: Cancel
        ASSERT_EQ(w->Connected, 1);
        if (forms11::TestConfigDlg->IsModified())
            dialogs.answers.push_back(IDOK);  // Load Data drops the edits
        LoadB();
        RenameFirstCategory(QStringLiteral("Edited"));
        dialogs.Clear();
        sim.device->ClearTrace();
        dialogs.answers.push_back(IDOK);
        dialogs.whileOpen = [&] { w->OnLinkLost(); };
        command.run();
        dialogs.whileOpen = nullptr;
        EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(w->Connected, 0);
        EXPECT_TRUE(sim.Requests().empty());
        EXPECT_EQ(w->LogThread, nullptr);
        EXPECT_TRUE(forms11::TestConfigDlg->IsModified());
    }
}

}  // namespace
