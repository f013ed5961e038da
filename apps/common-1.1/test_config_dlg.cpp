#include "test_config_dlg.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "appcommon/numeric_input.h"
#include "appcommon/table_text.h"
#include "device/errors.h"
#include "device/text.h"
#include "kvan/kvan.h"
#include "shared_forms.h"

namespace forms11 {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();

TestConfig& Config(Kvan* device) {
    return device->GetData()->mt304.Image();
}

TestDescriptions& Names(Kvan* device) {
    return device->GetData()->mt305.Image();
}

// A typed value in the field's integer unit: rounded to the nearest and held within lo..hi.
int64_t Units(const TrEditNum* edit, double factor, int64_t lo, int64_t hi) {
    return kyapp::ToUnits(static_cast<double>(edit->Value()), factor, lo, hi);
}

QString ChargeText(uint32_t nanoampereSeconds) {
    char buffer[20];
    return QString::fromUtf8(FormatCharge(nanoampereSeconds / 1000.0, buffer, sizeof(buffer)));
}

// The name a field's label gives it, without the colon.
QString FieldName(const TLabel* label) {
    QString name = label->Caption();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

QString TimeText(uint32_t microseconds) {
    // Beyond the formatter's signed range a duration is many seconds: its form, from the unsigned value.
    if (microseconds > uint32_t(kInt32Max))
        return QString::asprintf("%.3f sec", microseconds / 1000000.0);
    char buffer[20];
    return QString::fromUtf8(FormatTime(static_cast<int32_t>(microseconds), buffer, sizeof(buffer)));
}

}  // namespace

TTestConfigDlg* TestConfigDlg = nullptr;

TTestConfigDlg::TTestConfigDlg(TComponent* Owner) : TForm(Owner, QStringLiteral("TTestConfigDlg")) {
    BuildForm();
    static const char* const kTitles[] = {"Index",    "Description", "Min Energy", "Max Energy",
                                          "Min Time", "Max Time",    "Log Entry?"};
    for (int c = 0; c < 7; ++c)
        ConfigStringGrid->SetCells(c, 0, QString::fromLatin1(kTitles[c]));
    for (int r = 1; r <= kMaxCategories; ++r)
        ConfigStringGrid->SetCells(0, r, QString::number(r));
}

void TTestConfigDlg::SetDevice(Kvan* device) {
    Device = device;
    // From now on the edits show what the images hold, which is what Write checks and sends, not
    // the values the form was built with.
    if (Device)
        RefreshFromTables();
}

void TTestConfigDlg::EnableDeviceButtons(bool enable) {
    WriteButton->SetEnabled(enable);
    ReadButton->SetEnabled(enable);
}

bool TTestConfigDlg::DeviceButtonsEnabled() const {
    return WriteButton->Enabled() && ReadButton->Enabled();
}

void TTestConfigDlg::RefreshFromTables() {
    if (!Device)
        return;
    ShowTables();
    Remember();
    // The images were replaced: an editor on a category shows what that category holds now, so
    // that its Update never writes the replaced values back; one whose category is gone is cleared.
    if (SelectedRow == 0)
        return;
    if (SelectedRow <= ShownCategories())
        LoadCategoryFields(SelectedRow);
    else
        ClearCategoryFields();
}

void TTestConfigDlg::ShowTables() {
    const TestConfig& config = Config(Device);
    struct Muted {
        explicit Muted(bool& flag) : m_flag(flag) { m_flag = true; }
        ~Muted() { m_flag = false; }
        bool& m_flag;
    } muted(Refreshing);

    TestDescriptionEdit->SetText(kyapp::TableText(Names(Device).test_description));
    QuiescentCurrentEdit->SetValue((2.0L * config.current_threshold_low - config.current_threshold) / 1000);
    FilterEdit->SetValue(config.filter_time);
    CurrentThresholdEdit->SetValue(config.current_threshold / 1000.0L);
    ConsumptionThresholdEdit->SetValue(config.consumption_threshold / 1000.0L);
    SummaryPeriodEdit->SetValue(config.summary_period);
    // The edits show the images: what the user types next starts from them.
    StartTyping();
    ShowCategories();
}

void TTestConfigDlg::StartTyping() {
    m_typedEdit = nullptr;
    m_beforeTyping = Config(Device);
}

void TTestConfigDlg::ShowCategories() {
    const TestConfig& config = Config(Device);
    const TestDescriptions& names = Names(Device);
    // The device uses at most 16 categories, whatever count a file gave the table.
    NumCategoriesEdit->SetValue(UsedCategories(config));
    const int used = UsedCategories(config);
    for (int k = 1; k <= kMaxCategories; ++k) {
        const EventCategory& category = config.event[k - 1];
        const bool shown = k <= used;
        ConfigStringGrid->SetCells(1, k, shown ? kyapp::TableText(names.description[k - 1]) : QString());
        ConfigStringGrid->SetCells(2, k, shown ? ChargeText(category.min_current) : QString());
        ConfigStringGrid->SetCells(3, k, shown ? ChargeText(category.max_current) : QString());
        ConfigStringGrid->SetCells(4, k, shown ? TimeText(category.min_time) : QString());
        ConfigStringGrid->SetCells(5, k, shown ? TimeText(category.max_time) : QString());
        ConfigStringGrid->SetCells(6, k,
                                   shown ? QString::number(category.log_event != 0 ? 1 : 0) : QString());
    }
}

void TTestConfigDlg::GeneralEditChange(TObject* Sender) {
    if (!Device || Refreshing)
        return;
    TestConfig& config = Config(Device);
    // Typing in an edit stores the numbers of its text on the way to what the user gives (5 and 50
    // of 500): what the images held when the typing began is kept for the case it ends in a number
    // the edit does not take.
    if (Sender != m_typedEdit) {
        m_typedEdit = Sender;
        m_beforeTyping = config;
    }
    kyapp::StoreTableText(Names(Device).test_description, TestDescriptionEdit->Text());
    // A field emptied to type a new value is no 0, and a value typed out of its field's range is
    // never stored as another one: the numbers wait until every field holds one it takes, and none
    // typed on the way to it stays (500 of 5000): the images hold the numbers they held before.
    if (!GeneralNumbersAccepted(false)) {
        CopyGeneralNumbers(m_beforeTyping, config);
        Modified = true;
        return;
    }
    const int64_t threshold = Units(CurrentThresholdEdit, 1000, kInt32Min, kInt32Max);
    const int64_t quiescent = Units(QuiescentCurrentEdit, 1000, kInt32Min, kInt32Max);
    config.current_threshold = static_cast<int32_t>(threshold);
    config.current_threshold_low = kyapp::LowThreshold(quiescent, threshold);
    config.consumption_threshold =
        static_cast<uint32_t>(Units(ConsumptionThresholdEdit, 1000, 0, kUint32Max));
    config.filter_time = static_cast<uint32_t>(Units(FilterEdit, 1, 0, kUint32Max));
    config.start_hold = kDefaultStartHold;
    config.noise_floor = kDefaultNoiseFloor;
    config.summary_period = static_cast<uint16_t>(Units(SummaryPeriodEdit, 1, 0, 65535));
    Modified = true;
}

void TTestConfigDlg::ClearCategoryFields() {
    SelectedRow = 0;
    UpdateButton->SetEnabled(false);
    MinDurationEdit->SetValue(0);
    MaxDurationEdit->SetValue(0);
    MinCurrentEdit->SetValue(0);
    MaxCurrentEdit->SetValue(0);
    DescriptionEdit->SetText(QString());
    LogEventCB->SetChecked(true);
}

void TTestConfigDlg::SetCategoryFromSelection(int32_t duration, double charge) {
    // A proposal for a new category: no category stays selected for Update to overwrite.
    ClearCategoryFields();
    MinDurationEdit->SetValue(duration * 0.75L);
    MaxDurationEdit->SetValue(duration * 1.25L);
    MinCurrentEdit->SetValue(charge * 0.75L);
    MaxCurrentEdit->SetValue(charge * 1.25L);
    DescriptionEdit->SetText(QStringLiteral("New Event"));
    LogEventCB->SetChecked(true);
}

int TTestConfigDlg::ShownCategories() const {
    const long double shown = NumCategoriesEdit->Value();
    if (!(shown > 0))
        return 0;
    return shown < kMaxCategories ? static_cast<int>(shown) : kMaxCategories;
}

void TTestConfigDlg::LoadCategoryFields(int category) {
    const EventCategory& record = Config(Device).event[category - 1];
    DescriptionEdit->SetText(kyapp::TableText(Names(Device).description[category - 1]));
    MinCurrentEdit->SetValue(record.min_current / 1000.0L);
    MaxCurrentEdit->SetValue(record.max_current / 1000.0L);
    MinDurationEdit->SetValue(record.min_time);
    MaxDurationEdit->SetValue(record.max_time);
    LogEventCB->SetChecked(record.log_event != 0);
}

void TTestConfigDlg::StoreCategoryFields(int category) {
    EventCategory& record = Config(Device).event[category - 1];
    kyapp::StoreTableText(Names(Device).description[category - 1], DescriptionEdit->Text());
    record.min_current = static_cast<uint32_t>(Units(MinCurrentEdit, 1000, 0, kUint32Max));
    record.max_current = static_cast<uint32_t>(Units(MaxCurrentEdit, 1000, 0, kUint32Max));
    record.min_time = static_cast<uint32_t>(Units(MinDurationEdit, 1, 0, kUint32Max));
    record.max_time = static_cast<uint32_t>(Units(MaxDurationEdit, 1, 0, kUint32Max));
    record.log_event = LogEventCB->Checked() ? 1 : 0;
}

std::vector<TTestConfigDlg::GeneralNumber> TTestConfigDlg::GeneralNumbers() const {
    return {{QuiescentCurrentEdit, Label12, 0.001L, 1000000},
            {ConsumptionThresholdEdit, Label15, 0.001L, 1000000},
            {CurrentThresholdEdit, Label13, 0.001L, 1000000},
            {FilterEdit, Label14, 0, 1000},
            {SummaryPeriodEdit, Label16, 0, 65535}};
}

TTestConfigDlg::NumberFields TTestConfigDlg::CategoryNumbers() const {
    return {{MinDurationEdit, Label3},
            {MaxDurationEdit, Label4},
            {MinCurrentEdit, Label5},
            {MaxCurrentEdit, Label6}};
}

bool TTestConfigDlg::HoldNumbers(const NumberFields& fields, bool report) {
    for (const auto& [edit, label] : fields) {
        if (edit->HoldsNumber())
            continue;
        if (report)
            ShowMessage(QStringLiteral("%1 field cannot be empty.").arg(FieldName(label)));
        return false;
    }
    return true;
}

bool TTestConfigDlg::GeneralNumbersAccepted(bool report) const {
    for (const GeneralNumber& number : GeneralNumbers()) {
        const TrEditNum* edit = number.edit;
        if (!edit->HoldsNumber()) {
            if (report)
                ShowMessage(QStringLiteral("%1 field cannot be empty.").arg(FieldName(number.label)));
            return false;
        }
        // Only what was typed is checked: a value shown as the images hold it (from the device or
        // a file) stands, whatever its range.
        const long double value = edit->Value();
        if (!edit->Edited() || (value >= number.lowest && value <= number.highest))
            continue;
        if (report)
            ShowMessage(QStringLiteral("Invalid Parameters.  %1 must be a number from %2 to %3.")
                            .arg(FieldName(number.label), edit->FormatValue(number.lowest),
                                 edit->FormatValue(number.highest)));
        return false;
    }
    return true;
}

bool TTestConfigDlg::CategoryNumbersInRange() const {
    // The records hold durations in µs and charges in nA*s as unsigned 32-bit numbers.
    const struct {
        const TrEditNum* edit;
        const TLabel* name;
        const TLabel* unit;
        double factor;
        const char* top;
    } fields[] = {{MinDurationEdit, Label3, Label7, 1, "4294967295"},
                  {MaxDurationEdit, Label4, Label8, 1, "4294967295"},
                  {MinCurrentEdit, Label5, Label9, 1000, "4294967.295"},
                  {MaxCurrentEdit, Label6, Label10, 1000, "4294967.295"}};
    for (const auto& f : fields) {
        const int64_t units = Units(f.edit, f.factor, -1, kUint32Max + 1);
        if (units >= 0 && units <= kUint32Max)
            continue;
        ShowMessage(QStringLiteral("Invalid Parameters.  %1 must be a number from 0 to %2 %3.")
                        .arg(FieldName(f.name), QLatin1String(f.top), f.unit->Caption()));
        return false;
    }
    return true;
}

bool TTestConfigDlg::CheckCategoryFields(bool withCount) {
    // A number beyond what the record holds is refused, never stored as another one.
    if (!HoldNumbers(CategoryNumbers(), true) || !CategoryNumbersInRange())
        return false;
    // Compared as they would be stored: two charges that round to the same nA*s make a category
    // that can never match.
    if (Units(MinCurrentEdit, 1000, 0, kUint32Max) >= Units(MaxCurrentEdit, 1000, 0, kUint32Max) ||
        Units(MinDurationEdit, 1, 0, kUint32Max) >= Units(MaxDurationEdit, 1, 0, kUint32Max)) {
        ShowMessage(QStringLiteral("Invalid Parameters.  Min Values must be less than max."));
        return false;
    }
    if (DescriptionEdit->Text().isEmpty()) {
        ShowMessage(QStringLiteral("Description field cannot be empty."));
        return false;
    }
    if (withCount && Config(Device).num_event_types >= kMaxCategories) {
        ShowMessage(QStringLiteral("Maximum events already added."));
        return false;
    }
    return true;
}

void TTestConfigDlg::ConfigStringGridCellClick(TObject*, int, int ARow) {
    if (!Device)
        return;
    if (ARow >= 1 && ARow <= ShownCategories()) {
        SelectedRow = ARow;
        LoadCategoryFields(SelectedRow);
        UpdateButton->SetEnabled(true);
    } else {
        ClearCategoryFields();
    }
}

void TTestConfigDlg::AddButtonClick(TObject*) {
    if (!Device || !CheckCategoryFields(true))
        return;
    TestConfig& config = Config(Device);
    config.num_event_types = static_cast<uint8_t>(config.num_event_types + 1);
    const int added = config.num_event_types;
    StoreCategoryFields(added);
    ShowCategories();
    SelectedRow = added;
    Modified = true;
}

void TTestConfigDlg::UpdateButtonClick(TObject*) {
    if (!Device || !CheckCategoryFields(false))
        return;
    if (SelectedRow == 0 || SelectedRow > ShownCategories())
        return;
    StoreCategoryFields(SelectedRow);
    ShowCategories();
    Modified = true;
}

void TTestConfigDlg::Removecategory1Click(TObject*) {
    if (!Device)
        return;
    TestConfig& config = Config(Device);
    TestDescriptions& names = Names(Device);
    const int used = UsedCategories(config);
    if (SelectedRow == 0 || SelectedRow > used)
        return;
    for (int j = SelectedRow; j < used; ++j) {
        std::memcpy(names.description[j - 1], names.description[j], sizeof(names.description[j]));
        config.event[j - 1] = config.event[j];
    }
    std::memset(names.description[used - 1], 0, sizeof(names.description[used - 1]));
    std::memset(&config.event[used - 1], 0, sizeof(config.event[used - 1]));
    config.num_event_types = static_cast<uint8_t>(used - 1);
    ClearCategoryFields();
    ShowCategories();
    Modified = true;
}

void TTestConfigDlg::MoveUp1Click(TObject*) {
    if (!Device)
        return;
    const int k = SelectedRow;
    if (k < 2 || k > ShownCategories())
        return;
    // The stored categories change places; what the category fields hold and was not applied with
    // Update (checked there) goes nowhere.
    TestConfig& config = Config(Device);
    TestDescriptions& names = Names(Device);
    std::swap(names.description[k - 1], names.description[k - 2]);
    std::swap(config.event[k - 1], config.event[k - 2]);
    ClearCategoryFields();
    ShowCategories();
    Modified = true;
}

void TTestConfigDlg::WriteButtonClick(TObject*) {
    if (!Device || !GeneralNumbersAccepted(true))
        return;
    // What is written is checked: the device refuses a low threshold that is not below the threshold.
    const TestConfig& config = Config(Device);
    if (config.current_threshold_low < config.current_threshold) {
        if (WriteToDevice()) {
            Modified = false;
            Remember();  // the device holds it now
            if (OnDeviceTransfer)
                OnDeviceTransfer();
        }
    } else {
        ShowMessage(QStringLiteral("Invalid Parameters.  Current Threshold must be greater than quiescent."));
    }
}

void TTestConfigDlg::OKBtnClick(TObject*) {
    // A refused number is nothing the images hold: the dialog stays open on it and says why.
    if (!GeneralNumbersAccepted(true))
        SetModalResult(mrNone);
}

void TTestConfigDlg::FormShow(TObject*) {
    if (Device)
        Remember();
}

void TTestConfigDlg::FormClose(TObject*, TCloseAction&) {
    // OK closes only on numbers the fields take, which the images then hold. Cancel and the close
    // box leave every change of this showing.
    if (!Device || ModalResult() == mrOk)
        return;
    Config(Device) = m_remembered.config;
    Names(Device) = m_remembered.names;
    Modified = m_remembered.modified;
    RefreshFromTables();
}

bool TTestConfigDlg::MayDropEdits(const QString& action) const {
    if (!Modified)
        return true;
    return Application->MessageBox(QStringLiteral("Local test configurations have not been saved or "
                                                  "written to the device. \nIgnore these changes and %1?")
                                       .arg(action),
                                   QStringLiteral("Unsaved Changes"), MB_OKCANCEL) == IDOK;
}

void TTestConfigDlg::ReadButtonClick(TObject*) {
    if (!Device || !MayDropEdits(QStringLiteral("read the device's configuration")))
        return;
    // The link went while the question was open (the buttons follow it): nothing is tried.
    if (!ReadButton->Enabled())
        return;
    if (ReadDevicesConfiguration ? ReadDevicesConfiguration() : ReadFromDevice()) {
        Modified = false;
        Remember();
        if (OnDeviceTransfer)
            OnDeviceTransfer();
    }
}

void TTestConfigDlg::Remember() {
    m_remembered.config = Config(Device);
    m_remembered.names = Names(Device);
    m_remembered.modified = Modified;
    // Shown, written, read or saved as the edits show it: typing on starts from it.
    StartTyping();
}

bool TTestConfigDlg::WriteToDevice() {
    try {
        // The device takes at most 16 categories: it gets the count the dialog shows, while the
        // image keeps what a file said.
        const cMT304& general = Device->GetData()->mt304;
        cMT304 sent(general.GetProtocol());
        sent.Image() = general.Image();
        sent.Image().num_event_types = static_cast<uint8_t>(UsedCategories(general.Image()));
        sent.Write();
        Device->GetData()->mt305.Write();
        return true;
    } catch (const KyException& e) {
        DeviceFailed(e);
        return false;
    }
}

bool TTestConfigDlg::ReadFromDevice() {
    // A read that fails part way leaves the images as the dialog shows them.
    const TestConfig config = Config(Device);
    const TestDescriptions names = Names(Device);
    try {
        Device->GetData()->mt304.Read();
        Device->GetData()->mt305.Read();
    } catch (const KyException& e) {
        Config(Device) = config;
        Names(Device) = names;
        DeviceFailed(e);
        return false;
    }
    RefreshFromTables();
    return true;
}

void TTestConfigDlg::ShowError(const KyException& e) {
    ShowErrorBox(e);
}

void TTestConfigDlg::DeviceFailed(const KyException& e) {
    ShowError(e);
    if (OnDeviceFailure)
        OnDeviceFailure(e);
}

bool TTestConfigDlg::LoadConfigFile(const QString& fileName) {
    if (!Device)
        return false;
    if (!Device->LoadConfig(ToAnsi(fileName), false)) {
        ShowMessage(QStringLiteral("Error loading test configuration."));
        return false;
    }
    Modified = false;
    RefreshFromTables();
    return true;
}

bool TTestConfigDlg::SaveConfigFile(const QString& fileName) {
    // The file holds what the fields show, or nothing.
    if (!Device || !GeneralNumbersAccepted(true))
        return false;
    try {
        Device->SaveConfig(ToAnsi(fileName), false);
    } catch (const std::exception& e) {
        // As Save Data says it: the command's words, then the file and the reason.
        ShowMessage(QStringLiteral("Error saving test configuration.\n") + QString::fromUtf8(e.what()));
        return false;
    }
    Modified = false;
    Remember();
    return true;
}

}  // namespace forms11
