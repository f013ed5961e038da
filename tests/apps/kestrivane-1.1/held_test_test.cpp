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

class HeldTestTest : public Main11Test {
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
        WriteFixedText(d.mt305.Image().description[0], "Alpha");
        WriteFixedText(d.mt305.Image().description[1], "Beta");
        d.mt303.Resize(3);
        for (uint32_t i = 0; i < 3; ++i) {
            EventRecord& r = d.mt303.Record(i);
            r = EventRecord{};
            r.category = uint8_t(i % 3);
            r.time = 10 * (i + 1);
            r.duration = 300;
            r.consumption = 500;
        }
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
};

class HeldTestStepTest : public HeldTestTest, public ::testing::WithParamInterface<Step> {
protected:
    // A second device, served over TCP.
    std::shared_ptr<sim::SimDevice> other;
    std::unique_ptr<sim::TcpServer> otherServer;
};

// Each step that brings part of the device's test, or of another one on a new link, brings the
// rest of it too, or an empty log until the next Read; an Update afterwards keeps it so.
TEST_P(HeldTestStepTest, WhatIsShownAndSavedIsOneTest) {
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

INSTANTIATE_TEST_SUITE_P(Steps, HeldTestStepTest,
                         ::testing::Values(Step::LoadThenUpdate, Step::LoadThenRead,
                                           Step::LoadThenTestControlCancel,
                                           Step::LoadThenTestControlStopAndStart,
                                           Step::ReconnectToAnotherDevice,
                                           Step::ReconnectAfterAnotherProgramRestartedTheTest),
                         StepName);

// Over a loaded file, Read and Control > Test read the device's status first: when the device
// refuses it, that is said once, no log is read and no dialog opens, the link stays, and the file
// stays held and shown whole: the device's configuration, read just before, gives way to it again.
TEST_F(HeldTestTest, AStatusTheDeviceRefusesOverALoadedFileEndsReadAndTestControl) {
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
        EXPECT_EQ(w->ConfigTablesStale, 1);
    }
}

}  // namespace
