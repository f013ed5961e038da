#include "os/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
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
std::atomic<int> g_folderSyncFailure{0};

// Links followed before a path counts as leading round in circles (as the kernel counts).
constexpr int kMaxLinks = 40;
// What TemporaryNameFor appends: ".tmp" and six characters.
constexpr size_t kTemporarySuffixBytes = 10;

// Follows the symbolic links at the end of `target`: `path` becomes the first name on the way that
// is no link (or cannot be looked at). Relative links count from the folder of the link.
int FollowLinks(const std::string& target, std::string& path) {
    path = target;
    std::string link;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        if (hops == kMaxLinks)
            return ELOOP;
        link.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256);
        ssize_t n;
        while ((n = readlink(path.c_str(), &link[0], link.size())) >= static_cast<ssize_t>(link.size()))
            link.resize(2 * link.size());  // the link changed meanwhile and grew
        if (n < 0)
            return errno;
        link.resize(static_cast<size_t>(n));
        if (link.empty())
            return ENOENT;
        if (link[0] == '/') {
            path = link;
        } else {
            const size_t slash = path.rfind('/');
            path = slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
        }
    }
}

// Fills in what is at file.path now and checks that the user may write it.
int Inspect(FileToReplace& file) {
    struct stat st;
    file.exists = stat(file.path.c_str(), &st) == 0;
    if (!file.exists)
        return 0;
    file.mode = st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    file.uid = st.st_uid;
    file.gid = st.st_gid;
    // The effective user's right to write the file itself, as an open for writing would judge it
    // (permission bits, access lists, a read-only file system, an immutable file).
    if (faccessat(AT_FDCWD, file.path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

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

int PrepareReplace(const std::string& target, FileToReplace& file) {
    if (const int error = FollowLinks(target, file.path)) {
        file.exists = false;
        return error;
    }
    return Inspect(file);
}

int RecheckReplace(FileToReplace& file) {
    return Inspect(file);
}

void KeepAttributes(int fd, const FileToReplace& file) {
    if (!file.exists)
        return;
    struct stat own;
    if (fstat(fd, &own) == 0 && (own.st_uid != file.uid || own.st_gid != file.gid)) {
        // Only root may give a file away; anyone may give it a group of their own.
        if (fchown(fd, file.uid, file.gid) != 0 && own.st_gid != file.gid)
            (void)fchown(fd, static_cast<uid_t>(-1), file.gid);
    }
    (void)fchmod(fd, file.mode);
}

void TemporaryNameFor(const std::string& path, std::string& name) {
    static std::atomic<uint64_t> counter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint64_t x = (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x += 0x9e3779b97f4a7c15ull;  // splitmix64
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    // The last component keeps at most kMaxNameBytes - 10 bytes of its own, never half a character.
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t keep = path.size();
    if (keep - nameStart > kMaxNameBytes - kTemporarySuffixBytes) {
        keep = nameStart + kMaxNameBytes - kTemporarySuffixBytes;
        while (keep > nameStart && (static_cast<unsigned char>(path[keep]) & 0xC0) == 0x80)
            --keep;
    }
    name.assign(path, 0, keep);
    name.append(".tmp");
    for (int i = 0; i < 6; ++i, x /= 36)
        name += kDigits[x % 36];
}

int CreateTemporaryBeside(const std::string& path, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        TemporaryNameFor(path, name);
        // Mode 0666 less the umask, as for any file the user saves.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;  // errno is EEXIST after as many names as tried
}

bool WriteFileAtomically(const std::string& path, const std::string& data, bool* placed) {
    if (placed)
        *placed = false;
    FileToReplace file;
    if (const int error = PrepareReplace(path, file))
        return FailWithErrno(error);
    std::string temp;
    const int fd = CreateTemporaryBeside(file.path, temp);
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
    if (error == 0)
        error = RecheckReplace(file);
    if (error == 0)
        KeepAttributes(fd, file);
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), file.path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return FailWithErrno(error);
    }
    if (placed)
        *placed = true;
    return SyncFolderOf(file.path);
}

bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return SyncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

bool SyncFolder(const std::string& folder) {
    if (g_folderSyncObserver)
        g_folderSyncObserver(folder);
    if (const int failure = g_folderSyncFailure.load())
        return FailWithErrno(failure);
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

void SetFolderSyncFailure(int errnum) {
    g_folderSyncFailure = errnum;
}

}  // namespace os
