// HKEY_CURRENT_USER: one .reg file per user, re-read when it changed and changed under a file lock.
#include "registry_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "os/error.h"
#include "os/paths.h"

namespace os {
namespace reg {

namespace {

constexpr size_t kMaxFileSize = 64u << 20;  // far beyond any settings file

// The failed flush of the folder after a change of this thread was put in place, since
// TakeUnconfirmedChange last looked: the error as the flush left it (0: none).
struct FolderNotFlushed {
    uint32_t error = 0;
    int errnum = 0;
};
thread_local FolderNotFlushed t_notFlushed;

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileId Identify(const std::string& path) {
    FileId id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtime = st.st_mtim;
    }
    return id;
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize)
        return false;
    in.seekg(0);
    out.assign(static_cast<size_t>(size), '\0');
    return static_cast<bool>(in.read(&out[0], size));
}

class FileLock {
public:
    explicit FileLock(const std::string& path) {
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0)
            MakeDirs(path.substr(0, slash), 0700);
        m_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (m_fd >= 0)
            close(m_fd);  // releases the lock
    }
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class UserStore {
public:
    // Runs f on the current tree (read access).
    template <typename F>
    long Read(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Refresh(false);
        return Result(f(*m_root));
    }

    // Runs f on a fresh copy of the file under the file lock; f returns an error number and sets
    // changed when the tree must be written back.
    template <typename F>
    long Modify(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string path = CurrentUserFile();
        FileLock fileLock(path);
        if (!fileLock.Held()) {
            // With the system's own reason: a read-only file system is no "Permission denied".
            SetLastErrorFromErrno(errno);
            return static_cast<long>(GetLastError());
        }
        Refresh(true);
        bool changed = false;
        std::unique_ptr<Node> copy = m_root->Clone();
        const long result = Result(f(*copy, changed));
        if (result != kErrorSuccess || !changed)
            return result;
        bool placed = false;
        if (!WriteFileAtomically(path, Serialise(*copy, kUserRoot), &placed)) {
            if (!placed)
                return static_cast<long>(GetLastError());
            // The file holds the change: made, though not confirmed stored.
            if (t_notFlushed.error == kErrorSuccess)
                t_notFlushed = {GetLastError(), GetLastErrno()};
        }
        m_root = std::move(copy);
        m_id = Identify(path);
        return kErrorSuccess;
    }

private:
    // What the caller's f returned, as the last error when it failed.
    static long Result(long error) {
        if (error != kErrorSuccess)
            SetLastError(static_cast<uint32_t>(error));
        return error;
    }

    // Reloads the tree when the file changed (or always, when force is set). Called with m_mutex
    // held; lockHeld tells whether the file lock is held too.
    void Refresh(bool lockHeld) {
        const std::string path = CurrentUserFile();
        const FileId id = Identify(path);
        if (m_root && path == m_path && id == m_id)
            return;
        auto root = std::make_unique<Node>();
        std::string text;
        ParseError error{0, ""};
        if (id.exists && !ReadWhole(path, text)) {
            error = {0, "cannot be read"};
            text.clear();
        }
        if (id.exists && (!error.why.empty() || !Parse(text, kUserRoot, *root, error))) {
            root = std::make_unique<Node>();
            if (!lockHeld) {
                FileLock fileLock(path);
                // Another program may have replaced the file meanwhile: look again under the lock.
                if (!(Identify(path) == id)) {
                    m_root.reset();
                    Refresh(true);
                    return;
                }
                MoveAside(path, error);
            } else {
                MoveAside(path, error);
            }
            m_root = std::move(root);
            m_path = path;
            m_id = Identify(path);
            return;
        }
        m_root = std::move(root);
        m_path = path;
        m_id = id;
    }

    static void MoveAside(const std::string& path, const ParseError& error) {
        char stamp[32];
        const time_t now = time(nullptr);
        struct tm tmNow;
        localtime_r(&now, &tmNow);
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmNow);
        std::string aside = path + ".corrupt-" + stamp;
        for (int n = 1; access(aside.c_str(), F_OK) == 0; ++n)
            aside = path + ".corrupt-" + stamp + "." + std::to_string(n);
        const bool moved = rename(path.c_str(), aside.c_str()) == 0;
        std::fprintf(stderr, "registry: %s could not be parsed (line %zu: %s); %s, starting empty\n",
                     path.c_str(), error.line, error.why.c_str(),
                     moved ? ("kept it as " + aside).c_str() : "could not move it aside");
    }

    std::mutex m_mutex;
    std::unique_ptr<Node> m_root;
    std::string m_path;
    FileId m_id;
};

UserStore& Users() {
    static UserStore* store = new UserStore;  // never destroyed: used up to the last exit handler
    return *store;
}

}  // namespace

long ReadUserTree(const std::function<long(Node&)>& f) {
    return Users().Read(f);
}

long ModifyUserTree(const std::function<long(Node&, bool&)>& f) {
    return Users().Modify(f);
}

bool TakeUnconfirmedChange() {
    const FolderNotFlushed flush = t_notFlushed;
    t_notFlushed = {};
    if (flush.error == kErrorSuccess)
        return false;
    if (flush.errnum != 0)
        SetLastErrorFromErrno(flush.errnum);
    else
        SetLastError(flush.error);
    return true;
}

}  // namespace reg
}  // namespace os
