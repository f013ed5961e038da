// The test configuration editor against the simulated device: what it stores and shows, the
// category commands and their checks, Write and Read with their failures and the unsaved mark,
// configuration files, and that it writes the same tables as the 2.0 program's editor.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "appcommon/config_editor.h"
#include "config_file_text.h"
#include "kvan/config_file.h"
#include "kvan/kvan.h"
#include "main11_test_support.h"
#include "scripted_dialogs.h"
#include "support/comma_locale.h"

namespace {

using namespace main11test;
using forms11::TTestConfigDlg;

constexpr uint16_t kMT304 = 2352;
constexpr uint16_t kMT305 = 2353;

// The question before a command replaces edits not yet saved, ending with what the command does.
QString DropQuestion(const char* action) {
    return QStringLiteral(
               "Local test configurations have not been saved or written to the device. \nIgnore these "
               "changes and %1?")
        .arg(QString::fromLatin1(action));
}

struct Category {
    const char* name;
    const char* minCharge;  // µA·s
    const char* maxCharge;
    const char* minTime;  // µs
    const char* maxTime;
    bool log;
};

// Values both programs' fields take as typed.
const Category kCategories[] = {
    {"Radio \xce\xa9", "1.5", "2.25", "100", "5000", true},
    {"Idle", "0.5", "1.0015", "10", "100", false},  // 1001.5 nA·s is stored rounded
    {"Burst", "123.457", "4000", "7", "20000000", true},
};

class TestConfigTest : public Main11Test {
protected:
    // A device that refuses a configuration whose low threshold is not below the threshold.
    TestConfigTest() : Main11Test(StrictDevice()) {}
    static std::shared_ptr<sim::SimDevice> StrictDevice() {
        sim::SimConfig config;
        config.strictConfig = true;
        return std::make_shared<sim::SimDevice>(config);
    }

    TTestConfigDlg* D() const { return forms11::TestConfigDlg; }
    TestConfig& Config() const { return w->Device->GetData()->mt304.Image(); }
    TestDescriptions& Names() const { return w->Device->GetData()->mt305.Image(); }
    std::vector<uint8_t> ConfigBytes() const {
        const auto* p = reinterpret_cast<const uint8_t*>(&Config());
        return std::vector<uint8_t>(p, p + sizeof(TestConfig));
    }
    std::vector<uint8_t> NameBytes() const {
        const auto* p = reinterpret_cast<const uint8_t*>(&Names());
        return std::vector<uint8_t>(p, p + sizeof(TestDescriptions));
    }

    // An empty value empties the field.
    void TypeCategory(const Category& c) {
        Enter(D()->DescriptionEdit, QString::fromUtf8(c.name));
        Enter(D()->MinCurrentEdit, QString::fromLatin1(c.minCharge));
        Enter(D()->MaxCurrentEdit, QString::fromLatin1(c.maxCharge));
        Enter(D()->MinDurationEdit, QString::fromLatin1(c.minTime));
        Enter(D()->MaxDurationEdit, QString::fromLatin1(c.maxTime));
        if (D()->LogEventCB->Checked() != c.log)
            Click(D()->LogEventCB);
    }
    // The general values of the comparison, as the user types them.
    void TypeGeneral() {
        Enter(D()->TestDescriptionEdit, QString::fromUtf8("Battery \xce\xa9 test"));
        Type(D()->CurrentThresholdEdit, QStringLiteral("20"));
        Type(D()->QuiescentCurrentEdit, QStringLiteral("1.5"));
        Type(D()->ConsumptionThresholdEdit, QStringLiteral("0.25"));
        Type(D()->FilterEdit, QStringLiteral("50"));
        Type(D()->SummaryPeriodEdit, QStringLiteral("60"));
    }
    QStringList Row(int row) const {
        QStringList cells;
        for (int c = 0; c < 7; ++c)
            cells << D()->ConfigStringGrid->Cells(c, row);
        return cells;
    }
    // Runs fn in the dialog opened from Config > Test, then closes it with OK.
    void InDialog(const std::function<void()>& fn) {
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
            fn();
            Click(D()->OKBtn);
        });
    }
    // The configuration of the comparison, typed into the 1.1 dialog and written.
    void TypeAndWrite() {
        InDialog([&] {
            TypeGeneral();
            for (const Category& c : kCategories) {
                TypeCategory(c);
                Click(D()->AddButton);
            }
            Click(D()->WriteButton);
        });
    }
    // Sets the category count as a device or a file may hold it.
    void SetCount(int count) {
        Config().num_event_types = static_cast<uint8_t>(count);
        for (int k = 0; k < kMaxCategories; ++k) {
            std::snprintf(Names().description[k], sizeof(Names().description[k]), "C%d", k + 1);
            Config().event[k].min_current = 1000u * (k + 1);
            Config().event[k].max_current = 1000u * (k + 2);
        }
        D()->RefreshFromTables();
    }
};

TEST_F(TestConfigTest, WrittenTablesReadBackEqualAndMatchWhatThe20EditorWrites) {
    // A device without a configuration yet: the dialog starts from empty tables, as the 2.0 editor
    // below does.
    ASSERT_TRUE(sim.device->Poke(kMT304, 0, std::vector<uint8_t>(sizeof(TestConfig), 0)));
    ASSERT_TRUE(sim.device->Poke(kMT305, 0, std::vector<uint8_t>(sizeof(TestDescriptions), 0)));
    ShowConnected();
    TypeAndWrite();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_FALSE(D()->IsModified());
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
    const std::vector<uint8_t> written304 = sim.device->TableBytes(kMT304);
    const std::vector<uint8_t> written305 = sim.device->TableBytes(kMT305);
    EXPECT_EQ(written304, ConfigBytes());
    EXPECT_EQ(written305, NameBytes());
    EXPECT_EQ(Config().current_threshold, 20000);
    EXPECT_EQ(Config().current_threshold_low, 10750);
    EXPECT_EQ(Config().consumption_threshold, 250u);
    EXPECT_EQ(Config().start_hold, 3u);
    EXPECT_EQ(Config().noise_floor, 1000u);
    EXPECT_EQ(Config().num_event_types, 3);
    EXPECT_EQ(Config().event[2].min_current, 123457u);
    EXPECT_EQ(Row(1), (QStringList{"1", QString::fromUtf8("Radio \xce\xa9"), "1.500 uA*sec", "2.250 uA*sec",
                                   "100 usec", "5.000 msec", "1"}));
    EXPECT_EQ(Row(2), (QStringList{"2", "Idle", "500 nA*sec", "1.002 uA*sec", "10 usec", "100 usec", "0"}));

    // Local edits, then Read: the device's tables come back, shown and unmarked.
    InDialog([&] {
        Type(D()->TestDescriptionEdit, QStringLiteral("changed"));
        ClickCell(D()->ConfigStringGrid, 1, 2);
        ExpectPopup([&](TPopupMenu*) { return D()->Removecategory1; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
        EXPECT_EQ(Config().num_event_types, 2);
        EXPECT_TRUE(D()->IsModified());
        dialogs.answers.push_back(IDOK);  // the edits go
        Click(D()->ReadButton);
    });
    EXPECT_FALSE(D()->IsModified());
    EXPECT_EQ(ConfigBytes(), written304);
    EXPECT_EQ(NameBytes(), written305);
    EXPECT_EQ(D()->TestDescriptionEdit->Text(), QString::fromUtf8("Battery \xce\xa9 test"));
    EXPECT_EQ(D()->NumCategoriesEdit->Text(), "3");
    EXPECT_EQ(D()->QuiescentCurrentEdit->Text(), "1.5");
    EXPECT_EQ(Row(3)[1], "Burst");

    // The 2.0 program's editor, given the same values, writes the same bytes.
    Click(w->ConnectButton);
    ASSERT_EQ(w->Connected, 0);
    ASSERT_TRUE(sim.device->Poke(kMT304, 0, std::vector<uint8_t>(written304.size(), 0)));
    ASSERT_TRUE(sim.device->Poke(kMT305, 0, std::vector<uint8_t>(written305.size(), 0)));
    ScriptedDialogs dialogs20;
    Kvan kvan;
    kvan.ConnectUsb();
    kvan.GetProtocol()->Open();
    kyapp::ConfigEditorOptions options;
    options.resultsFolder = false;
    options.configLoadedFlag = false;
    kyapp::ConfigEditor editor(&kvan, options, nullptr);
    editor.SetConnected(true);
    const kyapp::ConfigEditor::Form& f = editor.GetForm();
    auto typeGeneral = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        Q_EMIT edit->textEdited(text);
    };
    typeGeneral(f.testDescriptionLineEdit, QString::fromUtf8("Battery \xce\xa9 test"));
    typeGeneral(f.eventCurrentThresholdLineEdit, QStringLiteral("20"));
    typeGeneral(f.quiescentCurrentLineEdit, QStringLiteral("1.5"));
    typeGeneral(f.eventConsumptionThresholdLineEdit, QStringLiteral("0.25"));
    typeGeneral(f.filterTimeLineEdit, QStringLiteral("50"));
    typeGeneral(f.summaryLogPeriodLineEdit, QStringLiteral("60"));
    for (const Category& c : kCategories) {
        f.catDescriptionLineEdit->setText(QString::fromUtf8(c.name));
        f.minCurrentLineEdit->setText(QString::fromLatin1(c.minCharge));
        f.maxCurrentLineEdit->setText(QString::fromLatin1(c.maxCharge));
        f.minDurationLineEdit->setText(QString::fromLatin1(c.minTime));
        f.maxDurationLineEdit->setText(QString::fromLatin1(c.maxTime));
        f.logEventCheckBox->setChecked(c.log);
        editor.on_addPushButton_clicked();
    }
    editor.on_writePushButton_clicked();
    EXPECT_TRUE(dialogs20.messages.empty());
    EXPECT_EQ(sim.device->TableBytes(kMT304), written304);
    EXPECT_EQ(sim.device->TableBytes(kMT305), written305);
}

// Right after Connect the dialog shows the configuration the program holds, and Write checks and
// sends exactly that.
TEST_F(TestConfigTest, WhatTheDialogShowsIsWhatItHoldsAndWrites) {
    // Before any configuration was read, loaded or typed: the start values are held as shown.
    MakeAndShow();
    InDialog([&] {
        EXPECT_EQ(D()->QuiescentCurrentEdit->Text(), "1");
        EXPECT_EQ(D()->CurrentThresholdEdit->Text(), "20");
        EXPECT_EQ(D()->ConsumptionThresholdEdit->Text(), "0.1");
        EXPECT_EQ(D()->FilterEdit->Text(), "50");
        EXPECT_EQ(D()->SummaryPeriodEdit->Text(), "0");
        EXPECT_EQ(D()->NumCategoriesEdit->Text(), "0");
    });
    EXPECT_EQ(Config().current_threshold, 20000);
    EXPECT_EQ(Config().current_threshold_low, 10500);
    EXPECT_EQ(Config().consumption_threshold, 100u);
    EXPECT_EQ(Config().filter_time, 50u);
    EXPECT_EQ(Config().summary_period, 0);
    EXPECT_EQ(Config().num_event_types, 0);
    EXPECT_FALSE(D()->IsModified());

    // Connected: the device's configuration is shown, and Write sends exactly that.
    ConnectWith(0);
    ASSERT_EQ(w->Connected, 1) << Info().join("|").toStdString();
    sim.device->ClearTrace();
    const std::vector<uint8_t> held = ConfigBytes();
    InDialog([&] {
        EXPECT_EQ(D()->FilterEdit->Text(), QString::number(Config().filter_time));
        EXPECT_EQ(D()->SummaryPeriodEdit->Text(), QString::number(Config().summary_period));
        EXPECT_EQ(D()->NumCategoriesEdit->Text(), QString::number(Config().num_event_types));
        Click(D()->WriteButton);
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
    EXPECT_EQ(sim.device->TableBytes(kMT304), held);
    EXPECT_FALSE(D()->IsModified());
}

TEST_F(TestConfigTest, GeneralEditsStoreEveryFieldRoundedAndAShowingChangesNothing) {
    MakeAndShow();
    InDialog([&] {
        EXPECT_FALSE(D()->WriteButton->Enabled());  // no link
        EXPECT_FALSE(D()->ReadButton->Enabled());
        Type(D()->CurrentThresholdEdit, QStringLiteral("20"));
        Type(D()->QuiescentCurrentEdit, QStringLiteral("1.0015"));
        Type(D()->SummaryPeriodEdit, QStringLiteral("65535"));
    });
    EXPECT_TRUE(D()->IsModified());
    EXPECT_EQ(Config().current_threshold, 20000);
    EXPECT_EQ(Config().current_threshold_low, 10501);  // the midpoint of 20000 and 1002 (1001.5 rounded)
    EXPECT_EQ(Config().consumption_threshold, 100u);   // the edits' starting values
    EXPECT_EQ(Config().filter_time, 50u);
    EXPECT_EQ(Config().summary_period, 65535);
    EXPECT_EQ(Config().start_hold, 3u);
    EXPECT_EQ(Config().noise_floor, 1000u);
    D()->RefreshFromTables();
    EXPECT_EQ(D()->QuiescentCurrentEdit->Text(), "1.002");
    EXPECT_EQ(D()->CurrentThresholdEdit->Text(), "20");

    // A refresh and a showing keep the mark and write nothing back.
    D()->SetModified(false);
    Config().current_threshold_low = 12345;
    D()->RefreshFromTables();
    InDialog([] {});
    EXPECT_FALSE(D()->IsModified());
    EXPECT_EQ(Config().current_threshold_low, 12345);
}

TEST_F(TestConfigTest, GridShowsEachUnitAndEmptyRowsAfterTheCount) {
    MakeAndShow();
    D()->RefreshFromTables();
    for (int r = 1; r <= 16; ++r)
        EXPECT_EQ(Row(r), (QStringList{QString::number(r), "", "", "", "", "", ""}));
    EXPECT_EQ(Row(0), (QStringList{"Index", "Description", "Min Energy", "Max Energy", "Min Time", "Max Time",
                                   "Log Entry?"}));
    Config().num_event_types = 3;
    const uint32_t charges[] = {500, 1500, 2500000};
    const uint32_t times[] = {250, 1500, 2000000};
    for (int k = 0; k < 3; ++k) {
        Config().event[k].min_current = charges[k];
        Config().event[k].min_time = times[k];
        Config().event[k].max_time = 4000000000u;  // beyond what a signed count holds: read unsigned
    }
    D()->RefreshFromTables();
    EXPECT_EQ(Row(1).mid(2, 3), (QStringList{"500 nA*sec", "0 nA*sec", "250 usec"}));
    EXPECT_EQ(Row(2).mid(2, 3), (QStringList{"1.500 uA*sec", "0 nA*sec", "1.500 msec"}));
    EXPECT_EQ(Row(3).mid(2, 3), (QStringList{"2.500 mA*sec", "0 nA*sec", "2.000 sec"}));
    EXPECT_EQ(Row(3)[5], "4000.000 sec");
    Config().event[0].max_time = UINT32_MAX;
    Config().event[1].max_time = 2147483647u;  // the largest a signed count holds
    D()->RefreshFromTables();
    EXPECT_EQ(Row(1)[5], "4294.967 sec");
    EXPECT_EQ(Row(2)[5], "2147.484 sec");
}

// Durations are unsigned 32-bit µs: one of 3,000,000,000 µs from a file shows, survives an Update
// that changed only the name and goes back into a file as it came; typed, it is stored as typed.
TEST_F(TestConfigTest, DurationsBeyondTheSignedRangeAreKeptAndStoredAsTyped) {
    std::string text = apptest::ConfigFileText(2, 2);
    const std::string shortTime = "<max_time>2000</max_time>";
    text.replace(text.find(shortTime), shortTime.size(), "<max_time>3000000000</max_time>");
    const std::string path = dir.File("long.cfg");
    std::ofstream(path) << text;
    MakeAndShow();
    ExpectModal("TTestConfigDlg", [&](TForm*) {
        EXPECT_EQ(Row(1)[5], "3000.000 sec");
        ClickCell(D()->ConfigStringGrid, 1, 1);
        Enter(D()->DescriptionEdit, QStringLiteral("Renamed"));
        Click(D()->UpdateButton);
        EXPECT_EQ(Row(1)[1], "Renamed");
        EXPECT_EQ(Row(1)[5], "3000.000 sec");

        for (const char* typed : {"3000000000", "4294967295"}) {
            TypeCategory({"Long", "1", "2", "2147483648", typed, true});
            Click(D()->AddButton);
            const EventCategory& added = Config().event[Config().num_event_types - 1];
            EXPECT_EQ(added.min_time, 2147483648u);
            EXPECT_EQ(added.max_time, std::stoul(typed));
        }
        EXPECT_EQ(Row(3).mid(4, 2), (QStringList{"2147.484 sec", "3000.000 sec"}));
        EXPECT_EQ(Row(4)[5], "4294.967 sec");
    });
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    ASSERT_TRUE(ClickMenu(w->LoadConfig1));
    EXPECT_TRUE(ModalsDone());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Config().event[0].max_time, 3000000000u);

    const std::string saved = dir.File("saved.cfg");
    ASSERT_TRUE(D()->SaveConfigFile(QString::fromStdString(saved)));
    std::ifstream in(saved);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("<max_time>3000000000</max_time>"), std::string::npos) << written;
}

TEST_F(TestConfigTest, CategoryChecksComeInOrderAndChangeNothing) {
    MakeAndShow();
    struct Case {
        const char* name;
        const char* minCharge;
        const char* maxCharge;
        const char* minTime;
        const char* maxTime;
        const char* message;
    };
    const Case cases[] = {
        {"", "1", "1", "10", "20", "Invalid Parameters.  Min Values must be less than max."},
        {"A", "1", "2", "20", "20", "Invalid Parameters.  Min Values must be less than max."},
        {"A", "2", "1", "10", "20", "Invalid Parameters.  Min Values must be less than max."},
        {"", "1", "2", "10", "20", "Description field cannot be empty."},
        // Both are stored as 1000 nA*s: a category that could never match.
        {"A", "1.0001", "1.0004", "10", "20", "Invalid Parameters.  Min Values must be less than max."},
        // An emptied number is no 0: it is named before any other check.
        {"", "", "2", "10", "20", "Min Current field cannot be empty."},
        {"A", "1", "", "10", "20", "Max Current field cannot be empty."},
        {"A", "2", "1", "", "20", "Min Duration field cannot be empty."},
        {"A", "1", "2", "10", "-", "Max Duration field cannot be empty."},
        // A number the record cannot hold is refused, never stored as another one; it is named
        // before the comparison.
        {"", "1", "1", "-1", "20",
         "Invalid Parameters.  Min Duration must be a number from 0 to 4294967295 uSec."},
        {"A", "1", "2", "10", "4294967296",
         "Invalid Parameters.  Max Duration must be a number from 0 to 4294967295 uSec."},
        {"A", "-1", "2", "10", "20",
         "Invalid Parameters.  Min Current must be a number from 0 to 4294967.295 uA*sec."},
        {"A", "1", "4294967.296", "10", "20",
         "Invalid Parameters.  Max Current must be a number from 0 to 4294967.295 uA*sec."},
    };
    InDialog([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            dialogs.Clear();
            const Category typed{c.name, c.minCharge, c.maxCharge, c.minTime, c.maxTime, true};
            TypeCategory(typed);
            D()->SetModified(false);
            const std::vector<uint8_t> before = ConfigBytes();
            Click(D()->AddButton);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, c.message);
            EXPECT_EQ(ConfigBytes(), before);
            EXPECT_FALSE(D()->IsModified());
        }
        // Update without a selection: nothing, and no message for valid fields; Add appends.
        dialogs.Clear();
        TypeCategory({"A", "1", "2", "10", "20", true});
        D()->UpdateButtonClick(nullptr);
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(Config().num_event_types, 0);
        Click(D()->AddButton);
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(Config().num_event_types, 1);
        EXPECT_EQ(D()->SelectedRow, 1);
        EXPECT_EQ(D()->NumCategoriesEdit->Text(), "1");
        EXPECT_TRUE(D()->IsModified());
    });
}

// A general number emptied (to type a new one) stores nothing, not the 0 it reads as, and Write
// refuses while it is empty, naming it: the device sees nothing. Typed again, it is stored and sent.
TEST_F(TestConfigTest, AnEmptiedGeneralNumberIsNotStoredAndWriteRefusesIt) {
    ShowConnected();
    struct Case {
        TrEditNum* TTestConfigDlg::*edit;
        const char* message;
    };
    const Case cases[] = {
        {&TTestConfigDlg::QuiescentCurrentEdit, "Quiescent Current (uA) field cannot be empty."},
        {&TTestConfigDlg::ConsumptionThresholdEdit,
         "Event Consumption Threshold (uA*sec) field cannot be empty."},
        {&TTestConfigDlg::CurrentThresholdEdit, "Event Current Threshold (uA) field cannot be empty."},
        {&TTestConfigDlg::FilterEdit, "Filter Time (usec) field cannot be empty."},
        {&TTestConfigDlg::SummaryPeriodEdit, "Summary Log Period (s) field cannot be empty."},
    };
    const std::vector<uint8_t> onDevice = sim.device->TableBytes(kMT304);
    InDialog([&] {
        TypeGeneral();
        const std::vector<uint8_t> typed = ConfigBytes();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            TrEditNum* edit = D()->*c.edit;
            const QString text = edit->Text();
            dialogs.Clear();
            D()->SetModified(false);
            Type(edit, QString());  // all of it selected, then deleted
            PressKey(D(), Qt::Key_Delete);
            ASSERT_EQ(edit->Text(), "");
            EXPECT_EQ(ConfigBytes(), typed);
            EXPECT_TRUE(D()->IsModified());
            Click(D()->WriteButton);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, c.message);
            EXPECT_TRUE(sim.Requests().empty());
            EXPECT_EQ(sim.device->TableBytes(kMT304), onDevice);
            EXPECT_TRUE(D()->IsModified());
            Type(edit, text);
            EXPECT_EQ(ConfigBytes(), typed);
        }
        dialogs.Clear();
        Click(D()->WriteButton);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
        EXPECT_FALSE(D()->IsModified());
    });
}

// A general number typed outside its field's range is refused, never stored as the nearest limit
// (70000 s was written as 65535, 5000 us as 1000): the field keeps what was typed after the focus
// has left it, and Write, a save and OK refuse while it stands, naming the field and its range;
// the device and the file get nothing. The ends of each range are taken as typed.
TEST_F(TestConfigTest, AGeneralNumberOutOfRangeIsRefusedNeverClamped) {
    ShowConnected();
    const char* const quiescent =
        "Invalid Parameters.  Quiescent Current (uA) must be a number from 0.001 to 1000000.";
    const char* const threshold =
        "Invalid Parameters.  Event Current Threshold (uA) must be a number from 0.001 to 1000000.";
    const char* const consumption =
        "Invalid Parameters.  Event Consumption Threshold (uA*sec) must be a number from 0.001 to 1000000.";
    const char* const filter = "Invalid Parameters.  Filter Time (usec) must be a number from 0 to 1000.";
    const char* const summary =
        "Invalid Parameters.  Summary Log Period (s) must be a number from 0 to 65535.";
    using Held = int64_t (*)(const TestConfig&);
    const Held period = [](const TestConfig& c) -> int64_t { return c.summary_period; };
    const Held filterTime = [](const TestConfig& c) -> int64_t { return c.filter_time; };
    const Held low = [](const TestConfig& c) -> int64_t { return c.current_threshold_low; };
    const Held high = [](const TestConfig& c) -> int64_t { return c.current_threshold; };
    const Held charge = [](const TestConfig& c) -> int64_t { return c.consumption_threshold; };
    struct Case {
        TrEditNum* TTestConfigDlg::*edit;
        const char* typed;
        const char* refusal;  // null: taken
        Held held = nullptr;  // what is stored of a number taken
        int64_t stored = 0;
    };
    const Case cases[] = {
        {&TTestConfigDlg::SummaryPeriodEdit, "70000", summary},
        {&TTestConfigDlg::SummaryPeriodEdit, "-1", summary},
        {&TTestConfigDlg::FilterEdit, "5000", filter},
        {&TTestConfigDlg::FilterEdit, "1001", filter},
        {&TTestConfigDlg::QuiescentCurrentEdit, "0", quiescent},
        {&TTestConfigDlg::QuiescentCurrentEdit, "0.0009", quiescent},
        {&TTestConfigDlg::CurrentThresholdEdit, "1000000.5", threshold},
        {&TTestConfigDlg::ConsumptionThresholdEdit, "0", consumption},
        {&TTestConfigDlg::ConsumptionThresholdEdit, "2000000", consumption},
        {&TTestConfigDlg::SummaryPeriodEdit, "65535", nullptr, period, 65535},
        {&TTestConfigDlg::FilterEdit, "1000", nullptr, filterTime, 1000},
        {&TTestConfigDlg::FilterEdit, "0", nullptr, filterTime, 0},
        {&TTestConfigDlg::QuiescentCurrentEdit, "0.001", nullptr, low, 10000},  // (1 + 20000) / 2 nA
        {&TTestConfigDlg::ConsumptionThresholdEdit, "0.001", nullptr, charge, 1},
        {&TTestConfigDlg::ConsumptionThresholdEdit, "1000000", nullptr, charge, 1000000000},
        {&TTestConfigDlg::CurrentThresholdEdit, "1000000", nullptr, high, 1000000000},
    };
    const QString file = QString::fromStdString(dir.File("refused.cfg"));
    InDialog([&] {
        TypeGeneral();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            TrEditNum* edit = D()->*c.edit;
            const QString before = edit->Text();
            dialogs.Clear();
            sim.device->ClearTrace();
            Type(edit, QString::fromLatin1(c.typed));
            const std::vector<uint8_t> held = ConfigBytes();
            Click(D()->WriteButton);  // the field loses the focus to the button
            EXPECT_EQ(edit->Text(), c.typed);
            if (!c.refusal) {
                EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
                EXPECT_EQ(c.held(Config()), c.stored);
                EXPECT_EQ(sim.device->TableBytes(kMT304), ConfigBytes());
                continue;
            }
            EXPECT_FALSE(D()->SaveConfigFile(file));
            Click(D()->OKBtn);
            EXPECT_TRUE(D()->Visible());  // still open
            const QString refusal = QString::fromLatin1(c.refusal);
            EXPECT_EQ(dialogs.Texts(), (QStringList{refusal, refusal, refusal}));
            EXPECT_EQ(ConfigBytes(), held);
            EXPECT_TRUE(sim.Requests().empty());
            EXPECT_FALSE(QFile::exists(file));
            Type(edit, before);
        }
    });
    EXPECT_FALSE(D()->Visible());
}

// Every command that keeps or sends the configuration takes what the dialog shows or refuses with
// the field's message: in the dialog Write and OK refuse while a field shows a number it does not
// take, and none of the numbers typed on the way to the refused one (500 of 5000, 200000 of
// 2000000) is held. Cancel, Esc and the close box leave the configuration as it was when the dialog
// opened: Save Config, Save Data, Write and the dialog shown again all have the opened
// configuration.
TEST_F(TestConfigTest, EveryPathKeepsOrSendsWhatTheDialogShows) {
    ShowConnected();
    InDialog([&] {
        TypeGeneral();
        Click(D()->WriteButton);
    });
    ASSERT_FALSE(D()->IsModified());
    const std::vector<uint8_t> opened = ConfigBytes();
    const std::vector<uint8_t> openedNames = NameBytes();

    const struct {
        TrEditNum* TTestConfigDlg::*edit;
        const char* typed;
        const char* refusal;
        const char* shown;  // what the field shows of the opened configuration
    } fields[] = {
        {&TTestConfigDlg::FilterEdit, "5000",
         "Invalid Parameters.  Filter Time (usec) must be a number from 0 to 1000.", "50"},
        {&TTestConfigDlg::CurrentThresholdEdit, "2000000",
         "Invalid Parameters.  Event Current Threshold (uA) must be a number from 0.001 to 1000000.", "20"},
        {&TTestConfigDlg::SummaryPeriodEdit, "70000",
         "Invalid Parameters.  Summary Log Period (s) must be a number from 0 to 65535.", "60"},
    };
    // In the dialog, with the field showing the refused number.
    const struct {
        const char* name;
        std::function<void()> run;
    } refusing[] = {
        {"Write", [&] { Click(D()->WriteButton); }},
        {"OK", [&] { Click(D()->OKBtn); }},
    };
    const struct {
        const char* name;
        std::function<void()> close;
    } closers[] = {
        {"Cancel", [&] { Click(D()->CancelBtn); }},
        {"Esc", [&] { PressKey(D(), Qt::Key_Escape); }},
        {"close box", [&] { CloseBox(D()); }},
    };
    const std::string cfg = dir.File("after.cfg");
    const std::string tst = dir.File("after.tst");
    // After the dialog closed: what each command keeps or sends.
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> run;  // the general table it kept or sent
    } after[] = {
        {"Save Config",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(cfg));
             EXPECT_TRUE(ClickMenu(w->SaveConfig1));
             KvanData saved(nullptr);
             EXPECT_TRUE(LoadConfig(saved, cfg));
             // The file holds no start hold nor noise floor: the load sets them as the images hold them.
             const auto* p = reinterpret_cast<const uint8_t*>(&saved.mt304.Image());
             return std::vector<uint8_t>(p, p + sizeof(TestConfig));
         }},
        {"Save Data",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(tst));
             EXPECT_TRUE(ClickMenu(w->SaveData1));
             std::ifstream in(tst, std::ios::binary);
             std::vector<uint8_t> bytes(sizeof(TestConfig));
             in.seekg(317);
             in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
             return bytes;
         }},
        {"Write",
         [&] {
             InDialog([&] { Click(D()->WriteButton); });
             return sim.device->TableBytes(kMT304);
         }},
    };
    for (const auto& field : fields) {
        for (const auto& closer : closers) {
            SCOPED_TRACE(std::string(field.typed) + ", " + closer.name);
            dialogs.Clear();
            sim.device->ClearTrace();
            OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
                TrEditNum* edit = D()->*field.edit;
                Type(edit, QString::fromLatin1(field.typed));
                ASSERT_EQ(edit->Text(), field.typed);
                EXPECT_EQ(ConfigBytes(), opened);  // none of the numbers typed on the way stays
                for (const auto& path : refusing) {
                    dialogs.Clear();
                    path.run();
                    EXPECT_EQ(dialogs.Texts(), QStringList{QString::fromLatin1(field.refusal)}) << path.name;
                    EXPECT_TRUE(D()->Visible()) << path.name;
                }
                EXPECT_TRUE(sim.Requests().empty());
                dialogs.Clear();
                closer.close();
            });
            EXPECT_FALSE(D()->Visible());
            EXPECT_EQ(ConfigBytes(), opened);
            EXPECT_EQ(NameBytes(), openedNames);
            EXPECT_FALSE(D()->IsModified());
            EXPECT_EQ((D()->*field.edit)->Text(), field.shown);
            for (const auto& path : after) {
                const std::vector<uint8_t> kept = path.run();
                EXPECT_EQ(kept, opened) << path.name;
            }
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        }
    }
}

// Add, Update, Remove category and Move Up change the categories only. The general edits keep what
// the user typed: Summary Log Period 10, and Filter Time 5000 with its refusal, so that Write and OK
// still refuse with its message; and no number typed on the way to the refused one (500 of 5000) is
// held. Once the field takes a number, OK keeps the numbers typed and the categories as the command
// left them.
TEST_F(TestConfigTest, CategoryCommandsLeaveTheGeneralEditsAsTheUserLeftThem) {
    ShowConnected();
    auto onSelected = [&](int row, TMenuItem* TTestConfigDlg::*item) {
        ClickCell(D()->ConfigStringGrid, 1, row);
        ExpectPopup([&](TPopupMenu*) { return D()->*item; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 17 * row + 8);
    };
    auto names = [&] {
        QStringList shown;
        for (int k = 0; k < Config().num_event_types; ++k)
            shown << QString::fromUtf8(Names().description[k]);
        return shown;
    };
    const struct {
        const char* name;
        std::function<void()> run;
        QStringList names;  // the categories afterwards
    } commands[] = {
        {"Add",
         [&] {
             TypeCategory({"D", "1", "2", "10", "20", true});
             Click(D()->AddButton);
         },
         {"C1", "C2", "C3", "D"}},
        {"Update",
         [&] {
             ClickCell(D()->ConfigStringGrid, 1, 2);
             Enter(D()->DescriptionEdit, QStringLiteral("B2"));
             Click(D()->UpdateButton);
         },
         {"C1", "B2", "C3"}},
        {"Remove category", [&] { onSelected(2, &TTestConfigDlg::Removecategory1); }, {"C1", "C3"}},
        {"Move Up", [&] { onSelected(3, &TTestConfigDlg::MoveUp1); }, {"C1", "C3", "C2"}},
    };
    const QString refusal = "Invalid Parameters.  Filter Time (usec) must be a number from 0 to 1000.";
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        // The configuration as a file or the device gave it.
        Config().summary_period = 60;
        Config().filter_time = 50;
        Config().current_threshold = 20000;
        Config().current_threshold_low = 10500;
        for (int k = 0; k < 3; ++k) {
            Config().event[k].min_time = 10;
            Config().event[k].max_time = 20;
        }
        SetCount(3);
        dialogs.Clear();
        sim.device->ClearTrace();
        OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
            Type(D()->SummaryPeriodEdit, QStringLiteral("10"));
            Type(D()->FilterEdit, QStringLiteral("5000"));
            EXPECT_EQ(Config().summary_period, 10);
            EXPECT_EQ(Config().filter_time, 50u);

            command.run();
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
            EXPECT_EQ(names(), command.names);
            EXPECT_EQ(D()->SummaryPeriodEdit->Text(), "10");
            EXPECT_EQ(D()->FilterEdit->Text(), "5000");
            EXPECT_EQ(Config().filter_time, 50u);

            for (TButton* button : {D()->WriteButton, D()->OKBtn}) {
                dialogs.Clear();
                Click(button);
                EXPECT_EQ(dialogs.Texts(), QStringList{refusal}) << button->Name().toStdString();
                EXPECT_TRUE(D()->Visible());
            }
            EXPECT_TRUE(sim.Requests().empty());

            Type(D()->FilterEdit, QStringLiteral("30"));
            dialogs.Clear();
            Click(D()->OKBtn);
        });
        EXPECT_FALSE(D()->Visible());
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(Config().summary_period, 10);
        EXPECT_EQ(Config().filter_time, 30u);
        EXPECT_EQ(names(), command.names);
    }
}

// Under a locale that writes "0,5", a comma typed into a number field is its decimal mark, never
// dropped ("0,5" was sent to the device as 5): the dialog shows, stores and writes 0.5, and a saved
// file keeps the point.
TEST_F(TestConfigTest, ACommaTypedUnderADecimalCommaLocaleIsTheDecimalMark) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    ShowConnected();
    InDialog([&] {
        Type(D()->CurrentThresholdEdit, QStringLiteral("20"));
        Type(D()->ConsumptionThresholdEdit, QStringLiteral("0,5"));
        Type(D()->QuiescentCurrentEdit, QStringLiteral("1,25"));
        EXPECT_EQ(D()->ConsumptionThresholdEdit->Text(), "0.5");
        EXPECT_EQ(D()->QuiescentCurrentEdit->Text(), "1.25");
        TypeCategory({"Radio", "0,75", "1,5", "10", "20", true});
        Click(D()->AddButton);
        Click(D()->WriteButton);
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Config().consumption_threshold, 500u);
    EXPECT_EQ(Config().current_threshold_low, (1250 + 20000) / 2);
    const EventCategory& added = Config().event[Config().num_event_types - 1];
    EXPECT_EQ(added.min_current, 750u);
    EXPECT_EQ(added.max_current, 1500u);
    EXPECT_EQ(sim.device->TableBytes(kMT304), ConfigBytes());

    const std::string path = dir.File("comma.cfg");
    ASSERT_TRUE(D()->SaveConfigFile(QString::fromStdString(path)));
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<consumption_threshold>0.500</consumption_threshold>"), std::string::npos) << text;
    EXPECT_NE(text.find("<min_current>0.750</min_current>"), std::string::npos) << text;
}

TEST_F(TestConfigTest, AddIsRefusedAt16AndAboveAndNoCommandReachesPastTheRecords) {
    MakeAndShow();
    for (int count : {16, 17, 255}) {
        SCOPED_TRACE(count);
        SetCount(count);
        D()->SetModified(false);
        InDialog([&] {
            dialogs.Clear();
            TypeCategory({"New", "1", "2", "10", "20", true});
            const std::vector<uint8_t> before = ConfigBytes();
            Click(D()->AddButton);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, "Maximum events already added.");
            EXPECT_EQ(ConfigBytes(), before);
            EXPECT_FALSE(D()->IsModified());
            EXPECT_EQ(D()->ConfigStringGrid->Cells(1, 16), "C16");
            // The last row can be selected, updated and removed within the 16 records.
            ClickCell(D()->ConfigStringGrid, 1, 16);
            EXPECT_EQ(D()->SelectedRow, 16);
            EXPECT_EQ(D()->DescriptionEdit->Text(), "C16");
            ExpectPopup([&](TPopupMenu*) { return D()->Removecategory1; });
            Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
            EXPECT_EQ(Config().num_event_types, 15);
            EXPECT_EQ(Names().description[15][0], 0);
        });
    }
}

TEST_F(TestConfigTest, RemoveAndMoveUpShiftTheCategories) {
    MakeAndShow();
    SetCount(4);
    InDialog([&] {
        // Move Up on row 3 right after clicking it: 2 and 3 change places.
        ClickCell(D()->ConfigStringGrid, 1, 3);
        ExpectPopup([&](TPopupMenu*) { return D()->MoveUp1; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
        EXPECT_EQ(Row(2)[1], "C3");
        EXPECT_EQ(Row(3)[1], "C2");
        EXPECT_EQ(Config().event[1].min_current, 3000u);
        EXPECT_EQ(D()->SelectedRow, 0);
        EXPECT_FALSE(D()->UpdateButton->Enabled());
        // Move Up on row 1 does nothing.
        ClickCell(D()->ConfigStringGrid, 1, 1);
        D()->SetModified(false);
        ExpectPopup([&](TPopupMenu*) { return D()->MoveUp1; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
        EXPECT_EQ(Row(1)[1], "C1");
        EXPECT_FALSE(D()->IsModified());

        // Remove category 2 of 4.
        ClickCell(D()->ConfigStringGrid, 1, 2);
        ExpectPopup([&](TPopupMenu*) { return D()->Removecategory1; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
        EXPECT_EQ(Config().num_event_types, 3);
        EXPECT_EQ(Row(2)[1], "C2");
        EXPECT_EQ(Row(3)[1], "C4");
        EXPECT_EQ(Row(4), (QStringList{"4", "", "", "", "", "", ""}));
        const uint8_t zeros[32] = {};
        EXPECT_EQ(std::memcmp(Names().description[3], zeros, 32), 0);
        EXPECT_EQ(std::memcmp(&Config().event[3], zeros, 20), 0);
        EXPECT_FALSE(D()->UpdateButton->Enabled());
        EXPECT_TRUE(D()->LogEventCB->Checked());
        EXPECT_EQ(D()->DescriptionEdit->Text(), "");

        // A click on the title row clears the fields.
        ClickCell(D()->ConfigStringGrid, 1, 1);
        EXPECT_TRUE(D()->UpdateButton->Enabled());
        Click(D()->LogEventCB);
        ClickCell(D()->ConfigStringGrid, 1, 0);
        EXPECT_EQ(D()->SelectedRow, 0);
        EXPECT_TRUE(D()->LogEventCB->Checked());
        EXPECT_FALSE(D()->UpdateButton->Enabled());
    });
}

// Move Up swaps two stored categories and nothing else: numbers typed into the category fields and
// never applied with Update (where they would be checked) go nowhere, and Write sends what is stored.
TEST_F(TestConfigTest, MoveUpMovesTheStoredCategoriesOnly) {
    ShowConnected();
    Config().current_threshold = 20000;
    Config().current_threshold_low = 10500;
    for (int k = 0; k < 3; ++k) {
        Config().event[k].min_time = 10u * (k + 1);
        Config().event[k].max_time = 100u * (k + 1);
    }
    SetCount(3);
    const TestConfig stored = Config();
    auto moveUp = [&](int row, const char* minTime, const char* maxTime) {
        ClickCell(D()->ConfigStringGrid, 1, row);
        Type(D()->MinDurationEdit, QString::fromLatin1(minTime));
        Type(D()->MaxDurationEdit, QString::fromLatin1(maxTime));
        ExpectPopup([&](TPopupMenu*) { return D()->MoveUp1; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 40);
    };
    auto sameCategory = [](const EventCategory& a, const EventCategory& b) {
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    };
    InDialog([&] {
        moveUp(2, "20", "999");
        EXPECT_EQ(Row(1)[1], "C2");
        EXPECT_EQ(Row(2)[1], "C1");
        EXPECT_TRUE(sameCategory(Config().event[0], stored.event[1]));
        EXPECT_TRUE(sameCategory(Config().event[1], stored.event[0]));
        EXPECT_EQ(Row(1)[5], "200 usec");
        EXPECT_TRUE(D()->IsModified());

        moveUp(2, "7", "5000000000");
        EXPECT_EQ(Row(1)[1], "C1");
        EXPECT_TRUE(sameCategory(Config().event[0], stored.event[0]));
        EXPECT_TRUE(sameCategory(Config().event[1], stored.event[1]));
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        Click(D()->WriteButton);
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    const std::vector<uint8_t> written = sim.device->TableBytes(kMT304);
    EXPECT_EQ(written, ConfigBytes());
    ASSERT_EQ(written.size(), sizeof(TestConfig));
    TestConfig sent;
    std::memcpy(&sent, written.data(), sizeof(sent));
    EXPECT_TRUE(std::memcmp(sent.event, stored.event, sizeof(sent.event)) == 0);
}

TEST_F(TestConfigTest, ThresholdCheckAndFailedTransfersKeepTheMark) {
    ShowConnected();
    InDialog([&] {
        Type(D()->CurrentThresholdEdit, QStringLiteral("5"));
        Type(D()->QuiescentCurrentEdit, QStringLiteral("5"));
        ASSERT_TRUE(D()->IsModified());
        Click(D()->WriteButton);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text,
                  "Invalid Parameters.  Current Threshold must be greater than quiescent.");
        EXPECT_TRUE(sim.Requests().empty());
        EXPECT_TRUE(D()->IsModified());

        // The description write fails: the box with the device's refusal, the mark stays.
        dialogs.Clear();
        Type(D()->QuiescentCurrentEdit, QStringLiteral("1"));
        sim::FaultSpec fault;
        fault.kind = sim::FaultKind::ResponseCode;
        fault.param = 0x05;
        fault.match = sim::Match::Write;
        fault.number = kMT305;
        sim.device->InjectFault(fault);
        Click(D()->WriteButton);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Error");
        EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith("C12 Response Code Error: 0x05"))
            << dialogs.boxes[0].text.toStdString();
        EXPECT_TRUE(D()->IsModified());

        // A failed read keeps it too, also once the user agreed to give the edits up.
        dialogs.Clear();
        fault.match = sim::Match::Read;
        sim.device->InjectFault(fault);
        dialogs.answers.push_back(IDOK);
        Click(D()->ReadButton);
        EXPECT_EQ(dialogs.boxes.size(), 2u);  // the question, then the failure
        EXPECT_TRUE(D()->IsModified());
    });
    // Closing now asks.
    dialogs.Clear();
    CloseBox(w);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Unsaved Changes");
    EXPECT_FALSE(Application->Terminated());
}

// However close the quiescent current comes to the threshold, the low threshold written lies below
// the threshold and the device takes the table; the check before a write looks at what is written.
// A read of the configuration that fails part way (the general table read, the descriptions not)
// leaves both images as the dialog shows them, so that Write sends nothing half read: the dialog's
// Read and the window's own read alike.
TEST_F(TestConfigTest, AReadThatFailsPartWayChangesNothing) {
    ShowConnected();
    InDialog([&] { Type(D()->FilterEdit, QStringLiteral("77")); });  // held, not written
    const std::vector<uint8_t> held = ConfigBytes();
    const std::vector<uint8_t> heldNames = NameBytes();
    ASSERT_NE(sim.device->TableBytes(kMT304), held);
    const struct {
        const char* name;
        std::function<void()> read;
        const char* message;
    } reads[] = {
        {"Read",
         [&] {
             dialogs.answers.push_back(IDOK);  // give up the edit
             InDialog([&] { Click(D()->ReadButton); });
         },
         "C12 Response Code Error: 0x05"},
        {"the window's, before a log read",
         [&] {
             // Over a link since closed the configuration held is read first: the connect's
             // question is answered Cancel, Read's OK.
             ASSERT_TRUE(Click(w->ConnectButton));
             ConnectWith(0);
             ASSERT_EQ(w->Connected, 1);
             ASSERT_TRUE(w->Held().ConfigToBeRead());
             dialogs.Clear();
             dialogs.answers.push_back(IDOK);  // give up the edit
             ASSERT_TRUE(Click(w->ReadEventsButton));
             // It says so, and that the status that needed it was not read.
             EXPECT_EQ(dialogs.Texts().mid(1), (QStringList{"Config read failed", "Status Read Failed"}));
         },
         "Status Read Failed"},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.name);
        dialogs.Clear();
        sim::FaultSpec fault;
        fault.kind = sim::FaultKind::ResponseCode;
        fault.param = 0x05;
        fault.match = sim::Match::Read;
        fault.number = kMT305;
        sim.device->InjectFault(fault);
        read.read();
        ASSERT_FALSE(dialogs.boxes.empty());
        EXPECT_TRUE(dialogs.boxes.back().text.startsWith(QString::fromLatin1(read.message)))
            << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(ConfigBytes(), held);
        EXPECT_EQ(NameBytes(), heldNames);
        EXPECT_EQ(D()->FilterEdit->Text(), "77");
    }
    dialogs.Clear();
    InDialog([&] { Click(D()->WriteButton); });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(sim.device->TableBytes(kMT304), held);
}

TEST_F(TestConfigTest, TheLowThresholdWrittenIsBelowTheThresholdAndTheDeviceTakesIt) {
    ShowConnected();
    InDialog([&] {
        Type(D()->CurrentThresholdEdit, QStringLiteral("10"));
        Type(D()->QuiescentCurrentEdit, QStringLiteral("9.999"));
        Click(D()->WriteButton);
    });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
    TestConfig written{};
    const std::vector<uint8_t> bytes = sim.device->TableBytes(kMT304);
    ASSERT_EQ(bytes.size(), sizeof(written));
    std::memcpy(&written, bytes.data(), sizeof(written));
    EXPECT_EQ(written.current_threshold, 10000);
    EXPECT_EQ(written.current_threshold_low, 9999);
    EXPECT_FALSE(D()->IsModified());

    // Images whose low threshold is not below the threshold are refused, whatever the edits show.
    Config().current_threshold_low = Config().current_threshold;
    sim.device->ClearTrace();
    InDialog([&] { Click(D()->WriteButton); });
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "Invalid Parameters.  Current Threshold must be greater than quiescent.");
    EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(TestConfigTest, ConfigurationFilesLoadWholeOrNotAtAllAndSaveInUtf8Names) {
    MakeAndShow();
    InDialog([&] {
        TypeGeneral();
        TypeCategory(kCategories[0]);
        Click(D()->AddButton);
    });
    ASSERT_TRUE(D()->IsModified());
    const QString saved = QString::fromStdString(dir.File("")) + QString::fromUtf8("\xce\xa9mega.cfg");
    ASSERT_TRUE(D()->SaveConfigFile(saved));
    EXPECT_FALSE(D()->IsModified());
    std::ifstream in(saved.toStdString());
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("test_directory"), std::string::npos);

    // A file that is not a configuration: the box, and nothing changed, the two words included.
    const std::string bad = dir.File("bad.cfg");
    std::ofstream(bad) << "<other><num_event_types>1</num_event_types></other>";
    Config().start_hold = 7;
    const std::vector<uint8_t> before304 = ConfigBytes();
    const std::vector<uint8_t> before305 = NameBytes();
    D()->SetModified(true);
    EXPECT_FALSE(D()->LoadConfigFile(QString::fromStdString(bad)));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Error loading test configuration.");
    EXPECT_EQ(ConfigBytes(), before304);
    EXPECT_EQ(NameBytes(), before305);
    EXPECT_TRUE(D()->IsModified());

    // The saved file comes back whole and unmarked; an unwritable place is reported.
    std::memset(&Config(), 0, sizeof(TestConfig));
    ASSERT_TRUE(D()->LoadConfigFile(saved));
    EXPECT_FALSE(D()->IsModified());
    EXPECT_EQ(Config().start_hold, 3u);
    EXPECT_EQ(Config().current_threshold_low, 10750);
    EXPECT_EQ(D()->ConfigStringGrid->Cells(1, 1), QString::fromUtf8("Radio \xce\xa9"));
    dialogs.Clear();
    D()->SetModified(true);
    EXPECT_FALSE(D()->SaveConfigFile(QString::fromStdString(dir.File("missing/x.cfg"))));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Error saving test configuration.\n"));
    EXPECT_EQ(dialogs.boxes[0].flags, MB_OK);
    EXPECT_TRUE(D()->IsModified());
}

// A file that says 200 categories: the device has 16 and uses 16, so the dialog shows 16 (the 2.0
// program's Config page does the same with the same file) and Write sends 16, which the device
// takes. The count held stays as the file says.
TEST_F(TestConfigTest, AFileWithMoreCategoriesThanTheDeviceShowsAndWritesSixteen) {
    const std::string path = dir.File("many.cfg");
    std::ofstream(path) << apptest::ConfigFileText(200, 5);
    ShowConnected();
    ExpectModal("TTestConfigDlg", [&](TForm*) {
        EXPECT_EQ(D()->NumCategoriesEdit->Text(), "16");
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(D()->ConfigStringGrid->Cells(1, k), QStringLiteral("File %1").arg(k));
        EXPECT_EQ(D()->ConfigStringGrid->Cells(0, 16), "16");
        // The last category the device uses can be picked.
        ClickCell(D()->ConfigStringGrid, 1, 16);
        EXPECT_TRUE(D()->UpdateButton->Enabled());
        Click(D()->WriteButton);
    });
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    ASSERT_TRUE(ClickMenu(w->LoadConfig1));
    EXPECT_TRUE(ModalsDone());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(Config().num_event_types, 200);
    EXPECT_FALSE(D()->IsModified());
    std::vector<uint8_t> expected = ConfigBytes();
    expected[offsetof(TestConfig, num_event_types)] = 16;
    EXPECT_EQ(sim.device->TableBytes(kMT304), expected);
}

// A file that says more categories than it holds: the rows it does not describe are empty
// categories, never those of the configuration held before, and no category held before stays
// hidden beyond the count either; Write sends what is shown.
TEST_F(TestConfigTest, AFileHoldingFewerCategoriesThanItsCountShowsEmptyOnes) {
    const std::string path = dir.File("five.cfg");
    std::ofstream(path) << apptest::ConfigFileText(5, 3);
    ShowConnected();
    SetCount(5);
    ExpectModal("TTestConfigDlg", [&](TForm*) {
        EXPECT_EQ(D()->NumCategoriesEdit->Text(), "5");
        EXPECT_EQ(Row(3)[1], "File 3");
        for (int row : {4, 5})
            EXPECT_EQ(Row(row), (QStringList{QString::number(row), "", "0 nA*sec", "0 nA*sec", "0 usec",
                                             "0 usec", "0"}));
        Click(D()->WriteButton);
    });
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    ASSERT_TRUE(ClickMenu(w->LoadConfig1));
    EXPECT_TRUE(ModalsDone());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(sim.device->TableBytes(kMT304), ConfigBytes());
    EXPECT_EQ(sim.device->TableBytes(kMT305), NameBytes());
    const EventCategory empty{};
    for (int k = 3; k < kMaxCategories; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Names().description[k][0], 0);
        EXPECT_EQ(std::memcmp(&Config().event[k], &empty, sizeof(empty)), 0);
    }
}

TEST_F(TestConfigTest, TheCaptureProgramsSelectionProposesACategory) {
    MakeAndShow();
    SetCount(2);
    D()->ConfigStringGridCellClick(nullptr, 1, 2);
    ASSERT_TRUE(D()->UpdateButton->Enabled());
    D()->SetCategoryFromSelection(500, 2.0);
    // A new category for Add: Update cannot put it over the category selected before.
    EXPECT_EQ(D()->SelectedRow, 0);
    EXPECT_FALSE(D()->UpdateButton->Enabled());
    EXPECT_EQ(D()->MinDurationEdit->Value(), 375);
    EXPECT_EQ(D()->MaxDurationEdit->Value(), 625);
    EXPECT_EQ(D()->MinCurrentEdit->Value(), 1.5L);
    EXPECT_EQ(D()->MaxCurrentEdit->Value(), 2.5L);
    EXPECT_EQ(D()->DescriptionEdit->Text(), "New Event");
    EXPECT_TRUE(D()->LogEventCB->Checked());
    EXPECT_FALSE(D()->IsModified());
}

// The window's configuration read (the first status update after a connection) replaces the
// images: the dialog shows what was read, so a Write sends the device's own categories, not the
// edits shown before, which the user agreed to discard.
TEST_F(TestConfigTest, AConfigurationReadByTheWindowIsWhatTheDialogShows) {
    MakeAndShow();
    Config().num_event_types = 1;
    std::strcpy(w->Device->GetData()->mt305.Image().description[0], "Local");
    D()->RefreshFromTables();
    D()->SetModified(true);
    ASSERT_EQ(Row(1)[1], "Local");

    // Connecting reads the device's configuration once the user agrees to discard the edits.
    dialogs.answers.push_back(IDOK);
    ConnectUsb();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const TestDescriptions& read = w->Device->GetData()->mt305.Image();
    ASSERT_NE(ReadFixedText(read.description[0]), "Local");
    EXPECT_EQ(Row(1)[1], QString::fromStdString(ReadFixedText(read.description[0])));
    EXPECT_EQ(D()->NumCategoriesEdit->Text(), QString::number(Config().num_event_types));
    EXPECT_FALSE(D()->IsModified());  // the edits are gone
}

// A read or a load replaces the images: a category editor whose row is still a category shows what
// it holds now, so that Update never writes the values shown before over it; one whose row is gone
// is cleared. Opening the dialog again starts with no category selected.
TEST_F(TestConfigTest, AReadOrALoadShowsTheSelectedCategoryAnewOrClearsTheEditor) {
    ShowConnected();
    SetCount(2);
    const std::string two = dir.File("two.cfg");
    w->Device->SaveConfig(two, false);
    auto expectCleared = [&] {
        EXPECT_EQ(D()->SelectedRow, 0);
        EXPECT_EQ(D()->DescriptionEdit->Text(), "");
        EXPECT_FALSE(D()->UpdateButton->Enabled());
    };
    auto expectShown = [&](int row) {
        const EventCategory& c = Config().event[row - 1];
        EXPECT_EQ(D()->SelectedRow, row);
        EXPECT_EQ(D()->DescriptionEdit->Text(),
                  QString::fromStdString(ReadFixedText(Names().description[row - 1])));
        EXPECT_EQ(D()->MinCurrentEdit->Value(), c.min_current / 1000.0L);
        EXPECT_EQ(D()->MaxCurrentEdit->Value(), c.max_current / 1000.0L);
        EXPECT_EQ(D()->MinDurationEdit->Value(), c.min_time);
        EXPECT_EQ(D()->MaxDurationEdit->Value(), c.max_time);
        EXPECT_EQ(D()->LogEventCB->Checked(), c.log_event != 0);
        EXPECT_TRUE(D()->UpdateButton->Enabled());
    };

    // The dialog's Read: the device holds four categories.
    SetCount(6);
    InDialog([&] {
        ClickCell(D()->ConfigStringGrid, 1, 4);
        Enter(D()->DescriptionEdit, QStringLiteral("Edited"));
        Type(D()->MaxDurationEdit, QStringLiteral("777"));
        Click(D()->ReadButton);
        ASSERT_EQ(Config().num_event_types, 4);
        expectShown(4);
        // Update now stores the category as it was read.
        const std::vector<uint8_t> read304 = ConfigBytes();
        const std::vector<uint8_t> read305 = NameBytes();
        Click(D()->UpdateButton);
        EXPECT_EQ(ConfigBytes(), read304);
        EXPECT_EQ(NameBytes(), read305);

        SetCount(6);
        ClickCell(D()->ConfigStringGrid, 1, 5);
        dialogs.answers.push_back(IDOK);  // the Update before left an edit
        Click(D()->ReadButton);
        ASSERT_EQ(Config().num_event_types, 4);
        expectCleared();
    });
    ASSERT_EQ(dialogs.Texts(), QStringList{DropQuestion("read the device's configuration")});

    // File > Load Config of two categories: row 2 is shown as the file has it, row 3 is gone.
    for (const int row : {2, 3}) {
        SCOPED_TRACE(row);
        InDialog([&] {
            ClickCell(D()->ConfigStringGrid, 1, row);
            Enter(D()->DescriptionEdit, QStringLiteral("Edited"));
        });
        ASSERT_EQ(D()->SelectedRow, row);
        ExpectModal("TTestConfigDlg", [&](TForm*) {
            if (row == 2) {
                expectShown(2);
                EXPECT_EQ(D()->DescriptionEdit->Text(), "C2");
            } else {
                expectCleared();
            }
        });
        dialogs.fileAnswers.push_back(QString::fromStdString(two));
        ASSERT_TRUE(ClickMenu(w->LoadConfig1));
        EXPECT_TRUE(ModalsDone());
        EXPECT_EQ(Config().num_event_types, 2);
        SetCount(6);
    }

    // Config > Test opens with the editor cleared and nothing selected: Update is off.
    InDialog([&] { ClickCell(D()->ConfigStringGrid, 1, 1); });
    ASSERT_TRUE(D()->UpdateButton->Enabled());
    InDialog(expectCleared);
}

// Load Data replaces the images with the test's configuration once the user agreed to give up the
// edits: the dialog shows it, so a Write sends what it shows, not the edits shown before, and
// nothing is left unsaved.
TEST_F(TestConfigTest, ALoadedTestIsWhatTheDialogShows) {
    Kvan recorded;
    TestConfig& config = recorded.GetData()->mt304.Image();
    config.num_event_types = 1;
    config.current_threshold = 15000;
    config.current_threshold_low = 7600;  // quiescent 0.2 uA
    config.consumption_threshold = 250;
    config.event[0] = EventCategory{1, {}, 1000, 2000, 10, 20};
    WriteFixedText(recorded.GetData()->mt305.Image().description[0], "Loaded");
    const std::string file = dir.File("recorded.tst");
    recorded.SaveTestData(file, false);

    ShowConnected();
    SetCount(3);
    InDialog([&] {
        ClickCell(D()->ConfigStringGrid, 1, 3);
        Type(D()->CurrentThresholdEdit, QStringLiteral("30"));
    });
    ASSERT_TRUE(D()->IsModified());

    dialogs.fileAnswers.push_back(QString::fromStdString(file));
    dialogs.answers.push_back(IDOK);
    ASSERT_TRUE(ClickMenu(w->LoadData1));
    ASSERT_EQ(dialogs.Texts(), QStringList{DropQuestion("load data")});
    dialogs.Clear();
    EXPECT_EQ(D()->CurrentThresholdEdit->Text(), "15");
    EXPECT_EQ(D()->QuiescentCurrentEdit->Text(), "0.2");
    EXPECT_EQ(D()->ConsumptionThresholdEdit->Text(), "0.25");
    EXPECT_EQ(D()->NumCategoriesEdit->Text(), "1");
    EXPECT_EQ(Row(1)[1], "Loaded");
    EXPECT_EQ(Row(2)[1], "");
    EXPECT_EQ(D()->SelectedRow, 0);  // its category is gone
    EXPECT_FALSE(D()->IsModified());

    InDialog([&] { Click(D()->WriteButton); });
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    const auto* p304 = reinterpret_cast<const uint8_t*>(&config);
    const auto* p305 = reinterpret_cast<const uint8_t*>(&recorded.GetData()->mt305.Image());
    EXPECT_EQ(sim.device->TableBytes(kMT304), std::vector<uint8_t>(p304, p304 + sizeof(TestConfig)));
    EXPECT_EQ(sim.device->TableBytes(kMT305), std::vector<uint8_t>(p305, p305 + sizeof(TestDescriptions)));
}

// File > Load Config, File > Load Data and the dialog's Read replace the images. Over edits not yet
// saved each asks first: Cancel keeps the edits and their mark and reads nothing (no file, no
// device); OK replaces them and clears the mark. With nothing unsaved nothing is asked.
TEST_F(TestConfigTest, LoadsAndReadAskBeforeTheyReplaceUnsavedEdits) {
    const std::string cfg = dir.File("three.cfg");
    std::ofstream(cfg) << apptest::ConfigFileText(3, 3);
    KvanData file(nullptr);
    ASSERT_TRUE(LoadConfig(file, cfg));
    Kvan recorded;
    recorded.GetData()->mt304.Image().num_event_types = 1;
    recorded.GetData()->mt304.Image().current_threshold = 15000;
    WriteFixedText(recorded.GetData()->mt305.Image().test_description, "Recorded");
    const std::string tst = dir.File("recorded.tst");
    recorded.SaveTestData(tst, false);
    auto bytes = [](const TestConfig& config) {
        const auto* p = reinterpret_cast<const uint8_t*>(&config);
        return std::vector<uint8_t>(p, p + sizeof(TestConfig));
    };
    ShowConnected();
    const struct {
        const char* name;
        std::function<void(bool replaces)> run;
        const char* action;
        std::function<std::vector<uint8_t>()> replacement;  // what the command puts into the images
    } commands[] = {
        {"File > Load Config",
         [&](bool replaces) {
             if (replaces)
                 ExpectModal("TTestConfigDlg", [](TForm*) {});
             dialogs.fileAnswers.push_back(QString::fromStdString(cfg));
             ASSERT_TRUE(ClickMenu(w->LoadConfig1));
             EXPECT_TRUE(ModalsDone());
         },
         "load the configuration file", [&] { return bytes(file.mt304.Image()); }},
        {"File > Load Data",
         [&](bool) {
             dialogs.fileAnswers.push_back(QString::fromStdString(tst));
             ASSERT_TRUE(ClickMenu(w->LoadData1));
         },
         "load data", [&] { return bytes(recorded.GetData()->mt304.Image()); }},
        {"Read", [&](bool) { InDialog([&] { Click(D()->ReadButton); }); }, "read the device's configuration",
         [&] { return sim.device->TableBytes(kMT304); }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        InDialog([&] {
            Type(D()->TestDescriptionEdit, QStringLiteral("Edited"));
            Type(D()->FilterEdit, QStringLiteral("77"));
        });
        ASSERT_TRUE(D()->IsModified());
        const std::vector<uint8_t> edited = ConfigBytes();
        const std::vector<uint8_t> editedNames = NameBytes();
        const TestStatus status = w->Device->GetData()->mt302.Image();
        dialogs.Clear();
        sim.device->ClearTrace();

        dialogs.answers.push_back(IDCANCEL);
        c.run(false);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Unsaved Changes");
        EXPECT_EQ(dialogs.boxes[0].text, DropQuestion(c.action));
        EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
        EXPECT_TRUE(sim.Requests().empty());
        EXPECT_EQ(ConfigBytes(), edited);
        EXPECT_EQ(NameBytes(), editedNames);
        EXPECT_EQ(std::memcmp(&status, &w->Device->GetData()->mt302.Image(), sizeof(status)), 0);
        EXPECT_EQ(D()->TestDescriptionEdit->Text(), "Edited");
        EXPECT_EQ(D()->FilterEdit->Text(), "77");
        EXPECT_TRUE(D()->IsModified());

        dialogs.Clear();
        dialogs.answers.push_back(IDOK);
        c.run(true);
        EXPECT_EQ(dialogs.Texts(), QStringList{DropQuestion(c.action)});
        EXPECT_EQ(ConfigBytes(), c.replacement());
        EXPECT_NE(D()->TestDescriptionEdit->Text(), "Edited");
        EXPECT_FALSE(D()->IsModified());

        dialogs.Clear();
        c.run(true);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_FALSE(D()->IsModified());
    }
}

}  // namespace
