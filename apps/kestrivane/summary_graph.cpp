/*
 * Sets up the summary graph's axes and domains, and keeps the five series of scheduled summary
 * records in containers that can grow. The constructor swaps in a left domain whose autoscale
 * picks uA or mA. It puts both domains on the decade summary rule, shows the start ranges and
 * remembers the first view so that ShowStartView can return to it. ScheduledSeries owns five
 * Series and five SeriesData containers in matching order: average, quiescent and peak current,
 * then minimum and maximum voltage. Allocate and Append replace the containers, Store writes into
 * them and Bind points each series at its container again. Count reads only the first container,
 * so the five are always given the same count.
 */
#include "summary_graph.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "graph/axis.h"
#include "graph/series.h"
#include "graph/series_data.h"

namespace kestrivane {

// The base autoscale runs first; the unit then follows dataMax times the first series' scale. For
// example, 3,000,000 at scale 0.001 gives 3000, which is above 2000, so the axis shows mA with
// scale 0.000001; 1,500,000 gives 1500, so it shows uA with scale 0.001.
void SummaryGraphYDomain::Autoscale(int dataMin, int dataMax, bool margin) {
    YDomain::Autoscale(dataMin, dataMax, margin);
    // Without a series, an axis or a container to read the scale from, the base result stands and
    // the title is left as it was.
    if (m_series.isEmpty() || !m_axis || !m_series.first()->m_data)
        return;
    const double s = m_series.first()->m_data->GetScale();
    if (double(dataMax) * s > 2000) {
        m_axis->m_scale = 0.000001f;
        m_axis->m_title = QStringLiteral("Current [mA]");
    } else {
        m_axis->m_scale = 0.001f;
        m_axis->m_title = QStringLiteral("Current [uA]");
    }
}

SummaryGraph::SummaryGraph(QWidget* parent) : KyGraph(parent), m_domain(new SummaryGraphYDomain) {
    m_pointerAsCursorSignal = true;
    m_xAxis->m_valueLabels = true;

    ReplaceLeftDomain(m_domain);
    m_domain->m_summaryRule = true;
    m_domain->m_mode = YDomain::Decade;

    m_rightDomain->m_summaryRule = true;
    m_rightDomain->m_mode = YDomain::Decade;
    // The voltage domain stays at or above zero and keeps at least 1000 (1 V in mV) on each side
    // of its centre.
    m_rightDomain->m_nonNegative = true;
    m_rightDomain->SetMinimumHalfRange(1000);
    m_rightAxis->m_title = QStringLiteral("Voltage [V]");
    // Turns mV into V for the labels.
    m_rightAxis->m_scale = 0.001f;
    ShowStartRanges();

    m_selectionShown = false;
    m_snapToSample = true;
    m_minimumSpan = 2;

    // GetView reads the view left by the setup above; start 0 with length 100, for example, gives
    // a first index of 0 and a last index of 99.
    int start = 0, length = 0;
    GetView(start, length);
    m_startViewFirst = start;
    m_startViewLast = start + length - 1;
}

void SummaryGraph::ShowStartView() {
    SetView(m_startViewFirst, m_startViewLast, true, true);
}

void SummaryGraph::SetXLabels(int offset, float scale) {
    m_xAxis->m_labelOffset = offset;
    m_xAxis->m_scale = scale;
}

void SummaryGraph::ShowStartRanges() {
    // Both the data range and the shown axis range are set, so no autoscale margin widens them:
    // 10000 nA is 10 uA and 5000 mV is 5 V.
    m_domain->SetRange(0, 10000);
    m_domain->SetAxisRange(0, 10000);
    m_leftAxis->m_title = QStringLiteral("Current [uA]");
    m_leftAxis->m_scale = 0.001f;
    m_rightDomain->SetRange(0, 5000);
    m_rightDomain->SetAxisRange(0, 5000);
}

void SummaryGraph::paintEvent(QPaintEvent* event) {
    // Without records there is nothing to scale to, whichever way the records went (a new log
    // without scheduled records is shown by a repaint alone): the axes read the ranges the graph
    // starts with, 0 to 10 uA and 0 to 5 V.
    if (!HasValidData())
        ShowStartRanges();
    KyGraph::paintEvent(event);
}

void SummaryGraph::ClearPointer() {
    // Index -1 stands for no pointer; update() repaints so that the pointer line goes away at
    // once.
    UpdatePointer(-1);
    update();
}

// --- ScheduledSeries ---------------------------------------------------------------------------

ScheduledSeries::ScheduledSeries(QObject* parent) : QObject(parent) {
    // The series have no Qt parent; this object deletes them in its destructor.
    m_average = new Series(nullptr, Qt::yellow);
    m_quiescent = new Series(nullptr, Qt::white);
    m_peak = new Series(nullptr, Qt::red);
    m_voltageMin = new Series(nullptr, Qt::cyan);
    m_voltageMax = new Series(nullptr, Qt::green);
    // Empty containers, so Bind sees a count of 0 and marks none of them valid.
    for (SeriesData*& d : m_data)
        d = new SeriesData;
    Bind();
}

ScheduledSeries::~ScheduledSeries() {
    for (Series* s : {m_average, m_quiescent, m_peak, m_voltageMin, m_voltageMax})
        delete s;
    for (SeriesData* d : m_data)
        delete d;
}

// All five containers are allocated before any old one is touched. If one allocation throws, those
// already made are freed and the old containers stay bound.
void ScheduledSeries::Replace(int capacity, int count, int rate) {
    SeriesData* fresh[5] = {};
    try {
        for (SeriesData*& d : fresh)
            d = new SeriesData(capacity, rate, 1.0);
    } catch (...) {
        for (SeriesData* d : fresh)
            delete d;
        throw;
    }
    for (int k = 0; k < 5; ++k) {
        // Copies min(count, old count) values into each new container; for example, a full
        // container of 64 values grown to capacity 128 with count 64 copies 64 ints.
        const int kept = std::min(count, m_data[k]->m_count);
        if (kept > 0 && m_data[k]->m_data)
            std::memcpy(fresh[k]->m_data, m_data[k]->m_data, sizeof(int) * size_t(kept));
        fresh[k]->m_count = count;
        delete m_data[k];
        // The old container is deleted while its series still points at it, so Bind has to follow
        // before the series is drawn.
        m_data[k] = fresh[k];
    }
    m_capacity = capacity;
}

void ScheduledSeries::Allocate(int count, int rate) {
    // The old values are not kept: every index is stored again.
    for (SeriesData*& d : m_data)
        d->m_count = 0;
    // A negative count gives empty containers.
    Replace(std::max(count, 0), std::max(count, 0), rate);
}

void ScheduledSeries::Store(int index, const EventRecord& record) {
    // The containers hold int, so a value of 3,000,000,000 is stored as 2147483647.
    auto current = [](uint32_t v) { return int(std::min<uint32_t>(v, INT32_MAX)); };
    m_data[0]->m_data[index] = current(record.duration);     // average current
    m_data[1]->m_data[index] = current(record.consumption);  // quiescent current
    m_data[2]->m_data[index] = current(record.max_current);
    // The voltages are kept to 16 bits, from 0 to 65535.
    m_data[3]->m_data[index] = uint16_t(record.min_voltage);
    m_data[4]->m_data[index] = uint16_t(record.max_voltage);
}

void ScheduledSeries::Bind() {
    Series* series[5] = {m_average, m_quiescent, m_peak, m_voltageMin, m_voltageMax};
    // Validity follows the first container's count only; with no values held, the flags are left
    // as they were.
    const bool valid = m_data[0]->m_count > 0;
    for (int k = 0; k < 5; ++k) {
        series[k]->m_data = m_data[k];
        if (valid)
            m_data[k]->SetValid(true);
    }
}

void ScheduledSeries::Append(const EventRecord& record) {
    const int count = Count();
    if (count >= m_capacity)
        Replace(std::max(64, count <= INT_MAX / 2 ? count * 2 : INT_MAX), count, m_data[0]->m_rate);
    // The counts are raised before Store, so that index count lies inside each container's count.
    for (SeriesData* d : m_data)
        d->m_count = count + 1;
    Store(count, record);
    for (SeriesData* d : m_data)
        d->SetValid(true);  // counts as a refill: the graph draws the series again
    Bind();
}

int ScheduledSeries::Count() const {
    return m_data[0]->m_count;
}

}  // namespace kestrivane
