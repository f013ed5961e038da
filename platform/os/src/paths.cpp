#include "os/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "os/error.h"

namespace os {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void (*g_folderSyncObserver)(const std::string&) = nullptr;

}  // namespace

std::string RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && IsDirectory(xdg))
        return xdg;
    const std::string dir = "/tmp/kestrivane-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        FailWithErrno(errno);
        return std::string();
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        FailWithError(kErrorAccessDenied);
        return std::string();
    }
    if ((st.st_mode & 0077) != 0)
        chmod(dir.c_str(), 0700);
    return dir;
}

std::string ConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty())
        return FailWithError(kErrorPathNotFound);
    if (IsDirectory(path))
        return true;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash), mode))
        return false;
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return FailWithErrno(errno);
    return IsDirectory(path) || FailWithError(kErrorPathNotFound);
}

bool WriteFileAtomically(const std::string& path, const std::string& data) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return FailWithErrno(errno);
    size_t done = 0;
    int error = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        // mkstemp creates 0600; give the file the usual mode for user files.
        const mode_t mask = umask(0);
        umask(mask);
        fchmodat(AT_FDCWD, temp.c_str(), 0666 & ~mask, 0);
        if (rename(temp.c_str(), path.c_str()) != 0)
            error = errno;
    }
    if (error != 0) {
        unlink(temp.c_str());
        return FailWithErrno(error);
    }
    return SyncFolderOf(path);
}

bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return SyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

bool SyncFolder(const std::string& folder) {
    if (g_folderSyncObserver)
        g_folderSyncObserver(folder);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FailWithErrno(errno);
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error == 0 || FailWithErrno(error);
}

void SetFolderSyncObserver(void (*observer)(const std::string& folder)) {
    g_folderSyncObserver = observer;
}

}  // namespace os
