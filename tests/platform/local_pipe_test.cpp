// Local pipes: the per-user socket, the client that fails at once, one message per connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/error.h"
#include "os/local_pipe.h"
#include "support/temp_dir.h"

using os::PipeReadResult;
using os::PipeSendResult;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A connected client socket to the pipe, for writing a request piece by piece.
int ConnectRaw(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class LocalPipeTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
};

TEST_F(LocalPipeTest, SocketIsPrivateToTheUserAndGoesWithTheServer) {
    std::string path;
    {
        os::LocalPipeServer server("BrisolentPipe");
        ASSERT_TRUE(server.Listen()) << os::GetLastError();
        path = server.Path();
        EXPECT_EQ(path, dir.File("BrisolentPipe"));
        EXPECT_EQ(os::LocalPipePath("BrisolentPipe"), path);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, getuid());

        // One server per name: a second one is refused while the first lives.
        os::LocalPipeServer second("BrisolentPipe");
        EXPECT_FALSE(second.Listen());
        EXPECT_EQ(os::GetLastError(), os::kErrorPipeBusy);
    }
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    os::LocalPipeServer again("BrisolentPipe");
    EXPECT_TRUE(again.Listen());
}

TEST_F(LocalPipeTest, ClientFailsAtOnceWhenNobodyListens) {
    const char message[] = "/tmp/a.cap";
    // No socket at all, and a socket file left behind by a server that is gone.
    for (bool leftBehind : {false, true}) {
        if (leftBehind) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, dir.File("BrisolentPipe").c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            close(fd);  // the file stays
        }
        const auto start = Clock::now();
        EXPECT_EQ(os::SendPipeMessage("BrisolentPipe", message, sizeof message), PipeSendResult::kNoServer);
        EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
        EXPECT_LT(MillisSince(start), 100);
    }
    // A server started afterwards replaces the file left behind and is reached.
    os::LocalPipeServer server("BrisolentPipe");
    ASSERT_TRUE(server.Listen());
    EXPECT_EQ(os::SendPipeMessage("BrisolentPipe", message, sizeof message), PipeSendResult::kSent);
    std::string got;
    EXPECT_EQ(server.Next(&got, 1000), PipeReadResult::kMessage);
    EXPECT_EQ(got, "/tmp/a.cap");
}

TEST_F(LocalPipeTest, ClientSeesAServerThatCannotTakeMoreAsBusy) {
    // A server that listens with no room for waiting clients and never accepts.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, dir.File("BrisolentPipe").c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    const char message[] = "x";
    PipeSendResult r = PipeSendResult::kSent;
    for (int i = 0; i < 4 && r == PipeSendResult::kSent; ++i)
        r = os::SendPipeMessage("BrisolentPipe", message, sizeof message);
    EXPECT_EQ(r, PipeSendResult::kBusy);
    EXPECT_EQ(os::GetLastError(), os::kErrorPipeBusy);
    close(fd);
}

// What one connection delivers, as the server reads it.
struct Case {
    const char* what;
    std::string bytes;
    PipeReadResult result;
    std::string message;
};

TEST_F(LocalPipeTest, OneMessagePerConnectionUpToItsNul) {
    os::LocalPipeServer server("BrisolentPipe");
    ASSERT_TRUE(server.Listen());
    const std::string longest(255, 'p');
    const Case cases[] = {
        {"path and NUL", std::string("/home/u/r/waveform1.cap\0", 24), PipeReadResult::kMessage,
         "/home/u/r/waveform1.cap"},
        {"UTF-8 kept as bytes", std::string("/d/\xc3\xa9t\xc3\xa9.cap\0", 13), PipeReadResult::kMessage,
         "/d/\xc3\xa9t\xc3\xa9.cap"},
        {"only the first message", std::string("/a\0/b\0", 6), PipeReadResult::kMessage, "/a"},
        {"255 bytes and NUL", longest + std::string(1, '\0'), PipeReadResult::kMessage, longest},
        {"256 bytes without NUL", std::string(256, 'q') + std::string(1, '\0'), PipeReadResult::kRefused, ""},
        {"closed before the NUL", "/tmp/cut", PipeReadResult::kRefused, ""},
        {"closed without a byte", "", PipeReadResult::kEmpty, ""},
        {"NUL first", std::string("\0", 1), PipeReadResult::kMessage, ""},
    };
    for (const Case& c : cases) {
        const int fd = ConnectRaw(server.Path());
        ASSERT_GE(fd, 0);
        if (!c.bytes.empty()) {
            ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        }
        close(fd);
        std::string got = "stale";
        EXPECT_EQ(server.Next(&got, 1000, 500), c.result) << c.what;
        EXPECT_EQ(got, c.message) << c.what;
    }
}

TEST_F(LocalPipeTest, MessageInPiecesAndClientsInARow) {
    os::LocalPipeServer server("BrisolentPipe");
    ASSERT_TRUE(server.Listen());
    std::thread client([&] {
        const int fd = ConnectRaw(server.Path());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "/first/", 7), 7);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(write(fd, "part.cap", 9), 9);  // with its NUL
        close(fd);
        const char second[] = "/second.cap";
        EXPECT_EQ(os::SendPipeMessage("BrisolentPipe", second, sizeof second), PipeSendResult::kSent);
    });
    std::string got;
    EXPECT_EQ(server.Next(&got, 2000), PipeReadResult::kMessage);
    EXPECT_EQ(got, "/first/part.cap");
    EXPECT_EQ(server.Next(&got, 2000), PipeReadResult::kMessage);
    EXPECT_EQ(got, "/second.cap");
    client.join();
}

TEST_F(LocalPipeTest, ReadHasADeadlineAndShutdownWakesAtOnce) {
    os::LocalPipeServer server("BrisolentPipe");
    ASSERT_TRUE(server.Listen());

    // A client that sends part of a message and then nothing: given up at the deadline.
    const int fd = ConnectRaw(server.Path());
    ASSERT_EQ(write(fd, "/slow", 5), 5);
    std::string got;
    auto start = Clock::now();
    EXPECT_EQ(server.Next(&got, 1000, 100), PipeReadResult::kTimeout);
    EXPECT_GE(MillisSince(start), 90);
    EXPECT_LT(MillisSince(start), 1000);
    close(fd);

    // No client: the wait for one has its own limit.
    EXPECT_EQ(server.Next(&got, 30), PipeReadResult::kTimeout);

    // Shut down from another thread while waiting without limit, and while reading a client.
    for (bool midRead : {false, true}) {
        os::LocalPipeServer s(midRead ? "ReadingPipe" : "WaitingPipe");
        ASSERT_TRUE(s.Listen());
        const int c = midRead ? ConnectRaw(s.Path()) : -1;
        std::atomic<int64_t> took{-1};
        std::atomic<bool> waiting{false};
        std::thread serving([&] {
            std::string m;
            const auto t = Clock::now();
            waiting = true;
            EXPECT_EQ(s.Next(&m, os::kInfinite, os::kInfinite), PipeReadResult::kShutdown);
            took = MillisSince(t);
        });
        // The shutdown comes 50 ms after the thread began to wait, however late it was started.
        while (!waiting)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        start = Clock::now();
        s.Shutdown();
        serving.join();
        EXPECT_LT(MillisSince(start), 1000) << "woken by the shutdown, not by a time-out";
        EXPECT_GE(took.load(), 40);
        EXPECT_EQ(s.Next(&got), PipeReadResult::kShutdown);
        if (c >= 0)
            close(c);
    }
}

TEST_F(LocalPipeTest, NamesThatCannotBeSocketsAreRefused) {
    EXPECT_EQ(os::LocalPipePath(""), "");
    EXPECT_EQ(os::LocalPipePath("a/b"), "");
    EXPECT_EQ(os::LocalPipePath(".."), "");
    EXPECT_EQ(os::LocalPipePath(std::string(200, 'n')), "");  // beyond a socket address
    os::LocalPipeServer server("a/b");
    EXPECT_FALSE(server.Listen());
    std::string got;
    EXPECT_EQ(server.Next(&got, 10), PipeReadResult::kError);
    EXPECT_EQ(os::SendPipeMessage("a/b", "x", 1), PipeSendResult::kFailed);
}

}  // namespace
