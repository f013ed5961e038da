#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>

#include <algorithm>
#include <cstdlib>

#include "appcommon/look.h"

namespace {

// How far the separator line of a menu stands out from the menu around it, in lightness.
int SeparatorContrast(QMenu& menu, QAction* separator) {
    menu.popup(QPoint(10, 10));
    const QImage image = menu.grab().toImage();
    menu.hide();
    const QRect line = menu.actionGeometry(separator) & image.rect();
    const int background = QColor(image.pixel(line.left() + 1, line.top())).lightness();
    int contrast = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            contrast = std::max(contrast, std::abs(QColor(image.pixel(x, y)).lightness() - background));
    return contrast;
}

// Both programs' dark menus show their separators.
TEST(Look, MenuSeparatorsShowOnTheDarkMenusOfBothPrograms) {
    for (kyapp::Look look : {kyapp::Look::MainProgram, kyapp::Look::CaptureProgram}) {
        kyapp::ApplyDarkLook(look);
        QMenu menu;
        menu.addAction(QStringLiteral("Load Data"));
        QAction* separator = menu.addSeparator();
        menu.addAction(QStringLiteral("Exit"));
        EXPECT_GT(SeparatorContrast(menu, separator), 40) << static_cast<int>(look);
    }
    qApp->setStyleSheet(QString());
}

}  // namespace
