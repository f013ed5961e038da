// Fixtures of the capture program 1.1's window tests: the simulated device on the in-process USB
// driver, the program's forms made as its start-up makes them, captures taken from the window, and
// captures made up by a test and handed to the window as a completed capture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "about_box.h"
#include "apps/common-1.1/window_presses.h"
#include "cal_dialog.h"
#include "capture.h"
#include "capture_form.h"
#include "capture_start.h"
#include "device/text.h"
#include "engine_fill.h"
#include "export_dlg.h"
#include "kvan/kvan.h"
#include "ky_digi_graph.h"
#include "ky_graph.h"
#include "processing_dlg.h"
#include "shared_forms.h"
#include "sim_harness.h"
#include "support/temp_dir.h"
#include "test_config_dlg.h"
#include "trigger_dlg.h"
#include "vcl/testing.h"

namespace pellicorntest {

using namespace vcl;
using namespace vcl::testing;
using namespace forms11test;
using pellicorn::CaptureForm;
using pellicorn::TCaptureForm;

// What has to outlive the forms: the settings file and the device.
struct Environment {
    explicit Environment(std::shared_ptr<sim::SimDevice> device)
        : registry("KESTRIVANE_REGISTRY", dir.File("registry.reg")), sim(std::move(device)) {}

    TempDir dir;
    ScopedEnv registry;
    apptest::SimDeviceHarness sim;
};

inline QString ChargeText(double microampereSeconds) {
    char text[20];
    return QString::fromLatin1(FormatCharge(microampereSeconds, text, sizeof text));
}
inline QString CurrentText(double microamperes) {
    char text[20];
    return QString::fromLatin1(FormatCurrent(microamperes, text, sizeof text));
}
inline QString TimeText(int32_t microseconds) {
    char text[20];
    return QString::fromLatin1(FormatTime(microseconds, text, sizeof text));
}

// A file's bytes ("" when it cannot be read).
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WindowTest : public Environment, public VclTest {
protected:
    explicit WindowTest(std::shared_ptr<sim::SimDevice> device = std::make_shared<sim::SimDevice>())
        : Environment(std::move(device)) {}

    // The start-up's forms, in its order; the window is not shown yet.
    void MakeForms() {
        pellicorn::CreateForms();
        w = CaptureForm;
        engine = w->Engine();
        engine->Device()->GetProtocol()->SetTimeout(300);
    }
    void MakeAndShow() {
        MakeForms();
        w->Show();
    }

    // Presses Capture and waits until the window has handled the capture's completion.
    bool TakeCapture() {
        if (!Click(w->CaptureButton))
            return false;
        return WaitUntil([this] { return !w->Capturing(); }, 60000);
    }

    // A capture made up by the test, handed to the window as the engine hands over a completed one:
    // the block statistics as the engine makes them, then the completion message.
    void Hold(int32_t blocks, const pellicorn_test::Made& made, double currentScale = 0.001,
              double voltageScale = 0.001221) {
        pellicorn_test::Fill(*engine, blocks, made, currentScale, voltageScale);
        engine->overallMin = INT32_MAX;
        engine->overallMax = -1000;
        for (int32_t b = 0; b < blocks; ++b) {
            int64_t sum = 0;
            int32_t lo = INT32_MAX, hi = 0;
            for (int32_t i = b * 1000; i < b * 1000 + 1000; ++i) {
                sum += engine->currentSamples[i];
                lo = std::min(lo, engine->currentSamples[i]);
                hi = std::max(hi, engine->currentSamples[i]);
            }
            engine->blockAverages[b] = int32_t(sum / 1000);
            engine->blockMaxima[b] = hi;
            engine->blockMinima[b] = lo;
            engine->overallMin = std::min(engine->overallMin, lo);
            engine->overallMax = std::max(engine->overallMax, hi);
        }
        w->Perform(pellicorn::WM_CAPTURE_COMPLETE, 0, 0);
    }

    // Opens the export dialog from the menu and runs fn in it; the dialog's result.
    TModalResult Export(std::function<void(pellicorn::TExportDlg*)> fn) {
        bool ran = false;
        ExpectModal("TExportDlg", [&](TForm*) {
            ran = true;
            fn(pellicorn::ExportDlg);
        });
        ClickMenu(w->Export11);
        EXPECT_TRUE(ran);
        return pellicorn::ExportDlg->ModalResult();
    }
    // In the export dialog: picks a type and the file, presses Export and waits until the export
    // has ended: the dialog closed, or a box came.
    void Run(pellicorn::TExportDlg* d, int type, const std::string& path) {
        Select(d->ComboxBoxExportType, type);
        dialogs.fileAnswers.push_back(QString::fromStdString(path));
        const size_t boxes = dialogs.boxes.size();
        Click(d->ExportBtn);
        EXPECT_TRUE(
            WaitUntil([&] { return d->ModalResult() != mrNone || dialogs.boxes.size() > boxes; }, 60000));
    }

    // The charge of samples [first, last] of the engine's capture, in µA·s, summed plainly.
    double Charge(int32_t first, int32_t last) const {
        int64_t sum = 0;
        for (int32_t i = first; i <= last; ++i)
            sum += engine->currentSamples[i];
        return double(sum) / 1000000.0 * engine->currentScale;
    }

    // The column of a graph whose sample (by the current graph's mapping) is the first at or after
    // sample i; the graphs are laid out by a paint first.
    int ColumnOf(pellicorn::KyGraph* graph, int32_t i) {
        PaintToImage(graph);
        for (int x = 0; x < graph->Width(); ++x)
            if (graph->PixelToSample(x) >= i)
                return x;
        ADD_FAILURE() << "no column for sample " << i;
        return 0;
    }

    TCaptureForm* w = nullptr;
    pellicorn::Capture* engine = nullptr;
};

}  // namespace pellicorntest
