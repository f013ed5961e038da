// The window's first size on a small screen: the form asks for 1433 x 1004, more than many laptop
// screens offer (1440 x 900 less a panel), so the window is cut to the screen's available space.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace brisolent {

// The geometry (of the client area) for a window of `size` with `frame` around it so that the
// whole lies within `available`: a size that fits is kept and the rect is returned as it was
// given; a size that does not is cut to the space, never below `minimum`, and the window centred
// in it.
QRect FittedGeometry(const QRect& geometry, const QSize& minimum, const QMargins& frame,
                     const QRect& available);

// FittedGeometry for a top-level window before it is first shown, on its screen's available
// geometry. Before the window is shown its frame is not known: the style's title bar and frame
// widths stand for it.
void FitToScreen(QWidget* window);

}  // namespace brisolent
