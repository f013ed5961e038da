/*
 * Builds the Qt table models and display texts for the device's event log. EventLogModel shows one
 * of LogData's lists (scheduled, current or a category list) as seven columns: each row is turned
 * into an MT303 record number, and that record's fields are formatted. EventSummaryModel shows one
 * row per category with its count and its gap, duration, consumption and peak statistics.
 * ComputeCategoryStatistics fills those statistics from the current events into a Statistics array
 * that the model points to. Both models derive from ReplacedRowsModel, whose LayoutChanged drops
 * view indexes past a replaced table's new shape. Category names come from the MT305 descriptions
 * of the categories MT304 counts as used.
 */
#include "event_models.h"

#include <QStandardItemModel>

#include <algorithm>
#include <climits>

#include "device/text.h"
#include "kvan/kvan.h"

namespace kestrivane {

// --- Statistics --------------------------------------------------------------------------------

void CategoryStatistics::Clear() {
    *this = CategoryStatistics{};
}

// Folds one record into the running figures. Records must arrive in log order, because the gap is
// this record's time minus the previous one's. The first record has no gap and sets each minimum
// to kNone, so std::min takes the record's own value.
void CategoryStatistics::Add(const EventRecord& record) {
    const uint32_t time = record.time;
    if (count == 0) {
        gapMinimum = consumptionMinimum = durationMinimum = peakMinimum = kNone;
    } else {
        const uint32_t gap = time - lastTime;
        gapMinimum = std::min(gapMinimum, gap);
        gapMaximum = std::max(gapMaximum, gap);
        gapSum += gap;
    }
    ++count;
    lastTime = time;
    const uint32_t consumption = record.consumption;
    consumptionSum += consumption;
    consumptionMinimum = std::min(consumptionMinimum, consumption);
    consumptionMaximum = std::max(consumptionMaximum, consumption);
    const uint32_t duration = record.duration;
    durationSum += duration;
    durationMinimum = std::min(durationMinimum, duration);
    durationMaximum = std::max(durationMaximum, duration);
    const uint32_t peak = record.max_current;
    peakSum += peak;
    peakMinimum = std::min(peakMinimum, peak);
    peakMaximum = std::max(peakMaximum, peak);
}

// Clears every slot first, so the result holds only this pass; slot k collects category k, and
// slot 0 holds the uncategorized events.
void ComputeCategoryStatistics(const cMT303& log, const LogData& view, Statistics& statistics) {
    for (CategoryStatistics& s : statistics)
        s.Clear();
    // Category k's list is the current events of category k in log order: one pass over the
    // current events, in log order, gives each category its events in the same order, and reads
    // the log once instead of once per category.
    const uint32_t records = log.GetCount();
    for (uint32_t n : view.Current()) {
        // Record numbers outside the log are skipped rather than read.
        if (n >= records)
            continue;
        const EventRecord& r = log.Record(n);
        // Categories above kMaxCategories have no slot and are left out of every statistic.
        if (r.category <= kMaxCategories)
            statistics[r.category].Add(r);
    }
}

// --- Texts -------------------------------------------------------------------------------------

QString DurationText(uint32_t microseconds) {
    char text[64];
    // FormatTime takes a signed value, so only durations that fit in int32 go to it; 3,000,000,000
    // µs exceeds INT32_MAX and shows as "3000.000 sec".
    if (microseconds <= uint32_t(INT32_MAX))
        return QString::fromUtf8(FormatTime(int32_t(microseconds), text, sizeof text));
    // Beyond the signed range it is many seconds: the formatter's own form, from the unsigned value.
    return QString::asprintf("%.3f sec", double(microseconds) / 1000000.0);
}

// The current, charge and voltage texts each format into a 64-byte buffer through the device
// formatters and read it as UTF-8.
QString CurrentText(double microamperes) {
    char text[64];
    return QString::fromUtf8(FormatCurrent(microamperes, text, sizeof text));
}

QString ChargeText(double microampereSeconds) {
    char text[64];
    return QString::fromUtf8(FormatCharge(microampereSeconds, text, sizeof text));
}

QString VoltageText(double volts) {
    char text[64];
    return QString::fromUtf8(FormatVoltage(volts, text, sizeof text));
}

QString CategoryName(const Kvan& kvan, unsigned k) {
    // Categories are numbered from 1, and description k-1 holds category k's name; a number that
    // is not a category number gives an empty string.
    if (!IsCategoryNumber(k))
        return QString();
    return QString::fromStdString(ReadFixedText(kvan.GetData()->mt305.Image().description[k - 1]));
}

// Writes each used category number whose description is not empty into categories, in ascending
// order, and returns how many; the shown callers size the array kMaxCategories. strnlen stops at
// the field's size, so a description that fills its whole field still counts.
int NamedCategories(const Kvan& kvan, int* categories) {
    const TestDescriptions& names = kvan.GetData()->mt305.Image();
    const int used = UsedCategories(kvan.GetData()->mt304.Image());
    int n = 0;
    for (int k = 1; k <= used; ++k)
        if (strnlen(names.description[k - 1], sizeof names.description[k - 1]) > 0)
            categories[n++] = k;
    return n;
}

namespace {

// Takes a time in tenths of a second: 125 gives "12.5 sec".
QString Seconds(double tenths) {
    return QString::asprintf("%.1f sec", tenths / 10.0);
}

}  // namespace

// --- ReplacedRowsModel -------------------------------------------------------------------------

void ReplacedRowsModel::LayoutChanged() {
    // Runs once the rows were replaced, so rowCount and columnCount below give the new shape; held
    // indexes inside it keep their row and column numbers.
    emit layoutAboutToBeChanged();
    // The rows a view still names beyond the new shape are gone: its indexes there go with them
    // (the view then has no current cell or selection there), rather than staying past the last
    // row, where the next rows inserted would move them on to cells that do not exist.
    const int rows = rowCount();
    const int columns = columnCount();
    QModelIndexList gone;
    QModelIndexList nowhere;
    for (const QModelIndex& held : persistentIndexList())
        if (held.row() >= rows || held.column() >= columns) {
            gone.append(held);
            nowhere.append(QModelIndex());
        }
    if (!gone.isEmpty())
        changePersistentIndexList(gone, nowhere);
    emit layoutChanged();
}

// --- EventLogModel -----------------------------------------------------------------------------

EventLogModel::EventLogModel(Kvan* kvan, QObject* parent) : ReplacedRowsModel(parent), m_kvan(kvan) {}

// An unknown list number is ignored, and the model keeps its list.
void EventLogModel::SetList(int32_t list) {
    if (list == LogData::kScheduledList || list == LogData::kCurrentList ||
        (list >= LogData::kFirstCategoryList && list < LogData::kListCount))
        m_list = list;
}

// Maps a row to its MT303 record number. Returns -1 when the row is outside the list or the list
// names a record the log does not hold; int64_t fits every uint32_t record number as well as -1.
int64_t EventLogModel::RecordAt(int row) const {
    const LogData::List& list = m_kvan->GetLogData().GetList(m_list);
    if (row < 0 || size_t(row) >= list.size())
        return -1;
    const uint32_t record = list[size_t(row)];
    return record < m_kvan->GetData()->mt303.GetCount() ? int64_t(record) : -1;
}

int EventLogModel::rowCount(const QModelIndex& parent) const {
    // Flat table: only the invisible root has rows.
    if (parent.isValid())
        return 0;
    return int(m_kvan->GetLogData().GetList(m_list).size());
}

int EventLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 7;
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const int64_t n = RecordAt(index.row());
    if (n < 0)
        return QVariant();
    const EventRecord& r = m_kvan->GetData()->mt303.Record(uint32_t(n));
    // The scheduled list reuses the duration and consumption fields as average and quiescent
    // currents, which matches headerData's captions.
    const bool scheduled = m_list == LogData::kScheduledList;
    switch (index.column()) {
        case 0:
            if (scheduled)
                return QStringLiteral("Scheduled");
            // An empty name, including one for a number outside the categories, shows as "No
            // Description".
            if (r.category == 0)
                return QStringLiteral("Uncategorized");
            {
                const QString name = CategoryName(*m_kvan, r.category);
                return name.isEmpty() ? QStringLiteral("No Description") : name;
            }
        case 1: {
            char seconds[16];
            return QString::fromLatin1(FormatTenths(uint32_t(r.time), seconds, sizeof seconds)) +
                   QStringLiteral(" sec");
        }
        case 2:
            return scheduled ? CurrentText(double(uint32_t(r.duration)) / 1000.0) : DurationText(r.duration);
        case 3:
            return scheduled ? CurrentText(double(uint32_t(r.consumption)) / 1000.0)
                             : ChargeText(double(uint32_t(r.consumption)) / 1000.0);
        case 4:
            // Raw currents and charges are thousandths of the unit the formatters take: a
            // max_current of 2500 passes 2.5 µA to CurrentText.
            return CurrentText(double(uint32_t(r.max_current)) / 1000.0);
        case 5:
            // Voltages are 16-bit millivolts: 3300 passes 3.3 to VoltageText.
            return VoltageText(double(uint16_t(r.min_voltage)) / 1000.0);
        case 6:
            return VoltageText(double(uint16_t(r.max_voltage)) / 1000.0);
    }
    return QVariant();
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers are the 0-based row number.
    if (orientation == Qt::Vertical)
        return QString::number(section);
    const bool scheduled = m_list == LogData::kScheduledList;
    switch (section) {
        case 0:
            return QStringLiteral("Category");
        case 1:
            return QStringLiteral("Time");
        case 2:
            return scheduled ? QStringLiteral("Average") : QStringLiteral("Duration");
        case 3:
            return scheduled ? QStringLiteral("Quiescent") : QStringLiteral("Total");
        case 4:
            return QStringLiteral("Peak Value");
        case 5:
            return QStringLiteral("Voltage Min");
        case 6:
            return QStringLiteral("Voltage Max");
    }
    return QVariant();
}

// The rows are already in the list, so begin and end run back to back only to tell views about
// rows first to last.
void EventLogModel::RowsAppended(int first, int last) {
    beginInsertRows(QModelIndex(), first, last);
    endInsertRows();
}

// --- EventSummaryModel -------------------------------------------------------------------------

EventSummaryModel::EventSummaryModel(Kvan* kvan, QObject* parent)
    : ReplacedRowsModel(parent), m_headerModel(new QStandardItemModel), m_kvan(kvan) {
    // Builds one header row of six items; columns 2 to 5 each get Min, Avg and Max children, so
    // the header spans 2 + 4 × 3 = 14 leaf columns, matching columnCount.
    const char* top[] = {"Category", "Occurrences", "Time Between",
                         "Duration", "Consumption", "Peak Current"};
    for (int c = 0; c < 6; ++c) {
        auto* item = new QStandardItem(QString::fromLatin1(top[c]));
        if (c >= 2) {
            const char* children[] = {"Min", "Avg", "Max"};
            for (int k = 0; k < 3; ++k)
                item->setChild(0, k, new QStandardItem(QString::fromLatin1(children[k])));
        }
        m_headerModel->setItem(0, c, item);
    }
}

EventSummaryModel::~EventSummaryModel() {
    // The header model was created without a parent, so this model deletes it.
    delete m_headerModel;
}

// Row 0 is always slot 0, the uncategorized events. Rows 1 to n are the named categories in
// ascending order, looked up again on each call. Any other row gives -1.
int EventSummaryModel::CategoryOfRow(int row) const {
    if (row == 0)
        return 0;
    int categories[kMaxCategories];
    const int n = NamedCategories(*m_kvan, categories);
    return row > 0 && row <= n ? categories[row - 1] : -1;
}

int EventSummaryModel::rowCount(const QModelIndex& parent) const {
    // An empty log shows no rows at all, not even the uncategorized one.
    if (parent.isValid() || m_kvan->GetData()->mt303.GetCount() == 0)
        return 0;
    int categories[kMaxCategories];
    return 1 + NamedCategories(*m_kvan, categories);
}

int EventSummaryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 14;
}

QVariant EventSummaryModel::data(const QModelIndex& index, int role) const {
    // UserRole returns the header model for any index, even an invalid one, before the statistics
    // are checked.
    if (role == Qt::UserRole)
        return QVariant::fromValue<QObject*>(m_headerModel);
    if (!m_statistics || role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const int k = CategoryOfRow(index.row());
    if (k < 0)
        return QVariant();
    const CategoryStatistics& s = (*m_statistics)[k];
    const uint32_t n = s.count;
    const int column = index.column();
    if (column == 0)
        return k == 0 ? QStringLiteral("Uncategorized") : CategoryName(*m_kvan, unsigned(k));
    if (column == 1)
        return QString::number(n);
    // A category with no events shows only its name and count.
    if (n == 0)
        return QString();
    switch (column) {
        case 2:
            // n events give n-1 gaps, so the gap columns need two events. For example, times 10,
            // 30 and 70 tenths give gaps 20 and 40, an average of 60 / 2 = 30, shown as "3.0 sec".
            return n >= 2 ? Seconds(s.gapMinimum) : QStringLiteral("--");
        case 3:
            // The sum is divided before the conversion to double.
            return n >= 2 ? Seconds(double(s.gapSum / (n - 1))) : QStringLiteral("--");
        case 4:
            return n >= 2 ? Seconds(s.gapMaximum) : QStringLiteral("--");
        case 5:
            return DurationText(s.durationMinimum);
        case 6:
            return DurationText(uint32_t(s.durationSum / n));
        case 7:
            return DurationText(s.durationMaximum);
        case 8:
            return ChargeText(double(s.consumptionMinimum) / 1000.0);
        case 9:
            // The consumption and peak averages are divided in double, so they keep their
            // fractions.
            return ChargeText(double(s.consumptionSum) / n / 1000.0);
        case 10:
            return ChargeText(double(s.consumptionMaximum) / 1000.0);
        case 11:
            return CurrentText(double(s.peakMinimum) / 1000.0);
        case 12:
            return CurrentText(double(s.peakSum) / n / 1000.0);
        case 13:
            return CurrentText(double(s.peakMaximum) / 1000.0);
    }
    return QVariant();
}

void EventSummaryModel::ValuesChanged() {
    // Repaints every cell's text with one signal; a table without rows emits nothing.
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {Qt::DisplayRole});
}

}  // namespace kestrivane
