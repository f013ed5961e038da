// Runs a check as a user who is not root, for tests of what a user may not do: root may write any
// file, so a refusal shows only under another user. When the tests run as root, the check runs in
// a child process that has become the user "nobody"; otherwise it runs here, as the user the tests
// run as. A test fails when the check could not run (`why` says why): it never passes unseen. The check
// returns a text for the test to compare; it must not use the test framework's assertions (they would fail in
// the child, unseen).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
inline OtherUserRun RunAsOtherUser(const std::string& folder, const std::function<std::string()>& check) {
    OtherUserRun run;
    if (geteuid() != 0) {
        run.ran = true;
        run.result = check();
        return run;
    }
    // The user "nobody", or its usual number where the system does not name it: root may take any
    // user and group number, named or not.
    const passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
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
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0) {
            out = "Scould not become the user \"nobody\"";
        } else if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
            out = "S" + folder + " is out of the reach of the user \"nobody\"";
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
