/*
 * Lays out and paints one graph axis. The constructor sizes its rectangle from the application
 * font. The setters keep the range as floats together with an exact double copy. The label
 * routines turn that range, the scale and the tick count into tick values and texts through
 * ticklabels. Draw builds the labels anew at each paint and places ticks, labels and title at the
 * grid positions the graph passes in.
 */
#include "graph/axis.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

#include "graph/tick_labels.h"

Axis::Axis(int side, int orientation, QObject* parent)
    : QObject(parent), m_side(side), m_orientation(orientation) {
    const QFontMetrics fm(QGuiApplication::font());
    // A vertical axis is as wide as one text line (the rotated title) plus the widest expected
    // label plus 13 pixels. The other dimension of each rectangle is set when the graph places it.
    if (orientation == Vertical)
        m_rect = QRect(0, 0, fm.height() + fm.horizontalAdvance(QStringLiteral("9999999.000")) + 13, 100);
    else
        m_rect = QRect(0, 0, fm.horizontalAdvance(QStringLiteral("Sample Title")), 2 * fm.height() + 13);
}

void Axis::SetMinimum(float minimum) {
    m_minimum = minimum;
    // Both copies are set together, so First and Last keep treating them as one value.
    m_exactMinimum = minimum;
}

void Axis::SetMaximum(float maximum) {
    m_maximum = maximum;
    m_exactMaximum = maximum;
}

void Axis::SetSampleRange(int first, int last) {
    m_minimum = float(first);
    m_maximum = float(last);
    m_exactMinimum = first;
    m_exactMaximum = last;
}

double Axis::First() const {
    // The exact copy is used only while the float field still matches it.
    // SetSampleRange(100000001, …) stores the float 100000000 and First returns 100000001. After a
    // direct write such as m_minimum = 5, the match fails and 5 is used.
    return float(m_exactMinimum) == m_minimum ? m_exactMinimum : double(m_minimum);
}

double Axis::Last() const {
    return float(m_exactMaximum) == m_maximum ? m_exactMaximum : double(m_maximum);
}

namespace {

// Decimals of the value ladder of value labels: by the size of the value.
int LadderDecimals(double v) {
    // Any negative value gets 3 decimals: 250 gives 0, 12.5 gives 1, -50 gives 3.
    return v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : 3;
}

// Decimals of the vertical labels' ladder, by the size of the value on either side of zero.
int VerticalDecimals(double v) {
    // The ladder is mirrored around zero: -5 gives 2 decimals, -0.5 gives 3, -500 gives 0.
    return v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : v > -1 ? 3 : v > -10 ? 2 : v > -100 ? 1 : 0;
}

QString Text(double v, int decimals) {
    return QString::fromStdString(ticklabels::Fixed(v, decimals));
}

// The labels' positions: i / tick count of the way from the first to the last sample; a range of
// one sample spans the plot as that sample, as the graph draws it.
ticklabels::Ticks HorizontalTicks(double first, double last, float scale, int offset, int tickCount,
                                  bool valueLabels) {
    if (last == first)
        last = first + 1;
    return ticklabels::Linear(first, last, ticklabels::DecimalOf(scale), offset, tickCount, !valueLabels);
}

}  // namespace

QString Axis::ValueLabel(float v) {
    return Text(v, LadderDecimals(v));
}

QString Axis::VerticalLabel(float v) {
    return Text(v, VerticalDecimals(v));
}

double Axis::HorizontalValue(int i) const {
    const ticklabels::Ticks ticks =
        HorizontalTicks(First(), Last(), m_scale, m_labelOffset, m_tickCount, m_valueLabels);
    // An index outside the ticks gives 0.0.
    return i >= 0 && size_t(i) < ticks.values.size() ? ticks.values[size_t(i)] : 0.0;
}

QStringList Axis::HorizontalLabels() const {
    const ticklabels::Ticks ticks =
        HorizontalTicks(First(), Last(), m_scale, m_labelOffset, m_tickCount, m_valueLabels);
    QStringList labels;
    for (double v : ticks.values)
        labels << Text(v, m_valueLabels ? std::max(ticks.decimals, LadderDecimals(v)) : ticks.decimals);
    return labels;
}

double Axis::VerticalValue(int j) const {
    // A tick count of 0 or less counts as 1, so the division never divides by zero. With 4 ticks
    // and a range of 0 to 8 at scale 1, j = 0 reads 8 and j = 4 reads 0.
    const int tc = m_tickCount > 0 ? m_tickCount : 1;
    return (double(tc - j) * (double(m_maximum) - m_minimum) / tc + m_minimum) *
           ticklabels::DecimalOf(m_scale);
}

QStringList Axis::VerticalLabels() const {
    const ticklabels::Ticks ticks =
        ticklabels::Linear(m_maximum, m_minimum, ticklabels::DecimalOf(m_scale), 0, m_tickCount, false);
    QStringList labels;
    for (double v : ticks.values)
        labels << Text(v, std::max(ticks.decimals, VerticalDecimals(v)));
    return labels;
}

void Axis::Draw(QPainter& painter, const QVector<int>& columns, const QVector<int>& rows) const {
    if (!m_shown)
        return;
    const QRect& r = m_rect;
    const bool horizontal = m_orientation == Horizontal;
    const QVector<int>& positions = horizontal ? columns : rows;
    // Ticks and labels sit at the grid positions; an axis with more ticks than grid lines stops at
    // the last position.
    const int ticks = std::min(m_tickCount, int(positions.size()) - 1);

    if (horizontal) {
        for (int i = 0; i <= ticks; ++i) {
            const int x = r.left() + columns[i];
            painter.drawLine(x, r.top() - 3, x, r.top() + 2);
        }
    } else {
        // Tick marks sit on the right edge of a left axis and on the left edge of any other.
        const int x = m_side == Left ? r.right() : r.left();
        for (int i = 0; i <= ticks; ++i) {
            const int y = r.top() + rows[i] + 1;
            painter.drawLine(x - 3, y, x + 2, y);
        }
    }

    const QFontMetrics fm = painter.fontMetrics();
    const int fh = fm.height();
    if (m_labelsShown && m_tickCount > 0) {
        const QStringList labels = horizontal ? HorizontalLabels() : VerticalLabels();
        for (int i = 0; i <= ticks; ++i) {
            QString text;
            int x, y;
            if (horizontal) {
                text = labels[i];
                const int w = fm.horizontalAdvance(text);
                // The first label starts at its position and a label at index m_tickCount ends at
                // it. All others are centred, including a last label cut short by the grid.
                x = columns[i] - (i == m_tickCount ? w : i > 0 ? w / 2 : 0);
                y = 5;
                painter.drawText(QRect(r.left() + x, r.top() + y, w, fh), Qt::AlignLeft, text);
            } else {
                text = labels[i];
                const int w = fm.horizontalAdvance(text);
                // The top label sits 4 pixels above its row; the others are centred on theirs.
                y = i == 0 ? rows[i] - 4 : rows[i] - fh / 2;
                x = m_side == Left ? r.width() - w - 8 : 8;
                painter.drawText(QRect(r.left() + x, r.top() + y, w, fh), Qt::AlignLeft, text);
            }
        }
    }

    if (!m_title.isEmpty()) {
        const int w = fm.horizontalAdvance(m_title);
        if (horizontal) {
            // The horizontal title is centred along the bottom of the rectangle.
            painter.drawText(r, Qt::AlignHCenter | Qt::AlignBottom, m_title);
        } else if (m_side == Left) {
            painter.save();
            painter.translate(r.left(), r.top() + r.height() / 2);
            // Rotated so it reads bottom to top, centred on the rectangle's vertical middle.
            painter.rotate(-90);
            painter.drawText(QPoint(-w / 2, r.left()), m_title);
            painter.restore();
        } else {
            painter.save();
            painter.translate(r.right(), r.top() + r.height() / 2);
            painter.rotate(90);
            painter.drawText(QPoint(-w / 2, 10), m_title);
            painter.restore();
        }
    }
}

void Axis::DrawDigitalName(QPainter& painter, int i, int n, const QString& name) const {
    // A count of 0 or less returns here, which keeps the division by n below from dividing by
    // zero.
    if (n <= 0)
        return;
    const QFontMetrics fm = painter.fontMetrics();
    // A name wider than the room beside the axis is cut at its end, so that its beginning shows.
    const QString shown = fm.elidedText(name, Qt::ElideRight, std::max(m_rect.width() - 8, 0));
    const int w = fm.horizontalAdvance(shown);
    const int h = fm.height();
    // Name i sits at the lower edge of band i out of n. With a height of 100 and n = 4, name 0 is
    // at 21 and name 1 is centred on 50.
    const int y = m_rect.height() * (i + 1) / n - (i == 0 ? 4 : h / 2);
    const int x = m_side == Left ? m_rect.width() - w - 8 : 8;
    painter.drawText(QRect(x, y, w, h), Qt::AlignLeft, shown);
}
