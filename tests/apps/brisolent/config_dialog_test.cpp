// The capture program's test configuration dialog, run from its window over the simulated device:
// what OK, Cancel and the commands that keep or send the configuration take while a field shows a
// number it does not take.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "appcommon/config_editor.h"
#include "config_dialog.h"
#include "config_file_text.h"
#include "kvan/config_file.h"
#include "settings.h"
#include "typed_text.h"
#include "window_rig.h"

namespace {

using brisolent::ConfigDialog;
using brisolenttest::WhenShown;
using brisolenttest::WindowRig;

class ConfigDialogTest : public ::testing::Test {
protected:
    ConfigDialog* Dialog() const { return rig.window->GetConfigDialog(); }
    const kyapp::ConfigEditor::Form& F() const { return Dialog()->Editor()->GetForm(); }
    TestConfig& Config() const { return rig.Engine().GetKvan()->GetData()->mt304.Image(); }
    TestDescriptions& Names() const { return rig.Engine().GetKvan()->GetData()->mt305.Image(); }
    QPushButton* Button(QDialogButtonBox::StandardButton which) const {
        return Dialog()->Buttons()->button(which);
    }
    // The writes of the general configuration table the device received.
    size_t ConfigWrites() const {
        size_t writes = 0;
        for (const sim::TraceEntry& e : rig.device->Trace())
            writes += e.kind == sim::TraceKind::Write && e.number == cMT304::kTableNumber;
        return writes;
    }
    // Opens the dialog from "View Test Config" and runs step inside it; step closes it.
    void InDialog(std::function<void()> step) {
        WhenShown(Dialog(), std::move(step));
        rig.F().actionView->trigger();
        EXPECT_FALSE(Dialog()->isVisible());
    }
    static bool Same(const TestConfig& a, const TestConfig& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

    WindowRig rig;
};

// While a general field shows a number it does not take, OK, "Write to Device" and "Write to File"
// refuse with the field's message, and the dialog stays open. Cancel, Esc and the close box leave
// the configuration and the unsaved mark as they were when the dialog opened; what the dialog then
// shows, writes and saves is that one.
TEST_F(ConfigDialogTest, EveryPathTakesWhatTheFieldsShowAndCancelLeavesTheOpenedConfiguration) {
    const TestConfig opened = Config();
    const std::string file = rig.dir.File("refused.cfg");
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* refusal;
    } fields[] = {
        {F().summaryLogPeriodLineEdit, "99999",
         "Invalid Parameters.  Summary Log Period must be a number from 0 to 65535 sec."},
        {F().filterTimeLineEdit, "9999",
         "Invalid Parameters.  Filter Time must be a number from 0 to 1000 usec."},
        {F().eventCurrentThresholdLineEdit, "",
         "Invalid Parameters.  Event Current Threshold must be a number from 0.001 to 1000000 uA."},
    };
    const struct {
        const char* name;
        std::function<void()> run;
    } refusing[] = {
        {"OK", [&] { Button(QDialogButtonBox::Ok)->click(); }},
        {"Write to Device", [&] { F().writePushButton->click(); }},
        {"Write to File",
         [&] {
             rig.dialogs.fileAnswers.push_back(QString::fromStdString(file));
             F().saveButton->click();
             rig.dialogs.fileAnswers.clear();
         }},
    };
    const struct {
        const char* name;
        std::function<void()> close;
    } closers[] = {
        {"Cancel", [&] { Button(QDialogButtonBox::Cancel)->click(); }},
        {"Esc", [&] { QTest::keyClick(Dialog(), Qt::Key_Escape); }},
        {"close box", [&] { Dialog()->close(); }},
    };
    for (const auto& field : fields) {
        for (const auto& closer : closers) {
            SCOPED_TRACE(std::string(field.typed) + ", " + closer.name);
            const QString shown = field.edit->text();
            InDialog([&] {
                TypeOver(field.edit, QString::fromLatin1(field.typed));
                EXPECT_EQ(field.edit->text(), field.typed);
                EXPECT_TRUE(Dialog()->HasUnsavedChanges());
                for (const auto& path : refusing) {
                    rig.dialogs.Clear();
                    path.run();
                    EXPECT_EQ(rig.dialogs.MessageTexts(), QStringList{QString::fromLatin1(field.refusal)})
                        << path.name;
                    EXPECT_TRUE(Dialog()->isVisible()) << path.name;
                }
                rig.dialogs.Clear();
                closer.close();
            });
            EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
            EXPECT_TRUE(Same(Config(), opened));
            EXPECT_FALSE(Dialog()->HasUnsavedChanges());
            EXPECT_EQ(field.edit->text(), shown);
        }
    }
    EXPECT_EQ(ConfigWrites(), 0u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

    // Shown again, the dialog writes and saves the opened configuration.
    const std::string saved = rig.dir.File("opened.cfg");
    InDialog([&] {
        F().writePushButton->click();
        rig.dialogs.fileAnswers.push_back(QString::fromStdString(saved));
        F().saveButton->click();
        Button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    const std::vector<uint8_t> written = rig.device->TableBytes(cMT304::kTableNumber);
    ASSERT_EQ(written.size(), sizeof(TestConfig));
    EXPECT_EQ(std::memcmp(written.data(), &opened, sizeof(opened)), 0);
    KvanData loaded(nullptr);
    ASSERT_TRUE(LoadConfig(loaded, saved));
    EXPECT_EQ(loaded.mt304.Image().filter_time, opened.filter_time);
    EXPECT_EQ(loaded.mt304.Image().summary_period, opened.summary_period);
    EXPECT_EQ(loaded.mt304.Image().current_threshold, opened.current_threshold);
}

// Add, Update, Remove and Move Up change the categories only. The general fields keep what the
// user typed: Summary Log Period 99999 (refused), Filter Time 9999 (refused), then Summary Log
// Period 10 stay as typed, the filter time with its refusal, so that OK still refuses with its
// message; and no number typed on the way to a refused one (9999 of 99999) is held. Once the field
// takes a number, OK keeps the numbers typed and the categories as the command left them.
TEST_F(ConfigDialogTest, CategoryCommandsLeaveTheGeneralFieldsAsTheUserLeftThem) {
    kyapp::ConfigEditor* editor = Dialog()->Editor();
    QString chosen;
    editor->SetMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (action->text() == chosen)
                return action;
        return nullptr;
    });
    // A right click on a row, through the dialog's window, and the menu's choice.
    auto onRow = [&](int row, const char* choice) {
        chosen = QString::fromLatin1(choice);
        QTableView* view = F().tableView;
        const QPoint at =
            view->viewport()->mapTo(Dialog(), view->visualRect(view->model()->index(row, 0)).center());
        QTest::mouseClick(Dialog()->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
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
             F().catDescriptionLineEdit->setText("D");
             TypeOver(F().minCurrentLineEdit, "1");
             TypeOver(F().maxCurrentLineEdit, "2");
             TypeOver(F().minDurationLineEdit, "10");
             TypeOver(F().maxDurationLineEdit, "20");
             F().addPushButton->click();
         },
         {"A", "B", "C", "D"}},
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
        Config().summary_period = 60;
        Config().filter_time = 20;
        Config().num_event_types = 3;
        for (int k = 0; k < 3; ++k) {
            Config().event[k] = EventCategory{1, {}, 1000u * (k + 1), 1000u * (k + 2), 10, 20};
            WriteFixedText(Names().description[k], std::string(1, char('A' + k)));
        }
        editor->RefreshFromTables();
        rig.dialogs.Clear();
        InDialog([&] {
            TypeOver(F().summaryLogPeriodLineEdit, "99999");
            TypeOver(F().filterTimeLineEdit, "9999");
            TypeOver(F().summaryLogPeriodLineEdit, "10");
            EXPECT_EQ(Config().summary_period, 60);
            EXPECT_EQ(Config().filter_time, 20u);

            command.run();
            EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
            EXPECT_EQ(names(), command.names);
            EXPECT_EQ(F().summaryLogPeriodLineEdit->text(), "10");
            EXPECT_EQ(F().filterTimeLineEdit->text(), "9999");
            EXPECT_EQ(Config().summary_period, 60);
            EXPECT_EQ(Config().filter_time, 20u);

            Button(QDialogButtonBox::Ok)->click();
            EXPECT_EQ(rig.dialogs.MessageTexts(), QStringList{refusal});
            EXPECT_TRUE(Dialog()->isVisible());

            TypeOver(F().filterTimeLineEdit, "30");
            rig.dialogs.Clear();
            Button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
        EXPECT_EQ(Config().summary_period, 10);
        EXPECT_EQ(Config().filter_time, 30u);
        EXPECT_EQ(names(), command.names);
    }
}

// "Load from File" and "Read from Device" replace the images. Over unsaved edits each asks first in
// the words of the program's exit question: No keeps the edits and their mark and reads nothing (no
// file, no device, "Config Dir" as it was); Yes replaces them and clears the mark. With nothing
// unsaved nothing is asked.
TEST_F(ConfigDialogTest, LoadAndReadAskBeforeTheyReplaceUnsavedEdits) {
    const std::string cfg = rig.dir.File("three.cfg");
    std::ofstream(cfg) << apptest::ConfigFileText(3, 3);
    KvanData file(nullptr);
    ASSERT_TRUE(LoadConfig(file, cfg));
    auto deviceConfig = [&] {
        TestConfig held{};
        const std::vector<uint8_t> bytes = rig.device->TableBytes(cMT304::kTableNumber);
        EXPECT_EQ(bytes.size(), sizeof(held));
        std::memcpy(&held, bytes.data(), std::min(bytes.size(), sizeof(held)));
        return held;
    };
    const struct {
        const char* name;
        std::function<void()> run;
        const char* title;
        const char* question;
        std::function<TestConfig()> replacement;  // what the command puts into the images
    } commands[] = {
        {"Load from File",
         [&] {
             rig.dialogs.fileAnswers.push_back(QString::fromStdString(cfg));
             F().loadButton->click();
         },
         "Load Config?",
         "You have unsaved test config changes.  Do you want to discard and load the config file?",
         [&] { return file.mt304.Image(); }},
        {"Read from Device", [&] { F().readPushButton->click(); }, "Read Config?",
         "You have unsaved test config changes.  Do you want to discard and read the device's config?",
         deviceConfig},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        // Inside the dialog; it is closed with OK afterwards, also when an assertion ends this early.
        auto check = [&] {
            TypeOver(F().testDescriptionLineEdit, "Edited");
            TypeOver(F().filterTimeLineEdit, "75");
            ASSERT_TRUE(Dialog()->HasUnsavedChanges());
            const TestConfig edited = Config();
            rig.dialogs.Clear();
            rig.device->ClearTrace();

            const QString configDir = rig.window->GetSettings()->GetConfigDir();
            rig.dialogs.messageAnswers = {QMessageBox::No};
            c.run();
            ASSERT_EQ(rig.dialogs.messages.size(), 1u);
            EXPECT_EQ(rig.dialogs.messages[0].icon, QMessageBox::Question);
            EXPECT_EQ(rig.dialogs.messages[0].title, c.title);
            EXPECT_EQ(rig.dialogs.messages[0].text, c.question);
            EXPECT_EQ(rig.dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(rig.dialogs.messages[0].parent, Dialog());
            EXPECT_TRUE(rig.device->Trace().empty());
            EXPECT_EQ(rig.window->GetSettings()->GetConfigDir(), configDir);
            EXPECT_TRUE(Same(Config(), edited));
            EXPECT_EQ(F().testDescriptionLineEdit->text(), "Edited");
            EXPECT_EQ(F().filterTimeLineEdit->text(), "75");
            EXPECT_TRUE(Dialog()->HasUnsavedChanges());

            rig.dialogs.Clear();
            rig.dialogs.messageAnswers = {QMessageBox::Yes};
            c.run();
            EXPECT_EQ(rig.dialogs.MessageTexts(), QStringList{c.question});
            EXPECT_TRUE(Same(Config(), c.replacement()));
            EXPECT_NE(F().testDescriptionLineEdit->text(), "Edited");
            EXPECT_FALSE(Dialog()->HasUnsavedChanges());

            rig.dialogs.Clear();
            c.run();
            EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
            EXPECT_FALSE(Dialog()->HasUnsavedChanges());
        };
        InDialog([&] {
            check();
            Button(QDialogButtonBox::Ok)->click();
        });
    }
}

// OK keeps what the dialog shows, with the unsaved mark. What a successful write sent is what
// Cancel returns to afterwards: the device holds it.
TEST_F(ConfigDialogTest, OkKeepsTheEditsAndCancelReturnsToTheLastWrite) {
    InDialog([&] {
        TypeOver(F().filterTimeLineEdit, "75");
        Button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(Config().filter_time, 75u);
    EXPECT_TRUE(Dialog()->HasUnsavedChanges());

    InDialog([&] {
        TypeOver(F().filterTimeLineEdit, "80");
        F().writePushButton->click();
        TypeOver(F().filterTimeLineEdit, "90");
        TypeOver(F().summaryLogPeriodLineEdit, "70000");
        Button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.MessageTexts().join('|').toStdString();
    EXPECT_EQ(Config().filter_time, 80u);
    EXPECT_FALSE(Dialog()->HasUnsavedChanges());
    EXPECT_EQ(F().filterTimeLineEdit->text(), "80");
    const std::vector<uint8_t> written = rig.device->TableBytes(cMT304::kTableNumber);
    ASSERT_EQ(written.size(), sizeof(TestConfig));
    EXPECT_EQ(std::memcmp(written.data(), &Config(), sizeof(TestConfig)), 0);
}

}  // namespace
