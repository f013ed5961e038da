// The main program 1.1: one event list page of 100,000 rows shown by the window (formatting and
// the string grid, then a paint) against the same cell texts formatted into a plain vector; and
// its event-log reader reading 1,000,000 records from the simulated device in the same process,
// against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cal_dialog.h"
#include "figures.h"
#include "kvan/kvan.h"
#include "log_read_thread.h"
#include "main_form.h"
#include "page_texts.h"
#include "progress_dialog.h"
#include "shared_forms.h"
#include "sim/sim_device.h"
#include "support/interface_sim.h"
#include "test_config_dlg.h"

namespace {

constexpr uint32_t kPageRows = 100000;
constexpr uint32_t kLogRecords = 1000000;
// Four bytes more than 22 bytes per record: 22,000,004 bytes for 1,000,000 records, the amount
// each log read is credited with.
constexpr uint64_t kLogBytes = 4 + 22ull * kLogRecords;

// Fills every field from the row index so that neighbouring rows differ; for i = 1000: category 0,
// time 7000, duration 100 + 23 × 131 = 3113, consumption 61 × 1500 = 91500, max_current 91 × 25000
// = 2275000.
EventRecord PageRecord(uint32_t i) {
    EventRecord r{};
    r.type = 0;
    r.category = uint8_t(i % 5);
    r.time = i * 7;
    r.duration = 100 + (i % 977) * 131;
    r.consumption = (i % 313) * 1500;
    r.max_current = (i % 101) * 25000;
    return r;
}

// The main window as the program makes it, holding a log of 100,000 current events.
struct Window {
    // The platform and settings variables must be set before the application scope and the forms
    // exist. The event types and their names are written before FillEventFilter reads them. The
    // 100,000 records are placed before BuildLogData builds the lists the page shows.
    Window() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The window's settings go to a file of the benchmark's own, never the user's.
        char pattern[] = "/tmp/ky-bench-main11-XXXXXX";
        // mkdtemp rewrites the pattern in place with the folder it made; if it fails, the settings
        // file goes under /tmp.
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("KESTRIVANE_REGISTRY", (folder + "/registry.reg").c_str(), 1);
        // Static, so the arguments outlive the constructor that hands their addresses to the
        // application scope.
        static int argc = 1;
        static char name[] = "ky_bench_main11";
        static char* argv[] = {name, nullptr};
        scope = std::make_unique<vcl::ApplicationScope>(argc, argv);
        forms11::SetProgram(forms11::Program::Main);
        vcl::Application->CreateForm(kestrivane11::SDIAppForm);
        vcl::Application->CreateForm(kestrivane11::ProgressDialog);
        vcl::Application->CreateForm(forms11::TestConfigDlg);
        vcl::Application->CreateForm(forms11::CalDialog);
        form = kestrivane11::SDIAppForm;
        form->Show();
        form->PageControl1->SetActivePage(form->TabSheet2);
        KvanData& data = *form->Device->GetData();
        data.mt304.Image().num_event_types = 4;
        const char* names[] = {"Wake-up", "Sensor read", "Radio TX", "Flash write"};
        for (int k = 0; k < 4; ++k)
            WriteFixedText(data.mt305.Image().description[k], names[k]);
        form->FillEventFilter();
        data.mt303.Resize(kPageRows);
        for (uint32_t i = 0; i < kPageRows; ++i)
            data.mt303.Record(i) = PageRecord(i);
        form->Device->BuildLogData();
        // Lets the first show and page switch run before anything is timed.
        QApplication::processEvents();
    }
    // Only the variable is cleared; the folder and its settings file stay.
    ~Window() { unsetenv("KESTRIVANE_REGISTRY"); }
    std::string folder;
    std::unique_ptr<vcl::ApplicationScope> scope;
    kestrivane11::TSDIAppForm* form;
};

Window& GetWindow() {
    // Built on first use and shared by both page benchmarks, so the window and its 100,000 records
    // are made once per process.
    static Window window;
    return window;
}

void BM_EventPage(benchmark::State& state) {
    Window& w = GetWindow();
    for (auto _ : state) {
        // Shrinking the grid to 100 rows before each pass makes the filter change rebuild and
        // refill it at full length every time; the check after the loop expects it back at
        // kPageRows + 1 rows.
        w.form->EventListGrid->SetRowCount(100);
        w.form->EventFilterCBChange(nullptr);
        w.form->EventListGrid->Repaint();
    }
    if (w.form->EventListGrid->RowCount() != int(kPageRows) + 1)
        state.SkipWithError("not a whole page");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPageRows);
}
BENCHMARK(BM_EventPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same texts, formatted into a plain vector.
void BM_EventPageTexts(benchmark::State& state) {
    Window& w = GetWindow();
    const KvanData& data = *w.form->Device->GetData();
    // The category texts and the current list are taken once, outside the timed loop, so that only
    // row formatting and copying are measured.
    const std::vector<std::string> categories = kestrivane11::CategoryCellTexts(data.mt305.Image());
    const LogData::List& list = w.form->Device->GetLogData().Current();
    for (auto _ : state) {
        // Made inside the loop, so that allocating the 600,000 strings is counted, as the grid's
        // own strings are.
        std::vector<std::string> cells(size_t(kPageRows) * 6);
        kestrivane11::EventRowTexts row;
        for (uint32_t i = 0; i < kPageRows; ++i) {
            // The list maps each shown row to its record, as in the window.
            kestrivane11::MakeEventRow(kestrivane11::EventListKind::Current, int(i),
                                       data.mt303.Record(list[i]), categories, row);
            for (int c = 0; c < 6; ++c)
                cells[size_t(i) * 6 + size_t(c)] = row.Cell(c);
        }
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPageRows);
}
BENCHMARK(BM_EventPageTexts)->Unit(benchmark::kMillisecond)->UseRealTime();

KY_FIGURE("Main program 1.1 event list page of 100,000 rows", "BM_EventPage/real_time",
          "BM_EventPageTexts/real_time", kybench::Metric::RealTime, "ms", 1e3);

// --- The event-log reader --------------------------------------------------------------------------

std::shared_ptr<sim::SimDevice> FullLogDevice() {
    // Made once and shared by both log benchmarks. Byte i of record k is the low byte of k × 131 +
    // i × 17; for k = 1, i = 2 that is 165.
    static const std::shared_ptr<sim::SimDevice> device = [] {
        sim::SimConfig config;
        // Keeps the device's trace small while it answers a million records.
        config.traceCapacity = 1024;
        auto d = std::make_shared<sim::SimDevice>(config);
        uint8_t record[22];
        for (uint32_t k = 0; k < kLogRecords; ++k) {
            for (uint32_t i = 0; i < 22; ++i)
                record[i] = uint8_t(k * 131 + i * 17);
            d->AppendLogRecord(record);
        }
        return d;
    }();
    return device;
}

// The last value the reader reported; 100 means it reached the end.
int g_lastReport = 0;
void KeepLast(int value) {
    g_lastReport = value;
}

void BM_LogReadThread(benchmark::State& state) {
    Kvan kvan;
    // The link is opened once, outside the loop; each pass reads through the same open protocol.
    kvan.ConnectLink(std::make_unique<InterfaceSim>(FullLogDevice()));
    kvan.GetProtocol()->Open();
    for (auto _ : state) {
        // A fresh reader per pass; WaitFor blocks until its thread is done, so the whole read
        // falls inside the pass.
        kestrivane11::LogReadThread reader(true, &kvan, KeepLast);
        reader.Start();
        reader.WaitFor();
        if (g_lastReport != 100 || kvan.GetData()->mt303.GetCount() != kLogRecords)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLogBytes));
    kvan.GetProtocol()->Close();
}
BENCHMARK(BM_LogReadThread)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LogRawCopy(benchmark::State& state) {
    // The device's bytes for table 2351, taken once before the loop; the baseline times only the
    // copy.
    const std::vector<uint8_t> source = FullLogDevice()->TableBytes(2351);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the copied bytes count as written, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_LogRawCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

KY_FIGURE("Main program 1.1 event-log read, 1,000,000 records from the simulator (in-process)",
          "BM_LogReadThread/real_time", "BM_LogRawCopy/real_time", kybench::Metric::BytesPerSecond, "MB/s",
          1e-6);

}  // namespace
