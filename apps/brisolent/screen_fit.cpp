/*
 * Fits a top-level window into its screen's available area. FittedGeometry does the arithmetic on
 * plain rects, and FitToScreen supplies the window's geometry, minimum size, frame and screen.
 */
#include "screen_fit.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace brisolent {

QRect FittedGeometry(const QRect& geometry, const QSize& minimum, const QMargins& frame,
                     const QRect& available) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    if (geometry.width() <= room.width() && geometry.height() <= room.height())
        return geometry;
    // Example: 1440 x 860 available with a frame of 8, 31, 8, 8 leaves room for 1424 x 821. A 1433
    // x 1004 window is then cut to 1424 x 821, unless its minimum is larger.
    const QSize size(std::max(std::min(geometry.width(), room.width()), minimum.width()),
                     std::max(std::min(geometry.height(), room.height()), minimum.height()));
    // When the minimum exceeds the room, the halved difference is negative. The max below then
    // pins the window to the frame's inner top-left corner, so it overflows to the right and
    // bottom instead.
    const int left = available.left() + frame.left() + (room.width() - size.width()) / 2;
    const int top = available.top() + frame.top() + (room.height() - size.height()) / 2;
    return QRect(
        QPoint(std::max(left, available.left() + frame.left()), std::max(top, available.top() + frame.top())),
        size);
}

void FitToScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) {
        const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        frame = QMargins(border, title + border, border, border);
    }
    const QRect fitted =
        FittedGeometry(window->geometry(), window->minimumSizeHint().expandedTo(window->minimumSize()), frame,
                       screen->availableGeometry());
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

}  // namespace brisolent
