#include "status.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "appcommon/dialogs.h"
#include "connection.h"
#include "device/errors.h"
#include "device/text.h"
#include "event_models.h"
#include "kvan/kvan.h"
#include "pc_test_engine.h"
#include "widgets/command_presses.h"

namespace kestrivane {
namespace {

// From 35 days on a start time is a moment (seconds since 1970), below it a plain count.
constexpr uint32_t kStartTimeIsDate = 3024000;
// How often the count of waveform files left to write is shown again after a stop.
constexpr int kSavingWatchMs = 200;
// Automatic refresh reads the status once a second: one request a second on the link.
constexpr int kAutoRefreshMs = 1000;

QString ElapsedTime(uint32_t seconds) {
    char text[64];
    // Beyond the signed range the count is not a real test's; show the largest rather than a negative.
    const int32_t shown = int32_t(std::min<uint32_t>(seconds, INT32_MAX));
    return QString::fromUtf8(FormatElapsedTime(shown, text, sizeof text));
}

const TestConfig& Config(Kvan* kvan) {
    return kvan->GetData()->mt304.Image();
}

QString Tr(const char* text) {
    return QCoreApplication::translate("Status", text);
}

}  // namespace

// --- EventsSummaryModel ---------------------------------------------------------------------

EventsSummaryModel::EventsSummaryModel(Kvan* kvan, QObject* parent)
    : QAbstractTableModel(parent), m_kvan(kvan) {
    std::memset(&m_status, 0, sizeof m_status);
}

int EventsSummaryModel::rowCount(const QModelIndex&) const {
    return kCategoryStatusEntries;
}

int EventsSummaryModel::columnCount(const QModelIndex&) const {
    return 5;
}

QVariant EventsSummaryModel::data(const QModelIndex& index, int role) const {
    if (!m_valid || role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const int row = index.row();
    if (row < 0 || row > UsedCategories(Config(m_kvan)))
        return QVariant();
    const CategoryStatus& entry = m_status.category_status[row];
    switch (index.column()) {
        case 0:
            if (row == 0)
                return QStringLiteral("Uncategorized");
            return QString::fromUtf8(
                ReadFixedText(m_kvan->GetData()->mt305.Image().description[row - 1]).c_str());
        case 1:
            return QString::number(entry.num_events);
        case 2:
            return ChargeText(double(entry.consumption) / 1000.0);
        case 3:
            return QString::asprintf("%3.8g %%", double(entry.consumption_percentage) / 100.0);
        case 4:
            if (m_status.elapsed_time == 0)
                return CurrentText(0.0);
            return CurrentText(double(entry.consumption) / double(m_status.elapsed_time) / 1000.0);
    }
    return QVariant();
}

QVariant EventsSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section);
    switch (section) {
        case 0:
            return QStringLiteral("Description");
        case 1:
            return QStringLiteral("Occurrences");
        case 2:
            return QStringLiteral("Total Consumption");
        case 3:
            return QStringLiteral("% of Total Consumption");
        default:
            return QStringLiteral("Average Current");
    }
}

void EventsSummaryModel::SetStatus(const TestStatus& status) {
    m_status = status;
    // The shape never changes (17 x 5): every cell's text may have, so the view repaints them all
    // without laying itself out again.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

// --- MaxHeightTableView -----------------------------------------------------------------------

QSize MaxHeightTableView::sizeHint() const {
    int height = horizontalHeader()->height();
    for (int row = 0; model() && row < model()->rowCount(); ++row)
        height += rowHeight(row);
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->height();
    return QSize(0, height + 15);
}

void MaxHeightTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    setMaximumHeight(sizeHint().height());
}

// --- LedIndicator -----------------------------------------------------------------------------

LedIndicator::LedIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(28, 28);
}

void LedIndicator::SetState(bool on) {
    m_on = on;
    repaint();
}

void LedIndicator::switchLedIndicator() {
    m_on = !m_on;
    repaint();
}

void LedIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setBrush(m_on ? QBrush(m_onColor, m_onPattern) : QBrush(m_offColor, m_offPattern));
    painter.drawEllipse(0, 0, m_diameter, m_diameter);
}

// --- Status -----------------------------------------------------------------------------------

Status::Status(Kvan* kvan, PcTestEngine* processing, HeldTest& held, QWidget* parent)
    : QWidget(parent), m_form(new Form), m_kvan(kvan), m_processing(processing), m_held(held) {
    m_summaryModel = new EventsSummaryModel(kvan, this);
    m_refreshState = kRefreshOff;
    m_pcMode = false;
    BuildForm();
    m_timer = new QTimer(this);
    m_timer->setInterval(kAutoRefreshMs);
    m_savingWatch = new QTimer(this);
    m_savingWatch->setInterval(kSavingWatchMs);
    connect(m_savingWatch, &QTimer::timeout, this, [this] {
        try {
            ShowSaving();
        } catch (...) {
        }
    });

    m_form->eventTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_form->eventTableView->horizontalHeader()->setStretchLastSection(true);
    m_form->eventTableView->setModel(m_summaryModel);
    m_form->eventTableView->verticalHeader()->setVisible(true);

    // Both buttons offer what their caption says (Update or Stop, Start Test or Stop Test): a press
    // made before a click's outcome was shown runs nothing.
    m_updatePresses =
        kywidgets::ConnectCommand(m_form->updatePushButton, [this] { OnUpdateButtonClicked(); });
    m_controlPresses =
        kywidgets::ConnectCommand(m_form->controlPushButton, [this] { OnControlButtonClicked(); });
    connect(m_timer, &QTimer::timeout, this, [this] {
        try {
            ReadStatus(true);
        } catch (...) {
        }
    });

    m_form->controlPushButton->setEnabled(false);
    m_form->updatePushButton->setEnabled(false);
    StopRefresh();

    connect(m_processing, &PcTestEngine::UpdateStatus, this, &Status::UpdateStatus);
    connect(m_processing, &PcTestEngine::TestFailed, this, &Status::OnPcTestFailed);
}

Status::~Status() {
    delete m_form;
}

void Status::BuildForm() {
    setWindowTitle(Tr("Form"));
    resize(1234, 583);
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(Tr(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // Values may show what a device or a file sent: never interpreted as markup.
    auto value = [&](const char* name, const char* text) {
        QLabel* l = label(name, text);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    Form& f = *m_form;
    f.label = label("label", "Status");
    QFont titleFont = f.label->font();
    titleFont.setPointSize(16);
    f.label->setFont(titleFont);
    f.label->setIndent(0);
    f.updatePushButton = new QPushButton(Tr("Update"), this);
    f.updatePushButton->setObjectName(QStringLiteral("updatePushButton"));
    f.autoRefreshCheckBox = new QCheckBox(Tr("Auto Refresh"), this);
    f.autoRefreshCheckBox->setObjectName(QStringLiteral("autoRefreshCheckBox"));
    f.eventsRecordedLabel = label("eventsRecordedLabel", "Current Events Recorded:");
    f.eventsRecordedValueLabel = value("eventsRecordedValueLabel", "0           ");
    f.waveformFilesLabel = value("waveformFilesLabel", "");
    f.waveformFilesLabel->hide();
    {
        // A warning, in the colour of the side bar's warnings.
        QPalette warning = f.waveformFilesLabel->palette();
        warning.setColor(QPalette::WindowText, QColor(0xF4, 0xC2, 0x42));
        f.waveformFilesLabel->setPalette(warning);
    }
    f.eventTableView = new MaxHeightTableView(this);
    f.eventTableView->setObjectName(QStringLiteral("eventTableView"));
    f.eventTableView->setMinimumSize(0, 200);
    f.eventTableView->setMaximumSize(1234, 16777215);
    f.eventTableView->horizontalHeader()->setDefaultSectionSize(180);

    f.groupBox = new QGroupBox(Tr("Control"), this);
    f.groupBox->setObjectName(QStringLiteral("groupBox"));
    f.groupBox->setMaximumWidth(200);
    f.setTimeCheckBox = new QCheckBox(Tr("Set Time"), f.groupBox);
    f.setTimeCheckBox->setObjectName(QStringLiteral("setTimeCheckBox"));
    f.setTimeCheckBox->setChecked(true);
    f.controlPushButton = new QPushButton(Tr("Start Test"), f.groupBox);
    f.controlPushButton->setObjectName(QStringLiteral("controlPushButton"));
    f.controlPushButton->setMaximumWidth(100);
    f.runningLED = new LedIndicator(f.groupBox);
    f.runningLED->setObjectName(QStringLiteral("runningLED"));
    f.runningLED->setMaximumSize(20, 20);
    f.runningLabel = label("runningLabel", "Stopped");
    f.runningLabel->setWordWrap(true);
    auto* controlLayout = new QGridLayout(f.groupBox);
    controlLayout->addWidget(f.setTimeCheckBox, 0, 0, 1, 2);
    controlLayout->addWidget(f.controlPushButton, 1, 0, 1, 2);
    controlLayout->addWidget(f.runningLED, 2, 0);
    controlLayout->addWidget(f.runningLabel, 2, 1);

    f.groupBox_2 = new QGroupBox(Tr("Overview"), this);
    f.groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    f.quiescentCurrentLabel = label("quiescentCurrentLabel", "Quiescent Current:");
    f.quiescentCurrentValueLabel = value("quiescentCurrentValueLabel", "0");
    f.startTimeLabel = label("startTimeLabel", "Start Time:");
    f.startTimeValueLabel = value("startTimeValueLabel", "0                                          ");
    f.startTimeValueLabel->setMinimumWidth(120);
    f.averageCurrentLabel = label("averageCurrentLabel", "Average Current:");
    f.averageCurrentValueLabel = value("averageCurrentValueLabel", "0");
    f.averageCurrentValueLabel->setMinimumWidth(120);
    f.elapseTimeLabel = label("elapseTimeLabel", "Elapsed Time:");
    f.elapsedTimeValueLabel = value("elapsedTimeValueLabel", "0:00:00");
    f.instantaneousCurrentLabel = label("instantaneousCurrentLabel", "Instantaneous Current:");
    f.instantaneousCurrentValueLabel = value("instantaneousCurrentValueLabel", "0");
    f.totalConsumptionLabel = label("totalConsumptionLabel", "Total Consumption:");
    f.totalConsumptionValueLabel = value("totalConsumptionValueLabel", "0");
    f.activePercentageLabel = label("activePercentageLabel", "Active Percentage:");
    f.activePercentageValueLabel = value("activePercentageValueLabel", "0");
    f.activePercentageValueLabel->setMinimumWidth(100);
    auto* overview = new QGridLayout(f.groupBox_2);
    overview->addWidget(f.quiescentCurrentLabel, 0, 0);
    overview->addWidget(f.quiescentCurrentValueLabel, 0, 1);
    overview->addWidget(f.startTimeLabel, 0, 2);
    overview->addWidget(f.startTimeValueLabel, 0, 3);
    overview->addWidget(f.averageCurrentLabel, 1, 0);
    overview->addWidget(f.averageCurrentValueLabel, 1, 1);
    overview->addWidget(f.elapseTimeLabel, 1, 2);
    overview->addWidget(f.elapsedTimeValueLabel, 1, 3);
    overview->addWidget(f.instantaneousCurrentLabel, 2, 0);
    overview->addWidget(f.instantaneousCurrentValueLabel, 2, 1);
    overview->addWidget(f.totalConsumptionLabel, 2, 2);
    overview->addWidget(f.totalConsumptionValueLabel, 2, 3);
    overview->addWidget(f.activePercentageLabel, 3, 0);
    overview->addWidget(f.activePercentageValueLabel, 3, 1);
    overview->setColumnStretch(4, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(f.label);
    top->addStretch(1);
    top->addWidget(f.updatePushButton);
    top->addWidget(f.autoRefreshCheckBox);
    auto* recorded = new QHBoxLayout;
    recorded->addWidget(f.eventsRecordedLabel);
    recorded->addWidget(f.eventsRecordedValueLabel);
    recorded->addSpacing(32);
    recorded->addWidget(f.waveformFilesLabel);
    recorded->addStretch(1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(f.groupBox);
    groups->addWidget(f.groupBox_2, 1);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(recorded);
    page->addWidget(f.eventTableView);
    page->addLayout(groups);
    page->addStretch(1);
}

void Status::SetProcessingMode(unsigned char mode) {
    m_pcMode = mode == 1;
    m_form->updatePushButton->setVisible(!m_pcMode);
    m_form->autoRefreshCheckBox->setVisible(!m_pcMode);
    m_form->setTimeCheckBox->setVisible(!m_pcMode);
    // A mode a loaded file set while a link is open offers Update as a connect in that mode does.
    m_form->updatePushButton->setEnabled(m_connected && !m_pcMode);
    // The test control now acts on the test of this mode.
    ShowTestControl();
}

void Status::ShowTestControl() {
    if (m_pcMode) {
        ShowRunning(m_processing->IsTestRunning());
        return;
    }
    if (m_connected && m_held.DeviceTestState() != HeldTest::TestState::Unknown) {
        ShowRunning(m_held.DeviceTestState() == HeldTest::TestState::Running);
        return;
    }
    ShowRunning(m_summaryModel->IsValid() && m_summaryModel->GetStatus().test_running != 0);
}

void Status::StopRefresh() {
    m_timer->stop();
    m_refreshState = kRefreshOff;
    m_updatePresses->SetCaption(Tr("Update"));
}

void Status::SetConnected(bool connected) {
    m_connected = connected;
    if (m_savingWatch->isActive())
        m_enableAfterSaving = connected;
    else
        m_form->controlPushButton->setEnabled(connected);
    if (!connected) {
        m_form->updatePushButton->setEnabled(false);
        if (!m_pcMode)
            StopRefresh();
        return;
    }
    if (!m_pcMode) {
        m_form->updatePushButton->setEnabled(true);
        ReadStatus();
    }
}

void Status::OnUpdateButtonClicked() {
    try {
        if (!m_timer->isActive()) {
            // A failed read has shown its message; starting the refresh then would only repeat it.
            if (ReadStatus() == StatusReadResult::Read && m_form->autoRefreshCheckBox->isChecked()) {
                m_updatePresses->SetCaption(Tr("Stop"));
                m_timer->start();
                m_refreshState = kRefreshRunning;
            }
        } else {
            StopRefresh();
        }
    } catch (...) {
        StopRefresh();
    }
}

void Status::OnPageChange(int index) {
    try {
        if (index != 0 && m_refreshState == kRefreshRunning) {
            m_refreshState = kRefreshSuspended;
            m_timer->stop();
        } else if (index == 0 && m_refreshState == kRefreshSuspended) {
            m_refreshState = kRefreshRunning;
            m_timer->start();
            ReadStatus(true);
        }
    } catch (...) {
        StopRefresh();
    }
}

Status::ConfigRead Status::RefreshConfig() {
    try {
        return m_configReader ? m_configReader() : ConfigRead::Failed;
    } catch (...) {
        return ConfigRead::Failed;
    }
}

Status::StatusReadResult Status::ReadStatus(bool byRefresh) {
    // One read at a time, its question and messages included; the refresh goes on once the boxes
    // and dialogs are closed.
    if (m_reading || (byRefresh && kyapp::DialogOpen()))
        return StatusReadResult::NothingRead;
    m_reading = true;
    struct Done {
        bool& reading;
        ~Done() { reading = false; }
    } done{m_reading};
    switch (m_held.BeforeStatusRead()) {
        case HeldTest::BeforeStatus::Nothing:
            break;
        case HeldTest::BeforeStatus::AskOverOthers:
            if (byRefresh) {
                // The user is asked only by a read the user asked for: the refresh ends here.
                StopRefresh();
                return StatusReadResult::NothingRead;
            }
            [[fallthrough]];
        case HeldTest::BeforeStatus::ReadConfig:
            switch (RefreshConfig()) {
                case ConfigRead::Read:
                    break;
                case ConfigRead::Kept:
                    // Nothing was read: the test held stays as it was, its edits with it.
                    return StatusReadResult::NothingRead;
                case ConfigRead::Failed:
                    // The reader has said why; no status is shown under another test's configuration.
                    ReadFailed();
                    return StatusReadResult::Failed;
            }
            break;
        case HeldTest::BeforeStatus::RereadConfig:
            // The device's own configuration, read again after a start: the refresh asks nothing and
            // leaves the user's edits of it alone; a No keeps them. A read that failed has said why
            // and is tried again next time; the status is read all the same.
            if (byRefresh && m_held.ConfigEdited())
                break;
            if (RefreshConfig() == ConfigRead::Kept) {
                // The link lost while the question was open: nothing is tried on it.
                if (!m_connected)
                    return StatusReadResult::NothingRead;
                m_held.ConfigEditsKept();
            }
            break;
    }
    try {
        const TestStatus& status = m_kvan->GetData()->mt302.Image();
        m_kvan->GetData()->mt302.Read();
        m_held.StatusRead(status.test_running != 0);
        ShowStatus(&status);
    } catch (...) {
        ReadFailed();
        return StatusReadResult::Failed;
    }
    emit DeviceStatusRead();
    return StatusReadResult::Read;
}

void Status::ReadFailed() {
    StopRefresh();
    // The images hold the device's configuration: the status of another test goes, and the window
    // empties a log of another test.
    if (m_held.OthersBesideDeviceConfig()) {
        ClearStatus();
        emit DeviceStatusRead();
    }
    kyapp::ShowMessage(QMessageBox::Critical, QString(), Tr("Status Read Failed"));
    emit DeviceCommandFailed();
}

void Status::ClearStatus() {
    TestStatus& held = m_kvan->GetData()->mt302.Image();
    std::memset(&held, 0, sizeof held);
    ShowStatus(&held);
    m_summaryModel->SetValid(false);
    m_summaryModel->SetStatus(held);
    m_held.StatusCleared();
    ShowTestControl();
}

QString Status::FormatStartTime(uint32_t startTime) {
    if (startTime < kStartTimeIsDate)
        return QString::asprintf("%i", int(startTime));
    const time_t moment = time_t(startTime);
    struct tm local;
    char text[64];
    if (!localtime_r(&moment, &local) || !asctime_r(&local, text))
        return QString::number(startTime);
    QString shown = QString::fromLatin1(text);
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    return shown;
}

void Status::ShowStatus(const TestStatus* status) {
    m_summaryModel->SetValid(true);
    // The engine's own statuses show it again (UpdateStatus); a device's or a file's has no such count.
    m_form->waveformFilesLabel->hide();
    // In PC Processing the test is the engine's: a loaded file's status saying running (saved
    // while its test ran, and left so by a kill) is no test the PC runs.
    ShowRunning(m_pcMode ? m_processing->IsTestRunning() : status->test_running != 0);
    Form& f = *m_form;
    f.totalConsumptionValueLabel->setText(ChargeText(double(status->total_consumption) / 1000.0));
    f.averageCurrentValueLabel->setText(CurrentText(double(status->average_current) / 1000.0));
    f.instantaneousCurrentValueLabel->setText(CurrentText(double(status->inst_current) / 1000.0));
    f.quiescentCurrentValueLabel->setText(CurrentText(double(status->quiescent_current) / 1000.0));
    f.activePercentageValueLabel->setText(
        QString::asprintf("%3.3g %%", double(status->active_percentage) / 10000.0));
    f.startTimeValueLabel->setText(FormatStartTime(status->start_time));
    f.elapsedTimeValueLabel->setText(ElapsedTime(status->elapsed_time));

    uint64_t recorded = status->category_status[0].num_events;
    const int categories = UsedCategories(Config(m_kvan));
    for (int k = 1; k <= categories; ++k)
        recorded += status->category_status[k].num_events;
    f.eventsRecordedValueLabel->setText(QString::number(recorded));

    m_summaryModel->SetStatus(*status);
}

void Status::ShowRunning(bool running) {
    // A stopped PC test is finishing: the statuses of the blocks it still processes say running.
    if (m_savingWatch->isActive() && !m_processing->IsTestRunning()) {
        ShowSaving();
        return;
    }
    m_form->runningLED->SetState(running);
    m_form->runningLabel->setText(running ? Tr("Running") : Tr("Stopped"));
    ShowOffer(running ? Offer::Stop : Offer::Start);
}

void Status::ShowOffer(Offer offer) {
    m_offer = offer;
    m_controlPresses->SetCaption(offer == Offer::Stop ? Tr("Stop Test") : Tr("Start Test"));
}

void Status::UpdateStatus(TestStatus* status) {
    try {
        ShowStatus(status);
        ShowFilesNotSaved();
    } catch (...) {
    }
    delete status;
}

void Status::ShowStoredStatus() {
    // A loaded file's status stays shown until the user asks for the device's again: the next
    // automatic read would replace it (and drop the file's log with it).
    StopRefresh();
    // In PC Processing mode the control follows the engine's test already.
    ShowStatus(&m_kvan->GetData()->mt302.Image());
    if (!m_connected || m_pcMode)
        return;
    // Start and Stop act on the live test, never on a file's word: a Start offered by a file's
    // "Stopped" would restart the device's running test and erase its log.
    ReadDeviceRunning();  // when it fails, the state known last
    ShowTestControl();
}

void Status::ShowReadStatus() {
    ShowStatus(&m_kvan->GetData()->mt302.Image());
}

bool Status::ReadDeviceRunning(bool tellFailure) {
    try {
        cMT302 device(m_kvan->GetData()->mt302.GetProtocol());
        device.Read();
        m_held.RunningStateRead(device.Image().test_running != 0);
        return true;
    } catch (...) {
        if (tellFailure)
            ReadFailed();
        return false;
    }
}

void Status::OnControlButtonClicked() {
    try {
        if (m_pcMode)
            ControlPcTest();
        else
            ControlRemoteTest();
    } catch (...) {
        // Each branch reports its own failures.
    }
}

void Status::ControlRemoteTest() {
    using TestState = HeldTest::TestState;
    using Command = HeldTest::Command;
    // Start and Stop act on the device's test as this link last told, never on a held status (a
    // loaded file's, an earlier link's). Not known (the user kept another test's configuration at
    // the connect, or the answer to a start or stop was lost), it is read now, before anything is
    // asked; when it is not what the button offered, the page shows it and nothing is asked.
    if (m_held.DeviceTestState() == TestState::Unknown) {
        const Offer offered = m_offer;
        if (!ReadDeviceRunning())
            return;
        ShowTestControl();
        if ((m_held.DeviceTestState() == TestState::Running) != (offered == Offer::Stop))
            return;
    }
    const Command command = m_held.DeviceTestState() == TestState::Running ? Command::Stop : Command::Start;
    const QString question = command == Command::Stop
                                 ? Tr("Confirm stopping the test?")
                                 : Tr("Confirm starting the test?\n\nStarting a test will erase all log "
                                      "and status data from the previous test.");
    if (kyapp::ShowMessage(QMessageBox::Question, Tr("Confirmation"), question,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The link lost while the question was open: nothing is tried on it.
    if (!m_connected)
        return;
    // Over another test's configuration kept with the user's edits, the device's replaces them
    // before anything is sent: the answer that keeps them sends nothing, and the test held stays
    // whole beside the device's state. Once the device's has replaced them, the test held is the
    // device's whatever comes of the command: its status is read (the other test's log goes), or
    // the other test's status and log are cleared when it cannot be.
    bool othersReplaced = false;
    if (m_held.BeforeStatusRead() == HeldTest::BeforeStatus::AskOverOthers) {
        switch (RefreshConfig()) {
            case ConfigRead::Read:
                othersReplaced = true;
                break;
            case ConfigRead::Kept:
                return;
            case ConfigRead::Failed:
                emit DeviceCommandFailed();  // the reader has said why
                return;
        }
    }
    const bool taken = SendTestCommand(command);
    StatusReadResult read = StatusReadResult::NothingRead;
    if (taken || othersReplaced) {
        read = ReadStatus();
        // Whatever the read brought, the control shows what the device does.
        ShowTestControl();
    } else if (m_held.DeviceTestState() == TestState::Unknown) {
        // No answer told whether the device took the command: the control shows what the device
        // does now, read beside the test held, which stays whole. A read that fails too says
        // nothing more, and the next click reads it first.
        ReadDeviceRunning(false);
        ShowTestControl();
    }
    // A failed command is told to the window once the page holds one test: the device may be gone.
    // Where the status read after it failed as well, that read has told it: the link is checked once.
    if (!taken && read != StatusReadResult::Failed)
        emit DeviceCommandFailed();
}

bool Status::SendTestCommand(HeldTest::Command command) {
    using Answer = HeldTest::Answer;
    KvanData& data = *m_kvan->GetData();
    bool sent = false;
    try {
        if (m_form->setTimeCheckBox->isChecked()) {
            data.mf111.SetRequest(uint32_t(uint64_t(time(nullptr))));
            data.mf111.Execute();
        }
        data.mf304.SetRequest(command == HeldTest::Command::Stop ? 1 : 0);
        sent = true;
        data.mf304.Execute();
        m_held.TestCommandSent(command, Answer::Taken);
        return true;
    } catch (const std::exception& e) {
        // A refusal leaves the device's test as it was. No answer that tells whether the device
        // took it (a time-out, a damaged reply) leaves its test unknown until it is read, and a
        // start may have replaced it.
        if (sent)
            m_held.TestCommandSent(command, IsDeviceRefusal(e) ? Answer::Refused : Answer::Unknown);
    } catch (...) {
        if (sent)
            m_held.TestCommandSent(command, Answer::Unknown);
    }
    kyapp::ShowMessage(
        QMessageBox::Critical, Tr("Error"),
        command == HeldTest::Command::Stop ? Tr("Error stopping test") : Tr("Error starting test"));
    return false;
}

QString Status::SavingText(uint64_t filesLeft) {
    return Tr("Saving waveform files: %1 left").arg(filesLeft);
}

QString Status::ProcessingText(uint64_t blocksLeft) {
    // A block is a millisecond of signal; shown in tenths of a second, rounded up.
    const uint64_t tenths = (blocksLeft + 99) / 100;
    return Tr("Processing received data: %1.%2 s of signal left").arg(tenths / 10).arg(tenths % 10);
}

QString Status::SavingResultsText() {
    return Tr("Saving the test data file (results.tst)");
}

QString Status::FinishingText(uint64_t blocksLeft, bool savingResults, uint64_t filesLeft) {
    if (blocksLeft > 0)
        return ProcessingText(blocksLeft);
    if (savingResults)
        return SavingResultsText();
    if (filesLeft > 0)
        return SavingText(filesLeft);
    return Tr("Finishing the test");
}

QString Status::FilesNotSavedText(uint64_t skipped, uint64_t failed) {
    if (failed == 0)
        return Tr("Waveform files not saved: %1, the disk is too slow").arg(skipped);
    if (skipped == 0)
        return Tr("Waveform files not saved: %1, they could not be written").arg(failed);
    return Tr("Waveform files not saved: %1 (the disk too slow for %2, %3 could not be written)")
        .arg(skipped + failed)
        .arg(skipped)
        .arg(failed);
}

QString Status::FilesNotSavedMessage(uint64_t skipped, uint64_t failed) {
    QStringList parts;
    if (skipped == 1)
        parts << Tr(
            "1 event of this test has no waveform file: the disk could not keep up with the events.  "
            "Its record and the statistics are complete.");
    else if (skipped > 0)
        parts << Tr("%1 events of this test have no waveform file: the disk could not keep up with the "
                    "events.  Their records and statistics are complete.")
                     .arg(skipped);
    if (failed == 1)
        parts << Tr("1 waveform file of this test could not be written.");
    else if (failed > 0)
        parts << Tr("%1 waveform files of this test could not be written.").arg(failed);
    return parts.join(QStringLiteral("\n\n"));
}

void Status::ShowFilesNotSaved() {
    const uint64_t skipped = m_processing->WaveformFilesSkipped();
    const uint64_t failed = m_processing->WaveformFilesFailed();
    if (skipped + failed == 0) {
        m_form->waveformFilesLabel->hide();
        return;
    }
    m_form->waveformFilesLabel->setText(FilesNotSavedText(skipped, failed));
    m_form->waveformFilesLabel->show();
}

void Status::PcTestOver() {
    ShowFilesNotSaved();
    if (m_overTold)
        return;
    m_overTold = true;
    const uint64_t skipped = m_processing->WaveformFilesSkipped();
    const uint64_t failed = m_processing->WaveformFilesFailed();
    if (skipped + failed == 0 || m_closing)
        return;
    m_endBoxes.push_back(
        {false, QMessageBox::Warning, Tr("Waveform Files"), FilesNotSavedMessage(skipped, failed)});
    // From the event loop: the engine reports a failure of the test before it is over, so a report
    // not yet delivered comes first, and its box is shown first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                ShowEndBoxes();
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}

void Status::ShowEndBoxes() {
    if (m_endBoxOpen)
        return;  // the one open shows the others once it is closed
    m_endBoxOpen = true;
    struct Closed {
        bool& open;
        ~Closed() { open = false; }
    } closed{m_endBoxOpen};
    while (!m_endBoxes.empty()) {
        const EndBox box = m_endBoxes.front();
        m_endBoxes.pop_front();
        kyapp::ShowMessage(box.icon, box.title, box.text);
    }
}

void Status::WatchSaving() {
    const bool busy = m_processing->IsBusy();
    if (busy && !m_savingWatch->isActive()) {
        m_enableAfterSaving = m_form->controlPushButton->isEnabled();
        m_savingWatch->start();
    }
    ShowRunning(false);
    if (!busy)
        PcTestOver();
}

void Status::ShowSaving() {
    if (m_processing->IsTestRunning())
        return;
    if (!m_processing->IsBusy()) {
        m_savingWatch->stop();
        ShowRunning(false);
        m_form->controlPushButton->setEnabled(m_enableAfterSaving);
        PcTestOver();
        return;
    }
    m_form->runningLED->SetState(false);
    const uint64_t blocks = m_processing->BlocksPending();
    const bool results = m_processing->SavingResults();
    const uint64_t files = m_processing->WaveformFilesPending();
    m_form->runningLabel->setText(blocks > 0 || results || files > 0 ? FinishingText(blocks, results, files)
                                                                     : Tr("Stopped"));
    ShowOffer(Offer::Start);
    m_form->controlPushButton->setEnabled(false);
    ShowFilesNotSaved();
}

void Status::StopPcTest() {
    if (!m_processing->IsTestRunning())
        return;
    m_processing->StopTest();
    WatchSaving();
    emit PcTestRunningChanged(false);
}

void Status::ControlPcTest() {
    if (m_processing->IsTestRunning()) {
        StopPcTest();
        return;
    }
    // The samples stream over USB only, however the mode was set: a PC test's file loaded while a
    // Serial or Socket link is open sets it too. Refused before anything is asked or read.
    const int32_t link = m_kvan->GetLink()->GetLinkType();
    if (link == kLinkSerial || link == kLinkTcp) {
        Connection::ShowUsbOnlyError();
        return;
    }
    if (m_kvan->GetTestDirectory().empty()) {
        kyapp::ShowMessage(QMessageBox::Critical, Tr("Test Error"),
                           Tr("Please load test directory prior to starting test"));
        return;
    }
    if (!m_kvan->IsConfigLoaded()) {
        if (kyapp::ShowMessage(QMessageBox::Question, Tr("Data Missing"),
                               Tr("There is no test config loaded.  Would you like to use the config in the "
                                  "Kestrivane?"),
                               QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes &&
            m_configReader)
            m_configReader();
    }
    if (!m_kvan->IsConfigLoaded())
        return;
    if (m_startGuard && !m_startGuard())
        return;
    m_processing->StartTest();
    m_overTold = false;
    ShowRunning(true);
    ShowFilesNotSaved();  // none yet in the new test
    emit PcTestRunningChanged(true);
}

void Status::OnPcTestFailed(QString text) {
    try {
        WatchSaving();
        emit PcTestRunningChanged(false);
        // Before the test's other news (its waveform files), after the failures told before it.
        const auto first = std::find_if(m_endBoxes.begin(), m_endBoxes.end(),
                                        [](const EndBox& box) { return !box.failure; });
        m_endBoxes.insert(first, {true, QMessageBox::Critical, Tr("Test Error"), text});
        ShowEndBoxes();
    } catch (...) {
    }
}

}  // namespace kestrivane
