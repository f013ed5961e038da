/*
 * Edits a test configuration that lives in two images of the Kvan data: the general settings with
 * the event categories, and their descriptions. The general fields write into the images at every
 * keystroke that leaves all of them valid; otherwise the numbers held before the typing began are
 * put back. Category fields change the images only on Add, Update or a menu command.
 * ConfigCategoryModel reads the images directly, so each change is followed by a Refresh.
 * ShownNumber caches the exact value behind a field's text so that an untouched field returns it
 * without reparsing. Device transfers, file load and save all update m_unsaved and the remembered
 * snapshot that RestoreConfiguration returns to.
 */
#include "appcommon/config_editor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "appcommon/dialogs.h"
#include "appcommon/numeric_input.h"
#include "appcommon/table_text.h"
#include "device/errors.h"
#include "device/text.h"
#include "kvan/kvan.h"

namespace kyapp {
namespace {

// The bounds are held as int64_t so that UnitsOf can clamp one parsed value to either the signed
// or the unsigned 32-bit range.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();

// Returns the live image, so every change through it is what a later write sends and a save
// stores.
TestConfig& Config(Kvan* kvan) {
    return kvan->GetData()->mt304.Image();
}

TestDescriptions& Descriptions(Kvan* kvan) {
    return kvan->GetData()->mt305.Image();
}

// The folder of a path the file dialog returned: the text before its last "/".
QString FolderOf(const QString& path) {
    // For "/home/u/a.cfg" this gives "/home/u". With no "/" at all, lastIndexOf yields -1, and
    // left(-1) returns the whole path.
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// Charges are stored in nA*s and shown in uA*s. For example, 1500 is formatted from 1.5.
QString Charge(uint32_t nanoampereSeconds) {
    char buffer[64];
    return QString::fromUtf8(FormatCharge(nanoampereSeconds / 1000.0, buffer, sizeof(buffer)));
}

// Example: 3000000000 us is above 2147483647, so it shows as "3000.000 sec".
QString Time(uint32_t microseconds) {
    // Beyond the formatter's signed range a duration is many seconds: its form, from the unsigned value.
    if (microseconds > static_cast<uint32_t>(kInt32Max))
        return QString::asprintf("%.3f sec", microseconds / 1000000.0);
    char buffer[64];
    return QString::fromUtf8(FormatTime(static_cast<int32_t>(microseconds), buffer, sizeof(buffer)));
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

}  // namespace

// --- ConfigCategoryModel ----------------------------------------------------------------------

ConfigCategoryModel::ConfigCategoryModel(Kvan* kvan, QObject* parent)
    : QAbstractTableModel(parent), m_kvan(kvan) {}

// The table always has kCategoryRows rows, whatever the category count; data fills only the used
// ones.
int ConfigCategoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ConfigEditor::kCategoryRows;
}

int ConfigCategoryModel::columnCount(const QModelIndex& parent) const {
    // The six columns match the six entries of kHeaders in headerData.
    return parent.isValid() ? 0 : 6;
}

QVariant ConfigCategoryModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const TestConfig& config = Config(m_kvan);
    const int row = index.row();
    // Unused rows get an empty string rather than no value, so their cells draw blank.
    if (row < 0 || row >= UsedCategories(config))
        return QString();
    const EventCategory& category = config.event[row];
    switch (index.column()) {
        case 0:
            // Descriptions live in a separate table indexed by the same row as the category.
            return TableText(Descriptions(m_kvan).description[row]);
        case 1:
            return Charge(category.min_current);
        case 2:
            return Charge(category.max_current);
        case 3:
            return Time(category.min_time);
        case 4:
            return Time(category.max_time);
        case 5:
            return category.log_event != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
        default:
            return QVariant();
    }
}

QVariant ConfigCategoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    // Rows are numbered from 0 in the vertical header.
    if (orientation == Qt::Vertical)
        return section >= 0 && section < ConfigEditor::kCategoryRows ? QVariant(QString::number(section))
                                                                     : QVariant();
    static const char* const kHeaders[] = {"Description", "Min Energy", "Max Energy",
                                           "Min Time",    "Max Time",   "Log Entry?"};
    if (section < 0 || section >= 6)
        return QVariant();
    return QString::fromLatin1(kHeaders[section]);
}

// Nothing moves, but the pair of signals makes attached views query every cell again from the
// images.
void ConfigCategoryModel::Refresh() {
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// --- ConfigEditor -----------------------------------------------------------------------------

ConfigEditor::ConfigEditor(Kvan* kvan, ConfigEditorOptions options, QWidget* parent)
    : QWidget(parent), m_kvan(kvan), m_options(std::move(options)), m_form(new Form) {
    m_unsaved = false;
    BuildForm();
    Form& f = *m_form;

    m_model = new ConfigCategoryModel(m_kvan, this);
    // Cells are never edited in place. A click selects one whole row, whose values ShowCategory
    // copies into the category fields.
    f.tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    f.tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    f.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    f.tableView->horizontalHeader()->setStretchLastSection(true);
    f.tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    f.tableView->verticalHeader()->setVisible(true);
    f.tableView->setModel(m_model);

    // resultsFolderEdit exists only with the resultsFolder option, hence the null check.
    // textEdited fires only on the user's typing, never on setText, so ShowGeneral filling the
    // fields does not reach OnGeneralEditChange.
    for (QLineEdit* edit : {f.testDescriptionLineEdit, f.summaryLogPeriodLineEdit, f.quiescentCurrentLineEdit,
                            f.filterTimeLineEdit, f.eventCurrentThresholdLineEdit,
                            f.eventConsumptionThresholdLineEdit, f.resultsFolderEdit}) {
        if (edit)
            connect(edit, &QLineEdit::textEdited, this, &ConfigEditor::OnGeneralEditChange);
    }
    connect(f.tableView, &QTableView::customContextMenuRequested, this,
            &ConfigEditor::onCustomContextMenuRequested);
    // The selection model exists only once setModel has run, so this connection has to follow it.
    connect(f.tableView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ConfigEditor::OnSelectionChanged);
    connect(f.addPushButton, &QPushButton::clicked, this, &ConfigEditor::on_addPushButton_clicked);
    connect(f.updatePushButton, &QPushButton::clicked, this, &ConfigEditor::on_updatePushButton_clicked);
    connect(f.writePushButton, &QPushButton::clicked, this, &ConfigEditor::on_writePushButton_clicked);
    connect(f.readPushButton, &QPushButton::clicked, this, &ConfigEditor::on_readPushButton_clicked);
    connect(f.loadButton, &QPushButton::clicked, this, &ConfigEditor::on_loadButton_clicked);
    connect(f.saveButton, &QPushButton::clicked, this, &ConfigEditor::on_saveButton_clicked);
    if (f.selectFolderButton)
        connect(f.selectFolderButton, &QPushButton::clicked, this,
                &ConfigEditor::on_selectFolderButton_clicked);

    f.testDescriptionLineEdit->setMaxLength(63);
    f.numEventCategoriesLineEdit->setEnabled(false);
    // These ranges must stay in step with the refusal texts in GeneralNumbersValid and
    // StoreCategory, which state them to the user.
    f.summaryLogPeriodLineEdit->setValidator(MakeIntValidator(0, 65535, this));
    // A number below 0.001 that more digits can still make valid stays while it is typed, so that
    // "0.6" can be typed from its first digit.
    auto decimal = [this](double top) {
        return new MyDoubleValidator(0.001, top, 3, this, MyDoubleValidator::BelowBottom::Intermediate);
    };
    f.quiescentCurrentLineEdit->setValidator(decimal(1000000));
    f.filterTimeLineEdit->setValidator(MakeIntValidator(0, 1000, this));
    f.eventCurrentThresholdLineEdit->setValidator(decimal(1000000));
    f.eventConsumptionThresholdLineEdit->setValidator(decimal(1000000));
    f.catDescriptionLineEdit->setMaxLength(31);
    f.minCurrentLineEdit->setValidator(decimal(kMaxChargeUAs));
    f.maxCurrentLineEdit->setValidator(decimal(kMaxChargeUAs));
    f.minDurationLineEdit->setValidator(MakeIntValidator(0, kMaxDurationUs, this));
    f.maxDurationLineEdit->setValidator(MakeIntValidator(0, kMaxDurationUs, this));

    f.addPushButton->setEnabled(true);
    f.updatePushButton->setEnabled(false);
    // Clearing the selection and fields leaves Update disabled and Add as the only category
    // command at the start.
    ClearSelection();
    ClearCategoryFields();

    // Without a link of their own the device buttons wait for the user's Connect.
    const bool ownLink = static_cast<bool>(m_options.openLink);
    // m_linkUsable lets a Read that waits on a question find out whether SetConnected(false) ran
    // meanwhile.
    m_linkUsable = ownLink;
    f.writePushButton->setEnabled(ownLink);
    f.readPushButton->setEnabled(ownLink);
    // With a results folder, the test directory takes the configured folder (empty without a
    // callback). Processing mode off hides the folder row and shows the device buttons.
    if (m_options.resultsFolder) {
        const QString results = m_options.resultsDir ? m_options.resultsDir() : QString();
        SetTestDirectory(results);
        f.resultsFolderEdit->setText(results);
        SetProcessingMode(false);
    }
    // The fields show what the images hold from the start (in both programs the start
    // configuration of their engine), which is what a write sends and what events are found
    // with. Showing it loads nothing: the configuration-loaded flag stays as the facade has it.
    ShowTables();
    // The snapshot is taken after the fields are filled, so RestoreConfiguration comes back to the
    // opening state.
    RememberConfiguration();
}

ConfigEditor::~ConfigEditor() {
    delete m_form;
}

QString ConfigEditor::Tr(const char* text) const {
    // The translation context comes from the options, so each program can translate the same texts
    // in its own context.
    return QCoreApplication::translate(m_options.context, text);
}

void ConfigEditor::BuildForm() {
    Form& f = *m_form;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    f.groupBox = new QGroupBox(Tr("Current Config"), this);
    f.groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* current = new QVBoxLayout(f.groupBox);
    auto* columns = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    f.testDescriptionLineEdit = NewEdit(f.groupBox, "testDescriptionLineEdit");
    f.numEventCategoriesLineEdit = NewEdit(f.groupBox, "numEventCategoriesLineEdit");
    f.summaryLogPeriodLineEdit = NewEdit(f.groupBox, "summaryLogPeriodLineEdit");
    f.filterTimeLineEdit = NewEdit(f.groupBox, "filterTimeLineEdit");
    f.quiescentCurrentLineEdit = NewEdit(f.groupBox, "quiescentCurrentLineEdit");
    f.eventCurrentThresholdLineEdit = NewEdit(f.groupBox, "eventCurrentThresholdLineEdit");
    f.eventConsumptionThresholdLineEdit = NewEdit(f.groupBox, "eventConsumptionThresholdLineEdit");
    left->addRow(Tr("TestDescription"), f.testDescriptionLineEdit);
    left->addRow(Tr("Num Event Categories"), f.numEventCategoriesLineEdit);
    left->addRow(Tr("Summary Log Period (sec)"), f.summaryLogPeriodLineEdit);
    left->addRow(Tr("Filter Time (usec):"), f.filterTimeLineEdit);
    right->addRow(Tr("QuiescentCurrent (uA)"), f.quiescentCurrentLineEdit);
    right->addRow(Tr("EventCurrentThreshold (uA):"), f.eventCurrentThresholdLineEdit);
    right->addRow(Tr("EventConsumptionThreshold (uA*sec):"), f.eventConsumptionThresholdLineEdit);
    columns->addLayout(left);
    columns->addLayout(right);
    current->addLayout(columns);

    f.tableView = new QTableView(f.groupBox);
    f.tableView->setObjectName(QStringLiteral("tableView"));
    f.tableView->setMinimumHeight(240);
    current->addWidget(f.tableView);

    // The results folder row is built only with the resultsFolder option. Later code checks
    // resultsFolderEdit and selectFolderButton for null before using them.
    if (m_options.resultsFolder) {
        auto* results = new QHBoxLayout;
        f.resultsFolderLabel = new QLabel(Tr("Results Folder:"), f.groupBox);
        f.resultsFolderLabel->setObjectName(QStringLiteral("resultsFolderLabel"));
        f.resultsFolderEdit = NewEdit(f.groupBox, "resultsFolderEdit");
        f.resultsFolderEdit->setReadOnly(true);
        f.selectFolderButton = new QPushButton(Tr("..."), f.groupBox);
        f.selectFolderButton->setObjectName(QStringLiteral("selectFolderButton"));
        results->addWidget(f.resultsFolderLabel);
        results->addWidget(f.resultsFolderEdit, 1);
        results->addWidget(f.selectFolderButton);
        current->addLayout(results);
    }
    layout->addWidget(f.groupBox);

    f.groupBox_2 = new QGroupBox(Tr("Category Edit"), this);
    f.groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto* grid = new QGridLayout(f.groupBox_2);
    f.catDescriptionLineEdit = NewEdit(f.groupBox_2, "catDescriptionLineEdit");
    f.minDurationLineEdit = NewEdit(f.groupBox_2, "minDurationLineEdit");
    f.maxDurationLineEdit = NewEdit(f.groupBox_2, "maxDurationLineEdit");
    f.minCurrentLineEdit = NewEdit(f.groupBox_2, "minCurrentLineEdit");
    f.maxCurrentLineEdit = NewEdit(f.groupBox_2, "maxCurrentLineEdit");
    f.logEventCheckBox = new QCheckBox(Tr("Log Event"), f.groupBox_2);
    f.logEventCheckBox->setObjectName(QStringLiteral("logEventCheckBox"));
    f.updatePushButton = new QPushButton(Tr("Update"), f.groupBox_2);
    f.updatePushButton->setObjectName(QStringLiteral("updatePushButton"));
    f.addPushButton = new QPushButton(Tr("Add"), f.groupBox_2);
    f.addPushButton->setObjectName(QStringLiteral("addPushButton"));
    auto label = [&](const char* text) { return new QLabel(Tr(text), f.groupBox_2); };
    grid->addWidget(label("Description"), 0, 0);
    // The description spans grid columns 1 to 4. The expanding spacer in column 6 pushes the check
    // box and both buttons to column 7.
    grid->addWidget(f.catDescriptionLineEdit, 0, 1, 1, 4);
    grid->addWidget(f.logEventCheckBox, 0, 7);
    grid->addWidget(label("Min Duration:"), 1, 0);
    grid->addWidget(f.minDurationLineEdit, 1, 1);
    grid->addWidget(label("uSec"), 1, 2);
    grid->addWidget(label("Min Current:"), 1, 3);
    grid->addWidget(f.minCurrentLineEdit, 1, 4);
    grid->addWidget(label("uA*sec"), 1, 5);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 6);
    grid->addWidget(f.updatePushButton, 1, 7);
    grid->addWidget(label("Max Duration:"), 2, 0);
    grid->addWidget(f.maxDurationLineEdit, 2, 1);
    grid->addWidget(label("uSec"), 2, 2);
    grid->addWidget(label("Max Current:"), 2, 3);
    grid->addWidget(f.maxCurrentLineEdit, 2, 4);
    grid->addWidget(label("uA*sec"), 2, 5);
    grid->addWidget(f.addPushButton, 2, 7);
    layout->addWidget(f.groupBox_2);

    auto* deviceRow = new QHBoxLayout;
    f.writePushButton = new QPushButton(Tr("Write to Device"), this);
    f.writePushButton->setObjectName(QStringLiteral("writePushButton"));
    f.readPushButton = new QPushButton(Tr("Read from Device"), this);
    f.readPushButton->setObjectName(QStringLiteral("readPushButton"));
    deviceRow->addWidget(f.writePushButton);
    deviceRow->addWidget(f.readPushButton);
    layout->addLayout(deviceRow);
    auto* fileRow = new QHBoxLayout;
    f.loadButton = new QPushButton(Tr("Load from File"), this);
    f.loadButton->setObjectName(QStringLiteral("loadButton"));
    f.saveButton = new QPushButton(Tr("Write to File"), this);
    f.saveButton->setObjectName(QStringLiteral("saveButton"));
    fileRow->addWidget(f.loadButton);
    fileRow->addWidget(f.saveButton);
    layout->addLayout(fileRow);
}

void ConfigEditor::ShowErrorText(const QString& text) {
    ShowMessage(QMessageBox::NoIcon, QStringLiteral("Error"), text);
}

void ConfigEditor::ShowError(const KyException& e) {
    ShowErrorText(QString::fromStdString(e.What()));
}

void ConfigEditor::ClearSelection() {
    // Also forgets the current row, so that choosing the same row again shows it.
    m_form->tableView->selectionModel()->clear();
}

void ConfigEditor::SetTestDirectory(const QString& folder) {
    // The Kvan side receives the folder as a UTF-8 std::string.
    m_kvan->SetTestDirectory(folder.toUtf8().toStdString());
}

// The loaded flag is set only for a program whose options ask for it.
void ConfigEditor::MarkConfigLoaded() {
    if (m_options.configLoadedFlag)
        m_kvan->SetConfigLoaded(true);
}

QString ConfigEditor::ConfigDir() const {
    // Without a callback the file dialogs open on an empty folder.
    return m_options.configDir ? m_options.configDir() : QString();
}

void ConfigEditor::SetConfigDir(const QString& path) {
    if (m_options.setConfigDir)
        m_options.setConfigDir(path);
}

// Values are held in thousandths. For example, 1500 is shown as FormatGeneral(1.5), and the text
// and 1500 are cached together so the same text returns exactly 1500 later.
void ConfigEditor::ShowNumber(QLineEdit* edit, ShownNumber& shown, int64_t units) {
    shown.text = FormatGeneral(units / 1000.0);
    shown.units = units;
    shown.valid = true;
    edit->setText(shown.text);
}

// An untouched field returns its cached units, so a rounded text never changes the stored value.
// An edited text is parsed (a non-number counts as 0), scaled by 1000 and clamped to lo..hi; for
// example, "2.5" gives 2500.
int64_t ConfigEditor::UnitsOf(const QLineEdit* edit, const ShownNumber& shown, int64_t lo, int64_t hi) {
    if (shown.valid && edit->text() == shown.text)
        return shown.units;
    return ToUnits(NumberOrZero(edit->text()), 1000, lo, hi);
}

// Edited text must parse and lie within the field's QDoubleValidator range; a field without one is
// refused. For example, "0.0005" is below 0.001, so it returns false, while "2.5" yields 2500.
bool ConfigEditor::DecimalOf(const QLineEdit* edit, const ShownNumber& shown, uint32_t* units) {
    if (!(shown.valid && edit->text() == shown.text)) {
        const auto* range = qobject_cast<const QDoubleValidator*>(edit->validator());
        double value = 0;
        if (!range || !ParseNumber(edit->text(), &value) || value < range->bottom() || value > range->top())
            return false;
    }
    *units = static_cast<uint32_t>(UnitsOf(edit, shown, 0, kUint32Max));
    return true;
}

// For integers the cached units are the value itself, with no scaling.
void ConfigEditor::ShowInteger(QLineEdit* edit, ShownNumber& shown, uint32_t value) {
    shown.text = QString::number(value);
    shown.units = value;
    shown.valid = true;
    edit->setText(shown.text);
}

// An empty integer field counts as 0 and is accepted. "-1" fails to parse, and "5000000000" parses
// but lies above a top of 1000000000, so both return false.
bool ConfigEditor::IntegerOf(const QLineEdit* edit, const ShownNumber& shown, uint32_t* value) {
    const QString text = edit->text();
    if (shown.valid && text == shown.text) {
        *value = static_cast<uint32_t>(shown.units);
        return true;
    }
    if (text.isEmpty()) {
        *value = 0;
        return true;
    }
    // The validator lets a number with as many digits as its top stand while it is typed, so the
    // text may lie beyond the range ("5000000000" where 1000000000 is the top).
    const auto* range = qobject_cast<const QIntValidator*>(edit->validator());
    bool ok = false;
    const qulonglong number = NumberLocale().toULongLong(text, &ok);
    if (!ok || !range || range->bottom() < 0 || number < static_cast<qulonglong>(range->bottom()) ||
        number > static_cast<qulonglong>(range->top()))
        return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Fields are checked in the listed order, and only the first refused one is reported. With report
// false the check is silent, for use while typing.
bool ConfigEditor::GeneralNumbersValid(bool report) {
    const Form& f = *m_form;
    const struct {
        const QLineEdit* edit;
        const ShownNumber& shown;
        bool integer;
        const char* refusal;
    } numbers[] = {
        {f.summaryLogPeriodLineEdit, m_shownSummary, true,
         "Invalid Parameters.  Summary Log Period must be a number from 0 to 65535 sec."},
        {f.filterTimeLineEdit, m_shownFilter, true,
         "Invalid Parameters.  Filter Time must be a number from 0 to 1000 usec."},
        {f.quiescentCurrentLineEdit, m_shownQuiescent, false,
         "Invalid Parameters.  Quiescent Current must be a number from 0.001 to 1000000 uA."},
        {f.eventCurrentThresholdLineEdit, m_shownThreshold, false,
         "Invalid Parameters.  Event Current Threshold must be a number from 0.001 to 1000000 uA."},
        {f.eventConsumptionThresholdLineEdit, m_shownConsumption, false,
         "Invalid Parameters.  Event Consumption Threshold must be a number from 0.001 to 1000000 "
         "uA*sec."},
    };
    uint32_t value = 0;
    for (const auto& number : numbers) {
        if (!(number.integer ? IntegerOf(number.edit, number.shown, &value)
                             : DecimalOf(number.edit, number.shown, &value))) {
            if (report)
                ShowErrorText(Tr(number.refusal));
            return false;
        }
    }
    return true;
}

bool ConfigEditor::CheckGeneralNumbers() {
    return GeneralNumbersValid(true);
}

void ConfigEditor::OnGeneralEditChange(const QString&) {
    // Exceptions are caught in this slot so that none leaves it through Qt's signal dispatch.
    try {
        const Form& f = *m_form;
        TestConfig& config = Config(m_kvan);
        // Typing in a field stores the numbers of its text on the way to what the user gives (9,
        // 99 and 999 of 9999): what the images held when the typing began is kept for the case it
        // ends in a number the field does not take.
        const QObject* field = sender();
        // Keystrokes in the same field keep the first snapshot. Moving to another field starts a
        // new one from what the images hold then.
        if (field != m_typedField) {
            m_typedField = field;
            m_beforeTyping = config;
        }
        // The description and folder are stored before the number check, so they are kept even
        // while a number is refused.
        StoreTableText(Descriptions(m_kvan).test_description, f.testDescriptionLineEdit->text());
        if (f.resultsFolderEdit)
            SetTestDirectory(f.resultsFolderEdit->text());
        m_unsaved = true;
        MarkConfigLoaded();
        // While a general field holds a number it does not take (emptied, below or beyond its
        // range), no number is stored, and none typed on the way to it stays: the images hold the
        // numbers they held before, and every command that keeps or sends the configuration refuses
        // until the field takes one.
        if (!GeneralNumbersValid(false)) {
            CopyGeneralNumbers(m_beforeTyping, config);
            return;
        }
        uint32_t integer = 0;
        // The return values can be ignored here because GeneralNumbersValid has just accepted
        // every field.
        IntegerOf(f.summaryLogPeriodLineEdit, m_shownSummary, &integer);
        // The validator caps the period at 65535, so the 16-bit cast never cuts it.
        config.summary_period = static_cast<uint16_t>(integer);
        IntegerOf(f.filterTimeLineEdit, m_shownFilter, &integer);
        config.filter_time = integer;
        const int64_t threshold =
            UnitsOf(f.eventCurrentThresholdLineEdit, m_shownThreshold, kInt32Min, kInt32Max);
        const int64_t quiescent = UnitsOf(f.quiescentCurrentLineEdit, m_shownQuiescent, kInt32Min, kInt32Max);
        config.current_threshold = static_cast<int32_t>(threshold);
        // ShowGeneral shows the quiescent current as 2 * low - threshold, so LowThreshold and that
        // formula must stay inverses of each other.
        config.current_threshold_low = LowThreshold(quiescent, threshold);
        config.consumption_threshold = static_cast<uint32_t>(
            UnitsOf(f.eventConsumptionThresholdLineEdit, m_shownConsumption, 0, kUint32Max));
        // Every accepted general edit resets these two values to their defaults.
        config.start_hold = kDefaultStartHold;
        config.noise_floor = kDefaultNoiseFloor;
    } catch (...) {
    }
}

// The Refresh variants also set the loaded flag. ShowTables alone does not, which the constructor
// relies on.
void ConfigEditor::RefreshFromTables() {
    ShowTables();
    MarkConfigLoaded();
}

void ConfigEditor::RefreshCategories() {
    ShowCategories();
    MarkConfigLoaded();
}

void ConfigEditor::ShowTables() {
    ShowGeneral();
    ShowCategories();
}

void ConfigEditor::ShowGeneral() {
    const Form& f = *m_form;
    const TestConfig& config = Config(m_kvan);
    f.testDescriptionLineEdit->setText(TableText(Descriptions(m_kvan).test_description));
    ShowInteger(f.summaryLogPeriodLineEdit, m_shownSummary, config.summary_period);
    ShowInteger(f.filterTimeLineEdit, m_shownFilter, config.filter_time);
    // Example: a threshold of 20000 and a low threshold of 10500 give 2 * 10500 - 20000 = 1000,
    // shown as quiescent "1".
    ShowNumber(f.quiescentCurrentLineEdit, m_shownQuiescent,
               2 * int64_t(config.current_threshold_low) - config.current_threshold);
    ShowNumber(f.eventCurrentThresholdLineEdit, m_shownThreshold, config.current_threshold);
    ShowNumber(f.eventConsumptionThresholdLineEdit, m_shownConsumption, config.consumption_threshold);
    if (f.resultsFolderEdit)
        f.resultsFolderEdit->setText(QString::fromStdString(m_kvan->GetTestDirectory()));
    // The fields show the images: what the user types next starts from them.
    StartTyping();
}

// With no typed field, the next keystroke in any general field takes a fresh snapshot.
void ConfigEditor::StartTyping() {
    m_typedField = nullptr;
    m_beforeTyping = Config(m_kvan);
}

void ConfigEditor::ShowCategories() {
    const Form& f = *m_form;
    // The device uses at most 16 categories, whatever count a file gave the table.
    f.numEventCategoriesLineEdit->setText(QString::number(UsedCategories(Config(m_kvan))));
    m_model->Refresh();
    // The category editor shows its row as the new images hold it, so that Update never writes
    // earlier values back over them; a row that is no longer a category clears it.
    const int row = f.tableView->currentIndex().row();
    if (row >= 0)
        ShowCategory(row);
}

void ConfigEditor::OnSelectionChanged(const QModelIndex& current, const QModelIndex&) {
    try {
        // A cleared current index has row -1, which empties the category fields.
        ShowCategory(current.row());
    } catch (...) {
    }
}

void ConfigEditor::ShowCategory(int row) {
    const Form& f = *m_form;
    const TestConfig& config = Config(m_kvan);
    // Choosing a blank row past the used count disables Update and clears both the fields and the
    // selection.
    if (row < 0 || row >= UsedCategories(config)) {
        f.updatePushButton->setEnabled(false);
        ClearCategoryFields();
        ClearSelection();
        return;
    }
    // When the row differs from the current one, this emits currentChanged, and OnSelectionChanged
    // shows the same row once more. With the same index no signal is sent.
    f.tableView->setCurrentIndex(m_model->index(row, 0));
    const EventCategory& category = config.event[row];
    f.catDescriptionLineEdit->setText(TableText(Descriptions(m_kvan).description[row]));
    ShowNumber(f.minCurrentLineEdit, m_shownMinCharge, category.min_current);
    ShowNumber(f.maxCurrentLineEdit, m_shownMaxCharge, category.max_current);
    ShowInteger(f.minDurationLineEdit, m_shownMinTime, category.min_time);
    ShowInteger(f.maxDurationLineEdit, m_shownMaxTime, category.max_time);
    // Only a stored 1 checks the box.
    f.logEventCheckBox->setChecked(category.log_event == 1);
    f.updatePushButton->setEnabled(true);
}

void ConfigEditor::ClearCategoryFields() {
    const Form& f = *m_form;
    f.catDescriptionLineEdit->setText(QString());
    f.minDurationLineEdit->setText(QStringLiteral("0"));
    f.maxDurationLineEdit->setText(QStringLiteral("0"));
    // Empty, not "0", which is below the fields' range: an edit that starts out invalid takes any
    // keystroke.
    f.minCurrentLineEdit->setText(QString());
    f.maxCurrentLineEdit->setText(QString());
    f.logEventCheckBox->setChecked(false);
    // Without cached values, what is typed next is parsed instead of replaced by the last shown
    // category's numbers.
    m_shownMinCharge = ShownNumber();
    m_shownMaxCharge = ShownNumber();
    m_shownMinTime = ShownNumber();
    m_shownMaxTime = ShownNumber();
}

// Checks the fields in this order: min charge, max charge, min duration, max duration, min below
// max, and a non-empty description; the first failure is reported. Add then appends after the last
// category, while Update overwrites the current row.
bool ConfigEditor::StoreCategory(bool add) {
    const Form& f = *m_form;
    TestConfig& config = Config(m_kvan);
    // A charge must be a number its field takes (never an empty text read as 0); the two are
    // compared as they are stored, in nA*s.
    uint32_t minCharge = 0;
    uint32_t maxCharge = 0;
    if (!DecimalOf(f.minCurrentLineEdit, m_shownMinCharge, &minCharge)) {
        ShowErrorText(Tr("Invalid Parameters.  Min Current must be a number from 0.001 to 4000000 uA*sec."));
        return false;
    }
    if (!DecimalOf(f.maxCurrentLineEdit, m_shownMaxCharge, &maxCharge)) {
        ShowErrorText(Tr("Invalid Parameters.  Max Current must be a number from 0.001 to 4000000 uA*sec."));
        return false;
    }
    // A duration beyond its field is refused, never stored as the largest one the image holds.
    uint32_t minTime = 0;
    uint32_t maxTime = 0;
    if (!IntegerOf(f.minDurationLineEdit, m_shownMinTime, &minTime)) {
        ShowErrorText(Tr("Invalid Parameters.  Min Duration must be a number from 0 to 1000000000 uSec."));
        return false;
    }
    if (!IntegerOf(f.maxDurationLineEdit, m_shownMaxTime, &maxTime)) {
        ShowErrorText(Tr("Invalid Parameters.  Max Duration must be a number from 0 to 1000000000 uSec."));
        return false;
    }
    // Equal values are refused as well; a min of 5 and a max of 5 fails.
    if (minCharge >= maxCharge || minTime >= maxTime) {
        ShowErrorText(Tr("Invalid Parameters.  Min Values must be less than max."));
        return false;
    }
    if (f.catDescriptionLineEdit->text().isEmpty()) {
        ShowErrorText(Tr("Description field cannot be empty."));
        return false;
    }
    int index;
    if (add) {
        // The stored count is compared, not the used count, so a file that set a count above
        // kMaxCategories also refuses Add.
        if (config.num_event_types >= kMaxCategories) {
            ShowErrorText(Tr("Maximum events already added."));
            return false;
        }
        index = config.num_event_types;
        config.num_event_types = static_cast<uint8_t>(index + 1);
    } else {
        // Update needs a current row within the used categories. Without one it returns false
        // without a message.
        index = f.tableView->currentIndex().row();
        if (index < 0 || index >= UsedCategories(config))
            return false;
    }
    EventCategory& category = config.event[index];
    category.log_event = f.logEventCheckBox->isChecked() ? 1 : 0;
    category.min_current = minCharge;
    category.max_current = maxCharge;
    category.min_time = minTime;
    category.max_time = maxTime;
    StoreTableText(Descriptions(m_kvan).description[index], f.catDescriptionLineEdit->text());
    RefreshCategories();  // an updated row is shown as stored
    m_unsaved = true;
    // After an Add the new row becomes current, which also enables Update for it.
    if (add)
        ShowCategory(index);
    return true;
}

void ConfigEditor::on_addPushButton_clicked() {
    try {
        StoreCategory(true);
    } catch (...) {
    }
}

void ConfigEditor::on_updatePushButton_clicked() {
    try {
        StoreCategory(false);
    } catch (...) {
    }
}

void ConfigEditor::onCustomContextMenuRequested(const QPoint& pos) {
    try {
        QMenu menu(this);
        QAction* remove = menu.addAction(Tr("Remove Category"));
        QAction* moveUp = menu.addAction(Tr("Move Up"));
        const QPoint global = m_form->tableView->viewport()->mapToGlobal(pos);
        // When m_runMenu is set, it runs the menu in place of exec and returns the chosen action.
        // A click outside any row gives row -1, which both commands ignore.
        QAction* chosen = m_runMenu ? m_runMenu(menu, global) : menu.exec(global);
        const QModelIndex index = m_form->tableView->indexAt(pos);
        if (chosen == remove)
            RemoveCategory(index);
        else if (chosen == moveUp)
            MoveCategoryUp(index);
    } catch (...) {
    }
}

void ConfigEditor::RemoveCategory(const QModelIndex& index) {
    TestConfig& config = Config(m_kvan);
    TestDescriptions& names = Descriptions(m_kvan);
    const int used = UsedCategories(config);
    const int row = index.row();
    if (row < 0 || row >= used)
        return;
    // Later categories and their descriptions shift up by one in step. With 3 used and row 0, 1
    // goes to 0, 2 goes to 1, slot 2 is zeroed and the count becomes 2.
    for (int k = row; k + 1 < used; ++k) {
        config.event[k] = config.event[k + 1];
        std::memcpy(names.description[k], names.description[k + 1], sizeof(names.description[k]));
    }
    std::memset(&config.event[used - 1], 0, sizeof(config.event[used - 1]));
    std::memset(names.description[used - 1], 0, sizeof(names.description[used - 1]));
    // The count becomes used - 1 even if a file set it higher.
    config.num_event_types = static_cast<uint8_t>(used - 1);
    RefreshCategories();
    ClearCategoryFields();
    ClearSelection();
    m_unsaved = true;
}

void ConfigEditor::MoveCategoryUp(const QModelIndex& index) {
    TestConfig& config = Config(m_kvan);
    TestDescriptions& names = Descriptions(m_kvan);
    const int used = UsedCategories(config);
    const int row = index.row();
    // Row 0 has nothing above it, so only rows 1 to used - 1 can move.
    if (row < 1 || row >= used || used < 2)
        return;
    std::swap(config.event[row], config.event[row - 1]);
    std::swap(names.description[row], names.description[row - 1]);
    RefreshCategories();
    // The moved category stays selected at its new row.
    ShowCategory(row - 1);
    m_unsaved = true;
}

// Fills the category fields from a found event without storing anything; the user still presses
// Add. Example: 2.0 uA*s and 1000 us give charges "1.500" and "2.500" and durations 750 and 1250.
void ConfigEditor::AddCategoryFromEvent(int durationUs, double chargeUAs) {
    try {
        const Form& f = *m_form;
        ClearSelection();
        f.updatePushButton->setEnabled(false);
        // Clearing the caches makes the prefilled texts parse as typed rather than return an
        // earlier row's units.
        m_shownMinCharge = ShownNumber();
        m_shownMaxCharge = ShownNumber();
        m_shownMinTime = ShownNumber();
        m_shownMaxTime = ShownNumber();
        f.catDescriptionLineEdit->setText(Tr("New Event"));
        // Within the fields' limits, so that the prefill is something the fields accept.
        const double charge = std::isfinite(chargeUAs) ? chargeUAs : 0;
        auto chargeText = [](double value) {
            return QString::number(std::min<double>(std::max(value, 0.001), kMaxChargeUAs), 'f', 3);
        };
        auto durationText = [](double value) {
            return QString::number(
                static_cast<uint32_t>(std::min<double>(std::max(value, 0.0), kMaxDurationUs)));
        };
        f.minCurrentLineEdit->setText(chargeText(charge * 0.75));
        f.maxCurrentLineEdit->setText(chargeText(charge * 1.25));
        f.minDurationLineEdit->setText(durationText(durationUs * 0.75));
        f.maxDurationLineEdit->setText(durationText(durationUs * 1.25));
        f.logEventCheckBox->setChecked(true);
        if (m_options.focusDescriptionOnPrefill)
            f.catDescriptionLineEdit->setFocus();
    } catch (...) {
    }
}

// Asks only when there are unsaved edits. The options' question gets the translated action as its
// %1 argument, and only Yes allows the discard.
bool ConfigEditor::MayDiscardEdits(const char* title, const char* what) {
    if (!m_unsaved)
        return true;
    return ShowMessage(QMessageBox::Question, Tr(title), Tr(m_options.discardQuestion).arg(Tr(what)),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton,
                       window()) == QMessageBox::Yes;
}

// A failed open throws, so it is shown like any transfer error, and the result is false.
// KyException shows its What() text, and other std::exception types show what().
bool ConfigEditor::Transfer(const std::function<void()>& transfer) {
    try {
        if (m_options.openLink && !m_options.openLink())
            throw KyException("Error: Cannot connect to the device.");
        transfer();
        if (m_options.closeLink)
            m_options.closeLink();
        return true;
    } catch (const KyException& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowErrorText(QString::fromUtf8(e.what()));
    }
    return false;
}

bool ConfigEditor::ReadFromDevice() {
    KvanData& data = *m_kvan->GetData();
    // A read that fails part way (the general table read, the descriptions not) leaves the images
    // as the fields show them, so that nothing half read is written or saved later.
    const TestConfig config = data.mt304.Image();
    const TestDescriptions names = data.mt305.Image();
    const bool read = Transfer([&data] {
        data.mt304.Read();
        data.mt305.Read();
    });
    if (!read) {
        data.mt304.Image() = config;
        data.mt305.Image() = names;
        return false;
    }
    RefreshFromTables();
    // A successful read becomes the new state that RestoreConfiguration returns to.
    RememberConfiguration();
    return true;
}

void ConfigEditor::RememberConfiguration() {
    m_remembered.config = Config(m_kvan);
    m_remembered.names = Descriptions(m_kvan);
    // m_unsaved is saved with the snapshot, so a restore also brings back whether there were
    // edits.
    m_remembered.unsaved = m_unsaved;
    // Written, read, loaded or saved as the fields show it: typing on starts from it.
    StartTyping();
}

void ConfigEditor::RestoreConfiguration() {
    Config(m_kvan) = m_remembered.config;
    Descriptions(m_kvan) = m_remembered.names;
    m_unsaved = m_remembered.unsaved;
    // ShowTables also restarts the typing snapshot from the restored images.
    ShowTables();
}

bool ConfigEditor::WriteToDevice() {
    return Transfer([this] {
        KvanData& data = *m_kvan->GetData();
        // The device takes at most 16 categories and refuses a larger count: it gets the count the
        // table shows, while the image keeps what a file said for the files to come.
        cMT304 sent(data.mt304.GetProtocol());
        sent.Image() = data.mt304.Image();
        sent.Image().num_event_types = static_cast<uint8_t>(UsedCategories(sent.Image()));
        sent.Write();
        data.mt305.Write();
    });
}

void ConfigEditor::on_writePushButton_clicked() {
    try {
        // While a general field holds a number it does not take (emptied, below or beyond its
        // range), the images keep the last numbers the fields all took: refused, never written.
        if (!GeneralNumbersValid(true))
            return;
        // What is written is checked, not the texts: the device refuses a low threshold that is not
        // below the threshold.
        const TestConfig& config = Config(m_kvan);
        // Example: a quiescent of 30 uA with a threshold of 20 uA makes the stored low threshold
        // not below the threshold, so the write is refused.
        if (config.current_threshold_low >= config.current_threshold) {
            ShowErrorText(Tr("Invalid Parameters.  Current Threshold must be greater than quiescent."));
            return;
        }
        if (WriteToDevice()) {
            // Written and clean: the written state becomes what a restore returns to.
            m_unsaved = false;
            RememberConfiguration();
            emit ConfigurationWrittenToDevice();
        } else {
            emit DeviceCommandFailed();
        }
    } catch (...) {
    }
}

void ConfigEditor::on_readPushButton_clicked() {
    try {
        if (!MayDiscardEdits("Read Config?", "read the device's config"))
            return;
        // The link lost while the question was open: nothing is tried on it.
        if (!m_linkUsable)
            return;
        if (ReadFromDevice()) {
            m_unsaved = false;
            RememberConfiguration();
            emit ConfigurationReadFromDevice();
        } else {
            emit DeviceCommandFailed();
        }
    } catch (...) {
    }
}

void ConfigEditor::on_loadButton_clicked() {
    try {
        const QString path =
            GetOpenFileName(this, Tr("Load Config"), ConfigDir(), Tr("Config Files (*.cfg)"));
        // The file is chosen before the discard question, so cancelling the file dialog asks
        // nothing.
        if (path.isEmpty() || !MayDiscardEdits("Load Config?", "load the config file"))
            return;
        // A file that cannot be read changes nothing ("Config Dir" included), and says so.
        if (!m_kvan->LoadConfig(path.toUtf8().toStdString(), m_options.resultsFolder)) {
            ShowErrorText(Tr("Error loading test configuration."));
            return;
        }
        // The folder of the loaded file becomes the start folder of the next file dialog.
        SetConfigDir(FolderOf(path));
        RefreshFromTables();  // also marks the configuration loaded
        m_unsaved = false;
        RememberConfiguration();
    } catch (...) {
    }
}

void ConfigEditor::on_saveButton_clicked() {
    try {
        // The file holds what the fields show, or nothing.
        if (!GeneralNumbersValid(true))
            return;
        const QString path =
            GetSaveFileName(this, Tr("Save Config"), ConfigDir(), Tr("Config Files (*.cfg)"));
        if (path.isEmpty())
            return;
        // Only a KyException from saving is shown here; the outer catch swallows anything else.
        try {
            m_kvan->SaveConfig(path.toUtf8().toStdString(), m_options.resultsFolder);
            SetConfigDir(FolderOf(path));
            m_unsaved = false;
            RememberConfiguration();
        } catch (const KyException& e) {
            ShowError(e);
        }
    } catch (...) {
    }
}

void ConfigEditor::on_selectFolderButton_clicked() {
    try {
        if (!m_form->resultsFolderEdit)
            return;
        const QString folder = GetExistingDirectory(this, Tr("Results Directory"),
                                                    QString::fromStdString(m_kvan->GetTestDirectory()));
        if (folder.isEmpty())
            return;
        m_form->resultsFolderEdit->setText(folder);
        // The chosen folder goes to the options' callback and to the Kvan test directory, and it
        // is not marked as an unsaved edit.
        if (m_options.setResultsDir)
            m_options.setResultsDir(folder);
        SetTestDirectory(m_form->resultsFolderEdit->text());
    } catch (...) {
    }
}

void ConfigEditor::SetConnected(bool connected) {
    // Both device buttons follow the connection, and m_linkUsable lets a pending Read see a lost
    // link.
    m_linkUsable = connected;
    m_form->writePushButton->setEnabled(connected);
    m_form->readPushButton->setEnabled(connected);
}

// With pc true the results folder row shows and the device buttons hide; false does the reverse.
// Without a folder row only the buttons change.
void ConfigEditor::SetProcessingMode(bool pc) {
    const Form& f = *m_form;
    if (f.resultsFolderEdit) {
        f.resultsFolderLabel->setVisible(pc);
        f.resultsFolderEdit->setVisible(pc);
        f.selectFolderButton->setVisible(pc);
    }
    f.writePushButton->setVisible(!pc);
    f.readPushButton->setVisible(!pc);
}

}  // namespace kyapp
