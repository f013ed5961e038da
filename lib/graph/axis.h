// A graph axis: ticks at the grid positions, tick labels in physical units and a title. The two
// vertical axes show the y-domains' ranges, the horizontal one the sample range of the view.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;

class Axis : public QObject {
    Q_OBJECT
public:
    enum Side { Left = Qt::AlignLeft, Right = Qt::AlignRight, Bottom = Qt::AlignBottom };
    enum Orientation { Horizontal = Qt::Horizontal, Vertical = Qt::Vertical };

    // The rectangle's size is fixed here from the application font: a vertical axis is wide enough
    // for the title and "9999999.000"; a horizontal one high enough for labels and title.
    Axis(int side, int orientation, QObject* parent);

    // Draws ticks, labels and title in m_rect (the painter carries no transform). `columns` and
    // `rows` are the graph's grid positions, relative to the plot.
    void Draw(QPainter& painter, const QVector<int>& columns, const QVector<int>& rows) const;
    // Draws the name of digital line i of n beside its band (a routine of the left axis); a name
    // wider than the axis leaves room for is cut at its end, so that its beginning shows.
    void DrawDigitalName(QPainter& painter, int i, int n, const QString& name) const;
    void SetMinimum(float minimum);
    void SetMaximum(float maximum);
    // Minimum and maximum at the first and last sample of a view, kept exact for the labels (a
    // float holds whole numbers exactly only up to 2^24, a view of a 100 s capture reaches 10^8).
    void SetSampleRange(int first, int last);

    // Horizontal labels: tick i stands at i / tick count of the way from the minimum (the first
    // sample, at the plot's left edge) to the maximum (the last sample, at its right edge) and
    // reads the value there, (minimum + (maximum - minimum) x i / tick count) x scale, plus the
    // label offset. A range of one sample spans the plot as that sample (maximum = minimum + 1), as
    // the graph draws it. All labels take the fewest decimals that keep each within a fortieth of
    // the tick spacing of its value (graph/tick_labels.h); value labels at least those of the
    // value ladder.
    QStringList HorizontalLabels() const;
    // Value of horizontal tick i.
    double HorizontalValue(int i) const;
    // Vertical labels, top to bottom: tick j reads ((tick count - j) x (maximum - minimum) / tick
    // count + minimum) x scale, with the decimals of VerticalLabel or more where neighbours would
    // otherwise read alike or stray from their values (0.00225 on an axis of 0.00075 steps).
    QStringList VerticalLabels() const;
    // Value of vertical tick j (0 = top).
    double VerticalValue(int j) const;
    // Label texts by their value alone: the vertical ladder (>= 100 "%.0f", >= 10 "%.1f", >= 1
    // "%.2f", > -1 "%.3f", > -10 "%.2f", > -100 "%.1f", else "%.0f") and the value ladder of value
    // labels (>= 100 "%.0f", >= 10 "%.1f", >= 1 "%.2f", else "%.3f").
    static QString VerticalLabel(float value);
    static QString ValueLabel(float value);

    QRect m_rect;          // where the axis draws; the graph places it at each paint
    float m_scale = 1.0f;  // physical units per count (y) or per sample (x)
    int m_side;            // Qt alignment: bottom, left or right
    int m_orientation;     // Qt::Horizontal or Qt::Vertical
    bool m_shown = true;
    QString m_title;
    int m_tickCount = 4;
    bool m_labelsShown = true;
    float m_minimum = 0.0f;  // at the first tick, in counts or samples
    float m_maximum = 9.0f;  // at the last tick
    int m_labelOffset = 0;   // added to horizontal labels
    // Horizontal labels with at least the decimals of the value ladder (the summary graph of the
    // main program). Off by default.
    bool m_valueLabels = false;

private:
    // The horizontal range in samples: the exact values of SetSampleRange while the float fields
    // still hold them, else the float fields.
    double First() const;
    double Last() const;

    double m_exactMinimum = 0;
    double m_exactMaximum = 9;
};
