// The main program's commands that keep or send the test configuration, while a field of the
// Config page shows a number it does not take: each refuses with that field's message and keeps or
// sends nothing; once the field takes a number, each takes what the page shows.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "kvan/config_file.h"
#include "kvan/test_data_file.h"
#include "status.h"
#include "typed_text.h"

namespace {

using apptest::AppTest;
using apptest::ConnectWith;
using apptest::SimHarness;

class ConfigPathsTest : public AppTest {
protected:
    const kyapp::ConfigEditor::Form& F() const { return window->GetConfigPage()->Editor()->GetForm(); }
    TestConfig& Config() const { return window->GetKvan()->GetData()->mt304.Image(); }
    std::string NextFile(const char* extension) {
        return m_dir.File("kept" + std::to_string(++m_files) + extension);
    }

    SimHarness sim;
    std::unique_ptr<kestrivane::MainWindow> window = MakeWindow();
    int m_files = 0;
};

using Kept = std::optional<TestConfig>;

TEST_F(ConfigPathsTest, EveryCommandTakesWhatThePageShowsOrRefusesWithTheFieldsMessage) {
    ConnectWith(*window, 0);
    ASSERT_TRUE(window->GetConnection()->IsConnected());
    // The results folder, as "..." chooses it: the page keeps the facade's test directory there.
    F().resultsFolderEdit->setText(QString::fromStdString(m_dir.Path()));
    window->GetKvan()->SetTestDirectory(m_dir.Path());
    kestrivane::Status* status = window->GetStatusPage();

    // Each command, and the general table it kept or sent (none when it did not run).
    const struct {
        const char* name;
        std::function<Kept()> run;
    } paths[] = {
        {"Save Data",
         [&]() -> Kept {
             const std::string path = NextFile(".tst");
             dialogs.fileAnswers.push_back(QString::fromStdString(path));
             window->GetForm().actionSave_data->trigger();
             dialogs.fileAnswers.clear();
             if (!QFile::exists(QString::fromStdString(path)))
                 return std::nullopt;
             KvanData saved(nullptr);
             LoadTestData(saved, path);
             return saved.mt304.Image();
         }},
        {"Write to Device",
         [&]() -> Kept {
             sim.device->ClearTrace();
             F().writePushButton->click();
             if (sim.Entries(sim::TraceKind::Write, cMT304::kTableNumber).empty())
                 return std::nullopt;
             TestConfig sent;
             const std::vector<uint8_t> bytes = sim.device->TableBytes(cMT304::kTableNumber);
             std::memcpy(&sent, bytes.data(), sizeof(sent));
             return sent;
         }},
        {"Write to File",
         [&]() -> Kept {
             const std::string path = NextFile(".cfg");
             dialogs.fileAnswers.push_back(QString::fromStdString(path));
             F().saveButton->click();
             dialogs.fileAnswers.clear();
             KvanData saved(nullptr);
             if (!LoadConfig(saved, path))
                 return std::nullopt;
             return saved.mt304.Image();
         }},
        {"PC Processing start",
         [&]() -> Kept {
             window->SetProcessingMode(1);
             status->GetForm().controlPushButton->setEnabled(true);
             status->GetForm().controlPushButton->click();
             Kept started;
             if (engine_->starts > 0)
                 started = Config();  // what the engine takes as the test begins
             if (engine_->running)
                 status->GetForm().controlPushButton->click();
             engine_->starts = 0;
             window->SetProcessingMode(0);
             return started;
         }},
    };
    const struct {
        QLineEdit* edit;
        const char* typed;
        const char* refusal;
        const char* taken;                    // typed afterwards
        uint32_t (*held)(const TestConfig&);  // what the table holds of it
        uint32_t value;                       // ... once taken
    } fields[] = {
        {F().summaryLogPeriodLineEdit, "99999",
         "Invalid Parameters.  Summary Log Period must be a number from 0 to 65535 sec.", "600",
         [](const TestConfig& c) -> uint32_t { return c.summary_period; }, 600},
        {F().filterTimeLineEdit, "9999",
         "Invalid Parameters.  Filter Time must be a number from 0 to 1000 usec.", "750",
         [](const TestConfig& c) -> uint32_t { return c.filter_time; }, 750},
        {F().eventConsumptionThresholdLineEdit, "",
         "Invalid Parameters.  Event Consumption Threshold must be a number from 0.001 to 1000000 uA*sec.",
         "2.5", [](const TestConfig& c) -> uint32_t { return c.consumption_threshold; }, 2500},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.typed);
        TypeOver(field.edit, QString::fromLatin1(field.typed));
        ASSERT_EQ(field.edit->text(), field.typed);
        for (const auto& path : paths) {
            dialogs.Clear();
            EXPECT_FALSE(path.run().has_value()) << path.name;
            EXPECT_EQ(dialogs.MessageTexts(), QStringList{QString::fromLatin1(field.refusal)}) << path.name;
        }
        TypeOver(field.edit, QString::fromLatin1(field.taken));
        for (const auto& path : paths) {
            dialogs.Clear();
            const Kept kept = path.run();
            EXPECT_TRUE(dialogs.messages.empty())
                << path.name << ": " << dialogs.MessageTexts().join('|').toStdString();
            ASSERT_TRUE(kept.has_value()) << path.name;
            EXPECT_EQ(field.held(*kept), field.value) << path.name;
        }
    }

    // Export To CSV holds no number of these fields (only the categories' names): it is not refused.
    TypeOver(F().filterTimeLineEdit, "9999");
    dialogs.Clear();
    const std::string report = NextFile(".csv");
    dialogs.fileAnswers.push_back(QString::fromStdString(report));
    window->GetForm().actionExport_To_CSV->trigger();
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join('|').toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(report)));
}

}  // namespace
