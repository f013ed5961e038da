// The test control dialog against the simulated device: starting and stopping a test with and
// without setting the clock, the status bar afterwards, and every failure.
#include <ctime>

#include "kvan/kvan.h"
#include "main11_test_support.h"

namespace {

using namespace main11test;
using kestrivane11::TControlDlg;

class ControlTest : public Main11Test {
protected:
    TControlDlg* D() const { return kestrivane11::ControlDlg; }
    void InDialog(const std::function<void()>& fn, bool ok = true) {
        OpenDialog(w->TestMenu, QStringLiteral("TControlDlg"), [&](TForm*) {
            fn();
            Click(ok ? D()->OKBtn : D()->CancelBtn);
        });
    }
    // The requests, the set-time without its argument.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out = sim.Requests();
        for (std::string& r : out)
            if (r.rfind("proc 2159:", 0) == 0)
                r = "proc 2159";
        return out;
    }
    sim::FaultSpec Refusal(sim::Match match, uint16_t number) const {
        sim::FaultSpec fault;
        fault.kind =
            match == sim::Match::Procedure ? sim::FaultKind::ProcResult : sim::FaultKind::ResponseCode;
        fault.param = match == sim::Match::Procedure ? 2 : 0x06;
        fault.match = match;
        fault.number = number;
        return fault;
    }
};

TEST_F(ControlTest, StartsAndStopsATestAndTheStatusBarFollows) {
    ShowConnected();
    InDialog(
        [&] {
            EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
            EXPECT_TRUE(D()->TestButton->Enabled());
            EXPECT_TRUE(D()->SetTimeCB->Checked());
            EXPECT_EQ(sim.Requests(), std::vector<std::string>{"read 2350"});
            sim.device->ClearTrace();
            const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
            Click(D()->TestButton);
            const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
            EXPECT_EQ(Requests(), (std::vector<std::string>{"proc 2159", "proc 2352:0", "read 2350"}));
            const sim::TraceEntry setTime = sim.device->Trace().front();
            uint32_t sent = 0;
            std::memcpy(&sent, setTime.args.data(), 4);
            EXPECT_GE(sent, before);
            EXPECT_LE(sent, after);
            EXPECT_TRUE(sim.device->IsTestRunning());
            EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
        },
        false);
    EXPECT_EQ(Panel(2), "Test Running: True");

    // Without "Set Time" a press sends only the stop with the running flag, then the status read.
    sim.device->ClearTrace();
    InDialog([&] {
        EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
        Click(D()->SetTimeCB);
        sim.device->ClearTrace();
        Click(D()->TestButton);
        EXPECT_EQ(sim.Requests(), (std::vector<std::string>{"proc 2352:1", "read 2350"}));
        EXPECT_FALSE(sim.device->IsTestRunning());
        EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
    });
    EXPECT_EQ(Panel(2), "Test Running: False");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

// A saved test never mixes two tests: a start drops the log held from the last one; a stop keeps it.
TEST_F(ControlTest, AStartDropsTheHeldLogAndAStopKeepsIt) {
    ShowConnected();
    cMT303& log = w->Device->GetData()->mt303;
    log.Resize(5);
    InDialog([&] { Click(D()->TestButton); });  // start
    EXPECT_TRUE(sim.device->IsTestRunning());
    EXPECT_EQ(log.GetCount(), 0u);

    log.Resize(5);
    InDialog([&] { Click(D()->TestButton); });  // stop
    EXPECT_FALSE(sim.device->IsTestRunning());
    EXPECT_EQ(log.GetCount(), 5u);
}

TEST_F(ControlTest, AStatusThatCouldNotBeReadLeavesNothingToPress) {
    ShowConnected();
    // The device runs a test, but the status read at show fails: the old image says "Start".
    w->Device->GetData()->mf304.SetRequest(0);
    w->Device->GetData()->mf304.Execute();
    ASSERT_TRUE(sim.device->IsTestRunning());
    sim.device->InjectFault(Refusal(sim::Match::Read, 2350));
    InDialog([&] {
        EXPECT_FALSE(D()->TestButton->Enabled());
        EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
    });
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(sim.device->IsTestRunning());
    // Reopened, it reads the status and offers the stop.
    InDialog([&] {
        EXPECT_TRUE(D()->TestButton->Enabled());
        EXPECT_EQ(D()->TestButton->Caption(), "Stop Test");
    });
}

TEST_F(ControlTest, FailuresOfAPressAreShownAndSkipTheRest) {
    ShowConnected();
    InDialog([&] {
        // The start is refused: the box, no status read, the same offer.
        sim.device->InjectFault(Refusal(sim::Match::Procedure, 2352));
        sim.device->ClearTrace();
        Click(D()->TestButton);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].caption, "Error");
        EXPECT_EQ(dialogs.boxes[0].text, "C12 Procedure Response Code Error: 0x02");
        EXPECT_EQ(Requests(), (std::vector<std::string>{"proc 2159", "proc 2352:0"}));
        EXPECT_EQ(D()->TestButton->Caption(), "Start Test");
        EXPECT_TRUE(D()->TestButton->Enabled());

        // The set-time fails: nothing else is sent.
        dialogs.Clear();
        sim.device->InjectFault(Refusal(sim::Match::Procedure, 2159));
        sim.device->ClearTrace();
        Click(D()->TestButton);
        EXPECT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(Requests(), std::vector<std::string>{"proc 2159"});

        // The start works but the status read after it fails: the button waits for a reopen.
        dialogs.Clear();
        sim.device->InjectFault(Refusal(sim::Match::Read, 2350));
        Click(D()->TestButton);
        EXPECT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_TRUE(sim.device->IsTestRunning());
        EXPECT_FALSE(D()->TestButton->Enabled());
    });
}

}  // namespace
