// The Events page: the event log of the current test in three tabs: the log entries filtered by
// kind or category, the per-category summary with its two-level header, and the graph of the
// scheduled summary records with a cursor read-out.
//
// In Remote Processing mode Read reads the device's log behind the reading dialog, while the page
// goes on showing the log it has: only a read that has the whole log replaces it, and a failed or
// cancelled one leaves the log, its statistics and the page as they were. In PC Processing
// mode the engine's UpdateEvents tells the page that records were appended, and a double-click
// opens an event's waveform in the capture program. A context menu on an uncategorised current
// event offers "Add Category to Config", reported by AddCategoryFromEvent for the window to hand to
// the Config page's editor. The page reports to the window only by signals.
//
// PC Processing refreshes are coalesced (at most one per 100 ms) and, while the engine only appends
// to the same log, add the new records to the sorted view, the statistics, the scheduled series and
// the log table's rows instead of building everything again; a log that was replaced or emptied is
// rebuilt whole (RefreshEvents).
#pragma once

#include <QElapsedTimer>
#include <QModelIndex>
#include <QPoint>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>

#include "device/layouts.h"
#include "event_models.h"

class Kvan;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace kestrivane {

class HierarchicalHeaderView;
class PcTestEngine;
class ScheduledSeries;
class SummaryGraph;

class EventPage : public QWidget {
    Q_OBJECT

public:
    // The objects of the page's form, by their object names.
    struct Form {
        QLabel* pageTitle = nullptr;
        QPushButton* readEventsPushButton = nullptr;
        QTabWidget* tabWidget = nullptr;
        QWidget* logTab = nullptr;
        QWidget* summaryTab = nullptr;
        QWidget* summaryGraphTab = nullptr;
        QLabel* label = nullptr;
        QLabel* numTotalEntriesLabel = nullptr;
        QLabel* label_3 = nullptr;
        QLabel* numFilteredEntriesLabel = nullptr;
        QComboBox* logFilterCB = nullptr;
        QTableView* logTableView = nullptr;
        QTableView* summaryTableView = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QCheckBox* averageCheckBox = nullptr;
        QCheckBox* quiescentCheckBox = nullptr;
        QCheckBox* peakCheckBox = nullptr;
        QCheckBox* voltageMinCheckBox = nullptr;
        QCheckBox* voltageMaxCheckBox = nullptr;
        QButtonGroup* currentSeriesButtonGroup = nullptr;
        QLabel* averageColoredLine = nullptr;
        QLabel* quiescentColoredLine = nullptr;
        QLabel* peakColoredLine = nullptr;
        QLabel* voltageMinColoredLine = nullptr;
        QLabel* voltageMaxColoredLine = nullptr;
        QGroupBox* groupBox = nullptr;
        QLabel* indexLabel = nullptr;
        QLabel* indexLabelValue = nullptr;
        QLabel* timeLabel = nullptr;
        QLabel* timeLabelValue = nullptr;
        QLabel* averageLabel = nullptr;
        QLabel* averageLabelValue = nullptr;
        QLabel* quiescentLabel = nullptr;
        QLabel* quiescentLabelValue = nullptr;
        QLabel* peakLabel = nullptr;
        QLabel* peakLabelValue = nullptr;
        QLabel* voltageMaxLabel = nullptr;
        QLabel* voltageMaxLabelValue = nullptr;
        QLabel* voltageMinLabel = nullptr;
        QLabel* voltageMinLabelValue = nullptr;
    };

    static constexpr int kRefreshIntervalMs = 100;

    EventPage(Kvan* kvan, PcTestEngine* processing, QWidget* parent = nullptr);
    ~EventPage() override;

    // Rebuilds everything from the facade's log: the sorted view, the counts, the filter's
    // entries (keeping the chosen position when the rebuilt filter still has it, else "Show All
    // Current Events"), the summary and the tables. Also after a test data file was loaded.
    void RefreshEvents();
    // The scheduled series and graph, and the category statistics.
    void ComputeSummary();
    // Names the filter's entries by the categories the configuration images hold now (after another
    // command replaced or edited them): the log, its counts and the chosen position stay. Also
    // each time the page is shown.
    void FollowConfiguration();
    // Forgets the summary graph's pointer: no pointer line, and "--" in every Cursor Info value
    // until the mouse moves over the graph again (after a new log was read or loaded).
    void ClearCursor();
    // Read is enabled exactly while a link is open.
    void SetConnected(bool connected);
    // 0 Remote Processing (Read shown), 1 PC Processing.
    void SetProcessingMode(unsigned char mode);
    // Asked before Read reads from the device, which replaces the configuration images too;
    // false: nothing is read.
    void SetReadGuard(std::function<bool()> guard) { m_readGuard = std::move(guard); }

    bool IsConnected() const { return m_connected; }
    unsigned char GetProcessingMode() const { return m_mode; }
    const Form& GetForm() const { return *m_form; }
    EventLogModel* LogModel() const { return m_logModel; }
    EventSummaryModel* SummaryModel() const { return m_summaryModel; }
    HierarchicalHeaderView* SummaryHeader() const { return m_header; }
    SummaryGraph* Graph() const { return m_graph; }
    ScheduledSeries* Scheduled() const { return m_series; }
    const Statistics& GetStatistics() const { return m_statistics; }
    // The sorted-view list of each filter entry.
    const QVector<int32_t>& FilterLists() const { return m_filterLists; }

public slots:
    void OnReadEventsButtonClicked();
    void OnSetLogFilterCB(int index);
    void OnSeriesSelectionChanged();
    void OnCursorUpdate(int x, int index);
    void OnLogDoubleClick(const QModelIndex& index);
    // From the PC Processing engine after each appended record; ignored in Remote Processing mode.
    void UpdateEvents();
    void on_logTableView_customContextMenuRequested(const QPoint& pos);

signals:
    // The facade's event log was read from the device (the Read button): the held log is the
    // device's test now, not a loaded file's, and the configuration and status images are the
    // device's, read with it.
    void LogReadFromDevice();
    // Read failed (and said so): the device may be gone.
    void DeviceCommandFailed();
    // "Add Category to Config" on an uncategorised event: its duration (us, at most INT_MAX) and
    // its charge (uA*s). The window hands it to the Config page's editor and shows that page.
    void AddCategoryFromEvent(int durationUs, double chargeUAs);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void PaintColourLines();
    void RebuildFilter();
    // The filter's entries after the fixed ones: the names of the categories that have one, and
    // their lists, appended.
    void CategoryEntries(QStringList* names, QVector<int32_t>* lists) const;
    void ShowCounts();
    // The counts, the log table and the summary table as the lists and statistics now are.
    void ShowLists();
    // The coalesced refresh of PC Processing mode.
    void RefreshNow();
    // Files records first to end - 1 of the log into the sorted view and the summary.
    void AppendRecords(uint32_t first, uint32_t end);
    // Remembers how far the page has taken the log.
    void MarkSeen(uint32_t count);
    bool SameLogAsSeen(uint32_t count) const;
    void ApplySeriesVisibility();
    // Shows every scheduled record, with the series the check boxes choose.
    void SetGraphView();

    Form* m_form;
    PcTestEngine* m_processing;
    Kvan* m_kvan;
    EventLogModel* m_logModel;
    EventSummaryModel* m_summaryModel;
    HierarchicalHeaderView* m_header = nullptr;
    SummaryGraph* m_graph;
    ScheduledSeries* m_series;
    unsigned char m_mode = 0;
    Statistics m_statistics;
    bool m_connected = false;
    std::function<bool()> m_readGuard;
    QVector<int32_t> m_filterLists;
    QTimer* m_refreshTimer;
    QElapsedTimer m_sinceRefresh;
    // The log as the page last took it: its buffer, its records and a copy of the last one.
    const uint8_t* m_seenBuffer = nullptr;
    uint32_t m_seenCount = 0;
    EventRecord m_seenLast{};
};

}  // namespace kestrivane
