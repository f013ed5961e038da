// The string grid of the main program 1.1's event list: 100,001 rows of 6 columns filled through
// SetCells on a shown form and painted once, against the same texts copied into a plain vector.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <memory>
#include <vector>

#include "figures.h"
#include "vcl/vcl.h"

namespace {

constexpr int kRows = 100001;
constexpr int kCols = 6;

struct Stack {
    Stack() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ky_bench_vcl";
        static char* argv[] = {name, nullptr};
        scope = std::make_unique<vcl::ApplicationScope>(argc, argv);
        form = new vcl::TForm(vcl::Application);
        form->SetClientWidth(1073);
        form->SetClientHeight(500);
        grid = vcl::New<vcl::TStringGrid>(form, form, QStringLiteral("EventListGrid"));
        grid->SetAlign(vcl::alClient);
        grid->SetColCount(kCols);
        grid->SetRowCount(100);
        grid->SetDefaultRowHeight(24);
        form->Show();
        QApplication::processEvents();
        // Texts as the event list shows them.
        texts.reserve(size_t(kRows) * kCols);
        char buffer[64];
        for (int r = 0; r < kRows; ++r) {
            std::snprintf(buffer, sizeof buffer, "%i", r);
            texts.push_back(QString::fromLatin1(buffer));
            std::snprintf(buffer, sizeof buffer, "Category %i", r % 16 + 1);
            texts.push_back(QString::fromLatin1(buffer));
            std::snprintf(buffer, sizeof buffer, "%.1f sec", r * 0.7);
            texts.push_back(QString::fromLatin1(buffer));
            std::snprintf(buffer, sizeof buffer, "%.3f msec", (r % 977) * 0.125);
            texts.push_back(QString::fromLatin1(buffer));
            std::snprintf(buffer, sizeof buffer, "%.3f uA*sec", (r % 313) * 1.5);
            texts.push_back(QString::fromLatin1(buffer));
            std::snprintf(buffer, sizeof buffer, "%.3f mA", (r % 101) * 0.25);
            texts.push_back(QString::fromLatin1(buffer));
        }
    }
    std::unique_ptr<vcl::ApplicationScope> scope;
    vcl::TForm* form;
    vcl::TStringGrid* grid;
    std::vector<QString> texts;
};

// Never destroyed: the application and its fonts must not be torn down by a static destructor
// after Qt's own per-thread storage is gone (the process ends anyway).
Stack& GetStack() {
    static Stack* stack = new Stack;
    return *stack;
}

void BM_GridFill(benchmark::State& state) {
    Stack& s = GetStack();
    for (auto _ : state) {
        s.grid->SetRowCount(100);
        s.grid->SetRowCount(kRows);
        size_t i = 0;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                s.grid->SetCells(c, r, s.texts[i++]);
        s.grid->Repaint();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
}
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFill(benchmark::State& state) {
    Stack& s = GetStack();
    for (auto _ : state) {
        std::vector<QString> cells(size_t(kRows) * kCols);
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = s.texts[i];
        benchmark::DoNotOptimize(cells.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows * kCols);
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond)->UseRealTime();

KY_FIGURE("String grid fill, 100,001 rows x 6 columns", "BM_GridFill/real_time", "BM_PlainFill/real_time",
          kybench::Metric::RealTime, "ms", 1e3);

}  // namespace
