// The capture program's commands over its test configuration while the dialog shows a number it
// does not take: Write and OK refuse with the field's message; Cancel, Esc and the close box leave
// the configuration as the dialog was shown with it (from View, or right after Load Config), so
// that Save Config and Write take that one.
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
                // 2, 20, ... 200000 are taken on the way to the refused 2000000.
                Type(D()->CurrentThresholdEdit, QStringLiteral("2000000"));
                EXPECT_EQ(D()->CurrentThresholdEdit->Text(), "2000000");
                EXPECT_FALSE(Same(Config(), shown));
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

}  // namespace
