/*
 * Shows the detector's events in a dockable table and lets a double-click frame one in the graph.
 * EventsModel does not copy the events: it reads them from Processing on every row count and cell
 * request, and Refresh tells the view to ask again. ProcessEvents builds the form by hand, owns
 * the Processing and the model through Qt parenting, and calls ShowCount after each FindEvents or
 * Reset. ShowCount updates the count label, refreshes the model and widens the columns. Column
 * widths come from UsualColumnWidth, so the size hint and the columns after each scan share one
 * measure.
 */
#include "process_events.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <iterator>

#include "capture.h"
#include "device/text.h"
#include "graph/ky_graph.h"
#include "processing.h"

namespace brisolent {

namespace {

const char* const kHeaders[] = {"Time", "Category", "Duration", "Consumption"};
constexpr int kMargin = 50;
constexpr int kWidth = 457;
constexpr int kHeight = 736;
constexpr int kSectionWidth = 80;  // the columns' least width
// The longest texts the columns usually hold, and the widest row number the dock makes room for.
const char* const kUsualTexts[] = {"999.999 msec", "Uncategorized", "999.999 msec", "999.999 uA*sec"};
const char kUsualRowNumber[] = "9999";

// The format function writes into the 64-byte buffer and returns the text to show, which is read
// as Latin-1.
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
    // A row past the end gets an empty string rather than a crash, for a view that asks before it
    // has seen a shorter list.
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
            // The stored consumption is in nA·s; dividing by 1000 gives the µA·s that the column's
            // usual text is sized for.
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
    // The two signals must be sent as a pair and in this order. Together they make the view drop
    // its cached row count and ask for every cell again, which is how a list replaced as a whole
    // becomes visible.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

ProcessEvents::ProcessEvents(Capture* capture, KyGraph* graph, const QString& title, QWidget* parent)
    : QDockWidget(title, parent), m_form(new Form), m_capture(capture), m_graph(graph) {
    Form& f = *m_form;
    setObjectName(QStringLiteral("ProcessEvents"));
    resize(kWidth, kHeight);
    // Every widget is parented to dockWidgetContents, so Qt deletes it; m_form is only the struct
    // of pointers, which the destructor frees.
    f.dockWidgetContents = new QWidget(this);
    f.dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    f.gridLayout = new QGridLayout(f.dockWidgetContents);
    // The layout has no parent until addLayout puts it into the grid.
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
    f.tableView->horizontalHeader()->setDefaultSectionSize(kSectionWidth);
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
    // The last column is skipped because setStretchLastSection makes it fill whatever width is
    // left.
    for (int column = 0; column + 1 < m_model->columnCount(); ++column)
        f.tableView->setColumnWidth(column, UsualColumnWidth(column));
    connect(f.tableView, &QTableView::doubleClicked, this, &ProcessEvents::OnRowDoubleClicked);
    // This connects on_processEventsPushButton_clicked through the button's object name
    // "processEventsPushButton", so renaming either one silently breaks the button.
    QMetaObject::connectSlotsByName(this);
}

ProcessEvents::~ProcessEvents() {
    delete m_form;
}

int ProcessEvents::UsualColumnWidth(int column) const {
    const QTableView* table = m_form->tableView;
    // The item's text margins and the grid line, as the view sizes a column to its contents.
    const int padding =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    const int text = table->fontMetrics().horizontalAdvance(QLatin1String(kUsualTexts[column])) + padding;
    // The column always gets at least 80 pixels, and widens to its header's hint when the title is
    // wider than the text.
    return std::max({kSectionWidth, text, table->horizontalHeader()->sectionSizeHint(column)});
}

QSize ProcessEvents::sizeHint() const {
    const QTableView* table = m_form->tableView;
    const QStyle* style = table->style();
    int width = 0;
    // This loop counts all four columns, including the stretching last one, so the last column
    // also has room for its usual text.
    for (int column = 0; column < int(std::size(kUsualTexts)); ++column)
        width += UsualColumnWidth(column);
    const QMargins margins = m_form->dockWidgetContents->layout()->contentsMargins();
    width += margins.left() + margins.right() + 2 * table->frameWidth();
    width += table->fontMetrics().horizontalAdvance(QLatin1String(kUsualRowNumber)) +
             2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, table);
    width += style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    width += 2 * this->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this);
    // The height stays 736 unless the dock's own hint is taller, and the width is never below 457.
    return QDockWidget::sizeHint().expandedTo(QSize(std::max(width, kWidth), kHeight));
}

void ProcessEvents::ShowCount() {
    m_form->numEventsLabel->setText(QString::number(m_processing->Events().size()));
    m_model->Refresh();
    // The columns keep room for their usual texts and widen to longer ones, so that none is cut;
    // the last one fills the rest.
    QTableView* table = m_form->tableView;
    for (int column = 0; column + 1 < m_model->columnCount(); ++column) {
        // Fitting the column to its contents alone could make it narrower than the usual text once
        // the rows are short, so the wider of the two widths is kept.
        table->resizeColumnToContents(column);
        table->setColumnWidth(column, std::max(UsualColumnWidth(column), table->columnWidth(column)));
    }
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
    // Nothing happens when no capture is held, because the event would then index samples that are
    // not there.
    if (!m_capture->IsHeld() || !index.isValid() || index.row() < 0 || size_t(index.row()) >= events.size())
        return;
    const Processing::Event e = events[size_t(index.row())];
    const int64_t samples = m_capture->GetCapturedSamples();
    // Example: an event at sample 30 lasting 100 samples gives a view start of 0 and an end of
    // 180. The end drops to 149 when the capture holds only 150 samples.
    const int start = e.start <= kMargin ? 0 : e.start - kMargin;
    int64_t end = int64_t(e.start) + e.duration + kMargin;
    if (end >= samples)
        end = samples - 1;
    m_graph->SetSelection(e.start, e.duration);
    m_graph->SetView(start, int(end), false, false);
    // The signal carries both the view and the event's own range, so listeners can follow the new
    // selection.
    emit m_graph->SignalViewChange(start, int(end), e.start, e.start + e.duration, true);
    m_graph->update();
}

}  // namespace brisolent
