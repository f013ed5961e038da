// The capture engine against the simulated device on the in-process USB driver, with a signal
// whose samples say where in the stream they came from: where the trigger puts the pre-trigger
// blocks, stops at every stage, every failure path and what the device saw.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_pattern.h"
#include "capture_rig.h"
#include "device/kvan_data.h"
#include "graph/series_data.h"
#include "kvan/capture_file.h"
#include "kvan/capture_file_reader.h"
#include "processing.h"
#include "save_capture_worker.h"
#include "sim/sequences.h"
#include "support/temp_dir.h"

namespace {

using brisolent::Capture;
using brisolent::Trigger;
using brisolenttest::CaptureRig;
using brisolenttest::IndexSignal;
using brisolenttest::Line4From;
using brisolenttest::Line4Trigger;
using brisolenttest::Pattern;
using brisolenttest::Requests;
using brisolenttest::Transfers;
using brisolenttest::WaitUntil;
using Strings = std::vector<std::string>;

std::unique_ptr<IndexSignal> Signal(uint64_t line4From = UINT64_MAX) {
    return std::make_unique<IndexSignal>(Line4From(line4From));
}

bool AllZero(const CaptureRig& rig, int fromBlock) {
    const Capture& c = *rig.capture;
    const size_t from = size_t(fromBlock) * 1000, to = size_t(c.GetCaptureLength()) * 1000;
    return std::all_of(c.GetCurrentSeries()->m_data + from, c.GetCurrentSeries()->m_data + to,
                       [](int v) { return v == 0; }) &&
           std::all_of(c.GetVoltageSeries()->m_data + from, c.GetVoltageSeries()->m_data + to,
                       [](int v) { return v == 0; }) &&
           std::all_of(c.GetDigitalSeries()->m_data + from, c.GetDigitalSeries()->m_data + to,
                       [](unsigned char v) { return v == 0; });
}

// Where the pre-trigger blocks land: the trigger in the first block, after the ring went round,
// and with the ring exactly full (copied as it is).
TEST(CaptureEngine, PreTriggerBlocksEndInTimeOrderBeforeTheTrigger) {
    struct Case {
        const char* name;
        int n;
        uint64_t fireAt;      // the stream sample where line 4 rises
        uint64_t firstBlock;  // the stream block the capture starts with
        int offset;           // trigger offset: the trigger's index in the capture minus n x 1000
    };
    const Case cases[] = {
        {"first block", 5, 300, 0, -5 * 1000 + 300},
        {"ring went round", 3, 7250, 5, 250 - 1000},
        {"ring just full on its first round", 3, 2250, 0, (2 - 3) * 1000 + 250},
        {"ring just full on its second round", 3, 5250, 3, 250 - 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig(Signal(c.fireAt));
        rig.Configure(10, Line4Trigger(c.n));
        std::vector<int> progress;
        QObject::connect(rig.capture.get(), &Capture::SetProgress, [&](int p) { progress.push_back(p); });

        ASSERT_EQ(rig.capture->RunCapture(), "");
        const Capture& capture = *rig.capture;
        EXPECT_TRUE(capture.IsHeld());
        EXPECT_TRUE(capture.GetCurrentSeries()->m_valid && capture.GetVoltageSeries()->m_valid &&
                    capture.GetDigitalSeries()->m_valid);
        EXPECT_EQ(capture.GetCapturedLength(), 10);
        EXPECT_EQ(capture.GetTriggerOffset(), c.offset);
        EXPECT_EQ(rig.FirstMismatch(c.firstBlock * 1000, 10000), -1);
        const int trigger = c.offset + c.n * 1000;
        EXPECT_EQ(uint64_t(trigger), c.fireAt - c.firstBlock * 1000);
        EXPECT_EQ(capture.GetDigitalSeries()->m_data[trigger], 8);
        EXPECT_EQ(capture.GetDigitalSeries()->m_data[trigger - 1], 0);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        EXPECT_EQ(sim::seq::Check(rig.device->Trace(), sim::seq::Capture20(0, -1, true)), "");
    }
}

TEST(CaptureEngine, UntriggeredCaptureAsksForTwoBulkBlocksPerMillisecond) {
    CaptureRig rig(Signal());
    rig.Configure(7);
    rig.capture->SetHighRangeOnly(true);
    std::vector<int> progress;
    QObject::connect(rig.capture.get(), &Capture::SetProgress, [&](int p) { progress.push_back(p); });

    ASSERT_EQ(rig.capture->RunCapture(), "");
    EXPECT_TRUE(rig.capture->IsHeld());
    EXPECT_EQ(rig.capture->GetCapturedLength(), 7);
    EXPECT_EQ(rig.capture->GetTriggerOffset(), 0);
    EXPECT_EQ(rig.FirstMismatch(0, 7000), -1);
    EXPECT_EQ(progress, (std::vector<int>{0, 14, 28, 42, 57, 71, 85, 100}));
    EXPECT_EQ(sim::seq::Check(rig.device->Trace(), sim::seq::Capture20(1, 14, true)), "");
    EXPECT_EQ(rig.device->BlocksGenerated(), 14u);
}

TEST(CaptureEngine, StopAfterSomeBlocksKeepsThemAndZeroFillsTheRest) {
    CaptureRig rig(Signal());
    rig.Configure(100);
    QObject::connect(rig.capture.get(), &Capture::SetProgress, [&](int p) {
        if (p == 37)
            rig.capture->Cancel();
    });
    ASSERT_EQ(rig.capture->RunCapture(), "");
    EXPECT_TRUE(rig.capture->IsHeld());
    EXPECT_EQ(rig.capture->GetCapturedLength(), 37);
    EXPECT_EQ(rig.capture->GetCapturedSamples(), 37000);
    EXPECT_EQ(rig.FirstMismatch(0, 37000), -1);
    EXPECT_TRUE(AllZero(rig, 37));
    EXPECT_EQ(Requests(rig.device->Trace()).back(), "close");

    // A save holds the captured blocks only.
    TempDir dir;
    brisolent::SaveCaptureWorker(rig.capture.get(), QString::fromStdString(dir.File("part.cap"))).DoWork();
    CaptureFileReader reader(VoltageScaleUnit::kMillivoltsPerCount);
    EXPECT_EQ(reader.Open(dir.File("part.cap")).sampleCount, 37000);

    // The stop flag was cleared with the partial capture: the next capture runs to its end.
    QObject::disconnect(rig.capture.get(), &Capture::SetProgress, nullptr, nullptr);
    ASSERT_EQ(rig.capture->RunCapture(), "");
    EXPECT_EQ(rig.capture->GetCapturedLength(), 100);
}

// A capture without trigger stopped before its first block gives back what was held: a file of
// another length, or nothing.
TEST(CaptureEngine, StopBeforeTheFirstBlockGivesBackWhatWasHeld) {
    TempDir dir;
    const Pattern file(3, 5, 0.01, 2.0);
    file.Write(dir.File("held.cap"));
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "a file held" : "nothing held");
        CaptureRig rig(Signal());
        if (held) {
            ASSERT_TRUE(rig.capture->LoadFile(dir.File("held.cap")));
        }
        rig.Configure(5);
        rig.capture->Cancel();
        EXPECT_EQ(rig.capture->RunCapture(), "");
        EXPECT_TRUE(rig.capture->KeptHeldCapture());
        EXPECT_EQ(rig.capture->IsHeld(), held);
        EXPECT_EQ(rig.capture->GetCurrentSeries()->m_valid, held);
        EXPECT_EQ(rig.capture->GetCapturedLength(), held ? 3 : 0);
        if (held) {
            EXPECT_TRUE(file.HeldBy(*rig.capture));
            EXPECT_DOUBLE_EQ(rig.capture->GetVoltageScale(), 2.0);
        }
        EXPECT_EQ(Requests(rig.device->Trace()),
                  (Strings{"open", "ST001", "MF307", "MT301", "start 10", "stop", "close"}));
    }
}

// The window may be painting the held capture when a capture starts: the capture clears the
// containers' flags and then waits for every read that found one set before it does anything,
// so it never writes samples or summaries under a paint. Each container's read holds it up alone.
TEST(CaptureEngine, CaptureWaitsForTheReadsOfTheHeldCaptureBeforeItWrites) {
    TempDir dir;
    const Pattern file(3, 5, 0.01, 2.0);
    file.Write(dir.File("held.cap"));
    CaptureRig rig(Signal());
    const Capture& c = *rig.capture;
    for (const char* name : {"current", "voltage", "digital"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rig.capture->LoadFile(dir.File("held.cap")));
        rig.Configure(3);  // the held capture's length: its containers are refilled in place
        std::optional<SeriesRead> read;
        const std::atomic<bool>* valid = nullptr;
        auto hold = [&](const auto* container) {
            read.emplace(container);
            valid = &container->m_valid;
        };
        const std::string which = name;
        if (which == "current")
            hold(c.GetCurrentSeries());
        else if (which == "voltage")
            hold(c.GetVoltageSeries());
        else
            hold(c.GetDigitalSeries());
        ASSERT_TRUE(read->Valid());
        const size_t requests = rig.device->Trace().size();
        QString message = "not returned";
        std::atomic<bool> done{false};
        std::thread thread([&] {
            message = rig.capture->RunCapture();
            done = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return done || !valid->load(); }, std::chrono::seconds(30)));
        // While the read lasts, the capture has not even opened the link.
        EXPECT_FALSE(WaitUntil([&] { return done || rig.device->Trace().size() > requests; },
                               std::chrono::milliseconds(300)));
        EXPECT_TRUE(file.HeldBy(c));
        read.reset();
        ASSERT_TRUE(WaitUntil([&] { return done.load(); }, std::chrono::seconds(30)));
        thread.join();
        EXPECT_EQ(message, "");
        EXPECT_EQ(rig.FirstMismatch(0, 3000), -1);
    }
}

// Through the capture thread, as the progress dialog drives it: a stop while waiting for the
// trigger gives the previous capture back untouched, with its trigger offset and its scales (the new
// capture read the scales of another voltage range), also when the new capture is of another
// length, whose containers are then never made.
TEST(CaptureEngine, StopWhileWaitingForTheTriggerGivesThePreviousCaptureBack) {
    CaptureRig rig(Signal(4250));
    Capture& capture = *rig.capture;
    rig.Configure(10, Line4Trigger(3));
    ASSERT_EQ(capture.RunCapture(), "");
    ASSERT_EQ(rig.FirstMismatch(2000, 10000), -1);
    ASSERT_EQ(capture.GetTriggerOffset(), 250 - 1000);
    ASSERT_DOUBLE_EQ(capture.GetVoltageScale(), 1.221);
    const unsigned generation = capture.GetCurrentSeries()->m_generation;

    std::atomic<int> completed{0};
    QString message = "none";
    QObject::connect(&capture, &Capture::CaptureComplete, [&](const QString& m) {
        message = m;
        ++completed;
    });
    capture.KyThread::Start();
    Trigger::Settings never;  // the current count 2n stays below 2 A
    never.type = Trigger::kCurrent;
    never.threshold = 2000000;
    never.preTriggerBlocks = 3;
    capture.GetTrigger()->SetSettings(never);
    capture.SetVoltageRange(1);
    rig.device->ClearTrace();
    capture.StartCapture();
    ASSERT_TRUE(WaitUntil([&] { return rig.device->BlocksGenerated() > 40; }));
    capture.StartCapture();  // a second start while one runs is ignored
    capture.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return completed == 1; }));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_TRUE(capture.IsHeld());
    EXPECT_TRUE(capture.GetCurrentSeries()->m_valid);
    EXPECT_GT(capture.GetCurrentSeries()->m_generation, generation);  // graphs draw it again
    EXPECT_EQ(rig.FirstMismatch(2000, 10000), -1);
    EXPECT_EQ(capture.GetTriggerOffset(), 250 - 1000);
    EXPECT_DOUBLE_EQ(capture.GetVoltageScale(), 1.221);
    EXPECT_DOUBLE_EQ(capture.GetVoltageSeries()->GetScale(), 1.221);
    const Strings requests = Requests(rig.device->Trace());
    EXPECT_EQ(requests, (Strings{"open", "ST001", "MF307", "MT301", "start -1", "stop", "close"}));

    const CurrentSeries* containers = capture.GetCurrentSeries();
    capture.SetCaptureLength(20, true);
    capture.StartCapture();
    ASSERT_TRUE(WaitUntil([&] { return rig.device->BlocksGenerated() > 40; }));
    capture.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return completed == 2; }));
    EXPECT_EQ(message, "");
    EXPECT_TRUE(capture.KeptHeldCapture());
    EXPECT_TRUE(capture.IsHeld());
    EXPECT_EQ(capture.GetCapturedLength(), 10);
    EXPECT_EQ(capture.GetCurrentSeries(), containers);
    EXPECT_EQ(capture.GetCurrentSeries()->m_count, 10000);
    EXPECT_TRUE(capture.GetCurrentSeries()->m_valid);
    EXPECT_EQ(rig.FirstMismatch(2000, 10000), -1);
    EXPECT_EQ(capture.GetTriggerOffset(), 250 - 1000);
    EXPECT_DOUBLE_EQ(capture.GetVoltageScale(), 1.221);
}

// A loaded file's capture given back after a stop before the trigger keeps the scale table it was
// loaded with: its events are found with the file's scale word (305), not with the device's (100)
// that the stopped capture read.
TEST(CaptureEngine, StopBeforeTheTriggerGivesBackTheScaleTableOfALoadedFile) {
    CaptureRig rig(Signal());
    Capture& capture = *rig.capture;
    // 30.5 uA for 5 ms at 0.00305 uA per count: above the 20 uA start level with the file's word
    // (6557 counts), below it with the device's (20000 counts).
    std::vector<int32_t> current(10000, 0), voltage(10000, 100);
    std::vector<uint8_t> digital(10000, 0);
    std::fill(current.begin() + 1000, current.begin() + 6000, 10000);
    CaptureFileSource source;
    source.currentScale = 0.00305;
    source.voltageScale = 1.2;
    source.sampleCount = 10000;
    source.current = current.data();
    source.voltage = voltage.data();
    source.digital = digital.data();
    TempDir dir;
    ASSERT_EQ(WriteCaptureFile(dir.File("a.cap"), source), CaptureWriteResult::kWritten);
    ASSERT_TRUE(capture.LoadFile(dir.File("a.cap")));
    brisolent::Processing processing(&capture);
    processing.FindEvents();
    ASSERT_EQ(processing.Events().size(), 1u);

    Trigger::Settings never;
    never.type = Trigger::kCurrent;
    never.threshold = 2000000;
    never.preTriggerBlocks = 3;
    capture.GetTrigger()->SetSettings(never);
    capture.Cancel();  // the stop is seen after the first block, before the trigger
    ASSERT_EQ(capture.RunCapture(), "");
    ASSERT_EQ(Requests(rig.device->Trace()),
              (Strings{"open", "ST001", "MF307", "MT301", "start -1", "stop", "close"}));
    EXPECT_TRUE(capture.IsHeld());
    EXPECT_DOUBLE_EQ(capture.GetCurrentScale(), 0.00305);
    EXPECT_EQ(capture.GetKvan()->GetData()->mt301.Image().current_scale, 305);
    EXPECT_EQ(capture.GetKvan()->GetData()->mt301.Image().voltage_scale_5v, 1200);
    processing.FindEvents();
    EXPECT_EQ(processing.Events().size(), 1u);
}

// Every way a capture fails before its first block is in: the message, what the device saw, and
// the capture held before (a file of another length) given back as it was, with its scales and
// scale table; no containers of the new length are made. A transfer that may have started is
// stopped before the link is closed.
TEST(CaptureEngine, FailuresReturnTheirMessageAndCloseTheLink) {
    struct Case {
        const char* name;
        std::function<void(CaptureRig&)> setUp;
        const char* message;
        Strings requests;
        uint16_t currentWord = 100;
        bool triggered = true;
    };
    const sim::FaultSpec st001Fails{sim::FaultKind::ResponseCode, 2, 2, 0, sim::Match::Read, sim::kST001};
    const sim::FaultSpec mt301Fails{sim::FaultKind::ResponseCode, 1, 2, 0, sim::Match::Read, sim::kMT301};
    const sim::FaultSpec startFails{sim::FaultKind::ResponseCode, 1,          2, 0,
                                    sim::Match::Procedure,        sim::kMF305};
    const Case cases[] = {
        {"no device", [](CaptureRig& r) { r.device->SetListed(false); }, Capture::kCannotConnectText, {}},
        {"no answer after a reconnect",
         [&](CaptureRig& r) { r.device->InjectFault(st001Fails); },
         Capture::kCannotCommunicateText,
         {"open", "ST001", "close", "open", "ST001", "close"}},
        {"scales unreadable",
         [&](CaptureRig& r) { r.device->InjectFault(mt301Fails); },
         Capture::kReadConfigText,
         {"open", "ST001", "MF307", "MT301", "close"}},
        {"current scale word of zero",
         nullptr,
         Capture::kReadConfigText,
         {"open", "ST001", "MF307", "MT301", "close"},
         0},
        {"a test runs",
         [](CaptureRig& r) {
             ASSERT_TRUE(r.capture->Connect());
             KvanData& data = *r.capture->GetKvan()->GetData();
             data.mf304.SetRequest(0);
             data.mf304.Execute();
             r.capture->GetKvan()->GetProtocol()->Close();
             ASSERT_TRUE(r.device->IsTestRunning());
             r.device->ClearTrace();
         },
         Capture::kTestRunningText,
         {"open", "ST001", "MF307", "MT301", "start -1", "close"}},
        {"transfer start fails",
         [&](CaptureRig& r) { r.device->InjectFault(startFails); },
         Capture::kStartErrorText,
         // The device did start: the stop comes through a stream, so the ladder may take more steps.
         {"open", "ST001", "MF307", "MT301", "start -1", "stop", "..."}},
        {"bad bulk block while waiting for the trigger",
         [](CaptureRig& r) { r.device->InjectFault({sim::FaultKind::BadMarker}); },
         Capture::kTransferErrorText,
         {"open", "ST001", "MF307", "MT301", "start -1", "stop", "close"}},
        {"bad first bulk block without a trigger",
         [](CaptureRig& r) { r.device->InjectFault({sim::FaultKind::BadMarker}); },
         Capture::kTransferErrorText,
         {"open", "ST001", "MF307", "MT301", "start 20", "stop", "close"},
         100,
         false},
    };
    TempDir dir;
    const Pattern file(3, 5, 0.00305, 2.0);
    file.Write(dir.File("held.cap"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.currentWord = c.currentWord;
        CaptureRig rig(Signal(), config);
        ASSERT_TRUE(rig.capture->LoadFile(dir.File("held.cap")));
        const ScaleConfig table = rig.capture->GetKvan()->GetData()->mt301.Image();
        rig.Configure(10, c.triggered ? Line4Trigger(2) : Trigger::Settings());
        if (c.setUp)
            c.setUp(rig);
        EXPECT_EQ(rig.capture->RunCapture(), c.message);
        EXPECT_TRUE(rig.capture->KeptHeldCapture());
        EXPECT_TRUE(rig.capture->IsHeld());
        EXPECT_TRUE(file.HeldBy(*rig.capture));
        EXPECT_TRUE(rig.capture->GetCurrentSeries()->m_valid);
        EXPECT_EQ(rig.capture->GetCurrentSeries()->m_count, 3000);
        EXPECT_DOUBLE_EQ(rig.capture->GetCurrentScale(), 0.00305);
        EXPECT_DOUBLE_EQ(rig.capture->GetVoltageScale(), 2.0);
        EXPECT_EQ(std::memcmp(&rig.capture->GetKvan()->GetData()->mt301.Image(), &table, sizeof table), 0);
        EXPECT_FALSE(rig.capture->GetKvan()->GetLink()->IsConnected());
        const Strings requests = Requests(rig.device->Trace());
        if (!c.requests.empty() && c.requests.back() == "...") {
            const Strings head(c.requests.begin(), c.requests.end() - 1);
            ASSERT_GE(requests.size(), head.size() + 1);
            EXPECT_EQ(Strings(requests.begin(), requests.begin() + std::ptrdiff_t(head.size())), head);
            EXPECT_EQ(requests.back(), "close");
        } else {
            EXPECT_EQ(requests, c.requests);
        }
    }
}

TEST(CaptureEngine, VoltageRangeIsSentAgainAfterItFailed) {
    CaptureRig rig(Signal());
    rig.Configure(2);
    rig.device->InjectFault({sim::FaultKind::ProcResult, 1, 2, 0, sim::Match::Procedure, sim::kMF307});
    EXPECT_EQ(rig.capture->RunCapture(), Capture::kVoltageRangeText);
    EXPECT_TRUE(rig.capture->IsRangePending());
    EXPECT_EQ(Requests(rig.device->Trace()), (Strings{"open", "ST001", "MF307", "close"}));

    rig.device->ClearTrace();
    EXPECT_EQ(rig.capture->RunCapture(), "");
    EXPECT_FALSE(rig.capture->IsRangePending());
    EXPECT_EQ(sim::seq::Check(rig.device->Trace(), sim::seq::Capture20(0, 4, true)), "");

    rig.device->ClearTrace();
    EXPECT_EQ(rig.capture->RunCapture(), "");
    EXPECT_EQ(sim::seq::Check(rig.device->Trace(), sim::seq::Capture20(0, 4, false)), "");

    // A new range is sent before the next capture only.
    rig.capture->SetVoltageRange(1);
    rig.device->ClearTrace();
    EXPECT_EQ(rig.capture->RunCapture(), "");
    EXPECT_EQ(sim::seq::Check(rig.device->Trace(), sim::seq::Capture20(0, 4, true)), "");
}

// The scales from MT301: a current word below 100 is used times 100; the voltage word of the
// range the device reports (byte 16) is used.
TEST(CaptureEngine, ScalesComeFromTheDevicesTable) {
    struct Case {
        uint16_t currentWord;
        int range;
        double currentScale;
        double voltageScale;
    };
    const Case cases[] = {{99, 0, 0.099, 1.221}, {100, 0, 0.001, 1.221}, {1200, 1, 0.012, 2.442}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentWord);
        sim::SimConfig config;
        config.currentWord = c.currentWord;
        CaptureRig rig(Signal(), config);
        rig.Configure(2);
        rig.capture->SetVoltageRange(c.range);
        ASSERT_EQ(rig.capture->RunCapture(), "");
        EXPECT_DOUBLE_EQ(rig.capture->GetCurrentScale(), c.currentScale);
        EXPECT_DOUBLE_EQ(rig.capture->GetVoltageScale(), c.voltageScale);
        EXPECT_DOUBLE_EQ(rig.capture->GetCurrentSeries()->GetScale(), c.currentScale);
        EXPECT_DOUBLE_EQ(rig.capture->GetVoltageSeries()->GetScale(), c.voltageScale);
    }
}

// The first stop request fails (its reply is damaged), the second is answered: the engine still
// closes the link, opens it again and stops once more.
TEST(CaptureEngine, FailedFirstStopRunsTheStopLadder) {
    CaptureRig rig(Signal());
    rig.Configure(100);
    QObject::connect(rig.capture.get(), &Capture::SetProgress, [&](int p) {
        if (p == 50)
            rig.device->InjectFault({sim::FaultKind::WrongCrc, 1, 0, 0, sim::Match::Procedure, sim::kMF305});
    });
    ASSERT_EQ(rig.capture->RunCapture(), "");
    EXPECT_TRUE(rig.capture->IsHeld());
    EXPECT_EQ(rig.capture->GetStopAttempts(), 3);
    const Strings requests = Requests(rig.device->Trace());
    ASSERT_GE(requests.size(), 7u);
    EXPECT_EQ(Strings(requests.end() - 7, requests.end()),
              (Strings{"start 200", "stop", "stop", "close", "open", "stop", "close"}));
    const auto transfers = Transfers(rig.device->Trace());
    ASSERT_EQ(transfers.size(), 4u);
    EXPECT_EQ(transfers[1].fault, sim::FaultKind::WrongCrc);
    EXPECT_EQ(transfers[2].fault, sim::FaultKind::None);
}

}  // namespace
