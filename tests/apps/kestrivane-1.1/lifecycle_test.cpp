// The main window's life: the dialogs it hands its facade to, what Config > Test shows each time,
// and the settings kept from one run to the next.
#include <fstream>

#include "device/registry_key.h"
#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;

class LifecycleTest : public Main11Test {
protected:
    void DestroyForms() {
        delete w;
        delete forms11::AboutBox;
        delete kestrivane11::GenConfigDlg;
        delete kestrivane11::ControlDlg;
        delete kestrivane11::UpgradeDlg;
        delete kestrivane11::ProgressDialog;
        delete forms11::TestConfigDlg;
        delete forms11::CalDialog;
        w = nullptr;
    }
};

TEST_F(LifecycleTest, TheChosenLinkTypeIsKeptThroughCloseAndTheNextStart) {
    for (int type : {1, 2, 0}) {
        SCOPED_TRACE(type);
        MakeAndShow();
        Select(w->ConnectionTypeCB, type);
        CloseBox(w);
        ASSERT_TRUE(Application->Terminated());
        RegistryKey key(HKEY_CURRENT_USER, "Software\\Quillmarsh\\Kestrivane\\Connections", true);
        const char* const names[] = {"USB", "Serial", "Socket"};
        EXPECT_EQ(key.GetString("Connection Type", ""), names[type]);
        DestroyForms();
        MakeForms();
        EXPECT_EQ(w->ConnectionTypeCB->ItemIndex(), type);
        EXPECT_EQ(w->ConnectionCB->Enabled(), type != 0);
        DestroyForms();
    }
}

// One value of the settings file that cannot be read (a number of the wrong size) is passed over:
// the program starts, with that value as if it were missing.
TEST_F(LifecycleTest, StartsOverASettingsValueThatCannotBeRead) {
    std::ofstream(dir.File("registry.reg"))
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections]\n"
           "\"Connection Type\"=hex(4):01,02\n"
           "\"Last COM Port\"=\"COM3\"\n";
    ASSERT_NO_THROW(MakeForms());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ConnectionTypeCB->ItemIndex(), 0);  // "USB", as at a first start
    EXPECT_EQ(w->Settings->GetLastComPort(), "COM3");
    DestroyForms();
}

TEST_F(LifecycleTest, ConfigTestOpensWithEmptyCategoryFieldsAndTheRestAsLeft) {
    MakeAndShow();
    EXPECT_EQ(forms11::TestConfigDlg->Device, w->Device);
    EXPECT_EQ(forms11::CalDialog->Device, w->Device);
    auto* d = forms11::TestConfigDlg;
    OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
        Type(d->TestDescriptionEdit, QStringLiteral("Night run"));
        Type(d->DescriptionEdit, QStringLiteral("Radio"));
        Type(d->MinCurrentEdit, QStringLiteral("5"));
        Click(d->LogEventCB);
        Click(d->OKBtn);
    });
    OpenDialog(w->est1, QStringLiteral("TTestConfigDlg"), [&](TForm*) {
        EXPECT_EQ(d->DescriptionEdit->Text(), "");
        EXPECT_EQ(d->MinCurrentEdit->Text(), "0");
        EXPECT_TRUE(d->LogEventCB->Checked());
        EXPECT_EQ(d->TestDescriptionEdit->Text(), "Night run");
        PressKey(d, Qt::Key_Escape);
    });
    // OK kept the edit, and Esc in a showing that changed nothing leaves it: the edit is in the
    // image and the mark is set.
    EXPECT_EQ(std::string(w->Device->GetData()->mt305.Image().test_description), "Night run");
    EXPECT_TRUE(d->IsModified());
}

}  // namespace
