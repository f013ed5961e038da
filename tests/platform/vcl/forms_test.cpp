// Forms: the order of their events, modal loops, the exception boundary, keys, the align pass and
// the hints, where the programs rely on the original's behaviour rather than Qt's.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <stdexcept>
#include <vector>

#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

// A dialog that logs its events, with an OK button (modal result OK) and a Cancel button.
class LogForm : public TForm {
public:
    // The class name "TLogForm" is what ExpectModal matches. OK carries mrOk and is the default
    // button, so Enter clicks it. Cancel is the cancel button with mrCancel, so Esc clicks it.
    // Moving Cancel to top 40 keeps the two buttons apart.
    explicit LogForm(TComponent* owner) : TForm(owner, QStringLiteral("TLogForm")) {
        SetCaption(QStringLiteral("Log"));
        SetClientWidth(200);
        SetClientHeight(120);
        OkButton = New<TButton>(this, this, QStringLiteral("OkButton"));
        OkButton->SetCaption(QStringLiteral("OK"));
        OkButton->SetModalResult(mrOk);
        OkButton->SetDefault(true);
        CancelButton = New<TButton>(this, this, QStringLiteral("CancelButton"));
        CancelButton->SetCaption(QStringLiteral("Cancel"));
        CancelButton->SetCancel(true);
        CancelButton->SetModalResult(mrCancel);
        CancelButton->SetTop(40);
        // Logs "show:visible" if either the form or its peer is already visible when OnShow runs.
        // The tests expect plain "show", which shows that OnShow comes before the form appears.
        OnShow = [this](TObject*) { log << (Visible() || Peer()->isVisible() ? "show:visible" : "show"); };
        OnCloseQuery = [this](TObject*, bool& canClose) {
            log << "closequery";
            // allowClose and closeAction let a test refuse the close at either stage: the query or
            // the close action.
            canClose = allowClose;
        };
        OnClose = [this](TObject*, TCloseAction& action) {
            log << "close";
            action = closeAction;
        };
        // Logs the modal result as it stands during the click. The expected "click:1" shows that
        // the OK button's mrOk is already set when OnClick runs.
        OkButton->OnClick = [this](TObject*) { log << QStringLiteral("click:%1").arg(ModalResult()); };
    }
    TButton* OkButton;
    TButton* CancelButton;
    QStringList log;
    bool allowClose = true;
    TCloseAction closeAction = caHide;
};

class FormsTest : public VclTest {};

TEST_F(FormsTest, ShowRunsOnShowWhileStillHidden) {
    LogForm* form = new LogForm(Application);
    form->Show();
    EXPECT_EQ(form->log, QStringList{"show"});
    EXPECT_TRUE(form->Visible());
    EXPECT_TRUE(form->Peer()->isVisible());
    // A second Show on a shown form leaves the log alone.
    form->Show();  // already shown: no second OnShow
    EXPECT_EQ(form->log, QStringList{"show"});
}

// Each way of closing is tried on a fresh form. Only the OK button and Enter reach OkButton's
// OnClick and give mrOk. The close box, Close() and Esc all give mrCancel, without a click entry,
// because Cancel has no OnClick of its own.
TEST_F(FormsTest, EveryWayOfClosingAModalFormRunsTheSameEvents) {
    struct Case {
        const char* name;
        std::function<void(LogForm*)> act;
        TModalResult result;
        QStringList log;
    };
    const Case cases[] = {
        {"OK button",
         [](LogForm* f) { Click(f->OkButton); },
         mrOk,
         {"show", "click:1", "closequery", "close"}},
        {"close box", [](LogForm* f) { CloseBox(f); }, mrCancel, {"show", "closequery", "close"}},
        {"Close()", [](LogForm* f) { f->Close(); }, mrCancel, {"show", "closequery", "close"}},
        {"Enter",
         [](LogForm* f) { PressKey(f, Qt::Key_Return); },
         mrOk,
         {"show", "click:1", "closequery", "close"}},
        {"Esc", [](LogForm* f) { PressKey(f, Qt::Key_Escape); }, mrCancel, {"show", "closequery", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogForm* form = new LogForm(Application);
        // ExpectModal hands the case's action to the next modal form of class TLogForm. The action
        // then runs inside ShowModal's loop, and ShowModal returns the result the action led to.
        ExpectModal(QStringLiteral("TLogForm"), [&c, form](TForm*) { c.act(form); });
        EXPECT_EQ(form->ShowModal(), c.result);
        EXPECT_EQ(form->log, c.log);
        // The default close action is caHide, so every way of closing leaves the form hidden.
        EXPECT_FALSE(form->Visible());
        delete form;
    }
}

// Traces the refusals step by step. The first OK click runs query 1, which refuses and posts
// another OK click. That click runs query 2, which allows, but close 1 sets caNone and posts
// Cancel. The Cancel click runs query 3 and close 2, and the loop ends with mrCancel. That is 3
// queries and 2 closes.
TEST_F(FormsTest, ARefusedCloseKeepsTheModalLoopGoing) {
    LogForm* form = new LogForm(Application);
    // First CloseQuery says no, then OnClose says caNone, then the form closes; after each refusal
    // the loop goes on with ModalResult back at 0, and the next press comes from that loop.
    int queries = 0;
    int closes = 0;
    auto pressAgain = [form](TButton* button) {
        // singleShot with zero delay posts the press, so it runs from the modal loop after the
        // refusal has returned rather than nested inside OnCloseQuery or OnClose. That is why the
        // lambda can check that ModalResult is back at mrNone.
        QTimer::singleShot(0, qApp, [form, button] {
            EXPECT_TRUE(form->Visible());
            EXPECT_EQ(form->ModalResult(), mrNone);
            Click(button);
        });
    };
    form->OnCloseQuery = [&](TObject*, bool& canClose) {
        canClose = ++queries > 1;
        if (!canClose)
            pressAgain(form->OkButton);
    };
    form->OnClose = [&](TObject*, TCloseAction& action) {
        if (++closes == 1) {
            action = caNone;
            pressAgain(form->CancelButton);
        }
    };
    ExpectModal(QStringLiteral("TLogForm"), [form](TForm*) { Click(form->OkButton); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(closes, 2);
}

// The box opened from OnClick must not end the modal loop while it is up, even though the OK
// button has already set mrOk. Only after the handler returns does the loop look at ModalResult
// again.
TEST_F(FormsTest, AModalResultSetInsideABoxEndsTheLoopOnlyAfterTheHandler) {
    LogForm* form = new LogForm(Application);
    QStringList seen;
    form->OkButton->OnClick = [&](TObject*) {
        Application->MessageBox(QStringLiteral("Check"), QStringLiteral("Error"), MB_OKCANCEL);
        seen << QStringLiteral("after box: %1").arg(form->Visible() ? "open" : "closed");
        // Setting mrNone after the box replaces the button's mrOk. The loop keeps going, and only
        // the Cancel click ends it.
        form->SetModalResult(mrNone);  // the handler keeps the form open
    };
    // whileOpen runs while the scripted box is open. The expected list shows it ran before the
    // handler went on past the box.
    dialogs.whileOpen = [&] { seen << QStringLiteral("box open"); };
    ExpectModal(QStringLiteral("TLogForm"), [form](TForm*) {
        Click(form->OkButton);
        EXPECT_TRUE(form->Visible());
        Click(form->CancelButton);
    });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(seen, (QStringList{"box open", "after box: open"}));
}

// The inner ShowModal runs inside the outer form's OnClick. The two ExpectModal actions are used
// in the order the forms go modal: first the outer one, then the inner one.
TEST_F(FormsTest, NestedModalFormsReturnInnermostFirst) {
    LogForm* outer = new LogForm(Application);
    LogForm* inner = new LogForm(Application);
    QStringList order;
    outer->OkButton->OnClick = [&](TObject*) {
        order << "outer click";
        order << QStringLiteral("inner returned %1").arg(inner->ShowModal());
    };
    ExpectModal(QStringLiteral("TLogForm"), [&](TForm*) { Click(outer->OkButton); });
    ExpectModal(QStringLiteral("TLogForm"), [&](TForm*) {
        EXPECT_TRUE(outer->Visible());
        Click(inner->CancelButton);
    });
    EXPECT_EQ(outer->ShowModal(), mrOk);
    // The inner form returns 2, the mrCancel of its Cancel button. Only after that does the outer
    // click handler return and the outer loop end with mrOk.
    EXPECT_EQ(order, (QStringList{"outer click", "inner returned 2"}));
    // ShowModal on a form that is already visible raises EInvalidOperation.
    EXPECT_THROW(
        {
            outer->Show();
            outer->ShowModal();
        },
        EInvalidOperation);
}

// An exception from a handler is caught at the click, so Click still returns true. It is shown in
// one box with the application's title and MB_OK | MB_ICONERROR. A full stop is added unless the
// text already ends in one. A thrown non-exception gives an empty text.
TEST_F(FormsTest, AnExceptionInAHandlerIsShownAndTheProgramGoesOn) {
    LogForm* form = new LogForm(Application);
    form->Show();
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString text;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("Status Read Failed"); }, "Status Read Failed."},
        {"with a full stop", [] { throw EConvertError("'x' is not a valid integer value."); },
         "'x' is not a valid integer value."},
        {"not an exception", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripted dialogs are cleared, so each case sees only its own box.
        dialogs.Clear();
        form->CancelButton->OnClick = [&](TObject*) { c.raise(); };
        EXPECT_TRUE(Click(form->CancelButton));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, c.text);
        EXPECT_EQ(dialogs.boxes[0].caption, Application->Title());
        EXPECT_EQ(dialogs.boxes[0].flags, MB_OK | MB_ICONERROR);
    }
    // A raising button of a modal form still ends its loop; a raising OnCloseQuery refuses.
    form->Hide();
    form->OkButton->OnClick = [](TObject*) { throw std::runtime_error("boom"); };
    int queries = 0;
    // Traces the modal run. The OK click throws "boom", which makes box 1, yet the loop still ends
    // it. Query 1 posts another OK click and throws "not now", which makes box 2 and counts as a
    // refusal. The posted click throws "boom" again, which makes box 3. Query 2 then allows the
    // close, and ShowModal returns mrOk.
    form->OnCloseQuery = [&](TObject*, bool&) {
        if (++queries == 1) {
            QTimer::singleShot(0, qApp, [form] { Click(form->OkButton); });
            throw std::runtime_error("not now");
        }
    };
    dialogs.Clear();
    ExpectModal(QStringLiteral("TLogForm"), [form](TForm*) { Click(form->OkButton); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(dialogs.Texts(), (QStringList{"boom.", "not now.", "boom."}));
}

// The real box: the window manager draws its caption in a title bar of its own, beside the icon and
// the buttons and often in a larger bold font than the box's, so a box only as wide as a short text
// showed "k...". Every box leaves room for its whole caption in a bold 16 px title with a title
// bar's icon and buttons, and still answers as asked.
TEST_F(FormsTest, AMessageBoxLeavesRoomForItsWholeCaption) {
    // Takes the scripted hook out for this scope so the real QMessageBox is shown, and puts it
    // back on leaving, whatever way the scope is left.
    struct RealBoxes {
        RealBoxes() : scripted(SetDialogHook(nullptr)) {}
        ~RealBoxes() { SetDialogHook(scripted); }
        DialogHook* scripted;
    } real;
    QFont title = QApplication::font();
    title.setBold(true);
    title.setPixelSize(16);
    const QFontMetrics metrics(title);
    // This is the allowance the test makes for a title bar's icon and buttons next to the caption.
    constexpr int kIconAndButtons = 150;
    for (const QString& caption :
         {QStringLiteral("kestrivane-1.1"), QStringLiteral("Unsaved Changes"), QStringLiteral("Error")}) {
        SCOPED_TRACE(caption.toStdString());
        int width = 0;
        QTimer answer;
        // The timer fires every millisecond until the real box is the active modal widget. It then
        // records the box's width and clicks OK, which makes MessageBox return IDOK.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                width = box->width();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(1);
        EXPECT_EQ(Application->MessageBox(QStringLiteral("Config read failed"), caption, MB_OKCANCEL), IDOK);
        // For "Error", the box must be at least as wide as "Error" in bold 16 px plus 150.
        EXPECT_GE(width, metrics.horizontalAdvance(caption) + kIconAndButtons);
    }
}

// What runs inside a box, a file dialog or a popup menu (a timer's tick in their event loop) can
// tell that one is open, also inside a box opened from another; once answered, none is.
TEST_F(FormsTest, BoxOpenHoldsWhileABoxAFileDialogOrAPopupIsOpen) {
    // Records BoxOpen on each entry. Message opens one inner box, because nested starts at 1 and
    // the recursive call sees 0, so the outer box records once before and once after the inner
    // one. The expected count comes out as 4 from ShowMessage, 1 from the file dialog and 1 from
    // the popup, making 6.
    struct Recording : DialogHook {
        int Message(const QString&, const QString&, unsigned) override {
            seen.push_back(BoxOpen());
            if (nested-- > 0)
                Application->MessageBox(QStringLiteral("Inner"), QStringLiteral("x"), MB_OK);
            seen.push_back(BoxOpen());
            return IDOK;
        }
        std::optional<QString> File(FileDialogKind, const QString&, const QString&, const QString&,
                                    const QString&) override {
            seen.push_back(BoxOpen());
            return std::nullopt;
        }
        TMenuItem* Popup(TPopupMenu*, const TPoint&) override {
            seen.push_back(BoxOpen());
            return nullptr;
        }
        std::vector<bool> seen;
        int nested = 1;
    } recording;
    DialogHook* scripted = SetDialogHook(&recording);
    EXPECT_FALSE(BoxOpen());
    ShowMessage(QStringLiteral("Outer"));
    EXPECT_FALSE(BoxOpen());
    TOpenDialog open(Application);
    // The hook's File answers nullopt, so Execute reports false.
    EXPECT_FALSE(open.Execute());
    TPopupMenu* popup = New<TPopupMenu>(Application, nullptr, QStringLiteral("Popup"));
    popup->Popup(0, 0);
    // Once every box, file dialog and popup has returned, BoxOpen is false again.
    EXPECT_FALSE(BoxOpen());
    SetDialogHook(scripted);
    EXPECT_EQ(recording.seen, std::vector<bool>(6, true));
}

// A program that ends with nobody there: an open box closes with Cancel (or OK), and every box,
// file dialog and popup after it answers by itself without being shown, not even to a hook.
TEST_F(FormsTest, UnattendedBoxesAnswerByThemselves) {
    {
        struct RealBoxes {
            RealBoxes() : scripted(SetDialogHook(nullptr)) {}
            ~RealBoxes() { SetDialogHook(scripted); }
            DialogHook* scripted;
        } real;
        for (unsigned flags : {unsigned(MB_OKCANCEL), unsigned(MB_OK)}) {
            // The single shot fires inside the real box's own loop. Turning unattended on there
            // closes that open box: OKCANCEL gives IDCANCEL and OK gives IDOK.
            QTimer::singleShot(0, [] { SetUnattended(true); });
            EXPECT_EQ(
                Application->MessageBox(QStringLiteral("Discard?"), QStringLiteral("Unsaved Changes"), flags),
                flags == MB_OK ? IDOK : IDCANCEL);
            // Unattended mode is turned off before the next flags are tried, so each real box
            // starts attended.
            SetUnattended(false);
        }
    }
    // The queued answer would give IDOK and the queued file would give a path if the hook were
    // asked. The empty boxes and files lists at the end show that unattended mode never reached
    // the hook.
    ScriptedVclDialogs* scripted = &dialogs;
    scripted->answers.push_back(IDOK);
    scripted->fileAnswers.push_back(QStringLiteral("/tmp/x.cfg"));
    SetUnattended(true);
    // When unattended, an OK/Cancel box answers IDCANCEL even though IDOK is queued.
    EXPECT_EQ(
        Application->MessageBox(QStringLiteral("Discard?"), QStringLiteral("Unsaved Changes"), MB_OKCANCEL),
        IDCANCEL);
    EXPECT_EQ(
        Application->MessageBox(QStringLiteral("Failed"), QStringLiteral("Error"), MB_OK | MB_ICONERROR),
        IDOK);
    TOpenDialog open(Application);
    EXPECT_FALSE(open.Execute());
    // Unattended mode stays on until it is explicitly cleared.
    EXPECT_TRUE(IsUnattended());
    SetUnattended(false);
    EXPECT_TRUE(scripted->boxes.empty());
    EXPECT_TRUE(scripted->files.empty());
    // Once attended again, the box consumes the queued IDOK, proving that it was never used while
    // unattended.
    EXPECT_EQ(
        Application->MessageBox(QStringLiteral("Discard?"), QStringLiteral("Unsaved Changes"), MB_OKCANCEL),
        IDOK);
}

TEST_F(FormsTest, EscWithoutAnEnabledCancelButtonDoesNothing) {
    LogForm* form = new LogForm(Application);
    form->Show();
    form->CancelButton->SetEnabled(false);
    // PressKey still reports true, but with Cancel disabled nothing is clicked and the form stays
    // open with only its show logged.
    EXPECT_TRUE(PressKey(form, Qt::Key_Escape));
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->log, QStringList{"show"});
    EXPECT_FALSE(form->CancelButton->CanBeUsed());  // a user could not click it either
}

TEST_F(FormsTest, ClosingTheMainFormTerminatesAndNothingReachesAFormAfterwards) {
    LogForm* main = nullptr;
    // The first form created through CreateForm becomes MainForm, as the assertion below checks.
    Application->CreateForm(main);
    LogForm* other = nullptr;
    Application->CreateForm(other);
    ASSERT_EQ(Application->MainForm(), main);
    main->Show();
    TTimer* timer = New<TTimer>(other, nullptr, QStringLiteral("Timer"));
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    // caNone keeps the main form open, so the first close box must not terminate the application.
    main->closeAction = caNone;
    CloseBox(main);
    EXPECT_FALSE(Application->Terminated());
    main->closeAction = caHide;
    EXPECT_TRUE(PostMessage(other->Handle(), WM_USER + 1, 0, 0));
    CloseBox(main);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(PostMessage(other->Handle(), WM_USER + 2, 0, 0));
    EXPECT_EQ(DeliverMessages(), 0);  // the one posted before is dropped too
    EXPECT_TRUE(Unhandled(other).empty());
    // Either Tick refuses or the tick reaches no handler. In both cases the count stays 0.
    EXPECT_FALSE(Tick(timer) && ticks > 0);
    EXPECT_EQ(ticks, 0);
}

// The align pass: a table of layouts, each with the rectangles the children get.
TEST_F(FormsTest, AlignedControlsShareTheClientArea) {
    struct Child {
        TAlign align;
        int width;
        int height;
        bool visible;
        TRect expected;
    };
    struct Case {
        const char* name;
        bool bevel;
        std::vector<Child> children;
    };
    const Case cases[] = {
        {"top, client, bottom (the main window)",
         false,
         {{alTop, 50, 75, true, TRect(0, 0, 400, 75)},
          {alClient, 50, 50, true, TRect(0, 75, 400, 274)},
          {alBottom, 50, 26, true, TRect(0, 274, 400, 300)}}},
        {"a hidden top panel takes no room",
         false,
         {{alTop, 50, 75, false, TRect(0, 0, 400, 75)}, {alClient, 50, 50, true, TRect(0, 0, 400, 300)}}},
        {"two tops stack in creation order, left and right share the rest",
         false,
         {{alTop, 50, 10, true, TRect(0, 0, 400, 10)},
          {alTop, 50, 20, true, TRect(0, 10, 400, 30)},
          {alRight, 30, 50, true, TRect(370, 30, 400, 300)},
          {alLeft, 40, 50, true, TRect(0, 30, 40, 300)},
          {alClient, 1, 1, true, TRect(40, 30, 370, 300)}}},
        {"inside a panel's bevel",
         true,
         {{alTop, 50, 20, true, TRect(1, 1, 399, 21)}, {alClient, 50, 50, true, TRect(1, 21, 399, 299)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm* form = new TForm(Application);
        form->SetClientWidth(400);
        form->SetClientHeight(300);
        TWinControl* parent = form;
        if (c.bevel) {
            auto* panel = New<TPanel>(form, form, QStringLiteral("Panel"));
            panel->SetAlign(alClient);
            parent = panel;
        } else {
            // An unparented panel owned by the form; the expected rectangles show it takes no part
            // in the layout.
            New<TPanel>(form, nullptr, QStringLiteral("Unused"));
        }
        std::vector<TPanel*> panels;
        for (const Child& child : c.children) {
            auto* p = new TPanel(form);
            // bvNone keeps the children from adding insets of their own. Align is set last, after
            // bounds, visibility and parent, so the align pass runs with the chosen size.
            p->SetBevelOuter(bvNone);
            p->SetBounds(0, 0, child.width, child.height);
            p->SetVisible(child.visible);
            p->SetParent(parent);
            p->SetAlign(child.align);
            panels.push_back(p);
        }
        for (size_t i = 0; i < panels.size(); ++i) {
            // Hidden children are not checked; only the room the visible ones get matters.
            if (c.children[i].visible) {
                EXPECT_EQ(panels[i]->BoundsRect(), c.children[i].expected) << "child " << i;
            }
        }
        delete form;
    }
}

// The form stays hidden throughout the first part, so every rectangle below comes from the align
// pass alone. Example: after the top grows to 80, the rest spans y 80–200, and after the client
// height becomes 300 it spans y 80–300.
TEST_F(FormsTest, TheAlignPassFollowsSizeAndVisibilityChangesOnAHiddenForm) {
    TForm* form = new TForm(Application);
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    auto* top = New<TPanel>(form, form, QStringLiteral("Top"));
    top->SetHeight(50);
    top->SetAlign(alTop);
    auto* rest = New<TPanel>(form, form, QStringLiteral("Rest"));
    rest->SetAlign(alClient);
    EXPECT_EQ(rest->BoundsRect(), TRect(0, 50, 300, 200));
    // The switch the capture window makes: the top control becomes the client one.
    top->SetVisible(false);
    EXPECT_EQ(rest->BoundsRect(), TRect(0, 0, 300, 200));
    top->SetVisible(true);
    top->SetHeight(80);
    EXPECT_EQ(rest->BoundsRect(), TRect(0, 80, 300, 200));
    form->SetClientHeight(300);
    EXPECT_EQ(rest->BoundsRect(), TRect(0, 80, 300, 300));
    EXPECT_FALSE(form->Visible());
    // A size set in OnPaint is laid out after the paint.
    form->OnPaint = [&](TObject*) { top->SetHeight(40); };
    form->Show();
    Grab(form);
    EXPECT_TRUE(WaitUntil([&] { return rest->Top() == 40; }, 5000));
}

// With AutoHint on, the hint under the pointer goes to the first status panel and the second panel
// keeps its text. For a hint with a '|', the bar shows the part after it, while GetShortHint gives
// the part before it. A control without a hint clears the panel.
TEST_F(FormsTest, HintsGoToTheStatusBarAndToolTipsOnlyWhereShowHintHolds) {
    TForm* form = new TForm(Application);
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    auto* bar = New<TStatusBar>(form, form, QStringLiteral("StatusBar"));
    bar->Panels->Add()->SetWidth(150);
    bar->Panels->Add()->SetText(QStringLiteral("State: Disconnected"));
    bar->SetAutoHint(true);
    auto* label = New<TLabel>(form, form, QStringLiteral("Label"));
    label->SetCaption(QStringLiteral("Total Consumption: "));
    label->SetHint(QStringLiteral("Total current consumption"));
    auto* button = New<TButton>(form, form, QStringLiteral("Button"));
    button->SetTop(50);
    button->SetHint(QStringLiteral("Exit|Exit application"));
    auto* plain = New<TButton>(form, form, QStringLiteral("Plain"));
    plain->SetTop(100);
    auto* group = New<TPanel>(form, form, QStringLiteral("Group"));
    group->SetBounds(150, 0, 140, 100);
    group->SetHint(QStringLiteral("Current View"));
    auto* inner = New<TLabel>(form, group, QStringLiteral("Inner"));
    inner->SetBounds(10, 10, 60, 20);
    inner->SetHint(QStringLiteral("Average current for the current view"));
    TMainMenu* menu = New<TMainMenu>(form, nullptr, QStringLiteral("Menu"));
    auto* file = New<TMenuItem>(form, nullptr, QStringLiteral("File1"));
    file->SetCaption(QStringLiteral("&File"));
    file->SetHint(QStringLiteral("File related commands"));
    menu->Items->Add(file);
    form->SetMenu(menu);
    form->Show();

    Mouse(label, MouseAction::Move, mbLeft, 2, 2);
    EXPECT_EQ(bar->Panels->Items(0)->Text(), "Total current consumption");
    Mouse(button, MouseAction::Move, mbLeft, 2, 2);
    EXPECT_EQ(bar->Panels->Items(0)->Text(), "Exit application");
    Mouse(plain, MouseAction::Move, mbLeft, 2, 2);
    EXPECT_EQ(bar->Panels->Items(0)->Text(), "");
    // Back from a child onto its parent the pointer enters nothing: the move shows the parent's.
    Mouse(inner, MouseAction::Move, mbLeft, 2, 2);
    EXPECT_EQ(bar->Panels->Items(0)->Text(), "Average current for the current view");
    // The point (100, 80) lies outside the inner label's bounds of (10, 10) to (70, 30), so the
    // group's own hint shows.
    Mouse(group, MouseAction::Move, mbLeft, 100, 80);
    EXPECT_EQ(bar->Panels->Items(0)->Text(), "Current View");
    HoverMenu(file);
    EXPECT_EQ(bar->Panels->Items(0)->Text(), "File related commands");
    EXPECT_EQ(bar->Panels->Items(1)->Text(), "State: Disconnected");

    // Tooltips stay off until the form's ShowHint is on. Children then follow it unless, like
    // plain, they set ShowHint false themselves.
    EXPECT_FALSE(button->HintShown());
    form->SetShowHint(true);
    EXPECT_TRUE(button->HintShown());
    plain->SetShowHint(false);
    EXPECT_FALSE(plain->HintShown());
    EXPECT_EQ(GetShortHint(button->Hint()), "Exit");
}

// The tab orders {2, 0, 1, 3} give the sequence edit1, edit2, edit0, edit3. Starting at edit1, Tab
// goes to edit2, then edit0, skips the disabled edit3, wraps to edit1, and then goes to edit2
// again. That yields {2, 0, 1, 2}.
TEST_F(FormsTest, TabMovesThroughTheUsableControlsInTabOrder) {
    TForm* form = new TForm(Application);
    TEdit* edits[4];
    const int orders[] = {2, 0, 1, 3};
    for (int i = 0; i < 4; ++i) {
        edits[i] = New<TEdit>(form, form, QStringLiteral("Edit%1").arg(i));
        edits[i]->SetTop(30 * i);
        edits[i]->SetTabOrder(orders[i]);
    }
    edits[3]->SetEnabled(false);
    form->SetActiveControl(edits[1]);
    form->Show();
    EXPECT_TRUE(edits[1]->Focused());
    std::vector<int> order;
    for (int step = 0; step < 4; ++step) {
        PressKey(form, Qt::Key_Tab);
        for (int i = 0; i < 4; ++i)
            if (edits[i]->Focused())
                order.push_back(i);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 2}));  // the disabled one is passed over
}

TEST_F(FormsTest, TheFormSeesTheWheelFirstInScreenCoordinates) {
    TForm* form = new TForm(Application);
    auto* panel = New<TPanel>(form, form, QStringLiteral("Graph"));
    panel->SetBounds(10, 20, 100, 50);
    form->Show();
    std::vector<std::pair<int, TPoint>> seen;
    bool handled = false;
    // The form's handler sees each wheel event first. It gets the delta unchanged and the position
    // in screen coordinates. With h left false, the event is not marked handled.
    form->OnMouseWheel = [&](TObject*, TShiftState, int delta, TPoint at, bool& h) {
        seen.emplace_back(delta, at);
        h = handled;
    };
    Wheel(panel, 120, 5, 6);
    Wheel(panel, -240, 5, 6);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 120);
    EXPECT_EQ(seen[1].first, -240);
    // Mapping the reported screen point back through the panel gives the (5, 6) where the wheel
    // was turned.
    EXPECT_EQ(panel->ScreenToClient(seen[0].second), TPoint(5, 6));
}

TEST_F(FormsTest, OwnersDestroyNewestFirstAndNamesAreUniquePerOwner) {
    TForm* form = new TForm(Application);
    auto* panel = New<TPanel>(form, form, QStringLiteral("Panel1"));
    New<TLabel>(form, panel, QStringLiteral("Label1"));
    // Names are unique per owner regardless of case, so "label1" clashes with "Label1" and raises
    // EComponentError. FindComponent likewise finds "LABEL1".
    EXPECT_THROW(New<TLabel>(form, panel, QStringLiteral("label1")), EComponentError);
    TForm* other = new TForm(Application);
    EXPECT_NO_THROW(New<TLabel>(other, other, QStringLiteral("Label1")));  // another owner
    EXPECT_EQ(form->FindComponent(QStringLiteral("LABEL1"))->ClassName(), "TLabel");
    EXPECT_EQ(panel->ControlCount(), 1);
    delete form;  // children before their parent: nothing dangles (checked under the sanitizers)
    // After the first form is deleted, only the other form is left among the application's
    // components.
    EXPECT_EQ(Application->ComponentCount(), 1);
}

}  // namespace
