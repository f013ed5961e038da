// The main program's settings beside a second program on one settings file: the link type shown
// at the first start is nobody's choice and is not written over another's, a file without a type
// shows what the first start showed, and a recent address that cannot be read is passed over with
// one line while the others are listed and kept.
#include <fstream>
#include <string>

#include "appcommon/app_settings.h"
#include "device/registry_key.h"
#include "main11_test_support.h"
#include "settings_text.h"
#include "support/refusing_port.h"

namespace {

using namespace main11test;
using kyapp::AppSettings;

class SettingsKeptTest : public Main11Test {};

// How often a text occurs in another.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// With no settings file, the window shows USB; meanwhile another program's user chose Socket and
// closed. This program's close, whose user chose nothing, keeps that.
TEST_F(SettingsKeptTest, TheTypeShownAtTheFirstStartIsNotWrittenOverAnotherProgramsChoice) {
    MakeAndShow();
    EXPECT_EQ(w->ConnectionTypeCB->Text(), "USB");
    EXPECT_EQ(w->Settings->GetConnectionType(), "USB");
    AppSettings other;
    other.Load();
    other.SetConnectionType("Socket");
    other.Save();
    CloseBox(w);
    ASSERT_TRUE(Application->Terminated());
    AppSettings stored(AppSettings::Form::Main11);
    stored.Load();
    EXPECT_EQ(stored.GetConnectionType(), "Socket");
}

// A settings file that holds no connection type (the main program 2.0 saved only its folders and
// the COM port) shows USB, as the first start did, not Serial; the close writes it.
TEST_F(SettingsKeptTest, AFileWithoutAConnectionTypeShowsUsbAsTheFirstStartDid) {
    kyapp::AppSettings main20;
    main20.SetDataDir("/data/tests");
    main20.SetLastComPort("/dev/ttyS0");
    main20.Save();
    MakeAndShow();
    EXPECT_EQ(w->ConnectionTypeCB->Text(), "USB");
    EXPECT_FALSE(w->ConnectionCB->Enabled());
    EXPECT_EQ(w->Settings->GetConnectionType(), "USB");
    CloseBox(w);
    ASSERT_TRUE(Application->Terminated());
    RegistryKey key(HKEY_CURRENT_USER, std::string(AppSettings::kKeyPath) + "\\Connections", true);
    EXPECT_EQ(key.GetString("Connection Type", "<missing>"), "USB");
    EXPECT_EQ(key.GetString("Last COM Port", "<missing>"), "/dev/ttyS0");
}

// "IP0" stored as binary data: the list shows the good addresses after it, a connect puts its
// address over them, and the value is said once, at start-up.
TEST_F(SettingsKeptTest, AnUnreadableRecentAddressIsPassedOverOnceAndTheOthersKept) {
    std::ofstream(dir.File("registry.reg")) << apptest::kUnreadableFirstRecentAddress;
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    ::testing::internal::CaptureStderr();
    MakeAndShow();
    EXPECT_EQ(Items(w->ConnectionCB), (QStringList{"10.0.0.1", "10.0.0.2"}));
    w->SetSocketPort(refusing.Port());
    ConnectWith(2, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Info(), QStringList{"Failed to Connect"});
    CloseBox(w);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(said, "\"IP0\""), 1u) << said;
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    AppSettings stored(AppSettings::Form::Main11);
    stored.Load();
    EXPECT_EQ(stored.GetRecentIps(), (std::vector<std::string>{"127.0.0.1", "10.0.0.1", "10.0.0.2"}));
}

}  // namespace
