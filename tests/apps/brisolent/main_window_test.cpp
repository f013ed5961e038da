// The capture program's window offscreen: capture files handed over on the pipe (loaded, titled,
// refused with a message, kept while a modal dialog is up), the settings applied to the graphs,
// and the settings saved at close.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "capture_pattern.h"
#include "device/registry_key.h"
#include "graph/axis.h"
#include "graph/ky_graph.h"
#include "graph/series.h"
#include "graph/y_domain.h"
#include "kvan/waveform_link.h"
#include "main_window.h"
#include "pipe_server.h"
#include "scripted_dialogs.h"
#include "settings.h"
#include "support/temp_dir.h"

namespace {

using brisolent::MainWindow;
using brisolenttest::Pattern;

// Each test gets its own temporary folder and sets KESTRIVANE_REGISTRY to a registry file inside
// it and XDG_RUNTIME_DIR to a runtime folder inside it. That way the window's settings and its
// pipe never touch the user's own or another test's. m_dialogs records message boxes instead of
// showing them, so tests read their title and text.
class MainWindowTest : public ::testing::Test {
protected:
    // The initializer list may call m_dir.File and MakeRuntime only because m_dir is declared
    // before the two ScopedEnv members, and members are built in declaration order. Moving m_dir
    // below them would use an unconstructed TempDir.
    MainWindowTest()
        : m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")),
          m_runtime("XDG_RUNTIME_DIR", MakeRuntime()) {}
    std::string MakeRuntime() {
        const std::string path = m_dir.File("run");
        // Mode 0700 keeps the runtime folder private to the user, as a runtime folder is expected
        // to be.
        mkdir(path.c_str(), 0700);
        return path;
    }
    // Hands a path over as the main program does, once the window serves the pipe.
    static void HandOver(MainWindow& window, const std::string& path) {
        // The server starts listening asynchronously, so a send made straight after construction
        // could find no pipe. Each wait gives up after 30 s and fails the test through
        // ASSERT_TRUE.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetPipeServer()->IsListening(); }, 30000));
        pcprocessing::WaveformLink link;
        // SendPath is retried until it reports success, so a server that is still busy with an
        // earlier client does not fail the hand-over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return link.SendPath(QString::fromStdString(path)); }, 30000));
    }
    // Loaded captures are named as "Brisolent - " followed by the full path, while a window with
    // nothing loaded shows just "Brisolent".
    static QString TitleOf(const std::string& path) { return "Brisolent - " + QString::fromStdString(path); }

    TempDir m_dir;
    ScopedEnv m_registry;
    ScopedEnv m_runtime;
    ScriptedDialogs m_dialogs;
};

TEST_F(MainWindowTest, HandedOverFileIsLoadedShownAndNamedInTheTitle) {
    const Pattern pattern(3, 4);
    pattern.Write(m_dir.File("event.cap"));
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Brisolent");

    HandOver(window, m_dir.File("event.cap"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.windowTitle() == TitleOf(m_dir.File("event.cap")); }, 30000));
    // The load shows up in the title, the held pattern data, the selection series bound to the
    // capture's current series, and the view ranges of both graphs.
    EXPECT_TRUE(pattern.HeldBy(*window.GetCapture()));
    EXPECT_EQ(window.SelectionSeries()->m_data, window.GetCapture()->GetCurrentSeries());
    EXPECT_EQ(window.CaptureGraph()->m_viewEnd, 2);
    EXPECT_EQ(window.SelectionGraph()->m_viewStart, 0);
    EXPECT_EQ(window.SelectionGraph()->m_viewEnd, 999);
    EXPECT_TRUE(m_dialogs.messages.empty());
}

// How far the separator line of a menu stands out from the menu around it, in lightness.
int SeparatorContrast(QMenu* menu) {
    // If a menu has several separators, the last one is measured, because the loop keeps
    // overwriting the pointer.
    QAction* separator = nullptr;
    for (QAction* action : menu->actions())
        if (action->isSeparator())
            separator = action;
    // A menu without a separator gives -1, which fails any positive threshold.
    if (!separator)
        return -1;
    // The menu must be shown before grab renders anything; it is hidden again right after, so no
    // popup stays open.
    menu->popup(QPoint(10, 10));
    const QImage image = menu->grab().toImage();
    menu->hide();
    // Intersecting with the image rectangle keeps every pixel read inside the grabbed image, even
    // if the separator's geometry reaches past it.
    const QRect line = menu->actionGeometry(separator) & image.rect();
    // The background is taken one pixel inside the left end of the separator's top row, and the
    // contrast is the largest lightness difference from it anywhere in the row rectangle.
    const int background = QColor(image.pixel(line.left() + 1, line.top())).lightness();
    int contrast = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            contrast = std::max(contrast, std::abs(QColor(image.pixel(x, y)).lightness() - background));
    return contrast;
}

TEST_F(MainWindowTest, TheViewMenuSeparatorShowsOnTheDarkMenu) {
    MainWindow window;
    window.show();
    EXPECT_GT(SeparatorContrast(window.GetForm().menuView), 40);
}

TEST_F(MainWindowTest, RefusedFileShowsFileErrorAndKeepsTheTitle) {
    const Pattern good(2, 1);
    good.Write(m_dir.File("good.cap"));
    {
        // Content that is not a capture file reaches the loader and is refused for its format. The
        // loader gives "Invalid file format" here, not the message used for paths that are not
        // regular files.
        FILE* f = fopen(m_dir.File("bad.cap").c_str(), "w");
        fputs("not a capture file", f);
        fclose(f);
    }
    MainWindow window;
    // Loading directly rather than through the pipe sets the title at once, so it can be checked
    // without waiting.
    window.LoadCaptureFile(QString::fromStdString(m_dir.File("good.cap")));
    ASSERT_EQ(window.windowTitle(), TitleOf(m_dir.File("good.cap")));

    HandOver(window, m_dir.File("bad.cap"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_dialogs.messages.empty(); }, 30000));
    EXPECT_EQ(m_dialogs.messages[0].title, "File Error");
    EXPECT_EQ(m_dialogs.messages[0].text, "Invalid file format");
    EXPECT_EQ(window.windowTitle(), TitleOf(m_dir.File("good.cap")));
    EXPECT_TRUE(good.HeldBy(*window.GetCapture()));
}

// While a modal dialog is up nothing is loaded; when it closes, the latest request is.
TEST_F(MainWindowTest, RequestsDuringAModalDialogWaitAndTheLatestWins) {
    const Pattern first(2, 1), second(3, 2);
    first.Write(m_dir.File("first.cap"));
    second.Write(m_dir.File("second.cap"));
    MainWindow window;
    window.show();
    QDialog modal(&window);
    modal.setModal(true);
    modal.show();
    // This check confirms the window is busy before any request arrives; otherwise the first path
    // could be loaded straight away.
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);

    HandOver(window, m_dir.File("first.cap"));
    // Waiting until the first path is pending makes sure the second request replaces it, rather
    // than racing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetPendingLoad()->HasPending(); }, 30000));
    HandOver(window, m_dir.File("second.cap"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.GetPendingLoad()->Pending() == QString::fromStdString(m_dir.File("second.cap"));
        },
        30000));
    EXPECT_EQ(window.windowTitle(), "Brisolent");
    EXPECT_FALSE(window.GetCapture()->IsHeld());

    // Closing the modal dialog frees the window, and only the latest pending path, second.cap, is
    // then loaded.
    modal.close();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.windowTitle() == TitleOf(m_dir.File("second.cap")); }, 30000));
    EXPECT_TRUE(second.HeldBy(*window.GetCapture()));
    EXPECT_FALSE(window.GetPendingLoad()->HasPending());
}

TEST_F(MainWindowTest, SettingsReachTheGraphsAndTheEngineAndAreSavedAtClose) {
    MainWindow window;
    brisolent::Settings& settings = *window.GetSettings();
    KyGraph* voltage = window.GetForm().voltageGraph;
    EXPECT_EQ(window.SelectionGraph()->m_leftDomain->m_mode, YDomain::Decade);
    EXPECT_EQ(voltage->m_leftDomain->m_mode, YDomain::Fixed);

    // The voltage range reaches the capture at once but is marked pending. The voltage graph's
    // axis and domain follow the setting immediately.
    settings.SetVoltageRange(1);
    EXPECT_EQ(window.GetCapture()->GetVoltageRange(), 1);
    EXPECT_TRUE(window.GetCapture()->IsRangePending());
    EXPECT_FLOAT_EQ(voltage->m_leftAxis->m_maximum, 10000);
    EXPECT_EQ(voltage->m_leftDomain->m_rangeMaximum, 4096);
    settings.SetSelectionScaleType(0);
    EXPECT_EQ(window.SelectionGraph()->m_leftDomain->m_mode, YDomain::Plain);
    // Digital labels are 0-based in Settings but 1-based in the registry, so index 1 is saved
    // under "Digital Label 2".
    settings.SetDigitalLabel(1, "Radio");
    settings.SetVoltageScaleType(1);
    EXPECT_EQ(voltage->m_leftDomain->m_mode, YDomain::Decade);
    EXPECT_EQ(window.DigitalLine(1)->m_name, "Radio");

    // Closing the window writes the view settings to the registry file, which a fresh RegistryKey
    // then reads back.
    window.close();
    RegistryKey key(HKEY_CURRENT_USER, "Software\\Quillmarsh\\Brisolent\\View", true);
    EXPECT_EQ(key.GetString("Voltage Range", ""), "1");
    EXPECT_EQ(key.GetString("Digital Label 2", ""), "Radio");
}

// A first start whose user saved a capture (the waveform folder changed): the next start's
// configuration dialogs still start in the home folder, as the first one's did.
TEST_F(MainWindowTest, ASecondStartShowsTheFoldersTheFirstShowed) {
    {
        // The inner scope destroys the first window, after its close saved settings, before the
        // second one is built and loads them.
        MainWindow first;
        first.show();
        EXPECT_EQ(first.GetSettings()->GetConfigDir(), QDir::homePath());
        first.GetSettings()->SetWaveformDir(QString::fromStdString(m_dir.Path()));
        EXPECT_TRUE(first.close());
    }
    MainWindow second;
    EXPECT_EQ(second.GetSettings()->GetConfigDir(), QDir::homePath());
    EXPECT_EQ(second.GetSettings()->GetWaveformDir(), QString::fromStdString(m_dir.Path()));
    EXPECT_TRUE(m_dialogs.messages.empty());
}

TEST_F(MainWindowTest, SettingsThatCannotBeSavedAtCloseAreReportedAndTheWindowCloses) {
    // The registry file's folder is a plain file: nothing can be written.
    const std::string blocker = m_dir.File("blocker");
    FILE* f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The window is built while the registry file can still be written, and the unwritable
    // location is set only afterwards. Thus only the save at close fails.
    MainWindow window;
    window.show();
    window.GetSettings()->SetVoltageRange(1);
    ScopedEnv unwritable("KESTRIVANE_REGISTRY", blocker + "/registry.reg");
    // A failed save does not stop the close: the window still hides, and exactly one "Error"
    // message reports the file and the system reason.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_EQ(m_dialogs.messages[0].title, "Error");
    // The settings file and the reason, as every save of a file says them.
    EXPECT_EQ(
        m_dialogs.messages[0].text.toStdString(),
        "Could not create settings file '" + blocker + "/registry.reg'. System Error: 3 (Not a directory)");
}

}  // namespace
