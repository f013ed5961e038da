// The Status page's automatic refresh against the simulated device on loopback TCP: how many
// status reads it makes per second while the window stays responsive, and the longest time the
// event loop is held, against the same reads made directly in a loop and the longest single
// exchange.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "connection.h"
#include "figures.h"
#include "kvan/kvan.h"
#include "main_window.h"
#include "sim/sim_device.h"
#include "sim/transports.h"
#include "status.h"

namespace {

constexpr int kRunMs = 300;
// Auto Refresh reads once a second: long enough to see a few timer reads after the first one.
constexpr int kRefreshRunMs = 3500;

struct Stack {
    Stack() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The window's settings go to a file of the benchmark's own, never the user's.
        char pattern[] = "/tmp/ky-bench-mainapp-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("KESTRIVANE_REGISTRY", (folder + "/registry.reg").c_str(), 1);
        static int argc = 1;
        static char name[] = "ky_bench_mainapp";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        device = std::make_unique<sim::SimDevice>();
        tcp = std::make_unique<sim::TcpServer>(*device, 0);
        std::string error;
        if (!tcp->Start(&error))
            std::abort();
        window = std::make_unique<kestrivane::MainWindow>();
        window->show();
        kestrivane::Connection* bar = window->GetConnection();
        bar->TypeCombo()->setCurrentIndex(2);
        bar->AddressCombo()->setCurrentText("127.0.0.1");
        bar->SetSocketPort(tcp->Port());
        bar->ConnectButton()->click();
        if (!bar->IsConnected())
            std::abort();
        // The window's first paint and layout are behind it before anything is measured.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200)
            QApplication::processEvents(QEventLoop::AllEvents);
    }
    ~Stack() {
        window.reset();
        tcp.reset();
        unlink((folder + "/registry.reg").c_str());
        unlink((folder + "/registry.reg.lock").c_str());
        rmdir(folder.c_str());
    }

    size_t StatusReads() const {
        size_t reads = 0;
        for (const auto& e : device->Trace())
            reads += e.kind == sim::TraceKind::Read && e.number == 2350;
        return reads;
    }

    std::string folder;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<sim::SimDevice> device;
    std::unique_ptr<sim::TcpServer> tcp;
    std::unique_ptr<kestrivane::MainWindow> window;
};

Stack& GetStack() {
    static Stack stack;
    return stack;
}

// Auto Refresh on the Status page while the event loop runs: a probe timer that fires on every
// pass of the loop measures the longest gap between two passes.
void BM_StatusAutoRefresh(benchmark::State& state) {
    Stack& s = GetStack();
    const kestrivane::Status::Form& form = s.window->GetStatusPage()->GetForm();
    form.autoRefreshCheckBox->setChecked(true);
    double reads = 0;
    double seconds = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        s.device->ClearTrace();
        QElapsedTimer sincePass;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, sincePass.nsecsElapsed());
            sincePass.start();
        });
        form.updatePushButton->click();  // "Update" with Auto Refresh: a read, then one a second
        probe.start();
        sincePass.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < kRefreshRunMs)
            QApplication::processEvents(QEventLoop::AllEvents);
        const double elapsed = double(run.nsecsElapsed()) * 1e-9;
        form.updatePushButton->click();  // "Stop"
        probe.stop();
        reads += double(s.StatusReads());
        seconds += elapsed;
        longestNs = std::max(longestNs, longest);
    }
    state.counters["reads_per_s"] = reads / seconds;
    state.counters["stall_ms"] = double(longestNs) * 1e-6;
}
BENCHMARK(BM_StatusAutoRefresh)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same status reads made directly, one after another; the longest single exchange.
void BM_StatusReadLoop(benchmark::State& state) {
    Stack& s = GetStack();
    KvanData& data = *s.window->GetKvan()->GetData();
    double reads = 0;
    double seconds = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        QElapsedTimer run;
        run.start();
        QElapsedTimer one;
        while (run.elapsed() < kRunMs) {
            one.start();
            data.mt302.Read();
            longestNs = std::max(longestNs, one.nsecsElapsed());
            reads += 1;
        }
        seconds += double(run.nsecsElapsed()) * 1e-9;
    }
    state.counters["reads_per_s"] = reads / seconds;
    state.counters["stall_ms"] = double(longestNs) * 1e-6;
}
BENCHMARK(BM_StatusReadLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

KY_FIGURE("Status auto refresh over TCP", "BM_StatusAutoRefresh/iterations:3/real_time",
          "BM_StatusReadLoop/iterations:3/real_time", kybench::Metric::Counter, "reads/s", 1, "reads_per_s");
KY_FIGURE("Status auto refresh: longest event-loop stall", "BM_StatusAutoRefresh/iterations:3/real_time",
          "BM_StatusReadLoop/iterations:3/real_time", kybench::Metric::Counter, "ms", 1, "stall_ms");
