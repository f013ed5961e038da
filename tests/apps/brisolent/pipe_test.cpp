// The capture-file pipe: the server against the main program's hand-off client and raw clients,
// the requests it refuses, a second server on the same name, and keeping a request for later.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "kvan/waveform_link.h"
#include "os/local_pipe.h"
#include "pipe_server.h"
#include "support/temp_dir.h"

namespace {

using brisolent::PendingFileLoad;
using brisolent::PipeServer;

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
    QSignalSpy spy(&server, &PipeServer::TriggerFileLoad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.IsListening(); }, 10000));

    // A client that connects and closes without a byte loads nothing.
    const int silent = ConnectSilently();
    ASSERT_GE(silent, 0);
    close(silent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("a.cap")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("b.cap")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 2; }, 10000));
    EXPECT_EQ(spy[0][0].toString().toStdString(), File("a.cap"));
    EXPECT_EQ(spy[1][0].toString().toStdString(), File("b.cap"));
}

TEST_F(PipeTest, RequestsThatNameNoRegularFileAreDropped) {
    ASSERT_EQ(mkfifo(File("fifo.cap").c_str(), 0600), 0);
    mkdir(File("folder.cap").c_str(), 0700);
    PipeServer server;
    QSignalSpy spy(&server, &PipeServer::TriggerFileLoad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.IsListening(); }, 10000));

    const std::string refused[] = {
        File("fifo.cap") + '\0',
        File("folder.cap") + '\0',
        File("missing.cap") + '\0',
        std::string("a.cap") + '\0',                     // relative
        File("a.cap"),                                   // no NUL
        std::string(300, '/') + '\0',                    // no NUL within 256 bytes
        std::string("\0", 1),                            // empty
        File("a.cap").substr(0, 5) + "\xff\xfe" + '\0',  // not UTF-8
    };
    for (const std::string& request : refused)
        ASSERT_TRUE(QTest::qWaitFor([&] { return SendRaw(request) == os::PipeSendResult::kSent; }, 10000));
    // Served in order: once this one arrives, every refused one was looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("b.cap")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 1; }, 10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString().toStdString(), File("b.cap"));
}

// A second capture program cannot serve the pipe while the first does; it takes over once the
// first is gone. Ending a server while a client sits silent on it returns at once.
TEST_F(PipeTest, SecondServerTakesOverAndShutdownIsPrompt) {
    auto first = std::make_unique<PipeServer>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->IsListening(); }, 10000));
    PipeServer second;
    QSignalSpy spy(&second, &PipeServer::TriggerFileLoad);
    EXPECT_FALSE(second.IsListening());

    const int fd = ConnectSilently();
    ASSERT_GE(fd, 0);
    first.reset();  // wakes the read of the silent client at once
    close(fd);

    ASSERT_TRUE(QTest::qWaitFor([&] { return second.IsListening(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Send(File("a.cap")); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() == 1; }, 10000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() == 2; }, 10000));  // its timer looks again
    EXPECT_EQ(loaded[1], "/c.cap");
    EXPECT_FALSE(pending.HasPending());
}

}  // namespace
