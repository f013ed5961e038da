// Runs one of the suite's programs in a process of its own and ends it with a signal, as a log-out,
// a shutdown or `kill` would: for tests that the program then ends as its close does. The program
// runs offscreen, with settings and runtime folders of its own below `folder`, no device driver, and
// with
// `--screenshot`: it is up once it says it saved the picture of its window, which it does from its
// event loop. A program that does not end within a minute of the signal is killed, and the run says
// so: a test fails instead of hanging.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/wait_for.h"

extern char** environ;

struct SignalledRun {
    bool up = false;       // it said it had saved the picture of its window
    bool ended = false;    // it ended within a minute of the signal
    int status = 0;        // as waitpid gives it
    std::string settings;  // the settings file once it ended ("" when there is none)

    bool EndedNormally() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // How it ended, for a failing test's message.
    std::string How() const {
        if (!up)
            return "it did not come up";
        if (!ended)
            return "it did not end within a minute";
        if (WIFSIGNALED(status))
            return "it was ended by signal " + std::to_string(WTERMSIG(status));
        return "it exited with status " + std::to_string(WEXITSTATUS(status));
    }
};

inline SignalledRun RunAndSignal(const std::string& program, const std::string& folder, int signal) {
    SignalledRun run;
    const std::string config = folder + "/config", runtime = folder + "/run";
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config,
                                    "XDG_RUNTIME_DIR=" + runtime,
                                    "KESTRIVANE_D2XX_LIBRARY=" + folder + "/no-driver.so"};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "QT_QPA_PLATFORM" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" &&
            name.rfind("KESTRIVANE_", 0) != 0)
            env.push_back(entry);
    }
    std::vector<std::string> args = {program, "--screenshot", folder + "/up.png"};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    std::string said;
    const auto upBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (said.find("screenshot:") == std::string::npos && std::chrono::steady_clock::now() < upBy) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, size_t(n));
    }
    close(out[0]);
    run.up = said.find("screenshot:") != std::string::npos;

    kill(pid, run.up ? signal : SIGKILL);
    pid_t ended = 0;
    WaitUntil([&] { return (ended = waitpid(pid, &run.status, WNOHANG)) != 0; }, std::chrono::seconds(60));
    run.ended = run.up && ended == pid;
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &run.status, 0);
    }
    std::ifstream in(config + "/kestrivane/registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    run.settings = text.str();
    return run;
}
