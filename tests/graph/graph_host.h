// A stack of the four capture graphs (capture, selection, voltage, digital) with the cursor strip,
// wired as the capture program wires them, over a synthetic capture of any length. Used by the paint
// benchmarks, by tests of the wiring, and by ky_graph_host for screenshots.
#pragma once

#include <QWidget>

#include <memory>

#include "graph/block_series.h"
#include "graph/current_series.h"

class CaptureGraphArea;
class Cursors;
class DigitalSeries;
class GraphSplitter;
class KyGraph;
class SelectionGraphArea;
class Series;
class VerticalLabelWidget;

// Current, voltage and digital samples of a capture with a repeating pattern: a sleep current with
// noise, small pulses every 10 ms, and every 100 ms a radio burst of about 25 mA that pulls the
// voltage down, followed by a 2 mA stretch with spikes that the glitch filter smooths. The digital
// lines mark the burst, a 1 ms clock, the 2 mA stretch and a serial-like pattern.
struct SyntheticCapture {
    // `blocks` of 1000 samples; builds the summaries (with the glitch filter when `filter`).
    explicit SyntheticCapture(int blocks, bool filter = true);

    static constexpr double kCurrentScale = 0.01;           // uA per count
    static constexpr double kVoltageScale = 5000.0 / 4096;  // mV per count
    int m_blocks;
    std::unique_ptr<CurrentSeries> m_current;
    std::unique_ptr<VoltageSeries> m_voltage;
    std::unique_ptr<DigitalLinesSeries> m_digital;
};

class GraphHost : public QWidget {
public:
    explicit GraphHost(SyntheticCapture& capture, QWidget* parent = nullptr);
    ~GraphHost() override;

    // What the capture program does after a capture: minimum half-ranges, the capture graph's view
    // over all blocks, the voltage range, no selection, and the selection graph on samples 0..999.
    void ShowCapture();

    SyntheticCapture& m_capture;
    GraphSplitter* m_splitter;
    VerticalLabelWidget* m_captureBar;
    CaptureGraphArea* m_captureArea;
    Cursors* m_cursors;
    VerticalLabelWidget* m_selectionBar;
    SelectionGraphArea* m_selectionArea;
    VerticalLabelWidget* m_voltageBar;
    KyGraph* m_voltageGraph;
    VerticalLabelWidget* m_digitalBar;
    KyGraph* m_digitalGraph;
    KyGraph* m_captureGraph;    // = the capture area's graph
    KyGraph* m_selectionGraph;  // = the selection area's graph

    Series* m_captureMaximum;
    Series* m_captureAverage;
    Series* m_captureRaw;
    Series* m_selectionSeries;
    Series* m_voltageSeries;
    DigitalSeries* m_digitalSeries[4];
};
