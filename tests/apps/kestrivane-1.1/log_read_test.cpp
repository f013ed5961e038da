// Reading the event log: the reader on its own against the simulated device (its reports, the
// reads the device sees, a log that grows meanwhile, failures), then through the window's Read
// button with the progress window, and the window's commands held back while it runs.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "kvan/kvan.h"
#include "log_read_thread.h"
#include "main11_test_support.h"
#include "progress_dialog.h"
#include "support/interface_sim.h"

namespace {

using namespace main11test;
using kestrivane11::LogReadThread;
using kestrivane11::ProgressDialog;

std::mutex g_reportsMutex;
std::vector<int> g_reports;

void Collect(int value) {
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.push_back(value);
}

std::array<uint8_t, 22> RecordBytes(uint32_t i) {
    EventRecord r{};
    r.type = uint8_t(i % 7 == 0 ? 1 : 0);
    r.category = uint8_t(i % 5);
    r.time = i * 3;
    r.duration = 100 + i;
    r.consumption = 1000 + i;
    r.max_current = 5000 + i;
    std::array<uint8_t, 22> bytes;
    std::memcpy(bytes.data(), &r, 22);
    return bytes;
}

void FillDeviceLog(sim::SimDevice& device, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(device.AppendLogRecord(RecordBytes(i).data()));
}

// A link into the simulated device that can act just before each request goes out.
class HookedLink : public InterfaceSim {
public:
    using InterfaceSim::InterfaceSim;
    int Write(const void* buffer, int count) override {
        if (beforeRequest)
            beforeRequest();
        return InterfaceSim::Write(buffer, count);
    }
    std::function<void()> beforeRequest;
};

// The reader alone, on a facade linked straight to the simulated device.
class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() {
        auto link = std::make_unique<HookedLink>(device);
        this->link = link.get();
        kvan.ConnectLink(std::move(link));
        kvan.GetProtocol()->Open();
    }
    std::vector<int> Read() {
        g_reports.clear();
        device->ClearTrace();
        LogReadThread reader(true, &kvan, Collect);
        reader.Start();
        reader.WaitFor();
        // The window takes the log read into the facade once the whole log is in.
        if (!g_reports.empty() && g_reports.back() == 100)
            reader.TakeLog();
        return g_reports;
    }
    // The device's reads of the log as spans: consecutive reads that continue each other merge.
    std::vector<std::pair<uint32_t, uint32_t>> Spans() const {
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        for (const sim::TraceEntry& e : device->Trace()) {
            if (e.kind != sim::TraceKind::Read || e.number != 2351)
                continue;
            // The count read at 0 stands alone; the chunks of the records' reads join up.
            if (!spans.empty() && spans.back().first != 0 &&
                spans.back().first + spans.back().second == e.offset)
                spans.back().second += e.count;
            else
                spans.emplace_back(e.offset, e.count);
        }
        return spans;
    }
    void ExpectTableHoldsTheDevicesFirst(uint32_t count) {
        const cMT303& log = kvan.GetData()->mt303;
        ASSERT_EQ(log.GetCount(), count);
        ASSERT_EQ(log.GetCapacity(), count);
        uint32_t stored;
        std::memcpy(&stored, log.GetBuffer(), 4);
        EXPECT_EQ(stored, count);
        const auto records = device->LogRecords();
        ASSERT_GE(records.size(), count);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(std::memcmp(&log.Record(i), records[i].data(), 22), 0) << i;
    }

    std::shared_ptr<sim::SimDevice> device = std::make_shared<sim::SimDevice>();
    HookedLink* link;
    Kvan kvan;
};

TEST_F(ReaderTest, TheCountOnceThenTheLogWholeOrInPartsWithItsReports) {
    struct Case {
        uint32_t count;
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        std::vector<int> reports;
    } cases[] = {
        {0, {{0, 4}, {0, 4}}, {100}},
        {1, {{0, 4}, {0, 26}}, {100}},
        {50, {{0, 4}, {0, 1104}}, {100}},
        {51, {{0, 4}, {4, 1122}}, {100}},
        {400, {{0, 4}, {4, 8800}}, {100}},
        {401, {{0, 4}, {4, 8822}}, {99, 100}},
        {1000, {{0, 4}, {4, 22000}}, {40, 80, 100}},
    };
    uint32_t held = 0;
    for (const Case& c : cases) {
        FillDeviceLog(*device, c.count - held);
        held = c.count;
        EXPECT_EQ(Read(), c.reports) << c.count;
        EXPECT_EQ(Spans(), c.spans) << c.count;
        ExpectTableHoldsTheDevicesFirst(c.count);
    }
}

TEST_F(ReaderTest, AHundredThousandAndOneRecordsInPartsReportedInWholePercents) {
    FillDeviceLog(*device, 100001);
    const std::vector<int> reports = Read();
    ASSERT_EQ(reports.size(), 251u);
    EXPECT_EQ(std::vector<int>(reports.begin(), reports.begin() + 5), (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ(reports[249], 99);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    ExpectTableHoldsTheDevicesFirst(100001);

    // Read again with the count unchanged: the whole log is read anew and replaces the one held.
    std::memset(&kvan.GetData()->mt303.Record(5), 0xEE, 22);
    EXPECT_EQ(Read().back(), 100);
    ExpectTableHoldsTheDevicesFirst(100001);
}

TEST_F(ReaderTest, ALogThatGrowsBetweenAnyTwoRequestsIsReadAsItsCountSaid) {
    for (uint32_t count : {10u, 1000u}) {
        device->ClearTrace();
        // Start from a table of another size, so the first count makes a new one.
        kvan.GetData()->mt303.Resize(3);
        FillDeviceLog(*device, count - uint32_t(device->LogRecords().size()));
        // One more record after every request, from the count request on.
        bool first = true;
        link->beforeRequest = [&] {
            if (!first)
                device->AppendLogRecord(RecordBytes(7777).data());
            first = false;
        };
        EXPECT_EQ(Read().back(), 100) << count;
        link->beforeRequest = nullptr;
        ASSERT_GT(device->LogRecords().size(), count);
        ExpectTableHoldsTheDevicesFirst(count);
        // Everything the table holds is bounded by its own count.
        LogData view;
        view.Build(kvan.GetData()->mt303);
        EXPECT_EQ(view.Scheduled().size() + view.Current().size() + view.Triggered().size(), count);
    }
}

TEST_F(ReaderTest, FailuresEndWithMinusOneAndNothingAfterIt) {
    // A count above the table's capacity is refused before anything is allocated.
    device->SetLogCountOverride(cMT303::kMaxRecords + 1);
    EXPECT_EQ(Read(), std::vector<int>{-1});
    EXPECT_EQ(Spans().size(), 1u);
    device->SetLogCountOverride(std::nullopt);

    // A link error in the third part: the first two parts' reports, then -1.
    FillDeviceLog(*device, 1000);
    // The count, then two parts: the chunks of a part are requests of their own.
    const int chunk = kvan.GetProtocol()->GetMaxReadChunk();
    const int thirdPart = 1 + 2 * ((8800 + chunk - 1) / chunk) + 1;
    int requests = 0;
    link->beforeRequest = [&] {
        if (++requests == thirdPart)
            device->InjectFault(
                sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 0x05, 0, sim::Match::Read, 2351});
    };
    EXPECT_EQ(Read(), (std::vector<int>{40, 80, -1}));
    link->beforeRequest = nullptr;
}

TEST_F(ReaderTest, DeletingAReaderWaitsForItsReadAndANeverStartedOneReadsNothing) {
    FillDeviceLog(*device, 2000);
    g_reports.clear();
    {
        LogReadThread reader(true, &kvan, Collect);
        reader.Start();
    }
    EXPECT_EQ(g_reports.back(), 100);
    // The log read was the window's to take: the facade's table is as it was.
    EXPECT_EQ(kvan.GetData()->mt303.GetCount(), 0u);
    device->ClearTrace();
    { LogReadThread never(true, &kvan, Collect); }
    EXPECT_TRUE(device->Trace().empty());
}

class LogReadWindowTest : public Main11Test {
protected:
    const cMT303& Log() { return w->Device->GetData()->mt303; }
};

TEST_F(LogReadWindowTest, ReadFillsThePagesAndEndsWithTheProgressWindowHidden) {
    FillDeviceLog(*sim.device, 401);
    MakeAndShow();
    ConnectUsb();
    EXPECT_FALSE(w->EventFilterCB->Enabled());
    ReadLog();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    // The configuration came with the connection: the log alone is read.
    for (const std::string& request : sim.Requests())
        EXPECT_EQ(request, "read 2351");
    EXPECT_EQ(w->ReadEventsButton->Caption(), "Read");
    EXPECT_FALSE(ProgressDialog->Visible());
    EXPECT_EQ(ProgressDialog->ProgressBar->Position(), 100);
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "401");
    EXPECT_TRUE(w->EventFilterCB->Enabled());
    EXPECT_EQ(Items(w->EventFilterCB),
              (QStringList{"Show Scheduled Events", "Show Triggered Events", "Show All Current Events",
                           "Uncategorized", "Wake-up", "Sensor read", "Radio TX", "Flash write"}));
    EXPECT_EQ(w->EventFilterCB->ItemIndex(), 2);
    const size_t current = w->Device->GetLogData().Current().size();
    EXPECT_EQ(w->NumFilteredEntriesLabel->Caption(), QString::number(current));
    EXPECT_EQ(w->EventListGrid->RowCount(), int(current) + 1);
    EXPECT_EQ(Row(w->EventListGrid, 1),
              (QStringList{"0", "Wake-up", "0.3 sec", "101 usec", "1.001 uA*sec", "5.001 uA"}));
    EXPECT_EQ(w->SummaryGrid->Cells(1, 0), "Uncategorized");
    EXPECT_EQ(w->SummaryGrid->Cells(2, 0), "Wake-up");
    // Every fifth record, but for the scheduled ones (every seventh): current events only count.
    EXPECT_EQ(w->SummaryGrid->Cells(1, 1), "69");
    EXPECT_TRUE(w->ReadEventsButton->Enabled());
    EXPECT_TRUE(w->LoadData1->Enabled());
}

// Edits made before the connection are of a configuration that may be another test's: a read
// replaces them by the device's only when the user agrees, in the main program 2.0's words: Cancel
// reads nothing and keeps the edits; OK reads the tables first, and the edits being gone, the mark
// goes with them. With the device's tables held the log alone is read, also under edits made since:
// they are edits of the device's configuration, kept without a question.
TEST_F(LogReadWindowTest, AReadThatReplacesUnsavedConfigurationEditsAsksFirst) {
    FillDeviceLog(*sim.device, 10);
    MakeAndShow();
    forms11::TTestConfigDlg* dlg = forms11::TestConfigDlg;
    TestDescriptions& names = w->Device->GetData()->mt305.Image();
    WriteFixedText(names.test_description, "Local edits");
    dlg->RefreshFromTables();
    dlg->SetModified(true);
    ConnectUsb();  // keeps the edits: nothing is read
    dialogs.Clear();

    ASSERT_TRUE(Click(w->ReadEventsButton));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Read Events?");
    EXPECT_EQ(dialogs.boxes[0].text, "You have unsaved changes.  Do you want to discard and read events?");
    EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(w->LogThread, nullptr);
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");
    EXPECT_EQ(ReadFixedText(names.test_description), "Local edits");
    EXPECT_TRUE(dlg->IsModified());

    dialogs.Clear();
    dialogs.answers.push_back(IDOK);
    ReadLog();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Read Events?");
    EXPECT_EQ(sim.Requests().at(0), "read 2352");
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "10");
    EXPECT_NE(ReadFixedText(names.test_description), "Local edits");
    EXPECT_EQ(dlg->TestDescriptionEdit->Text(),
              QString::fromStdString(ReadFixedText(names.test_description)));
    EXPECT_FALSE(dlg->IsModified());

    // The tables are the device's now: the next read reads the log alone and asks nothing.
    dialogs.Clear();
    sim.device->ClearTrace();
    ReadLog();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    for (const std::string& request : sim.Requests())
        EXPECT_EQ(request, "read 2351");
    dlg->SetModified(true);
    sim.device->ClearTrace();
    ReadLog();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    for (const std::string& request : sim.Requests())
        EXPECT_EQ(request, "read 2351");
    EXPECT_TRUE(dlg->IsModified());
}

// A log read under a configuration of fewer categories: the Event Summary shows the columns of
// those categories only, none of the earlier configuration's.
TEST_F(LogReadWindowTest, TheSummaryDropsTheColumnsOfCategoriesThatAreGone) {
    FillDeviceLog(*sim.device, 40);
    MakeAndShow();
    ConnectUsb();
    ReadLog();
    ASSERT_EQ(w->Device->GetData()->mt304.Image().num_event_types, 4);
    ASSERT_EQ(w->SummaryGrid->Cells(5, 0), "Flash write");
    ASSERT_EQ(w->SummaryGrid->Cells(5, 1), "7");  // 4, 9, ... 39 but the scheduled 14

    ASSERT_TRUE(sim.device->Poke(2352, offsetof(TestConfig, num_event_types), {2}));
    ASSERT_TRUE(Click(w->ConnectButton));
    ConnectUsb();
    ReadLog();
    EXPECT_EQ(Row(w->SummaryGrid, 0).mid(1, 3), (QStringList{"Uncategorized", "Wake-up", "Sensor read"}));
    EXPECT_EQ(w->SummaryGrid->Cells(3, 1), "7");  // 2, 7, ... 37 but the scheduled 7
    for (int col = 4; col < w->SummaryGrid->ColCount(); ++col)
        EXPECT_EQ(Column(w->SummaryGrid, col), QVector<QString>(w->SummaryGrid->RowCount()).toList()) << col;
}

TEST_F(LogReadWindowTest, AnEmptyLogKeepsTheListButRedrawsTheSummary) {
    MakeAndShow();
    ConnectUsb();
    w->EventListGrid->SetCells(1, 5, QStringLiteral("earlier"));
    w->SummaryGrid->SetCells(1, 1, QStringLiteral("earlier"));
    ReadLog();
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");
    EXPECT_EQ(w->EventListGrid->RowCount(), 100);
    EXPECT_EQ(w->EventListGrid->Cells(1, 5), "earlier");
    EXPECT_EQ(w->SummaryGrid->Cells(1, 1), "0");
    EXPECT_EQ(w->SummaryGrid->Cells(1, 2), "NA");
    EXPECT_TRUE(w->EventFilterCB->Enabled());
    EXPECT_FALSE(ProgressDialog->Visible());
}

TEST_F(LogReadWindowTest, AFailedReadIsReportedWithTheProgressShownAndChangesNoPage) {
    FillDeviceLog(*sim.device, 30);
    MakeAndShow();
    ConnectUsb();
    ReadLog();
    ASSERT_EQ(w->NumEntriesLabel->Caption(), "30");
    const QStringList firstRow = Row(w->EventListGrid, 1);

    cMT303& held = w->Device->GetData()->mt303;
    const std::vector<uint8_t> heldBytes(
        static_cast<const uint8_t*>(held.GetData()),
        static_cast<const uint8_t*>(held.GetData()) + cMT303::BufferSize(30));

    // The device answers the count of its log (now 50 records), then not the records. (A new
    // connection would drop the log read over the last one.)
    FillDeviceLog(*sim.device, 20);
    sim::FaultSpec refuse{sim::FaultKind::ResponseCode, 1, 0x05, 0, sim::Match::Read, 2351};
    refuse.skip = 1;
    sim.device->InjectFault(refuse);
    bool progressShown = false;
    dialogs.whileOpen = [&] {
        if (dialogs.boxes.back().text == "Log read failure")
            progressShown = ProgressDialog->Visible();
    };
    ReadLog();
    dialogs.whileOpen = nullptr;
    EXPECT_EQ(dialogs.Texts(), QStringList{"Log read failure"});
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(ProgressDialog->Visible());
    EXPECT_EQ(w->ReadEventsButton->Caption(), "Read");
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "30");
    EXPECT_EQ(Row(w->EventListGrid, 1), firstRow);
    EXPECT_EQ(w->Device->GetLogData().Current().size() + w->Device->GetLogData().Scheduled().size(), 30u);
    // The table the lists index, and Save Data writes, is the log shown.
    ASSERT_EQ(held.GetCount(), 30u);
    EXPECT_EQ(std::memcmp(held.GetData(), heldBytes.data(), heldBytes.size()), 0);
    EXPECT_TRUE(w->ReadEventsButton->Enabled());
    EXPECT_TRUE(w->EventFilterCB->Enabled());
}

TEST_F(LogReadWindowTest, ReportsByTheirValueAndOtherMessagesToTheBase) {
    MakeAndShow();
    w->Device->GetData()->mt303.Resize(2);
    w->Perform(kestrivane11::WM_LOGREAD_PROGRESS, 0, 37);
    EXPECT_EQ(ProgressDialog->ProgressBar->Position(), 37);
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "0");
    w->Perform(kestrivane11::WM_LOGREAD_PROGRESS, 0, 150);  // completion
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "2");
    EXPECT_EQ(ProgressDialog->ProgressBar->Position(), 100);
    EXPECT_TRUE(w->EventFilterCB->Enabled());
    w->Perform(kestrivane11::WM_LOGREAD_PROGRESS, 0, -7);  // failure
    EXPECT_EQ(dialogs.Texts(), QStringList{"Log read failure"});
    EXPECT_TRUE(Unhandled(w).empty());
    w->Perform(kestrivane11::WM_LOGREAD_PROGRESS + 1, 3, 4);
    ASSERT_EQ(Unhandled(w).size(), 1u);
    EXPECT_EQ(Unhandled(w)[0].Msg, kestrivane11::WM_LOGREAD_PROGRESS + 1);
    EXPECT_EQ(Unhandled(w)[0].LParam, 4);
}

TEST_F(LogReadWindowTest, ACompletionThatRaisesStillEndsTheRead) {
    FillDeviceLog(*sim.device, 5);
    MakeAndShow();
    ConnectUsb();
    w->EventFilterCB->SetItemIndex(-1);  // no list: the event list page raises
    ReadLog();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Invalid category index.");
    EXPECT_FALSE(ProgressDialog->Visible());
    EXPECT_TRUE(w->ReadEventsButton->Enabled());
    EXPECT_TRUE(w->LoadData1->Enabled());
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "5");
}

// The reader holds the link: every read of the log waits until the test moves the device's clock.
TEST_F(LogReadWindowTest, WhileTheReaderRunsTheWindowLeavesTheLinkAndTheLogAlone) {
    FillDeviceLog(*sim.device, 1200);
    MakeAndShow();
    ConnectUsb();
    w->Device->GetProtocol()->SetTimeout(60000);
    ASSERT_TRUE(Click(w->RefreshCB));
    ASSERT_TRUE(Click(w->UpdateButton));  // reads the tables; the refresh runs
    ASSERT_TRUE(w->UpdateTimer->Enabled());
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::SplitReply, 1000, 2, 1, sim::Match::Read, 2351});
    sim.device->ClearTrace();

    ASSERT_TRUE(Click(w->ReadEventsButton));
    ASSERT_NE(w->LogThread, nullptr);
    EXPECT_TRUE(ProgressDialog->Visible());
    EXPECT_EQ(w->ReadEventsButton->Caption(), "Reading. . .");
    for (TControl* control : std::initializer_list<TControl*>{
             w->UpdateButton, w->ReadEventsButton, w->ConnectButton, w->ConnectionTypeCB, w->ConnectionCB,
             w->EventFilterCB, w->EventRangeSelectCB})
        EXPECT_FALSE(control->Enabled()) << control->Name().toStdString();
    for (TMenuItem* item : {w->Network1, w->Calibration1, w->TestMenu, w->UpgradeItem, w->LoadData1,
                            w->SaveData1, w->ExportToCSV1})
        EXPECT_FALSE(item->Enabled()) << item->Name().toStdString();
    EXPECT_TRUE(w->LoadConfig1->Enabled());
    EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    // Ticks read nothing, and the refresh stays on.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Tick(w->UpdateTimer));
    EXPECT_TRUE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->UpdateButton->Caption(), "Stop");
    for (const std::string& request : sim.Requests())
        EXPECT_EQ(request, "read 2351");

    ASSERT_TRUE(WaitUntil(
        [&] {
            sim.device->Advance(1);
            return w->LogThread == nullptr;
        },
        60000));
    EXPECT_EQ(w->NumEntriesLabel->Caption(), "1200");
    for (const std::string& request : sim.Requests())
        EXPECT_EQ(request, "read 2351");
    for (TControl* control :
         std::initializer_list<TControl*>{w->UpdateButton, w->ReadEventsButton, w->ConnectButton,
                                          w->ConnectionTypeCB, w->EventFilterCB, w->EventRangeSelectCB})
        EXPECT_TRUE(control->Enabled()) << control->Name().toStdString();
    EXPECT_FALSE(w->ConnectionCB->Enabled());  // as before: the USB link has no target to pick
    for (TMenuItem* item : {w->Network1, w->Calibration1, w->TestMenu, w->UpgradeItem, w->LoadData1,
                            w->SaveData1, w->ExportToCSV1})
        EXPECT_TRUE(item->Enabled()) << item->Name().toStdString();
    EXPECT_TRUE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    sim.device->ClearTrace();
    ASSERT_TRUE(Tick(w->UpdateTimer));
    EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
    sim.device->ClearFaults();
}

TEST_F(LogReadWindowTest, ClosingDuringAReadWaitsForTheReaderAndEnds) {
    FillDeviceLog(*sim.device, 2000);
    MakeAndShow();
    ConnectUsb();
    w->Device->GetProtocol()->SetTimeout(60000);
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::SplitReply, 1000, 2, 1, sim::Match::Read, 2351});
    sim.device->ClearTrace();
    ASSERT_TRUE(Click(w->ReadEventsButton));
    ASSERT_NE(w->LogThread, nullptr);

    // The device goes on answering from another thread while the window waits for the reader.
    std::atomic<bool> closed{false};
    std::thread clock([&] {
        while (!closed) {
            sim.device->Advance(1);
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(CloseBox(w));
    closed = true;
    clock.join();
    EXPECT_EQ(w->Device, nullptr);
    EXPECT_EQ(w->LogThread, nullptr);
    EXPECT_TRUE(Application->Terminated());
    // The reader read the whole log before the facade went.
    uint32_t bytes = 0;
    for (const sim::TraceEntry& e : sim.device->Trace())
        if (e.kind == sim::TraceKind::Read && e.offset != 0)
            bytes += e.count;
    EXPECT_EQ(bytes, 2000u * 22u);
    sim.device->ClearFaults();
}

}  // namespace

namespace {

using namespace main11test;

class WorkerGuardTest : public Main11Test {};

TEST_F(WorkerGuardTest, AnUpgradeHoldsTheWindowBackUntilTheLastWorkerEnds) {
    MakeAndShow();
    ConnectUsb();
    ASSERT_TRUE(Click(w->RefreshCB));
    ASSERT_TRUE(Click(w->UpdateButton));
    sim.device->ClearTrace();
    w->SetWorkerRunning(TSDIAppForm::kUpgradeWorker, true);
    w->SetWorkerRunning(TSDIAppForm::kLogReadWorker, true);
    w->SetWorkerRunning(TSDIAppForm::kLogReadWorker, false);
    // One worker is still running: nothing comes back, and ticks read nothing.
    EXPECT_TRUE(w->WorkerRunning());
    EXPECT_FALSE(w->ReadEventsButton->Enabled());
    EXPECT_FALSE(w->ConnectButton->Enabled());
    EXPECT_FALSE(w->SaveData1->Enabled());
    EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    w->EnableCommands(true);  // as a Connect would
    EXPECT_FALSE(w->UpgradeItem->Enabled());
    ASSERT_TRUE(Tick(w->UpdateTimer));
    EXPECT_TRUE(sim.Requests().empty());
    w->SetWorkerRunning(TSDIAppForm::kUpgradeWorker, false);
    EXPECT_TRUE(w->ReadEventsButton->Enabled());
    EXPECT_TRUE(w->UpgradeItem->Enabled());
    EXPECT_TRUE(w->ConnectButton->Enabled());
    EXPECT_TRUE(w->SaveData1->Enabled());
    EXPECT_TRUE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    ASSERT_TRUE(Tick(w->UpdateTimer));
    EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
    // Disconnected, the end of a worker brings back only what needs no link.
    ASSERT_TRUE(Click(w->ConnectButton));
    w->SetWorkerRunning(TSDIAppForm::kUpgradeWorker, true);
    w->SetWorkerRunning(TSDIAppForm::kUpgradeWorker, false);
    EXPECT_FALSE(w->ReadEventsButton->Enabled());
    EXPECT_FALSE(forms11::TestConfigDlg->DeviceButtonsEnabled());
    EXPECT_TRUE(w->ConnectButton->Enabled());
    EXPECT_TRUE(w->LoadData1->Enabled());
}

}  // namespace
