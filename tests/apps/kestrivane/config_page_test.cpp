// The Config page in the main program against the simulated device: the configuration written to
// the device and read back, the unsaved mark, the modes, and a new user's way to a PC Processing
// test through the results folder.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_file_text.h"
#include "config_page.h"
#include "event_page.h"
#include "extended_tab_widget.h"
#include "kvan/config_file.h"
#include "kvan/test_data_file.h"
#include "status.h"
#include "typed_text.h"

namespace {

using apptest::AppTest;
using apptest::ConnectWith;
using apptest::SimHarness;
using kyapp::ConfigEditor;

class ConfigPageTest : public AppTest {
protected:
    kestrivane::ConfigPage* Page() const { return window->GetConfigPage(); }
    const ConfigEditor::Form& F() const { return Page()->Editor()->GetForm(); }
    KvanData& Data() const { return *window->GetKvan()->GetData(); }

    void ConnectQuietly() {
        ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected()) << dialogs.MessageTexts().join('|').toStdString();
        sim.device->ClearTrace();
        dialogs.Clear();
    }
    void AddCategory(const char* name, const char* minCharge, const char* maxCharge, const char* minTime,
                     const char* maxTime, bool log) {
        F().catDescriptionLineEdit->setText(name);
        F().minCurrentLineEdit->setText(minCharge);
        F().maxCurrentLineEdit->setText(maxCharge);
        F().minDurationLineEdit->setText(minTime);
        F().maxDurationLineEdit->setText(maxTime);
        F().logEventCheckBox->setChecked(log);
        F().addPushButton->click();
    }
    // A user edit of the general fields as they stand.
    void Touch() {
        QTest::keyClick(F().testDescriptionLineEdit, Qt::Key_X);
        QTest::keyClick(F().testDescriptionLineEdit, Qt::Key_Backspace);
    }
    template <typename Layout>
    static bool SameBytes(const Layout& image, const std::vector<uint8_t>& table) {
        return table.size() == sizeof(Layout) && std::memcmp(&image, table.data(), sizeof(Layout)) == 0;
    }

    // A device that refuses a configuration whose low threshold is not below the threshold.
    static std::shared_ptr<sim::SimDevice> StrictDevice() {
        sim::SimConfig config;
        config.strictConfig = true;
        return std::make_shared<sim::SimDevice>(config);
    }
    TestConfig WrittenConfig() const {
        TestConfig written{};
        const std::vector<uint8_t> bytes = sim.device->TableBytes(cMT304::kTableNumber);
        EXPECT_EQ(bytes.size(), sizeof(written));
        std::memcpy(&written, bytes.data(), std::min(bytes.size(), sizeof(written)));
        return written;
    }

    SimHarness sim{StrictDevice()};
    std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
};

TEST_F(ConfigPageTest, WrittenToTheDeviceAndReadBackEqual) {
    EXPECT_FALSE(F().writePushButton->isEnabled());
    ConnectQuietly();
    EXPECT_TRUE(F().writePushButton->isEnabled());
    EXPECT_TRUE(F().readPushButton->isEnabled());

    // Start from nothing: the device's categories go, ours come.
    while (Data().mt304.Image().num_event_types > 0)
        Page()->Editor()->RemoveCategory(Page()->Editor()->Model()->index(0, 0));
    AddCategory("Wake-up", "0.2", "1", "100", "1000", true);
    AddCategory("Radio \u00e9", "50", "200.5", "5000", "50000", false);
    F().testDescriptionLineEdit->setText("Night run");
    F().summaryLogPeriodLineEdit->setText("60");
    F().quiescentCurrentLineEdit->setText("19.998");
    F().eventCurrentThresholdLineEdit->setText("20");
    F().eventConsumptionThresholdLineEdit->setText("0.5");
    F().filterTimeLineEdit->setText("100");
    Touch();
    ASSERT_TRUE(Page()->HasUnsavedChanges());
    const TestConfig config = Data().mt304.Image();
    const TestDescriptions names = Data().mt305.Image();

    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
    EXPECT_TRUE(SameBytes(config, sim.device->TableBytes(cMT304::kTableNumber)));
    EXPECT_TRUE(SameBytes(names, sim.device->TableBytes(cMT305::kTableNumber)));
    EXPECT_FALSE(Page()->HasUnsavedChanges());

    // Read back into emptied images: the same bytes, shown again.
    Data().mt304.Clear();
    Data().mt305.Clear();
    Touch();
    sim.device->ClearTrace();
    dialogs.messageAnswers = {QMessageBox::Yes};  // the touch is given up
    F().readPushButton->click();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"read 2352", "read 2353"}));
    EXPECT_EQ(std::memcmp(&config, &Data().mt304.Image(), sizeof(config)), 0);
    EXPECT_EQ(std::memcmp(&names, &Data().mt305.Image(), sizeof(names)), 0);
    EXPECT_FALSE(Page()->HasUnsavedChanges());
    EXPECT_EQ(F().testDescriptionLineEdit->text(), "Night run");
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "19.998");
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "2");
    auto* model = Page()->Editor()->Model();
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), "Radio \u00e9");
    EXPECT_EQ(model->data(model->index(1, 2)).toString(), "200.500 uA*sec");
}

// However close the quiescent current comes to the threshold, the low threshold written lies below
// the threshold and the device takes the table; the check before a write looks at what is written.
TEST_F(ConfigPageTest, TheLowThresholdWrittenIsBelowTheThresholdAndTheDeviceTakesIt) {
    ConnectQuietly();
    const struct {
        const char* quiescent;
        const char* threshold;
        int32_t low;
    } cases[] = {
        {"9.999", "10", 9999},
        {"0.3", "0.6", 450},
        {"19.999", "20", 19999},
        {"0.001", "0.002", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quiescent);
        dialogs.Clear();
        sim.device->ClearTrace();
        F().quiescentCurrentLineEdit->setText(c.quiescent);
        F().eventCurrentThresholdLineEdit->setText(c.threshold);
        Touch();
        F().writePushButton->click();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
        EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
        const TestConfig written = WrittenConfig();
        EXPECT_EQ(written.current_threshold_low, c.low);
        EXPECT_LT(written.current_threshold_low, written.current_threshold);
        EXPECT_FALSE(Page()->HasUnsavedChanges());
    }

    // Images whose low threshold is not below the threshold are refused, whatever the fields show.
    Data().mt304.Image().current_threshold_low = Data().mt304.Image().current_threshold;
    ASSERT_LT(F().quiescentCurrentLineEdit->text().toDouble(),
              F().eventCurrentThresholdLineEdit->text().toDouble());
    dialogs.Clear();
    sim.device->ClearTrace();
    F().writePushButton->click();
    EXPECT_EQ(dialogs.MessageTexts(),
              QStringList{"Invalid Parameters.  Current Threshold must be greater than quiescent."});
    EXPECT_TRUE(sim.Requests().empty());
}

// Reading the event log reads the device's configuration into the images too. Over unsaved edits
// it asks first with the program's discard question: No reads nothing and keeps the edits; Yes
// reads, and the page shows what it read with nothing left unsaved, so Write sends what the page
// shows.
TEST_F(ConfigPageTest, AnEventReadAsksBeforeItReplacesUnsavedEditsAndShowsWhatItRead) {
    window->show();
    ConnectQuietly();
    // The connection read the device's four categories; a fifth is added and stays in the editor.
    ASSERT_EQ(Data().mt304.Image().num_event_types, 4);
    AddCategory("E", "1", "2", "10", "20", true);
    F().eventCurrentThresholdLineEdit->setText("30");
    Touch();
    ASSERT_EQ(F().tableView->currentIndex().row(), 4);
    ASSERT_EQ(F().catDescriptionLineEdit->text(), "E");
    ASSERT_TRUE(Page()->HasUnsavedChanges());
    const TestConfig edited = Data().mt304.Image();
    const std::vector<uint8_t> device304 = sim.device->TableBytes(cMT304::kTableNumber);
    const std::vector<uint8_t> device305 = sim.device->TableBytes(cMT305::kTableNumber);
    QPushButton* read = window->GetEventPage()->GetForm().readEventsPushButton;

    dialogs.messageAnswers = {QMessageBox::No};
    read->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Read Events?");
    EXPECT_EQ(dialogs.messages[0].text, "You have unsaved changes.  Do you want to discard and read events?");
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(std::memcmp(&edited, &Data().mt304.Image(), sizeof(edited)), 0);
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "30");
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "E");
    EXPECT_TRUE(Page()->HasUnsavedChanges());

    dialogs.Clear();
    dialogs.messageAnswers = {QMessageBox::Yes};
    read->click();
    ASSERT_EQ(dialogs.MessageTexts(),
              QStringList{"You have unsaved changes.  Do you want to discard and read events?"});
    ASSERT_TRUE(SameBytes(Data().mt304.Image(), device304));
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "20");
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "1");
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "4");
    // The category shown in the editor is gone: the editor is cleared.
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "");
    EXPECT_FALSE(F().updatePushButton->isEnabled());
    EXPECT_FALSE(Page()->HasUnsavedChanges());

    // Nothing unsaved: the next read asks nothing.
    dialogs.Clear();
    read->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    dialogs.Clear();

    sim.device->ClearTrace();
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
    EXPECT_EQ(sim.device->TableBytes(cMT304::kTableNumber), device304);
    EXPECT_EQ(sim.device->TableBytes(cMT305::kTableNumber), device305);
}

// Load Data puts the file's configuration into the images too. Over unsaved edits it asks first,
// as Events > Read does: No loads nothing and keeps the edits; Yes loads, and the page shows the
// file's configuration with nothing left unsaved, so Write sends what the page shows and Exit has
// nothing to ask about.
TEST_F(ConfigPageTest, LoadDataAsksBeforeItReplacesUnsavedEditsAndShowsTheFilesConfiguration) {
    Kvan recorded;
    TestConfig& config = recorded.GetData()->mt304.Image();
    config.num_event_types = 1;
    config.current_threshold = 15000;
    config.current_threshold_low = 7600;  // quiescent 0.2 uA
    config.consumption_threshold = 250;
    config.event[0] = EventCategory{1, {}, 1000, 2000, 10, 20};
    WriteFixedText(recorded.GetData()->mt305.Image().description[0], "Loaded");
    const std::string file = m_dir.File("recorded.tst");
    recorded.SaveTestData(file, false);

    window->show();
    ConnectQuietly();
    // A fifth category is added and stays in the editor; the threshold is edited.
    AddCategory("E", "1", "2", "10", "20", true);
    F().eventCurrentThresholdLineEdit->setText("30");
    Touch();
    ASSERT_EQ(F().tableView->currentIndex().row(), 4);
    ASSERT_TRUE(Page()->HasUnsavedChanges());
    const TestConfig edited = Data().mt304.Image();
    const QString dataDir = window->GetSettings()->GetDataDir();

    dialogs.fileAnswers.push_back(QString::fromStdString(file));
    dialogs.messageAnswers = {QMessageBox::No};
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Load Data?");
    EXPECT_EQ(dialogs.messages[0].text, "You have unsaved changes.  Do you want to discard and load data?");
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(std::memcmp(&edited, &Data().mt304.Image(), sizeof(edited)), 0);
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "30");
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "E");
    EXPECT_TRUE(Page()->HasUnsavedChanges());
    EXPECT_EQ(window->GetSettings()->GetDataDir(), dataDir);

    dialogs.Clear();
    dialogs.fileAnswers.push_back(QString::fromStdString(file));
    dialogs.messageAnswers = {QMessageBox::Yes};
    window->GetForm().actionLoad_Data->trigger();
    ASSERT_EQ(dialogs.MessageTexts(),
              QStringList{"You have unsaved changes.  Do you want to discard and load data?"});
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "15");
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "0.2");
    EXPECT_EQ(F().eventConsumptionThresholdLineEdit->text(), "0.25");
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "1");
    const QAbstractItemModel* model = F().tableView->model();
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "Loaded");
    EXPECT_EQ(model->data(model->index(1, 0)).toString(), "");
    // The category shown in the editor is gone: the editor is cleared.
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "");
    EXPECT_FALSE(F().updatePushButton->isEnabled());
    EXPECT_FALSE(Page()->HasUnsavedChanges());

    dialogs.Clear();
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_TRUE(SameBytes(config, sim.device->TableBytes(cMT304::kTableNumber)));
    EXPECT_TRUE(SameBytes(recorded.GetData()->mt305.Image(), sim.device->TableBytes(cMT305::kTableNumber)));
}

// The page's own "Load from File" and "Read from Device" replace the images too. Over unsaved edits
// each asks first with the program's discard question: No keeps the edits and their mark and reads
// nothing (no file, no device, "Config Dir" as it was); Yes replaces them and clears the mark. With
// nothing unsaved nothing is asked.
TEST_F(ConfigPageTest, LoadAndReadAskBeforeTheyReplaceUnsavedEdits) {
    window->show();
    ConnectQuietly();
    const std::string cfg = m_dir.File("three.cfg");
    std::ofstream(cfg) << apptest::ConfigFileText(3, 3);
    KvanData file(nullptr);
    ASSERT_TRUE(LoadConfig(file, cfg));
    const struct {
        const char* name;
        std::function<void()> run;
        const char* title;
        const char* question;
        std::function<TestConfig()> replacement;  // what the command puts into the images
    } commands[] = {
        {"Load from File",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(cfg));
             F().loadButton->click();
         },
         "Load Config?", "You have unsaved changes.  Do you want to discard and load the config file?",
         [&] { return file.mt304.Image(); }},
        {"Read from Device", [&] { F().readPushButton->click(); }, "Read Config?",
         "You have unsaved changes.  Do you want to discard and read the device's config?",
         [&] { return WrittenConfig(); }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        AddCategory("E", "1", "2", "10", "20", true);
        TypeOver(F().testDescriptionLineEdit, "Edited");
        ASSERT_TRUE(Page()->HasUnsavedChanges());
        const TestConfig edited = Data().mt304.Image();
        const TestDescriptions editedNames = Data().mt305.Image();
        dialogs.Clear();
        sim.device->ClearTrace();

        const QString configDir = window->GetSettings()->GetConfigDir();
        dialogs.messageAnswers = {QMessageBox::No};
        c.run();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Question);
        EXPECT_EQ(dialogs.messages[0].title, c.title);
        EXPECT_EQ(dialogs.messages[0].text, c.question);
        EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(dialogs.messages[0].parent, window.get());
        EXPECT_TRUE(sim.Requests().empty());
        EXPECT_EQ(window->GetSettings()->GetConfigDir(), configDir);
        EXPECT_EQ(std::memcmp(&edited, &Data().mt304.Image(), sizeof(edited)), 0);
        EXPECT_EQ(std::memcmp(&editedNames, &Data().mt305.Image(), sizeof(editedNames)), 0);
        EXPECT_EQ(F().testDescriptionLineEdit->text(), "Edited");
        EXPECT_TRUE(Page()->HasUnsavedChanges());

        dialogs.Clear();
        dialogs.messageAnswers = {QMessageBox::Yes};
        c.run();
        EXPECT_EQ(dialogs.MessageTexts(), QStringList{c.question});
        const TestConfig replacement = c.replacement();
        EXPECT_EQ(std::memcmp(&replacement, &Data().mt304.Image(), sizeof(replacement)), 0);
        EXPECT_NE(F().testDescriptionLineEdit->text(), "Edited");
        EXPECT_FALSE(Page()->HasUnsavedChanges());

        dialogs.Clear();
        c.run();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
        EXPECT_FALSE(Page()->HasUnsavedChanges());
    }
}

// Whatever replaces the images, the category editor shows its row as they now hold it: Update
// then stores what the page shows, never the values from before.
TEST_F(ConfigPageTest, EveryRefreshShowsTheSelectedCategoryAsTheImagesNowHoldIt) {
    window->show();
    ConnectQuietly();
    const std::string cfg = m_dir.File("three.cfg");
    std::ofstream(cfg) << apptest::ConfigFileText(3, 3);
    Kvan recorded;
    TestConfig& config = recorded.GetData()->mt304.Image();
    config.num_event_types = 2;
    config.current_threshold = 15000;
    config.current_threshold_low = 7600;
    config.event[0] = EventCategory{0, {}, 7000, 9000, 30, 40};
    config.event[1] = EventCategory{1, {}, 1000, 2000, 10, 20};
    WriteFixedText(recorded.GetData()->mt305.Image().description[0], "Recorded");
    WriteFixedText(recorded.GetData()->mt305.Image().description[1], "Other");
    const std::string tst = m_dir.File("recorded.tst");
    recorded.SaveTestData(tst, false);

    const struct {
        const char* what;
        std::function<void()> refresh;
    } refreshes[] = {
        {"Load from File",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(cfg));
             F().loadButton->click();
         }},
        {"Read from Device",
         [&] {
             dialogs.messageAnswers = {QMessageBox::Yes};  // the Update before left an unsaved edit
             F().readPushButton->click();
         }},
        {"Load Data",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(tst));
             dialogs.messageAnswers = {QMessageBox::Yes};  // the Update before left an unsaved edit
             window->GetForm().actionLoad_Data->trigger();
         }},
        {"Events > Read",
         [&] {
             dialogs.messageAnswers = {QMessageBox::Yes};  // the Update before left an unsaved edit
             window->GetEventPage()->GetForm().readEventsPushButton->click();
         }},
    };
    const QAbstractItemModel* model = F().tableView->model();
    F().tableView->setCurrentIndex(model->index(0, 0));
    for (const auto& r : refreshes) {
        SCOPED_TRACE(r.what);
        const EventCategory before = Data().mt304.Image().event[0];
        r.refresh();
        const TestConfig config = Data().mt304.Image();
        const TestDescriptions names = Data().mt305.Image();
        ASSERT_NE(std::memcmp(&before, &config.event[0], sizeof(before)), 0);
        EXPECT_EQ(F().catDescriptionLineEdit->text(), model->data(model->index(0, 0)).toString());
        ASSERT_TRUE(F().updatePushButton->isEnabled());
        F().updatePushButton->click();
        EXPECT_EQ(std::memcmp(&config, &Data().mt304.Image(), sizeof(config)), 0);
        EXPECT_EQ(std::memcmp(&names, &Data().mt305.Image(), sizeof(names)), 0);
    }
}

// Add, Update, Remove and Move Up change the categories only. The general fields keep what the
// user typed: Summary Log Period 99999 (refused), Filter Time 9999 (refused), then Summary Log
// Period 10 stay as typed, the filter time with its refusal, so that Save Data still refuses with
// its message; and no number typed on the way to a refused one (9999 of 99999) is held. Once the
// field takes a number, Save Data keeps the numbers typed and the categories as the command left
// them.
TEST_F(ConfigPageTest, CategoryCommandsLeaveTheGeneralFieldsAsTheUserLeftThem) {
    window->resize(1000, 900);
    window->show();
    window->GetPageContainer()->setCurrentIndex(2);
    kyapp::ConfigEditor* editor = Page()->Editor();
    QString chosen;
    editor->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (action->text() == chosen)
                return action;
        return nullptr;
    });
    // A right click on a row, through the window, and the menu's choice.
    auto onRow = [&](int row, const char* choice) {
        chosen = QString::fromLatin1(choice);
        QTableView* view = F().tableView;
        view->scrollTo(view->model()->index(row, 0));
        const QPoint at =
            view->viewport()->mapTo(window.get(), view->visualRect(view->model()->index(row, 0)).center());
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    };
    auto names = [](const KvanData& data) {
        QStringList shown;
        for (int k = 0; k < data.mt304.Image().num_event_types; ++k)
            shown << QString::fromUtf8(data.mt305.Image().description[k]);
        return shown;
    };
    const struct {
        const char* name;
        std::function<void()> run;
        QStringList names;  // the categories afterwards
    } commands[] = {
        {"Add", [&] { AddCategory("D", "1", "2", "10", "20", true); }, {"A", "B", "C", "D"}},
        {"Update",
         [&] {
             F().tableView->setCurrentIndex(F().tableView->model()->index(1, 0));
             TypeOver(F().catDescriptionLineEdit, "B2");
             F().updatePushButton->click();
         },
         {"A", "B2", "C"}},
        {"Remove", [&] { onRow(1, "Remove Category"); }, {"A", "C"}},
        {"Move Up", [&] { onRow(2, "Move Up"); }, {"A", "C", "B"}},
    };
    const QString refusal = "Invalid Parameters.  Filter Time must be a number from 0 to 1000 usec.";
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        // The configuration as a file or the device gave it.
        TestConfig& config = Data().mt304.Image();
        config.summary_period = 60;
        config.filter_time = 20;
        config.num_event_types = 3;
        for (int k = 0; k < 3; ++k) {
            config.event[k] = EventCategory{1, {}, 1000u * (k + 1), 1000u * (k + 2), 10, 20};
            WriteFixedText(Data().mt305.Image().description[k], std::string(1, char('A' + k)));
        }
        Page()->RefreshFromTables();
        dialogs.Clear();

        TypeOver(F().summaryLogPeriodLineEdit, "99999");
        TypeOver(F().filterTimeLineEdit, "9999");
        TypeOver(F().summaryLogPeriodLineEdit, "10");
        EXPECT_EQ(config.summary_period, 60);
        EXPECT_EQ(config.filter_time, 20u);

        command.run();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
        EXPECT_EQ(names(Data()), command.names);
        EXPECT_EQ(F().summaryLogPeriodLineEdit->text(), "10");
        EXPECT_EQ(F().filterTimeLineEdit->text(), "9999");
        EXPECT_EQ(config.summary_period, 60);
        EXPECT_EQ(config.filter_time, 20u);

        const std::string tst = m_dir.File(std::string(command.name) + ".tst");
        dialogs.fileAnswers.push_back(QString::fromStdString(tst));
        window->GetForm().actionSave_data->trigger();
        dialogs.fileAnswers.clear();
        EXPECT_EQ(dialogs.MessageTexts(), QStringList{refusal});
        EXPECT_FALSE(QFile::exists(QString::fromStdString(tst)));

        TypeOver(F().filterTimeLineEdit, "30");
        dialogs.Clear();
        dialogs.fileAnswers.push_back(QString::fromStdString(tst));
        window->GetForm().actionSave_data->trigger();
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
        KvanData saved(nullptr);
        LoadTestData(saved, tst);
        EXPECT_EQ(saved.mt304.Image().summary_period, 10);
        EXPECT_EQ(saved.mt304.Image().filter_time, 30u);
        EXPECT_EQ(names(saved), command.names);
    }
}

TEST_F(ConfigPageTest, RefusedAndFailedTransfersKeepTheUnsavedMark) {
    ConnectQuietly();
    F().quiescentCurrentLineEdit->setText("20");
    F().eventCurrentThresholdLineEdit->setText("20");
    Touch();
    F().writePushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_EQ(dialogs.messages[0].text,
              "Invalid Parameters.  Current Threshold must be greater than quiescent.");
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_TRUE(Page()->HasUnsavedChanges());

    // A device error: its message in the error box; the description table is not written and the
    // edits are still unsaved, so closing the program still asks.
    F().quiescentCurrentLineEdit->setText("1");
    Touch();
    dialogs.Clear();
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Write, 2352});
    F().writePushButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Error");
    EXPECT_FALSE(dialogs.messages[0].text.isEmpty());
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352"}));
    EXPECT_TRUE(Page()->HasUnsavedChanges());

    dialogs.Clear();
    sim.device->InjectFault(sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2353});
    dialogs.messageAnswers = {QMessageBox::Yes};  // give up the edits for the device's configuration
    F().readPushButton->click();
    EXPECT_EQ(dialogs.messages.size(), 2u);  // the question, then the failure
    EXPECT_TRUE(Page()->HasUnsavedChanges());
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "20");  // not refreshed

    window->show();
    dialogs.Clear();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.MessageTexts(),
              QStringList{"You have unsaved changes.  Do you want to discard and exit?"});
}

TEST_F(ConfigPageTest, ModesAndTheLinkDecideWhichButtonsAreThere) {
    window->show();
    window->GetPageContainer()->setCurrentIndex(2);
    EXPECT_TRUE(F().writePushButton->isVisible());
    EXPECT_FALSE(F().resultsFolderEdit->isVisible());
    window->GetPcAction()->trigger();
    EXPECT_FALSE(F().writePushButton->isVisible());
    EXPECT_TRUE(F().resultsFolderEdit->isVisible());
    window->GetRemoteAction()->trigger();
    EXPECT_TRUE(F().writePushButton->isVisible());
    EXPECT_FALSE(F().writePushButton->isEnabled());  // still no link
    EXPECT_FALSE(F().readPushButton->isEnabled());
    ConnectQuietly();
    EXPECT_TRUE(F().readPushButton->isEnabled());
    window->GetConnection()->ConnectButton()->click();
    EXPECT_FALSE(F().readPushButton->isEnabled());
}

// A file that says 200 categories: the device has 16 and uses 16, so the page shows 16 (the 1.1
// program's test configuration dialog does the same with the same file) and Write sends 16, which
// the device takes. The count stays as the file says, in the images and in a file saved again.
TEST_F(ConfigPageTest, AFileWithMoreCategoriesThanTheDeviceShowsAndWritesSixteen) {
    ConnectQuietly();
    const std::string path = m_dir.File("many.cfg");
    std::ofstream(path) << apptest::ConfigFileText(200, 5);
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    F().loadButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(F().numEventCategoriesLineEdit->text(), "16");
    const QAbstractItemModel* model = F().tableView->model();
    ASSERT_EQ(model->rowCount(), 16);
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(model->data(model->index(k - 1, 0)).toString(), QStringLiteral("File %1").arg(k));
    EXPECT_EQ(Data().mt304.Image().num_event_types, 200);

    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    TestConfig shown = Data().mt304.Image();
    shown.num_event_types = 16;
    EXPECT_TRUE(SameBytes(shown, sim.device->TableBytes(cMT304::kTableNumber)));
    EXPECT_EQ(Data().mt304.Image().num_event_types, 200);
    const std::string saved = m_dir.File("saved.cfg");
    dialogs.fileAnswers.push_back(QString::fromStdString(saved));
    F().saveButton->click();
    std::ifstream in(saved);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<num_event_types>200</num_event_types>"), std::string::npos) << text;
}

// The window routes the Events page's request here: the editor is prefilled and the description
// has the focus, ready to be named.
TEST_F(ConfigPageTest, CategoryPrefillGivesTheDescriptionTheFocus) {
    window->show();
    QApplication::setActiveWindow(window.get());
    window->GetPageContainer()->setCurrentIndex(2);
    QMetaObject::invokeMethod(Page(), "AddCategoryFromEvent", Q_ARG(int, 2000), Q_ARG(double, 4.0));
    EXPECT_EQ(F().catDescriptionLineEdit->text(), "New Event");
    EXPECT_EQ(F().minCurrentLineEdit->text(), "3.000");
    EXPECT_EQ(F().maxDurationLineEdit->text(), "2500");
    EXPECT_EQ(window->focusWidget(), F().catDescriptionLineEdit);
}

// A user who has never set a results folder picks one on the Config page and starts a PC
// Processing test with the program's own engine; the folder is kept for the next start of the
// program.
class NewUserPcTest : public ConfigPageTest {
protected:
    ~NewUserPcTest() override { window.reset(); }  // the engine's threads end before the device goes

    const kestrivane::Status::Form& StatusForm() const { return window->GetStatusPage()->GetForm(); }
};

// From the start the page shows the configuration the PC Processing engine put into the facade,
// which the engine takes when a test starts, and "Write to Device" right after start-up sends
// exactly that. Showing it loads nothing: a PC Processing start still offers the device's.
TEST_F(NewUserPcTest, TheConfigurationShownFromTheStartIsTheOneHeldAndWritten) {
    window = std::make_unique<kestrivane::MainWindow>();  // the program's own engine
    window->show();
    const TestConfig& held = Data().mt304.Image();
    EXPECT_EQ(held.current_threshold, 20000);
    EXPECT_EQ(held.current_threshold_low, 10500);
    EXPECT_EQ(held.consumption_threshold, 100u);
    EXPECT_EQ(held.filter_time, 20u);
    EXPECT_EQ(F().eventCurrentThresholdLineEdit->text(), "20");
    EXPECT_EQ(F().quiescentCurrentLineEdit->text(), "1");
    EXPECT_EQ(F().eventConsumptionThresholdLineEdit->text(), "0.1");
    EXPECT_EQ(F().filterTimeLineEdit->text(), "20");
    EXPECT_EQ(F().summaryLogPeriodLineEdit->text(), QString::number(held.summary_period));
    EXPECT_FALSE(window->GetKvan()->IsConfigLoaded());

    ConnectQuietly();
    const TestConfig shown = held;
    F().writePushButton->click();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"write 2352", "write 2353"}));
    EXPECT_TRUE(SameBytes(shown, sim.device->TableBytes(cMT304::kTableNumber)));
}

TEST_F(NewUserPcTest, PicksAResultsFolderAndStartsATest) {
    window = std::make_unique<kestrivane::MainWindow>();  // the program's own engine
    ASSERT_EQ(window->GetSettings()->GetResultsDir(), "");
    window->show();
    window->GetPcAction()->trigger();
    ConnectQuietly();

    const QString root = QString::fromStdString(m_dir.File("results"));
    ASSERT_TRUE(QDir().mkpath(root));
    dialogs.fileAnswers.push_back(root);
    F().selectFolderButton->click();
    EXPECT_EQ(F().resultsFolderEdit->text(), root);

    dialogs.messageAnswers.push_back(QMessageBox::Yes);  // use the device's configuration
    StatusForm().controlPushButton->click();
    ASSERT_EQ(dialogs.MessageTexts(),
              QStringList{"There is no test config loaded.  Would you like to use the "
                          "config in the Kestrivane?"});
    EXPECT_EQ(StatusForm().controlPushButton->text(), "Stop Test");
    ASSERT_TRUE(WaitFor([&] { return sim.device->BlocksGenerated() > 100; }));
    StatusForm().controlPushButton->click();
    ASSERT_TRUE(WaitFor([&] { return window->GetConnection()->ConnectButton()->isEnabled(); }));
    EXPECT_EQ(dialogs.messages.size(), 1u) << dialogs.MessageTexts().join('|').toStdString();
    const QStringList folders = QDir(root).entryList({"KvanTest_*"}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(QFile::exists(root + "/" + folders[0] + "/results.tst"));

    // The folder outlives the program.
    window->GetConnection()->ConnectButton()->click();
    window->close();
    window = MakeWindow();
    EXPECT_EQ(window->GetKvan()->GetTestDirectory(), root.toStdString());
    EXPECT_EQ(F().resultsFolderEdit->text(), root);
}

}  // namespace
