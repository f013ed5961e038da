// The main program's settings beside a second program on one settings file: what the window shows
// at start-up is nobody's choice and is not written over another's, a second start shows what the
// first showed, and a recent address that cannot be read is passed over with one line while the
// others are shown and kept.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <fstream>
#include <string>

#include "app_test_support.h"
#include "appcommon/config_editor.h"
#include "config_page.h"
#include "settings_text.h"
#include "support/refusing_port.h"

namespace {

using apptest::AppTest;
using apptest::ConnectWith;
using kestrivane::AppSettings;

// How often a text occurs in another.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class SettingsKeptTest : public AppTest {};

// With no settings file, two programs: the first one's user chooses Socket, the second one's user
// only saves a configuration file. The second's close keeps the first's choice and writes its own.
TEST_F(SettingsKeptTest, TheTypeShownAtStartUpIsNotWrittenOverAnotherProgramsChoice) {
    auto first = MakeWindow();
    auto second = MakeWindow();
    first->show();
    second->show();
    EXPECT_EQ(second->GetConnection()->TypeCombo()->currentText(), "USB");
    first->GetConnection()->TypeCombo()->setCurrentIndex(2);
    const std::string config = m_dir.File("night.cfg");
    dialogs.fileAnswers.push_back(QString::fromStdString(config));
    second->GetConfigPage()->Editor()->GetForm().saveButton->click();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(config)));
    EXPECT_EQ(second->GetSettings()->GetConfigDir(), QString::fromStdString(m_dir.Path()));

    EXPECT_TRUE(first->close());
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();
    AppSettings stored;
    stored.Load();
    EXPECT_EQ(stored.GetConnectionType(), "Socket");
    EXPECT_EQ(stored.GetConfigDir(), QString::fromStdString(m_dir.Path()));
}

// The first start, with no settings file, shows USB and starts in the home folder; its user only
// saves a configuration file. The next start shows USB again (no serial port to open) and the
// data dialogs start in the home folder, the configuration dialogs where the file went.
TEST_F(SettingsKeptTest, ASecondStartShowsWhatTheFirstShowed) {
    const QString home = QDir::homePath();
    {
        auto first = MakeWindow();
        first->show();
        ASSERT_EQ(first->GetConnection()->TypeCombo()->currentText(), "USB");
        dialogs.fileAnswers.push_back(QString::fromStdString(m_dir.File("night.cfg")));
        first->GetConfigPage()->Editor()->GetForm().saveButton->click();
        ASSERT_TRUE(QFile::exists(QString::fromStdString(m_dir.File("night.cfg"))));
        EXPECT_TRUE(first->close());
    }
    auto second = MakeWindow();
    second->show();
    EXPECT_EQ(second->GetConnection()->TypeCombo()->currentText(), "USB");
    EXPECT_FALSE(second->GetConnection()->AddressCombo()->isEnabled());
    dialogs.Clear();
    second->GetForm().actionLoad_Data->trigger();
    second->GetConfigPage()->Editor()->GetForm().loadButton->click();
    ASSERT_EQ(dialogs.files.size(), 2u);
    EXPECT_EQ(dialogs.files[0].directory, home);
    EXPECT_EQ(dialogs.files[1].directory, QString::fromStdString(m_dir.Path()));
    EXPECT_TRUE(second->close());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.MessageTexts().join("|").toStdString();

    // The main program 1.1 on that file shows USB as well.
    kyapp::AppSettings main11(kyapp::AppSettings::Form::Main11);
    main11.Load();
    EXPECT_EQ(main11.GetConnectionType(), "USB");
}

// "IP0" stored as binary data: the window lists the good addresses after it, a connect puts its
// address over them, and the value is said once, at start-up.
TEST_F(SettingsKeptTest, AnUnreadableRecentAddressIsPassedOverOnceAndTheOthersKept) {
    std::ofstream(m_dir.File("registry.reg")) << apptest::kUnreadableFirstRecentAddress;
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    testing::internal::CaptureStderr();
    auto window = MakeWindow();
    window->show();
    QComboBox* addresses = window->GetConnection()->AddressCombo();
    QStringList listed;
    for (int i = 0; i < addresses->count(); ++i)
        listed << addresses->itemText(i);
    EXPECT_EQ(listed, (QStringList{"10.0.0.1", "10.0.0.2"}));

    ConnectWith(*window, 2, "127.0.0.1", refusing.Port());
    EXPECT_FALSE(window->GetConnection()->IsConnected());
    EXPECT_TRUE(window->close());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(said, "\"IP0\""), 1u) << said;
    AppSettings stored;
    stored.Load();
    EXPECT_EQ(stored.GetRecentIps(), (std::vector<std::string>{"127.0.0.1", "10.0.0.1", "10.0.0.2"}));
}

}  // namespace
