// The capture program's commands over its test configuration while the dialog shows a number it
// does not take: Write and OK refuse with the field's message; Cancel, Esc and the close box leave
// the configuration as the dialog was shown with it (from View, or right after Load Config), so
// that Save Config and Write take that one; the category commands leave the number and its refusal.
#include <QStringList>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvan/config_file.h"
#include "window_support.h"

namespace {

using namespace pellicorntest;
using forms11::TTestConfigDlg;

class ConfigPathsTest : public WindowTest {
protected:
    TTestConfigDlg* D() const { return forms11::TestConfigDlg; }
    TestConfig& Config() const { return engine->Device()->GetData()->mt304.Image(); }
    static bool Same(const TestConfig& a, const TestConfig& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
};

TEST_F(ConfigPathsTest, WriteAndOkRefuseAndCancelLeavesTheConfigurationItWasShownWith) {
    MakeAndShow();
    ASSERT_TRUE(D()->DeviceButtonsEnabled());
    const std::string loaded = dir.File("loaded.cfg");
    engine->Device()->SaveConfig(loaded, false);
    const char refusal[] =
        "Invalid Parameters.  Event Current Threshold (uA) must be a number from 0.001 to 1000000.";
    const struct {
        const char* name;
        std::function<void()> open;
    } openers[] = {
        {"View", [&] { ClickMenu(w->View1); }},
        {"Load Config",
         [&] {
             dialogs.fileAnswers.push_back(QString::fromStdString(loaded));
             ClickMenu(w->LoadConfig1);
         }},
    };
    const struct {
        const char* name;
        std::function<void()> close;
    } closers[] = {
        {"Cancel", [&] { Click(D()->CancelBtn); }},
        {"Esc", [&] { PressKey(D(), Qt::Key_Escape); }},
        {"close box", [&] { CloseBox(D()); }},
    };
    for (const auto& opener : openers) {
        for (const auto& closer : closers) {
            SCOPED_TRACE(std::string(opener.name) + ", " + closer.name);
            TestConfig shown{};
            bool modified = true;
            dialogs.Clear();
            ExpectModal("TTestConfigDlg", [&](TForm*) {
                shown = Config();
                modified = D()->IsModified();
                sim.device->ClearTrace();
                // None of 2, 20, ... 200000, typed on the way to the refused 2000000, stays.
                Type(D()->CurrentThresholdEdit, QStringLiteral("2000000"));
                EXPECT_EQ(D()->CurrentThresholdEdit->Text(), "2000000");
                EXPECT_TRUE(Same(Config(), shown));
                for (TButton* button : {D()->WriteButton, D()->OKBtn}) {
                    dialogs.Clear();
                    Click(button);
                    EXPECT_EQ(dialogs.Texts(), QStringList{QString::fromLatin1(refusal)})
                        << button->Name().toStdString();
                    EXPECT_TRUE(D()->Visible());
                }
                EXPECT_TRUE(sim.device->Trace().empty());
                dialogs.Clear();
                closer.close();
            });
            opener.open();
            EXPECT_TRUE(ModalsDone());
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
            EXPECT_TRUE(Same(Config(), shown));
            EXPECT_EQ(D()->IsModified(), modified);

            const std::string saved = dir.File("saved.cfg");
            dialogs.fileAnswers.push_back(QString::fromStdString(saved));
            ClickMenu(w->SaveConfig1);
            KvanData file(nullptr);
            ASSERT_TRUE(LoadConfig(file, saved));
            EXPECT_EQ(file.mt304.Image().current_threshold, shown.current_threshold);
            EXPECT_EQ(file.mt304.Image().current_threshold_low, shown.current_threshold_low);

            ExpectModal("TTestConfigDlg", [&](TForm*) {
                EXPECT_EQ(D()->CurrentThresholdEdit->Value(), shown.current_threshold / 1000.0L);
                Click(D()->WriteButton);
                Click(D()->OKBtn);
            });
            ClickMenu(w->View1);
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
            const std::vector<uint8_t> written = sim.device->TableBytes(cMT304::kTableNumber);
            ASSERT_EQ(written.size(), sizeof(TestConfig));
            EXPECT_EQ(std::memcmp(written.data(), &shown, sizeof(shown)), 0);
        }
    }
}

// Add, Update, Remove category and Move Up change the categories only. The general edits keep what
// the user typed: Summary Log Period 10, and Filter Time 5000 with its refusal, so that Write and OK
// still refuse with its message; and no number typed on the way to the refused one (500 of 5000) is
// held. Once the field takes a number, OK keeps the numbers typed and the categories as the command
// left them.
TEST_F(ConfigPathsTest, CategoryCommandsLeaveTheGeneralEditsAsTheUserLeftThem) {
    MakeAndShow();
    TestDescriptions& names = engine->Device()->GetData()->mt305.Image();
    auto shownNames = [&] {
        QStringList shown;
        for (int k = 0; k < Config().num_event_types; ++k)
            shown << QString::fromUtf8(names.description[k]);
        return shown;
    };
    auto onSelected = [&](int row, TMenuItem* TTestConfigDlg::*item) {
        ClickCell(D()->ConfigStringGrid, 1, row);
        ExpectPopup([&](TPopupMenu*) { return D()->*item; });
        Mouse(D()->ConfigStringGrid, MouseAction::Press, mbRight, 100, 17 * row + 8);
    };
    const struct {
        const char* name;
        std::function<void()> run;
        QStringList names;  // the categories afterwards
    } commands[] = {
        {"Add",
         [&] {
             D()->DescriptionEdit->SetText(QStringLiteral("D"));
             Type(D()->MinCurrentEdit, QStringLiteral("1"));
             Type(D()->MaxCurrentEdit, QStringLiteral("2"));
             Type(D()->MinDurationEdit, QStringLiteral("10"));
             Type(D()->MaxDurationEdit, QStringLiteral("20"));
             Click(D()->AddButton);
         },
         {"A", "B", "C", "D"}},
        {"Update",
         [&] {
             ClickCell(D()->ConfigStringGrid, 1, 2);
             Type(D()->DescriptionEdit, QStringLiteral("B2"));
             Click(D()->UpdateButton);
         },
         {"A", "B2", "C"}},
        {"Remove category", [&] { onSelected(2, &TTestConfigDlg::Removecategory1); }, {"A", "C"}},
        {"Move Up", [&] { onSelected(3, &TTestConfigDlg::MoveUp1); }, {"A", "C", "B"}},
    };
    const QString refusal = "Invalid Parameters.  Filter Time (usec) must be a number from 0 to 1000.";
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        // The configuration as a file or the device gave it.
        Config().summary_period = 60;
        Config().filter_time = 50;
        Config().num_event_types = 3;
        for (int k = 0; k < 3; ++k) {
            Config().event[k] = EventCategory{1, {}, 1000u * (k + 1), 1000u * (k + 2), 10, 20};
            WriteFixedText(names.description[k], std::string(1, char('A' + k)));
        }
        D()->RefreshFromTables();
        dialogs.Clear();
        ExpectModal("TTestConfigDlg", [&](TForm*) {
            sim.device->ClearTrace();
            Type(D()->SummaryPeriodEdit, QStringLiteral("10"));
            Type(D()->FilterEdit, QStringLiteral("5000"));
            EXPECT_EQ(Config().summary_period, 10);
            EXPECT_EQ(Config().filter_time, 50u);

            command.run();
            EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
            EXPECT_EQ(shownNames(), command.names);
            EXPECT_EQ(D()->SummaryPeriodEdit->Text(), "10");
            EXPECT_EQ(D()->FilterEdit->Text(), "5000");
            EXPECT_EQ(Config().filter_time, 50u);

            for (TButton* button : {D()->WriteButton, D()->OKBtn}) {
                dialogs.Clear();
                Click(button);
                EXPECT_EQ(dialogs.Texts(), QStringList{refusal}) << button->Name().toStdString();
                EXPECT_TRUE(D()->Visible());
            }
            EXPECT_TRUE(sim.device->Trace().empty());

            Type(D()->FilterEdit, QStringLiteral("30"));
            dialogs.Clear();
            Click(D()->OKBtn);
        });
        ClickMenu(w->View1);
        EXPECT_TRUE(ModalsDone());
        EXPECT_FALSE(D()->Visible());
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
        EXPECT_EQ(Config().summary_period, 10);
        EXPECT_EQ(Config().filter_time, 30u);
        EXPECT_EQ(shownNames(), command.names);
    }
}

}  // namespace
