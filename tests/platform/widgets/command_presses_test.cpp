// A button whose command changes what it offers acts on the caption the user saw: presses made
// while its command ran and a double click's second click run nothing, a deliberate press after
// the outcome is shown acts.
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <memory>

#include "support/window_input.h"
#include "widgets/command_presses.h"

namespace {

using kytest::WindowSystemStamp;

// A window with one Start/Stop button whose command takes `commandMs` of the GUI thread, as a
// blocking exchange with a device does.
struct StartStop {
    explicit StartStop(int commandMs) {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Start"), &window);
        button->setMinimumSize(160, 40);
        layout->addWidget(button);
        kywidgets::ConnectCommand(button, [this, commandMs] {
            commands.push_back(button->text());
            // The command holds the GUI thread for its own time on the clock the presses are
            // stamped by.
            if (commandMs > 0)
                kytest::WaitForClockPast(WindowSystemStamp() + commandMs);
            button->setText(button->text() == QLatin1String("Start") ? QStringLiteral("Stop")
                                                                     : QStringLiteral("Start"));
        });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A click at `dx` from the button's middle, stamped `stamp`; the wall time it took to deliver.
    qint64 Click(int stamp, int dx = 0) {
        QElapsedTimer delivery;
        delivery.start();
        kytest::ClickInWindowStamped(&window, kytest::MiddleInWindow(button) + QPoint(dx, 0), stamp);
        return delivery.elapsed();
    }

    QWidget window;
    QPushButton* button;
    QStringList commands;
};

TEST(CommandPresses, APressMadeBeforeTheOutcomeWasShownRunsNothing) {
    const struct {
        const char* name;
        int commandMs;
        int secondAfterMs;  // the second press, after the first (-1: after the first's outcome)
        int secondDx;       // its distance from the first
        QStringList commands;
    } cases[] = {
        // Quick and close: a double click, whose second click is part of the first press.
        {"a double click, the command quick", 0, 60, 0, {"Start"}},
        {"a double click, the command slow", 300, 60, 0, {"Start"}},
        // Out of the double-click distance, while the command still ran: queued behind it.
        {"an impatient second click while the command ran", 300, 150, 40, {"Start"}},
        // After the command's end and beyond the double-click interval: a press on the new caption.
        {"a deliberate press on the new caption", 300, -1, 0, {"Start", "Stop"}},
        {"a deliberate press elsewhere on it", 0, -1, 40, {"Start", "Stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartStop ui(c.commandMs);
        const int first = kytest::NewClickStamp();
        const qint64 took = ui.Click(first);
        ASSERT_EQ(ui.button->text(), "Stop");
        const int second = c.secondAfterMs >= 0 ? first + c.secondAfterMs : first + int(took) + 1000;
        ui.Click(second, c.secondDx);
        EXPECT_EQ(ui.commands, c.commands);
        EXPECT_EQ(ui.button->text(), c.commands.size() == 1 ? "Stop" : "Start");
    }
}

// Two clicks of their own in quick succession, the pointer coming back between them: no double
// click, both act.
TEST(CommandPresses, QuickClicksOfTheirOwnBothAct) {
    StartStop ui(0);
    kytest::ClickNow(ui.button);
    kytest::ClickNow(ui.button);
    EXPECT_EQ(ui.commands, (QStringList{"Start", "Stop"}));
}

TEST(CommandPresses, AClickAProgramMakesAndOneFromInsideTheCommand) {
    StartStop ui(0);
    const int first = kytest::NewClickStamp();
    ui.Click(first);
    // A program's click is no press the user made: it acts even right after a command.
    ui.button->click();
    EXPECT_EQ(ui.commands, (QStringList{"Start", "Stop"}));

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
    EXPECT_EQ(inner, QStringList{"run"});
    nested.click();
    EXPECT_EQ(inner, (QStringList{"run", "run"}));
}

TEST(CommandPresses, KeysThatClickFollowTheSameRule) {
    StartStop ui(200);
    ui.button->setFocus();
    // A key as the window system hands it over: once its clock has reached the stamp.
    auto key = [&](QEvent::Type type, int stamp) {
        ASSERT_TRUE(kytest::WaitForClockPast(stamp - 1));
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        event.setTimestamp(ulong(stamp));
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(ui.button, &event);
    };
    const int first = WindowSystemStamp();
    QElapsedTimer delivery;
    delivery.start();
    key(QEvent::KeyPress, first);
    key(QEvent::KeyRelease, first);
    const int took = int(delivery.elapsed());
    ASSERT_EQ(ui.commands, QStringList{"Start"});
    key(QEvent::KeyPress, first + 100);  // pressed while the command ran
    key(QEvent::KeyRelease, first + 100);
    EXPECT_EQ(ui.commands, QStringList{"Start"});
    key(QEvent::KeyPress, first + took + 1000);
    key(QEvent::KeyRelease, first + took + 1000);
    EXPECT_EQ(ui.commands, (QStringList{"Start", "Stop"}));
}

// An offer that changes by no click (a capture that ends, a link found lost): a press made before
// the change, handed over after it, runs nothing; the same caption again is no change.
TEST(CommandPresses, APressMadeBeforeTheCaptionChangedByItselfRunsNothing) {
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "a new caption" : "the same caption");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("Cancel"), &window);
        button->setMinimumSize(160, 40);
        layout->addWidget(button);
        QStringList commands;
        kywidgets::CommandPresses* presses =
            kywidgets::ConnectCommand(button, [&] { commands << button->text(); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The pointer moves over the window: the window system's input tells its clock.
        const QPoint at = kytest::MiddleInWindow(button);
        const int moved = kytest::WindowSystemStamp();
        qt_handleMouseEvent(window.windowHandle(), at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, moved);
        // A press on "Cancel" made now reaches the button only after the capture's end has shown
        // "Capture" (the GUI thread was busy with it).
        const int pressed = kytest::NewClickStamp();
        ASSERT_TRUE(kytest::WaitForClockPast(pressed + 20));
        presses->SetCaption(changed ? QStringLiteral("Capture") : QStringLiteral("Cancel"));
        kytest::ClickInWindowStamped(&window, at, pressed);
        EXPECT_EQ(commands, changed ? QStringList() : QStringList{"Cancel"});
        // A press on what is shown now acts.
        kytest::ClickInWindowStamped(&window, at, kytest::WindowSystemStamp() + 500);
        EXPECT_EQ(commands.size(), changed ? 1 : 2);
    }
}

}  // namespace
