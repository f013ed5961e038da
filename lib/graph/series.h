// What a graph draws of a container: the container, the pen and whether it is shown. The application
// creates, rebinds and deletes these; a graph only keeps pointers to them.
#pragma once

#include <QColor>
#include <QPen>
#include <QString>

#include "graph/series_data.h"

// An analog series: sample counts converted through the y-domain it is attached to.
class Series {
public:
    Series(SeriesDataTemplate<int>* data, const QColor& colour);
    virtual ~Series();

    SeriesDataTemplate<int>* m_data;  // not owned; rebound when the owner reallocates the container
    QPen m_pen;                       // the colour, width 0.5, solid, flat cap, miter join
    bool m_visible = true;
};

// One digital line: the bit `m_mask` (1, 2, 4 or 8) of each byte, drawn as a level band.
class DigitalSeries {
public:
    DigitalSeries(SeriesDataDigital* data, const QColor& colour, unsigned char mask, const QString& name);
    virtual ~DigitalSeries();

    SeriesDataDigital* m_data;  // not owned
    QPen m_pen;
    unsigned char m_mask;
    bool m_visible = true;
    QString m_name;  // drawn beside the line's band
};
