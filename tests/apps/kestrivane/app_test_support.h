// Fixtures of the main program tests: settings in a temporary registry file, scripted dialogs, a
// PC Processing engine the test drives, and the simulated device on its three links.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_settings.h"
#include "connection.h"
#include "d2xx/d2xx.h"
#include "main_window.h"
#include "os/registry.h"
#include "pc_test_engine.h"
#include "scripted_dialogs.h"
#include "sim/sim_device.h"
#include "sim/transports.h"
#include "simusb/simusb.h"
#include "support/temp_dir.h"
#include "testdata/kvan.h"

namespace apptest {

// A PC Processing engine that records what it is asked and reports what the test tells it to.
class FakeEngine : public kestrivane::PcTestEngine {
public:
    void StartTest() override {
        ++starts;
        running = true;
    }
    void StopTest() override {
        ++stops;
        running = false;
    }
    bool IsTestRunning() const override { return running; }
    void SetResultsFolder(const QString& folder) override { resultsFolder = folder; }
    void OpenEventWaveform(int) override {}

    void Fail(const QString& text) {
        running = false;
        emit TestFailed(text);
    }
    // Emits a status record from another thread, as the engine does.
    void PublishFromThread(const TestStatus& status) {
        QThread* thread = QThread::create([this, status] { emit UpdateStatus(new TestStatus(status)); });
        thread->start();
        thread->wait();
        delete thread;
    }

    int starts = 0;
    int stops = 0;
    bool running = false;
    QString resultsFolder;
};

// Settings, runtime files and dialogs of one test, away from the user's own.
class AppTest : public ::testing::Test {
protected:
    AppTest()
        : m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")),
          m_runtime("XDG_RUNTIME_DIR", MakeRuntimeDir(m_dir)) {}

    static std::string MakeRuntimeDir(const TempDir& dir) {
        const std::string path = dir.File("run");
        mkdir(path.c_str(), 0700);
        return path;
    }

    // A main window with a fake engine.
    std::unique_ptr<kestrivane::MainWindow> MakeWindow() {
        auto window = std::make_unique<kestrivane::MainWindow>(
            [this](Kvan*, QObject*) {
                auto engine = std::make_unique<FakeEngine>();
                engine_ = engine.get();
                return std::unique_ptr<kestrivane::PcTestEngine>(std::move(engine));
            },
            nullptr);
        return window;
    }

    // Runs the event loop until the condition holds; false when it did not within timeoutMs.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    // Runs the event loop for about ms milliseconds.
    static void Spin(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    TempDir m_dir;
    ScopedEnv m_registry;
    ScopedEnv m_runtime;
    ScriptedDialogs dialogs;
    FakeEngine* engine_ = nullptr;
};

// The simulated device, served in-process on the USB driver table and, on request, over TCP on a
// free port and over a pseudo-terminal listed as the machine's only serial port.
class SimHarness {
public:
    SimHarness() : SimHarness(std::make_shared<sim::SimDevice>()) {}
    // With a device of the test's making (its signal, pacing or clock).
    explicit SimHarness(std::shared_ptr<sim::SimDevice> simulated) : device(std::move(simulated)) {
        simusb::AttachInProcess(device);
        d2xx::InstallDriver(simusb::DriverTable());
    }
    ~SimHarness() {
        tcp.reset();
        pty.reset();
        d2xx::InstallDriver(nullptr);
        simusb::DetachAll();
        os::reg::ResetMachineTree();
    }

    uint16_t ServeTcp() {
        tcp = std::make_unique<sim::TcpServer>(*device, 0);
        std::string error;
        EXPECT_TRUE(tcp->Start(&error)) << error;
        return tcp->Port();
    }

    // The port list entry of the pty ("<path> <\Device\KestrivaneSim0>").
    std::string ServePty() {
        pty = std::make_unique<sim::PtyServer>(*device, false, false);
        std::string error;
        EXPECT_TRUE(pty->Start(&error)) << error;
        const std::string tree =
            "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"\\\\Device\\\\KestrivaneSim0\"=\"" +
            pty->SlavePath() + "\"\n";
        EXPECT_TRUE(os::reg::LoadMachineTree(tree));
        return pty->SlavePath() + " <\\Device\\KestrivaneSim0>";
    }

    // Trace entries of one kind and number.
    std::vector<sim::TraceEntry> Entries(sim::TraceKind kind, uint16_t number) const {
        std::vector<sim::TraceEntry> found;
        for (const auto& e : device->Trace())
            if (e.kind == kind && e.number == number)
                found.push_back(e);
        return found;
    }
    size_t StatusReads() const { return Entries(sim::TraceKind::Read, 2350).size(); }
    // Requests and procedures only, as "read 2350", "proc 2352:0".
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const auto& e : device->Trace()) {
            if (e.kind == sim::TraceKind::Read)
                out.push_back("read " + std::to_string(e.number));
            else if (e.kind == sim::TraceKind::Write)
                out.push_back("write " + std::to_string(e.number));
            else if (e.kind == sim::TraceKind::Procedure)
                out.push_back("proc " + std::to_string(e.number) +
                              (e.argLength > 0 ? ":" + std::to_string(e.args[0]) : std::string()));
        }
        return out;
    }

    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<sim::TcpServer> tcp;
    std::unique_ptr<sim::PtyServer> pty;
};

// Chooses the link type and address in the connection bar and presses Connect.
inline void ConnectWith(kestrivane::MainWindow& window, int typeIndex, const QString& address = QString(),
                        int socketPort = 0) {
    kestrivane::Connection* bar = window.GetConnection();
    bar->TypeCombo()->setCurrentIndex(typeIndex);
    if (!address.isEmpty())
        bar->AddressCombo()->setCurrentText(address);
    if (socketPort)
        bar->SetSocketPort(socketPort);
    bar->ConnectButton()->click();
}

}  // namespace apptest
