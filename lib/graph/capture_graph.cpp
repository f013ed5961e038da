/*
 * Implements the capture graph, which shows one point per block and picks blocks with the mouse,
 * and the selection graph, which shows samples and tracks a drag selection. Each sits above its
 * measurement panel inside an area widget. A press or drag on the capture graph emits
 * SignalSetView for the sample range of the picked blocks. UpdateHighlight maps a sample range
 * back to the shaded blocks. Each graph's SignalViewChange reaches its area's slot, which
 * integrates the current series under a SeriesRead and writes charge, average and duration into
 * the panel.
 */
#include "graph/capture_graph.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

#include "device/text.h"
#include "graph/axis.h"
#include "graph/series.h"
#include "graph/series_data.h"
#include "graph/y_domain.h"

namespace {

// Samples per block; the capture graph's indices count blocks.
constexpr int kBlock = 1000;

// Formats through a caller-supplied formatter into a 64-byte stack buffer and converts the
// returned text from UTF-8.
QString Text(char* (*format)(double, char*, size_t), double value) {
    char buffer[64];
    return QString::fromUtf8(format(value, buffer, sizeof buffer));
}

// FormatTime takes int32_t, so longer durations saturate; 3,000,000,000 becomes INT32_MAX.
QString TimeText(int64_t microseconds) {
    char buffer[64];
    return QString::fromUtf8(
        FormatTime(int32_t(std::clamp<int64_t>(microseconds, INT32_MIN, INT32_MAX)), buffer, sizeof buffer));
}

// The integral of samples start..end, or 0 when the container cannot be read (not valid: it may be
// being refilled) or the range holds none of its samples. Held while it is summed.
double Integral(const SeriesDataTemplate<int>* data, int64_t start, int64_t end) {
    const SeriesRead read(data);
    if (!read.Valid())
        return 0.0;
    // Clamping lets callers pass ranges that run past the capture, such as a whole last block.
    start = std::max<int64_t>(start, 0);
    end = std::min<int64_t>(end, int64_t(data->m_count) - 1);
    if (start > end)
        return 0.0;
    // After the clamp, both bounds lie within 0..m_count - 1, so the narrowing to int keeps their
    // values.
    return data->GetIntegral(int(start), int(end));
}

// Stacks the graph above the panel with no spacing or margins; the layout is parented to the area.
void BuildArea(QWidget* area, KyGraph* graph, GraphMeasurement* panel) {
    auto* box = new QVBoxLayout(area);
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(graph);
    box->addWidget(panel);
}

}  // namespace

// ---- capture graph ------------------------------------------------------------------------------

CaptureGraph::CaptureGraph(QWidget* parent) : KyGraph(parent), m_domain(new CaptureGraphYDomain) {
    // The graph's indices are 1 ms blocks, so an x scale of 1.0 labels them directly in msec.
    ReplaceLeftDomain(m_domain);
    m_domain->m_mode = YDomain::Decade;
    m_leftAxis->m_title = QStringLiteral("mA");
    m_xAxis->m_title = QStringLiteral("Time [msec]");
    m_xAxis->m_scale = 1.0f;
    m_marginBottom = 0;
    // Wheel zoom is off, and wheelEvent is empty as well.
    m_pointerLineShown = false;
    m_wheelZoom = false;
}

void CaptureGraph::GetView(int& start, int& length) {
    start = m_viewStart;
    const QList<Series*>& series = m_leftDomain->m_series;
    // The first series' m_count is taken as the number of blocks; with no series or no data the
    // length is 0.
    const int blocks = !series.isEmpty() && series.first()->m_data ? series.first()->m_data->m_count : 0;
    // For example, 5000 blocks give 5,000,000 samples, capped at INT32_MAX.
    length = int(std::min<int64_t>(int64_t(kBlock) * blocks, INT32_MAX));
}

void CaptureGraph::UpdateHighlight(int start, int end, int, int, bool) {
    // Sample indices become block indices; a view of 2500..2999 gives first = last = 2, which then
    // widens to 2..3.
    int first = start / kBlock;
    int last = end / kBlock;
    // Always shade at least one block: a view inside one block shades that block (the strip to the
    // next block point), the last block the strip before it.
    if (first == last) {
        if (last < m_viewEnd)
            ++last;
        else if (first > m_viewStart)
            --first;
    }
    // Skips the repaint when the shaded blocks are unchanged.
    if (first == m_selectionStart && last == m_selectionEnd)
        return;
    m_selectionStart = first;
    m_selectionEnd = last;
    update();
}

void CaptureGraph::RequestBlocks(int first, int last) {
    // 64-bit arithmetic keeps high block numbers from overflowing; blocks 3..4 request samples
    // 3000..4999.
    const int64_t start = int64_t(first) * kBlock;
    const int64_t end = int64_t(last) * kBlock + kBlock - 1;
    emit SignalSetView(int(std::min<int64_t>(start, INT32_MAX)), int(std::min<int64_t>(end, INT32_MAX)), true,
                       false);
    update();
}

void CaptureGraph::mousePressEvent(QMouseEvent* event) {
    if (!HasValidData() || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    int x = event->x();
    const int block = IndexAtX(x);
    // A negative index is taken as a press outside the blocks and ignored.
    if (block < 0)
        return;
    m_picking = true;
    m_anchorBlock = block;
    m_selectionStart = block;
    // Shades the strip to the next block point, matching UpdateHighlight, except at the view's
    // end.
    m_selectionEnd = block < m_viewEnd ? block + 1 : block;
    RequestBlocks(block, block);  // the one block under the pointer
}

void CaptureGraph::mouseMoveEvent(QMouseEvent* event) {
    if (!HasValidData() || !m_picking)
        return;
    int x = event->x();
    const int block = IndexAtX(x);
    if (block < 0)
        return;
    // The anchor can lie on either side of the pointer.
    m_selectionStart = std::min(block, m_anchorBlock);
    m_selectionEnd = std::max(block, m_anchorBlock);
    if (m_selectionStart == m_selectionEnd && m_selectionEnd < m_viewEnd)
        ++m_selectionEnd;
    RequestBlocks(m_selectionStart, m_selectionEnd);
}

void CaptureGraph::mouseReleaseEvent(QMouseEvent*) {
    if (HasValidData())
        m_picking = false;
}

void CaptureGraph::wheelEvent(QWheelEvent*) {}

// ---- selection graph ----------------------------------------------------------------------------

SelectionGraph::SelectionGraph(QWidget* parent) : KyGraph(parent), m_domain(new SelectionGraphYDomain) {
    ReplaceLeftDomain(m_domain);
    m_domain->m_mode = YDomain::Decade;
    m_leftAxis->m_title = QStringLiteral("mA");
    m_xAxis->m_title = QStringLiteral("Time [msec]");
    // Indices are samples here, 1000 per msec, so the axis scale is 0.001.
    m_xAxis->m_scale = 0.001f;
    // Mouse tracking delivers moves with no button held, so the pointer line follows the cursor.
    setMouseTracking(true);
    m_marginBottom = 0;
}

void SelectionGraph::mouseMoveEvent(QMouseEvent* event) {
    const QList<Series*>& series = m_leftDomain->m_series;
    if (series.isEmpty() || !series.first()->m_data || !series.first()->m_data->IsValid())
        return;
    // Outside a selection drag, the base class handles the move.
    if (!IsSelecting()) {
        KyGraph::mouseMoveEvent(event);
        return;
    }
    if (OuterRect().contains(event->pos(), true))
        UpdatePointer(event->x());
    int x = event->x();
    const int index = IndexAtX(x);
    if (index < 0)
        return;
    // The selection runs between the press index and the pointer, in either order.
    m_selectionStart = std::min(index, PressIndex());
    m_selectionEnd = std::max(index, PressIndex());
    KyGraph::mouseMoveEvent(event);
    SetView(m_viewStart, m_viewEnd, false, false);
    // Emitted on every move, so the area's read-out follows the drag.
    emit SignalViewChange(m_viewStart, m_viewEnd, m_selectionStart, m_selectionEnd, m_selectionShown);
    update();
}

// ---- areas --------------------------------------------------------------------------------------

CaptureGraphArea::CaptureGraphArea(QWidget* parent)
    : QWidget(parent), m_graph(new CaptureGraph(this)), m_measurement(new GraphMeasurement(this)) {
    connect(m_graph, &KyGraph::SignalViewChange, this, &CaptureGraphArea::OnSignalViewChange);
    m_measurement->AddEntry(&m_group, &m_total);
    m_measurement->AddEntry(&m_group, &m_average);
    m_measurement->AddEntry(&m_group, &m_duration);
    m_measurement->AddGroup(&m_group);
    BuildArea(this, m_graph, m_measurement);
    setMouseTracking(true);
}

void CaptureGraphArea::OnSignalViewChange(int, int end, int, int, bool) {
    // The capture program attaches block maxima, block averages and the full-resolution current, in
    // this order; the read-out integrates the last.
    const QList<Series*>& series = m_graph->m_leftDomain->m_series;
    // series[2] is read below, so fewer than three series leaves the read-out unchanged.
    if (series.size() < 3)
        return;
    // end is a block index; end = 4 integrates samples 0..4999.
    const int64_t last = int64_t(end) * kBlock + kBlock - 1;
    const double charge = Integral(series[2]->m_data, 0, last);
    // With end = 4 the duration is 5000 and the average is charge / 5000 * 1000000.
    const int64_t duration = (int64_t(end) + 1) * kBlock;
    const double average = duration != 0 ? charge / double(duration) * 1000000.0 : 0.0;
    m_total.m_value->setText(Text(FormatCharge, charge));
    m_average.m_value->setText(Text(FormatCurrent, average));
    m_duration.m_value->setText(TimeText(duration));
    m_measurement->update();
}

SelectionGraphArea::SelectionGraphArea(QWidget* parent)
    : QWidget(parent), m_graph(new SelectionGraph(this)), m_measurement(new GraphMeasurement(this)) {
    connect(m_graph, &KyGraph::SignalViewChange, this, &SelectionGraphArea::OnSignalViewChange);
    m_measurement->AddEntry(&m_viewGroup, &m_viewTotal);
    m_measurement->AddEntry(&m_viewGroup, &m_viewAverage);
    m_measurement->AddEntry(&m_viewGroup, &m_viewDuration);
    m_measurement->SetGroupTitle(&m_selectionGroup, QStringLiteral("Selection"));
    m_measurement->AddEntry(&m_selectionGroup, &m_selectionTotal);
    m_measurement->AddEntry(&m_selectionGroup, &m_selectionAverage);
    m_measurement->AddEntry(&m_selectionGroup, &m_selectionDuration);
    m_measurement->AddGroup(&m_viewGroup);
    m_measurement->AddGroup(&m_selectionGroup);
    BuildArea(this, m_graph, m_measurement);
}

void SelectionGraphArea::OnSignalViewChange(int start, int end, int selectionStart, int selectionEnd, bool) {
    const QList<Series*>& series = m_graph->m_leftDomain->m_series;
    if (series.isEmpty())
        return;
    const SeriesDataTemplate<int>* data = series.first()->m_data;

    const double viewCharge = Integral(data, start, end);
    // The view is inclusive: 100..199 gives n = 100.
    const int64_t n = int64_t(end) - start + 1;
    const double viewAverage = n != 0 ? viewCharge / double(n) * 1000000.0 : 0.0;

    // The selection end is exclusive: 100..150 integrates samples 100..149 over a length of 50;
    // any other case shows zero charge and zero average.
    const bool selected = selectionStart >= 0 && selectionEnd >= 0 && selectionStart < selectionEnd;
    const double selectionCharge = selected ? Integral(data, selectionStart, int64_t(selectionEnd) - 1) : 0.0;
    const int64_t length = int64_t(selectionEnd) - selectionStart;
    const double selectionAverage = selected ? selectionCharge / double(length) * 1000000.0 : 0.0;

    m_viewTotal.m_value->setText(Text(FormatCharge, viewCharge));
    m_viewAverage.m_value->setText(Text(FormatCurrent, viewAverage));
    m_viewDuration.m_value->setText(TimeText(n));
    m_selectionTotal.m_value->setText(Text(FormatCharge, selectionCharge));
    m_selectionAverage.m_value->setText(Text(FormatCurrent, selectionAverage));
    m_selectionDuration.m_value->setText(TimeText(length));
    m_measurement->update();
}
