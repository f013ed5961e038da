// Runs a check as a user who is not root, for tests of what a user may not do: root may write any
// file, so a refusal shows only under another user. When the tests run as root, the check runs in
// a child process that has become the user "nobody"; otherwise it runs here, as the user the tests
// run as. A test fails when the check could not run (`why` says why): it never passes unseen. The check
// returns a text for the test to compare; it must not use the test framework's assertions (they would fail in
// the child, unseen).
//
// RunOnReadOnlyFolder runs a check in a child process that sees a folder on a read-only file system
// (the folder bound read-only onto itself in a mount namespace of the child's own), as a settings
// or data folder on a write-protected medium; it needs the privilege to make a mount namespace.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

struct OtherUserRun {
    bool ran = false;    // the check ran as a user who is not root
    std::string result;  // what it returned
    std::string why;     // why it did not run
};

// `folder` is where the check works: it must be open to the other user (the test makes it so, for
// example with mode 0777); when it is not reachable for that user (a parent folder closed to it),
// the check does not run and `why` says so.
// Runs check in a child process once prepare (in the child) returned "" (else its text is why the
// check did not run).
inline OtherUserRun RunInChildProcess(const std::function<std::string()>& prepare,
                                      const std::function<std::string()>& check) {
    OtherUserRun run;
    int channel[2];
    if (pipe(channel) != 0) {
        run.why = "no pipe for the check's child process";
        return run;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        run.why = "no child process for the check";
        return run;
    }
    if (pid == 0) {
        close(channel[0]);
        // First byte: 'R' with the check's result, 'S' with the reason it was skipped.
        std::string out;
        const std::string unprepared = prepare();
        if (!unprepared.empty()) {
            out = "S" + unprepared;
        } else {
            try {
                out = "R" + check();
            } catch (...) {
                out = "Sthe check threw";
            }
        }
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(channel[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            out.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out.empty()) {
        run.why = "the check's child process ended without a word";
    } else if (out[0] == 'R') {
        run.ran = true;
        run.result = out.substr(1);
    } else {
        run.why = out.substr(1);
    }
    return run;
}

inline OtherUserRun RunAsOtherUser(const std::string& folder, const std::function<std::string()>& check) {
    if (geteuid() != 0) {
        OtherUserRun run;
        run.ran = true;
        run.result = check();
        return run;
    }
    // The user "nobody", or its usual number where the system does not name it: root may take any
    // user and group number, named or not.
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    return RunInChildProcess(
        [&]() -> std::string {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0)
                return "could not become the user \"nobody\"";
            if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
                return folder + " is out of the reach of the user \"nobody\"";
            return std::string();
        },
        check);
}

inline OtherUserRun RunOnReadOnlyFolder(const std::string& folder,
                                        const std::function<std::string()>& check) {
    return RunInChildProcess(
        [&]() -> std::string {
            if (unshare(CLONE_NEWNS) != 0)
                return std::string("no mount namespace of its own: ") + strerror(errno);
            // Nothing done here reaches the mounts of the rest of the machine.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return folder + " could not be made read-only: " + strerror(errno);
            return std::string();
        },
        check);
}
