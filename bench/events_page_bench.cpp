// The main program's Events page over large logs: a full refresh at 100,000 and 1,000,000 records,
// and the first refresh of a new page after a read of 1,000,000, against one plain pass over the
// same records; a paint of the summary graph over 1,000,000 scheduled records and a scroll step of
// the log table over 1,000,000 rows, each against the same over 1,000 points or rows; and the
// longest time the window's event loop is held during a PC Processing test that appends 1,000
// events per second to a log of a million records, against the same test on an empty log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "event_page.h"
#include "extended_tab_widget.h"
#include "figures.h"
#include "kvan/kvan.h"
#include "main_window.h"
#include "pc_test_engine.h"
#include "summary_graph.h"

namespace {

// The application, with settings in a folder of the benchmark's own.
struct App {
    App() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        char pattern[] = "/tmp/ky-bench-events-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("KESTRIVANE_REGISTRY", (folder + "/registry.reg").c_str(), 1);
        static int argc = 1;
        static char name[] = "ky_bench_eventpage";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~App() {
        unlink((folder + "/registry.reg").c_str());
        unlink((folder + "/registry.reg.lock").c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
    std::unique_ptr<QApplication> app;
};

App& GetApp() {
    static App app;
    return app;
}

// An engine that runs nothing: the benchmark appends the records and reports them itself.
class QuietEngine : public kestrivane::PcTestEngine {
public:
    void StartTest() override {}
    void StopTest() override {}
    bool IsTestRunning() const override { return false; }
    void SetResultsFolder(const QString&) override {}
    void OpenEventWaveform(int) override {}
};

// Record i of a long test: mostly current events over four categories and uncategorised ones, a
// scheduled summary now and then, a few triggered records.
EventRecord RecordOf(uint32_t i) {
    uint32_t x = i * 2654435761u;
    x ^= x >> 13;
    EventRecord r{};
    const uint32_t kind = x % 100;
    r.type = kind < 90 ? kRecordCurrentEvent : kind < 98 ? kRecordScheduled : kRecordTriggered;
    r.category = uint8_t((x >> 8) % 5);
    r.time = i;
    r.duration = 100 + (x >> 20);
    r.consumption = 1000 + (x >> 16);
    r.max_current = 20000 + (x >> 14);
    r.min_voltage = uint16_t(3200 + x % 50);
    r.max_voltage = uint16_t(3300 + x % 50);
    return r;
}

void FillLog(Kvan& kvan, uint32_t records, uint32_t capacity) {
    KvanData& data = *kvan.GetData();
    data.mt304.Image().num_event_types = 4;
    data.mt304.Image().summary_period = 60;
    const char* names[] = {"Wake-up", "Sensor read", "Radio burst", "Flash write"};
    for (int k = 0; k < 4; ++k)
        WriteFixedText(data.mt305.Image().description[k], names[k]);
    data.mt303.Allocate(capacity);
    for (uint32_t i = 0; i < records; ++i)
        data.mt303.Append(RecordOf(i));
}

// A shown Events page over a log of the given size.
struct PageOver {
    explicit PageOver(uint32_t records) : page(&kvan, &engine) {
        FillLog(kvan, records, records);
        page.resize(1100, 650);
        page.show();
        page.RefreshEvents();
        QApplication::processEvents();
    }
    App& app = GetApp();
    Kvan kvan;
    QuietEngine engine;
    kestrivane::EventPage page;
};

void BM_RefreshEvents(benchmark::State& state) {
    PageOver p(uint32_t(state.range(0)));
    for (auto _ : state) {
        p.page.RefreshEvents();
        QApplication::processEvents();  // the tables lay themselves out and paint
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RefreshEvents)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first refresh after a read of that many records: a page just made and shown over an empty
// log, then a new log of the records, as a read leaves it, and the refresh with the tables laid
// out and painted. Only the refresh is timed.
void BM_FirstRefresh(benchmark::State& state) {
    GetApp();
    const uint32_t records = uint32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Kvan kvan;
            QuietEngine engine;
            kestrivane::EventPage page(&kvan, &engine);
            page.resize(1100, 650);
            page.show();
            QApplication::processEvents();
            FillLog(kvan, records, records);  // a new log, as a read leaves it
            state.ResumeTiming();
            page.RefreshEvents();
            QApplication::processEvents();
            state.PauseTiming();
            if (page.LogModel()->rowCount() == 0)
                state.SkipWithError("the page shows no records");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FirstRefresh)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one pass over the records that reads every field the page reads.
void BM_LogPlainPass(benchmark::State& state) {
    Kvan kvan;
    FillLog(kvan, uint32_t(state.range(0)), uint32_t(state.range(0)));
    const cMT303& log = kvan.GetData()->mt303;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t n = 0; n < log.GetCount(); ++n) {
            const EventRecord& r = log.Record(n);
            sum += r.type + r.category + r.time + r.duration + r.consumption + r.max_current;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LogPlainPass)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full repaint of the summary graph (the series drawn again) over that many scheduled records.
void BM_SummaryGraphPaint(benchmark::State& state) {
    GetApp();
    const int count = int(state.range(0));
    kestrivane::SummaryGraph graph;
    kestrivane::ScheduledSeries series;
    series.Allocate(count, 60);
    for (int i = 0; i < count; ++i)
        series.Store(i, RecordOf(uint32_t(i) * 50 + 49));
    series.Bind();
    graph.AddSeries(series.m_average, 1);
    graph.AddSeries(series.m_quiescent, 1);
    graph.AddSeries(series.m_peak, 1);
    graph.AddSeries(series.m_voltageMin, 2);
    graph.AddSeries(series.m_voltageMax, 2);
    graph.resize(1000, 500);
    graph.show();
    graph.SetView(0, count - 1, true, true);
    QApplication::processEvents();
    for (auto _ : state) {
        graph.InvalidateSeriesLayer();
        graph.repaint();
    }
}
BENCHMARK(BM_SummaryGraphPaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scroll step of the log table (a page down, or back to the top at the end) and its repaint.
void BM_LogTableScroll(benchmark::State& state) {
    PageOver p(uint32_t(state.range(0)));
    QTableView* table = p.page.GetForm().logTableView;
    QScrollBar* bar = table->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        table->viewport()->repaint();
        table->verticalHeader()->viewport()->repaint();
    }
}
BENCHMARK(BM_LogTableScroll)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window on its Events page in PC Processing mode, 1,000 records a second appended from
// another thread and reported as the engine reports them, for 2 s: the longest gap between two
// passes of the event loop.
void BM_PcTestStall(benchmark::State& state) {
    GetApp();
    const uint32_t preload = uint32_t(state.range(0));
    constexpr uint32_t kPerSecond = 1000, kSeconds = 2;
    QuietEngine* engine = nullptr;
    kestrivane::MainWindow window(
        [&engine](Kvan*, QObject*) {
            auto made = std::make_unique<QuietEngine>();
            engine = made.get();
            return std::unique_ptr<kestrivane::PcTestEngine>(std::move(made));
        },
        nullptr);
    window.resize(1300, 700);
    window.show();
    window.SetProcessingMode(1);
    window.GetPageContainer()->setCurrentIndex(1);
    Kvan& kvan = *window.GetKvan();
    double longest = 0;
    for (auto _ : state) {
        FillLog(kvan, preload, preload + kPerSecond * kSeconds);
        window.GetEventPage()->RefreshEvents();
        QApplication::processEvents();
        std::atomic<bool> done{false};
        std::thread producer([&] {
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < kPerSecond * kSeconds; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * (1000000 / kPerSecond)));
                kvan.GetData()->mt303.Append(RecordOf(preload + i));
                emit engine->UpdateEvents();
            }
            done = true;
        });
        QElapsedTimer sincePass;
        qint64 gap = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap = std::max(gap, sincePass.nsecsElapsed());
            sincePass.start();
        });
        probe.start();
        sincePass.start();
        while (!done)
            QApplication::processEvents(QEventLoop::AllEvents);
        producer.join();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 2 * kestrivane::EventPage::kRefreshIntervalMs)
            QApplication::processEvents(QEventLoop::AllEvents);
        probe.stop();
        longest = std::max(longest, double(gap) * 1e-6);
        if (kvan.GetLogData().Current().empty())
            state.SkipWithError("the page took no records");
    }
    state.counters["stall_ms"] = longest;
}
BENCHMARK(BM_PcTestStall)->Arg(0)->Arg(998000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

KY_FIGURE("Events page refresh, 100k records", "BM_RefreshEvents/100000/real_time",
          "BM_LogPlainPass/100000/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Events page refresh, 1M records", "BM_RefreshEvents/1000000/real_time",
          "BM_LogPlainPass/1000000/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Events page first refresh after a read of 1M records", "BM_FirstRefresh/1000000/real_time",
          "BM_LogPlainPass/1000000/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Summary graph paint, 1M scheduled records", "BM_SummaryGraphPaint/1000000/real_time",
          "BM_SummaryGraphPaint/1000/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("Log table scroll step, 1M rows", "BM_LogTableScroll/1000000/real_time",
          "BM_LogTableScroll/1000/real_time", kybench::Metric::RealTime, "ms", 1e3);
KY_FIGURE("PC test, 1,000 events/s into a 1M log: longest window stall",
          "BM_PcTestStall/998000/iterations:2/real_time", "BM_PcTestStall/0/iterations:2/real_time",
          kybench::Metric::Counter, "ms", 1, "stall_ms");
