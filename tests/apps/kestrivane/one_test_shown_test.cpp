// What the pages show, and what Save Data writes, is one test's status, configuration and log,
// whatever order the commands that bring them come in: the device's (a Remote test with the
// device's four categories and its events), a loaded file's, or the PC's. Each scenario runs its
// steps on a fresh window and device and, after each step, checks where every part of the held test
// comes from and that the Status and Events pages show exactly that.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "event_page.h"
#include "extended_tab_widget.h"
#include "kvan/test_data_file.h"
#include "sim/transports.h"
#include "sim/types.h"
#include "support/interface_sim.h"
#include "support/window_input.h"
#include "typed_text.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;
using kestrivane::MainWindow;

constexpr uint64_t kFileConsumption = 987654321;  // nA·s, the files' status
constexpr uint32_t kFileRecords = 146;

// Where a part of the held test comes from.
enum class From { Nothing, Device, File, Other };

const char* Name(From f) {
    switch (f) {
        case From::Nothing:
            return "nothing";
        case From::Device:
            return "device";
        case From::File:
            return "file";
        default:
            return "other";
    }
}

struct Held {
    From status, config, log;
    bool operator==(const Held& o) const { return status == o.status && config == o.config && log == o.log; }
};

std::ostream& operator<<(std::ostream& out, const Held& h) {
    return out << "status " << Name(h.status) << ", configuration " << Name(h.config) << ", log "
               << Name(h.log);
}

// A test data file of another test: three categories of its own names, its own status and log;
// `pcProcessing` marks it as a PC test's.
void WriteOtherTest(const std::string& path, bool pcProcessing) {
    Kvan kvan;
    KvanData& data = *kvan.GetData();
    TestStatus& status = data.mt302.Image();
    status.total_consumption = kFileConsumption;
    status.elapsed_time = 7200;
    status.start_time = 2000;
    status.flags = pcProcessing ? kStatusFromPcProcessing : 0;
    for (int k = 0; k <= 3; ++k)
        status.category_status[k].num_events = uint32_t(7 * (k + 1));
    data.mt304.Image().num_event_types = 3;
    data.mt304.Image().current_threshold = 30000;  // nA, a configuration the device takes
    data.mt304.Image().current_threshold_low = 15000;
    for (int k = 0; k < 3; ++k)
        WriteFixedText(data.mt305.Image().description[k], "Alpha burst " + std::to_string(k + 28));
    data.mt303.Allocate(kFileRecords);
    for (uint32_t i = 0; i < kFileRecords; ++i) {
        EventRecord record{};
        record.type = kRecordCurrentEvent;
        record.category = uint8_t(i % 4);
        record.time = i * 10;
        record.duration = 1500;
        record.consumption = 2000;
        data.mt303.Append(record);
    }
    kvan.SaveTestData(path, false);
}

template <typename T>
bool SameBytes(const T& image, const std::vector<uint8_t>& table) {
    return table.size() == sizeof image && std::memcmp(&image, table.data(), sizeof image) == 0;
}

Held Classify(const KvanData& data, sim::SimDevice& device) {
    Held held{From::Other, From::Other, From::Other};
    const TestStatus& status = data.mt302.Image();
    const TestStatus none{};
    if (std::memcmp(&status, &none, sizeof status) == 0)
        held.status = From::Nothing;
    else if (SameBytes(status, device.TableBytes(sim::kMT302)))
        held.status = From::Device;
    else if (status.total_consumption == kFileConsumption)
        held.status = From::File;

    if (SameBytes(data.mt304.Image(), device.TableBytes(sim::kMT304)) &&
        SameBytes(data.mt305.Image(), device.TableBytes(sim::kMT305)))
        held.config = From::Device;
    else if (ReadFixedText(data.mt305.Image().description[0]) == "Alpha burst 28")
        held.config = From::File;

    const cMT303& log = data.mt303;
    const auto deviceLog = device.LogRecords();
    bool same = log.GetCount() == deviceLog.size() && !deviceLog.empty();
    for (uint32_t i = 0; same && i < log.GetCount(); ++i)
        same = std::memcmp(&log.Record(i), deviceLog[i].data(), sizeof(EventRecord)) == 0;
    if (log.GetCount() == 0)
        held.log = From::Nothing;
    else if (same)
        held.log = From::Device;
    else if (log.GetCount() == kFileRecords && log.Record(0).duration == 1500)
        held.log = From::File;
    return held;
}

class OneTestShownTest : public AppTest {
protected:
    // The pages show the held test: the Status page its status (events counted over its
    // configuration's categories), the Events page its log and a filter of its categories.
    void ExpectPagesShowTheHeldTest(MainWindow& window) {
        Kvan& kvan = *window.GetKvan();
        const KvanData& data = *kvan.GetData();
        kestrivane::Status* status = window.GetStatusPage();
        const TestStatus& held = data.mt302.Image();
        const TestStatus none{};
        if (std::memcmp(&held, &none, sizeof held) == 0) {
            EXPECT_FALSE(status->SummaryModel()->IsValid());
        } else {
            EXPECT_TRUE(status->SummaryModel()->IsValid());
            EXPECT_EQ(std::memcmp(&status->SummaryModel()->GetStatus(), &held, sizeof held), 0);
        }
        uint64_t recorded = 0;
        for (int k = 0; k <= UsedCategories(data.mt304.Image()); ++k)
            recorded += held.category_status[k].num_events;
        EXPECT_EQ(status->GetForm().eventsRecordedValueLabel->text().trimmed(), QString::number(recorded));

        const kestrivane::EventPage::Form& events = window.GetEventPage()->GetForm();
        QStringList filter{"Show Scheduled Events", "Show All Current Events", "Uncategorized"};
        for (int k = 1; k <= UsedCategories(data.mt304.Image()); ++k) {
            const std::string name = ReadFixedText(data.mt305.Image().description[k - 1]);
            if (!name.empty())
                filter << QString::fromStdString(name);
        }
        QStringList shown;
        for (int i = 0; i < events.logFilterCB->count(); ++i)
            shown << events.logFilterCB->itemText(i);
        EXPECT_EQ(shown, filter);
        EXPECT_EQ(events.numTotalEntriesLabel->text(), QString::number(data.mt303.GetCount()));
        EXPECT_EQ(kvan.GetLogData().Current().size() + kvan.GetLogData().Scheduled().size() +
                      kvan.GetLogData().Triggered().size(),
                  data.mt303.GetCount());
    }
};

struct Step {
    const char* what;
    std::function<void()> act;
    Held held;          // what the window holds afterwards
    QStringList boxes;  // the message boxes shown on the way
};

TEST_F(OneTestShownTest, EveryCommandBringsOrClearsTheRestOfItsTest) {
    const std::string remoteFile = m_dir.File("other-remote.tst");
    const std::string pcFile = m_dir.File("other-pc.tst");
    WriteOtherTest(remoteFile, false);
    WriteOtherTest(pcFile, true);
    const Held fileHeld{From::File, From::File, From::File};
    const Held deviceWithoutLog{From::Device, From::Device, From::Nothing};
    const Held wholeDevice{From::Device, From::Device, From::Device};

    std::unique_ptr<SimHarness> sim;
    std::unique_ptr<MainWindow> window;
    auto connect = [&] {
        apptest::ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    };
    auto disconnect = [&] { window->GetConnection()->ConnectButton()->click(); };
    auto load = [&](const std::string& path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        window->GetForm().actionLoad_Data->trigger();
    };
    auto update = [&] { window->GetStatusPage()->GetForm().updatePushButton->click(); };
    auto read = [&] { window->GetEventPage()->GetForm().readEventsPushButton->click(); };
    auto readConfig = [&] { window->GetConfigPage()->Editor()->GetForm().readPushButton->click(); };
    auto failStatusRead = [&] {
        sim->device->InjectFault(
            sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, sim::kMT302});
    };
    // An edit of the configuration held, not written; then Update answered No at "Read Config?":
    // nothing is read from the device, and the question comes at every Update.
    auto editThenUpdateNo = [&] {
        const kyapp::ConfigEditor::Form& editor = window->GetConfigPage()->Editor()->GetForm();
        QTest::keyClick(editor.testDescriptionLineEdit, Qt::Key_X);
        ASSERT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
        for (int asked = 1; asked <= 2; ++asked) {
            sim->device->ClearTrace();
            dialogs.messageAnswers.push_back(QMessageBox::No);
            update();
            ASSERT_EQ(dialogs.messages.size(), size_t(asked));
            EXPECT_EQ(dialogs.messages.back().title, "Read Config?");
            EXPECT_TRUE(sim->Requests().empty());
        }
        EXPECT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
    };
    // Connects in Remote Processing, starts a test on the device and lets it record its events.
    auto deviceTest = [&] {
        connect();
        dialogs.messageAnswers.push_back(QMessageBox::Yes);
        window->GetStatusPage()->GetForm().controlPushButton->click();
        ASSERT_TRUE(sim->device->IsTestRunning()) << dialogs.MessageTexts().join("|").toStdString();
        sim->device->Advance(30000);
        ASSERT_GT(sim->device->LogRecords().size(), 10u);
        update();  // the status of now
    };
    // Another program sends the device these start (0) and stop (1) requests, and the test then
    // records other events.
    auto elsewhere = [&](std::vector<uint8_t> requests) {
        Kvan other;
        other.ConnectLink(std::make_unique<InterfaceSim>(sim->device));
        other.GetProtocol()->Open();
        for (uint8_t running : requests) {
            other.GetData()->mf304.SetRequest(running);
            other.GetData()->mf304.Execute();
        }
        other.GetProtocol()->Close();
        sim->device->Advance(20000);
    };
    // A PC Processing test on the window's engine: a fresh status and a log of its own.
    auto pcTest = [&] {
        window->GetPcAction()->trigger();
        connect();
        window->GetKvan()->SetTestDirectory(m_dir.Path());
        dialogs.messageAnswers.push_back(QMessageBox::Yes);  // the device's configuration
        window->GetStatusPage()->GetForm().controlPushButton->click();
        ASSERT_TRUE(engine_->running);
        // What the engine does: its own log and status in the facade, the status published.
        KvanData& data = *window->GetKvan()->GetData();
        data.mt303.Allocate(3);
        for (uint32_t i = 0; i < 3; ++i) {
            EventRecord r{};
            r.type = kRecordCurrentEvent;
            r.category = 1;
            r.time = i;
            r.duration = 4321;
            data.mt303.Append(r);
        }
        TestStatus status{};
        status.total_consumption = 5555;
        status.elapsed_time = 3;
        status.category_status[1].num_events = 3;
        data.mt302.Image() = status;
        engine_->PublishFromThread(status);
        ASSERT_TRUE(WaitFor(
            [&] { return window->GetStatusPage()->SummaryModel()->GetStatus().total_consumption == 5555; }));
        emit engine_->UpdateEvents();
        ASSERT_TRUE(
            WaitFor([&] { return window->GetEventPage()->GetForm().numTotalEntriesLabel->text() == "3"; }));
        window->GetStatusPage()->GetForm().controlPushButton->click();  // Stop
    };

    struct Scenario {
        const char* name;
        std::vector<Step> steps;
    } scenarios[] = {
        {"a loaded file, then Update",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Update", update, deviceWithoutLog, {}}}},
        {"a loaded file, then Update with Auto Refresh",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Update",
           [&] {
               window->GetStatusPage()->GetForm().autoRefreshCheckBox->setChecked(true);
               update();
           },
           deviceWithoutLog,
           {}}}},
        {"a PC test's file loaded while connected, then a new Remote link",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data (PC)", [&] { load(pcFile); }, fileHeld, {}},
          {"Disconnect, Remote",
           [&] {
               disconnect();
               window->GetRemoteAction()->trigger();
           },
           fileHeld,
           {}},
          {"Connect", connect, deviceWithoutLog, {}}}},
        {"a loaded file, then Read",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Read", read, wholeDevice, {}},
          {"Update", update, wholeDevice, {}}}},
        {"a log read, then the link again after another program restarted the test",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Read", read, wholeDevice, {}},
          {"Disconnect", disconnect, wholeDevice, {}},
          {"restart elsewhere, Connect",
           [&] {
               elsewhere({1, 0});
               connect();
           },
           deviceWithoutLog,
           {}},
          {"Update", update, deviceWithoutLog, {}},
          {"Read", read, wholeDevice, {}}}},
        {"a PC test, then a Remote link",
         {{"a PC test", pcTest, {From::Other, From::Device, From::Other}, {}},
          {"Disconnect, Remote",
           [&] {
               disconnect();
               window->GetRemoteAction()->trigger();
           },
           {From::Other, From::Device, From::Other},
           {}},
          {"the device's test", deviceTest, deviceWithoutLog, {}}}},
        {"a Remote file loaded in PC Processing while connected, then Update",
         {{"PC Processing, connected, a test started elsewhere",
           [&] {
               elsewhere({0});
               window->GetPcAction()->trigger();
               connect();
           },
           {From::Nothing, From::Other, From::Nothing},
           {}},
          {"Load Data (Remote)",
           [&] {
               load(remoteFile);
               EXPECT_EQ(window->GetProcessingMode(), 0);
               EXPECT_TRUE(window->GetStatusPage()->GetForm().updatePushButton->isEnabled());
               EXPECT_TRUE(window->GetEventPage()->GetForm().readEventsPushButton->isEnabled());
           },
           fileHeld,
           {}},
          {"Update", update, {From::Device, From::Device, From::Nothing}, {}}}},
        {"a loaded file, then an Update whose status read fails",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Update",
           [&] {
               sim->device->InjectFault(
                   sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, sim::kMT302});
               update();
           },
           {From::Nothing, From::Device, From::Nothing},
           {"Status Read Failed"}}}},
        {"a loaded file, then an Update whose configuration read fails",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Update",
           [&] {
               sim->device->InjectFault(
                   sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, sim::kMT304});
               update();
           },
           fileHeld,
           {"*", "Status Read Failed"}}}},
        {"a loaded file, its configuration edited and kept by No at every Update",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"an edit, Update and No twice", editThenUpdateNo, fileHeld, {}}}},
        {"a loaded file, then the Config page's Read from Device",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Read from Device", readConfig, deviceWithoutLog, {}},
          {"Update", update, deviceWithoutLog, {}}}},
        {"a loaded file, its configuration edited, then Read from Device whose status read fails",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"an edit, Update and No twice", editThenUpdateNo, fileHeld, {}},
          {"Read from Device, Yes",
           [&] {
               failStatusRead();
               dialogs.messageAnswers.push_back(QMessageBox::Yes);
               readConfig();
               EXPECT_FALSE(window->GetConfigPage()->HasUnsavedChanges());
           },
           {From::Nothing, From::Device, From::Nothing},
           {"Status Read Failed"}}}},
        {"a loaded file, its configuration written to the device, an edit, then Update",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Write to Device",
           [&] { window->GetConfigPage()->Editor()->GetForm().writePushButton->click(); },
           {From::File, From::Device, From::File},
           {}},
          {"an edit, then Update, which asks nothing",
           [&] {
               QTest::keyClick(window->GetConfigPage()->Editor()->GetForm().testDescriptionLineEdit,
                               Qt::Key_X);
               update();
               EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
               EXPECT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
           },
           {From::Device, From::File, From::Nothing},  // the file's names, now the device's, edited
           {}}}},
        {"the device's whole test, then Read from Device, which reads the configuration alone",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Read", read, wholeDevice, {}},
          {"Read from Device",
           [&] {
               sim->device->ClearTrace();
               readConfig();
               EXPECT_EQ(sim->Requests(), (std::vector<std::string>{"read 2352", "read 2353"}));
           },
           wholeDevice,
           {}}}},
        {"a loaded file, then an Update with the device gone",
         {{"the device's test", deviceTest, deviceWithoutLog, {}},
          {"Load Data", [&] { load(remoteFile); }, fileHeld, {}},
          {"Update",
           [&] {
               sim->device->SetUsbRemoved(true);
               update();
               EXPECT_FALSE(window->GetConnection()->IsConnected());  // shown as lost
           },
           fileHeld,
           {"*", "Status Read Failed"}}}},
    };

    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        window.reset();
        sim.reset();
        sim = std::make_unique<SimHarness>();
        window = MakeWindow();
        window->show();
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(step.what);
            dialogs.Clear();
            step.act();
            if (::testing::Test::HasFatalFailure())
                return;
            // The failures told (not the questions answered on the way); the configuration read's
            // own failure box says what the device answered.
            QStringList boxes;
            for (const kyapp::MessageRequest& m : dialogs.messages)
                if (m.icon != QMessageBox::Question)
                    boxes << (step.boxes.value(boxes.size()) == "*" ? QStringLiteral("*") : m.text);
            EXPECT_EQ(boxes, step.boxes);
            EXPECT_EQ(Classify(*window->GetKvan()->GetData(), *sim->device), step.held);
            ExpectPagesShowTheHeldTest(*window);
        }
        // What Save Data writes is what is held.
        const QString path = QString::fromStdString(m_dir.File("saved.tst"));
        dialogs.fileAnswers.push_back(path);
        window->GetForm().actionSave_data->trigger();
        KvanData saved(nullptr);
        LoadTestData(saved, path.toStdString());
        EXPECT_EQ(Classify(saved, *sim->device), scenario.steps.back().held);
    }
    window.reset();
}

// Connected to device A, its log read, a category renamed on the Config page and not written,
// then a link to another device C that runs a test of its own: No at "Read Config?" reads nothing
// from C, and the window still holds A's test whole with the edit (the pages, Save Data); Start
// and Stop act on C's own state; every Update asks again. Read from Device then brings C's test:
// its configuration and status, and no log until the next Read.
TEST_F(OneTestShownTest, AnotherDevicesStatusIsNotShownBesideTheEditsKept) {
    SimHarness a;
    sim::SimConfig config;
    config.categoryNames = {"C first", "C second", "C third", "C fourth"};
    auto c = std::make_shared<sim::SimDevice>(config);
    sim::TcpServer tcp(*c, 0);
    std::string error;
    ASSERT_TRUE(tcp.Start(&error)) << error;
    std::unique_ptr<MainWindow> window = MakeWindow();
    window->show();
    const kestrivane::Status::Form& status = window->GetStatusPage()->GetForm();
    const kyapp::ConfigEditor::Form& editor = window->GetConfigPage()->Editor()->GetForm();
    const QString question =
        "You have unsaved changes.  Do you want to discard and read the device's config?";
    auto cReads = [&] {
        size_t reads = 0;
        for (const auto& e : c->Trace())
            reads += e.kind == sim::TraceKind::Read &&
                     (e.number == sim::kMT302 || e.number == sim::kMT304 || e.number == sim::kMT305);
        return reads;
    };

    // A's test, stopped, with its log.
    apptest::ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected());
    dialogs.messageAnswers = {QMessageBox::Yes};
    status.controlPushButton->click();
    a.device->Advance(30000);
    dialogs.messageAnswers = {QMessageBox::Yes};
    status.controlPushButton->click();
    ASSERT_FALSE(a.device->IsTestRunning());
    window->GetEventPage()->GetForm().readEventsPushButton->click();
    ASSERT_EQ(Classify(*window->GetKvan()->GetData(), *a.device),
              (Held{From::Device, From::Device, From::Device}));
    window->GetConfigPage()->Editor()->GetForm().tableView->setCurrentIndex(
        window->GetConfigPage()->Editor()->Model()->index(0, 0));
    TypeOver(editor.catDescriptionLineEdit, "Renamed");
    editor.updatePushButton->click();
    ASSERT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
    window->GetConnection()->ConnectButton()->click();  // Disconnect
    const KvanData& held = *window->GetKvan()->GetData();
    const TestStatus statusA = held.mt302.Image();

    // C runs a test of its own.
    {
        Kvan other;
        other.ConnectLink(std::make_unique<InterfaceSim>(c));
        other.GetProtocol()->Open();
        other.GetData()->mf304.SetRequest(0);
        other.GetData()->mf304.Execute();
        other.GetProtocol()->Close();
        c->Advance(20000);
    }
    dialogs.Clear();
    dialogs.messageAnswers = {QMessageBox::No};
    apptest::ConnectWith(*window, 2, "127.0.0.1", tcp.Port());
    ASSERT_TRUE(window->GetConnection()->IsConnected());
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{question});
    EXPECT_EQ(cReads(), 0u);
    EXPECT_EQ(std::memcmp(&held.mt302.Image(), &statusA, sizeof statusA), 0);
    EXPECT_EQ(Classify(held, *a.device), (Held{From::Device, From::Other, From::Device}));
    EXPECT_EQ(ReadFixedText(held.mt305.Image().description[0]), "Renamed");
    EXPECT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
    window->GetPageContainer()->setCurrentIndex(1);  // the Events page names the edited categories
    ExpectPagesShowTheHeldTest(*window);
    const QString path = QString::fromStdString(m_dir.File("kept.tst"));
    dialogs.fileAnswers.push_back(path);
    window->GetForm().actionSave_data->trigger();
    KvanData saved(nullptr);
    LoadTestData(saved, path.toStdString());
    EXPECT_EQ(Classify(saved, *a.device), (Held{From::Device, From::Other, From::Device}));
    EXPECT_EQ(ReadFixedText(saved.mt305.Image().description[0]), "Renamed");

    // The control shows A's "Stopped" until a click reads C's state: the click then shows that C
    // runs and asks nothing; Stop is offered for C's running test.
    dialogs.Clear();
    ASSERT_EQ(status.controlPushButton->text(), "Start Test");
    status.controlPushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(status.controlPushButton->text(), "Stop Test");
    EXPECT_EQ(status.runningLabel->text(), "Running");
    status.controlPushButton->click();  // answered No
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Confirm stopping the test?");
    EXPECT_TRUE(c->IsTestRunning());

    for (int update = 0; update < 2; ++update) {
        dialogs.Clear();
        c->ClearTrace();
        status.updatePushButton->click();  // answered No
        EXPECT_EQ(dialogs.MessageTexts(), QStringList{question});
        EXPECT_EQ(cReads(), 0u);
        EXPECT_EQ(std::memcmp(&held.mt302.Image(), &statusA, sizeof statusA), 0);
    }

    dialogs.Clear();
    dialogs.messageAnswers = {QMessageBox::Yes};
    editor.readPushButton->click();
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{question});
    EXPECT_EQ(Classify(held, *c), (Held{From::Device, From::Device, From::Nothing}));
    EXPECT_FALSE(window->GetConfigPage()->HasUnsavedChanges());
    ExpectPagesShowTheHeldTest(*window);
    window.reset();
}

}  // namespace

namespace startstop {

enum class State {
    DevicesTest,        // the device's test, its log read
    DevicesTestEdited,  // the same with an edit of its configuration, not written
    File,               // Load Data of another test's file, over the device's test
    FileEdited,         // the same with an edit
    EarlierEdited,      // device A's test with its log and an edit; Connect to B answered No
    AfterPcTest,        // a PC test, then Remote and a new link
};
enum class Answers { No, Yes, YesNo, YesRefused };
// What becomes of the start or stop sent: the device takes it, refuses it (as while another
// client streams from it), or takes it and its answer is damaged or lost on the way.
enum class Fault { None, Refused, Damaged, Lost };
const Held whole{From::Device, From::Device, From::Device};
const Held started{From::Device, From::Device, From::Nothing};
const Held edited{From::Device, From::Other, From::Device};
const Held fileHeld{From::File, From::File, From::File};
const Held fileEdited{From::File, From::File, From::File};  // an edit of its test description
const QStringList confirm{"Confirmation"};
const QStringList confirmRead{"Confirmation", "Read Config?"};
struct Cell {
    const char* name;
    State state;
    bool aRuns;  // the device of the held test runs a test when the command is given
    bool bRuns;  // device B runs one (EarlierEdited)
    Answers answers;
    QStringList questions;  // the titles of the questions asked
    QStringList failures;   // the failures told ("*": the device's own words)
    bool sent;              // the start or stop reached the device
    unsigned configReads;   // reads of the device's configuration: 1 where the command reads it, else 0
    Held held;              // against the device the command went to, else the held test's
    Fault fault = Fault::None;
};

const Cell kCells[] = {
    {"(a) Start, No", State::DevicesTest, false, false, Answers::No, confirm, {}, false, 0, whole},
    {"(a) Start, Yes", State::DevicesTest, false, false, Answers::Yes, confirm, {}, true, 1, started},
    {"(a) Start, Yes, configuration refused",
     State::DevicesTest,
     false,
     false,
     Answers::YesRefused,
     confirm,
     {"*"},
     true,
     1,
     started},
    {"(a) Stop, No", State::DevicesTest, true, false, Answers::No, confirm, {}, false, 0, whole},
    {"(a) Stop, Yes", State::DevicesTest, true, false, Answers::Yes, confirm, {}, true, 0, whole},
    {"(b) Start, No", State::DevicesTestEdited, false, false, Answers::No, confirm, {}, false, 0, edited},
    {"(b) Start, Yes, Yes",
     State::DevicesTestEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {},
     true,
     1,
     started},
    {"(b) Start, Yes, No",
     State::DevicesTestEdited,
     false,
     false,
     Answers::YesNo,
     confirmRead,
     {},
     true,
     0,
     {From::Device, From::Other, From::Nothing}},
    {"(b) Start, Yes, Yes refused",
     State::DevicesTestEdited,
     false,
     false,
     Answers::YesRefused,
     confirmRead,
     {"*"},
     true,
     1,
     {From::Device, From::Other, From::Nothing}},
    {"(b) Stop, Yes", State::DevicesTestEdited, true, false, Answers::Yes, confirm, {}, true, 0, edited},
    {"(c) Start, No", State::File, false, false, Answers::No, confirm, {}, false, 0, fileHeld},
    {"(c) Start, Yes", State::File, false, false, Answers::Yes, confirm, {}, true, 1, started},
    {"(c) Start, Yes, configuration refused",
     State::File,
     false,
     false,
     Answers::YesRefused,
     confirm,
     {"*", "Status Read Failed"},
     true,
     1,
     fileHeld},
    {"(c) Stop, Yes", State::File, true, false, Answers::Yes, confirm, {}, true, 1, started},
    {"(d) Start, No", State::FileEdited, false, false, Answers::No, confirm, {}, false, 0, fileEdited},
    {"(d) Start, Yes, No",
     State::FileEdited,
     false,
     false,
     Answers::YesNo,
     confirmRead,
     {},
     false,
     0,
     fileEdited},
    {"(d) Start, Yes, Yes", State::FileEdited, false, false, Answers::Yes, confirmRead, {}, true, 1, started},
    {"(d) Start, Yes, Yes refused",
     State::FileEdited,
     false,
     false,
     Answers::YesRefused,
     confirmRead,
     {"*"},
     false,
     1,
     fileEdited},
    {"(d) Stop, Yes, No",
     State::FileEdited,
     true,
     false,
     Answers::YesNo,
     confirmRead,
     {},
     false,
     0,
     fileEdited},
    {"(d) Stop, Yes, Yes", State::FileEdited, true, false, Answers::Yes, confirmRead, {}, true, 1, started},
    {"(e) Start, Yes, No",
     State::EarlierEdited,
     false,
     false,
     Answers::YesNo,
     confirmRead,
     {},
     false,
     0,
     edited},
    {"(e) Start, Yes, Yes",
     State::EarlierEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {},
     true,
     1,
     started},
    {"(e) Stop, Yes, No",
     State::EarlierEdited,
     true,
     true,
     Answers::YesNo,
     confirmRead,
     {},
     false,
     0,
     edited},
    {"(e) Stop with B stopped: the click shows B's state",
     State::EarlierEdited,
     true,
     false,
     Answers::Yes,
     {},
     {},
     false,
     0,
     edited},
    {"(f) Start, No", State::AfterPcTest, false, false, Answers::No, confirm, {}, false, 0, started},
    {"(f) Start, Yes", State::AfterPcTest, false, false, Answers::Yes, confirm, {}, true, 1, started},
    // The command fails: over another test's configuration replaced by the device's, the test
    // held is the device's all the same (its status read, the other test's log gone).
    {"(c) Start, Yes, the command refused",
     State::File,
     false,
     false,
     Answers::Yes,
     confirm,
     {"Error starting test"},
     true,
     0,
     fileHeld,
     Fault::Refused},
    {"(c) Start, Yes, the command damaged",
     State::File,
     false,
     false,
     Answers::Yes,
     confirm,
     {"Error starting test"},
     true,
     0,
     fileHeld,
     Fault::Damaged},
    {"(c) Start, Yes, the command lost",
     State::File,
     false,
     false,
     Answers::Yes,
     confirm,
     {"Error starting test"},
     true,
     0,
     fileHeld,
     Fault::Lost},
    {"(c) Stop, Yes, the command refused",
     State::File,
     true,
     false,
     Answers::Yes,
     confirm,
     {"Error stopping test"},
     true,
     0,
     fileHeld,
     Fault::Refused},
    {"(c) Stop, Yes, the command damaged",
     State::File,
     true,
     false,
     Answers::Yes,
     confirm,
     {"Error stopping test"},
     true,
     0,
     fileHeld,
     Fault::Damaged},
    {"(c) Stop, Yes, the command lost",
     State::File,
     true,
     false,
     Answers::Yes,
     confirm,
     {"Error stopping test"},
     true,
     0,
     fileHeld,
     Fault::Lost},
    {"(d) Start, Yes, Yes, the command refused",
     State::FileEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {"Error starting test"},
     true,
     1,
     started,
     Fault::Refused},
    {"(d) Start, Yes, Yes, the command damaged",
     State::FileEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {"Error starting test"},
     true,
     1,
     started,
     Fault::Damaged},
    {"(d) Start, Yes, Yes, the command lost",
     State::FileEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {"Error starting test"},
     true,
     1,
     started,
     Fault::Lost},
    {"(d) Stop, Yes, Yes, the command refused",
     State::FileEdited,
     true,
     false,
     Answers::Yes,
     confirmRead,
     {"Error stopping test"},
     true,
     1,
     started,
     Fault::Refused},
    {"(d) Stop, Yes, Yes, the command damaged",
     State::FileEdited,
     true,
     false,
     Answers::Yes,
     confirmRead,
     {"Error stopping test"},
     true,
     1,
     started,
     Fault::Damaged},
    {"(d) Stop, Yes, Yes, the command lost",
     State::FileEdited,
     true,
     false,
     Answers::Yes,
     confirmRead,
     {"Error stopping test"},
     true,
     1,
     started,
     Fault::Lost},
    {"(e) Start, Yes, Yes, the command refused",
     State::EarlierEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {"Error starting test"},
     true,
     1,
     started,
     Fault::Refused},
    {"(e) Start, Yes, Yes, the command damaged",
     State::EarlierEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {"Error starting test"},
     true,
     1,
     started,
     Fault::Damaged},
    {"(e) Start, Yes, Yes, the command lost",
     State::EarlierEdited,
     false,
     false,
     Answers::Yes,
     confirmRead,
     {"Error starting test"},
     true,
     1,
     started,
     Fault::Lost},
    {"(e) Stop, Yes, Yes, the command refused",
     State::EarlierEdited,
     true,
     true,
     Answers::Yes,
     confirmRead,
     {"Error stopping test"},
     true,
     1,
     started,
     Fault::Refused},
    {"(e) Stop, Yes, Yes, the command damaged",
     State::EarlierEdited,
     true,
     true,
     Answers::Yes,
     confirmRead,
     {"Error stopping test"},
     true,
     1,
     started,
     Fault::Damaged},
    {"(e) Stop, Yes, Yes, the command lost",
     State::EarlierEdited,
     true,
     true,
     Answers::Yes,
     confirmRead,
     {"Error stopping test"},
     true,
     1,
     started,
     Fault::Lost},
};

}  // namespace startstop

// Start Test and Stop Test from each starting state, with each answer to each question: afterwards
// the Status page's control shows what the device does (its caption is what a click does), the
// held test is one test's and Save Data writes it, the answer that keeps edits over another test's
// configuration sends nothing, and a start or stop empties no held log it does not replace.
class StartAndStopTest : public OneTestShownTest {
protected:
    void RunCells(std::initializer_list<startstop::State> states) {
        using namespace startstop;
        const std::string file = m_dir.File("other.tst");
        WriteOtherTest(file, false);
        for (const Cell& cell : kCells) {
            if (std::find(states.begin(), states.end(), cell.state) == states.end())
                continue;
            SCOPED_TRACE(cell.name);
            auto a = std::make_unique<SimHarness>();
            auto b = std::make_shared<sim::SimDevice>();
            sim::TcpServer tcp(*b, 0);
            std::string error;
            ASSERT_TRUE(tcp.Start(&error)) << error;
            std::unique_ptr<MainWindow> window = MakeWindow();
            window->show();
            const kestrivane::Status::Form& control = window->GetStatusPage()->GetForm();
            // The control button clicked as the window system delivers it, to the top-level window.
            auto click = [&](std::deque<QMessageBox::StandardButton> answers) {
                dialogs.messageAnswers = std::move(answers);
                QPushButton* button = control.controlPushButton;
                ASSERT_TRUE(button->isVisible() && button->isEnabled());
                kytest::ClickNow(button);
                dialogs.messageAnswers.clear();
            };
            auto connect = [&] {
                apptest::ConnectWith(*window, 0);
                ASSERT_TRUE(window->GetConnection()->IsConnected());
            };
            auto edit = [&] {
                QTest::keyClick(window->GetConfigPage()->Editor()->GetForm().testDescriptionLineEdit,
                                Qt::Key_X);
                ASSERT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
            };
            // A test of the window's on device A, running or stopped, its log read.
            auto devicesTest = [&](bool running) {
                connect();
                click({QMessageBox::Yes});
                a->device->Advance(30000);
                if (!running)
                    click({QMessageBox::Yes});
                ASSERT_EQ(a->device->IsTestRunning(), running);
                window->GetEventPage()->GetForm().readEventsPushButton->click();
                ASSERT_EQ(Classify(*window->GetKvan()->GetData(), *a->device), whole);
            };

            switch (cell.state) {
                case State::DevicesTest:
                case State::DevicesTestEdited:
                    devicesTest(cell.aRuns);
                    if (cell.state == State::DevicesTestEdited)
                        edit();
                    break;
                case State::File:
                case State::FileEdited:
                    devicesTest(cell.aRuns);
                    dialogs.fileAnswers.push_back(QString::fromStdString(file));
                    window->GetForm().actionLoad_Data->trigger();
                    if (cell.state == State::FileEdited)
                        edit();
                    break;
                case State::EarlierEdited:
                    devicesTest(cell.aRuns);
                    edit();
                    window->GetConnection()->ConnectButton()->click();  // Disconnect
                    {
                        // Another program's test on B, running or stopped: a status of its own.
                        Kvan other;
                        other.ConnectLink(std::make_unique<InterfaceSim>(b));
                        other.GetProtocol()->Open();
                        other.GetData()->mf304.SetRequest(0);
                        other.GetData()->mf304.Execute();
                        b->Advance(5000);
                        if (!cell.bRuns) {
                            other.GetData()->mf304.SetRequest(1);
                            other.GetData()->mf304.Execute();
                        }
                        other.GetProtocol()->Close();
                    }
                    dialogs.messageAnswers = {QMessageBox::No};
                    apptest::ConnectWith(*window, 2, "127.0.0.1", tcp.Port());
                    ASSERT_TRUE(window->GetConnection()->IsConnected());
                    break;
                case State::AfterPcTest: {
                    devicesTest(false);
                    window->GetConnection()->ConnectButton()->click();
                    window->GetPcAction()->trigger();
                    connect();
                    window->GetKvan()->SetTestDirectory(m_dir.Path());
                    click({QMessageBox::Yes});  // the device's configuration
                    ASSERT_TRUE(engine_->running);
                    click({});  // Stop
                    window->GetConnection()->ConnectButton()->click();
                    window->GetRemoteAction()->trigger();
                    connect();
                    break;
                }
            }
            if (HasFatalFailure())
                return;
            const bool toB = cell.state == State::EarlierEdited;
            sim::SimDevice& target = toB ? *b : *a->device;
            const bool targetRuns = toB ? cell.bRuns : cell.aRuns;
            ASSERT_EQ(target.IsTestRunning(), targetRuns);
            const Held before = Classify(*window->GetKvan()->GetData(), *a->device);

            target.ClearTrace();
            dialogs.Clear();
            if (cell.answers == Answers::YesRefused)
                target.InjectFault(
                    sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, sim::kMT304});
            const sim::FaultKind commandFault = cell.fault == Fault::Refused   ? sim::FaultKind::ProcResult
                                                : cell.fault == Fault::Damaged ? sim::FaultKind::WrongCrc
                                                : cell.fault == Fault::Lost    ? sim::FaultKind::NoReply
                                                                               : sim::FaultKind::None;
            if (commandFault != sim::FaultKind::None)
                target.InjectFault(sim::FaultSpec{commandFault, 1, 3, 0, sim::Match::Procedure, 2352});
            // A lost answer is waited for a second, not the program's four.
            if (cell.fault == Fault::Lost)
                window->GetKvan()->GetProtocol()->SetTimeout(1000);
            click(cell.answers == Answers::No ? std::deque<QMessageBox::StandardButton>{QMessageBox::No}
                  : cell.answers == Answers::YesNo
                      ? std::deque<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}
                      : std::deque<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::Yes});

            QStringList questions, failures;
            for (const kyapp::MessageRequest& m : dialogs.messages) {
                if (m.icon == QMessageBox::Question)
                    questions << m.title;
                else
                    failures << (cell.failures.value(failures.size()) == "*" ? QStringLiteral("*") : m.text);
            }
            EXPECT_EQ(questions, cell.questions);
            EXPECT_EQ(failures, cell.failures);
            size_t commands = 0, configReads = 0;
            for (const sim::TraceEntry& e : target.Trace()) {
                commands += e.kind == sim::TraceKind::Procedure && e.number == 2352;
                configReads += e.kind == sim::TraceKind::Read && e.number == sim::kMT304;
            }
            EXPECT_EQ(commands, cell.sent ? 1u : 0u);
            // The configuration a command runs under is read once where the cell reads it (before the
            // command over another test's with edits, else with the status after it), and not at all
            // after a stop over the device's own, where No kept the edits or no status is read.
            EXPECT_EQ(configReads, cell.configReads);
            ASSERT_TRUE(window->GetConnection()->IsConnected());
            // The control says what the device does, and its caption is what a click does.
            const bool running = target.IsTestRunning();
            const bool taken = cell.sent && cell.fault != Fault::Refused;
            EXPECT_EQ(running, taken ? !targetRuns : targetRuns);
            EXPECT_EQ(control.runningLabel->text(), running ? "Running" : "Stopped");
            EXPECT_EQ(control.controlPushButton->text(), running ? "Stop Test" : "Start Test");
            EXPECT_EQ(control.runningLED->IsOn(), running);

            sim::SimDevice& heldDevice = toB && !cell.sent ? *a->device : target;
            EXPECT_EQ(Classify(*window->GetKvan()->GetData(), heldDevice), cell.held) << "before: " << before;
            const bool edits = cell.state == State::DevicesTestEdited || cell.state == State::FileEdited ||
                               cell.state == State::EarlierEdited;
            EXPECT_EQ(window->GetConfigPage()->HasUnsavedChanges(),
                      edits && cell.held.config != From::Device);
            ExpectPagesShowTheHeldTest(*window);
            const QString path = QString::fromStdString(m_dir.File("saved.tst"));
            dialogs.fileAnswers.push_back(path);
            window->GetForm().actionSave_data->trigger();
            KvanData saved(nullptr);
            LoadTestData(saved, path.toStdString());
            EXPECT_EQ(Classify(saved, heldDevice), cell.held);
            window.reset();
        }
    }
};

TEST_F(StartAndStopTest, OverTheDevicesOwnTestWithAndWithoutEdits) {
    RunCells({startstop::State::DevicesTest, startstop::State::DevicesTestEdited});
}

TEST_F(StartAndStopTest, OverALoadedFile) {
    RunCells({startstop::State::File});
}

TEST_F(StartAndStopTest, OverALoadedFileWithEdits) {
    RunCells({startstop::State::FileEdited});
}

TEST_F(StartAndStopTest, OverAnEarlierLinksTestWithEditsAfterAConnectAnsweredNo) {
    RunCells({startstop::State::EarlierEdited});
}

TEST_F(StartAndStopTest, AfterAPcTest) {
    RunCells({startstop::State::AfterPcTest});
}

// Over a loaded file's configuration with edits, Yes at "Read Config?" replaces it with the
// device's, and then the start or stop fails and the status read after it fails too: both are
// said, the other test's status and log go, and the window is told of the failure once, so the
// link is checked once.
TEST_F(OneTestShownTest, ACommandAndTheStatusReadAfterItFailingAreToldOnce) {
    const std::string file = m_dir.File("other.tst");
    WriteOtherTest(file, false);
    using sim::FaultKind;
    const struct {
        const char* name;
        bool running;  // the device runs a test: Stop is offered
        FaultKind command, status;
        uint32_t statusParam;  // the status read's response code, where it is refused
        const char* said;
    } cases[] = {
        {"start refused, status refused", false, FaultKind::ProcResult, FaultKind::ResponseCode, 4,
         "Error starting test"},
        {"stop damaged, status damaged", true, FaultKind::WrongCrc, FaultKind::WrongCrc, 0,
         "Error stopping test"},
        {"start lost, status lost", false, FaultKind::NoReply, FaultKind::NoReply, 0, "Error starting test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimHarness sim;
        std::unique_ptr<MainWindow> window = MakeWindow();
        window->show();
        apptest::ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
        const kestrivane::Status::Form& control = window->GetStatusPage()->GetForm();
        if (c.running) {
            dialogs.messageAnswers = {QMessageBox::Yes};
            control.controlPushButton->click();
            ASSERT_TRUE(sim.device->IsTestRunning());
        }
        dialogs.fileAnswers.push_back(QString::fromStdString(file));
        window->GetForm().actionLoad_Data->trigger();
        QTest::keyClick(window->GetConfigPage()->Editor()->GetForm().testDescriptionLineEdit, Qt::Key_X);
        ASSERT_TRUE(window->GetConfigPage()->HasUnsavedChanges());
        ASSERT_EQ(Classify(*window->GetKvan()->GetData(), *sim.device),
                  (Held{From::File, From::File, From::File}));

        window->GetKvan()->GetProtocol()->SetTimeout(1000);  // a lost answer is waited for a second
        sim.device->InjectFault(sim::FaultSpec{c.command, 1, 3, 0, sim::Match::Procedure, 2352});
        sim.device->InjectFault(sim::FaultSpec{c.status, 1, c.statusParam, 0, sim::Match::Read, sim::kMT302});
        QSignalSpy told(window->GetStatusPage(), &kestrivane::Status::DeviceCommandFailed);
        dialogs.Clear();
        dialogs.messageAnswers = {QMessageBox::Yes, QMessageBox::Yes};  // Confirmation, Read Config?
        control.controlPushButton->click();

        QStringList questions, failures;
        for (const kyapp::MessageRequest& m : dialogs.messages)
            (m.icon == QMessageBox::Question ? questions : failures) << m.text;
        EXPECT_EQ(questions.size(), 2);
        EXPECT_EQ(failures, (QStringList{c.said, "Status Read Failed"}));
        EXPECT_EQ(told.count(), 1);
        EXPECT_TRUE(window->GetConnection()->IsConnected());  // the device answers the link's check
        EXPECT_EQ(Classify(*window->GetKvan()->GetData(), *sim.device),
                  (Held{From::Nothing, From::Device, From::Nothing}));
        ExpectPagesShowTheHeldTest(*window);
        window.reset();
    }
}
