#include "graph/axis.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

#include "device/c_locale.h"

namespace {

// Labels are formatted by the C library, as the read-outs are, with a point in every locale.
QString Format(const char* format, float value) {
    const ScopedCLocale point;
    char text[64];
    std::snprintf(text, sizeof text, format, double(value));
    return QString::fromLatin1(text);
}

}  // namespace

Axis::Axis(int side, int orientation, QObject* parent)
    : QObject(parent), m_side(side), m_orientation(orientation) {
    const QFontMetrics fm(QGuiApplication::font());
    if (orientation == Vertical)
        m_rect = QRect(0, 0, fm.height() + fm.horizontalAdvance(QStringLiteral("9999999.000")) + 13, 100);
    else
        m_rect = QRect(0, 0, fm.horizontalAdvance(QStringLiteral("Sample Title")), 2 * fm.height() + 13);
}

void Axis::SetMinimum(float minimum) {
    m_minimum = minimum;
}

void Axis::SetMaximum(float maximum) {
    m_maximum = maximum;
}

QString Axis::HorizontalLabel(float v, float span) {
    const char* format;
    if (v >= 100)
        format = span >= 4 ? "%.0f" : span >= 0.4f ? "%.1f" : span >= 0.04f ? "%.2f" : "%.3f";
    else
        format = v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3f";
    return Format(format, v);
}

QString Axis::ValueLabel(float v) {
    const char* format = v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3f";
    return Format(format, v);
}

QString Axis::VerticalLabel(float v) {
    const char* format = v >= 100   ? "%.0f"
                         : v >= 10  ? "%.1f"
                         : v >= 1   ? "%.2f"
                         : v > -1   ? "%.3f"
                         : v > -10  ? "%.2f"
                         : v > -100 ? "%.1f"
                                    : "%.0f";
    return Format(format, v);
}

float Axis::HorizontalValue(int i) const {
    const float tc = float(m_tickCount);
    if (m_labelOffset == 0)
        return ((m_maximum + 1 - m_minimum) * float(i) / tc + m_minimum) * m_scale;
    const float span = m_valueLabels ? m_maximum - m_minimum : m_maximum + 1 - m_minimum;
    return (span * float(i) / tc) * m_scale + (m_scale * m_minimum + float(m_labelOffset));
}

float Axis::VerticalValue(int j) const {
    return (float(m_tickCount - j) * (m_maximum - m_minimum) / float(m_tickCount) + m_minimum) * m_scale;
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
        const int x = m_side == Left ? r.right() : r.left();
        for (int i = 0; i <= ticks; ++i) {
            const int y = r.top() + rows[i] + 1;
            painter.drawLine(x - 3, y, x + 2, y);
        }
    }

    const QFontMetrics fm = painter.fontMetrics();
    const int fh = fm.height();
    if (m_labelsShown && m_tickCount > 0) {
        for (int i = 0; i <= ticks; ++i) {
            QString text;
            int x, y;
            if (horizontal) {
                const float v = HorizontalValue(i);
                text =
                    m_valueLabels ? ValueLabel(v) : HorizontalLabel(v, (m_maximum + 1 - m_minimum) * m_scale);
                const int w = fm.horizontalAdvance(text);
                x = columns[i] - (i == m_tickCount ? w : i > 0 ? w / 2 : 0);
                y = 5;
                painter.drawText(QRect(r.left() + x, r.top() + y, w, fh), Qt::AlignLeft, text);
            } else {
                text = VerticalLabel(VerticalValue(i));
                const int w = fm.horizontalAdvance(text);
                y = i == 0 ? rows[i] - 4 : rows[i] - fh / 2;
                x = m_side == Left ? r.width() - w - 8 : 8;
                painter.drawText(QRect(r.left() + x, r.top() + y, w, fh), Qt::AlignLeft, text);
            }
        }
    }

    if (!m_title.isEmpty()) {
        const int w = fm.horizontalAdvance(m_title);
        if (horizontal) {
            painter.drawText(r, Qt::AlignHCenter | Qt::AlignBottom, m_title);
        } else if (m_side == Left) {
            painter.save();
            painter.translate(r.left(), r.top() + r.height() / 2);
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
    if (n <= 0)
        return;
    const QFontMetrics fm = painter.fontMetrics();
    const int w = fm.horizontalAdvance(name);
    const int h = fm.height();
    const int y = m_rect.height() * (i + 1) / n - (i == 0 ? 4 : h / 2);
    const int x = m_side == Left ? m_rect.width() - w - 8 : 8;
    painter.drawText(QRect(x, y, w, h), Qt::AlignLeft, name);
}
