// The capture-file pipe: the server against the main program's hand-off client and raw clients,
// the requests it refuses, a second server on the same name, keeping a request for later, and what
// the window shows for a path that names no capture file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "capture.h"
#include "capture_pattern.h"
#include "kvan/waveform_link.h"
#include "main_window.h"
#include "os/local_pipe.h"
#include "pipe_server.h"
#include "scripted_dialogs.h"
#include "support/temp_dir.h"

namespace {

using brisolent::MainWindow;
using brisolent::PendingFileLoad;
using brisolent::PipeServer;
using brisolenttest::Pattern;

// The paths a server handed on, received on the test's thread. The server emits from its own
// thread, so a QSignalSpy there would fill its list while the test reads it.
class Received : public QObject {
public:
    explicit Received(PipeServer& server) {
        connect(
            &server, &PipeServer::TriggerFileLoad, this, [this](const QString& path) { paths << path; },
            Qt::QueuedConnection);
    }
    QStringList paths;
};

class PipeTest : public ::testing::Test {
protected:
    PipeTest() : m_runtime("XDG_RUNTIME_DIR", MakeRuntime()) {
        std::ofstream(File("a.cap")) << "a";
        std::ofstream(File("b.cap")) << "b";
    }
    std::string MakeRuntime() {
        const std::string path = m_dir.File("run");
        mkdir(path.c_str(), 0700);
        return path;
    }
    std::string File(const std::string& name) const { return m_dir.File(name); }

    // Sends raw bytes as one request.
    static os::PipeSendResult SendRaw(const std::string& bytes) {
        return os::SendPipeMessage("BrisolentPipe", bytes.data(), bytes.size());
    }
    // A client connected to the pipe that has sent nothing yet; -1 when it could not connect.
    static int ConnectSilently() {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = os::LocalPipePath("BrisolentPipe");
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // Sends a path the way the main program does.
    static bool Send(const std::string& path) {
        pcprocessing::WaveformLink link;
        return link.SendPath(QString::fromStdString(path));
    }

    TempDir m_dir;
    ScopedEnv m_runtime;
};

TEST_F(PipeTest, PathsOfRegularFilesAreHandedOnOneAfterAnother) {
    PipeServer server;
    Received received(server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.IsListening(); }, 30000));

    // A client that connects and closes without a byte loads nothing.
    const int silent = ConnectSilently();
    ASSERT_GE(silent, 0);
    close(silent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("a.cap")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("b.cap")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.paths.size() == 2; }, 30000));
    EXPECT_EQ(received.paths[0].toStdString(), File("a.cap"));
    EXPECT_EQ(received.paths[1].toStdString(), File("b.cap"));
}

// A request that names a path is handed on whatever the path names: the load tells the user what
// is wrong with it. One that is no path is dropped.
TEST_F(PipeTest, RequestsThatAreNoPathAreDroppedAndAnyPathIsHandedOn) {
    ASSERT_EQ(mkfifo(File("fifo.cap").c_str(), 0600), 0);
    mkdir(File("folder.cap").c_str(), 0700);
    PipeServer server;
    Received received(server);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.IsListening(); }, 30000));

    const struct {
        std::string request;
        bool handedOn;
    } cases[] = {
        {File("fifo.cap") + '\0', true},
        {File("folder.cap") + '\0', true},
        {File("missing.cap") + '\0', true},
        {std::string("a.cap") + '\0', true},                      // relative
        {std::string("\0", 1), true},                             // empty
        {File("a.cap"), false},                                   // no NUL
        {std::string(300, '/') + '\0', false},                    // no NUL within 256 bytes
        {File("a.cap").substr(0, 5) + "\xff\xfe" + '\0', false},  // not UTF-8
    };
    QStringList want;
    for (const auto& c : cases) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return SendRaw(c.request) == os::PipeSendResult::kSent; }, 30000));
        if (c.handedOn)
            want << QString::fromStdString(c.request.substr(0, c.request.size() - 1));
    }
    // Served in order: once this one arrives, every request before it was looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("b.cap")); }, 30000));
    want << QString::fromStdString(File("b.cap"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.paths.size() >= want.size(); }, 30000));
    EXPECT_EQ(received.paths, want);
}

// A second capture program cannot serve the pipe while the first does; it takes over once the
// first is gone. Ending a server while a client sits silent on it returns at once.
TEST_F(PipeTest, SecondServerTakesOverAndShutdownIsPrompt) {
    auto first = std::make_unique<PipeServer>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->IsListening(); }, 30000));
    PipeServer second;
    Received received(second);
    EXPECT_FALSE(second.IsListening());

    const int fd = ConnectSilently();
    ASSERT_GE(fd, 0);
    first.reset();  // wakes the read of the silent client at once
    close(fd);

    ASSERT_TRUE(QTest::qWaitFor([&] { return second.IsListening(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("a.cap")); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.paths.size() == 1; }, 30000));
}

// A path that names no regular file, from the main program or from the menu, shows the load's own
// "File Error" box without being opened, and the window goes on showing, and naming in its title,
// the capture it held.
TEST_F(PipeTest, PathsOfNoRegularFileShowTheLoadsErrorUnopened) {
    const ScopedEnv registry("KESTRIVANE_REGISTRY", File("registry.reg"));
    ScriptedDialogs dialogs;
    const Pattern good(2, 1);
    good.Write(File("good.cap"));
    ASSERT_EQ(mkfifo(File("fifo.cap").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(File("folder.cap").c_str(), 0700), 0);
    // The FIFO has a writer and bytes to read, so that a load that opened it could not hang.
    const int writer = open(File("fifo.cap").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "not a capture", 13), 13);
    // Every open of the FIFO or the folder from now on is noted here.
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    for (const char* name : {"fifo.cap", "folder.cap"})
        ASSERT_GE(inotify_add_watch(opens, File(name).c_str(), IN_OPEN | IN_ACCESS), 0);

    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetPipeServer()->IsListening(); }, 30000));
    const QString goodTitle = "Brisolent - " + QString::fromStdString(File("good.cap"));
    ASSERT_TRUE(Send(File("good.cap")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowTitle() == goodTitle; }, 30000));

    for (const bool fromMenu : {false, true}) {
        for (const char* name : {"missing.cap", "folder.cap", "fifo.cap"}) {
            SCOPED_TRACE(std::string(name) + (fromMenu ? " from the menu" : " from the pipe"));
            dialogs.Clear();
            if (fromMenu) {
                dialogs.fileAnswers = {QString::fromStdString(File(name))};
                window.on_actionLoad_Waveform_triggered();
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File(name)); }, 30000));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.empty(); }, 30000));
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].title, "File Error");
            EXPECT_EQ(dialogs.messages[0].text, "Invalid Capture file");
            EXPECT_EQ(window.windowTitle(), goodTitle);
            EXPECT_TRUE(good.HeldBy(*window.GetCapture()));
        }
    }
    inotify_event events[16];
    EXPECT_EQ(read(opens, events, sizeof events), -1) << "the FIFO or the folder was opened";
    close(opens);
    close(writer);
}

TEST(PendingFileLoadTest, LatestRequestIsLoadedOnceTheProgramIsFree) {
    bool busy = false;
    PendingFileLoad pending([&] { return busy; });
    QStringList loaded;
    QObject::connect(&pending, &PendingFileLoad::Load, [&](const QString& path) { loaded << path; });

    pending.Request("/a.cap");
    EXPECT_EQ(loaded, QStringList{"/a.cap"});

    busy = true;
    pending.Request("/b.cap");
    pending.Request("/c.cap");
    EXPECT_EQ(pending.Pending(), "/c.cap");
    pending.Retry();
    EXPECT_EQ(loaded.size(), 1);
    busy = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 2; }, 30000));  // its timer looks again
    EXPECT_EQ(loaded[1], "/c.cap");
    EXPECT_FALSE(pending.HasPending());
}

}  // namespace
