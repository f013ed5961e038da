// The capture program's two top graphs: the capture graph (the whole capture, one point per
// 1000-sample block) and the selection graph (a stretch of it at full resolution), each in an area
// with a measurement panel showing the charge, average current and duration of what is on display.
#pragma once

#include <QWidget>

#include "graph/graph_measurement.h"
#include "graph/ky_graph.h"

class CaptureGraphYDomain;
class SelectionGraphYDomain;

// The whole capture in blocks. Pressing on a block asks the selection graph (through SignalSetView)
// to show that block; dragging widens the request to the blocks between press and pointer. It
// shades the blocks that the lower graphs show.
class CaptureGraph : public KyGraph {
    Q_OBJECT
public:
    explicit CaptureGraph(QWidget* parent = nullptr);

    // The view start and the number of samples of the whole capture (1000 per block).
    void GetView(int& start, int& length) override;
    // Shades the blocks holding samples start..end; the capture graph's own view does not change.
    void UpdateHighlight(int start, int end, int selectionStart, int selectionEnd, bool apply) override;
    using KyGraph::UpdateHighlight;

    CaptureGraphYDomain* m_domain;  // the left domain, owned through KyGraph
    bool m_picking = false;         // a mouse button is held in the graph
    int m_anchorBlock = -1;         // the block under the press

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Asks the partner graph to show the samples of blocks first..last.
    void RequestBlocks(int first, int last);
};

// The selected stretch of the current at full resolution; a right-button drag selects samples.
class SelectionGraph : public KyGraph {
    Q_OBJECT
public:
    explicit SelectionGraph(QWidget* parent = nullptr);

    SelectionGraphYDomain* m_domain;  // the left domain, owned through KyGraph

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

class CaptureGraphArea : public QWidget {
    Q_OBJECT
public:
    explicit CaptureGraphArea(QWidget* parent = nullptr);

    CaptureGraph* m_graph;            // child
    GraphMeasurement* m_measurement;  // child
    MeasurementGroup m_group;         // no title
    MeasurementEntry m_total{QStringLiteral("Total:"), QStringLiteral("0.00 uASec")};
    MeasurementEntry m_average{QStringLiteral("Average:"), QStringLiteral("0.00 uA")};
    MeasurementEntry m_duration{QStringLiteral("Duration:"), QStringLiteral("0.00 sec")};

public slots:
    // Charge from the first sample of the capture to the last of the view's last block, the average
    // current over that time and its duration.
    void OnSignalViewChange(int start, int end, int selectionStart, int selectionEnd, bool selectionShown);
};

class SelectionGraphArea : public QWidget {
    Q_OBJECT
public:
    explicit SelectionGraphArea(QWidget* parent = nullptr);

    SelectionGraph* m_graph;
    GraphMeasurement* m_measurement;
    MeasurementGroup m_viewGroup;  // no title
    MeasurementEntry m_viewTotal{QStringLiteral("Total:"), QStringLiteral("0.00 uASec")};
    MeasurementEntry m_viewAverage{QStringLiteral("Average:"), QStringLiteral("0.00 uA")};
    MeasurementEntry m_viewDuration{QStringLiteral("Duration:"), QStringLiteral("0.00 sec")};
    MeasurementGroup m_selectionGroup;  // "Selection"
    MeasurementEntry m_selectionTotal{QStringLiteral("Total:"), QStringLiteral("0.00 uASec")};
    MeasurementEntry m_selectionAverage{QStringLiteral("Average:"), QStringLiteral("0.00 uA")};
    MeasurementEntry m_selectionDuration{QStringLiteral("Duration:"), QStringLiteral("0.00 sec")};

public slots:
    // The charge, average and duration of the view and of the selection. The selection read-out
    // takes the selection end as the first sample after the selection.
    void OnSignalViewChange(int start, int end, int selectionStart, int selectionEnd, bool selectionShown);
};
