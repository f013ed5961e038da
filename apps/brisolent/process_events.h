// The events dock: the current events of the held capture in a table (start time, category,
// duration, consumption), found when the user presses "Process Events"; a double-click on an event
// shows it in the selection graph, selected, with 50 samples of margin on each side.
//
// The list describes the capture held at the time of the scan; the main window clears it after
// every capture and file load.
#pragma once

#include <QAbstractTableModel>
#include <QDockWidget>

class KyGraph;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;

namespace brisolent {

class Capture;
class Processing;

// One row per event of the detector, four columns: "Time", "Category", "Duration", "Consumption".
class EventsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    EventsModel(Processing* processing, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The list changed as a whole.
    void Refresh();

private:
    Processing* m_processing;
};

class ProcessEvents : public QDockWidget {
    Q_OBJECT

public:
    struct Form {
        QWidget* dockWidgetContents = nullptr;
        QGridLayout* gridLayout = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QLabel* label = nullptr;
        QLabel* numEventsLabel = nullptr;
        QPushButton* processEventsPushButton = nullptr;
        QTableView* tableView = nullptr;
    };

    // graph: the graph a double-click zooms (the selection graph).
    ProcessEvents(Capture* capture, KyGraph* graph, const QString& title, QWidget* parent);
    ~ProcessEvents() override;

    const Form& GetForm() const { return *m_form; }
    Processing* GetProcessing() const { return m_processing; }
    EventsModel* Model() const { return m_model; }

    // Empties the list (after a capture or a file load).
    void ClearEvents();
    // The form's size (457 x 736), wider when the columns' usual texts need it: the width the dock
    // takes from the window when it opens.
    QSize sizeHint() const override;

public slots:
    void on_processEventsPushButton_clicked();
    // Shows the event of the row: view from 50 samples before its start (0 at the least) to 50
    // after its end (the last sample at the most), the event selected.
    void OnRowDoubleClicked(const QModelIndex& index);

private:
    void ShowCount();
    // Room for the column's usual texts and its title, at least the form's 80 pixels.
    int UsualColumnWidth(int column) const;

    Form* m_form;
    Capture* m_capture;
    KyGraph* m_graph;
    Processing* m_processing;
    EventsModel* m_model;
};

}  // namespace brisolent
