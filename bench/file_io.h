// File helpers of the file benchmarks: whole reads and writes of a descriptor (the plain baselines)
// and a temporary folder removed with everything in it at exit, in $TMPDIR or /tmp, or on a disk
// for the figures that measure a program's way to the disk (DiskBase); the usual limit of open
// files for the figures that open many (ScopedFileLimit).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "os/paths.h"

namespace kybench {

// Writes all of data in writes of at most 1 MiB, as the programs' writers hand their bytes to the
// file system. A single write of hundreds of megabytes is often much slower (seen on ext4: 540 MB
// and fsync in 1.5 s, median of ten, against 0.6 s in writes of 1 MiB), which would flatter
// whatever is set against it.
inline bool WriteAll(int fd, const void* data, size_t size) {
    constexpr size_t kPiece = 1 << 20;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size < kPiece ? size : kPiece);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    return true;
}

inline bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0 && errno != EINTR)
            return false;
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    return true;
}

// Writes all of data as WriteAll does, and starts the disk on each piece once it is written
// (sync_file_range), as a program's writer that asks for it does, so the flush at the end has
// only the rest to wait for.
inline bool WriteAllStartingEachPiece(int fd, const void* data, size_t size) {
    constexpr size_t kPiece = 1 << 20;
    const char* p = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const size_t piece = size - done < kPiece ? size - done : kPiece;
        if (!WriteAll(fd, p + done, piece))
            return false;
        sync_file_range(fd, off_t(done), off_t(piece), SYNC_FILE_RANGE_WRITE);
        done += piece;
    }
    return true;
}

// The file's bytes written (WriteAll, or WriteAllStartingEachPiece), flushed to disk with the new
// name (the file, then its folder) and closed: the plain way to write what a program saves, with
// the same syncs.
inline bool WriteSynced(const std::string& path, const void* data, size_t size, bool startEachPiece = false) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written =
        startEachPiece ? WriteAllStartingEachPiece(fd, data, size) : WriteAll(fd, data, size);
    const bool ok = written && fsync(fd) == 0;
    // A new file is on disk under its name only once its folder is flushed too, which the programs'
    // saves wait for as well.
    return close(fd) == 0 && ok && os::SyncFolderOf(path);
}

// The process's soft limit of open files set to `limit` for the object's life, as it is on a usual
// Debian desktop (1,024), so that a figure meets the limits a user's machine sets; the hard limit
// stays. Ok() tells whether it could be set.
class ScopedFileLimit {
public:
    explicit ScopedFileLimit(rlim_t limit) {
        m_ok = getrlimit(RLIMIT_NOFILE, &m_old) == 0 && limit <= m_old.rlim_max;
        if (m_ok) {
            struct rlimit lowered = m_old;
            lowered.rlim_cur = limit;
            m_ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        }
    }
    ~ScopedFileLimit() {
        if (m_ok)
            setrlimit(RLIMIT_NOFILE, &m_old);
    }
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;
    bool Ok() const { return m_ok; }

private:
    struct rlimit m_old {};
    bool m_ok = false;
};

// The usual soft limit of open files of a desktop session (Debian's default).
constexpr rlim_t kUsualFileLimit = 1024;

// Whether the file holds exactly these bytes.
inline bool FileHolds(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string piece(1 << 20, '\0');
    size_t at = 0;
    bool same = true;
    for (ssize_t n; same && (n = read(fd, &piece[0], piece.size())) != 0;) {
        same =
            n > 0 && size_t(n) <= bytes.size() - at && bytes.compare(at, size_t(n), piece, 0, size_t(n)) == 0;
        at += n > 0 ? size_t(n) : 0;
    }
    close(fd);
    return same && at == bytes.size();
}

// Whether the folder's file system keeps its files in memory.
inline bool InMemory(const std::string& folder) {
    struct statfs s;
    return statfs(folder.c_str(), &s) == 0 && (s.f_type == TMPFS_MAGIC || s.f_type == RAMFS_MAGIC);
}

// Where the figures that measure a way to the disk write their files: $KY_BENCH_DIR when set;
// else $TMPDIR or /tmp when its file system is not held in memory (tmpfs); else the benchmark
// program's own folder, in the build tree.
inline const std::string& DiskBase() {
    static const std::string base = [] {
        const char* chosen = std::getenv("KY_BENCH_DIR");
        if (chosen && *chosen)
            return std::string(chosen);
        const char* tmp = std::getenv("TMPDIR");
        const std::string temporary = tmp && *tmp ? tmp : "/tmp";
        if (!InMemory(temporary))
            return temporary;
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string(".");
        return folder.substr(0, folder.rfind('/'));
    }();
    return base;
}

// A figure's name followed by the folder its files go to: "<what> [in <folder>]", and a warning
// when that folder is held in memory after all ($KY_BENCH_DIR on a tmpfs).
inline const char* NameWithDiskBase(const char* what) {
    static std::deque<std::string> names;
    names.push_back(std::string(what) + " [in " + DiskBase() +
                    (InMemory(DiskBase()) ? ", memory-backed]" : "]"));
    return names.back().c_str();
}

class TempFolder {
public:
    TempFolder() : TempFolder(DefaultBase()) {}
    // A folder inside base.
    explicit TempFolder(const std::string& base) {
        std::string pattern = base + "/kybench-XXXXXX";
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~TempFolder() {
        if (!m_path.empty())
            nftw(
                m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    static std::string DefaultBase() {
        const char* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }

    std::string m_path;
};

// A temporary folder in DiskBase().
class DiskFolder : public TempFolder {
public:
    DiskFolder() : TempFolder(DiskBase()) {}
};

}  // namespace kybench
