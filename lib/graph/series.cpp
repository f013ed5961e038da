/*
 * Builds the analog and digital series. Each keeps the container pointer it is given, without
 * owning it, and a pen made from its colour by SeriesPen.
 */
#include "graph/series.h"

#include <QBrush>

namespace {
// Both series kinds take their pen from here, so the line style is set in one place.
QPen SeriesPen(const QColor& colour) {
    return QPen(QBrush(colour), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}
}  // namespace

Series::Series(SeriesDataTemplate<int>* data, const QColor& colour)
    : m_data(data), m_pen(SeriesPen(colour)) {}

Series::~Series() = default;

DigitalSeries::DigitalSeries(SeriesDataDigital* data, const QColor& colour, unsigned char mask,
                             const QString& name)
    : m_data(data), m_pen(SeriesPen(colour)), m_mask(mask), m_name(name) {}

DigitalSeries::~DigitalSeries() = default;
