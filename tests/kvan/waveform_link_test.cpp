// The capture-file hand-off against a small pipe server of the test's own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kvan/waveform_link.h"
#include "os/local_pipe.h"
#include "support/temp_dir.h"

using pcprocessing::WaveformLink;

namespace {

struct Shown {
    QString title, text;
};

class WaveformLinkTest : public ::testing::Test {
protected:
    WaveformLinkTest() {
        pcprocessing::SetMessageHook([this](const QString& title, const QString& text) {
            messages.push_back({title, text});
        });
        link.SetProgramPath(QString::fromStdString(dir.File("no-such-program")));
        link.SetRetryWait([this](int milliseconds) {
            EXPECT_EQ(milliseconds, 100);
            ++waits;
            if (onWait)
                onWait(waits);
        });
    }
    ~WaveformLinkTest() override { pcprocessing::SetMessageHook(nullptr); }

    TempDir dir;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
    WaveformLink link;
    std::vector<Shown> messages;
    int waits = 0;
    std::function<void(int)> onWait;
};

TEST_F(WaveformLinkTest, RunningCaptureProgramGetsThePathAndNothingIsStarted) {
    os::LocalPipeServer server(pcprocessing::kBrisolentPipeName);
    ASSERT_TRUE(server.Listen());
    const QString path = QString::fromUtf8("/home/user/Résultats/KvanTest_01-02-2024_10-11-12/waveform7.cap");
    link.OpenInViewer(path);
    std::string got;
    ASSERT_EQ(server.Next(&got, 1000), os::PipeReadResult::kMessage);
    EXPECT_EQ(got, path.toStdString());  // UTF-8
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(link.SendPath(QStringLiteral("/x.cap")));
    ASSERT_EQ(server.Next(&got, 1000), os::PipeReadResult::kMessage);
    EXPECT_EQ(got, "/x.cap");
}

TEST_F(WaveformLinkTest, NoCaptureProgramToStartGivesOneMessage) {
    EXPECT_FALSE(link.SendPath(QStringLiteral("/x.cap")));
    link.OpenInViewer(QStringLiteral("/x.cap"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Error"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Could not Launch Brisolent.  Please launch manually."));
    EXPECT_EQ(waits, 0);  // nothing retried
}

TEST_F(WaveformLinkTest, StartedCaptureProgramGetsThePathOnTheThirdRetry) {
    // A program that starts; the "capture program" opens its pipe after the second retry.
    link.SetProgramPath(QStringLiteral("/bin/true"));
    {
        os::LocalPipeServer server(pcprocessing::kBrisolentPipeName);
        onWait = [&](int n) {
            if (n == 3) {
                ASSERT_TRUE(server.Listen());
            }
        };
        link.OpenInViewer(QStringLiteral("/r/waveform2.cap"));
        EXPECT_EQ(waits, 3);
        EXPECT_TRUE(messages.empty());
        std::string got;
        ASSERT_EQ(server.Next(&got, 1000), os::PipeReadResult::kMessage);
        EXPECT_EQ(got, "/r/waveform2.cap");
    }
    // One that never serves the pipe is given up after 20 retries, silently.
    waits = 0;
    onWait = nullptr;
    link.OpenInViewer(QStringLiteral("/r/waveform3.cap"));
    EXPECT_EQ(waits, 20);
    EXPECT_TRUE(messages.empty());
}

TEST_F(WaveformLinkTest, BusyServerIsRetriedAndNoSecondProgramStarted) {
    // A server whose queue of waiting clients is full: it serves someone else just now.
    const std::string path = os::LocalPipePath(pcprocessing::kBrisolentPipeName);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    os::PipeSendResult r = os::PipeSendResult::kSent;
    for (int i = 0; i < 8 && r == os::PipeSendResult::kSent; ++i)
        r = os::SendPipeMessage(pcprocessing::kBrisolentPipeName, "", 1);
    ASSERT_EQ(r, os::PipeSendResult::kBusy);
    // It takes the waiting clients off its queue at the second retry.
    onWait = [&](int n) {
        if (n != 2)
            return;
        for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            close(fd);
    };
    link.OpenInViewer(QStringLiteral("/busy/waveform1.cap"));
    EXPECT_EQ(waits, 2);
    EXPECT_TRUE(messages.empty());  // the missing program was never started
    const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    ASSERT_GE(client, 0);
    std::string got;
    EXPECT_EQ(os::ReadPipeMessage(client, 1000, -1, &got), os::PipeReadResult::kMessage);
    EXPECT_EQ(got, "/busy/waveform1.cap");
    close(client);
    close(listener);
}

// A hand-over that fails for another reason than a missing server (a write that fails after the
// connection was made, a pipe path that cannot be used) starts no program: one may be running.
// The machine makes the second reliably: a runtime folder too long for a socket path.
TEST_F(WaveformLinkTest, AFailedHandOverIsRetriedAndStartsNoProgram) {
    const std::string longFolder = dir.Path() + "/" + std::string(120, 'r');
    ASSERT_EQ(mkdir(longFolder.c_str(), 0700), 0);
    ScopedEnv longRuntime{"XDG_RUNTIME_DIR", longFolder};
    ASSERT_EQ(os::SendPipeMessage(pcprocessing::kBrisolentPipeName, "", 1), os::PipeSendResult::kFailed);
    link.OpenInViewer(QStringLiteral("/r/waveform1.cap"));
    EXPECT_TRUE(messages.empty());  // the missing program was never started
    EXPECT_EQ(waits, 20);
}

TEST_F(WaveformLinkTest, PathsThatDoNotFitARequestAreRefused) {
    os::LocalPipeServer server(pcprocessing::kBrisolentPipeName);
    ASSERT_TRUE(server.Listen());
    // 255 bytes and the NUL fit; 256 do not (two-byte characters count as two).
    const QString fits = QStringLiteral("/") + QString(127, QChar(0x00E9));  // 1 + 254 bytes
    const QString tooLong = fits + QStringLiteral("x");
    link.OpenInViewer(fits);
    std::string got;
    ASSERT_EQ(server.Next(&got, 1000), os::PipeReadResult::kMessage);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_TRUE(messages.empty());

    link.OpenInViewer(tooLong);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Error"));
    EXPECT_EQ(messages[0].text, QString::fromUtf8(WaveformLink::kPathTooLongText));
    EXPECT_FALSE(link.SendPath(tooLong));
    EXPECT_EQ(server.Next(&got, 20), os::PipeReadResult::kTimeout);
    EXPECT_EQ(waits, 0);
}

TEST_F(WaveformLinkTest, CaptureProgramIsStartedFromTheProgramsOwnFolder) {
    WaveformLink fresh;
    EXPECT_EQ(fresh.ProgramPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/brisolent"));
}

}  // namespace
