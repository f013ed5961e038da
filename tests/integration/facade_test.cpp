// The device facade against the simulated device in the same process: calibrations and the other
// self-opening commands, the transfer control's two answers, the voltage range.
#include <gtest/gtest.h>

#include <functional>

#include "integ_util.h"
#include "sim_rig.h"

namespace integ {
namespace {

// Link events and procedures of the trace, as short words: "open", "close", "MF302 1 ok=1" ...
std::vector<std::string> Story(const sim::SimDevice& device) {
    std::vector<std::string> out;
    for (const auto& e : device.Trace()) {
        // Procedure numbers carry 2048 on top of the MF number, so a trace number of 2350 prints
        // as "MF302". The first argument byte is added only when there are arguments, and the
        // status only when it is not negative, giving for example "MF302 1 status=1".
        if (e.kind == sim::TraceKind::LinkOpened)
            out.push_back("open");
        else if (e.kind == sim::TraceKind::LinkClosed)
            out.push_back("close");
        else if (e.kind == sim::TraceKind::Procedure)
            out.push_back("MF" + std::to_string(e.number - 2048) +
                          (e.argLength ? " " + std::to_string(e.args[0]) : "") +
                          (e.status >= 0 ? " status=" + std::to_string(e.status) : ""));
        else
            out.push_back(sim::TraceKindName(e.kind));
    }
    return out;
}

TEST(Facade, SelfOpeningCommandsOpenAClosedLinkAndCloseItAgain) {
    struct Case {
        const char* name;
        std::function<bool(Kvan&)> call;  // the command; its answer (true for commands without one)
        bool answer;
        const char* procedure;  // as Story writes it
    };
    // Each case expects true exactly where the procedure's status is 1. Revert and range have no
    // answer, so the comma operator makes their lambdas return true, and their Story word carries
    // no status.
    const Case cases[] = {
        {"offset, cable connected", [](Kvan& k) { return k.CalibrateOffset(); }, false, "MF302 0 status=0"},
        {"current low 100 uA", [](Kvan& k) { return k.CalibrateCurrentLow(100000); }, true,
         "MF302 1 status=1"},
        {"current low 5 nA", [](Kvan& k) { return k.CalibrateCurrentLow(5); }, false, "MF302 1 status=0"},
        {"current high 100 mA", [](Kvan& k) { return k.CalibrateCurrentHigh(100000000); }, true,
         "MF302 3 status=1"},
        {"voltage low 3.3 V", [](Kvan& k) { return k.CalibrateVoltageLow(3300000); }, true,
         "MF302 4 status=1"},
        {"voltage high 20 V", [](Kvan& k) { return k.CalibrateVoltageHigh(20000000); }, false,
         "MF302 5 status=0"},
        {"revert", [](Kvan& k) { return k.RevertCalibration(), true; }, true, "MF303"},
        {"range 0 - 10 V", [](Kvan& k) { return k.SetVoltageRange(kVoltageRange10V), true; }, true,
         "MF307 1"},
    };
    SimRig rig(Via::Simulator);
    // Start without Open leaves the link closed, which the loop needs: every command must open and
    // close it by itself.
    ASSERT_EQ(rig.Start(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so Story shows only this command's open, procedure and close.
        rig.Device().ClearTrace();
        EXPECT_EQ(c.call(rig.Facade()), c.answer);
        EXPECT_FALSE(rig.Protocol().IsConnected());
        EXPECT_EQ(Story(rig.Device()), (std::vector<std::string>{"open", c.procedure, "close"}));
    }

    // On an open link the commands leave it open.
    rig.Open();
    rig.Device().ClearTrace();
    // The same offset calibration that answered status=0 above now gets status=1.
    rig.Device().SetCableConnected(false);  // offset calibration wants nothing flowing
    EXPECT_TRUE(rig.Facade().CalibrateOffset());
    rig.Facade().RevertCalibration();
    EXPECT_TRUE(rig.Protocol().IsConnected());
    // No open or close entries here, since the commands ran on the already open link.
    EXPECT_EQ(Story(rig.Device()), (std::vector<std::string>{"MF302 0 status=1", "MF303"}));
}

TEST(Facade, ATransferIsRefusedWhileARemoteTestRuns) {
    SimRig rig(Via::Simulator);
    ASSERT_EQ(rig.Start(), "");
    rig.Open();
    Kvan& kvan = rig.Facade();
    EXPECT_TRUE(kvan.ControlTransfer(0, 0));  // a stop with nothing streaming

    rig.Data().mf304.SetRequest(0);  // start a test
    rig.Data().mf304.Execute();
    ASSERT_TRUE(rig.Device().IsTestRunning());
    // A start (-1) while the remote test runs gets MF305 status 1, so the call returns false and
    // no stream begins.
    EXPECT_FALSE(kvan.ControlTransfer(-1, 0));
    EXPECT_EQ(rig.Data().mf305.GetStatus(), 1);
    EXPECT_FALSE(rig.Device().IsStreaming());

    rig.Data().mf304.SetRequest(1);  // stop it
    rig.Data().mf304.Execute();
    EXPECT_TRUE(kvan.ControlTransfer(-1, 0));
    EXPECT_EQ(rig.Data().mf305.GetStatus(), 0);
    EXPECT_TRUE(rig.Device().IsStreaming());
    EXPECT_TRUE(kvan.ControlTransfer(0, 0));
    EXPECT_FALSE(rig.Device().IsStreaming());

    std::vector<std::string> statuses;
    for (const std::string& s : Story(rig.Device()))
        if (s.rfind("MF305", 0) == 0)
            statuses.push_back(s);
    // Four MF305 calls in order: the idle stop, the refused start, the accepted start and the
    // final stop.
    EXPECT_EQ(statuses, (std::vector<std::string>{"MF305 0 status=0", "MF305 0 status=1", "MF305 0 status=0",
                                                  "MF305 0 status=0"}));
}

TEST(Facade, TheVoltageRangeIsByte16OfTheScales) {
    SimRig rig(Via::Simulator);
    ASSERT_EQ(rig.Start(), "");
    KvanData& d = rig.Data();
    // The sequence switches the range in both directions, so a byte left unchanged would fail one
    // step.
    for (uint8_t range : {kVoltageRange10V, kVoltageRange5V, kVoltageRange10V}) {
        // The link is closed here, so SetVoltageRange opens it itself; the Open/Close pair below
        // restores that state for the next pass.
        rig.Facade().SetVoltageRange(range);
        EXPECT_EQ(rig.Device().TableBytes(sim::kMT301)[16], range);
        rig.Open();
        d.mt301.Read();
        rig.Protocol().Close();
        EXPECT_EQ(d.mt301.Image().voltage_range, range);
        // The scales the capture uses follow the range.
        EXPECT_EQ(d.mt301.Image().VoltageScaleWord(), range ? 2442 : 1221);
        EXPECT_EQ(d.mt301.Image().CurrentScaleWord(), 100);
    }
}

}  // namespace
}  // namespace integ
