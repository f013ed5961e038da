/*
 * Shows the event log in three tabs: the log filtered by one list of the sorted view, the
 * per-category summary, and a graph of the scheduled records with a cursor read-out. A read (the
 * Read button, or UpdateEvents in mode 1) leads to RefreshEvents, which rebuilds the sorted view
 * through Kvan, records how much of the log was taken, rebuilds the filter combo, recomputes the
 * series and statistics, and announces the new rows to both models. In mode 1, refreshes are
 * throttled to one per kRefreshIntervalMs by a single-shot timer, and RefreshNow rebuilds
 * everything only when the log is no longer the one seen; otherwise AppendRecords sorts just the
 * new records into the lists, series and statistics. m_filterLists holds, at each combo index, the
 * list that entry shows, so the two are always rebuilt together.
 */
#include "event_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>

#include "appcommon/dialogs.h"
#include "events_read_dialog.h"
#include "graph/series.h"
#include "hierarchical_header_view.h"
#include "kvan/kvan.h"
#include "pc_test_engine.h"
#include "summary_graph.h"

namespace kestrivane {
namespace {

// The "EventPage" context is shared by every text of the page, so all of them are looked up in one
// translation context.
QString Tr(const char* text) {
    return QCoreApplication::translate("EventPage", text);
}

// The fixed first entries of the filter combo; their positions match the first three values of
// m_filterLists, so combo index i always shows m_filterLists[i], and the category entries follow
// from index 3.
const char* const kFixedEntries[] = {"Show Scheduled Events", "Show All Current Events", "Uncategorized"};
constexpr int kAllCurrentEntry = 1;

}  // namespace

EventPage::EventPage(Kvan* kvan, PcTestEngine* processing, QWidget* parent)
    : QWidget(parent), m_form(new Form), m_processing(processing), m_kvan(kvan) {
    // Both models exist before BuildForm, which sets the log model's list.
    m_logModel = new EventLogModel(kvan, this);
    m_summaryModel = new EventSummaryModel(kvan, this);
    m_graph = new SummaryGraph;
    m_series = new ScheduledSeries(this);
    BuildForm();
    setObjectName(QStringLiteral("EventPageWidget"));
    Form& f = *m_form;
    // Index 0 puts the graph above the check boxes and cursor box that BuildForm already added,
    // and stretch 1 gives it the spare height.
    f.verticalLayout->insertWidget(0, m_graph, 1);
    m_graph->AddSeries(m_series->m_average, 1);
    m_graph->AddSeries(m_series->m_quiescent, 1);
    m_graph->AddSeries(m_series->m_peak, 1);
    m_graph->AddSeries(m_series->m_voltageMin, 2);
    m_graph->AddSeries(m_series->m_voltageMax, 2);

    m_header = new HierarchicalHeaderView(Qt::Horizontal, f.summaryTableView);
    m_header->setHighlightSections(true);
    m_header->setSectionsClickable(false);
    f.summaryTableView->setHorizontalHeader(m_header);

    // Statistics is a plain array, so it is cleared before the summary model is given its address;
    // the model never reads unset values before the first refresh.
    for (CategoryStatistics& s : m_statistics)
        s.Clear();
    m_summaryModel->SetStatistics(&m_statistics);

    for (QTableView* table : {f.logTableView, f.summaryTableView}) {
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->setVisible(true);
    }
    f.logTableView->setModel(m_logModel);
    f.summaryTableView->setModel(m_summaryModel);
    f.logTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Sized once here for the empty table; ShowLists and AppendRecords resize again whenever the
    // summary's rows change.
    f.summaryTableView->resizeColumnsToContents();
    m_header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A log of a million rows: columns wide enough for their usual texts and rows as high as the
    // first, so that no cell is measured one by one.
    f.logTableView->horizontalHeader()->setDefaultSectionSize(130);
    // Fixed mode gives every row the default height, so Qt never has to measure each row's
    // contents.
    f.logTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    connect(f.readEventsPushButton, &QPushButton::clicked, this, &EventPage::OnReadEventsButtonClicked);
    connect(f.logFilterCB, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &EventPage::OnSetLogFilterCB);
    for (QCheckBox* box :
         {f.averageCheckBox, f.quiescentCheckBox, f.peakCheckBox, f.voltageMinCheckBox, f.voltageMaxCheckBox})
        connect(box, &QCheckBox::clicked, this, &EventPage::OnSeriesSelectionChanged);
    connect(f.logTableView, &QTableView::doubleClicked, this, &EventPage::OnLogDoubleClick);
    // The engine's UpdateEvents drives the mode 1 refreshes; UpdateEvents itself decides whether
    // to refresh now or later.
    connect(m_processing, &PcTestEngine::UpdateEvents, this, &EventPage::UpdateEvents);
    connect(m_graph, &KyGraph::SignalCursorUpdate, this, &EventPage::OnCursorUpdate);
    connect(f.logTableView, &QTableView::customContextMenuRequested, this,
            &EventPage::on_logTableView_customContextMenuRequested);

    // The timer runs RefreshNow once the rest of the refresh interval has passed; UpdateEvents
    // starts it when a refresh comes too soon after the previous one.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &EventPage::RefreshNow);

    // Applies the check boxes (all checked by BuildForm) to the series and sets the graph's view,
    // then colours the legend lines.
    OnSeriesSelectionChanged();
    PaintColourLines();
    // The Read button stays disabled until SetConnected(true).
    f.readEventsPushButton->setEnabled(false);
}

EventPage::~EventPage() {
    delete m_form;
}

// Builds the widget tree by hand. Every widget gets an object name, and each is a child of the
// page or of a tab, which addTab reparents into the tab widget.
void EventPage::BuildForm() {
    Form& f = *m_form;
    setWindowTitle(Tr("Form"));
    resize(1100, 600);
    // A caption: translated text plus an object name.
    auto label = [](QWidget* parent, const char* name, const char* text) {
        auto* l = new QLabel(Tr(text), parent);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // Values may show what a device or a file sent: never interpreted as markup.
    auto value = [&](QWidget* parent, const char* name, const char* text) {
        QLabel* l = label(parent, name, text);
        l->setTextFormat(Qt::PlainText);
        return l;
    };

    f.pageTitle = label(this, "pageTitle", "Events");
    QFont titleFont = f.pageTitle->font();
    titleFont.setPointSize(16);
    f.pageTitle->setFont(titleFont);
    f.readEventsPushButton = new QPushButton(Tr("Read"), this);
    f.readEventsPushButton->setObjectName(QStringLiteral("readEventsPushButton"));
    f.tabWidget = new QTabWidget(this);
    f.tabWidget->setObjectName(QStringLiteral("tabWidget"));

    // Log entries.
    f.logTab = new QWidget;
    f.logTab->setObjectName(QStringLiteral("logTab"));
    f.label = label(f.logTab, "label", "Total Entries: ");
    f.numTotalEntriesLabel = value(f.logTab, "numTotalEntriesLabel", "0");
    f.label_3 = label(f.logTab, "label_3", "Filtered Entries: ");
    f.numFilteredEntriesLabel = value(f.logTab, "numFilteredEntriesLabel", "0");
    f.logFilterCB = new QComboBox(f.logTab);
    f.logFilterCB->setObjectName(QStringLiteral("logFilterCB"));
    f.logFilterCB->setMaxVisibleItems(20);
    f.logFilterCB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const char* entry : kFixedEntries)
        f.logFilterCB->addItem(Tr(entry));
    // This runs before the constructor connects currentIndexChanged, so the model's list and
    // m_filterLists are set explicitly here to match the chosen entry.
    f.logFilterCB->setCurrentIndex(kAllCurrentEntry);
    m_filterLists = {LogData::kScheduledList, LogData::kCurrentList, LogData::kFirstCategoryList};
    m_logModel->SetList(LogData::kCurrentList);
    f.logTableView = new QTableView(f.logTab);
    f.logTableView->setObjectName(QStringLiteral("logTableView"));
    auto* counts = new QHBoxLayout;
    counts->addWidget(f.label);
    counts->addWidget(f.numTotalEntriesLabel);
    counts->addSpacing(20);
    counts->addWidget(f.label_3);
    counts->addWidget(f.numFilteredEntriesLabel);
    counts->addStretch(1);
    counts->addWidget(f.logFilterCB);
    auto* logLayout = new QVBoxLayout(f.logTab);
    logLayout->addLayout(counts);
    logLayout->addWidget(f.logTableView, 1);

    // Summary.
    f.summaryTab = new QWidget;
    f.summaryTab->setObjectName(QStringLiteral("summaryTab"));
    f.summaryTableView = new QTableView(f.summaryTab);
    f.summaryTableView->setObjectName(QStringLiteral("summaryTableView"));
    auto* summaryLayout = new QVBoxLayout(f.summaryTab);
    summaryLayout->addWidget(f.summaryTableView);

    // Scheduled events graph: the graph goes on top of verticalLayout (the constructor puts it
    // there), the series check boxes and the cursor read-out below it.
    f.summaryGraphTab = new QWidget;
    f.summaryGraphTab->setObjectName(QStringLiteral("summaryGraphTab"));
    f.verticalLayout = new QVBoxLayout(f.summaryGraphTab);
    f.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Every series box starts checked, so all five series are visible until the user unchecks one.
    auto check = [&](const char* name, const char* text) {
        auto* box = new QCheckBox(Tr(text), f.summaryGraphTab);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(true);
        return box;
    };
    f.averageCheckBox = check("averageCheckBox", "Average");
    f.quiescentCheckBox = check("quiescentCheckBox", "Quiescent");
    f.peakCheckBox = check("peakCheckBox", "Peak");
    f.voltageMinCheckBox = check("voltageMinCheckBox", "Voltage Min");
    f.voltageMaxCheckBox = check("voltageMaxCheckBox", "Voltage Max");
    // Non-exclusive: the group only gathers the three current boxes, and any number of them may be
    // checked at once.
    f.currentSeriesButtonGroup = new QButtonGroup(this);
    f.currentSeriesButtonGroup->setObjectName(QStringLiteral("currentSeriesButtonGroup"));
    f.currentSeriesButtonGroup->setExclusive(false);
    for (QCheckBox* box : {f.averageCheckBox, f.quiescentCheckBox, f.peakCheckBox})
        f.currentSeriesButtonGroup->addButton(box);
    // Empty labels that PaintColourLines fills with a strip in each series' colour.
    f.averageColoredLine = label(f.summaryGraphTab, "averageColoredLine", "");
    f.quiescentColoredLine = label(f.summaryGraphTab, "quiescentColoredLine", "");
    f.peakColoredLine = label(f.summaryGraphTab, "peakColoredLine", "");
    f.voltageMinColoredLine = label(f.summaryGraphTab, "voltageMinColoredLine", "");
    f.voltageMaxColoredLine = label(f.summaryGraphTab, "voltageMaxColoredLine", "");
    auto* series = new QGridLayout;
    const std::pair<QCheckBox*, QLabel*> rows[] = {{f.averageCheckBox, f.averageColoredLine},
                                                   {f.quiescentCheckBox, f.quiescentColoredLine},
                                                   {f.peakCheckBox, f.peakColoredLine},
                                                   {f.voltageMinCheckBox, f.voltageMinColoredLine},
                                                   {f.voltageMaxCheckBox, f.voltageMaxColoredLine}};
    // Column 0 holds the colour strip and column 1 the check box, one row per series in the order
    // of rows.
    for (int i = 0; i < 5; ++i) {
        series->addWidget(rows[i].second, i, 0);
        series->addWidget(rows[i].first, i, 1);
    }

    f.groupBox = new QGroupBox(Tr("Cursor Info"), f.summaryGraphTab);
    f.groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* info = new QGridLayout(f.groupBox);
    const std::pair<const char*, const char*> captions[] = {
        {"indexLabel", "Index: "},
        {"timeLabel", "Time: "},
        {"averageLabel", "Average: "},
        {"quiescentLabel", "Quiescent: "},
        {"peakLabel", "Peak: "},
        {"voltageMaxLabel", "Voltage Max: "},
        {"voltageMinLabel", "Voltage Min: "},
    };
    // Addresses of the Form fields, in the order of captions, so one loop can create each caption
    // and its value label and store both.
    QLabel** readouts[][2] = {{&f.indexLabel, &f.indexLabelValue},
                              {&f.timeLabel, &f.timeLabelValue},
                              {&f.averageLabel, &f.averageLabelValue},
                              {&f.quiescentLabel, &f.quiescentLabelValue},
                              {&f.peakLabel, &f.peakLabelValue},
                              {&f.voltageMaxLabel, &f.voltageMaxLabelValue},
                              {&f.voltageMinLabel, &f.voltageMinLabelValue}};
    for (int i = 0; i < 7; ++i) {
        *readouts[i][0] = label(f.groupBox, captions[i].first, captions[i].second);
        // The value label's name is the caption's name plus "Value", e.g. "indexLabel" gives
        // "indexLabelValue".
        const QByteArray valueName = QByteArray(captions[i].first) + "Value";
        *readouts[i][1] = value(f.groupBox, valueName.constData(), "--");
        (*readouts[i][1])->setMinimumWidth(90);
        // Four rows per column pair: i = 0 to 3 fill columns 0 and 1, and i = 4 to 6 fill columns
        // 2 and 3; e.g. i = 5 (Voltage Max) lands in row 1, columns 2 and 3.
        info->addWidget(*readouts[i][0], i % 4, (i / 4) * 2);
        info->addWidget(*readouts[i][1], i % 4, (i / 4) * 2 + 1);
    }
    auto* below = new QHBoxLayout;
    below->addLayout(series);
    below->addSpacing(20);
    below->addWidget(f.groupBox);
    below->addStretch(1);
    f.verticalLayout->addLayout(below);

    f.tabWidget->addTab(f.logTab, Tr("Log Entries"));
    f.tabWidget->addTab(f.summaryTab, Tr("Summary"));
    f.tabWidget->addTab(f.summaryGraphTab, Tr("Scheduled Events Graph"));
    f.tabWidget->setCurrentIndex(0);

    auto* top = new QHBoxLayout;
    top->addWidget(f.pageTitle);
    top->addStretch(1);
    top->addWidget(f.readEventsPushButton);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(f.tabWidget, 1);
}

// Draws each legend strip as a 20x3 pixmap outlined with the series' pen widened to 5, so the
// stroke covers the whole strip in that colour.
void EventPage::PaintColourLines() {
    const Form& f = *m_form;
    const std::pair<QLabel*, const Series*> lines[] = {{f.averageColoredLine, m_series->m_average},
                                                       {f.quiescentColoredLine, m_series->m_quiescent},
                                                       {f.peakColoredLine, m_series->m_peak},
                                                       {f.voltageMinColoredLine, m_series->m_voltageMin},
                                                       {f.voltageMaxColoredLine, m_series->m_voltageMax}};
    for (size_t i = 0; i < 5; ++i) {
        QPixmap picture(20, 3);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        QPen pen = lines[i].second->m_pen;
        pen.setWidth(5);
        painter.setPen(pen);
        painter.drawRect(0, 0, 20, 3);
        painter.end();
        lines[i].first->setPixmap(picture);
        // A 3-pixel right margin on every strip except the last.
        if (i + 1 < 5)
            lines[i].first->setContentsMargins(0, 0, 3, 0);
    }
}

// --- Mode and link -------------------------------------------------------------------------------

void EventPage::SetConnected(bool connected) {
    // Outside mode 1, OnReadEventsButtonClicked also checks m_connected, so a link lost after the
    // button was pressed still stops the read.
    m_connected = connected;
    m_form->readEventsPushButton->setEnabled(connected);
}

// The Read button is shown only in mode 0. Any mode other than 1 stops a pending refresh, because
// RefreshNow and UpdateEvents work only in mode 1.
void EventPage::SetProcessingMode(unsigned char mode) {
    m_mode = mode;
    m_form->readEventsPushButton->setVisible(mode == 0);
    if (mode != 1)
        m_refreshTimer->stop();
}

// --- Reading and refreshing ----------------------------------------------------------------------

void EventPage::OnReadEventsButtonClicked() {
    // Mode 1 rebuilds from the log already in memory and skips the guard and the link check. In
    // other modes, an optional m_readGuard that returns false abandons the read.
    try {
        if (m_mode != 1 && m_readGuard && !m_readGuard())
            return;
        // The link lost while the guard's question was open: nothing is tried on it.
        if (m_mode != 1 && !m_connected)
            return;
        if (m_mode == 1) {
            RefreshEvents();
        } else {
            // The dialog reads into tables of its own: the page goes on showing the log it has,
            // which a read replaces only once it has the whole log. A failed or cancelled read
            // leaves the log, its statistics and the page as they were.
            std::unique_ptr<EventsReadDialog> dialog = std::make_unique<EventsReadDialog>(m_kvan, this);
            // A rejected dialog shows an error and emits DeviceCommandFailed unless the user
            // cancelled it; either way, the page keeps what it had.
            if (dialog->exec() != QDialog::Accepted) {
                if (!dialog->IsCancelled()) {
                    kyapp::ShowMessage(QMessageBox::Critical, Tr("Error"), Tr("Errors reading events"));
                    emit DeviceCommandFailed();
                }
                return;
            }
            // The read tables must be committed before RefreshEvents, which rebuilds the view from
            // the log the dialog just replaced.
            dialog->Commit();
            RefreshEvents();
            emit LogReadFromDevice();
        }
        // The cursor's index may now point at another scheduled record, so its read-out and the
        // graph's pointer are cleared.
        ClearCursor();
    } catch (...) {
        // Memory ran out building the view.
    }
}

// Index -1 fails OnCursorUpdate's range check, which sets every read-out to "--".
void EventPage::ClearCursor() {
    OnCursorUpdate(-1, -1);
    m_graph->ClearPointer();
}

void EventPage::RefreshEvents() {
    const cMT303& log = m_kvan->GetData()->mt303;
    // A PC Processing test may append while the view is built: the records counted before the
    // build are surely in it, later ones only if they made it into a list.
    const uint32_t before = log.GetCount();
    // A log with room to grow (a PC Processing test) gets lists that can hold all of it, so the
    // records to come are added without a list being copied to a larger one on the way; the room
    // is only address space until records fill it.
    if (log.GetCapacity() > before) {
        LogData& lists = m_kvan->GetLogData();
        for (int32_t l = 0; l < LogData::kListCount; ++l)
            lists.GetList(l).reserve(log.GetCapacity());
    }
    m_kvan->BuildLogData();
    const LogData& view = m_kvan->GetLogData();
    // The highest record that any list took also counts as seen; e.g. 100 records counted before
    // the build and a list ending at record 104 give 105. MarkSeen then caps this at the log's
    // count.
    uint32_t seen = before;
    for (const LogData::List* list : {&view.Scheduled(), &view.Triggered(), &view.Current()})
        if (!list->empty())
            seen = std::max(seen, list->back() + 1);
    MarkSeen(seen);

    // Order matters: the filter needs the new view's categories, the statistics must be current
    // before ShowLists, and ShowLists reads the row count of the list that RebuildFilter chose.
    RebuildFilter();
    ComputeSummary();
    ShowLists();
}

// Counts first, then layout changes; the summary's columns are resized before its layout change is
// announced.
void EventPage::ShowLists() {
    ShowCounts();
    m_logModel->LayoutChanged();
    m_form->summaryTableView->resizeColumnsToContents();
    m_summaryModel->LayoutChanged();
}

// Appends one name and one list per named category, in the same order, so they stay aligned; e.g.
// only categories 2 and 5 named gives lists kFirstCategoryList + 2 and + 5. NamedCategories writes
// at most 16 numbers.
void EventPage::CategoryEntries(QStringList* names, QVector<int32_t>* lists) const {
    int categories[kMaxCategories];
    const int named = NamedCategories(*m_kvan, categories);
    for (int i = 0; i < named; ++i) {
        names->append(CategoryName(*m_kvan, unsigned(categories[i])));
        lists->append(LogData::kFirstCategoryList + categories[i]);
    }
}

// The choice is kept by position: if the old index still exists it is reused, even if another
// category now sits there; otherwise the combo falls back to Show All Current Events.
void EventPage::RebuildFilter() {
    QComboBox* combo = m_form->logFilterCB;
    const int chosen = combo->currentIndex();
    // The entries change under a blocked combo; the chosen list is given to the model once below.
    {
        // Blocked because clear() and the first addItem() would each emit currentIndexChanged, and
        // OnSetLogFilterCB would run on half-built entries.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const char* entry : kFixedEntries)
            combo->addItem(Tr(entry));
        m_filterLists = {LogData::kScheduledList, LogData::kCurrentList, LogData::kFirstCategoryList};
        QStringList names;
        CategoryEntries(&names, &m_filterLists);
        combo->addItems(names);
        combo->setCurrentIndex(chosen >= 0 && chosen < combo->count() ? chosen : kAllCurrentEntry);
    }
    // combo and m_filterLists were filled with the same entries, so the current index is valid in
    // both.
    m_logModel->SetList(m_filterLists[combo->currentIndex()]);
}

void EventPage::FollowConfiguration() {
    // Nothing to do while the entries are the configuration's already.
    QStringList names;
    // The fixed part of the current lists, to which the configuration's category lists are added
    // for comparison.
    QVector<int32_t> lists = m_filterLists.mid(0, int(std::size(kFixedEntries)));
    CategoryEntries(&names, &lists);
    QStringList shown;
    for (int i = int(std::size(kFixedEntries)); i < m_form->logFilterCB->count(); ++i)
        shown << m_form->logFilterCB->itemText(i);
    // Either a name (MT305) or the set of named categories (MT304, MT305) changing makes the
    // entries differ and rebuilds the combo.
    if (shown == names && lists == m_filterLists)
        return;
    RebuildFilter();
    ShowLists();
}

// The configuration may have changed while the page was hidden, so each show brings the filter
// entries up to date; exceptions are swallowed so that none leaves the event handler.
void EventPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    try {
        FollowConfiguration();
    } catch (...) {
    }
}

void EventPage::ShowCounts() {
    // The records the page has taken: a PC Processing test may have appended more meanwhile.
    m_form->numTotalEntriesLabel->setText(QString::number(m_seenCount));
    // The filtered count is the model's row count for the list currently chosen.
    m_form->numFilteredEntriesLabel->setText(QString::number(m_logModel->rowCount()));
}

// Rebuilds the graph series from the scheduled list and recomputes every category's statistics
// from the whole view.
void EventPage::ComputeSummary() {
    for (CategoryStatistics& s : m_statistics)
        s.Clear();
    const cMT303& log = m_kvan->GetData()->mt303;
    const LogData::List& scheduled = m_kvan->GetLogData().Scheduled();
    const uint16_t period = m_kvan->GetData()->mt304.Image().summary_period;
    const int count = int(scheduled.size());
    m_series->Allocate(count, period);
    // The label of sample k reads (k + 1) x period, the end of its summary period in seconds. A
    // configuration without a period (0) tells no time: the axis then counts the periods, sample k
    // reading k + 1, rather than labelling every point 0.
    const int labelPeriod = period > 0 ? period : 1;
    m_graph->SetXLabels(labelPeriod, float(labelPeriod));
    const uint32_t records = log.GetCount();
    // A listed record number at or past the log's count is stored as an all-zero record rather
    // than read from the log.
    for (int i = 0; i < count; ++i)
        m_series->Store(i, scheduled[size_t(i)] < records ? log.Record(scheduled[size_t(i)]) : EventRecord{});
    m_series->Bind();
    if (count > 0)
        SetGraphView();
    else
        m_graph->ShowStartView();  // not the time range of the records shown before
    // The statistics are computed apart from the series, so categories do not depend on the
    // scheduled list.
    ComputeCategoryStatistics(log, m_kvan->GetLogData(), m_statistics);
}

void EventPage::ApplySeriesVisibility() {
    const Form& f = *m_form;
    m_series->m_average->m_visible = f.averageCheckBox->isChecked();
    m_series->m_quiescent->m_visible = f.quiescentCheckBox->isChecked();
    m_series->m_peak->m_visible = f.peakCheckBox->isChecked();
    m_series->m_voltageMin->m_visible = f.voltageMinCheckBox->isChecked();
    m_series->m_voltageMax->m_visible = f.voltageMaxCheckBox->isChecked();
}

void EventPage::SetGraphView() {
    ApplySeriesVisibility();
    // Spans every sample; e.g. 10 scheduled records give view 0 to 9.
    m_graph->SetView(0, m_series->Count() - 1, true, true);
}

void EventPage::OnSetLogFilterCB(int index) {
    // clear() and an empty combo emit -1, and indexes past m_filterLists are ignored.
    if (index < 0 || index >= m_filterLists.size())
        return;
    m_logModel->SetList(m_filterLists[index]);
    m_form->numFilteredEntriesLabel->setText(QString::number(m_logModel->rowCount()));
    m_logModel->LayoutChanged();
}

// Re-applies visibility over the same window; e.g. start 5 and length 10 re-set view 5 to 14, so
// toggling a series never moves the graph.
void EventPage::OnSeriesSelectionChanged() {
    ApplySeriesVisibility();
    int start, length;
    m_graph->GetView(start, length);
    m_graph->SetView(start, start + length - 1, true, true);
}

// index is a position in the scheduled list, not a record number. An index outside the list, or a
// record number outside the log, resets the read-out.
void EventPage::OnCursorUpdate(int, int index) {
    const Form& f = *m_form;
    QLabel* values[] = {f.indexLabelValue,     f.timeLabelValue, f.averageLabelValue,
                        f.quiescentLabelValue, f.peakLabelValue, f.voltageMinLabelValue,
                        f.voltageMaxLabelValue};
    const LogData::List& scheduled = m_kvan->GetLogData().Scheduled();
    const cMT303& log = m_kvan->GetData()->mt303;
    if (index < 0 || size_t(index) >= scheduled.size() || scheduled[size_t(index)] >= log.GetCount()) {
        for (QLabel* l : values)
            l->setText(QStringLiteral("--"));
        return;
    }
    const EventRecord& r = log.Record(scheduled[size_t(index)]);
    f.indexLabelValue->setText(QString::number(index));
    // Time is in tenths of a second, so integer division gives whole seconds; e.g. 1234 shows "123
    // sec".
    f.timeLabelValue->setText(QStringLiteral("%1 sec").arg(uint32_t(r.time) / 10));
    // Currents are divided by 1000 before formatting; e.g. 2500 is passed as 2.5. Voltages are
    // handled the same way.
    f.averageLabelValue->setText(CurrentText(double(uint32_t(r.duration)) / 1000.0));
    f.quiescentLabelValue->setText(CurrentText(double(uint32_t(r.consumption)) / 1000.0));
    f.peakLabelValue->setText(CurrentText(double(uint32_t(r.max_current)) / 1000.0));
    f.voltageMinLabelValue->setText(VoltageText(double(uint16_t(r.min_voltage)) / 1000.0));
    f.voltageMaxLabelValue->setText(VoltageText(double(uint16_t(r.max_voltage)) / 1000.0));
}

// Waveforms open only in mode 1; RecordAt returns -1 for a row outside the shown list.
void EventPage::OnLogDoubleClick(const QModelIndex& index) {
    if (m_mode != 1 || !index.isValid())
        return;
    const int64_t record = m_logModel->RecordAt(index.row());
    if (record >= 0)
        m_processing->OpenEventWaveform(int(record));
}

void EventPage::on_logTableView_customContextMenuRequested(const QPoint& pos) {
    QTableView* table = m_form->logTableView;
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid())
        return;
    const int64_t n = m_logModel->RecordAt(index.row());
    if (n < 0)
        return;
    const EventRecord record = m_kvan->GetData()->mt303.Record(uint32_t(n));
    // The menu is offered only for current events without a category.
    if (record.type != kRecordCurrentEvent || record.category != 0)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("logContextMenu"));
    QAction* add = menu.addAction(Tr("Add Category to Config"));
    // Clamped so the unsigned duration fits an int; e.g. 3000000000 us becomes 2147483647.
    const int duration = int(std::min<uint32_t>(record.duration, INT_MAX));
    const double charge = double(uint32_t(record.consumption)) / 1000.0;
    // The values are captured by value, so the signal carries them even though the menu's record
    // is gone.
    connect(add, &QAction::triggered, this,
            [this, duration, charge] { emit AddCategoryFromEvent(duration, charge); });
    menu.exec(table->viewport()->mapToGlobal(pos));
}

// --- PC Processing ------------------------------------------------------------------------------

void EventPage::UpdateEvents() {
    // While the timer is pending, further calls are dropped, since its RefreshNow will take every
    // record appended by then. A timer never started counts as a full interval and refreshes at
    // once; otherwise the timer waits out the rest, e.g. an interval of 500 ms and 200 ms elapsed
    // start it for 300 ms.
    if (m_mode != 1 || m_refreshTimer->isActive())
        return;
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kRefreshIntervalMs;
    if (since >= kRefreshIntervalMs)
        RefreshNow();
    else
        m_refreshTimer->start(int(kRefreshIntervalMs - since));
}

// Keeps the buffer address, the count (capped at the log's) and a copy of the last taken record,
// which SameLogAsSeen later compares to tell an appended log from a replaced one.
void EventPage::MarkSeen(uint32_t count) {
    const cMT303& log = m_kvan->GetData()->mt303;
    m_seenBuffer = log.GetBuffer();
    m_seenCount = std::min(count, log.GetCount());
    if (m_seenCount > 0)
        m_seenLast = log.Record(m_seenCount - 1);
}

// Any of these makes the log another one: a different buffer, fewer records than were seen, or a
// last seen record whose bytes changed.
bool EventPage::SameLogAsSeen(uint32_t count) const {
    const cMT303& log = m_kvan->GetData()->mt303;
    if (log.GetBuffer() != m_seenBuffer || count < m_seenCount)
        return false;
    return m_seenCount == 0 || std::memcmp(&log.Record(m_seenCount - 1), &m_seenLast, sizeof m_seenLast) == 0;
}

void EventPage::RefreshNow() {
    // Restarted before the mode check, so even a skipped refresh delays the next one by a full
    // interval.
    m_sinceRefresh.start();
    if (m_mode != 1)
        return;
    try {
        const uint32_t count = m_kvan->GetData()->mt303.GetCount();
        // A replaced log, or one where nothing was taken yet, is rebuilt in full; the same log
        // with more records only appends, and an unchanged count does nothing.
        if (!SameLogAsSeen(count) || m_seenCount == 0) {
            RefreshEvents();
        } else if (count > m_seenCount) {
            AppendRecords(m_seenCount, count);
        }
    } catch (...) {
        // Memory ran out: the next record refreshes again.
    }
}

// Sorts records first to end - 1 into the view's lists the way the full build does, extends the
// scheduled series, and adds current events to their category's statistics. Since records are
// added in log order, each gap continues from the category's lastTime. A category above
// kMaxCategories goes to the current list only.
void EventPage::AppendRecords(uint32_t first, uint32_t end) {
    const cMT303& log = m_kvan->GetData()->mt303;
    LogData& view = m_kvan->GetLogData();
    const size_t shownBefore = view.GetList(m_logModel->GetList()).size();
    const int summaryRowsBefore = m_summaryModel->rowCount();
    const int scheduledBefore = m_series->Count();
    for (uint32_t n = first; n < end; ++n) {
        const EventRecord& r = log.Record(n);
        switch (r.type) {
            case kRecordScheduled:
                view.GetList(LogData::kScheduledList).push_back(n);
                m_series->Append(r);
                break;
            case kRecordTriggered:
                view.GetList(LogData::kTriggeredList).push_back(n);
                break;
            case kRecordCurrentEvent:
                view.GetList(LogData::kCurrentList).push_back(n);
                if (r.category <= kMaxCategories) {
                    view.GetList(LogData::kFirstCategoryList + r.category).push_back(n);
                    m_statistics[r.category].Add(r);
                }
                break;
            default:
                break;
        }
    }
    // Marked before ShowCounts, which shows m_seenCount.
    MarkSeen(end);
    const size_t shown = view.GetList(m_logModel->GetList()).size();
    // Only the shown list's growth becomes new rows; e.g. 40 rows growing to 43 announce rows 40
    // to 42.
    if (shown > shownBefore)
        m_logModel->RowsAppended(int(shownBefore), int(shown) - 1);
    ShowCounts();
    if (m_series->Count() != scheduledBefore)
        SetGraphView();
    // A change in the summary's row count needs resized columns and a layout change; otherwise
    // only the values are refreshed.
    if (m_summaryModel->rowCount() != summaryRowsBefore) {
        m_form->summaryTableView->resizeColumnsToContents();
        m_summaryModel->LayoutChanged();
    } else {
        m_summaryModel->ValuesChanged();
    }
}

}  // namespace kestrivane
