/*
 * Draws a title strip whose text reads from bottom to top. The text widget swaps QLabel's size
 * hints and paints a dark green bar with the text rotated onto it. The outer widget fixes its
 * width to that rotated thickness and keeps the label filling it on each resize.
 */
#include "graph/vertical_label.h"

#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

VerticalLabelText::VerticalLabelText(QWidget* parent) : QLabel(parent) {}

QSize VerticalLabelText::sizeHint() const {
    return QLabel::sizeHint().transposed();
}

QSize VerticalLabelText::minimumSizeHint() const {
    return QLabel::minimumSizeHint().transposed();
}

void VerticalLabelText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen pen = painter.pen();
    // The transposed hint's width is the text's unrotated height plus margins, which is the bar's
    // thickness.
    const int thickness = sizeHint().width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::darkGreen, Qt::SolidPattern));
    painter.drawRect(0, 0, thickness, height());
    painter.setPen(pen);
    // Moving the origin to the bottom edge and rotating 270 degrees makes x run upward, so the
    // text rect is height() long.
    painter.translate(0, height());
    painter.rotate(270);
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    // Centred across the bar's thickness, so that the text stays on the bar.
    painter.drawText(QRect(0, 0, height(), thickness), Qt::AlignHCenter | Qt::AlignVCenter, text());
}

VerticalLabelWidget::VerticalLabelWidget(QWidget* parent)
    : QWidget(parent),
      m_label(new VerticalLabelText(this)),
      m_closeButton(new QPushButton(QStringLiteral("X"), this)) {
    m_label->setMargin(5);
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet(QStringLiteral("padding: 0px; "));
    // A single space gives the strip a thickness before any title is set.
    SetText(QStringLiteral(" "));
}

void VerticalLabelWidget::SetText(const QString& text) {
    m_label->setText(text);
    const int thickness = m_label->sizeHint().width();
    setMinimumWidth(thickness);
    setMaximumWidth(thickness);
    m_closeButton->resize(width(), width());
    m_label->setGeometry(0, 0, width(), height());
}

void VerticalLabelWidget::resizeEvent(QResizeEvent* event) {
    m_label->setGeometry(0, 0, width(), height());
    m_label->setFixedHeight(height());
    QWidget::resizeEvent(event);
}
