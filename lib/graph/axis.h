// A graph axis: ticks at the grid positions, tick labels in physical units and a title. The two
// vertical axes show the y-domains' ranges, the horizontal one the sample range of the view.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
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
    // Draws the name of digital line i of n beside its band (a routine of the left axis).
    void DrawDigitalName(QPainter& painter, int i, int n, const QString& name) const;
    void SetMinimum(float minimum);
    void SetMaximum(float maximum);

    // Label texts. Horizontal: values of 100 or more take their decimals from the span of the axis
    // (maximum + 1 - minimum) x scale; smaller ones from their own size. Vertical: from the value.
    static QString HorizontalLabel(float value, float span);
    static QString VerticalLabel(float value);
    static QString ValueLabel(float value);  // the value ladder of value labels
    // Value of horizontal tick i.
    float HorizontalValue(int i) const;
    // Value of vertical tick j (0 = top).
    float VerticalValue(int j) const;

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
    // Horizontal labels by value only, with the span of the offset formula taken as maximum - minimum
    // (the summary graph of the main program). Off by default.
    bool m_valueLabels = false;
};
