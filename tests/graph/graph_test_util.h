// Helpers of the widget tests: mouse events sent as the window system sends them (QTest's mouseMove
// delivers no event in Qt 5.15), pictures of widgets, and a graph over one analog series.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/series_data.h"

namespace graphtest {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
inline void Move(QWidget* w, QPoint at, Qt::MouseButtons held = Qt::NoButton) {
    SendMouse(w, QEvent::MouseMove, at, Qt::NoButton, held);
}
inline void Press(QWidget* w, QPoint at, Qt::MouseButton button) {
    SendMouse(w, QEvent::MouseButtonPress, at, button, button);
}
inline void Release(QWidget* w, QPoint at, Qt::MouseButton button) {
    SendMouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}
inline void Wheel(QWidget* w, QPoint at, int delta) {
    QWheelEvent event(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Renders the widget as it would paint (which also lays a graph out).
inline QImage Picture(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w->render(&image);
    return image;
}

// A graph with one valid series of `count` samples (sample i = i % 100 unless filled otherwise),
// laid out at the given size.
struct SimpleGraph {
    explicit SimpleGraph(int count, QSize size = QSize(1200, 400), KyGraph* graph = nullptr)
        : data(count, 1000000, 1.0), series(&data, Qt::yellow), graph(graph ? graph : new KyGraph) {
        for (int i = 0; i < count; ++i)
            data.m_data[i] = i % 100;
        data.SetValid(true);
        this->graph->AddSeries(&series, 1);
        this->graph->resize(size);
        Picture(this->graph.get());
    }
    // A point at the given fraction of the plot's width, on the plot's middle row.
    QPoint At(double fraction) const {
        const QRect& plot = graph->PlotRect();
        return QPoint(plot.left() + int(fraction * plot.width()), plot.center().y());
    }

    SeriesData data;
    Series series;
    std::unique_ptr<KyGraph> graph;
};

}  // namespace graphtest
