// The Events page's parts on their own: the category statistics and the summary table's texts, the
// two-level header, and the summary graph with its scheduled series.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <climits>

#include "event_models.h"
#include "event_records.h"
#include "graph/axis.h"
#include "graph/series.h"
#include "graph/series_data.h"
#include "hierarchical_header_view.h"
#include "kvan/kvan.h"
#include "summary_graph.h"

namespace {

using kestrivane::CategoryStatistics;
using kestrivane::EventSummaryModel;

using eventtest::Current;

// A facade holding a log and its sorted view, with the statistics the page computes.
struct Summary {
    Summary(const std::vector<std::string>& names, const std::vector<EventRecord>& records)
        : model(&kvan, nullptr) {
        eventtest::Configure(kvan, names);
        eventtest::SetLog(kvan, records);
        kvan.BuildLogData();
        kestrivane::ComputeCategoryStatistics(kvan.GetData()->mt303, kvan.GetLogData(), statistics);
        model.SetStatistics(&statistics);
    }
    QStringList Row(int row) const {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.data(model.index(row, c)).toString();
        return cells;
    }

    Kvan kvan;
    kestrivane::Statistics statistics;
    EventSummaryModel model;
};

TEST(EventSummary, RowsShowCountsGapsAndTheMinimumAverageAndMaximumOfEachMeasure) {
    Summary s({"Three", "One", "Two", "None"},
              {
                  Current(1, 100, 10, 1000, 2000),
                  Current(1, 150, 20, 2000, 3000),
                  Current(1, 400, 30, 4000, 7000),
                  Current(2, 77, 3000000000u, 5000, 9000),  // a duration beyond the signed range
                  Current(3, 10, 1, 1, 1),
                  Current(3, 20, 2, 2, 2),
                  Current(0, 5, 1, 1, 1),
                  Current(0, 15, 2, 2, 2),
                  Current(0, 30, 2, 2, 2),
              });
    ASSERT_EQ(s.model.rowCount(), 5);
    // Times 100, 150, 400: gaps 5.0, 15.0 (30 / 2), 25.0 sec.
    EXPECT_EQ(s.Row(1), (QStringList{"Three", "3", "5.0 sec", "15.0 sec", "25.0 sec", "10 usec", "20 usec",
                                     "30 usec", "1.000 uA*sec", "2.333 uA*sec", "4.000 uA*sec", "2.000 uA",
                                     "4.000 uA", "7.000 uA"}));
    // One event: no gaps; its values are the minimum, average and maximum.
    EXPECT_EQ(s.Row(2), (QStringList{"One", "1", "--", "--", "--", "3000.000 sec", "3000.000 sec",
                                     "3000.000 sec", "5.000 uA*sec", "5.000 uA*sec", "5.000 uA*sec",
                                     "9.000 uA", "9.000 uA", "9.000 uA"}));
    // Durations 1 and 2 us average 1 us (integer division).
    EXPECT_EQ(s.Row(3)[6], "1 usec");
    // Gaps 10 and 15 tenths: 25 / 2 = 12 in integer division, 1.2 sec.
    EXPECT_EQ(s.Row(0).mid(0, 5), (QStringList{"Uncategorized", "3", "1.0 sec", "1.2 sec", "1.5 sec"}));
    // A category without events: its name, 0 and twelve empty cells.
    QStringList none{"None", "0"};
    for (int i = 0; i < 12; ++i)
        none << QString();
    EXPECT_EQ(s.Row(4), none);
    EXPECT_EQ(s.model.headerData(0, Qt::Vertical).toString(), "1");
}

TEST(EventSummary, RowsFollowTheNamedCategoriesWithinSixteen) {
    // A log of scheduled records only: every row counts 0.
    EventRecord scheduled{};
    scheduled.type = kRecordScheduled;
    Summary only({"A", "", "C"}, {scheduled});
    ASSERT_EQ(only.model.rowCount(), 3);
    EXPECT_EQ(only.Row(0).mid(0, 2), (QStringList{"Uncategorized", "0"}));
    EXPECT_EQ(only.Row(1).mid(0, 2), (QStringList{"A", "0"}));
    EXPECT_EQ(only.Row(2).mid(0, 2), (QStringList{"C", "0"}));

    // A configuration that claims 40 categories, a name of 32 bytes with no end mark, and a record
    // of category 200: 17 rows, the name within its field, and category 200 counted nowhere.
    std::vector<std::string> names(16, "Name");
    names[15] = std::string(32, 'x');
    Summary many(names, {Current(200, 1, 1, 1, 1), Current(16, 2, 2, 2, 2)});
    many.kvan.GetData()->mt304.Image().num_event_types = 40;
    std::memset(many.kvan.GetData()->mt305.Image().description[15], 'x', 32);
    ASSERT_EQ(many.model.rowCount(), 17);
    EXPECT_EQ(many.Row(16).mid(0, 2), (QStringList{QString(32, 'x'), "1"}));
    uint32_t counted = 0;
    for (const CategoryStatistics& c : many.statistics)
        counted += c.count;
    EXPECT_EQ(counted, 1u);
    // The table hands its header model out for the header view.
    EXPECT_EQ(many.model.data(QModelIndex(), Qt::UserRole).value<QObject*>(), many.model.HeaderModel());
    // An empty log has no rows.
    many.kvan.GetData()->mt303.Resize(0);
    EXPECT_EQ(many.model.rowCount(), 0);
}

// --- The two-level header -------------------------------------------------------------------------

// A table model whose header model is handed out at Qt::UserRole, or none.
class HeaderTable : public QStandardItemModel {
public:
    explicit HeaderTable(QAbstractItemModel* header) : QStandardItemModel(3, 5), m_header(header) {}
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::UserRole && m_header)
            return QVariant::fromValue<QObject*>(m_header);
        return QStandardItemModel::data(index, role);
    }

private:
    QAbstractItemModel* m_header;
};

QImage Render(QHeaderView* header) {
    QImage image(header->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    header->render(&image);
    return image;
}

TEST(HierarchicalHeader, WithoutAHeaderModelItIsAPlainHeader) {
    HeaderTable model(nullptr);
    QTableView plainTable, table;
    plainTable.setModel(&model);
    auto* header = new kestrivane::HierarchicalHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    for (QTableView* t : {&plainTable, &table}) {
        t->resize(500, 200);
        t->show();
    }
    QApplication::processEvents();
    EXPECT_EQ(header->HeaderModel(), nullptr);
    EXPECT_EQ(header->sizeHint(), plainTable.horizontalHeader()->sizeHint());
    EXPECT_EQ(Render(header), Render(plainTable.horizontalHeader()));
}

TEST(HierarchicalHeader, UpperCellsSpanTheirLeaves) {
    EventSummaryModel summary(nullptr, nullptr);
    HeaderTable model(summary.HeaderModel());
    model.setColumnCount(15);  // one section beyond the fourteen leaves
    QTableView table;
    auto* header = new kestrivane::HierarchicalHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    ASSERT_EQ(header->HeaderModel(), summary.HeaderModel());
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    table.resize(1500, 300);
    table.show();
    QApplication::processEvents();

    EXPECT_EQ(header->LeafOfSection(0).data().toString(), "Category");
    EXPECT_EQ(header->LeafOfSection(3).data().toString(), "Avg");
    EXPECT_EQ(header->LeafOfSection(3).parent().data().toString(), "Time Between");
    EXPECT_FALSE(header->LeafOfSection(14).isValid());
    // Two levels: the header is as high as an upper cell and a leaf together.
    QStyleOptionHeader option;
    option.initFrom(header);
    const int upper = header->CellSize(header->LeafOfSection(3).parent(), option).height();
    const int leaf = header->CellSize(header->LeafOfSection(3), option).height();
    EXPECT_EQ(header->height(), upper + leaf);

    // In the upper band, the boundary between Min and Avg lies inside the "Time Between" cell,
    // while Category and Occurrences, which have no children, end in a border there.
    const QImage image = Render(header);
    auto pixel = [&](int x, int y) { return image.pixel(x, y); };
    const int y = 2;
    const int categoryEnd = header->sectionViewportPosition(1) - 1;
    const int minEnd = header->sectionViewportPosition(3) - 1;
    const int minMiddle = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    EXPECT_NE(pixel(minEnd, y), pixel(categoryEnd, y));
    EXPECT_EQ(pixel(minEnd, y), pixel(minMiddle, y));
    // Below it, Min and Avg are cells of their own, with a border between them as between Avg and Max.
    const int avgEnd = header->sectionViewportPosition(4) - 1;
    const int bottom = header->height() - 3;
    EXPECT_EQ(pixel(minEnd, bottom), pixel(avgEnd, bottom));
    EXPECT_NE(pixel(minEnd, bottom), pixel(minMiddle, bottom));
}

// Resizing Avg repaints the "Time Between" cell from Min onwards.
TEST(HierarchicalHeader, ResizingALeafRepaintsItsSpanningCell) {
    EventSummaryModel summary(nullptr, nullptr);
    HeaderTable model(summary.HeaderModel());
    model.setColumnCount(14);
    QTableView table;
    auto* header = new kestrivane::HierarchicalHeaderView(Qt::Horizontal, &table);
    table.setHorizontalHeader(header);
    table.setModel(&model);
    table.resize(1500, 300);
    table.show();
    QApplication::processEvents();
    struct Repaints : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } repaints;
    header->viewport()->installEventFilter(&repaints);
    header->resizeSection(3, header->sectionSize(3) + 30);
    QApplication::processEvents();
    const QPoint insideMin(header->sectionViewportPosition(2) + 2, 2);
    EXPECT_TRUE(repaints.painted.contains(insideMin));
}

// --- The summary graph ------------------------------------------------------------------------------

// A scheduled record of the given average (and peak) current and voltages.
EventRecord Scheduled(uint32_t average, uint16_t vmin, uint16_t vmax) {
    return eventtest::Scheduled(0, average, average / 2, average, vmin, vmax);
}

struct GraphOf {
    explicit GraphOf(const std::vector<EventRecord>& records, int period = 60) {
        graph.AddSeries(series.m_average, 1);
        graph.AddSeries(series.m_quiescent, 1);
        graph.AddSeries(series.m_peak, 1);
        graph.AddSeries(series.m_voltageMin, 2);
        graph.AddSeries(series.m_voltageMax, 2);
        series.Allocate(int(records.size()), period);
        for (size_t i = 0; i < records.size(); ++i)
            series.Store(int(i), records[i]);
        series.Bind();
        graph.SetXLabels(period, float(period));
        graph.resize(900, 400);
        if (!records.empty())
            graph.SetView(0, int(records.size()) - 1, true, true);
        Paint();
    }
    QImage Paint() {
        QImage image(graph.size(), QImage::Format_ARGB32);
        graph.render(&image);
        return image;
    }
    kestrivane::SummaryGraph graph;
    kestrivane::ScheduledSeries series;
};

TEST(SummaryGraph, CurrentAxisSwitchesToMilliamperesAbove2000) {
    struct Case {
        uint32_t largest;
        const char* title;
        float scale;
    } cases[] = {{1500, "Current [uA]", 0.001f}, {2500, "Current [mA]", 0.000001f}};
    for (const Case& c : cases) {
        GraphOf g({Scheduled(100, 3300, 3350), Scheduled(c.largest, 3310, 3340)});
        EXPECT_EQ(g.graph.m_leftAxis->m_title, c.title);
        EXPECT_FLOAT_EQ(g.graph.m_leftAxis->m_scale, c.scale);
        // The voltages: 3300..3350 mV on a non-negative axis, shown 3.00 to 4.00 V.
        EXPECT_EQ(g.graph.m_rightDomain->m_rangeMinimum, 3000);
        EXPECT_EQ(g.graph.m_rightDomain->m_rangeMaximum, 4000);
    }
}

TEST(SummaryGraph, XLabelsCountSummaryPeriods) {
    std::vector<EventRecord> records(10, Scheduled(100, 3300, 3300));
    GraphOf g(records, 60);
    const char* want[] = {"60.0", "195", "330", "465", "600"};
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(Axis::ValueLabel(g.graph.m_xAxis->HorizontalValue(i)), want[i]) << i;
}

TEST(SummaryGraph, StoreLimitsCurrentsToTheSignedRange) {
    kestrivane::ScheduledSeries series;
    series.Allocate(1, 60);
    EventRecord r = Scheduled(0xFFFFFFFFu, 65535, 1);
    r.consumption = 0x80000000u;
    r.max_current = 0x7FFFFFFFu;
    series.Store(0, r);
    series.Bind();
    EXPECT_EQ(series.m_average->m_data->m_data[0], INT_MAX);
    EXPECT_EQ(series.m_quiescent->m_data->m_data[0], INT_MAX);
    EXPECT_EQ(series.m_peak->m_data->m_data[0], INT_MAX);
    EXPECT_EQ(series.m_voltageMin->m_data->m_data[0], 65535);
    EXPECT_TRUE(series.m_voltageMax->m_data->m_valid);
    // Appending grows the containers and keeps what they held.
    for (int i = 0; i < 100; ++i)
        series.Append(Scheduled(uint32_t(i), 1, 2));
    ASSERT_EQ(series.Count(), 101);
    EXPECT_EQ(series.m_average->m_data->m_data[0], INT_MAX);
    EXPECT_EQ(series.m_average->m_data->m_data[100], 99);
    // The largest currents scale and paint without overflowing the axis range.
    GraphOf largest({Scheduled(0xFFFFFFFFu, 3300, 3300), Scheduled(0x7FFFFFFFu, 3300, 3300)});
    EXPECT_GT(largest.graph.m_leftDomain->m_rangeMaximum, 0);
    EXPECT_EQ(largest.graph.m_leftAxis->m_title, "Current [mA]");
    // No records: nothing valid to draw.
    series.Allocate(0, 60);
    series.Bind();
    EXPECT_FALSE(series.m_average->m_data->m_valid);
}

TEST(SummaryGraph, PointerIsReportedAsTheCursor) {
    std::vector<EventRecord> records(10, Scheduled(100, 3300, 3300));
    GraphOf g(records);
    QSignalSpy cursor(&g.graph, &KyGraph::SignalCursorUpdate);
    const QRect plot = g.graph.PlotRect();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, g.graph.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&g.graph, &e);
    };
    const QPoint at(plot.left() + plot.width() / 2, plot.center().y());
    send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(cursor.count(), 1);
    int x = at.x();
    EXPECT_EQ(cursor[0][1].toInt(), g.graph.IndexAtX(x));
    EXPECT_EQ(cursor[0][0].toInt(), at.x());
    send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(cursor.count(), 1);
    // One record or none: painted without a fault.
    GraphOf one({Scheduled(100, 3300, 3300)});
    GraphOf none({});
    EXPECT_FALSE(none.series.m_average->m_data->m_valid);
}

}  // namespace
