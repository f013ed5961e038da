// Host-side helpers of the transport tests: raw clients of each link (a TCP socket, the pty's
// slave fd, the simulated USB driver loaded with dlopen) and the program started as a process.
// The including target defines KY_SIMUSB_LIBRARY and KY_SIM_PROGRAM.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "d2xx/d2xx.h"
#include "sim/transports.h"
#include "sim_test_util.h"

extern char** environ;

namespace simtest {

using Clock = std::chrono::steady_clock;

// The longest a reply may take: far above a normal run, which takes milliseconds.
constexpr int kReplyMs = 20000;

// Reads up to n bytes from fd within timeoutMs (fewer when the peer closes or time runs out).
inline std::vector<uint8_t> ReadFd(int fd, size_t n, int timeoutMs, bool* closed = nullptr) {
    std::vector<uint8_t> out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            break;
        uint8_t buf[4096];
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

inline int ConnectTcp(uint16_t port, uint32_t address = INADDR_LOOPBACK) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Connects once the server listens again (its thread listens after a client has gone).
inline int ConnectTcpWhenListening(sim::TcpServer& server) {
    return server.WaitListening(std::chrono::seconds(20)) ? ConnectTcp(server.Port()) : -1;
}

inline int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// The ten entry points of the shared library, looked up by name.
struct Driver {
    void* lib = nullptr;
    d2xx::Api api{};
    bool Load() {
        lib = dlopen(KY_SIMUSB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        auto get = [&](const char* name) { return dlsym(lib, name); };
        api.CreateDeviceInfoList =
            reinterpret_cast<PFN_FT_CreateDeviceInfoList>(get("FT_CreateDeviceInfoList"));
        api.GetDeviceInfoList = reinterpret_cast<PFN_FT_GetDeviceInfoList>(get("FT_GetDeviceInfoList"));
        api.Open = reinterpret_cast<PFN_FT_Open>(get("FT_Open"));
        api.SetTimeouts = reinterpret_cast<PFN_FT_SetTimeouts>(get("FT_SetTimeouts"));
        api.SetUSBParameters = reinterpret_cast<PFN_FT_SetUSBParameters>(get("FT_SetUSBParameters"));
        api.SetLatencyTimer = reinterpret_cast<PFN_FT_SetLatencyTimer>(get("FT_SetLatencyTimer"));
        api.Read = reinterpret_cast<PFN_FT_Read>(get("FT_Read"));
        api.Write = reinterpret_cast<PFN_FT_Write>(get("FT_Write"));
        api.Close = reinterpret_cast<PFN_FT_Close>(get("FT_Close"));
        api.ResetDevice = reinterpret_cast<PFN_FT_ResetDevice>(get("FT_ResetDevice"));
        return api.CreateDeviceInfoList && api.GetDeviceInfoList && api.Open && api.SetTimeouts &&
               api.SetUSBParameters && api.SetLatencyTimer && api.Read && api.Write && api.Close &&
               api.ResetDevice;
    }
    ~Driver() {
        if (lib)
            dlclose(lib);
    }
};

inline std::vector<std::string> Descriptions(const d2xx::Api& api) {
    uint32_t n = 0;
    if (api.CreateDeviceInfoList(&n) != FT_OK)
        return {};
    std::vector<FT_DEVICE_LIST_INFO_NODE> records(n);
    if (api.GetDeviceInfoList(records.data(), &n) != FT_OK)
        return {};
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(reinterpret_cast<const char*>(&records[i]) + 32);  // the description at byte 32
    return out;
}

// kestrivane-sim with these options, its output and errors on *out.
inline pid_t SpawnSim(std::vector<std::string> args, int* out) {
    int fds[2];
    if (pipe(fds) != 0)
        return pid_t(-1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), KY_SIM_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, KY_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    *out = fds[0];
    return pid;
}

// What the program printed up to "ready", or up to its end (or 30 s).
inline std::string ReadUntilReady(int fd) {
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool closed = false;
    while (text.find("ready\n") == std::string::npos && !closed && Clock::now() < deadline) {
        const auto chunk = ReadFd(fd, 1, 200, &closed);
        text.append(chunk.begin(), chunk.end());
    }
    return text;
}

// Ends the program with SIGTERM, which it takes for a clean end; closes its output.
inline void StopSim(pid_t pid, int out) {
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(out);
}

}  // namespace simtest
