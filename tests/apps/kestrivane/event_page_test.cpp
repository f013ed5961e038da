// The Events page over logs held in the facade: the filter and its lists, refreshes, the cursor
// read-out, double-click and context menu, the picture of a loaded test, and the coalesced
// refreshes of a PC Processing test (with a scripted engine and with the program's own).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "event_page.h"
#include "event_records.h"
#include "extended_tab_widget.h"
#include "graph/axis.h"
#include "graph/series.h"
#include "hierarchical_header_view.h"
#include "status.h"
#include "summary_graph.h"

namespace {

using apptest::AppTest;
using kestrivane::EventPage;

using eventtest::Configure;
using eventtest::Current;
using eventtest::Scheduled;
using eventtest::SetLog;

class EventPageTest : public AppTest {
protected:
    EventPageTest() : page(&kvan, &engine) { page.resize(1100, 650); }

    const EventPage::Form& Form() const { return page.GetForm(); }
    QString Cell(QAbstractItemModel* model, int row, int column) const {
        return model->data(model->index(row, column)).toString();
    }
    QStringList FilterEntries() const {
        QStringList entries;
        for (int i = 0; i < Form().logFilterCB->count(); ++i)
            entries << Form().logFilterCB->itemText(i);
        return entries;
    }
    // The record numbers the log table shows.
    std::vector<int64_t> Rows() const {
        std::vector<int64_t> rows;
        for (int r = 0; r < page.LogModel()->rowCount(); ++r)
            rows.push_back(page.LogModel()->RecordAt(r));
        return rows;
    }

    Kvan kvan;
    apptest::FakeEngine engine;
    EventPage page;
};

TEST_F(EventPageTest, AnEmptyLogShowsZeroCountsNoSummaryAndNoCursorValues) {
    page.RefreshEvents();
    EXPECT_EQ(Form().numTotalEntriesLabel->text(), "0");
    EXPECT_EQ(Form().numFilteredEntriesLabel->text(), "0");
    EXPECT_EQ(page.SummaryModel()->rowCount(), 0);
    page.OnCursorUpdate(10, 0);
    EXPECT_EQ(Form().indexLabelValue->text(), "--");
    EXPECT_EQ(Form().voltageMaxLabelValue->text(), "--");
    EXPECT_FALSE(Form().readEventsPushButton->isEnabled());
    page.SetConnected(true);
    EXPECT_TRUE(Form().readEventsPushButton->isEnabled());
}

// Category 2 has no name: the filter offers the others by name and each lists its own events.
TEST_F(EventPageTest, FilterEntriesListTheEventsOfTheCategoryTheyName) {
    Configure(kvan, {"Wake-up", "", "Radio"});
    SetLog(kvan, {Current(1, 10, 5, 5), Scheduled(20, 1, 1, 1, 1, 1), Current(2, 30, 5, 5),
                  Current(3, 40, 5, 5), Current(0, 50, 5, 5), Current(3, 60, 5, 5), Current(17, 70, 5, 5)});
    page.RefreshEvents();
    EXPECT_EQ(FilterEntries(), (QStringList{"Show Scheduled Events", "Show All Current Events",
                                            "Uncategorized", "Wake-up", "Radio"}));
    EXPECT_EQ(Form().logFilterCB->currentIndex(), 1);
    EXPECT_EQ(Form().numTotalEntriesLabel->text(), "7");
    EXPECT_EQ(Rows(), (std::vector<int64_t>{0, 2, 3, 4, 5, 6}));
    struct Case {
        int entry;
        std::vector<int64_t> rows;
    } cases[] = {{0, {1}}, {2, {4}}, {3, {0}}, {4, {3, 5}}};
    for (const Case& c : cases) {
        Form().logFilterCB->setCurrentIndex(c.entry);
        EXPECT_EQ(Rows(), c.rows) << c.entry;
        EXPECT_EQ(Form().numFilteredEntriesLabel->text(), QString::number(c.rows.size()));
    }
    // The table names each event's category; unnamed and unknown ones have no description.
    Form().logFilterCB->setCurrentIndex(1);
    QAbstractItemModel* log = page.LogModel();
    const char* names[] = {"Wake-up", "No Description", "Radio", "Uncategorized", "Radio", "No Description"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(Cell(log, row, 0), names[row]) << row;
    EXPECT_EQ(log->headerData(3, Qt::Horizontal).toString(), "Total");
    EXPECT_EQ(log->headerData(0, Qt::Vertical).toString(), "0");
}

// The Time column keeps its tenth of a second at any magnitude, as the CSV report does.
TEST_F(EventPageTest, TheTimeColumnKeepsItsTenthAtAnyMagnitude) {
    const uint32_t times[] = {5, 1234, 100224005, 1000000000, UINT32_MAX};  // tenths of a second
    const char* shown[] = {"0.5 sec", "123.4 sec", "10022400.5 sec", "100000000.0 sec", "429496729.5 sec"};
    std::vector<EventRecord> records;
    for (uint32_t t : times) {
        records.push_back(Current(0, t, 5, 5));
        records.push_back(Scheduled(t, 1, 1, 1, 1, 1));
    }
    Configure(kvan, {});
    SetLog(kvan, records);
    page.RefreshEvents();
    for (int entry : {1, 0}) {  // all current events, the scheduled records
        SCOPED_TRACE(entry);
        Form().logFilterCB->setCurrentIndex(entry);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(Cell(page.LogModel(), row, 1), shown[row]);
    }
}

// The graph's x labels give the end of each record's summary period; a configuration without a
// period counts the periods instead of labelling every point 0.
TEST_F(EventPageTest, GraphLabelsFollowTheSummaryPeriodAndCountRecordsWithoutOne) {
    const struct {
        uint16_t period;
        QStringList labels;
    } cases[] = {
        {60, {"60.0", "195", "330", "465", "600"}},
        {0, {"1.00", "3.25", "5.50", "7.75", "10.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        Configure(kvan, {"A"}, c.period);
        SetLog(kvan, std::vector<EventRecord>(10, Scheduled(100, 1000, 20, 5000, 3300, 3300)));
        page.RefreshEvents();
        QStringList labels;
        for (int i = 0; i <= 4; ++i)
            labels << Axis::ValueLabel(page.Graph()->m_xAxis->HorizontalValue(i));
        EXPECT_EQ(labels, c.labels);
    }
}

// A log without scheduled records shows the graph's start range on every axis: not the time range
// of the log before (1.00 to 6.00 here), as the current and voltage axes show their start ranges.
TEST_F(EventPageTest, WithoutScheduledRecordsTheGraphShowsItsStartRange) {
    auto labels = [&] {
        QImage image(page.Graph()->size(), QImage::Format_ARGB32);
        page.Graph()->render(&image);
        const kestrivane::SummaryGraph& g = *page.Graph();
        return QStringList{g.m_xAxis->HorizontalLabels().join(' '), g.m_leftAxis->VerticalLabels().join(' '),
                           g.m_rightAxis->VerticalLabels().join(' ')};
    };
    Configure(kvan, {"A"}, 1);
    page.RefreshEvents();  // no records at all
    const QStringList start = labels();
    SetLog(kvan, std::vector<EventRecord>(6, Scheduled(100, 1000, 20, 5000, 3300, 3300)));
    page.RefreshEvents();
    ASSERT_EQ(labels()[0], "1.00 2.25 3.50 4.75 6.00");
    SetLog(kvan, {Current(1, 10, 5, 5)});  // events, but no scheduled record
    page.RefreshEvents();
    EXPECT_EQ(labels(), start);
}

TEST_F(EventPageTest, ARefreshKeepsTheChosenEntryWhileTheFilterStillHasIt) {
    Configure(kvan, {"A", "B"});
    SetLog(kvan, {Current(1, 10, 5, 5), Scheduled(20, 1, 1, 1, 1, 1)});
    page.RefreshEvents();
    Form().logFilterCB->setCurrentIndex(0);
    page.RefreshEvents();
    EXPECT_EQ(Form().logFilterCB->currentIndex(), 0);
    EXPECT_EQ(page.LogModel()->GetList(), LogData::kScheduledList);
    Form().logFilterCB->setCurrentIndex(4);  // "B"
    Configure(kvan, {"A"});
    page.RefreshEvents();
    EXPECT_EQ(Form().logFilterCB->currentIndex(), 1);
    EXPECT_EQ(page.LogModel()->GetList(), LogData::kCurrentList);
}

TEST_F(EventPageTest, CursorReadOutShowsTheScheduledRecordUnderThePointer) {
    Configure(kvan, {"A"});
    SetLog(kvan, {Current(1, 5, 5, 5), Scheduled(1234, 1500, 20, 250000, 3250, 3310)});
    page.RefreshEvents();
    page.OnCursorUpdate(40, 0);
    EXPECT_EQ(Form().indexLabelValue->text(), "0");
    EXPECT_EQ(Form().timeLabelValue->text(), "123 sec");
    EXPECT_EQ(Form().averageLabelValue->text(), "1.500 uA");
    EXPECT_EQ(Form().quiescentLabelValue->text(), "20 nA");
    EXPECT_EQ(Form().peakLabelValue->text(), "250.000 uA");
    EXPECT_EQ(Form().voltageMinLabelValue->text(), "3.250 V");
    EXPECT_EQ(Form().voltageMaxLabelValue->text(), "3.310 V");
    page.OnCursorUpdate(40, 1);
    EXPECT_EQ(Form().timeLabelValue->text(), "--");
}

TEST_F(EventPageTest, DoubleClickOpensTheEventsWaveformInPcProcessingModeOnly) {
    SetLog(kvan, {Scheduled(1, 1, 1, 1, 1, 1), Current(0, 2, 5, 5), Current(0, 3, 5, 5)});
    page.RefreshEvents();
    const QModelIndex second = page.LogModel()->index(1, 0);
    page.OnLogDoubleClick(second);
    EXPECT_TRUE(engine.openedWaveforms.empty());
    page.SetProcessingMode(1);
    page.OnLogDoubleClick(second);
    EXPECT_EQ(engine.openedWaveforms, std::vector<int>{2});
}

// "Add Category to Config" exists for uncategorised current events only.
TEST_F(EventPageTest, ContextMenuOffersAnUncategorisedEventAsANewCategory) {
    Configure(kvan, {"A"});
    SetLog(kvan, {Current(1, 10, 5, 5), Current(0, 20, 3000000000u, 4500), Scheduled(30, 1, 1, 1, 1, 1)});
    page.show();
    page.RefreshEvents();
    QTableView* table = Form().logTableView;
    QSignalSpy added(&page, &EventPage::AddCategoryFromEvent);
    auto rightClick = [&](int row, int list) {
        page.LogModel()->SetList(list);
        page.LogModel()->LayoutChanged();
        QStringList offered;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction* a : menu->actions())
                    offered << a->text();
                menu->actions().first()->trigger();
                menu->close();
            },
            Qt::QueuedConnection);
        const QPoint at =
            row < 0 ? QPoint(5, table->viewport()->height() - 2)
                    : QPoint(table->columnViewportPosition(0) + 5, table->rowViewportPosition(row) + 3);
        page.on_logTableView_customContextMenuRequested(at);
        QApplication::processEvents();
        return offered;
    };
    EXPECT_EQ(rightClick(1, LogData::kCurrentList), QStringList{"Add Category to Config"});
    ASSERT_EQ(added.count(), 1);
    // The duration kept within the editor's int, the charge in uA*s.
    EXPECT_EQ(added[0][0].toInt(), INT_MAX);
    EXPECT_DOUBLE_EQ(added[0][1].toDouble(), 4.5);
    EXPECT_TRUE(rightClick(0, LogData::kCurrentList).isEmpty());    // categorised
    EXPECT_TRUE(rightClick(0, LogData::kScheduledList).isEmpty());  // scheduled
    EXPECT_TRUE(rightClick(-1, LogData::kCurrentList).isEmpty());   // below the last row
    EXPECT_EQ(added.count(), 1);
}

// Records arriving from another thread as PC Processing appends them: the page takes them in
// coalesced refreshes (at most one per 100 ms) that add the new records, and ends up exactly where
// a full rebuild of the same log would.
TEST_F(EventPageTest, PcProcessingRefreshesAreCoalescedAndAddOnlyTheNewRecords) {
    Configure(kvan, {"A", "", "C"});
    kvan.GetData()->mt303.Allocate(20000);
    page.SetProcessingMode(1);
    page.RefreshEvents();
    int inserted = 0, rebuilt = 0;
    QObject::connect(page.LogModel(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(page.LogModel(), &QAbstractItemModel::layoutChanged, [&] { ++rebuilt; });
    const uint32_t total = 6000;
    std::atomic<bool> done{false};
    QElapsedTimer elapsed;
    elapsed.start();
    std::thread producer([&] {
        cMT303& log = kvan.GetData()->mt303;
        for (uint32_t i = 0; i < total; ++i) {
            const uint8_t category = uint8_t(i % 5 == 4 ? 20 : i % 5);  // 20: beyond the categories
            log.Append(i % 50 == 49 ? Scheduled(i, i, i / 2, 2 * i, 3300, 3350)
                                    : Current(category, i, 10 + i % 7, 100 + i % 13, 1000 + i % 17));
            emit engine.UpdateEvents();
            if (i % 100 == 99)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    QElapsedTimer wait;
    wait.start();
    while ((!done || Form().numTotalEntriesLabel->text() != QString::number(total)) && wait.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    producer.join();
    ASSERT_EQ(Form().numTotalEntriesLabel->text(), QString::number(total));
    const qint64 ms = elapsed.elapsed();
    // The first records of an empty log are taken whole, the rest added.
    EXPECT_GT(inserted, 0);
    EXPECT_LE(rebuilt, 1);
    EXPECT_LE(inserted + rebuilt, ms / EventPage::kRefreshIntervalMs + 2) << ms << " ms";

    // The same log built whole.
    std::vector<LogData::List> lists;
    for (int32_t l = 0; l < LogData::kListCount; ++l)
        lists.push_back(kvan.GetLogData().GetList(l));
    kestrivane::Statistics statistics;
    std::memcpy(&statistics, &page.GetStatistics(), sizeof statistics);
    const int scheduled = page.Scheduled()->Count();
    std::vector<int> peaks(page.Scheduled()->m_peak->m_data->m_data,
                           page.Scheduled()->m_peak->m_data->m_data + scheduled);
    const int rows = page.LogModel()->rowCount();
    page.RefreshEvents();
    for (int32_t l = 0; l < LogData::kListCount; ++l)
        EXPECT_EQ(lists[size_t(l)], kvan.GetLogData().GetList(l)) << l;
    EXPECT_EQ(std::memcmp(&statistics, &page.GetStatistics(), sizeof statistics), 0);
    ASSERT_EQ(scheduled, int(total / 50));
    EXPECT_EQ(peaks, std::vector<int>(page.Scheduled()->m_peak->m_data->m_data,
                                      page.Scheduled()->m_peak->m_data->m_data + scheduled));
    EXPECT_EQ(rows, page.LogModel()->rowCount());
}

// Qt's warnings about the models, as the views' persistent indexes meet them.
class ModelWarnings {
public:
    ModelWarnings() { s_previous = qInstallMessageHandler(&Handle); }
    ~ModelWarnings() { qInstallMessageHandler(s_previous); }
    static QStringList& Seen() {
        static QStringList seen;
        return seen;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && text.contains(QStringLiteral("Model")))
            Seen() << text;
        if (s_previous)
            s_previous(type, context, text);
    }
    static QtMessageHandler s_previous;
};
QtMessageHandler ModelWarnings::s_previous = nullptr;

// A new PC Processing test empties the log under a table whose view holds a current cell and a
// selection far down the old log: the rows that go take the view's indexes with them, so that the
// new test's rows come in without Qt finding indexes past the last row (and the view keeps none
// that names a row the log no longer has).
TEST_F(EventPageTest, EmptyingTheLogUnderASelectionLeavesNoIndexPastTheLastRow) {
    ModelWarnings warnings;
    ModelWarnings::Seen().clear();
    Configure(kvan, {"A", "B"});
    page.show();
    page.SetProcessingMode(1);
    auto fill = [&](uint32_t count) {
        cMT303& log = kvan.GetData()->mt303;
        for (uint32_t i = 0; i < count; ++i)
            log.Append(Current(uint8_t(i % 3), i, 10, 100));
        emit engine.UpdateEvents();
    };
    auto newTest = [&] {
        kvan.GetData()->mt303.Allocate(5000);  // the engine's empty log of the new test
        page.RefreshEvents();
    };
    newTest();
    fill(1800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().numTotalEntriesLabel->text() == "1800"; }, 10000));
    QTableView* table = Form().logTableView;
    table->setCurrentIndex(page.LogModel()->index(1752, 2));
    table->selectionModel()->select(page.LogModel()->index(1750, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Form().summaryTableView->setCurrentIndex(page.SummaryModel()->index(2, 5));

    newTest();
    EXPECT_FALSE(table->currentIndex().isValid());
    EXPECT_TRUE(table->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_FALSE(Form().summaryTableView->currentIndex().isValid());
    // The first records of the new test are taken whole, the next ones added as rows.
    fill(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().numTotalEntriesLabel->text() == "5"; }, 10000));
    fill(1795);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().numTotalEntriesLabel->text() == "1800"; }, 10000));
    EXPECT_EQ(page.LogModel()->rowCount(), 1800);
    EXPECT_TRUE(ModelWarnings::Seen().isEmpty()) << ModelWarnings::Seen().join('|').toStdString();
}

// A log replaced under the page (a new test, a loaded file) is taken whole.
TEST_F(EventPageTest, AReplacedLogIsRebuiltWhole) {
    SetLog(kvan, {Current(0, 1, 5, 5), Current(0, 2, 5, 5), Current(0, 3, 5, 5)});
    page.SetProcessingMode(1);
    page.RefreshEvents();
    int rebuilt = 0;
    QObject::connect(page.LogModel(), &QAbstractItemModel::layoutChanged, [&] { ++rebuilt; });
    kvan.GetData()->mt303.Allocate(100);
    kvan.GetData()->mt303.Append(Current(0, 9, 5, 5));
    kvan.GetData()->mt303.Append(Current(0, 9, 5, 5));
    kvan.GetData()->mt303.Append(Current(0, 9, 5, 5));
    kvan.GetData()->mt303.Append(Current(0, 9, 5, 5));
    emit engine.UpdateEvents();
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().numTotalEntriesLabel->text() == "4"; }, 10000));
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(page.GetStatistics()[0].count, 4u);
    EXPECT_EQ(page.GetStatistics()[0].gapSum, 0u);
    // In Remote Processing mode the engine's reports change nothing.
    page.SetProcessingMode(0);
    kvan.GetData()->mt303.Append(Current(0, 9, 5, 5));
    emit engine.UpdateEvents();
    QTest::qWait(2 * EventPage::kRefreshIntervalMs);
    EXPECT_EQ(Form().numTotalEntriesLabel->text(), "4");
}

}  // namespace

namespace {

// A test data file as a long test leaves it: scheduled records every minute, events of three
// named categories and uncategorised ones.
void WriteTest(const std::string& path, int scheduled) {
    Kvan kvan;
    Configure(kvan, {"Wake-up", "Sensor read", "Radio burst"});
    std::vector<EventRecord> records;
    for (int i = 0; i < scheduled; ++i) {
        const uint32_t t = uint32_t(600 * (i + 1));
        records.push_back(Scheduled(t, 1200 + uint32_t(300 * (i % 7)), 900 + uint32_t(10 * (i % 5)),
                                    25000 + uint32_t(500 * (i % 11)), uint16_t(3290 - i % 13),
                                    uint16_t(3305 + i % 9)));
        for (int k = 0; k < 4; ++k)
            records.push_back(Current(uint8_t(k), t + uint32_t(10 * k + 5), 300 + uint32_t(100 * k),
                                      450 + uint32_t(1000 * k), 1500000 + uint32_t(200000 * k)));
    }
    SetLog(kvan, records);
    kvan.SaveTestData(path, false);
}

class EventPageWindowTest : public AppTest {
protected:
    EventPageWindowTest() : window(MakeWindow()) {
        window->resize(1300, 700);
        window->show();
    }
    EventPage* Page() const { return window->GetEventPage(); }
    void Load(const std::string& path) {
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        window->GetForm().actionLoad_Data->trigger();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    }

    std::unique_ptr<kestrivane::MainWindow> window;
};

// Whether the picture has a pixel of the colour's hue (the series lines are thin and smoothed).
bool HasHue(const QImage& image, const QRect& area, QColor colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.saturation() > 100 && c.value() > 60 && std::abs(c.hue() - colour.hue()) <= 10)
                return true;
        }
    return false;
}

// A loaded test on the Events page: its counts, its summary rows, and the graph showing exactly the
// series chosen, each in the colour its label shows.
TEST_F(EventPageWindowTest, ALoadedTestShowsItsLogSummaryAndGraph) {
    WriteTest(m_dir.File("t.tst"), 40);
    Load(m_dir.File("t.tst"));
    window->GetPageContainer()->setCurrentIndex(1);
    const EventPage::Form& f = Page()->GetForm();
    EXPECT_EQ(f.numTotalEntriesLabel->text(), "200");
    EXPECT_EQ(f.numFilteredEntriesLabel->text(), "160");
    EXPECT_EQ(Page()->SummaryModel()->rowCount(), 4);
    f.tabWidget->setCurrentIndex(2);
    QApplication::processEvents();

    kestrivane::SummaryGraph* graph = Page()->Graph();
    const QRect plot = graph->PlotRect().adjusted(1, 1, -1, -1);
    const std::pair<QLabel*, QColor> lines[] = {{f.averageColoredLine, Qt::yellow},
                                                {f.peakColoredLine, Qt::red},
                                                {f.voltageMinColoredLine, Qt::cyan},
                                                {f.voltageMaxColoredLine, Qt::green}};
    QImage picture = graph->grab().toImage();
    for (const auto& line : lines) {
        EXPECT_EQ(line.first->pixmap(Qt::ReturnByValue).toImage().pixelColor(10, 1), line.second);
        EXPECT_TRUE(HasHue(picture, plot, line.second)) << line.second.name().toStdString();
    }
    EXPECT_EQ(graph->m_leftAxis->m_title, "Current [mA]");  // peaks of 25 to 30 uA
    EXPECT_EQ(graph->m_rightAxis->m_title, "Voltage [V]");

    f.peakCheckBox->click();
    QApplication::processEvents();
    picture = graph->grab().toImage();
    EXPECT_FALSE(HasHue(picture, plot, Qt::red));
    EXPECT_TRUE(HasHue(picture, plot, Qt::yellow));
}

// The filter names the categories of the configuration shown, also when the Config page has edited
// them since the log was shown: the Events page, shown again, offers the new category; the log and
// its counts stay.
TEST_F(EventPageWindowTest, TheFilterFollowsTheCategoriesEditedOnTheConfigPage) {
    WriteTest(m_dir.File("t.tst"), 40);
    Load(m_dir.File("t.tst"));
    window->GetPageContainer()->setCurrentIndex(1);
    const QComboBox* filter = Page()->GetForm().logFilterCB;
    ASSERT_EQ(filter->count(), 6);

    window->GetPageContainer()->setCurrentIndex(2);
    const kyapp::ConfigEditor::Form& editor = window->GetConfigPage()->Editor()->GetForm();
    editor.catDescriptionLineEdit->setText("Late burst");
    editor.minCurrentLineEdit->setText("1");
    editor.maxCurrentLineEdit->setText("2");
    editor.minDurationLineEdit->setText("10");
    editor.maxDurationLineEdit->setText("20");
    editor.addPushButton->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();

    window->GetPageContainer()->setCurrentIndex(1);
    ASSERT_EQ(filter->count(), 7);
    EXPECT_EQ(filter->itemText(6), "Late burst");
    EXPECT_EQ(Page()->FilterLists().value(6), LogData::kFirstCategoryList + 4);
    EXPECT_EQ(Page()->GetForm().numTotalEntriesLabel->text(), "200");
    EXPECT_EQ(Page()->GetForm().numFilteredEntriesLabel->text(), "160");
}

// An event made into a category goes to the Config page's editor, which the side bar then shows.
TEST_F(EventPageWindowTest, AddingACategoryFromAnEventFillsTheConfigPagesEditor) {
    emit Page()->AddCategoryFromEvent(300, 0.45);
    EXPECT_EQ(window->GetPageContainer()->currentIndex(), 2);
    EXPECT_EQ(window->GetConfigPage()->Editor()->GetForm().catDescriptionLineEdit->text(), "New Event");
}

// A PC Processing test with the program's own engine against the simulated device's synthetic
// signal, its clock moved as the program takes the stream: the page fills while the test runs.
using EventPagePcTest = AppTest;
TEST_F(EventPagePcTest, APcProcessingTestFillsThePageWhileItRuns) {
    sim::SimConfig config;
    config.pacing = sim::Pacing::RealTime;
    config.clockMode = sim::ClockMode::Manual;
    apptest::SimHarness sim(std::make_shared<sim::SimDevice>(config));
    auto window = std::make_unique<kestrivane::MainWindow>();
    apptest::ClockFeeder feeder(*sim.device);
    window->show();
    window->GetPcAction()->trigger();
    apptest::ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join("|").toStdString();
    window->GetKvan()->SetTestDirectory(m_dir.File("tests"));
    dialogs.messageAnswers.push_back(QMessageBox::Yes);  // use the device's configuration
    QPushButton* control = window->GetStatusPage()->GetForm().controlPushButton;
    control->click();
    ASSERT_EQ(control->text(), "Stop Test") << dialogs.MessageTexts().join("|").toStdString();

    // Wake-ups five times a second, a sensor read once: the first seconds hold a dozen events.
    feeder.FeedUpTo(3000);
    EventPage* page = window->GetEventPage();
    const EventPage::Form& f = page->GetForm();
    const bool filled = QTest::qWaitFor([&] { return f.numTotalEntriesLabel->text().toInt() >= 10; }, 30000);
    EXPECT_TRUE(window->GetProcessing()->IsTestRunning());
    ASSERT_TRUE(filled) << f.numTotalEntriesLabel->text().toStdString() << " shown, "
                        << window->GetKvan()->GetData()->mt303.GetCount() << " logged";
    ASSERT_TRUE(QTest::qWaitFor([&] { return feeder.FedUpToTheLimit(); }, 30000));
    control->click();
    feeder.LiftLimit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->GetProcessing()->IsBusy(); }, 30000));
    feeder.Stop();

    // What the page shows is the whole log, as a full rebuild shows it (once its next refresh came).
    const uint32_t records = window->GetKvan()->GetData()->mt303.GetCount();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return f.numTotalEntriesLabel->text() == QString::number(records); }, 30000));
    EXPECT_EQ(f.numTotalEntriesLabel->text(), QString::number(records));
    const LogData::List current = window->GetKvan()->GetLogData().Current();
    const int rows = page->LogModel()->rowCount();
    page->RefreshEvents();
    EXPECT_EQ(current, window->GetKvan()->GetLogData().Current());
    EXPECT_EQ(rows, page->LogModel()->rowCount());
    EXPECT_GT(page->SummaryModel()->rowCount(), 0);
    window.reset();  // the engine's threads end before the device goes
}

}  // namespace
