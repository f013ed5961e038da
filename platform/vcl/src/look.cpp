/*
 * Small drawing helpers shared by the controls: mapping TAlignment to a Qt horizontal alignment,
 * setting one palette role, and drawing a raised or sunken one-pixel edge.
 */
#include "look.h"

#include <QPainter>
#include <QWidget>

namespace vcl {

Qt::Alignment ToQtAlignment(TAlignment alignment) {
    switch (alignment) {
        case taRightJustify:
            return Qt::AlignRight;
        case taCenter:
            return Qt::AlignHCenter;
        default:
            return Qt::AlignLeft;
    }
}

void SetRole(QWidget* widget, QPalette::ColorRole role, TColor color, bool fill) {
    QPalette palette = widget->palette();
    palette.setColor(role, ToQColor(color));
    widget->setPalette(palette);
    // fill only ever turns auto-fill on; false leaves it as it was.
    if (fill)
        widget->setAutoFillBackground(true);
}

void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
    // Sunken swaps the two colours so the shadow colour is on the top and left edges.
    const QColor topLeft = sunken ? kShadow : kLight;
    const QColor bottomRight = sunken ? kLight : kShadow;
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

}  // namespace vcl
