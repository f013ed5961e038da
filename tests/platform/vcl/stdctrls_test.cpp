// Standard controls: where their change events come from, and the behaviours the programs rely on
// that Qt's widgets do otherwise by default.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <initializer_list>

#include "support/window_input.h"
#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

class ControlsTest : public VclTest {
protected:
    // The fixture shows an empty 400 by 300 form; each test creates its own controls on it.
    ControlsTest() : form(new TForm(Application)) {
        form->SetClientWidth(400);
        form->SetClientHeight(300);
        form->Show();
    }
    TForm* form;
};

TEST_F(ControlsTest, ComboChangeEventsComeFromTheUserOnly) {
    auto* combo = New<TComboBox>(form, form, QStringLiteral("ConnectionTypeCB"));
    // With the owner-drawn fixed style the combo is a pick list, so its Qt combo is not editable,
    // as the last check shows.
    combo->SetStyle(csOwnerDrawFixed);
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    combo->Items->Add(QStringLiteral("USB"));
    combo->Items->Add(QStringLiteral("Serial"));
    combo->Items->Add(QStringLiteral("Socket"));
    EXPECT_EQ(combo->ItemIndex(), -1);  // adding selects nothing
    // Index 2 selects "Socket"; index 7 is outside the 3 items and clears the selection. Neither
    // call fires OnChange, because only the user's choice does.
    combo->SetItemIndex(2);
    combo->SetItemIndex(7);  // outside: nothing selected
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(changes, 0);
    // Select picks an entry as the user does, and this fires the first and only OnChange.
    Select(combo, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo->Text(), "Serial");
    EXPECT_FALSE(combo->Combo()->isEditable());  // a list to pick from takes no typing
}

TEST_F(ControlsTest, AnEditableComboKeepsItsTextUntilItsItemsAreCleared) {
    auto* combo = New<TComboBox>(form, form, QStringLiteral("ConnectionCB"));
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    combo->SetText(QStringLiteral("10.0.0.9"));
    combo->Items->Add(QStringLiteral("10.0.0.1"));
    EXPECT_EQ(combo->Text(), "10.0.0.9");
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->SetItemIndex(0);
    EXPECT_EQ(combo->Text(), "10.0.0.1");
    // Typed text replaces the selected item's text, and ItemIndex falls back to -1.
    Type(combo, QStringLiteral("192.168.0.7"));
    EXPECT_EQ(combo->Text(), "192.168.0.7");
    EXPECT_EQ(combo->ItemIndex(), -1);  // typed over the selection
    EXPECT_GT(changes, 0);
    combo->Items->Clear();
    EXPECT_EQ(combo->Text(), "");
}

TEST_F(ControlsTest, EditChangeEventsComeFromUserAndCodeAndMaxLengthLimitsTypingOnly) {
    auto* edit = New<TEdit>(form, form, QStringLiteral("PathEdit"));
    // The limit of 5 holds only for typing: the 23-character text set by code is kept whole, while
    // typing "typed text" stops after its first 5 characters.
    edit->SetMaxLength(5);
    QStringList seen;
    edit->OnChange = [&](TObject*) { seen << edit->Text(); };
    edit->SetText(QStringLiteral("code sets a longer text"));
    EXPECT_EQ(edit->Text(), "code sets a longer text");
    Type(edit, QStringLiteral("typed text"));
    EXPECT_EQ(edit->Text(), "typed");
    // seen records the text at each OnChange: the first comes from SetText, the last from the
    // fifth typed character.
    EXPECT_EQ(seen.first(), "code sets a longer text");
    EXPECT_EQ(seen.last(), "typed");
}

TEST_F(ControlsTest, TheAddressMaskShowsFifteenCharactersWithDotsAndBlanks) {
    auto* mask = New<TMaskEdit>(form, form, QStringLiteral("IPEdit"));
    mask->SetEditMask(QStringLiteral("!099.099.099.099;1; "));
    const std::pair<const char*, const char*> cases[] = {
        {"", "   .   .   .   "},
        {"192.168.1.20", "192.168.1  .20 "},
        {"10 .0  .0  .1  ", "10 .0  .0  .1  "},
    };
    for (const auto& c : cases) {
        mask->SetText(QString::fromLatin1(c.first));
        EXPECT_EQ(mask->Text(), c.second) << c.first;
        EXPECT_EQ(mask->Text().size(), 15);
    }
}

// Typed from the start over an address, an address reads as typed: a digit at the start of a
// number retypes that number, a point ends it, and a point right after a move already made (by a
// third digit or a point) makes no second move.
TEST_F(ControlsTest, AnAddressTypedOverAnotherReadsAsTyped) {
    auto* mask = New<TMaskEdit>(form, form, QStringLiteral("IPEdit"));
    mask->SetEditMask(QStringLiteral("!099.099.099.099;1; "));
    const struct {
        const char* before;
        const char* typed;
        const char* after;
    } cases[] = {
        {"255.255.255.0", "255.0.0.0", "255.0  .0  .0  "},
        {"192.168.1.20", "10.0.0.5", "10 .0  .0  .5  "},
        {"192.168.1.20", "172.16.254.1", "172.16 .254.1  "},
        {"255.255.255.0", "1.2.3.4", "1  .2  .3  .4  "},
        {"10.0.0.1", "10..1", "10 .1  .0  .1  "},
        {"255.255.255.0", "25.5", "25 .5  .255.0  "},
    };
    for (const auto& c : cases) {
        mask->SetText(QString::fromLatin1(c.before));
        // Typing an empty string focuses the edit with everything selected; Home then puts the
        // cursor at position 0, so keyClicks types over the old address from its start.
        ASSERT_TRUE(Type(mask, QString()));  // focused, all of it selected
        ASSERT_TRUE(PressKey(form, Qt::Key_Home));
        QTest::keyClicks(mask->LineEdit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(mask->Text(), c.after) << c.before << " <- " << c.typed;
    }
}

TEST_F(ControlsTest, ListBoxesAndMemosKeepLinesAsTheOriginalCountsThem) {
    auto* list = New<TListBox>(form, form, QStringLiteral("InfoLB"));
    list->Items->Add(QStringLiteral("Serial #: 1234"));
    list->Items->Delete(0);
    // Deleting from an empty list does nothing, and inserting at 0 into it then gives a list of
    // one line.
    list->Items->Delete(0);  // missing: nothing
    list->Items->Insert(0, QStringLiteral("Version: 2.10"));
    EXPECT_EQ(list->Items->Count(), 1);
    EXPECT_EQ(list->Items->Strings(0), "Version: 2.10");

    auto* memo = New<TMemo>(form, form, QStringLiteral("Memo"));
    EXPECT_EQ(memo->Lines->Count(), 0);
    memo->Lines->Add(QStringLiteral("Loading"));
    memo->Lines->Add(QStringLiteral("Done"));
    memo->Lines->Insert(1, QStringLiteral("Writing"));
    // Text joins the lines with CR LF and ends the last line with one too.
    EXPECT_EQ(memo->Lines->Text(), "Loading\r\nWriting\r\nDone\r\n");
    memo->Lines->Clear();
    EXPECT_EQ(memo->Lines->Count(), 0);
}

TEST_F(ControlsTest, ScrollBarPositionStaysInRangeAndEveryChangeIsReported) {
    auto* bar = New<TScrollBar>(form, form, QStringLiteral("ScrollBar"));
    QList<int> seen;
    bar->OnChange = [&](TObject*) { seen << bar->Position(); };
    bar->SetMax(1000);
    bar->SetPosition(900);
    // Setting 900 again reports nothing. Lowering the maximum to 500 pulls the position down and
    // reports 500, and -5 is clamped to 0 and reported, giving 900, 500, 0.
    bar->SetPosition(900);  // unchanged: no event
    bar->SetMax(500);       // the position drops with the maximum
    bar->SetPosition(-5);
    EXPECT_EQ(seen, (QList<int>{900, 500, 0}));
    // A negative maximum is refused with an exception.
    EXPECT_THROW(bar->SetMax(-1), EInvalidOperation);
}

TEST_F(ControlsTest, CheckBoxAndMenuClicks) {
    auto* box = New<TCheckBox>(form, form, QStringLiteral("RefreshCB"));
    int clicks = 0;
    box->OnClick = [&](TObject*) { ++clicks; };
    box->SetChecked(true);  // code changes click too, as in the original
    // Setting the value it already has fires nothing, so clicks counts the first SetChecked and
    // the user's Click, which also unchecks the box.
    box->SetChecked(true);
    Click(box);
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(clicks, 2);

    TMainMenu* menu = New<TMainMenu>(form, nullptr, QStringLiteral("MainMenu1"));
    auto* view = New<TMenuItem>(form, nullptr, QStringLiteral("View1"));
    view->SetCaption(QStringLiteral("View"));
    menu->Items->Add(view);
    auto* voltage = New<TMenuItem>(form, nullptr, QStringLiteral("Voltage1"));
    voltage->SetCaption(QStringLiteral("Voltage"));
    view->Add(voltage);
    // The item is reachable only through the menu set on the form, which is what ClickMenu
    // operates.
    form->SetMenu(menu);
    int menuClicks = 0;
    voltage->OnClick = [&](TObject*) { ++menuClicks; };
    voltage->SetChecked(true);
    ClickMenu(voltage);
    EXPECT_TRUE(voltage->Checked());  // only the handler changes it
    // The item's Qt action mirrors its checked state.
    EXPECT_TRUE(voltage->Action()->isChecked());
    EXPECT_EQ(menuClicks, 1);
}

// The darkest pixel of an image, in lightness: the text colour on a light control.
int Darkest(const QImage& image) {
    // Lightness runs from 0 to 255, so starting at 255 lets any darker pixel lower the result; an
    // empty image gives 255.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
    return darkest;
}

// A popup menu "Copy", a separator and "Paste" (disabled), drawn as it opens.
struct DrawnMenu {
    explicit DrawnMenu(TForm* form) {
        auto* popup = New<TPopupMenu>(form, nullptr, QStringLiteral("PopupMenu1"));
        const char* const names[] = {"Copy1", "N1", "Paste1"};
        const char* const captions[] = {"Copy", "-", "Paste"};
        for (int i = 0; i < 3; ++i) {
            items[i] = New<TMenuItem>(form, nullptr, QString::fromLatin1(names[i]));
            items[i]->SetCaption(QString::fromLatin1(captions[i]));
            popup->Items->Add(items[i]);
        }
        items[2]->SetEnabled(false);
        menu = popup->Menu();
        // The menu is shown so that it is laid out and can be grabbed, then hidden again; Entry
        // crops later read only this one image.
        menu->popup(QPoint(10, 10));
        image = menu->grab().toImage();
        menu->hide();
    }
    // Crops the grabbed image to the geometry of entry i's action: 0 Copy, 1 separator, 2 Paste.
    QImage Entry(int i) const { return image.copy(menu->actionGeometry(items[i]->Action())); }

    TMenuItem* items[3] = {};
    QMenu* menu = nullptr;
    QImage image;
};

TEST_F(ControlsTest, DisabledControlsAndMenuEntriesWriteInGrey) {
    auto* button = New<TButton>(form, form, QStringLiteral("UpdateButton"));
    button->SetCaption(QStringLiteral("Update"));
    auto* box = New<TCheckBox>(form, form, QStringLiteral("RefreshCB"));
    box->SetBounds(0, 30, 120, 17);
    box->SetCaption(QStringLiteral("Auto Refresh"));
    auto* label = New<TLabel>(form, form, QStringLiteral("Label1"));
    label->SetBounds(0, 60, 0, 0);
    label->SetCaption(QStringLiteral("Connection"));
    auto* edit = New<TEdit>(form, form, QStringLiteral("HostnameEdit"));
    edit->SetBounds(0, 80, 120, 21);
    edit->SetText(QStringLiteral("device"));
    for (TControl* control : std::initializer_list<TControl*>{button, box, label, edit}) {
        SCOPED_TRACE(control->Name().toStdString());
        // Enabled text must reach lightness below 40; disabled text must stay between 90 and 130
        // at its darkest.
        EXPECT_LT(Darkest(Grab(control)), 40);
        control->SetEnabled(false);
        const int disabled = Darkest(Grab(control));
        EXPECT_GT(disabled, 90);  // the system's grey text, without a dark etch
        EXPECT_LT(disabled, 130);
    }

    const DrawnMenu menu(form);
    EXPECT_LT(Darkest(menu.Entry(0)), 40);
    // Paste is disabled, so its darkest pixel must be lighter than 90, like the disabled controls
    // above.
    EXPECT_GT(Darkest(menu.Entry(2)), 90);
}

TEST_F(ControlsTest, AMenuSeparatorIsALineWithoutText) {
    const DrawnMenu menu(form);
    EXPECT_GT(Darkest(menu.Entry(1)), 90);  // no "-" beside the line
    // The action becomes a separator while the item's Caption still reads "-".
    EXPECT_TRUE(menu.items[1]->Action()->isSeparator());
    EXPECT_EQ(menu.items[1]->Caption(), "-");
}

TEST_F(ControlsTest, RadioGroupsStartWithNothingChosen) {
    auto* group = New<TRadioGroup>(form, form, QStringLiteral("AddressModeRG"));
    group->SetCaption(QStringLiteral("Address"));
    group->Items->Add(QStringLiteral("Static"));
    group->Items->Add(QStringLiteral("Dynamic"));
    EXPECT_EQ(group->ItemIndex(), -1);
    group->SetItemIndex(1);
    EXPECT_EQ(group->ItemIndex(), 1);
    // Index 5 is outside the 2 items and clears the choice to -1.
    group->SetItemIndex(5);
    EXPECT_EQ(group->ItemIndex(), -1);
    // value(0) gives null when no radio button is found, which the ASSERT catches before the
    // click.
    auto* staticButton = group->Peer()->findChildren<QRadioButton*>().value(0);
    ASSERT_NE(staticButton, nullptr);
    // A user's click on the first button, "Static", sets ItemIndex to 0.
    staticButton->click();
    EXPECT_EQ(group->ItemIndex(), 0);
}

TEST_F(ControlsTest, AButtonCopiesItsModalResultBeforeItsHandlerRuns) {
    auto* button = New<TButton>(form, form, QStringLiteral("OKButton"));
    button->SetModalResult(mrOk);
    TModalResult seen = -1;
    button->OnClick = [&](TObject*) { seen = form->ModalResult(); };
    Click(button);
    EXPECT_EQ(seen, mrOk);
    EXPECT_TRUE(form->Visible());  // on a modeless form it is only stored
}

// A button whose click changes what it offers runs one OnClick for a double click; a button that
// does not guard its presses (Move Up, say) runs one for each click, and later clicks act on both.
TEST_F(ControlsTest, AGuardedButtonRunsOneClickForADoubleClick) {
    // Each pass creates a fresh button and deletes it at the end, so only one "TestButton" is on
    // the form at a time.
    for (const bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guarded" : "not guarded");
        auto* button = New<TButton>(form, form, QStringLiteral("TestButton"));
        button->SetBounds(10, 10, 75, 25);
        if (guarded)
            button->GuardPresses();
        int clicks = 0;
        button->OnClick = [&](TObject*) { ++clicks; };
        // The stamps fix the event times: a click 60 after the first makes a double click, counted
        // once by a guarded button and twice by an unguarded one; the click at +1000 is a new
        // click for both.
        const int stamp = kytest::NewClickStamp();
        const QPoint at = kytest::MiddleInWindow(button->Peer());
        kytest::ClickInWindowStamped(button->Peer()->window(), at, stamp);
        kytest::ClickInWindowStamped(button->Peer()->window(), at, stamp + 60);
        EXPECT_EQ(clicks, guarded ? 1 : 2);
        kytest::ClickInWindowStamped(button->Peer()->window(), at, stamp + 1000);  // a second later
        EXPECT_EQ(clicks, guarded ? 2 : 3);
        delete button;
    }
}

TEST_F(ControlsTest, LabelsFitTheirTextAndPageControlsShowTheActiveSheet) {
    auto* label = New<TLabel>(form, form, QStringLiteral("Label"));
    label->SetCaption(QStringLiteral("Total Consumption: "));
    // The label sizes itself to its caption, so the one-line height measured here sets the
    // expected height of two lines.
    const int oneLine = label->Height();
    EXPECT_GT(label->Width(), 0);
    label->SetCaption(QStringLiteral("5 events\n"));  // a trailing line break stays
    EXPECT_EQ(label->Height(), 2 * oneLine);
    // The ampersand reaches the label's peer unchanged, so it shows as written.
    label->SetCaption(QStringLiteral("A&B"));
    EXPECT_EQ(static_cast<QLabel*>(label->Peer())->text(), "A&B");

    auto* pages = New<TPageControl>(form, form, QStringLiteral("PageControl1"));
    pages->SetAlign(alClient);
    auto* status = New<TTabSheet>(form, pages, QStringLiteral("TabSheet1"));
    status->SetCaption(QStringLiteral("Status"));
    auto* events = New<TTabSheet>(form, pages, QStringLiteral("TabSheet2"));
    events->SetCaption(QStringLiteral("Event List"));
    // The first sheet added becomes the active page; both sheets share the client-aligned
    // control's width, and on the 300-high form a sheet is over 200 pixels high.
    EXPECT_EQ(pages->ActivePage(), status);
    EXPECT_EQ(events->Width(), status->Width());
    EXPECT_GT(status->Height(), 200);
    pages->SetActivePage(events);
    // Only the active sheet's peer is visible after switching.
    EXPECT_TRUE(events->Peer()->isVisible());
    EXPECT_FALSE(status->Peer()->isVisible());
}

}  // namespace
