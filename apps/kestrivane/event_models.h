// The Events page's two tables: the event log (one row per record of a chosen list of the sorted
// log) and the per-category summary (count and the minimum, average and maximum of the time
// between events, the duration, the consumption and the peak current), with the statistics the
// page computes for it from the sorted log.
//
// Both models read the facade's event-log table, its configuration images (MT304 for the number of
// categories, MT305 for their names) and its sorted view; the page tells them when these changed.
// Records are read within the log's count, category names within their 32 bytes, and a category
// number above 16 never indexes a table.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>

#include "device/layouts.h"

class Kvan;
class QStandardItemModel;
class cMT303;
class LogData;

namespace kestrivane {

// The statistics of one category over its current events, in log order.
struct CategoryStatistics {
    static constexpr uint32_t kNone = 0xFFFFFFFF;  // a minimum while there is none

    uint32_t count;
    uint32_t lastTime;  // tenths of a second
    uint64_t gapSum;
    uint32_t gapMinimum;
    uint32_t gapMaximum;
    uint64_t consumptionSum;  // nA*s
    uint32_t consumptionMinimum;
    uint32_t consumptionMaximum;
    uint64_t durationSum;  // us
    uint32_t durationMinimum;
    uint32_t durationMaximum;
    uint64_t peakSum;  // nA
    uint32_t peakMaximum;
    uint32_t peakMinimum;

    // All zero; the minimums then start from kNone when the first event is added.
    void Clear();
    // Adds the next current event of the category: the gap from the last one (except for the
    // first), the sums, minimums and maximums, all unsigned.
    void Add(const EventRecord& record);
};

// One record per category 0 (uncategorised) to 16.
using Statistics = CategoryStatistics[kCategoryStatusEntries];

// Clears every record and adds each category's current events of the sorted view in log order.
void ComputeCategoryStatistics(const cMT303& log, const LogData& view, Statistics& statistics);

// Texts of the tables.
// A duration in microseconds, from its unsigned value ("usec", "msec" or "sec").
QString DurationText(uint32_t microseconds);
QString CurrentText(double microamperes);
QString ChargeText(double microampereSeconds);
QString VoltageText(double volts);
// The description of category k (1 to 16) in MT305, read within its 32 bytes; empty for any other k.
QString CategoryName(const Kvan& kvan, unsigned k);
// The categories 1 to N (N = MT304's number of categories, at most 16) that have a description, in
// ascending order.
int NamedCategories(const Kvan& kvan, int* categories);

// A table whose rows the page replaces at once (a log read, loaded or emptied, another filter):
// a layout change takes the views' indexes (current cell, selection) of rows and columns that are
// gone with them, so that none is left past the last row when rows come in again.
class ReplacedRowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows were replaced: announces a layout change over them.
    void LayoutChanged();
};

class EventLogModel : public ReplacedRowsModel {
    Q_OBJECT

public:
    EventLogModel(Kvan* kvan, QObject* parent);

    // The sorted view's list shown: LogData::kScheduledList, kCurrentList or kFirstCategoryList + k.
    void SetList(int32_t list);
    int32_t GetList() const { return m_list; }
    // The record number at a row of the shown list, or -1.
    int64_t RecordAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The page appended rows first to rows last (inclusive) to the shown list.
    void RowsAppended(int first, int last);

private:
    Kvan* m_kvan;
    int32_t m_list = 0;
};

class EventSummaryModel : public ReplacedRowsModel {
    Q_OBJECT

public:
    EventSummaryModel(Kvan* kvan, QObject* parent);
    ~EventSummaryModel() override;

    // The page's statistics, set once.
    void SetStatistics(const Statistics* statistics) { m_statistics = statistics; }
    QStandardItemModel* HeaderModel() const { return m_headerModel; }
    // The category shown in a row, or -1.
    int CategoryOfRow(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Qt::UserRole, at any index: the header model as a QObject pointer.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The statistics changed but the rows did not.
    void ValuesChanged();

private:
    QStandardItemModel* m_headerModel;
    Kvan* m_kvan;
    const Statistics* m_statistics = nullptr;
};

}  // namespace kestrivane
