// The Status page: the device's status table shown in labels, the status bar and the per-category
// grid; read on Update and, with Auto Refresh, once a second.
#include "device/errors.h"
#include "identification.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "page_texts.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

namespace {

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Columns 2 to 4 of the grid row of one status entry.
void ShowCategoryRow(TStringGrid* grid, int row, const CategoryStatus& entry) {
    grid->SetCells(2, row, Text(FormatText("%i", int(entry.num_events))));
    grid->SetCells(3, row, Text(ChargeText(double(entry.consumption))));
    grid->SetCells(4, row, Text(FormatText("%3.8g %%", double(entry.consumption_percentage) / 100.0)));
}

}  // namespace

void TSDIAppForm::ShowTestRunning(const QString& state) {
    TestRunningLabel->SetCaption(state);
    StatusBar->Panels->Items(2)->SetText(QStringLiteral("Test Running: ") + state);
}

void TSDIAppForm::ShowStatus() {
    const KvanData& data = *Device->GetData();
    const TestStatus& s = data.mt302.Image();
    ShowTestRunning(s.test_running != 0 ? QStringLiteral("True") : QStringLiteral("False"));
    ConsumptionLabel->SetCaption(Text(ChargeText(double(s.total_consumption))));
    CurrentLabel->SetCaption(Text(CurrentText(double(s.average_current))));
    InstCurrentLabel->SetCaption(Text(CurrentText(double(s.inst_current))));
    QuiescentCurrentLabel->SetCaption(Text(CurrentText(double(s.quiescent_current))));
    PercentageLabel->SetCaption(Text(FormatText("%3.3g %%", double(s.active_percentage) / 10000.0)));
    StartTimeLabel->SetCaption(Text(StartTimeText(s.start_time)));
    ElapsedTimeLabel->SetCaption(Text(ElapsedTimeText(s.elapsed_time)));
    m_statusShown = true;
    ShowCategoryRows();
}

void TSDIAppForm::ShowCategoryRows() {
    const KvanData& data = *Device->GetData();
    const TestStatus& s = data.mt302.Image();
    // The grid shows this status and configuration only: a category without a name shows none, and
    // the rows of categories the configuration does not have are empty, so nothing of an earlier
    // test (the device's, or another file's) stays beside these figures.
    ShowCategoryRow(EventSummaryGrid, 1, s.category_status[0]);
    uint32_t total = s.category_status[0].num_events;
    const int categories = UsedCategories(data.mt304.Image());
    for (int k = 1; k <= kMaxCategories; ++k) {
        if (k > categories) {
            for (int col = 1; col <= 4; ++col)
                EventSummaryGrid->SetCells(col, k + 1, QString());
            continue;
        }
        total += s.category_status[k].num_events;
        EventSummaryGrid->SetCells(1, k + 1, Text(CategoryName(data.mt305.Image(), k)));
        ShowCategoryRow(EventSummaryGrid, k + 1, s.category_status[k]);
    }
    TotalEventsLabel->SetCaption(Text(FormatText("%i", int(total))));
    NoCategoryLabel->SetCaption(Text(FormatText("%i", int(s.category_status[0].num_events))));
}

bool TSDIAppForm::UpdateStatus(bool userAsked) {
    // A worker uses the link, or the window is already reading (a tick from inside the message
    // boxes of that read): nothing is read, and the auto refresh stays as it is.
    if (WorkerRunning() || m_readingTables)
        return true;
    return ReadDevicesStatus(
        userAsked ? UnwrittenConfig::Ask : UnwrittenConfig::EndRefresh, QStringLiteral("Read Status?"),
        QStringLiteral("You have unsaved changes.  Do you want to discard and read the status?"));
}

bool TSDIAppForm::ReadDevicesStatus(UnwrittenConfig unwritten, const QString& title,
                                    const QString& question) {
    const ReadingTables reading(m_readingTables);
    KvanData& data = *Device->GetData();
    // What the reads replace: a status that cannot be read leaves the test held whole, its
    // configuration included, as before the command.
    const TestStatus status = data.mt302.Image();
    const TestConfig config = data.mt304.Image();
    const TestDescriptions names = data.mt305.Image();
    const uint8_t stale = ConfigTablesStale;
    const bool notWritten = m_configNotWritten;
    const bool edited = TestConfigDlg && TestConfigDlg->IsModified();
    bool configRead = false;
    bool configFailed = false;

    // The figures of the categories are the device's: they are shown under its own names, unless
    // the configuration being edited is kept.
    bool readConfig = NeedsDeviceConfig();
    if (readConfig && HoldsUnwrittenConfig()) {
        if (unwritten == UnwrittenConfig::EndRefresh) {
            // No question comes uninvited: the refresh ends, and Update asks.
            UpdateTimer->SetEnabled(false);
            UpdateButton->SetCaption(QStringLiteral("Update"));
            return false;
        }
        if (unwritten == UnwrittenConfig::Keep)
            readConfig = false;
        else if (!MayReplaceConfig(title, question))
            return false;
    }
    if (readConfig) {
        configRead = ReadConfigTables();
        configFailed = !configRead;
    }
    bool read = false;
    bool shown = false;
    bool linkLost = false;
    // Without the device's configuration (its read failed and said so) the device's status is not
    // read: it would show under another test's categories.
    if (configFailed) {
        linkLost = m_configReadLostLink;
    } else {
        try {
            data.mt302.Read();
            read = true;
            ShowStatus();
            shown = true;
        } catch (const KyException& e) {
            linkLost = IsLinkFailure(e);
        } catch (...) {
        }
    }
    if (!read) {
        data.mt302.Image() = status;
        if (configRead) {
            data.mt304.Image() = config;
            data.mt305.Image() = names;
            ConfigTablesStale = stale;
            m_configNotWritten = notWritten;
            TestConfigDlg->RefreshFromTables();
            TestConfigDlg->SetModified(edited);
            ShowConfigTables();
        }
    }
    if (!shown) {
        UpdateTimer->SetEnabled(false);
        UpdateButton->SetCaption(QStringLiteral("Update"));
        if (linkLost)
            OnLinkLost();
        ShowMessage(QStringLiteral("Status Read Failed"));
        return false;
    }
    // The device's status now stands beside the log of a loaded file, or of a link since closed:
    // that log is not this test's, and an empty one stands for it until the next Read.
    if (!m_linkedTest) {
        m_linkedTest = true;
        if (m_eventFilterUsable)
            DropHeldLog();
    }
    return true;
}

void TSDIAppForm::UpdateButtonClick(TObject*) {
    if (UpdateTimer->Enabled()) {
        UpdateTimer->SetEnabled(false);
        UpdateButton->SetCaption(QStringLiteral("Update"));
        return;
    }
    // A read that failed has said so; a refresh would only say it again at the next tick.
    if (UpdateStatus() && RefreshCB->Checked()) {
        UpdateButton->SetCaption(QStringLiteral("Stop"));
        UpdateTimer->SetEnabled(true);
    }
}

void TSDIAppForm::UpdateTimerTimer(TObject*) {
    UpdateStatus(false);
}

}  // namespace kestrivane11
