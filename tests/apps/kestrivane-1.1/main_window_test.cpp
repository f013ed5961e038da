// The main window as the program builds it, its start-up settings, close and exit, and the About
// box.
#include <QColor>
#include <QImage>
#include <QMenuBar>

#include <algorithm>

#include "device/registry_key.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;

// Settings key below HKEY_CURRENT_USER; the environment sets the registry to a file in the test's
// temporary folder, so these writes land in that file.
const std::string kKey = "Software\\Quillmarsh\\Kestrivane";

// Stores a string value in the key itself when subKey is empty, else in the named subkey; writing
// into the key itself creates the key without any "Connections" subkey.
void WriteSetting(const std::string& subKey, const std::string& name, const std::string& value) {
    RegistryKey key(HKEY_CURRENT_USER, kKey + (subKey.empty() ? "" : "\\" + subKey), false);
    key.SetString(name, value);
}

// No members of its own: each test prepares the settings first and only then builds the forms.
class MainWindowTest : public Main11Test {};

TEST_F(MainWindowTest, RightAfterStartTheWindowIsBuiltAsTheFormSays) {
    MakeAndShow();
    EXPECT_EQ(w->Caption(), "Kestrivane");
    EXPECT_EQ(w->ClientWidth(), 1073);
    EXPECT_EQ(w->ClientHeight(), 644);
    // The window can be found by its class name, and it is the application's main form because
    // MakeForms creates it first.
    EXPECT_EQ(w->Handle(), FindWindow("TSDIAppForm", nullptr));
    EXPECT_EQ(Application->MainForm(), w);
    // Connection bar on top, status bar at the bottom, pages in between.
    EXPECT_EQ(w->Panel5->BoundsRect(), TRect(0, 0, 1073, 75));
    EXPECT_EQ(w->StatusBar->Top() + w->StatusBar->Height(), 644);
    EXPECT_EQ(w->PageControl1->Top(), 75);
    EXPECT_EQ(w->PageControl1->Top() + w->PageControl1->Height(), w->StatusBar->Top());
    EXPECT_EQ(w->PageControl1->ActivePage(), w->TabSheet1);

    // Items->Text ends every item with "\r\n", so the three link types are USB, Serial and Socket
    // at indices 0, 1 and 2, the indices ConnectWith takes.
    EXPECT_EQ(w->ConnectionTypeCB->Items->Text(), "USB\r\nSerial\r\nSocket\r\n");
    EXPECT_EQ(w->ConnectionTypeCB->Text(), "USB");
    EXPECT_EQ(w->ConnectionTypeCB->Width(), 145);
    EXPECT_EQ(w->ConnectionCB->Width(), 275);
    EXPECT_FALSE(w->ConnectionCB->Enabled());
    EXPECT_EQ(w->ConnectionCB->Items->Count(), 0);
    EXPECT_EQ(w->ConnectButton->Caption(), "Connect");
    EXPECT_EQ(w->InfoLB->Items->Count(), 0);
    EXPECT_EQ(w->InfoLB->BoundsRect().Width(), 273);
    EXPECT_EQ(w->InfoLB->Color(), clBtnFace);

    // Commands that need a link are off; the others are on.
    for (TMenuItem* item : {w->Network1, w->Calibration1, w->TestMenu, w->UpgradeItem})
        EXPECT_FALSE(item->Enabled()) << item->Name().toStdString();
    // Update and Read both talk to the device, so they are off along with the linked menu items.
    EXPECT_FALSE(w->UpdateButton->Enabled());
    EXPECT_FALSE(w->ReadEventsButton->Enabled());
    for (TMenuItem* item : {w->LoadData1, w->SaveData1, w->ExportToCSV1, w->LoadConfig1, w->SaveConfig1,
                            w->FileExitItem, w->est1, w->HelpAboutItem})
        EXPECT_TRUE(item->Enabled()) << item->Name().toStdString();
    // Auto-refresh can be ticked without a link, but it starts unticked and its timer is off; the
    // 1000 ms interval matches the hint's "once a second".
    EXPECT_TRUE(w->RefreshCB->Enabled());
    EXPECT_FALSE(w->RefreshCB->Checked());
    EXPECT_FALSE(w->UpdateTimer->Enabled());
    EXPECT_EQ(w->UpdateTimer->Interval(), 1000u);

    // Six filter entries, with "Show All Events" shown; the range selector is hidden.
    EXPECT_FALSE(w->EventFilterCB->Enabled());
    EXPECT_EQ(w->EventFilterCB->Text(), "Show All Events");
    EXPECT_EQ(w->EventFilterCB->Items->Count(), 6);
    EXPECT_FALSE(w->EventRangeSelectCB->Visible());
    EXPECT_EQ(Panel(0), "");
    EXPECT_EQ(Panel(1), "State: Disconnected");
    EXPECT_EQ(Panel(2), "Test Running: Unknown");
    EXPECT_EQ(Panel(3), "Errors: None");
    for (TLabel* value : {w->ConsumptionLabel, w->CurrentLabel, w->TotalEventsLabel, w->StartTimeLabel,
                          w->PercentageLabel, w->NoCategoryLabel, w->ElapsedTimeLabel, w->InstCurrentLabel,
                          w->QuiescentCurrentLabel, w->NumEntriesLabel, w->NumFilteredEntriesLabel})
        EXPECT_EQ(value->Caption(), "0") << value->Name().toStdString();
    EXPECT_EQ(w->TestRunningLabel->Caption(), "False");

    // Grids.
    TStringGrid* summary = w->EventSummaryGrid;
    // 18 rows are the header plus categories 0 to 16, numbered in column 0; only category 0 has a
    // name at start.
    EXPECT_EQ(summary->ColCount(), 5);
    EXPECT_EQ(summary->RowCount(), 18);
    EXPECT_EQ(summary->ColWidths(4), 369);
    EXPECT_EQ(summary->Cells(2, 0), "Num Occurances");
    EXPECT_EQ(summary->Cells(0, 1), "0");
    EXPECT_EQ(summary->Cells(0, 17), "16");
    EXPECT_EQ(summary->Cells(1, 1), "Uncategorized");
    EXPECT_EQ(summary->Cells(1, 2), "");
    EXPECT_EQ(w->EventListGrid->RowCount(), 100);
    EXPECT_EQ(w->EventListGrid->Cells(5, 0), "Peak Value");
    EXPECT_EQ(w->EventListGrid->ColWidths(1), 248);
    // No fixed columns in this grid, so its first column scrolls with the rest; column sizing lets
    // the user widen columns.
    EXPECT_EQ(w->SummaryGrid->ColCount(), 18);
    EXPECT_EQ(w->SummaryGrid->FixedCols(), 0);
    EXPECT_EQ(w->SummaryGrid->ColWidths(0), 162);
    EXPECT_EQ(w->SummaryGrid->ColWidths(17), 120);
    EXPECT_EQ(w->SummaryGrid->Cells(0, 13), "Avg Peak Current");
    EXPECT_EQ(w->SummaryGrid->LeftCol(), 0);
    EXPECT_TRUE(w->SummaryGrid->Options() & goColSizing);
}

// The darkest pixel of a control as drawn, in lightness: its text colour.
int TextLightness(TControl* control) {
    // Scans every pixel and keeps the lowest HSL lightness, starting from the maximum 255. On a
    // light face the darkest pixel is the caption's ink, so greyed text scores high and normal
    // text low. An empty grab returns 255.
    const QImage image = Grab(control);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
    return darkest;
}

// The same button is grabbed before and after connecting; the 90 and 40 bounds keep the greyed and
// the normal readings apart.
TEST_F(MainWindowTest, TheUpdateButtonReadsGreyUntilALinkIsOpen) {
    MakeAndShow();
    const int disconnected = TextLightness(w->UpdateButton);
    ConnectUsb();
    const int connected = TextLightness(w->UpdateButton);
    EXPECT_GT(disconnected, 90);
    EXPECT_LT(connected, 40);
}

TEST_F(MainWindowTest, HintsGoToTheFirstPanelAndNeverShowAsToolTips) {
    MakeAndShow();
    // The Connect button has an empty hint, so hovering it must clear the panel; this also shows
    // that the previous control's hint does not linger.
    const std::pair<TControl*, const char*> hinted[] = {
        {w->Label3, "Total current consumption"},
        {w->Label14, "Lowest 10msec period of current in the last second"},
        {w->RefreshCB, "Auto-refresh the status once a second"},
        {w->ConnectButton, ""},
    };
    for (const auto& h : hinted) {
        // A move one pixel inside the control is enough to raise its hint.
        Mouse(h.first, MouseAction::Move, mbLeft, 1, 1);
        EXPECT_EQ(Panel(0), h.second) << h.first->Name().toStdString();
        EXPECT_FALSE(h.first->HintShown());
    }
    // Menu items send their hints to the same first panel when hovered.
    HoverMenu(w->FileExitItem);
    EXPECT_EQ(Panel(0), "Exit application");
    HoverMenu(w->HelpAboutItem);
    EXPECT_EQ(Panel(0), "Displays version number, and copyright");
    // The Read button's hint is only checked as a property, not hovered.
    EXPECT_EQ(w->ReadEventsButton->Hint(), "Read the log of events (can take a while for long tests)");
}

TEST_F(MainWindowTest, TheMenuHasItsItemsInOrder) {
    MakeAndShow();
    QStringList menus;
    // One string per top-level menu: its caption, a colon, then its item captions joined by
    // commas; "-" is the separator item and "&" marks an accelerator key.
    for (int i = 0; i < w->MainMenu1->Items->Count(); ++i) {
        TMenuItem* menu = w->MainMenu1->Items->Items(i);
        QStringList items;
        for (int j = 0; j < menu->Count(); ++j)
            items << menu->Items(j)->Caption();
        menus << menu->Caption() + ": " + items.join(", ");
    }
    EXPECT_EQ(menus,
              (QStringList{"&File: Load Data, Save Data, Export To CSV, Load Config, Save Config, -, E&xit",
                           "Config: Network, Test, Calibration", "Control: Test",
                           "&Help: Upgrade Device, &About..."}));
    // The menu bar's parent is the window's own widget, so the menu belongs to this window.
    EXPECT_EQ(w->MainMenu1->MenuBar()->parentWidget(), w->Peer());
}

TEST_F(MainWindowTest, TheStoredLinkTypeSelectsTheComboAndNothingIsWrittenAtStart) {
    struct Case {
        const char* stored;  // null: the key exists without "Connections"
        int index;
    };
    // No stored type shows USB, as at a first start.
    const Case cases[] = {{"Socket", 2}, {"USB", 0}, {"Serial", 1}, {"serial", 1}, {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(no Connections)");
        // When there is no stored type, some other value is written at the key's root so that the
        // key exists but "Connections" does not.
        if (c.stored)
            WriteSetting("Connections", "Connection Type", c.stored);
        else
            WriteSetting("", "Other", "x");
        // The settings file is compared before and after the forms are built: building them must
        // write nothing back.
        const std::string before = RegistryText();
        MakeForms();
        EXPECT_EQ(w->ConnectionTypeCB->ItemIndex(), c.index);
        EXPECT_EQ(RegistryText(), before);
        // Every form MakeForms created is deleted so the next case builds them afresh from its own
        // settings.
        delete w;
        delete forms11::AboutBox;
        delete kestrivane11::GenConfigDlg;
        delete kestrivane11::ControlDlg;
        delete kestrivane11::UpgradeDlg;
        delete kestrivane11::ProgressDialog;
        delete forms11::TestConfigDlg;
        delete forms11::CalDialog;
        // Removing the settings file keeps one case's stored type from reaching the next.
        remove(dir.File("registry.reg").c_str());
    }
}

TEST_F(MainWindowTest, ThePaintSizesTheStatusBarFromItsFont) {
    MakeAndShow();
    // Grab forces a paint, and the paint is what sizes the status bar.
    Grab(w);
    // The height is set during the paint; the align pass that keeps the bar at the bottom runs
    // right after it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Expected height is the text height of "1000" plus 12, with the bar's bottom back at
            // 644 once the align pass has run.
            return w->StatusBar->Height() == w->StatusBar->Canvas->TextHeight(QStringLiteral("1000")) + 12 &&
                   w->StatusBar->Top() + w->StatusBar->Height() == 644;
        },
        5000))
        << w->StatusBar->Top() << " + " << w->StatusBar->Height();
    const int width = w->StatusBar->Width();
    EXPECT_EQ(width, 1073);
    // Panel widths are fractions of the bar truncated by int: 1073 * 0.3 = 321.9 gives 321, and
    // 1073 * 0.05 = 53.65 gives 53.
    EXPECT_EQ(w->StatusBar->Panels->Items(0)->Width(), int(width * 0.3));
    EXPECT_EQ(w->StatusBar->Panels->Items(3)->Width(), int(width * 0.05));
}

TEST_F(MainWindowTest, AboutBoxOpensWithAndWithoutALinkAndEnterClosesIt) {
    MakeAndShow();
    auto checkBox = [](TForm* form) {
        auto* box = static_cast<forms11::TAboutBox*>(form);
        EXPECT_EQ(box->Caption(), "About Kestrivane");
        EXPECT_EQ(box->ClientWidth(), 294);
        EXPECT_EQ(box->ClientHeight(), 214);
        EXPECT_EQ(box->ProductName->Caption(), "Kestrivane");
        EXPECT_EQ(box->Version->Caption(), "Version 1.1");
        EXPECT_EQ(box->ProgramIcon->BoundsRect(), TRect(8, 8, 138, 105));
        EXPECT_EQ(box->Label1, nullptr);
        EXPECT_FALSE(box->ProgramIcon->Picture->Image().isNull());
        PressKey(form, Qt::Key_Return);
    };
    // The handler is registered before the click because the box runs modally; it checks the box
    // from inside the box's loop and closes it with Return.
    ExpectModal(QStringLiteral("TAboutBox"), checkBox);
    EXPECT_TRUE(ClickMenu(w->HelpAboutItem));
    EXPECT_FALSE(forms11::AboutBox->Visible());

    ConnectWith(0);
    ASSERT_EQ(w->Connected, 1);
    sim.device->ClearTrace();
    // With a link open, the box closes via OK and opening it must send nothing to the device or
    // drop the link.
    ExpectModal(QStringLiteral("TAboutBox"),
                [](TForm* form) { Click(static_cast<forms11::TAboutBox*>(form)->OKButton); });
    EXPECT_TRUE(ClickMenu(w->HelpAboutItem));
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(w->Connected, 1);
    EXPECT_TRUE(ModalsDone());
}

TEST_F(MainWindowTest, TheCaptureProgramsAboutBoxHasItsOwnTexts) {
    // The box reads the program setting when it is constructed: this one is built as the main
    // program's, the next one after switching to the capture program, and Main is restored so the
    // fixture's later forms are unaffected.
    auto* main = new forms11::TAboutBox(Application);
    forms11::SetProgram(forms11::Program::Capture);
    auto* box = new forms11::TAboutBox(Application);
    forms11::SetProgram(forms11::Program::Main);
    EXPECT_EQ(box->Caption(), "About Brisolent");
    EXPECT_EQ(box->ProgramIcon->BoundsRect(), TRect(8, 8, 158, 121));
    EXPECT_EQ(box->ProductName->Left(), 177);
    EXPECT_EQ(box->Version->Top(), 58);
    ASSERT_NE(box->Label1, nullptr);
    EXPECT_EQ(box->Label1->Caption(), "Brisolent");
    EXPECT_EQ(box->Label1->Parent(), box->Panel1);
    EXPECT_EQ(box->Copyright->Caption(), main->Copyright->Caption());
    EXPECT_EQ(box->ProductName->Caption(), main->ProductName->Caption());
    EXPECT_EQ(box->ProgramIcon->Picture->Image(), main->ProgramIcon->Picture->Image());
}

TEST_F(MainWindowTest, ExitAsksAboutUnsavedEditsAndThenEnds) {
    MakeAndShow();
    // Marking the test configuration dialog as modified is what makes Exit ask first.
    forms11::TestConfigDlg->SetModified(true);
    // The queued Cancel answer keeps the program running and the device facade held.
    dialogs.answers.push_back(IDCANCEL);
    ClickMenu(w->FileExitItem);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Unsaved Changes");
    EXPECT_EQ(
        dialogs.boxes[0].text,
        "Local test configurations have not been saved or written to the device. \nIgnore these changes and "
        "close?");
    EXPECT_EQ(dialogs.boxes[0].flags, MB_OKCANCEL);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_NE(w->Device, nullptr);

    // OK to the same question ends the application, and both the facade and the settings are
    // released to null.
    dialogs.answers.push_back(IDOK);
    ClickMenu(w->FileExitItem);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(w->Device, nullptr);
    EXPECT_EQ(w->Settings, nullptr);
}

TEST_F(MainWindowTest, ASettingsStoreThatCannotBeWrittenIsReportedAndTheProgramStillEnds) {
    // The store's folder is a file: nothing can be written below it.
    const std::string blocker = dir.File("blocker");
    // A plain file where the store's folder should be, so the settings file below it cannot be
    // created.
    std::ofstream(blocker) << "x";
    // Overrides the fixture's registry path for this test only.
    ScopedEnv unwritable("KESTRIVANE_REGISTRY", blocker + "/registry.reg");
    MakeAndShow();
    // Picking Serial leaves a changed setting that closing must write.
    Select(w->ConnectionTypeCB, 1);  // a change to write
    CloseBox(w);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Error");
    // The settings file and the reason, as every save of a file says them.
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(), "Could not create settings file '" + blocker +
                                                       "/registry.reg'. System Error: 3 (Not a directory)");
    // The failed save is only reported: the program still ends and frees the facade and the
    // settings.
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(w->Device, nullptr);
    EXPECT_EQ(w->Settings, nullptr);
}

}  // namespace
