// The test configuration editor on a facade without a device: what the fields store in the images
// and show of them, the category editor, configuration files, and the capture program's switches
// against the in-process simulated device.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "appcommon/config_editor.h"
#include "config_file_text.h"
#include "device/kvan_data.h"
#include "kvan/config_file.h"
#include "kvan/kvan.h"
#include "scripted_dialogs.h"
#include "support/comma_locale.h"
#include "support/interface_sim.h"
#include "support/temp_dir.h"

namespace {

using kyapp::ConfigEditor;

// The main program's switches with folders held by the test.
kyapp::ConfigEditorOptions MainOptions(QString* configDir, QString* resultsDir) {
    kyapp::ConfigEditorOptions options;
    options.configDir = [configDir] { return *configDir; };
    options.setConfigDir = [configDir](const QString& dir) { *configDir = dir; };
    options.resultsDir = [resultsDir] { return *resultsDir; };
    options.setResultsDir = [resultsDir](const QString& dir) { *resultsDir = dir; };
    return options;
}

// The question over unsaved edits with the default words.
const char kLoadQuestion[] = "You have unsaved changes.  Do you want to discard and load the config file?";

// What both programs' engines write into the facade before the editor is made.
void HoldStartConfiguration(Kvan& kvan) {
    SetStreamingStartConfiguration(kvan.GetData()->mt304.Image());
}

class ConfigEditorTest : public ::testing::Test {
protected:
    TestConfig& Config() { return kvan.GetData()->mt304.Image(); }
    TestDescriptions& Names() { return kvan.GetData()->mt305.Image(); }
    const ConfigEditor::Form& F() const { return editor->GetForm(); }
    QString Cell(int row, int column) const {
        return editor->Model()->data(editor->Model()->index(row, column)).toString();
    }
    QStringList Messages() const { return dialogs.MessageTexts(); }

    // Types into a field as a user does, so that the edit is stored.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // A user edit that leaves the texts as they are: every general field is stored as it stands.
    void Touch() {
        QTest::keyClick(F().testDescriptionLineEdit, Qt::Key_X);
        QTest::keyClick(F().testDescriptionLineEdit, Qt::Key_Backspace);
    }

    // Fills the category editor and presses the button.
    void Category(const QString& name, const char* minCharge, const char* maxCharge, const char* minTime,
                  const char* maxTime, bool log, QPushButton* button) {
        F().catDescriptionLineEdit->setText(name);
        F().minCurrentLineEdit->setText(minCharge);
        F().maxCurrentLineEdit->setText(maxCharge);
        F().minDurationLineEdit->setText(minTime);
        F().maxDurationLineEdit->setText(maxTime);
        F().logEventCheckBox->setChecked(log);
        button->click();
    }
    void Add(const QString& name, const char* minCharge = "1", const char* maxCharge = "2",
             const char* minTime = "10", const char* maxTime = "20", bool log = true) {
        Category(name, minCharge, maxCharge, minTime, maxTime, log, F().addPushButton);
    }

    void Select(int row) { F().tableView->setCurrentIndex(editor->Model()->index(row, 0)); }
    QModelIndex Row(int row) const { return editor->Model()->index(row, 0); }

    TempDir dir;
    ScriptedDialogs dialogs;
    Kvan kvan;
    QString configDir = QStringLiteral("/start");
    QString resultsDir;
    std::unique_ptr<ConfigEditor> editor =
        std::make_unique<ConfigEditor>(&kvan, MainOptions(&configDir, &resultsDir), nullptr);
};

// The fields show what the images hold from the start, never texts of their own, and showing it
// loads nothing. An edit of another field then stores the numbers shown, which are the ones held.
TEST_F(ConfigEditorTest, StartsShowingWhatTheImagesHoldAndLeavesThemAlone) {
    HoldStartConfiguration(kvan);
    const TestConfig held = Config();
    ConfigEditor started(&kvan, MainOptions(&configDir, &resultsDir), nullptr);
    const ConfigEditor::Form& form = started.GetForm();
    EXPECT_EQ(form.summaryLogPeriodLineEdit->text(), "0");
    EXPECT_EQ(form.quiescentCurrentLineEdit->text(), "1");
    EXPECT_EQ(form.filterTimeLineEdit->text(), "20");
    EXPECT_EQ(form.eventCurrentThresholdLineEdit->text(), "20");
    EXPECT_EQ(form.eventConsumptionThresholdLineEdit->text(), "0.1");
    EXPECT_EQ(form.numEventCategoriesLineEdit->text(), "0");
    EXPECT_EQ(std::memcmp(&held, &Config(), sizeof(held)), 0);
    EXPECT_FALSE(kvan.IsConfigLoaded());
    EXPECT_FALSE(started.HasUnsavedChanges());
    QTest::keyClicks(form.testDescriptionLineEdit, "Night run");
    EXPECT_EQ(Config().current_threshold, held.current_threshold);
    EXPECT_EQ(Config().current_threshold_low, held.current_threshold_low);
    EXPECT_EQ(Config().consumption_threshold, held.consumption_threshold);
    EXPECT_EQ(Config().filter_time, held.filter_time);
    EXPECT_EQ(Config().summary_period, held.summary_period);

    // The fixture's editor over a facade that holds nothing yet.
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "0");
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "0");
    EXPECT_FALSE(F().numEventCategoriesLineEdit->isEnabled());
    EXPECT_EQ(F().minCurrentLineEdit->text(), "");
    EXPECT_TRUE(F().addPushButton->isEnabled());
    EXPECT_FALSE(F().updatePushButton->isEnabled());
    EXPECT_FALSE(F().writePushButton->isEnabled());
    EXPECT_FALSE(F().readPushButton->isEnabled());
    EXPECT_FALSE(editor->HasUnsavedChanges());

    auto* model = editor->Model();
    EXPECT_EQ(model->rowCount(), 16);
    EXPECT_EQ(model->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers.join('|'), "Description|Min Energy|Max Energy|Min Time|Max Time|Log Entry?");
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), "0");
    EXPECT_EQ(model->headerData(15, Qt::Vertical).toString(), "15");
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_EQ(Cell(0, 0), "");
}

// What a user edit of the general fields stores, and what the fields show of it afterwards.
TEST_F(ConfigEditorTest, GeneralEditStoresEveryFieldInDeviceUnits) {
    const struct {
        const char* quiescent;
        const char* threshold;
        const char* consumption;
        int32_t currentThreshold;
        int32_t lowThreshold;
        uint32_t consumptionThreshold;
        const char* shownQuiescent;
    } cases[] = {
        {"0.3", "0.6", "0.1", 600, 450, 100, "0.3"},        // the midpoint of the nA values: 450 exactly
        {"9.999", "10", "0.1", 10000, 9999, 100, "9.998"},  // rounded down, below the threshold
        {"0.1", "20", "0.1", 20000, 10050, 100, "0.1"},
        {"0.001", "1.001", "2.5", 1001, 501, 2500, "0.001"},
        {"0.002", "20", "1000000", 20000, 10001, 1000000000, "0.002"},
        {"", "", "", 20000, 10001, 1000000000, "0.002"},  // empty fields store nothing: as before
    };
    for (const auto& c : cases) {
        F().quiescentCurrentLineEdit->setText(c.quiescent);
        F().eventConsumptionThresholdLineEdit->setText(c.consumption);
        F().eventCurrentThresholdLineEdit->setText(c.threshold);
        Touch();
        EXPECT_EQ(Config().current_threshold, c.currentThreshold) << c.threshold;
        EXPECT_EQ(Config().current_threshold_low, c.lowThreshold) << c.quiescent << " " << c.threshold;
        EXPECT_EQ(Config().consumption_threshold, c.consumptionThreshold) << c.consumption;
        editor->RefreshFromTables();
        EXPECT_EQ(F().quiescentCurrentLineEdit->text(), c.shownQuiescent) << c.quiescent;
    }
}

TEST_F(ConfigEditorTest, EditingOneFieldStoresThemAllAndMarksTheEdit) {
    Config().start_hold = 7;
    Config().noise_floor = 4000;
    std::memset(Names().test_description, 'x', sizeof(Names().test_description));
    F().testDescriptionLineEdit->setText("Night run");
    F().summaryLogPeriodLineEdit->setText("60");
    F().quiescentCurrentLineEdit->setText("0.1");
    F().eventCurrentThresholdLineEdit->setText("20");
    F().eventConsumptionThresholdLineEdit->setText("0.1");
    F().filterTimeLineEdit->setText("");
    Type(F().filterTimeLineEdit, "75");
    EXPECT_EQ(Config().filter_time, 75u);
    EXPECT_EQ(Config().summary_period, 60);
    EXPECT_EQ(Config().current_threshold, 20000);
    EXPECT_EQ(Config().current_threshold_low, 10050);
    EXPECT_EQ(Config().consumption_threshold, 100u);
    EXPECT_EQ(Config().start_hold, 3u);
    EXPECT_EQ(Config().noise_floor, 1000u);
    EXPECT_STREQ(Names().test_description, "Night run");
    EXPECT_EQ(Names().test_description[10], 'x');  // the bytes after the NUL stay as they were
    EXPECT_TRUE(editor->HasUnsavedChanges());
    EXPECT_TRUE(kvan.IsConfigLoaded());

    // A description whose UTF-8 form is longer than its field is cut at a character boundary.
    F().testDescriptionLineEdit->setMaxLength(100);
    F().testDescriptionLineEdit->setText(QString(40, QChar(0x00e9)));  // 80 bytes
    Touch();
    EXPECT_EQ(strnlen(Names().test_description, 64), 62u);
    EXPECT_EQ(QString::fromUtf8(Names().test_description), QString(31, QChar(0x00e9)));
}

TEST_F(ConfigEditorTest, RefreshShowsTheImages) {
    Config().num_event_types = 2;
    Config().summary_period = 3600;
    Config().filter_time = 100;
    Config().current_threshold = 1234567;
    Config().current_threshold_low = 617284;
    Config().consumption_threshold = 1;
    std::memcpy(Names().test_description, "Bench", 6);
    Config().event[1] = EventCategory{1, {}, 1500, 2500000, 1500, 3000000};
    std::memcpy(Names().description[1], "Radio", 6);
    editor->RefreshFromTables();
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "2");
    EXPECT_EQ(F().testDescriptionLineEdit->text(), "Bench");
    EXPECT_EQ(F().summaryLogPeriodLineEdit->text(), "3600");
    EXPECT_EQ(F().filterTimeLineEdit->text(), "100");
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "1234.57");  // six significant digits
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "0.001");
    EXPECT_EQ(F().eventConsumptionThresholdLineEdit->text(), "0.001");
    EXPECT_EQ(Cell(1, 0), "Radio");
    EXPECT_EQ(Cell(1, 1), "1.500 uA*sec");
    EXPECT_EQ(Cell(1, 2), "2.500 mA*sec");
    EXPECT_EQ(Cell(1, 3), "1.500 msec");
    EXPECT_EQ(Cell(1, 4), "3.000 sec");
    EXPECT_EQ(Cell(1, 5), "Yes");
    EXPECT_EQ(Cell(0, 5), "No");
    // Durations of 2^31 us and more are read unsigned.
    Config().event[0].min_time = 3000000000u;
    Config().event[0].max_time = UINT32_MAX;
    EXPECT_EQ(Cell(0, 3), "3000.000 sec");
    EXPECT_EQ(Cell(0, 4), "4294.967 sec");
    EXPECT_EQ(Cell(2, 0), "");
    EXPECT_TRUE(kvan.IsConfigLoaded());
    EXPECT_FALSE(editor->HasUnsavedChanges());

    Select(1);
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "Radio");
    EXPECT_EQ(F().minCurrentLineEdit->text(), "1.5");
    EXPECT_EQ(F().maxCurrentLineEdit->text(), "2500");
    EXPECT_EQ(F().minDurationLineEdit->text(), "1500");
    EXPECT_EQ(F().maxDurationLineEdit->text(), "3000000");
    EXPECT_TRUE(F().logEventCheckBox->isChecked());
    EXPECT_TRUE(F().updatePushButton->isEnabled());

    // An empty row clears the editor, disables Update and keeps no selection; Add stays.
    Select(5);
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "");
    EXPECT_EQ(F().maxDurationLineEdit->text(), "0");
    EXPECT_FALSE(F().logEventCheckBox->isChecked());
    EXPECT_FALSE(F().updatePushButton->isEnabled());
    EXPECT_TRUE(F().addPushButton->isEnabled());
    EXPECT_FALSE(F().tableView->selectionModel()->hasSelection());
    // ... and the row chosen before can be chosen again.
    Select(1);
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "Radio");
}

TEST_F(ConfigEditorTest, AddStoresTheCategoryAndShowsIt) {
    Add("Wake-up", "1.001", "4000000", "0", "1000000000", true);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_EQ(Config().num_event_types, 1);
    EXPECT_EQ(Config().event[0].min_current, 1001u);  // rounded, not truncated
    EXPECT_EQ(Config().event[0].max_current, 4000000000u);
    EXPECT_EQ(Config().event[0].min_time, 0u);
    EXPECT_EQ(Config().event[0].max_time, 1000000000u);
    EXPECT_EQ(Config().event[0].log_event, 1);
    EXPECT_STREQ(Names().description[0], "Wake-up");
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "1");
    EXPECT_EQ(F().tableView->currentIndex().row(), 0);
    EXPECT_TRUE(F().updatePushButton->isEnabled());
    EXPECT_TRUE(editor->HasUnsavedChanges());

    Category("Sensor", "3", "4", "5", "6", false, F().updatePushButton);
    EXPECT_EQ(Config().num_event_types, 1);
    EXPECT_EQ(Config().event[0].min_current, 3000u);
    EXPECT_EQ(Config().event[0].log_event, 0);
    EXPECT_STREQ(Names().description[0], "Sensor");
    EXPECT_EQ(Cell(0, 0), "Sensor");
}

// The fields show six significant digits; a number the user leaves as it is shown keeps its value.
TEST_F(ConfigEditorTest, UntouchedNumbersKeepTheirStoredValuesExactly) {
    Config().num_event_types = 1;
    Config().event[0] = EventCategory{1, {}, 1234567, 1234568, 10, 20};
    std::memcpy(Names().description[0], "Radio", 6);
    Config().current_threshold = 1234567;
    Config().current_threshold_low = 1234001;  // quiescent 1233435 nA
    Config().consumption_threshold = 7654321;
    editor->RefreshFromTables();
    Select(0);
    ASSERT_EQ(F().minCurrentLineEdit->text(), "1234.57");
    ASSERT_EQ(F().maxCurrentLineEdit->text(), "1234.57");

    Type(F().catDescriptionLineEdit, "Radio 2");
    F().updatePushButton->click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_STREQ(Names().description[0], "Radio 2");
    EXPECT_EQ(Config().event[0].min_current, 1234567u);
    EXPECT_EQ(Config().event[0].max_current, 1234568u);
    // A number typed anew is taken as typed; the other one keeps its value.
    Type(F().maxCurrentLineEdit, "2000");
    F().updatePushButton->click();
    EXPECT_EQ(Config().event[0].min_current, 1234567u);
    EXPECT_EQ(Config().event[0].max_current, 2000000u);
    Type(F().maxCurrentLineEdit, "1234.57");
    F().updatePushButton->click();
    EXPECT_EQ(Config().event[0].max_current, 1234570u);

    Type(F().testDescriptionLineEdit, "Bench");
    EXPECT_EQ(Config().current_threshold, 1234567);
    EXPECT_EQ(Config().current_threshold_low, 1234001);
    EXPECT_EQ(Config().consumption_threshold, 7654321u);
    Type(F().eventCurrentThresholdLineEdit, "2000");
    EXPECT_EQ(Config().current_threshold, 2000000);
    EXPECT_EQ(Config().current_threshold_low, (1233435 + 2000000) / 2);
}

TEST_F(ConfigEditorTest, WrongCategoriesAreRefusedWithTheirMessageAndChangeNothing) {
    const struct {
        const char* name;
        const char* minCharge;
        const char* maxCharge;
        const char* minTime;
        const char* maxTime;
        const char* message;
    } cases[] = {
        {"A", "2", "2", "1", "2", "Invalid Parameters.  Min Values must be less than max."},
        {"A", "2", "2", "5", "5", "Invalid Parameters.  Min Values must be less than max."},  // shown once
        {"A", "1", "2", "5", "5", "Invalid Parameters.  Min Values must be less than max."},
        {"A", "1", "2", "5", "", "Invalid Parameters.  Min Values must be less than max."},  // empty is 0
        {"A", "", "", "1", "2",
         "Invalid Parameters.  Min Current must be a number from 0.001 to 4000000 uA*sec."},
        {"", "1", "2", "1", "2", "Description field cannot be empty."},
    };
    const TestConfig before = Config();
    for (const auto& c : cases) {
        dialogs.Clear();
        Category(c.name, c.minCharge, c.maxCharge, c.minTime, c.maxTime, true, F().addPushButton);
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.minCharge << " " << c.maxTime;
        EXPECT_EQ(dialogs.messages[0].title, "Error");
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::NoIcon);
    }
    EXPECT_EQ(std::memcmp(&before, &Config(), sizeof(before)), 0);
    EXPECT_FALSE(editor->HasUnsavedChanges());
}

TEST_F(ConfigEditorTest, TheSeventeenthAddIsRefused) {
    for (int i = 0; i < 16; ++i)
        Add(QStringLiteral("C%1").arg(i));
    ASSERT_EQ(Config().num_event_types, 16);
    EXPECT_TRUE(Messages().isEmpty());
    const TestConfig before = Config();
    Add("C16");
    EXPECT_EQ(Messages(), QStringList{"Maximum events already added."});
    EXPECT_EQ(std::memcmp(&before, &Config(), sizeof(before)), 0);
    EXPECT_EQ(Cell(15, 0), "C15");
}

TEST_F(ConfigEditorTest, RemoveAndMoveUp) {
    for (const char* name : {"A", "B", "C"})
        Add(name);
    editor->MoveCategoryUp(Row(0));  // nothing above row 0
    editor->MoveCategoryUp(Row(3));  // an empty row
    EXPECT_EQ(QStringList({Cell(0, 0), Cell(1, 0), Cell(2, 0)}).join(""), "ABC");
    Config().event[2].min_time = 77;
    editor->MoveCategoryUp(Row(2));
    EXPECT_EQ(QStringList({Cell(0, 0), Cell(1, 0), Cell(2, 0)}).join(""), "ACB");
    EXPECT_EQ(Config().event[1].min_time, 77u);  // the entry moves with its name
    EXPECT_EQ(F().tableView->currentIndex().row(), 1);
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "C");

    editor->RemoveCategory(Row(5));  // an empty row: nothing
    editor->RemoveCategory(Row(0));
    EXPECT_EQ(Config().num_event_types, 2);
    EXPECT_EQ(QStringList({Cell(0, 0), Cell(1, 0), Cell(2, 0)}).join("|"), "C|B|");
    EXPECT_EQ(Config().event[2].max_time, 0u);  // the vacated slot is zero
    EXPECT_EQ(Names().description[2][0], 0);
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "");
    EXPECT_FALSE(F().updatePushButton->isEnabled());
    editor->RemoveCategory(Row(0));
    editor->RemoveCategory(Row(0));
    EXPECT_EQ(Config().num_event_types, 0);
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "0");
    const EventCategory zero{};
    EXPECT_EQ(std::memcmp(&Config().event[0], &zero, sizeof(zero)), 0);
}

// Images replaced by a read or a load: the category editor shows its row as the images now hold
// it (its Update must not write the values from before back over them), or is cleared when the
// row is no longer a category (its Update would do nothing). Without a row, what the user typed
// for an Add stays.
TEST_F(ConfigEditorTest, ARefreshShowsTheEditorsRowAsTheImagesNowHoldIt) {
    for (const char* name : {"A", "B", "C"})
        Add(name);
    Select(1);
    Type(F().catDescriptionLineEdit, "B edited");
    Config().event[1] = EventCategory{0, {}, 1234567, 2000000, 300, 400};
    WriteFixedText(Names().description[1], "Loaded");
    editor->RefreshFromTables();
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "Loaded");
    EXPECT_EQ(F().minCurrentLineEdit->text(), "1234.57");
    EXPECT_EQ(F().maxCurrentLineEdit->text(), "2000");
    EXPECT_EQ(F().minDurationLineEdit->text(), "300");
    EXPECT_EQ(F().maxDurationLineEdit->text(), "400");
    EXPECT_FALSE(F().logEventCheckBox->isChecked());
    ASSERT_TRUE(F().updatePushButton->isEnabled());
    const TestConfig loaded = Config();
    const TestDescriptions names = Names();
    F().updatePushButton->click();
    EXPECT_EQ(std::memcmp(&loaded, &Config(), sizeof(loaded)), 0);
    EXPECT_EQ(std::memcmp(&names, &Names(), sizeof(names)), 0);

    Config().num_event_types = 1;
    editor->RefreshFromTables();
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "");
    EXPECT_EQ(F().minCurrentLineEdit->text(), "");
    EXPECT_FALSE(F().updatePushButton->isEnabled());
    EXPECT_FALSE(F().tableView->selectionModel()->hasSelection());
    EXPECT_TRUE(editor->HasUnsavedChanges());  // the refresh leaves the mark alone

    Type(F().catDescriptionLineEdit, "New");
    editor->RefreshFromTables();
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "New");
}

// The table's context menu acts on the row under the click; on an empty row it does nothing.
TEST_F(ConfigEditorTest, ContextMenuRemovesOrMovesTheRowUnderTheClick) {
    for (const char* name : {"A", "B"})
        Add(name);
    editor->resize(900, 700);
    editor->show();
    QString chosen;
    QStringList offered;
    editor->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        offered.clear();
        for (QAction* action : menu.actions())
            offered << action->text();
        for (QAction* action : menu.actions())
            if (action->text() == chosen)
                return action;
        return nullptr;
    });
    auto clickRow = [&](int row, const QString& action) {
        chosen = action;
        QTableView* view = F().tableView;
        const QRect cell = view->visualRect(editor->Model()->index(row, 0));
        emit view->customContextMenuRequested(cell.center());
    };
    clickRow(1, "Move Up");
    EXPECT_EQ(offered, (QStringList{"Remove Category", "Move Up"}));
    EXPECT_EQ(Cell(0, 0) + Cell(1, 0), "BA");
    clickRow(4, "Remove Category");
    EXPECT_EQ(Config().num_event_types, 2);
    clickRow(0, QString());  // menu closed without a choice
    EXPECT_EQ(Config().num_event_types, 2);
    clickRow(0, "Remove Category");
    EXPECT_EQ(Config().num_event_types, 1);
    EXPECT_EQ(Cell(0, 0), "A");
}

// A count above 16 from a device or a file never indexes beyond the 16 slots.
TEST_F(ConfigEditorTest, ACountAboveSixteenIsUsedAsSixteen) {
    Config().num_event_types = 200;
    for (int k = 0; k < 16; ++k)
        Names().description[k][0] = static_cast<char>('a' + k);
    editor->RefreshFromTables();
    EXPECT_EQ(Cell(15, 0), "p");
    Add("more");
    EXPECT_EQ(Messages(), QStringList{"Maximum events already added."});
    EXPECT_EQ(Config().num_event_types, 200);
    editor->MoveCategoryUp(Row(15));
    EXPECT_EQ(Cell(14, 0), "p");
    editor->RemoveCategory(Row(15));
    EXPECT_EQ(Config().num_event_types, 15);
    EXPECT_EQ(Cell(15, 0), "");
}

TEST_F(ConfigEditorTest, EventPrefillIsWithinTheFieldsAndStoresNothing) {
    const struct {
        int duration;
        double charge;
        const char* minCharge;
        const char* maxCharge;
        const char* minTime;
        const char* maxTime;
    } cases[] = {
        {2000, 4.0, "3.000", "5.000", "1500", "2500"},
        {1001, 0.0041, "0.003", "0.005", "750", "1251"},
        {-5, -1.0, "0.001", "0.001", "0", "0"},
        {2147483647, 1e9, "4000000.000", "4000000.000", "1000000000", "1000000000"},
        {10, std::nan(""), "0.001", "0.001", "7", "12"},
    };
    Add("A");
    const TestConfig before = Config();
    for (const auto& c : cases) {
        editor->AddCategoryFromEvent(c.duration, c.charge);
        EXPECT_EQ(F().catDescriptionLineEdit->text(), "New Event");
        EXPECT_EQ(F().minCurrentLineEdit->text(), c.minCharge) << c.charge;
        EXPECT_EQ(F().maxCurrentLineEdit->text(), c.maxCharge) << c.charge;
        EXPECT_EQ(F().minDurationLineEdit->text(), c.minTime) << c.duration;
        EXPECT_EQ(F().maxDurationLineEdit->text(), c.maxTime) << c.duration;
        EXPECT_TRUE(F().logEventCheckBox->isChecked());
        EXPECT_FALSE(F().updatePushButton->isEnabled());
        EXPECT_FALSE(F().tableView->selectionModel()->hasSelection());
    }
    EXPECT_EQ(std::memcmp(&before, &Config(), sizeof(before)), 0);
    editor->AddCategoryFromEvent(2000, 4.0);
    F().addPushButton->click();
    EXPECT_EQ(Config().num_event_types, 2);
    EXPECT_EQ(Config().event[1].min_current, 3000u);
    EXPECT_EQ(Config().event[1].max_time, 2500u);
}

TEST_F(ConfigEditorTest, SavedFileLoadsBackEqual) {
    Add("Radio", "1.5", "2500", "100", "3000000", true);
    Add("Flash", "0.001", "7", "0", "5", false);
    F().testDescriptionLineEdit->setText("Bench \u00e9");
    Type(F().summaryLogPeriodLineEdit, "60");
    const QString results = QString::fromStdString(dir.Path());
    kvan.SetTestDirectory(dir.Path());
    const std::string path = dir.File("night.cfg");
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    F().saveButton->click();
    ASSERT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_FALSE(editor->HasUnsavedChanges());
    ASSERT_EQ(dialogs.files.size(), 1u);
    EXPECT_EQ(dialogs.files[0].kind, kyapp::FileDialogKind::Save);
    EXPECT_EQ(dialogs.files[0].caption, "Save Config");
    EXPECT_EQ(dialogs.files[0].directory, "/start");
    EXPECT_EQ(dialogs.files[0].filter, "Config Files (*.cfg)");
    EXPECT_EQ(configDir, results);

    const TestConfig saved = Config();
    const TestDescriptions savedNames = Names();
    kvan.GetData()->mt304.Clear();
    kvan.GetData()->mt305.Clear();
    kvan.SetTestDirectory("");
    editor->RefreshFromTables();
    Type(F().filterTimeLineEdit, "9");
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    dialogs.messageAnswers = {QMessageBox::Yes};  // the typed filter time goes
    F().loadButton->click();
    EXPECT_FALSE(editor->HasUnsavedChanges());
    EXPECT_EQ(std::memcmp(&saved, &Config(), sizeof(saved)), 0);
    EXPECT_STREQ(Names().test_description, savedNames.test_description);
    EXPECT_STREQ(Names().description[1], "Flash");
    EXPECT_EQ(F().testDescriptionLineEdit->text(), "Bench \u00e9");
    EXPECT_EQ(Cell(0, 0), "Radio");
    // The file's results folder becomes the facade's, but not the settings' "Results Dir".
    EXPECT_EQ(F().resultsFolderEdit->text(), results);
    EXPECT_EQ(kvan.GetTestDirectory(), dir.Path());
    EXPECT_EQ(resultsDir, "");
}

TEST_F(ConfigEditorTest, FileDialogsAndFailures) {
    // Cancelled: nothing moves.
    F().loadButton->click();
    F().saveButton->click();
    EXPECT_EQ(configDir, "/start");

    // A file that does not load says so and changes nothing, "Config Dir" included, also once the
    // user agreed to give up the edits.
    Type(F().filterTimeLineEdit, "9");
    dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("missing.cfg")));
    dialogs.messageAnswers = {QMessageBox::Yes};
    F().loadButton->click();
    EXPECT_EQ(configDir, "/start");
    EXPECT_EQ(F().filterTimeLineEdit->text(), "9");
    EXPECT_TRUE(editor->HasUnsavedChanges());
    EXPECT_EQ(Messages(), (QStringList{kLoadQuestion, "Error loading test configuration."}));

    // A save that fails says so, naming the file and the reason, and keeps the mark.
    dialogs.Clear();
    const std::string path = dir.File("no-such-folder/x.cfg");
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    F().saveButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text,
              QString::fromStdString("Could not create configuration file '" + path +
                                     "'. System Error: 2 (No such file or directory)"));
    EXPECT_TRUE(editor->HasUnsavedChanges());
    EXPECT_EQ(configDir, "/start");

    // The folder of a file that was saved is the one offered next.
    dialogs.Clear();
    dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("kept.cfg")));
    F().saveButton->click();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    EXPECT_EQ(configDir, QString::fromStdString(dir.Path()));
}

// A file that says more categories than it holds: the rows it does not describe are empty
// categories, never those shown before, and the sixth category held before does not stay hidden
// beyond the count.
TEST_F(ConfigEditorTest, AFileHoldingFewerCategoriesThanItsCountShowsEmptyOnes) {
    for (const char* name : {"A", "B", "C", "D", "E", "Old5"})
        Add(name);
    const std::string path = dir.File("five.cfg");
    std::ofstream(path) << apptest::ConfigFileText(5, 3);
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    dialogs.messageAnswers = {QMessageBox::Yes};  // the categories added go
    F().loadButton->click();
    ASSERT_EQ(Messages(), QStringList{kLoadQuestion});
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "5");
    EXPECT_EQ(Cell(2, 0), "File 3");
    for (int row : {3, 4}) {
        QStringList cells;
        for (int column = 0; column < 6; ++column)
            cells << Cell(row, column);
        EXPECT_EQ(cells, (QStringList{"", "0 nA*sec", "0 nA*sec", "0 usec", "0 usec", "No"})) << row;
    }
    EXPECT_EQ(kvan.GetData()->mt305.Image().description[5][0], 0);
    EXPECT_EQ(kvan.GetData()->mt304.Image().event[5].max_current, 0u);
}

TEST_F(ConfigEditorTest, ResultsFolderAndModes) {
    ASSERT_NE(F().resultsFolderEdit, nullptr);
    EXPECT_TRUE(F().resultsFolderEdit->isReadOnly());
    editor->show();
    editor->SetProcessingMode(false);
    EXPECT_FALSE(F().resultsFolderEdit->isVisible());
    EXPECT_TRUE(F().writePushButton->isVisible());
    editor->SetProcessingMode(true);
    EXPECT_TRUE(F().resultsFolderEdit->isVisible());
    EXPECT_TRUE(F().selectFolderButton->isVisible());
    EXPECT_FALSE(F().writePushButton->isVisible());
    EXPECT_FALSE(F().readPushButton->isVisible());
    EXPECT_FALSE(F().writePushButton->isEnabled());  // the mode does not enable

    F().selectFolderButton->click();  // cancelled
    EXPECT_EQ(resultsDir, "");
    const QString folder = QString::fromStdString(dir.Path());
    dialogs.fileAnswers.push_back(folder);
    F().selectFolderButton->click();
    ASSERT_EQ(dialogs.files.size(), 2u);
    EXPECT_EQ(dialogs.files[1].kind, kyapp::FileDialogKind::Folder);
    EXPECT_EQ(dialogs.files[1].caption, "Results Directory");
    EXPECT_EQ(F().resultsFolderEdit->text(), folder);
    EXPECT_EQ(resultsDir, folder);
    EXPECT_EQ(kvan.GetTestDirectory(), dir.Path());
    EXPECT_FALSE(editor->HasUnsavedChanges());

    // A new editor takes the facade's test directory from the settings.
    kvan.SetTestDirectory("");
    ConfigEditor another(&kvan, MainOptions(&configDir, &resultsDir), nullptr);
    EXPECT_EQ(another.GetForm().resultsFolderEdit->text(), folder);
    EXPECT_EQ(kvan.GetTestDirectory(), dir.Path());
}

// The category editor as both programs have it: the main program's Config page and the capture
// program's configuration dialog. A cleared charge field takes only what makes a number, and a
// charge that is not one is refused by the name of its field, never stored as 0.
enum class Program { Main, Capture };

class CategoryChargeTest : public ::testing::TestWithParam<Program> {
protected:
    static kyapp::ConfigEditorOptions CaptureOptions() {
        kyapp::ConfigEditorOptions options;
        options.context = "ConfigDialog";
        options.resultsFolder = false;
        options.configLoadedFlag = false;
        options.focusDescriptionOnPrefill = false;
        options.openLink = [] { return false; };
        return options;
    }
    const ConfigEditor::Form& F() const { return editor->GetForm(); }
    // Clears the editor as a user does: a category shown, then an empty row chosen.
    void ClearTheEditor() {
        F().tableView->setCurrentIndex(editor->Model()->index(0, 0));
        F().tableView->setCurrentIndex(editor->Model()->index(5, 0));
    }

    ScriptedDialogs dialogs;
    Kvan kvan;
    QString configDir;
    QString resultsDir;
    std::unique_ptr<ConfigEditor> editor = std::make_unique<ConfigEditor>(
        &kvan, GetParam() == Program::Main ? MainOptions(&configDir, &resultsDir) : CaptureOptions(),
        nullptr);
};

TEST_P(CategoryChargeTest, ClearedChargesTakeOnlyNumbersAndOthersAreRefusedByName) {
    TestConfig& config = kvan.GetData()->mt304.Image();
    config.num_event_types = 1;
    config.event[0] = EventCategory{1, {}, 1000, 2000, 10, 20};
    editor->RefreshFromTables();

    const struct {
        const char* keys;
        const char* shown;
    } typed[] = {
        {"x1,5", "15"},         // letters and commas are refused
        {"0.6", "0.6"},         // the leading 0 stays
        {".25", ".25"},         //
        {"1e5", "15"},          //
        {"-3", "-"},            //
        {"5000000", "500000"},  // above 4000000
    };
    for (const auto& t : typed) {
        for (QLineEdit* field : {F().minCurrentLineEdit, F().maxCurrentLineEdit}) {
            ClearTheEditor();
            ASSERT_EQ(field->text(), "");
            QTest::keyClicks(field, QString::fromLatin1(t.keys));
            EXPECT_EQ(field->text(), t.shown) << t.keys << " in " << field->objectName().toStdString();
        }
    }

    const char* const kMin =
        "Invalid Parameters.  Min Current must be a number from 0.001 to 4000000 uA*sec.";
    const char* const kMax =
        "Invalid Parameters.  Max Current must be a number from 0.001 to 4000000 uA*sec.";
    const struct {
        const char* minKeys;
        const char* maxKeys;
        const char* message;
    } refused[] = {
        {"", "2", kMin},      {"1", "", kMax},
        {"x", "2", kMin},                        // types nothing
        {"-", "2", kMin},     {"0", "2", kMin},  // below the field's range
        {"1", "0.000", kMax}, {"2", "1", "Invalid Parameters.  Min Values must be less than max."},
    };
    const TestConfig before = config;
    for (const auto& r : refused) {
        ClearTheEditor();
        dialogs.Clear();
        F().catDescriptionLineEdit->setText("B");
        F().minDurationLineEdit->setText("10");
        F().maxDurationLineEdit->setText("20");
        QTest::keyClicks(F().minCurrentLineEdit, QString::fromLatin1(r.minKeys));
        QTest::keyClicks(F().maxCurrentLineEdit, QString::fromLatin1(r.maxKeys));
        F().addPushButton->click();
        EXPECT_EQ(dialogs.MessageTexts(), QStringList{r.message}) << r.minKeys << " / " << r.maxKeys;
    }
    EXPECT_EQ(std::memcmp(&before, &config, sizeof(before)), 0);

    ClearTheEditor();
    F().catDescriptionLineEdit->setText("B");
    F().maxDurationLineEdit->setText("20");
    QTest::keyClicks(F().minCurrentLineEdit, "0.6");
    QTest::keyClicks(F().maxCurrentLineEdit, "1.2");
    dialogs.Clear();
    F().addPushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    ASSERT_EQ(config.num_event_types, 2);
    EXPECT_EQ(config.event[1].min_current, 600u);
    EXPECT_EQ(config.event[1].max_current, 1200u);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, CategoryChargeTest, ::testing::Values(Program::Main, Program::Capture),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return info.param == Program::Main ? "ConfigPage" : "CaptureConfigDialog";
                         });

// The editor of both programs over a configuration with one category, as a file or the device may
// hold it: a duration and a filter time beyond what their fields take.
class BothEditorsTest : public CategoryChargeTest {
protected:
    BothEditorsTest() {
        Config().num_event_types = 1;
        Config().event[0] = EventCategory{1, {}, 1000, 2000, 10, 3000000000u};
        std::memcpy(Names().description[0], "Radio", 6);
        Config().summary_period = 10;
        Config().filter_time = 5000;
        Config().current_threshold = 20000;
        Config().current_threshold_low = 10500;
        Config().consumption_threshold = 100;
        Config().start_hold = kDefaultStartHold;
        Config().noise_floor = kDefaultNoiseFloor;
        editor->RefreshFromTables();
        editor->SetConnected(true);
    }
    TestConfig& Config() { return kvan.GetData()->mt304.Image(); }
    TestDescriptions& Names() { return kvan.GetData()->mt305.Image(); }
    static void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    TempDir dir;
};

// A number typed beyond its field (which lets a number with as many digits as its top stand) is
// refused with a message naming the field and never stored as another value; a value the images
// hold beyond a field's range stays while it is shown.
TEST_P(BothEditorsTest, NumbersTypedBeyondTheirFieldAreRefusedNeverStoredAsOthers) {
    F().tableView->setCurrentIndex(editor->Model()->index(0, 0));
    ASSERT_EQ(F().maxDurationLineEdit->text(), "3000000000");
    Type(F().catDescriptionLineEdit, "Radio 2");
    F().updatePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(Config().event[0].max_time, 3000000000u);

    const char kMinTime[] = "Invalid Parameters.  Min Duration must be a number from 0 to 1000000000 uSec.";
    const char kMaxTime[] = "Invalid Parameters.  Max Duration must be a number from 0 to 1000000000 uSec.";
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* message;
    } categories[] = {
        {F().maxDurationLineEdit, "5000000000", kMaxTime},
        {F().maxDurationLineEdit, "1000000001", kMaxTime},
        {F().minDurationLineEdit, "9999999999", kMinTime},
    };
    const TestConfig before = Config();
    for (const auto& c : categories) {
        for (QPushButton* button : {F().updatePushButton, F().addPushButton}) {
            SCOPED_TRACE(std::string(c.typed) + " " + button->text().toStdString());
            F().tableView->setCurrentIndex(editor->Model()->index(0, 0));
            Type(c.edit, QString::fromLatin1(c.typed));
            ASSERT_EQ(c.edit->text(), c.typed);
            dialogs.Clear();
            button->click();
            EXPECT_EQ(dialogs.MessageTexts(), QStringList{QString::fromLatin1(c.message)});
            EXPECT_EQ(std::memcmp(&before, &Config(), sizeof(before)), 0);
        }
    }

    // A general number beyond its field is not stored, nor is one typed on the way to it (9999 of
    // 99999): the image keeps what it held. Neither the device nor a file gets the configuration
    // while the field shows it.
    const struct {
        QLineEdit* edit;
        const char* typed;
        uint32_t (*held)(const TestConfig&);
        uint32_t kept;
        const char* message;
    } general[] = {
        {F().summaryLogPeriodLineEdit, "99999",
         [](const TestConfig& c) -> uint32_t { return c.summary_period; }, 10,
         "Invalid Parameters.  Summary Log Period must be a number from 0 to 65535 sec."},
        {F().filterTimeLineEdit, "9999", [](const TestConfig& c) { return c.filter_time; }, 5000,
         "Invalid Parameters.  Filter Time must be a number from 0 to 1000 usec."},
    };
    const std::string path = dir.File("typed.cfg");
    for (const auto& g : general) {
        SCOPED_TRACE(g.typed);
        const QString shown = g.edit->text();
        Type(g.edit, QString::fromLatin1(g.typed));
        ASSERT_EQ(g.edit->text(), g.typed);
        EXPECT_EQ(g.held(Config()), g.kept);
        for (QPushButton* button : {F().writePushButton, F().saveButton}) {
            dialogs.Clear();
            dialogs.fileAnswers.push_back(QString::fromStdString(path));
            button->click();
            EXPECT_EQ(dialogs.MessageTexts(), QStringList{QString::fromLatin1(g.message)});
            EXPECT_TRUE(dialogs.files.empty());
            dialogs.fileAnswers.clear();
        }
        Type(g.edit, shown);
    }
    EXPECT_EQ(std::memcmp(&before, &Config(), sizeof(before)), 0);
    dialogs.Clear();
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    F().saveButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    KvanData saved(nullptr);
    ASSERT_TRUE(LoadConfig(saved, path));
    EXPECT_EQ(saved.mt304.Image().filter_time, 5000u);
    EXPECT_EQ(saved.mt304.Image().event[0].max_time, 3000000000u);
}

// A configuration file that cannot be read says so and changes nothing: not the images, not the
// fields, not the unsaved mark.
TEST_P(BothEditorsTest, AFileThatFailsToLoadSaysSoAndChangesNothing) {
    const std::string good = apptest::ConfigFileText(2, 2);
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"not XML", "num_event_types=2"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"above 1 MB", with("<testconfig>", "<testconfig><!--" + std::string(1 << 20, '-') + "-->")},
        {"count of 300", with(">2</num_event_types>", ">300</num_event_types>")},
        {"count of -1", with(">2</num_event_types>", ">-1</num_event_types>")},
        {"charge NaN", with(">1.000</min_current>", ">NaN</min_current>")},
        {"charge inf", with(">1.000</min_current>", ">inf</min_current>")},
        {"charge 1e300", with(">1.000</min_current>", ">1e300</min_current>")},
    };
    Type(F().testDescriptionLineEdit, "Edited");
    ASSERT_TRUE(editor->HasUnsavedChanges());
    const TestConfig before = Config();
    const TestDescriptions beforeNames = Names();
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.File("bad.cfg");
        std::ofstream(path, std::ios::trunc) << file.text;
        dialogs.Clear();
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        dialogs.messageAnswers = {QMessageBox::Yes};
        F().loadButton->click();
        EXPECT_EQ(dialogs.MessageTexts(), (QStringList{kLoadQuestion, "Error loading test configuration."}));
        EXPECT_EQ(std::memcmp(&before, &Config(), sizeof(before)), 0);
        EXPECT_EQ(std::memcmp(&beforeNames, &Names(), sizeof(beforeNames)), 0);
        EXPECT_EQ(F().testDescriptionLineEdit->text(), "Edited");
        EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "1");
        EXPECT_TRUE(editor->HasUnsavedChanges());
    }
    // The good file loads with no word but the question.
    std::ofstream(dir.File("good.cfg")) << good;
    dialogs.Clear();
    dialogs.fileAnswers.push_back(QString::fromStdString(dir.File("good.cfg")));
    dialogs.messageAnswers = {QMessageBox::Yes};
    F().loadButton->click();
    EXPECT_EQ(dialogs.MessageTexts(), QStringList{kLoadQuestion});
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "2");
}

// Under a locale that writes "0,5", a comma typed into a decimal field is its decimal mark, never
// dropped ("0,5" was stored as 5): the field shows and stores 0.5, and the file keeps the point.
TEST_P(BothEditorsTest, ACommaTypedUnderADecimalCommaLocaleIsTheDecimalMark) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    Type(F().eventConsumptionThresholdLineEdit, "0,5");
    Type(F().quiescentCurrentLineEdit, "1,25");
    EXPECT_EQ(F().eventConsumptionThresholdLineEdit->text(), "0.5");
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "1.25");
    EXPECT_EQ(Config().consumption_threshold, 500u);
    EXPECT_EQ(Config().current_threshold_low, (1250 + 20000) / 2);
    F().tableView->setCurrentIndex(editor->Model()->index(0, 0));
    Type(F().minCurrentLineEdit, "0,75");
    F().updatePushButton->click();
    EXPECT_EQ(Config().event[0].min_current, 750u);

    const std::string path = dir.File("comma.cfg");
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    F().saveButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<consumption_threshold>0.500</consumption_threshold>"), std::string::npos) << text;
    EXPECT_NE(text.find("<min_current>0.750</min_current>"), std::string::npos) << text;
    EXPECT_EQ(F().minCurrentLineEdit->text(), "0.75");  // shown after the update with the point
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, BothEditorsTest, ::testing::Values(Program::Main, Program::Capture),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             return info.param == Program::Main ? "ConfigPage" : "CaptureConfigDialog";
                         });

// The capture program's editor: no results folder, no configuration-loaded flag, and each transfer
// connects by itself.
class CaptureConfigEditorTest : public ::testing::Test {
protected:
    CaptureConfigEditorTest() {
        kvan.ConnectLink(std::make_unique<InterfaceSim>(device));
        HoldStartConfiguration(kvan);
        kyapp::ConfigEditorOptions options;
        options.context = "ConfigDialog";
        options.resultsFolder = false;
        options.configLoadedFlag = false;
        options.focusDescriptionOnPrefill = false;
        options.openLink = [this] {
            ++opens;
            if (!reachable)
                return false;
            kvan.GetProtocol()->Open();
            return kvan.GetProtocol()->IsConnected();
        };
        options.closeLink = [this] {
            ++closes;
            kvan.GetProtocol()->Close();
        };
        editor = std::make_unique<ConfigEditor>(&kvan, std::move(options), nullptr);
    }
    const ConfigEditor::Form& F() const { return editor->GetForm(); }

    std::shared_ptr<sim::SimDevice> device = std::make_shared<sim::SimDevice>();
    ScriptedDialogs dialogs;
    Kvan kvan;
    bool reachable = true;
    int opens = 0;
    int closes = 0;
    std::unique_ptr<ConfigEditor> editor;
};

TEST_F(CaptureConfigEditorTest, TransfersConnectThemselvesAndCloseAfterwards) {
    EXPECT_EQ(F().resultsFolderEdit, nullptr);
    EXPECT_TRUE(F().writePushButton->isEnabled());
    EXPECT_TRUE(F().readPushButton->isEnabled());

    QTest::keyClicks(F().filterTimeLineEdit, "0");  // "200"
    EXPECT_EQ(kvan.GetData()->mt304.Image().filter_time, 200u);
    EXPECT_FALSE(kvan.IsConfigLoaded());
    EXPECT_TRUE(editor->HasUnsavedChanges());

    reachable = false;
    dialogs.messageAnswers = {QMessageBox::Yes};  // give up the typed filter time
    F().readPushButton->click();
    EXPECT_EQ(dialogs.MessageTexts(),
              (QStringList{"You have unsaved changes.  Do you want to discard and read the device's config?",
                           "Error: Cannot connect to the device."}));
    EXPECT_TRUE(editor->HasUnsavedChanges());  // nothing was read
    EXPECT_EQ(F().filterTimeLineEdit->text(), "200");

    reachable = true;
    dialogs.Clear();
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_FALSE(editor->HasUnsavedChanges());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(kvan.GetProtocol()->IsConnected());
    TestConfig written;
    const auto bytes = device->TableBytes(cMT304::kTableNumber);
    ASSERT_EQ(bytes.size(), sizeof(written));
    std::memcpy(&written, bytes.data(), sizeof(written));
    EXPECT_EQ(written.filter_time, 200u);

    kvan.GetData()->mt304.Clear();
    F().readPushButton->click();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(F().filterTimeLineEdit->text(), "200");
    EXPECT_FALSE(kvan.IsConfigLoaded());

    // A device that stops answering: the error is shown and the link stays as the failure left it.
    device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4});
    F().readPushButton->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(closes, 2);
}

// A read that fails part way (the general table read, the descriptions not) leaves the images as
// the fields show them, so that a write sends nothing half read.
TEST_F(CaptureConfigEditorTest, AReadThatFailsPartWayChangesNothing) {
    QTest::keyClicks(F().filterTimeLineEdit, "0");  // "200", held, not written
    const TestConfig held = kvan.GetData()->mt304.Image();
    const TestDescriptions heldNames = kvan.GetData()->mt305.Image();
    device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2353});
    dialogs.messageAnswers = {QMessageBox::Yes};  // give up the typed filter time
    F().readPushButton->click();
    EXPECT_EQ(dialogs.messages.size(), 2u);  // the question, then the failure
    EXPECT_EQ(std::memcmp(&held, &kvan.GetData()->mt304.Image(), sizeof(held)), 0);
    EXPECT_EQ(std::memcmp(&heldNames, &kvan.GetData()->mt305.Image(), sizeof(heldNames)), 0);
    EXPECT_EQ(F().filterTimeLineEdit->text(), "200");
    EXPECT_TRUE(editor->HasUnsavedChanges());
    kvan.GetProtocol()->Close();  // left open by the failure
    dialogs.Clear();
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    TestConfig written;
    const auto bytes = device->TableBytes(cMT304::kTableNumber);
    ASSERT_EQ(bytes.size(), sizeof(written));
    std::memcpy(&written, bytes.data(), sizeof(written));
    EXPECT_EQ(std::memcmp(&written, &held, sizeof(held)), 0);
}

// Right after start-up the fields show the start configuration the facade holds, and "Write to
// Device" sends exactly that: the threshold, quiescent current, consumption and filter time shown.
TEST_F(CaptureConfigEditorTest, WriteRightAfterStartUpSendsWhatIsShown) {
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "20");
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "1");
    EXPECT_EQ(F().eventConsumptionThresholdLineEdit->text(), "0.1");
    EXPECT_EQ(F().filterTimeLineEdit->text(), "20");
    EXPECT_EQ(F().summaryLogPeriodLineEdit->text(), "0");
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    TestConfig written;
    const auto bytes = device->TableBytes(cMT304::kTableNumber);
    ASSERT_EQ(bytes.size(), sizeof(written));
    std::memcpy(&written, bytes.data(), sizeof(written));
    EXPECT_EQ(std::memcmp(&written, &kvan.GetData()->mt304.Image(), sizeof(written)), 0);
    EXPECT_EQ(written.current_threshold, 20000);
    EXPECT_EQ(2 * written.current_threshold_low - written.current_threshold, 1000);  // 1 uA
    EXPECT_EQ(written.consumption_threshold, 100u);
    EXPECT_EQ(written.filter_time, 20u);
    EXPECT_EQ(written.summary_period, 0);
}

// A general number emptied or typed below its range would be written as 0: Write refuses it by
// name, and the device sees no write.
TEST_F(CaptureConfigEditorTest, WriteRefusesAnEmptiedOrOutOfRangeGeneralNumber) {
    const struct {
        QLineEdit* edit;
        const char* keys;
        const char* message;
    } cases[] = {
        {F().eventConsumptionThresholdLineEdit, "",
         "Invalid Parameters.  Event Consumption Threshold must be a number from 0.001 to 1000000 uA*sec."},
        {F().eventConsumptionThresholdLineEdit, "0",
         "Invalid Parameters.  Event Consumption Threshold must be a number from 0.001 to 1000000 uA*sec."},
        {F().quiescentCurrentLineEdit, "",
         "Invalid Parameters.  Quiescent Current must be a number from 0.001 to 1000000 uA."},
        {F().eventCurrentThresholdLineEdit, ".",
         "Invalid Parameters.  Event Current Threshold must be a number from 0.001 to 1000000 uA."},
    };
    const auto before = device->TableBytes(cMT304::kTableNumber);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const QString kept = c.edit->text();
        dialogs.Clear();
        c.edit->clear();
        QTest::keyClicks(c.edit, QString::fromLatin1(c.keys));
        F().writePushButton->click();
        EXPECT_EQ(dialogs.MessageTexts(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(device->TableBytes(cMT304::kTableNumber), before);
        EXPECT_EQ(opens, 0);
        c.edit->clear();
        QTest::keyClicks(c.edit, kept);
    }
    dialogs.Clear();
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(opens, 1);
}

TEST_F(CaptureConfigEditorTest, PrefillLeavesTheFocusAlone) {
    editor->show();
    F().minDurationLineEdit->setFocus();
    QApplication::processEvents();
    editor->AddCategoryFromEvent(2000, 4.0);
    EXPECT_EQ(F().minCurrentLineEdit->text(), "3.000");
    EXPECT_NE(editor->focusWidget(), F().catDescriptionLineEdit);
}

}  // namespace
