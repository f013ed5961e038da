// The narrow title strip beside a graph: its text rotated to read from bottom to top on a dark green
// bar, with a small close button at the top.
#pragma once

#include <QLabel>
#include <QWidget>

class QPushButton;

// A label whose size hints are QLabel's with width and height exchanged.
class VerticalLabelText : public QLabel {
public:
    explicit VerticalLabelText(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VerticalLabelWidget : public QWidget {
public:
    explicit VerticalLabelWidget(QWidget* parent = nullptr);

    // Sets the text; the widget's width becomes the rotated text's thickness and the close button a
    // square of that width.
    void SetText(const QString& text);

    VerticalLabelText* m_label;  // child
    QPushButton* m_closeButton;  // child, "X"; the owner connects its clicked signal

protected:
    void resizeEvent(QResizeEvent* event) override;
};
