#include "kvan/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "device/errors.h"
#include "device/text.h"
#include "os/error.h"
#include "os/paths.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

void TemporaryFileName(const std::string& target, std::string& name) {
    static std::atomic<uint64_t> counter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint64_t x = (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(1) ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x += 0x9e3779b97f4a7c15ull;  // splitmix64
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    name.assign(target);
    name.append(".tmp");
    for (int i = 0; i < 6; ++i, x /= 36)
        name += kDigits[x % 36];
}

AtomicFileWriter::AtomicFileWriter(const std::string& target, const char* what)
    : m_target(target), m_what(what) {
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name;
        TemporaryFileName(target, name);
        // Mode 0666 less the umask, as for any file the user saves.
        m_fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (m_fd >= 0) {
            m_path = std::move(name);
            m_buffer.reset(new char[kBufferSize]);
            return;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    Fail(error, "create");
}

AtomicFileWriter::~AtomicFileWriter() {
    if (m_fd >= 0)
        close(m_fd);
    if (!m_committed && !m_path.empty())
        unlink(m_path.c_str());
}

void AtomicFileWriter::Fail(int error, const char* action) {
    os::SetLastErrorFromErrno(error);
    ThrowSystemError(FormatString("Could not %s %s '%s'", action, m_what, m_target.c_str()));
}

bool WriteToFile(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void AtomicFileWriter::WriteThrough(const void* data, size_t size) {
    if (!WriteToFile(m_fd, data, size))
        Fail(errno, "write");
    m_written += size;
}

void AtomicFileWriter::Flush() {
    if (m_used > 0) {
        const size_t used = m_used;
        m_used = 0;
        WriteThrough(m_buffer.get(), used);
    }
}

void AtomicFileWriter::Write(const void* data, size_t size) {
    if (m_committed)
        return;
    if (size <= kBufferSize - m_used) {
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
        return;
    }
    Flush();
    if (size < kBufferSize) {
        std::memcpy(m_buffer.get(), data, size);
        m_used = size;
    } else {
        WriteThrough(data, size);
    }
}

void AtomicFileWriter::StartWriteBack() {
    if (m_committed)
        return;
    Flush();
    if (m_written > m_writtenBack) {
        // Asynchronous; a failure to write shows at the flush of Commit.
        sync_file_range(m_fd, static_cast<off_t>(m_writtenBack),
                        static_cast<off_t>(m_written - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
}

void AtomicFileWriter::Commit() {
    if (m_committed)
        return;
    Flush();
    // On disk before the rename, so a crash cannot leave the target empty or cut short.
    if (fsync(m_fd) != 0)
        Fail(errno, "write");
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0)
        Fail(errno, "write");
    if (rename(m_path.c_str(), m_target.c_str()) != 0)
        Fail(errno, "replace");
    m_committed = true;
    // The new name on disk too: only then does the file survive a power cut.
    if (!os::SyncFolderOf(m_target))
        ThrowSystemError(FormatString("Could not replace %s '%s'", m_what, m_target.c_str()));
}
