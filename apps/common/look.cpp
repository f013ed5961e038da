/*
 * Sets the application-wide Fusion style, a dark palette and a style sheet; the Look value chooses
 * how disabled entries are drawn, in the palette and in the sheet. It needs a QApplication to
 * exist, since it works through qApp.
 */
#include "appcommon/look.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStyleFactory>

#include <utility>

namespace kyapp {

void ApplyDarkLook(Look look) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    const QColor dark(53, 53, 53);
    const QColor blue(42, 130, 218);
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, dark},
        {QPalette::WindowText, Qt::white},
        {QPalette::Base, QColor(25, 25, 25)},
        {QPalette::AlternateBase, dark},
        {QPalette::ToolTipBase, Qt::white},
        {QPalette::ToolTipText, Qt::white},
        {QPalette::Text, Qt::white},
        {QPalette::Button, dark},
        {QPalette::ButtonText, Qt::white},
        {QPalette::BrightText, Qt::red},
        {QPalette::Link, blue},
        {QPalette::Highlight, blue},
        {QPalette::HighlightedText, Qt::black},
    };
    // Every role is set for all colour groups first, so the Disabled overrides below replace only
    // the roles they name.
    for (const auto& role : roles)
        palette.setBrush(QPalette::All, role.first, QBrush(role.second, Qt::SolidPattern));
    if (look == Look::MainProgram) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setBrush(QPalette::Disabled, role, QBrush(Qt::gray, Qt::SolidPattern));
        // Disabled Light takes the window colour, so the etch under disabled text blends into the
        // background.
        palette.setBrush(QPalette::Disabled, QPalette::Light, QBrush(dark, Qt::SolidPattern));
    } else {
        // Only Light and Text change here: disabled WindowText and ButtonText stay white from the
        // loop above.
        palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
        palette.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
    }
    QApplication::setPalette(palette);

    QString sheet = QStringLiteral(
        "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }"
        "QPushButton:disabled{ color: gray }QCheckBox:disabled{ color: gray "
        "}QComboBox:disabled{ color: gray }"
        // The style draws menu separators in a faint black that the dark menus hide.
        "QMenu::separator{ height: 1px; background: gray; margin: 3px 6px; }");
    if (look == Look::CaptureProgram) {
        // Its palette leaves disabled window text white, so disabled radio buttons are greyed here.
        sheet += QStringLiteral("QRadioButton:disabled{ color: gray }");
    }
    // The sheet's colours override the palette only for the widgets and states it names.
    qApp->setStyleSheet(sheet);
}

}  // namespace kyapp
