// A button whose command changes what it offers acts on the caption the user saw: a press acts on
// the caption shown when it was made and only if that caption is still shown at its release;
// quick clicks are one gesture; a press on a caption the user could see runs, once the command
// under way has ended.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "support/window_input.h"
#include "widgets/command_presses.h"

namespace {

using kytest::WindowSystemStamp;

// How the command of the Start/Stop button below goes.
enum class Command {
    Quick,           // shows its outcome at once
    HoldsThenShows,  // holds the GUI thread for its time, then changes the caption
    ShowsThenHolds,  // changes the caption and paints it, then holds the GUI thread (a connect's reads)
    ShowsThenTurns,  // the same, letting the event loop turn meanwhile
    ShowsThenFails,  // as ShowsThenTurns, and at its end puts the caption it began with back
};

// A window with one guarded Start/Stop button. Its command logs the caption it ran on and, when
// it ends, "end"; `during` runs `duringMs` into a command that holds the GUI thread.
struct StartStop {
    explicit StartStop(Command how = Command::Quick, int commandMs = 0) {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Start"), &window);
        button->setMinimumSize(160, 40);
        layout->addWidget(button);
        presses = kywidgets::ConnectCommand(button, [this, how, commandMs] {
            const QString was = button->text();
            commands.push_back(was);
            const QString other =
                was == QLatin1String("Start") ? QStringLiteral("Stop") : QStringLiteral("Start");
            const int began = WindowSystemStamp();
            if (how != Command::Quick && how != Command::HoldsThenShows) {
                presses->SetCaption(other);
                button->repaint();
            }
            if (how != Command::Quick) {
                // The command holds the GUI thread for its own time on the clock the presses are
                // stamped by, or lets the event loop turn meanwhile.
                const bool turns = how == Command::ShowsThenTurns || how == Command::ShowsThenFails;
                bool ranDuring = false;
                while (!kytest::StampAfter(WindowSystemStamp(), began + commandMs)) {
                    if (during && !ranDuring && kytest::StampAfter(WindowSystemStamp(), began + duringMs)) {
                        ranDuring = true;
                        during();
                    }
                    if (turns)
                        QCoreApplication::processEvents();
                }
            }
            if (how == Command::Quick || how == Command::HoldsThenShows)
                presses->SetCaption(other);
            if (how == Command::ShowsThenFails)
                presses->SetCaption(was);
            commands.push_back(QStringLiteral("end"));
        });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint At(int dx = 0) const { return kytest::MiddleInWindow(button) + QPoint(dx, 0); }
    // A click at `dx` from the button's middle, stamped `stamp`; the wall time it took to deliver.
    qint64 Click(int stamp, int dx = 0) {
        QElapsedTimer delivery;
        delivery.start();
        kytest::ClickInWindowStamped(&window, At(dx), stamp);
        return delivery.elapsed();
    }
    QStringList Ran() const {
        QStringList ran;
        for (const QString& c : commands)
            if (c != QLatin1String("end"))
                ran << c;
        return ran;
    }

    QWidget window;
    QPushButton* button;
    kywidgets::CommandPresses* presses;
    QStringList commands;
    std::function<void()> during;
    int duringMs = 0;
    std::unique_ptr<QDialog> box;  // a modal dialog over the window, while it is open
};

// Quick clicks are one gesture, however many and wherever on the button; a click of its own after
// the interval acts on the caption then shown.
TEST(CommandPresses, QuickClicksAreOneGesture) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_GT(interval, 240) << "three clicks 80 ms apart must fall within the double-click interval";
    for (const kytest::QuickClicks& g : kytest::QuickGestures()) {
        SCOPED_TRACE(g.name);
        StartStop ui;
        kytest::ClickGesture(&ui.window, ui.At(), kytest::NewClickStamp(), g);
        EXPECT_EQ(ui.Ran(), QStringList{"Start"});
        EXPECT_EQ(ui.button->text(), "Stop");
        // A click of its own, on the caption shown since.
        kytest::ClickNow(ui.button);
        EXPECT_EQ(ui.Ran(), (QStringList{"Start", "Stop"}));
    }
}

// A press made before the command's outcome was shown runs nothing; one made after the new caption
// was shown runs, once the command under way has ended, if that caption is still shown then.
TEST(CommandPresses, APressActsOnTheCaptionShownWhenItWasMade) {
    const struct {
        const char* name;
        Command how;
        int pressAfterMs;       // the second press, after the first (beyond the double-click interval)
        bool duringTheCommand;  // handed over while the command runs (it lets the loop turn)
        QStringList commands;
    } cases[] = {
        {"the command holds the GUI thread, then shows Stop: a press made meanwhile",
         Command::HoldsThenShows,
         600,
         false,
         {"Start", "end"}},
        {"the command shows Stop, then holds the GUI thread: a press on Stop made meanwhile",
         Command::ShowsThenHolds,
         600,
         false,
         {"Start", "end", "Stop", "end"}},
        {"the command shows Stop and lets the loop turn: a press on Stop handed over meanwhile",
         Command::ShowsThenTurns,
         600,
         true,
         {"Start", "end", "Stop", "end"}},
        {"the same, but the command fails and shows Start again",
         Command::ShowsThenFails,
         600,
         true,
         {"Start", "end"}},
    };
    const int commandMs = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartStop ui(c.how, commandMs);
        const int first = kytest::NewClickStamp();
        bool pressedDuring = false;
        if (c.duringTheCommand) {
            ui.duringMs = c.pressAfterMs;
            ui.during = [&] {
                if (!pressedDuring)
                    ui.Click(first + c.pressAfterMs, 30);
                pressedDuring = true;
            };
        }
        ui.Click(first);
        if (!c.duringTheCommand)
            ui.Click(first + c.pressAfterMs, 30);
        // What the deferred press brings runs once the event loop has turned.
        QCoreApplication::processEvents();
        EXPECT_EQ(ui.commands, c.commands);
    }
}

// A press held while the caption changes (a capture that ends by itself) runs nothing at its
// release, and leaves the button up; so does one held across a change and back.
TEST(CommandPresses, APressHeldWhileTheCaptionChangesRunsNothing) {
    for (const bool andBack : {false, true}) {
        SCOPED_TRACE(andBack ? "changed and back" : "changed");
        StartStop ui;
        const QPoint at = ui.At();
        const int pressed = kytest::NewClickStamp();
        kytest::PressInWindowStamped(&ui.window, at, pressed);
        ASSERT_TRUE(ui.button->isDown());
        ui.presses->SetCaption(QStringLiteral("Stop"));
        QCoreApplication::processEvents();
        if (andBack) {
            ui.presses->SetCaption(QStringLiteral("Start"));
            QCoreApplication::processEvents();
        }
        kytest::ReleaseInWindowStamped(&ui.window, at, pressed + 300);
        QCoreApplication::processEvents();
        EXPECT_TRUE(ui.commands.isEmpty());
        EXPECT_FALSE(ui.button->isDown());
        // A click on what is shown now acts.
        kytest::ClickNow(ui.button);
        EXPECT_EQ(ui.Ran(), QStringList{andBack ? "Start" : "Stop"});
    }
}

// A press made while the button was greyed or behind a modal dialog, handed over once it takes
// presses again (the GUI thread was busy), runs nothing, whether the button was shown taking them
// by then or not; so does a press made before a caption change that came without a click. A press
// on what is shown acts.
TEST(CommandPresses, APressMadeBeforeTheOfferChangedByItselfRunsNothing) {
    const struct {
        const char* name;
        std::function<void(StartStop&)> before;  // the offer shown when the press is made
        std::function<void(StartStop&)> change;  // what changes before it is handed over
        bool shown;                              // the change was shown before the press came
        QString ran;                             // what a press made on the new offer runs
    } cases[] = {
        {"greyed, enabled again", [](StartStop& ui) { ui.button->setEnabled(false); },
         [](StartStop& ui) { ui.button->setEnabled(true); }, false, "Start"},
        {"greyed, enabled again and shown", [](StartStop& ui) { ui.button->setEnabled(false); },
         [](StartStop& ui) { ui.button->setEnabled(true); }, true, "Start"},
        {"behind a modal dialog, the dialog closed",
         [](StartStop& ui) {
             ui.box = std::make_unique<QDialog>(&ui.window);
             ui.box->setModal(true);
             ui.box->show();
         },
         [](StartStop& ui) { ui.box->hide(); }, false, "Start"},
        {"a new caption", [](StartStop&) {}, [](StartStop& ui) { ui.presses->SetCaption("Stop"); }, false,
         "Stop"},
        {"a new caption, shown", [](StartStop&) {}, [](StartStop& ui) { ui.presses->SetCaption("Stop"); },
         true, "Stop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartStop ui;
        c.before(ui);
        QCoreApplication::processEvents();
        // The pointer moves over the window: the window system's input tells its clock.
        const QPoint at = ui.At();
        kytest::MoveInWindow(&ui.window, at);
        const int pressed = kytest::NewClickStamp();
        ASSERT_TRUE(kytest::WaitForClockPast(pressed + 20));
        c.change(ui);
        if (c.shown)
            QCoreApplication::processEvents();
        kytest::ClickInWindowStamped(&ui.window, at, pressed);
        EXPECT_TRUE(ui.commands.isEmpty());
        kytest::ClickNow(ui.button);
        EXPECT_EQ(ui.Ran(), QStringList{c.ran});
    }
}

TEST(CommandPresses, AClickAProgramMakesAndOneFromInsideTheCommand) {
    StartStop ui;
    const int first = kytest::NewClickStamp();
    ui.Click(first);
    // A program's click is no press the user made: it acts even right after a command.
    ui.button->click();
    EXPECT_EQ(ui.Ran(), (QStringList{"Start", "Stop"}));

    // A click that reaches the button while its command still runs (a box it shows lets events
    // through) runs nothing.
    QStringList inner;
    QPushButton nested(QStringLiteral("Again"));
    bool clickedInside = false;
    kywidgets::CommandPresses* presses = kywidgets::ConnectCommand(&nested, [&] {
        inner << QStringLiteral("run");
        if (!clickedInside) {
            clickedInside = true;
            nested.click();
        }
    });
    ASSERT_NE(presses, nullptr);
    nested.click();
    QCoreApplication::processEvents();
    EXPECT_EQ(inner, QStringList{"run"});
    nested.click();
    EXPECT_EQ(inner, (QStringList{"run", "run"}));
}

TEST(CommandPresses, KeysThatClickFollowTheSameRule) {
    StartStop ui(Command::HoldsThenShows, 200);
    ui.button->setFocus();
    // A key as the window system hands it over: once its clock has reached the stamp.
    auto key = [&](QEvent::Type type, int stamp) {
        ASSERT_TRUE(kytest::WaitForClockPast(stamp - 1));
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        event.setTimestamp(ulong(stamp));
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(ui.button, &event);
        QCoreApplication::processEvents();
    };
    const int first = WindowSystemStamp();
    QElapsedTimer delivery;
    delivery.start();
    key(QEvent::KeyPress, first);
    key(QEvent::KeyRelease, first);
    const int took = int(delivery.elapsed());
    ASSERT_EQ(ui.Ran(), QStringList{"Start"});
    key(QEvent::KeyPress, first + 100);  // pressed while the command ran
    key(QEvent::KeyRelease, first + 100);
    EXPECT_EQ(ui.Ran(), QStringList{"Start"});
    // Held while the caption changed by itself.
    const int held = first + took + 1000;
    key(QEvent::KeyPress, held);
    ui.presses->SetCaption(QStringLiteral("Start"));
    QCoreApplication::processEvents();
    key(QEvent::KeyRelease, held + 100);
    EXPECT_EQ(ui.Ran(), QStringList{"Start"});
    EXPECT_FALSE(ui.button->isDown());
    key(QEvent::KeyPress, held + 200);
    key(QEvent::KeyRelease, held + 200);
    EXPECT_EQ(ui.Ran(), (QStringList{"Start", "Start"}));
}

}  // namespace
