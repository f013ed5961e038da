// The original's look on Qt widgets, shared by the controls: text alignment, colour roles and the
// lines of its 3-D frames.
#pragma once

#include <QColor>
#include <QPalette>

#include "vcl/forms.h"

class QPainter;
class QRect;
class QWidget;

namespace vcl {

Qt::Alignment ToQtAlignment(TAlignment alignment);

void SetRole(QWidget* widget, QPalette::ColorRole role, TColor color, bool fill);

// Sunken (dark over light) or raised lines of the original's 3-D look.
inline const QColor kShadow(160, 160, 160);
inline const QColor kLight(255, 255, 255);

void DrawEdge(QPainter& p, const QRect& r, bool sunken);

}  // namespace vcl
