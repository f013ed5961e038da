// The splitter that stacks the graph areas of the capture program.
#pragma once

#include <QSplitter>

class GraphSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit GraphSplitter(QWidget* parent = nullptr) : QSplitter(parent) {}
};
