// The capture program's window on a screen smaller than its form: cut to the screen's available
// space with its frame, never below its minimum, and left as it is where it fits.
#include <gtest/gtest.h>

#include <QScreen>
#include <QWidget>

#include <sys/stat.h>

#include "main_window.h"
#include "screen_fit.h"
#include "support/temp_dir.h"

namespace {

using brisolent::FittedGeometry;

TEST(ScreenFit, CutsTheWindowToTheAvailableSpaceWithItsFrame) {
    struct Case {
        const char* name;
        QRect geometry;
        QSize minimum;
        QRect available;
        QRect want;
    } cases[] = {
        // A 1440 x 900 screen with a 28-pixel panel at the top: cut to the space inside the frame.
        {"laptop screen", {0, 0, 1433, 1004}, {400, 500}, {0, 28, 1440, 872}, {4, 58, 1432, 838}},
        {"large screen", {0, 0, 1433, 1004}, {400, 500}, {0, 0, 1920, 1080}, {0, 0, 1433, 1004}},
        {"too narrow as well", {10, 20, 1433, 1004}, {400, 500}, {100, 0, 1280, 720}, {104, 30, 1272, 686}},
        // Never below the minimum: the window keeps to the space's top left corner.
        {"smaller than the minimum", {0, 0, 1433, 1004}, {900, 700}, {0, 0, 800, 600}, {4, 30, 900, 700}},
    };
    const QMargins frame(4, 30, 4, 4);
    for (const Case& c : cases)
        EXPECT_EQ(FittedGeometry(c.geometry, c.minimum, frame, c.available), c.want) << c.name;
}

TEST(ScreenFit, TheWindowAsStartedFitsTheScreen) {
    TempDir dir;
    ScopedEnv registry("KESTRIVANE_REGISTRY", dir.File("registry.reg"));
    const std::string runtime = dir.File("run");
    mkdir(runtime.c_str(), 0700);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    brisolent::MainWindow window;
    const QRect available = window.screen()->availableGeometry();
    ASSERT_LT(available.height(), 1004) << "the test needs a screen lower than the form";
    brisolent::FitToScreen(&window);
    const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(window.height(), std::max(available.height(), minimum.height()));
    EXPECT_LE(window.width(), std::max(available.width(), minimum.width()));
    EXPECT_TRUE(window.height() == minimum.height() || available.contains(window.geometry()))
        << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x"
        << window.height();
}

}  // namespace
