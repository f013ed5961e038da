// The main program's settings: a recent address that cannot be read is passed over with one line
// while the others are shown and kept.
#include <QComboBox>

#include <fstream>
#include <string>

#include "app_test_support.h"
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

// "IP0" stored as binary data: the window lists the good addresses after it, a connect puts its
// address over them, and the value is said once, at start-up.
TEST_F(SettingsKeptTest, AnUnreadableRecentAddressIsPassedOverOnceAndTheOthersKept) {
    std::ofstream(m_dir.File("registry.reg"))
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections]\n"
           "\"Connection Type\"=\"Socket\"\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections\\Recent IP List]\n"
           "\"IP0\"=hex:31,30,2e,30,2e,30,2e,39\n"
           "\"IP1\"=\"10.0.0.1\"\n"
           "\"IP2\"=\"10.0.0.2\"\n";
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
