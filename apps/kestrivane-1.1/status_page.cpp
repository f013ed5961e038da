// The Status page: the device's status table shown in labels, the status bar and the per-category
// grid; read on Update and, with Auto Refresh, once a second.
#include "device/errors.h"
#include "identification.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "page_texts.h"
#include "shared_forms.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

namespace {

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Whether a failed exchange means that the link itself is gone.
bool LinkGone(const std::exception& e) {
    const auto* failure = dynamic_cast<const KyException*>(&e);
    return failure && IsLinkFailure(*failure);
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
    return ReadDevicesTest(userAsked ? DeviceRead::Update : DeviceRead::Refresh);
}

bool TSDIAppForm::ReadDevicesTest(DeviceRead command) {
    if (m_readingTables)
        return false;
    const ReadingTables reading(m_readingTables);
    const bool readConfig = command == DeviceRead::Editor || m_held.ConfigToBeRead();
    const bool readStatus =
        command == DeviceRead::Update || command == DeviceRead::Refresh || !m_held.StatusIsDevices();
    if (!readConfig && !readStatus)
        return true;
    if (!MayReadOverEdits(command))
        return false;

    KvanData& data = *Device->GetData();
    const HeldTest::Images before = HeldTest::Take(*Device);
    try {
        if (readConfig) {
            data.mt304.Read();
            data.mt305.Read();
        }
    } catch (const std::exception& e) {
        // A read that fails part way leaves both images as the configuration dialog shows them, so
        // that its Write, Save Config and Save Data never take half of the device's.
        HeldTest::PutBack(*Device, before);
        ConfigReadFailed(command, readStatus, e);
        return false;
    }
    try {
        if (readStatus)
            data.mt302.Read();
    } catch (const std::exception& e) {
        // The test held stays whole: the configuration read just before goes too.
        HeldTest::PutBack(*Device, before);
        StatusReadFailed(LinkGone(e));
        return false;
    }

    if (readConfig) {
        // The device's tables replaced whatever the images held (a configuration held with edits
        // was given up with the question): nothing of it is left to save or write, and the
        // configuration dialog shows, and its Write sends, what the device holds.
        m_held.ConfigFromDevice();
        TestConfigDlg->SetModified(false);
        TestConfigDlg->RefreshFromTables();
        ShowConfigTables();
    }
    if (readStatus) {
        m_held.StatusRead();
        ShowStatus();
        // The device's status now stands beside the log of a loaded file, of a link since closed or
        // of the test a start replaced: that log is not this test's, and an empty one stands for it
        // until the next Read.
        if (m_held.LogIsOthers())
            DropHeldLog();
    }
    return true;
}

bool TSDIAppForm::MayReadOverEdits(DeviceRead command) {
    // The device's status stands beside the device's configuration, or the user's edits of it;
    // another test's configuration kept with its edits gets none. The editor's Read asked its own
    // question: the user wants the device's configuration.
    if (!m_held.ConfigToBeRead() || !m_held.ConfigEdited() || command == DeviceRead::Editor)
        return true;
    if (command == DeviceRead::Refresh) {
        // No question comes uninvited: the refresh ends, and Update asks.
        UpdateTimer->SetEnabled(false);
        UpdateButton->SetCaption(QStringLiteral("Update"));
        return false;
    }
    const bool events = command == DeviceRead::Events;
    const QString question = QStringLiteral("You have unsaved changes.  Do you want to discard and read %1?")
                                 .arg(events ? QStringLiteral("events") : QStringLiteral("the status"));
    if (Application->MessageBox(question,
                                events ? QStringLiteral("Read Events?") : QStringLiteral("Read Status?"),
                                MB_OKCANCEL) != IDOK)
        return false;
    // The link went while the question was open (that was said then): nothing is tried.
    return Connected == 1;
}

void TSDIAppForm::ConfigReadFailed(DeviceRead command, bool statusNeeded, const std::exception& e) {
    const auto* failure = dynamic_cast<const KyException*>(&e);
    if (command == DeviceRead::Editor && failure) {
        // The dialog's own command: its error box, as for any of its transfers.
        forms11::ShowErrorBox(*failure);
        OnDeviceCommandFailed(*failure);
        return;
    }
    ShowMessage(QStringLiteral("Config read failed"));
    // Without the device's configuration its status is not read: it would show under another
    // test's categories.
    if (statusNeeded && command != DeviceRead::Editor)
        StatusReadFailed(LinkGone(e));
    else if (LinkGone(e))
        OnLinkLost();
}

void TSDIAppForm::StatusReadFailed(bool linkLost) {
    UpdateTimer->SetEnabled(false);
    UpdateButton->SetCaption(QStringLiteral("Update"));
    if (linkLost)
        OnLinkLost();
    ShowMessage(QStringLiteral("Status Read Failed"));
}

bool TSDIAppForm::BoxOrDialogOpen() const {
    return BoxOpen() || !Application->ModalForms().empty();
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
    // A tick inside a box or a dialog (their event loops run the timer) would read behind a
    // question still open, or beside a dialog that acts on the device: it waits for the next one.
    if (BoxOrDialogOpen())
        return;
    UpdateStatus(false);
}

}  // namespace kestrivane11
