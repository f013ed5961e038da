// A button whose click changes what it offers acts on the caption the user saw: a double click
// through the window system runs one command, and a deliberate press after the outcome is shown
// runs the next: Connect and Disconnect, Start Test and Stop Test, and Update with Auto Refresh.
#include <QCheckBox>
#include <QPushButton>

#include <functional>

#include "app_test_support.h"
#include "status.h"
#include "support/window_input.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;

class OnePressTest : public AppTest {
protected:
    size_t Count(sim::TraceKind kind, uint16_t number = 0) const {
        size_t n = 0;
        for (const sim::TraceEntry& e : sim->device->Trace())
            n += e.kind == kind && (number == 0 || e.number == number);
        return n;
    }

    std::unique_ptr<SimHarness> sim;
    std::unique_ptr<kestrivane::MainWindow> window;
};

TEST_F(OnePressTest, ADoubleClickRunsOneCommandAndTheNextPressActsOnTheNewCaption) {
    struct Case {
        const char* name;
        std::function<void()> before;  // the window's state before the double click
        std::function<QPushButton*()> button;
        std::function<void()> afterOne;   // checks: exactly one command ran
        std::function<void()> afterNext;  // checks: a deliberate press ran the next
    };
    auto connection = [&] { return window->GetConnection()->ConnectButton(); };
    auto control = [&] { return window->GetStatusPage()->GetForm().controlPushButton; };
    auto update = [&] { return window->GetStatusPage()->GetForm().updatePushButton; };
    auto connect = [&] {
        apptest::ConnectWith(*window, 0);
        ASSERT_TRUE(window->GetConnection()->IsConnected());
    };
    auto yesToEveryQuestion = [&] {
        for (int i = 0; i < 8; ++i)
            dialogs.messageAnswers.push_back(QMessageBox::Yes);
    };
    const Case cases[] = {
        {"Connect", [] {}, connection,
         [&] {
             EXPECT_TRUE(window->GetConnection()->IsConnected());
             EXPECT_EQ(Count(sim::TraceKind::LinkOpened), 1u);
             EXPECT_EQ(Count(sim::TraceKind::LinkClosed), 0u);
         },
         [&] { EXPECT_FALSE(window->GetConnection()->IsConnected()); }},
        {"Disconnect", connect, connection,
         [&] {
             EXPECT_FALSE(window->GetConnection()->IsConnected());
             EXPECT_EQ(Count(sim::TraceKind::LinkOpened), 0u);
         },
         [&] { EXPECT_TRUE(window->GetConnection()->IsConnected()); }},
        {"Start Test, Remote",
         [&] {
             connect();
             yesToEveryQuestion();
         },
         control,
         [&] {
             EXPECT_TRUE(sim->device->IsTestRunning());
             EXPECT_EQ(Count(sim::TraceKind::Procedure, 2352), 1u);
             EXPECT_EQ(control()->text(), "Stop Test");
         },
         [&] { EXPECT_FALSE(sim->device->IsTestRunning()); }},
        {"Stop Test, Remote",
         [&] {
             connect();
             dialogs.messageAnswers = {QMessageBox::Yes};
             control()->click();
             ASSERT_TRUE(sim->device->IsTestRunning());
             yesToEveryQuestion();
         },
         control,
         [&] {
             EXPECT_FALSE(sim->device->IsTestRunning());
             EXPECT_EQ(Count(sim::TraceKind::Procedure, 2352), 1u);
             EXPECT_EQ(control()->text(), "Start Test");
         },
         [&] { EXPECT_TRUE(sim->device->IsTestRunning()); }},
        {"Update with Auto Refresh",
         [&] {
             connect();
             window->GetStatusPage()->GetForm().autoRefreshCheckBox->setChecked(true);
         },
         update,
         [&] {
             EXPECT_EQ(window->GetStatusPage()->GetRefreshState(), kestrivane::Status::kRefreshRunning);
             EXPECT_EQ(update()->text(), "Stop");
         },
         [&] { EXPECT_EQ(window->GetStatusPage()->GetRefreshState(), kestrivane::Status::kRefreshOff); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();  // the last one lets go of the USB driver first
        sim = std::make_unique<SimHarness>();
        window = MakeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        c.before();
        if (HasFatalFailure())
            return;
        sim->device->ClearTrace();
        QPushButton* button = c.button();
        ASSERT_TRUE(button->isEnabled());
        // Two clicks 60 ms apart, as the window system hands them over.
        const int first = kytest::NewClickStamp();
        QElapsedTimer took;
        took.start();
        const QPoint at = kytest::MiddleInWindow(button);  // the pointer stays where it is
        kytest::ClickInWindowStamped(window.get(), at, first);
        kytest::ClickInWindowStamped(window.get(), at, first + 60);
        c.afterOne();
        // A press a second after the first's outcome was shown, on the button where it is now.
        kytest::ClickInWindowStamped(window.get(), kytest::MiddleInWindow(button),
                                     first + int(took.elapsed()) + 1000);
        c.afterNext();
        window.reset();
        dialogs.Clear();
    }
}

}  // namespace
