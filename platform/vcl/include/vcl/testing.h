// Test hooks of the class-library look-alike (library kyvcl_testing): a fixture, finding controls
// by name, user actions through the paths real input takes, scripted boxes, file dialogs, popups
// and modal forms, timers by hand, message delivery and pictures of what is drawn.
//
// User actions are refused (the test fails, the action returns false) where a user could not act:
// a hidden or disabled control, or one on a hidden form. As on a screen, an action activates the
// window it acts on, and a press of the mouse (Click, ClickCell, Mouse) moves the keyboard focus
// as a real one does, so the control left sees its focus-out first.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vcl/vcl.h"

namespace vcl {
namespace testing {

// Records every box and file dialog and answers from queues: a box without a queued answer gets
// Cancel when it offers it, else OK; a file dialog without one is cancelled. whileOpen runs while
// a box is "open" (before it is answered), as the events of a nested loop would.
class ScriptedVclDialogs : public DialogHook {
public:
    struct Box {
        QString caption;
        QString text;
        unsigned flags;
    };
    struct FileAsk {
        FileDialogKind kind;
        QString title;
        QString filter;
        QString defaultExt;
        QString fileName;
    };

    ScriptedVclDialogs();
    ~ScriptedVclDialogs() override;

    int Message(const QString& caption, const QString& text, unsigned flags) override;
    std::optional<QString> File(FileDialogKind kind, const QString& title, const QString& filter,
                                const QString& defaultExt, const QString& fileName) override;
    TMenuItem* Popup(TPopupMenu* menu, const TPoint& screenPoint) override;

    QStringList Texts() const;
    void Clear() {
        boxes.clear();
        files.clear();
    }

    std::vector<Box> boxes;
    std::vector<FileAsk> files;
    std::deque<int> answers;
    std::deque<std::optional<QString>> fileAnswers;
    std::deque<std::function<TMenuItem*(TPopupMenu*)>> popups;
    std::function<void()> whileOpen;

private:
    DialogHook* m_previous;
};

// The application of one test over the tests' QApplication, with timers ticked by hand and
// scripted dialogs. Its end destroys every form. A modal form nobody expected fails the test and
// is closed as by its close box.
class VclTest : public ::testing::Test {
protected:
    VclTest();
    ~VclTest() override;

    // Runs fn inside the next modal loop of a form of that window class (after its OnShow); a loop
    // fn leaves open is closed as by the close box.
    void ExpectModal(const QString& windowClass, std::function<void(TForm*)> fn);
    // Answers the next popup menu: fn returns the item chosen or null.
    void ExpectPopup(std::function<TMenuItem*(TPopupMenu*)> fn) { dialogs.popups.push_back(std::move(fn)); }
    // Whether every expected modal form came.
    bool ModalsDone() const { return m_modals.empty(); }

    ScriptedVclDialogs dialogs;

private:
    void OnModal(TForm* form);
    std::unique_ptr<ApplicationScope> m_scope;
    std::deque<std::pair<QString, std::function<void(TForm*)>>> m_modals;
};

// FindComponent with a type check; fails the test (and returns null) with the name.
template <class T>
T* Find(TComponent* owner, const QString& name) {
    TComponent* found = owner ? owner->FindComponent(name) : nullptr;
    T* typed = dynamic_cast<T*>(found);
    if (!typed)
        ADD_FAILURE() << "no component " << name.toStdString() << (found ? " of that type" : "");
    return typed;
}

bool Click(TControl* control);
bool ClickMenu(TMenuItem* item);
// Highlights a menu item as the pointer does.
bool HoverMenu(TMenuItem* item);
bool Select(TComboBox* combo, int index);
// Types into an edit or an editable combo over its whole text, as after selecting it all (masks,
// validators and MaxLength apply).
bool Type(TControl* control, const QString& text);
bool ClickCell(TStringGrid* grid, int col, int row);
bool DoubleClickCell(TStringGrid* grid, int col, int row);
// The mouse and the wheel at (x, y) of the control, sent as the window system sends them: to the
// top-level window, which hands them to the widget under that point (during a drag, to the one
// pressed). A move carries the buttons pressed by Mouse and not yet released; its button is unused.
enum class MouseAction { Press, Move, Release };
bool Mouse(TControl* control, MouseAction action, TMouseButton button, int x, int y);
bool Wheel(TControl* control, int delta, int x, int y);
// A key pressed in the form (Qt key code), sent to its focused widget.
bool PressKey(TForm* form, int key);
bool CloseBox(TForm* form);
// One OnTimer while the timer is enabled; false when it is not.
bool Tick(TTimer* timer);
// Delivers every posted message in order, also those posted meanwhile; returns how many.
int DeliverMessages();
// Handles events until pred holds or ms pass.
bool WaitUntil(const std::function<bool()>& pred, int ms);
const std::vector<TMessage>& Unhandled(TForm* form);
// The control as drawn (a form: its client area).
QImage Grab(TControl* control);
QImage PaintToImage(TGraphicControl* control);

}  // namespace testing
}  // namespace vcl
