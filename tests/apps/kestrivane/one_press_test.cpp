// The guarded buttons of the main program (Connect and Disconnect, Start Test and Stop Test, Update
// and Stop) pressed through the window system, press and release stamped apart: a press acts on
// the caption shown when it was made, and only if that caption is still shown at its release;
// quick clicks are one gesture and run one command; a press on a greyed button runs nothing; a
// press on a caption the user could see runs once the command under way has ended. After each
// gesture the device has seen one command or none, and the page says what the device does.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>

#include <functional>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "status.h"
#include "support/window_input.h"

namespace {

using apptest::AppTest;
using apptest::SimHarness;

class OnePressTest : public AppTest {
protected:
    // A window shown over a simulated device of its own.
    void Open(const sim::SimConfig& config = sim::SimConfig()) {
        window.reset();
        sim.reset();  // the last one lets go of the USB driver first
        sim = std::make_unique<SimHarness>(std::make_shared<sim::SimDevice>(config));
        window = MakeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    size_t Count(sim::TraceKind kind, uint16_t number = 0) const {
        size_t n = 0;
        for (const sim::TraceEntry& e : sim->device->Trace())
            n += e.kind == kind && (number == 0 || e.number == number);
        return n;
    }
    size_t LinksOpenedOrClosed() const {
        return Count(sim::TraceKind::LinkOpened) + Count(sim::TraceKind::LinkClosed);
    }

    kestrivane::Connection* Bar() const { return window->GetConnection(); }
    QPushButton* Connection() const { return Bar()->ConnectButton(); }
    QPushButton* Control() const { return window->GetStatusPage()->GetForm().controlPushButton; }
    QPushButton* Update() const { return window->GetStatusPage()->GetForm().updatePushButton; }
    bool Refreshing() const {
        return window->GetStatusPage()->GetRefreshState() == kestrivane::Status::kRefreshRunning;
    }

    void YesToEveryQuestion() { dialogs.messageAnswers.assign(8, QMessageBox::Yes); }

    // The connection bar says whether the device's link is open, Update whether the status is
    // refreshed, and the Status page whether the device (in PC Processing, the engine) runs a test.
    void ExpectThePageSaysWhatTheDeviceDoes() {
        // A link the program closed reaches the device over TCP a moment later.
        WaitFor([&] { return sim->device->IsLinkOpen() == Bar()->IsConnected(); }, 5000);
        const bool open = sim->device->IsLinkOpen();
        EXPECT_EQ(Bar()->IsConnected(), open);
        EXPECT_EQ(Connection()->text(), open ? "Disconnect" : "Connect");
        EXPECT_EQ(Bar()->StatusLabel()->text(), open ? "<b>Connected</b>" : "<b>Disconnected</b>");
        EXPECT_EQ(Update()->text(), Refreshing() ? "Stop" : "Update");
        if (!open)
            return;
        const bool running =
            window->GetPcAction()->isChecked() ? engine_->running : sim->device->IsTestRunning();
        EXPECT_EQ(Control()->text(), running ? "Stop Test" : "Start Test");
        EXPECT_EQ(window->GetStatusPage()->GetForm().runningLabel->text(), running ? "Running" : "Stopped");
    }

    void Connect() {
        apptest::ConnectWith(*window, 0);
        ASSERT_TRUE(Bar()->IsConnected());
    }
    void StartTheRefresh() {
        window->GetStatusPage()->GetForm().autoRefreshCheckBox->setChecked(true);
        Update()->click();
        ASSERT_TRUE(Refreshing());
    }

    std::unique_ptr<SimHarness> sim;
    std::unique_ptr<kestrivane::MainWindow> window;
};

// Quick clicks on a guarded button, however many and a few pixels apart, are one gesture: the
// device sees one command. A press a second after its outcome was shown runs the next.
TEST_F(OnePressTest, QuickClicksRunOneCommandAndTheNextPressActsOnTheNewCaption) {
    struct Case {
        const char* name;
        std::function<void()> before;  // the window's state before the clicks
        std::function<QPushButton*()> button;
        std::function<void()> afterOne;   // checks: exactly one command ran
        std::function<void()> afterNext;  // checks: a deliberate press ran the next
    };
    auto connection = [&] { return Connection(); };
    auto control = [&] { return Control(); };
    auto update = [&] { return Update(); };
    const Case cases[] = {
        {"Connect", [] {}, connection,
         [&] {
             EXPECT_TRUE(Bar()->IsConnected());
             EXPECT_EQ(Count(sim::TraceKind::LinkOpened), 1u);
             EXPECT_EQ(Count(sim::TraceKind::LinkClosed), 0u);
         },
         [&] { EXPECT_FALSE(Bar()->IsConnected()); }},
        {"Disconnect", [&] { Connect(); }, connection,
         [&] {
             EXPECT_FALSE(Bar()->IsConnected());
             EXPECT_EQ(Count(sim::TraceKind::LinkOpened), 0u);
             EXPECT_EQ(Count(sim::TraceKind::LinkClosed), 1u);
         },
         [&] { EXPECT_TRUE(Bar()->IsConnected()); }},
        {"Start Test, Remote", [&] { Connect(); }, control,
         [&] {
             EXPECT_TRUE(sim->device->IsTestRunning());
             EXPECT_EQ(Count(sim::TraceKind::Procedure, 2352), 1u);
         },
         [&] { EXPECT_FALSE(sim->device->IsTestRunning()); }},
        {"Stop Test, Remote",
         [&] {
             Connect();
             dialogs.messageAnswers = {QMessageBox::Yes};
             Control()->click();
             ASSERT_TRUE(sim->device->IsTestRunning());
         },
         control,
         [&] {
             EXPECT_FALSE(sim->device->IsTestRunning());
             EXPECT_EQ(Count(sim::TraceKind::Procedure, 2352), 1u);
         },
         [&] { EXPECT_TRUE(sim->device->IsTestRunning()); }},
        {"Update with Auto Refresh",
         [&] {
             Connect();
             window->GetStatusPage()->GetForm().autoRefreshCheckBox->setChecked(true);
         },
         update, [&] { EXPECT_TRUE(Refreshing()); }, [&] { EXPECT_FALSE(Refreshing()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        c.before();
        if (HasFatalFailure())
            return;
        QPushButton* button = c.button();
        // Each gesture's next press brings the state before it back.
        for (const kytest::QuickClicks& g : kytest::QuickGestures()) {
            SCOPED_TRACE(g.name);
            ASSERT_TRUE(button->isEnabled());
            YesToEveryQuestion();
            sim->device->ClearTrace();
            const int first = kytest::NewClickStamp(button);
            QElapsedTimer took;
            took.start();
            const QPoint at = kytest::MiddleInWindow(button);  // the pointer stays where it is
            kytest::ClickGesture(window.get(), at, first, g);
            c.afterOne();
            ExpectThePageSaysWhatTheDeviceDoes();
            // A press a second after the gesture's outcome was shown, on the button where it is now.
            kytest::ClickInWindowStamped(window.get(), kytest::MiddleInWindow(button),
                                         first + int(took.elapsed()) + 1000);
            c.afterNext();
            ExpectThePageSaysWhatTheDeviceDoes();
        }
        window.reset();
        dialogs.Clear();
    }
}

// A press held while the caption changes by itself runs nothing at its release; nor does a press
// made on a greyed button and handed over once the button is enabled again (the GUI thread was
// busy meanwhile). The device sees no command, and a press on what is shown then acts on it.
// What changes by itself: Disconnect becomes Connect when the link is found lost (Connect never
// becomes Disconnect but by its click), Start Test and Stop Test follow the device's test, and
// Stop becomes Update when the refresh ends. Connect and Disconnect are greyed while a PC test
// holds the link; Start Test and Update while no link is open, as during a slow connect (below).
TEST_F(OnePressTest, APressRunsNothingWhenWhatItWasMadeOnIsNoLongerShown) {
    struct Case {
        const char* name;
        bool held;  // held across the change; else made while greyed, handed over after it
        std::function<void()> before;
        std::function<QPushButton*()> button;
        std::function<void()> change;      // what changes the button's offer
        std::function<size_t()> commands;  // what the button's commands sent the device
        const char* caption;               // the caption once the press has come
        std::function<void()> afterNext;   // checks: a press on that caption ran its command
    };
    const Case cases[] = {
        {"Disconnect held while a refresh finds the device gone", true,
         [&] {
             Connect();
             StartTheRefresh();
         },
         [&] { return Connection(); },
         [&] {
             sim->device->SetUsbRemoved(true);
             EXPECT_TRUE(WaitFor([&] { return !Bar()->IsConnected(); }));
             EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Status Read Failed"});
             sim->device->SetUsbRemoved(false);
         },
         [&] { return LinksOpenedOrClosed(); }, "Connect", [&] { EXPECT_TRUE(Bar()->IsConnected()); }},
        {"Start Test held while a refresh shows the device's test, started elsewhere", true,
         [&] {
             Connect();
             StartTheRefresh();
         },
         [&] { return Control(); },
         [&] {
             // Started as another program would, here over the window's own link.
             KvanData& data = *window->GetKvan()->GetData();
             data.mf304.SetRequest(0);
             data.mf304.Execute();
             EXPECT_TRUE(WaitFor([&] { return Control()->text() == "Stop Test"; }));
         },
         [&] { return Count(sim::TraceKind::Procedure, 2352); }, "Stop Test",
         [&] { EXPECT_FALSE(sim->device->IsTestRunning()); }},
        {"Stop held while a refused status read ends the refresh", true,
         [&] {
             Connect();
             StartTheRefresh();
         },
         [&] { return Update(); },
         [&] {
             sim->device->InjectFault(
                 sim::FaultSpec{sim::FaultKind::ResponseCode, 1, 4, 0, sim::Match::Read, 2350});
             EXPECT_TRUE(WaitFor([&] { return !Refreshing(); }));
             EXPECT_EQ(dialogs.MessageTexts(), QStringList{"Status Read Failed"});
         },
         [&] { return Count(sim::TraceKind::Read, 2350); }, "Update", [&] { EXPECT_TRUE(Refreshing()); }},
        {"Disconnect greyed by a PC test, handed over once the test has finished", false,
         [&] {
             window->GetPcAction()->trigger();
             Connect();
             window->GetKvan()->SetTestDirectory(m_dir.Path());
             window->GetKvan()->SetConfigLoaded(true);
             Control()->click();
             ASSERT_TRUE(engine_->running);
             engine_->busy = true;  // the stopped test is still being saved
             Control()->click();
             ASSERT_FALSE(engine_->running);
             ASSERT_FALSE(Connection()->isEnabled());
         },
         [&] { return Connection(); },
         [&] {
             engine_->busy = false;
             emit engine_->TestFinished();
             EXPECT_TRUE(WaitFor([&] { return Connection()->isEnabled() && Control()->isEnabled(); }));
         },
         [&] { return LinksOpenedOrClosed(); }, "Disconnect", [&] { EXPECT_FALSE(Bar()->IsConnected()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        c.before();
        if (HasFatalFailure())
            return;
        YesToEveryQuestion();
        dialogs.Clear();
        QPushButton* button = c.button();
        const QPoint at = kytest::MiddleInWindow(button);
        kytest::NewClickStamp(button);
        kytest::MoveInWindow(window.get(), at);  // the pointer comes to the button
        const int pressed = kytest::WindowSystemStamp();
        if (c.held) {
            kytest::PressInWindowStamped(window.get(), at, pressed);
            ASSERT_TRUE(button->isDown());
            c.change();
            sim->device->ClearTrace();
            kytest::ReleaseInWindowStamped(window.get(), at, kytest::WindowSystemStamp());
        } else {
            // Pressed now, handed over well after: the window system queued it.
            ASSERT_TRUE(kytest::WaitForClockPast(pressed + 300));
            c.change();
            sim->device->ClearTrace();
            kytest::ClickInWindowStamped(window.get(), at, pressed);
        }
        QApplication::processEvents();
        EXPECT_EQ(c.commands(), 0u);
        EXPECT_EQ(button->text(), c.caption);
        EXPECT_FALSE(button->isDown());
        ExpectThePageSaysWhatTheDeviceDoes();
        kytest::ClickNow(button);
        EXPECT_EQ(c.commands(), 1u);
        c.afterNext();
        ExpectThePageSaysWhatTheDeviceDoes();
        window.reset();
        dialogs.Clear();
    }
}

// A command that waits for a slow device holds the GUI thread, so a press made meanwhile waits in
// the window system's queue and is handed over after the command, stamped when it was made. Over
// Socket with every answer half a second late, the connect shows Disconnect before its reads: a
// Disconnect pressed during them disconnects once they have ended, once; one pressed before
// Disconnect was shown runs nothing, nor do Start Test and Update, greyed until the reads end.
// Start Test and Update show what they did once their command has ended (the device's answer to
// it a second late): a press on Start Test during the start runs nothing, and a press on Update,
// which stays, reads once more.
TEST_F(OnePressTest, APressDuringASlowCommandActsOnTheCaptionItWasMadeOn) {
    struct Press {
        std::function<QPushButton*()> button;
        int afterMs;  // after the click that began the command
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<QPushButton*()> clicked;  // the button whose command is slow
        int queuedMs;  // the GUI thread busy: the click itself handed over this long after it was made
        std::vector<Press> presses;
        struct {
            size_t opened, closed, starts, statusReads;
        } seen;  // what the device saw from the click on
    };
    auto connection = [&] { return Connection(); };
    auto control = [&] { return Control(); };
    auto update = [&] { return Update(); };
    auto connectOverSocket = [&] {
        Bar()->TypeCombo()->setCurrentIndex(2);
        Bar()->AddressCombo()->setCurrentText(QStringLiteral("127.0.0.1"));
        Bar()->SetSocketPort(sim->ServeTcp());
    };
    // Connected over USB, the device's next answer to `kind` `number` a second late.
    auto slowAnswerTo = [&](sim::Match kind, uint16_t number) {
        return [this, kind, number] {
            Connect();
            sim->device->InjectFault(sim::FaultSpec{sim::FaultKind::SplitReply, 1, 2, 1000, kind, number});
        };
    };
    const Case cases[] = {
        {"Disconnect pressed during the connect's reads",
         connectOverSocket,
         connection,
         0,
         {{connection, 1000}},
         {1, 1, 0, 1}},
        {"the same press made before Disconnect was shown, Connect clicked while the GUI thread was busy",
         connectOverSocket,
         connection,
         900,
         {{connection, 450}},
         {1, 0, 0, 1}},
        {"Start Test and Update pressed while greyed during the connect's reads",
         connectOverSocket,
         connection,
         0,
         {{control, 1000}, {update, 1500}},
         {1, 0, 0, 1}},
        {"Start Test pressed again during the start",
         slowAnswerTo(sim::Match::Procedure, 2352),
         control,
         0,
         {{control, 600}},
         {0, 0, 1, 1}},
        {"Update pressed again during the status read",
         slowAnswerTo(sim::Match::Read, 2350),
         update,
         0,
         {{update, 450}},
         {0, 0, 0, 2}},
    };
    sim::SimConfig slow;
    slow.clockMode = sim::ClockMode::RealTime;
    slow.latencyUs[size_t(sim::LinkKind::Tcp)] = 500000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(slow);
        c.before();
        if (HasFatalFailure())
            return;
        YesToEveryQuestion();
        dialogs.Clear();
        sim->device->ClearTrace();
        QPushButton* clicked = c.clicked();
        const QPoint at = kytest::MiddleInWindow(clicked);
        kytest::NewClickStamp(clicked);
        kytest::MoveInWindow(window.get(), at);  // the pointer comes to the button
        const int click = kytest::WindowSystemStamp();
        ASSERT_TRUE(kytest::WaitForClockPast(click + c.queuedMs));
        QElapsedTimer took;
        took.start();
        kytest::ClickInWindowStamped(window.get(), at, click);
        ASSERT_GT(took.elapsed() + c.queuedMs, c.presses.back().afterMs)
            << "the command ended before the presses made during it";
        for (const Press& p : c.presses)
            kytest::ClickInWindowStamped(window.get(), kytest::MiddleInWindow(p.button()), click + p.afterMs);
        QApplication::processEvents();
        ExpectThePageSaysWhatTheDeviceDoes();
        EXPECT_EQ(Count(sim::TraceKind::LinkOpened), c.seen.opened);
        EXPECT_EQ(Count(sim::TraceKind::LinkClosed), c.seen.closed);
        EXPECT_EQ(Count(sim::TraceKind::Procedure, 2352), c.seen.starts);
        EXPECT_EQ(Count(sim::TraceKind::Read, 2350), c.seen.statusReads);
        for (const kyapp::MessageRequest& m : dialogs.messages)
            EXPECT_NE(m.icon, QMessageBox::Critical) << m.text.toStdString();
        window.reset();
        dialogs.Clear();
    }
}

}  // namespace
