/*
 * Generates a repeating synthetic capture of current, voltage and digital samples, and builds a
 * window that stacks a capture graph, a cursor strip and selection, voltage and digital graphs
 * over it, connected as in the capture program. SyntheticCapture fills its three containers in one
 * pass, builds their summaries and only then marks them valid. GraphHost wraps those same
 * containers in series and keeps the capture by reference, so the capture has to outlive the host.
 * The three lower graphs mirror each other's pointer and view and feed the capture graph's
 * highlight and the cursor strip, while the capture graph's view requests drive the selection
 * graph. ShowCapture runs after construction to set the first views.
 */
#include "graph_host.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

#include "graph/axis.h"
#include "graph/capture_graph.h"
#include "graph/cursors.h"
#include "graph/graph_splitter.h"
#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/vertical_label.h"
#include "graph/y_domain.h"

namespace {

// Sample rate handed to every container. At this rate a block of 1000 samples is 1 ms, so the 10
// ms and 100 ms cycles below span 10000 and 100000 samples.
constexpr int kRate = 1000000;

// Counts of the synthetic current (0.01 uA per count).
constexpr int kMicroampere = 100;
// At 0.01 uA per count, 1 mA is 100000 counts. A burst sample peaks near 25 + 3 mA plus 800 * 127
// counts of jitter, about 2.9e6 counts, well inside an int.
constexpr int kMilliampere = 100000;

// Puts the label bar to the left of the content with no gap or margin. The close-button wiring in
// the constructor depends on the bar being item 0 of this layout.
QWidget* Row(QWidget* parent, VerticalLabelWidget* bar, QWidget* content) {
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setSpacing(0);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(bar);
    box->addWidget(content);
    return row;
}

}  // namespace

SyntheticCapture::SyntheticCapture(int blocks, bool filter) : m_blocks(blocks) {
    // host_main allows at most 2,000,000 blocks, which gives 2e9 samples, still below INT_MAX of
    // 2,147,483,647.
    const int count = blocks * 1000;
    m_current = std::make_unique<CurrentSeries>(count, kRate, kCurrentScale);
    m_voltage = std::make_unique<VoltageSeries>(count, kRate, kVoltageScale);
    m_digital = std::make_unique<DigitalLinesSeries>(count, kRate, 1.0);
    int* current = m_current->m_data;
    int* voltage = m_voltage->m_data;
    unsigned char* digital = m_digital->m_data;
    // A fixed seed makes every capture of a given length identical, so screenshots and benchmarks
    // repeat exactly.
    uint32_t noise = 12345;
    const int volts3 = int(3000 / kVoltageScale);
    for (int i = 0; i < count; ++i) {
        // Linear congruential step. The unsigned arithmetic wraps modulo 2^32.
        noise = noise * 1664525u + 1013904223u;
        const int jitter = int(noise >> 24) - 128;  // -128..127
        const int inBurst = i % 100000;             // position in the 100 ms cycle
        const int inTick = i % 10000;               // position in the 10 ms cycle
        // Sleep level is 15 uA, or 1500 counts. Jitter * 2 adds at most ±256 counts, about ±2.6
        // uA.
        int c = 15 * kMicroampere + jitter * 2;
        // volts3 is int(3000 / 1.2207) = 2457 counts. jitter >> 6 adds only -2..1 counts of
        // ripple.
        int v = volts3 + (jitter >> 6);
        unsigned char d = (i / 500) & 1 ? 2 : 0;    // a 1 ms clock on line 2
        // Samples 20000..21999 of each cycle, a 2 ms burst starting 20 ms in. Bit 0 marks it, so
        // the first digital series shows the burst.
        if (inBurst >= 20000 && inBurst < 22000) {  // radio burst
            // The sine argument advances 0.01 rad per sample, so one period spans about 628
            // samples, roughly three periods per burst.
            c = 25 * kMilliampere + jitter * 800 + int(3 * kMilliampere * std::sin(inBurst * 0.01));
            v = volts3 - 70 + (jitter >> 5);
            d |= 1;
        } else if (inBurst >= 22000 && inBurst < 27000) {  // 2 mA stretch with spikes
            // Samples 22000..26999, 5 ms at 2 mA, marked on bit 2.
            c = 2 * kMilliampere + jitter * 20;
            // Three-sample spikes recur every 997 samples. The first one in the stretch falls at
            // 22931..22933, because 22000 % 997 = 66.
            if (inBurst % 997 < 3)
                c = 9 * kMilliampere;
            v = volts3 - 10;
            d |= 4;
        } else if (inTick < 200) {  // wake-up pulse
            // Reached only outside the burst and the stretch, because of the else-if chain. The
            // pulse is the first 200 samples (0.2 ms) of each 10 ms tick, at 400 uA.
            c = 400 * kMicroampere + jitter * 10;
        }
        if (inBurst >= 40000 && inBurst < 41000 && ((inBurst / 9) * 2654435761u) >> 31)
            d |= 8;  // serial-like pattern
        current[i] = c;
        voltage[i] = v;
        digital[i] = d;
    }
    // The summaries are built from the finished samples, and the valid flags are set only after
    // all three containers have their summaries.
    m_current->BuildSummaries(filter);
    m_voltage->BuildSummaries();
    m_digital->BuildSummaries();
    m_current->SetValid(true);
    m_voltage->SetValid(true);
    m_digital->SetValid(true);
}

// Only a reference to the capture is kept. The series made below point into its containers.
GraphHost::GraphHost(SyntheticCapture& capture, QWidget* parent) : QWidget(parent), m_capture(capture) {
    setWindowTitle(QStringLiteral("Brisolent"));
    resize(1433, 1004);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    setPalette(dark);
    // Without auto-fill the Window colour of the palette would not be painted behind the children.
    setAutoFillBackground(true);

    m_splitter = new GraphSplitter(this);
    m_splitter->setOrientation(Qt::Vertical);
    // Stops a splitter handle from dragging any pane down to zero height.
    m_splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    m_captureBar = new VerticalLabelWidget;
    m_captureArea = new CaptureGraphArea;
    m_cursors = new Cursors;
    // Thirty pixels, matching the cursor strip's entry in setSizes below.
    m_cursors->setFixedHeight(30);
    m_selectionBar = new VerticalLabelWidget;
    m_selectionArea = new SelectionGraphArea;
    // Mouse tracking delivers move events with no button held, which the pointer reports need.
    m_selectionArea->setMouseTracking(true);
    m_voltageBar = new VerticalLabelWidget;
    m_voltageGraph = new KyGraph;
    m_digitalBar = new VerticalLabelWidget;
    m_digitalGraph = new KyGraph;
    // These are the areas' own graphs, not new widgets. Series and connections below go to them.
    m_captureGraph = m_captureArea->m_graph;
    m_selectionGraph = m_selectionArea->m_graph;

    m_splitter->addWidget(Row(m_splitter, m_captureBar, m_captureArea));
    m_splitter->addWidget(m_cursors);
    m_splitter->addWidget(Row(m_splitter, m_selectionBar, m_selectionArea));
    m_splitter->addWidget(Row(m_splitter, m_voltageBar, m_voltageGraph));
    m_splitter->addWidget(Row(m_splitter, m_digitalBar, m_digitalGraph));
    m_captureBar->SetText(QStringLiteral("Capture"));
    m_selectionBar->SetText(QStringLiteral("Selection"));
    m_voltageBar->SetText(QStringLiteral("Voltage"));
    m_digitalBar->SetText(QStringLiteral("Digital"));
    // Every splitter child except the cursor strip is a Row, so item 0 of its layout is a
    // VerticalLabelWidget. Its close button hides the whole row.
    for (int i = 0; i < m_splitter->count(); ++i)
        if (m_splitter->widget(i) != m_cursors)
            connect(static_cast<VerticalLabelWidget*>(m_splitter->widget(i)->layout()->itemAt(0)->widget())
                        ->m_closeButton,
                    &QPushButton::clicked, m_splitter->widget(i), &QWidget::hide);
    // Sizes in the order the widgets were added: capture, cursors, selection, voltage, digital.
    m_splitter->setSizes({230, 30, 330, 200, 200});

    // The cursor markers line up with the selection graph's plot.
    m_cursors->m_offset = m_selectionGraph->m_leftAxis->m_rect.width() + m_selectionBar->maximumWidth();
    // Both markers share the strip offset so that they sit over the same sample column as the
    // plot.
    m_cursors->m_cursorA->m_stripOffset = m_cursors->m_offset;
    m_cursors->m_cursorB->m_stripOffset = m_cursors->m_offset;
    m_cursors->m_graph = m_selectionGraph;

    // Series over the capture's containers.
    CurrentSeries* current = capture.m_current.get();
    // The capture graph draws the current's maximum and average summaries. Raw samples are added
    // too but start hidden.
    m_captureMaximum = new Series(current->m_maximum, Qt::yellow);
    m_captureAverage = new Series(current->m_average, Qt::white);
    m_captureRaw = new Series(current, Qt::gray);
    m_captureRaw->m_visible = false;
    // The selection graph draws the same current container at sample resolution.
    m_selectionSeries = new Series(current, Qt::yellow);
    m_voltageSeries = new Series(capture.m_voltage.get(), Qt::red);
    const QColor colours[4] = {Qt::red, Qt::green, QColor(255, 165, 0), QColor(0, 128, 192)};
    // Mask 1 << i selects bit i, matching the generator: bit 0 burst, bit 1 clock, bit 2 stretch,
    // bit 3 serial pattern.
    for (int i = 0; i < 4; ++i)
        m_digitalSeries[i] = new DigitalSeries(capture.m_digital.get(), colours[i], (unsigned char)(1 << i),
                                               QStringLiteral("Digital %1").arg(i + 1));
    m_captureGraph->AddSeries(m_captureMaximum, 1);
    m_captureGraph->AddSeries(m_captureAverage, 1);
    m_captureGraph->AddSeries(m_captureRaw, 1);
    m_selectionGraph->AddSeries(m_selectionSeries, 1);
    m_voltageGraph->AddSeries(m_voltageSeries, 1);
    for (DigitalSeries* series : m_digitalSeries)
        m_digitalGraph->AddDigitalSeries(series);

    // The connections of the capture program's main window.
    using ViewChange = void (KyGraph::*)(int, int, int, int, bool);
    const ViewChange signalViewChange = &KyGraph::SignalViewChange;
    const ViewChange updateHighlight = &KyGraph::UpdateHighlight;
    KyGraph* lower[3] = {m_selectionGraph, m_voltageGraph, m_digitalGraph};
    // Each lower graph forwards mouse moves and view changes to the other two lower graphs,
    // skipping itself.
    for (KyGraph* from : lower) {
        for (KyGraph* to : lower) {
            if (to == from)
                continue;
            connect(from, &KyGraph::SignalMouseMoveEvent, to, &KyGraph::OnMouseMoveEvent);
            connect(from, signalViewChange, to, updateHighlight);
        }
        // Every lower graph also sends its view to the capture graph's highlight. It exchanges
        // cursor updates and icon moves with the strip, and shares the strip pointer.
        connect(from, signalViewChange, m_captureGraph, updateHighlight);
        connect(from, &KyGraph::SignalCursorUpdate, m_cursors, &Cursors::OnCursorUpdate);
        connect(m_cursors, &Cursors::SignalCursorIconMove, from, &KyGraph::OnCursorIconMove);
        from->m_cursors = m_cursors;
    }
    // QOverload selects the four-argument SetView, so the capture graph's view requests set the
    // selection graph's view.
    connect(m_captureGraph, QOverload<int, int, bool, bool>::of(&KyGraph::SignalSetView), m_selectionGraph,
            QOverload<int, int, bool, bool>::of(&KyGraph::SetView));
    // Only the selection graph moves the cursor strip, since the markers are aligned with its
    // plot.
    connect(m_selectionGraph, &KyGraph::SignalViewChange, m_cursors, &Cursors::OnViewChange);

    // Graph set-up.
    for (KyGraph* graph : {m_voltageGraph, m_digitalGraph}) {
        graph->m_xAxis->m_title = QStringLiteral("Time [msec]");
        // At 1,000,000 samples per second, index * 0.001 is milliseconds. For example, sample
        // 20000 is labelled 20.
        graph->m_xAxis->m_scale = 0.001f;
        graph->m_selectionShown = false;
    }
    m_voltageGraph->m_leftAxis->m_title = QStringLiteral("V");
    // Scale 0.001 labels millivolt values in volts, so 5000 reads as 5.
    m_voltageGraph->m_leftAxis->m_scale = 0.001f;
    m_voltageGraph->m_leftDomain->m_zeroClamp = true;
    m_voltageGraph->m_leftDomain->SetRange(0, 5000);
    m_voltageGraph->m_leftDomain->SetAxisRange(0, 5000);
    // The default settings further down replace this mode and range with Fixed and 0..4096.
    m_voltageGraph->m_leftDomain->m_mode = YDomain::Decade;
    m_digitalGraph->m_leftAxis->m_labelsShown = false;

    // The default view settings: decade-rounded selection graph, fixed voltage range 0..5 V.
    m_selectionGraph->m_leftDomain->m_mode = YDomain::Decade;
    m_voltageGraph->m_leftDomain->m_mode = YDomain::Fixed;
    // A range of 4096 counts maps onto an axis of 5000 mV, the same ratio as kVoltageScale.
    m_voltageGraph->m_leftDomain->SetRange(0, 4096);
    m_voltageGraph->m_leftDomain->SetAxisRange(0, 5000);
}

// The series were created with new here. The widgets are parented into the splitter or the layout
// and are not deleted here.
GraphHost::~GraphHost() {
    delete m_captureMaximum;
    delete m_captureAverage;
    delete m_captureRaw;
    delete m_selectionSeries;
    delete m_voltageSeries;
    for (DigitalSeries* series : m_digitalSeries)
        delete series;
}

void GraphHost::ShowCapture() {
    for (KyGraph* graph : {m_captureGraph, m_selectionGraph, m_voltageGraph, m_digitalGraph})
        graph->m_viewStart = -1;
    // 5.0 / 0.01 gives 500 counts, a 5 uA minimum half range for both current graphs.
    const int currentHalf = int(5.0 / SyntheticCapture::kCurrentScale);
    m_captureGraph->m_leftDomain->SetMinimumHalfRange(currentHalf);
    m_selectionGraph->m_leftDomain->SetMinimumHalfRange(currentHalf);
    // 8.0 / 1.2207 = 6.55, truncated to 6 counts, about 8 mV.
    m_voltageGraph->m_leftDomain->SetMinimumHalfRange(int(8.0 / SyntheticCapture::kVoltageScale));
    // The capture graph's view runs over block indices. For 2000 blocks that is 0..1999.
    m_captureGraph->SetView(0, m_capture.m_blocks - 1, true, false);
    m_voltageGraph->m_leftDomain->SetRange(0, 4095);
    // A start of -1 clears the selection. GetSelection then reports length -1.
    m_selectionGraph->SetSelection(-1, 0);
    // The selection graph opens on the first block, samples 0..999 (1 ms).
    m_selectionGraph->SetView(0, 999, true, false);
}
