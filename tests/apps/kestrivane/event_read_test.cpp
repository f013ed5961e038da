// Reading the event log from the Events page against the simulated device on the in-process USB
// link: the pieces and progress of a read, the graph's pointer after a read, a device error in the
// middle, a cancel between chunks and a cancel that comes while a read cannot be interrupted.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <csignal>
#include <cstring>

#include <unistd.h>

#include "app_test_support.h"
#include "event_page.h"
#include "event_records.h"
#include "events_read_dialog.h"
#include "extended_tab_widget.h"
#include "sim/sequences.h"
#include "summary_graph.h"
#include "support/wait_for.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;
using kestrivane::EventPage;
using kestrivane::EventsReadDialog;

void AddRecord(sim::SimDevice& device, const EventRecord& r) {
    uint8_t bytes[sizeof r];
    std::memcpy(bytes, &r, sizeof r);
    ASSERT_TRUE(device.AppendLogRecord(bytes));
}

// Current events of categories 0 to 2, one per tenth of a second.
void AddRecords(sim::SimDevice& device, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        EventRecord r{};
        r.type = kRecordCurrentEvent;
        r.category = uint8_t(i % 3);
        r.time = i;
        r.duration = 100 + i;
        r.consumption = 1000 + i;
        r.max_current = 5000;
        AddRecord(device, r);
    }
}

class EventReadTest : public AppTest {
protected:
    EventReadTest() : window(MakeWindow()) {
        window->show();
        apptest::ConnectWith(*window, 0);  // USB
    }

    EventPage* Page() const { return window->GetEventPage(); }
    QString Label(const char* name) const { return Page()->findChild<QLabel*>(name)->text(); }
    uint32_t HeldRecords() const { return window->GetKvan()->GetData()->mt303.GetCount(); }

    // Runs `then` inside the read dialog's modal loop once it is shown, and presses Read.
    void ReadWhileShown(std::function<void(EventsReadDialog*)> then) {
        QMetaObject::invokeMethod(
            qApp,
            [then] {
                auto* dialog = qobject_cast<EventsReadDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                then(dialog);
            },
            Qt::QueuedConnection);
        Page()->GetForm().readEventsPushButton->click();
    }

    // On the worker's thread, at its first report (its first chunk read), runs atFirst, then holds
    // the worker until the dialog has asked it to stop (polled, for half a minute at most): the
    // read cannot end by itself. Counts the worker's reports.
    static void HoldAtTheFirstChunkUntilStopped(EventsReadDialog* dialog, std::atomic<int>& reports,
                                                std::function<void()> atFirst = nullptr) {
        kyapp::CancellableProgressReportingWorker* worker = dialog->Job()->Worker();
        QObject::connect(
            worker, &kyapp::CancellableProgressReportingWorker::SetProgress, worker,
            [&reports, atFirst](int, const QString&) {
                if (reports++ != 0)
                    return;
                if (atFirst)
                    atFirst();
                WaitUntil([] { return QThread::currentThread()->isInterruptionRequested(); },
                          std::chrono::seconds(30));
            },
            Qt::DirectConnection);
    }

    // Holds the configuration read at the device until the clock moves by a second.
    void HoldTheConfigurationRead() {
        sim::FaultSpec hold{sim::FaultKind::SplitReply, 1, 2, 1000};
        hold.match = sim::Match::Read;
        hold.number = sim::kMT304;
        sim.device->InjectFault(hold);
    }
    // Lets the held read go on, once the device has it.
    void ReleaseTheConfigurationRead() {
        WaitUntil([&] { return !sim.Entries(sim::TraceKind::Read, sim::kMT304).empty(); },
                  std::chrono::seconds(30));
        sim.device->Advance(1000);
    }

    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window;
};

TEST_F(EventReadTest, ReadsInOnePieceUpTo50RecordsElseInChunksOf400) {
    ASSERT_TRUE(window->GetConnection()->IsConnected());
    struct Case {
        uint32_t records;
        std::vector<int> progress;  // what the bar showed
    } cases[] = {{0, {100}}, {50, {100}}, {51, {100}}, {401, {99, 100}}, {1000, {40, 80, 100}}};
    uint32_t held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        AddRecords(*sim.device, held, c.records);
        held = c.records;
        sim.device->ClearTrace();
        EventsReadDialog dialog(window->GetKvan(), nullptr);
        std::vector<int> shown;
        QObject::connect(dialog.GetForm().progressBar, &QProgressBar::valueChanged,
                         [&](int value) { shown.push_back(value); });
        ASSERT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(shown, c.progress);
        EXPECT_EQ(sim::seq::Check(sim.device->Trace(), sim::seq::EventLogRead(c.records, sim::LinkKind::Usb)),
                  "");
        // Nothing reaches the facade before the page commits the read.
        dialog.Commit();
        ASSERT_EQ(HeldRecords(), c.records);
        const auto device = sim.device->LogRecords();
        for (uint32_t i = 0; i < c.records; ++i)
            ASSERT_EQ(std::memcmp(&window->GetKvan()->GetData()->mt303.Record(i), device[i].data(), 22), 0)
                << i;
    }
    // The page's Read shows the log and tells the window that the held log is the device's.
    int fromDevice = 0;
    QObject::connect(Page(), &EventPage::LogReadFromDevice, [&] { ++fromDevice; });
    Page()->GetForm().readEventsPushButton->click();
    EXPECT_EQ(fromDevice, 1);
    EXPECT_EQ(Label("numTotalEntriesLabel"), "1000");
    EXPECT_EQ(Label("numFilteredEntriesLabel"), "1000");
    EXPECT_TRUE(dialogs.messages.empty());
}

// A second read clears the scheduled-events graph's pointer line together with its read-out: the
// graph then looks as it did before the pointer came over it.
TEST_F(EventReadTest, AReadClearsTheGraphsPointerLineWithItsReadOut) {
    for (uint32_t i = 0; i < 20; ++i)
        AddRecord(*sim.device, eventtest::Scheduled(600 * i, 1000 + 50 * i, 20, 5000, 3200, 3300));
    window->GetPageContainer()->setCurrentIndex(1);
    Page()->GetForm().tabWidget->setCurrentIndex(2);
    QPushButton* read = Page()->GetForm().readEventsPushButton;
    read->click();
    kestrivane::SummaryGraph* graph = Page()->Graph();
    const QImage unpointed = graph->grab().toImage();

    const QPoint at(graph->PlotRect().left() + graph->PlotRect().width() / 3, graph->PlotRect().center().y());
    QMouseEvent move(QEvent::MouseMove, at, graph->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(graph, &move);
    ASSERT_NE(Label("indexLabelValue"), "--");
    ASSERT_NE(graph->grab().toImage(), unpointed);  // the pointer line

    read->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(Label("indexLabelValue"), "--");
    EXPECT_EQ(graph->PointerX(), -1);
    EXPECT_EQ(graph->grab().toImage(), unpointed);
}

// A failed read says so and leaves the page as it was: the log shown before, its statistics, its
// counts and its filter, all through the read (the page goes on painting it while the dialog
// runs), and nothing of the part read.
TEST_F(EventReadTest, ADeviceErrorOrAnImpossibleCountKeepsTheLogShown) {
    AddRecords(*sim.device, 0, 60);
    QPushButton* read = Page()->GetForm().readEventsPushButton;
    read->click();
    ASSERT_EQ(Label("numTotalEntriesLabel"), "60");
    Page()->GetForm().logFilterCB->setCurrentIndex(2);  // "Uncategorized"
    ASSERT_EQ(Label("numFilteredEntriesLabel"), "20");
    AddRecords(*sim.device, 60, 1000);
    window->GetPageContainer()->setCurrentIndex(1);
    QTableView* table = Page()->GetForm().logTableView;
    ASSERT_TRUE(WaitFor([&] { return table->verticalScrollBar()->isVisible(); }));  // laid out
    const QImage shown = table->grab().toImage();
    kestrivane::Statistics statistics;
    std::memcpy(&statistics, &Page()->GetStatistics(), sizeof statistics);
    const int summaryRows = Page()->SummaryModel()->rowCount();

    auto unchanged = [&] {
        EXPECT_EQ(HeldRecords(), 60u);
        EXPECT_EQ(window->GetKvan()->GetLogData().Current().size(), 60u);
        EXPECT_EQ(Label("numTotalEntriesLabel"), "60");
        EXPECT_EQ(Label("numFilteredEntriesLabel"), "20");
        EXPECT_EQ(Page()->GetForm().logFilterCB->currentIndex(), 2);
        EXPECT_EQ(Page()->LogModel()->rowCount(), 20);
        EXPECT_EQ(Page()->SummaryModel()->rowCount(), summaryRows);
        EXPECT_EQ(std::memcmp(&statistics, &Page()->GetStatistics(), sizeof statistics), 0);
        EXPECT_TRUE(Page()->GetForm().logTableView->updatesEnabled());
        EXPECT_TRUE(Page()->GetForm().summaryTableView->updatesEnabled());
        EXPECT_EQ(table->grab().toImage(), shown);
    };

    struct Case {
        const char* what;
        std::function<void()> arm;
    } cases[] = {
        {"an error answer to the second chunk",
         [&] {
             // The count, then the five frames of the first chunk of 8,800 bytes on USB.
             sim::FaultSpec f{sim::FaultKind::ResponseCode, 1, 4};
             f.match = sim::Match::Read;
             f.number = sim::kMT303;
             f.skip = 6;
             sim.device->InjectFault(f);
         }},
        {"a count above a million records", [&] { sim.device->SetLogCountOverride(1000001); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.device->ClearTrace();
        dialogs.Clear();
        c.arm();
        HoldTheConfigurationRead();
        int fromDevice = 0;
        const auto watch = QObject::connect(Page(), &EventPage::LogReadFromDevice, [&] { ++fromDevice; });
        ReadWhileShown([&](EventsReadDialog*) {
            SCOPED_TRACE("while the dialog reads");
            unchanged();
            ReleaseTheConfigurationRead();
        });
        QObject::disconnect(watch);
        EXPECT_EQ(fromDevice, 0);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Error");
        EXPECT_EQ(dialogs.messages[0].text, "Errors reading events");
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
        unchanged();
        sim.device->SetLogCountOverride(std::nullopt);
    }
}

// Cancel between two chunks stops the read there, shows no box and keeps the log shown before.
TEST_F(EventReadTest, CancelBetweenChunksKeepsThePreviousLog) {
    AddRecords(*sim.device, 0, 60);
    Page()->GetForm().readEventsPushButton->click();
    ASSERT_EQ(Label("numTotalEntriesLabel"), "60");
    AddRecords(*sim.device, 60, 2000);
    sim.device->ClearTrace();

    HoldTheConfigurationRead();
    std::atomic<int> reports{0};
    ReadWhileShown([&](EventsReadDialog* dialog) {
        // At the first chunk the user presses Cancel.
        HoldAtTheFirstChunkUntilStopped(dialog, reports, [dialog] {
            QMetaObject::invokeMethod(
                dialog, [dialog] { dialog->reject(); }, Qt::QueuedConnection);
        });
        ReleaseTheConfigurationRead();
    });
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(reports.load(), 2);  // 20 %, then the cancel
    EXPECT_EQ(HeldRecords(), 60u);
    EXPECT_EQ(Label("numTotalEntriesLabel"), "60");
    EXPECT_EQ(Page()->LogModel()->rowCount(), 60);
    // The read stopped after its first chunk.
    size_t chunkReads = 0;
    for (const auto& e : sim.device->Trace())
        chunkReads += e.kind == sim::TraceKind::Read && e.number == sim::kMT303 && e.offset > 0;
    EXPECT_EQ(chunkReads, 5u);
}

// A signal that ends the program during a read cancels it as Cancel does (the device keeps its
// log), and the window closes once the read has stopped, asking nothing.
TEST_F(EventReadTest, ASignalDuringAReadCancelsItAndTheWindowCloses) {
    AddRecords(*sim.device, 0, 60);
    Page()->GetForm().readEventsPushButton->click();
    AddRecords(*sim.device, 60, 2000);
    window->WatchTerminationSignals();
    sim.device->ClearTrace();  // the hold is let go once the device has this read's request
    HoldTheConfigurationRead();
    std::atomic<int> reports{0};
    ReadWhileShown([&](EventsReadDialog* dialog) {
        // At the first chunk the signal comes (seen by the dialog's event loop).
        HoldAtTheFirstChunkUntilStopped(dialog, reports, [] { kill(getpid(), SIGTERM); });
        ReleaseTheConfigurationRead();
    });
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    EXPECT_EQ(reports.load(), 2);  // 20 %, then the cancel
    EXPECT_EQ(HeldRecords(), 60u);
}

// Cancel while the configuration is being read cannot stop the read: the dialog stays, and the
// read, once done, is shown like any other.
TEST_F(EventReadTest, CancelDuringAnUninterruptibleReadWaitsAndKeepsTheCompletedRead) {
    AddRecords(*sim.device, 0, 30);
    HoldTheConfigurationRead();
    bool openWhileWaiting = false;
    ReadWhileShown([&](EventsReadDialog* dialog) {
        QMetaObject::invokeMethod(
            qApp,
            [&, dialog] {
                openWhileWaiting = dialog->isVisible() && !dialog->Job()->IsFinished();
                ReleaseTheConfigurationRead();
            },
            Qt::QueuedConnection);
        dialog->GetForm().buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_TRUE(openWhileWaiting);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(HeldRecords(), 30u);
    EXPECT_EQ(Label("numTotalEntriesLabel"), "30");
}

}  // namespace
