// The Events page's graph of the device's scheduled summary records: one point per summary period
// with the average, quiescent and peak current (nA) on the left axis and the minimum and maximum
// voltage (mV) on the right axis.
//
// SummaryGraph is the graph library's KyGraph with the summary behaviours turned on: the summary
// autoscale rule on both domains (the voltage domain non-negative), value labels on the x axis, and
// the mouse pointer reported through SignalCursorUpdate(x, index). Its left domain switches the
// current axis between "Current [uA]" and "Current [mA]". Without records (no valid containers)
// there is nothing to scale to, and the axes show the ranges the graph starts with: 0 to 10 uA and
// 0 to 5 V, and the time axis the view it starts with once the owner asks (ShowStartView).
// ScheduledSeries holds the five series and their containers.
#pragma once

#include <QObject>

#include <cstdint>

#include "device/layouts.h"
#include "graph/ky_graph.h"
#include "graph/y_domain.h"

class Series;
class SeriesData;

namespace kestrivane {

// Above 2000 (of the first series' unit times its scale) the current axis shows milliamperes.
class SummaryGraphYDomain : public YDomain {
public:
    void Autoscale(int dataMin, int dataMax, bool margin) override;
};

class SummaryGraph : public KyGraph {
    Q_OBJECT

public:
    explicit SummaryGraph(QWidget* parent = nullptr);

    // The x axis' label offset and scale: with the summary period for both, the label of sample
    // k reads (k + 1) x period.
    void SetXLabels(int offset, float scale);
    // Forgets the pointer, so that no pointer line is drawn until the mouse moves over the graph
    // again (the read-out of a record no longer shown is cleared with it).
    void ClearPointer();
    // Without records: the view the graph starts with, so that the time axis shows the range it
    // starts with, as the value axes do, not the range of the records shown before.
    void ShowStartView();

    SummaryGraphYDomain* GetDomain() const { return m_domain; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The axes of a graph without records: current 0 to 10 uA, voltage 0 to 5 V.
    void ShowStartRanges();

    SummaryGraphYDomain* m_domain;  // the left domain, owned by the graph
    int m_startViewFirst = 0;
    int m_startViewLast = 0;
};

class ScheduledSeries : public QObject {
    Q_OBJECT

public:
    explicit ScheduledSeries(QObject* parent = nullptr);
    ~ScheduledSeries() override;

    // Replaces the five containers by new ones of count values at the rate (samples per second);
    // the series go on pointing at the old ones until Bind.
    void Allocate(int count, int rate);
    // Writes one scheduled record's values at index (below the count): the three currents, each
    // limited to 2^31 - 1, and the two voltages.
    void Store(int index, const EventRecord& record);
    // Rebinds each series to its container; all five are valid when they hold a value.
    void Bind();
    // Adds a record behind the last value, growing the containers when full (the series are
    // rebound and stay valid).
    void Append(const EventRecord& record);
    // The values held.
    int Count() const;

    Series* m_average;
    Series* m_quiescent;
    Series* m_peak;
    Series* m_voltageMin;
    Series* m_voltageMax;

private:
    void Replace(int capacity, int count, int rate);

    SeriesData* m_data[5];
    int m_capacity = 0;
};

}  // namespace kestrivane
