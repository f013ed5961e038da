#include "process_events.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "capture.h"
#include "device/text.h"
#include "graph/ky_graph.h"
#include "processing.h"

namespace brisolent {

namespace {

const char* const kHeaders[] = {"Time", "Category", "Duration", "Consumption"};
constexpr int kMargin = 50;

template <typename Format, typename Value>
QString Formatted(Format format, Value value) {
    char text[64];
    return QString::fromLatin1(format(value, text, sizeof text));
}

}  // namespace

EventsModel::EventsModel(Processing* processing, QObject* parent)
    : QAbstractTableModel(parent), m_processing(processing) {}

int EventsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_processing->Events().size());
}

int EventsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant EventsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const auto& events = m_processing->Events();
    if (index.row() < 0 || size_t(index.row()) >= events.size())
        return QString();
    const Processing::Event& e = events[size_t(index.row())];
    switch (index.column()) {
        case 0:
            return Formatted(FormatTime, e.start);
        case 1:
            return m_processing->GetCategoryName(e.category);
        case 2:
            return Formatted(FormatTime, e.duration);
        case 3:
            return Formatted(FormatCharge, e.consumption / 1000.0);
        default:
            return QVariant();
    }
}

QVariant EventsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section);
    if (section >= 0 && section < 4)
        return QString::fromLatin1(kHeaders[section]);
    return QVariant();
}

void EventsModel::Refresh() {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

ProcessEvents::ProcessEvents(Capture* capture, KyGraph* graph, const QString& title, QWidget* parent)
    : QDockWidget(title, parent), m_form(new Form), m_capture(capture), m_graph(graph) {
    Form& f = *m_form;
    setObjectName(QStringLiteral("ProcessEvents"));
    resize(457, 736);
    f.dockWidgetContents = new QWidget(this);
    f.dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    f.gridLayout = new QGridLayout(f.dockWidgetContents);
    f.horizontalLayout = new QHBoxLayout;
    f.label = new QLabel(QStringLiteral("Number of Events:"), f.dockWidgetContents);
    f.label->setObjectName(QStringLiteral("label"));
    f.numEventsLabel = new QLabel(QStringLiteral("0"), f.dockWidgetContents);
    f.numEventsLabel->setObjectName(QStringLiteral("numEventsLabel"));
    f.processEventsPushButton = new QPushButton(QStringLiteral("Process Events"), f.dockWidgetContents);
    f.processEventsPushButton->setObjectName(QStringLiteral("processEventsPushButton"));
    f.horizontalLayout->addWidget(f.label);
    f.horizontalLayout->addWidget(f.numEventsLabel);
    f.horizontalLayout->addWidget(f.processEventsPushButton);
    f.tableView = new QTableView(f.dockWidgetContents);
    f.tableView->setObjectName(QStringLiteral("tableView"));
    f.tableView->horizontalHeader()->setDefaultSectionSize(80);
    f.gridLayout->addLayout(f.horizontalLayout, 0, 0);
    f.gridLayout->addWidget(f.tableView, 1, 0);
    setWidget(f.dockWidgetContents);
    // The form's title replaces the one given at construction.
    setWindowTitle(QStringLiteral("Process Events"));

    m_processing = new Processing(capture, this);
    m_model = new EventsModel(m_processing, this);
    f.tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    f.tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    f.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    f.tableView->horizontalHeader()->setStretchLastSection(true);
    f.tableView->setModel(m_model);
    f.tableView->verticalHeader()->setVisible(true);
    connect(f.tableView, &QTableView::doubleClicked, this, &ProcessEvents::OnRowDoubleClicked);
    QMetaObject::connectSlotsByName(this);
}

ProcessEvents::~ProcessEvents() {
    delete m_form;
}

void ProcessEvents::ShowCount() {
    m_form->numEventsLabel->setText(QString::number(m_processing->Events().size()));
    m_model->Refresh();
}

void ProcessEvents::on_processEventsPushButton_clicked() {
    m_processing->FindEvents();
    ShowCount();
}

void ProcessEvents::ClearEvents() {
    m_processing->Reset();
    ShowCount();
}

void ProcessEvents::OnRowDoubleClicked(const QModelIndex& index) {
    const auto& events = m_processing->Events();
    if (!m_capture->IsHeld() || !index.isValid() || index.row() < 0 || size_t(index.row()) >= events.size())
        return;
    const Processing::Event e = events[size_t(index.row())];
    const int64_t samples = m_capture->GetCapturedSamples();
    const int start = e.start <= kMargin ? 0 : e.start - kMargin;
    int64_t end = int64_t(e.start) + e.duration + kMargin;
    if (end >= samples)
        end = samples - 1;
    m_graph->SetSelection(e.start, e.duration);
    m_graph->SetView(start, int(end), false, false);
    emit m_graph->SignalViewChange(start, int(end), e.start, e.start + e.duration, true);
    m_graph->update();
}

}  // namespace brisolent
