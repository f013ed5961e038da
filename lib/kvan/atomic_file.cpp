/*
 * Replaces a file by writing a temporary file beside it and renaming that file over it. Small
 * writes are gathered in a 64 KiB buffer, and larger ones go straight to the descriptor. The
 * constructor settles where the new file goes and creates the temporary. Write and StartWriteBack
 * may be called any number of times, then Commit once; after a Commit both do nothing. Until
 * Commit renames the file, the destructor removes it.
 */
#include "kvan/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "device/errors.h"
#include "device/text.h"
#include "kvan/capture_file.h"
#include "os/error.h"
#include "os/paths.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // For example, "a/b" gives "a", "/x" gives "/" and "x" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void TemporaryFileName(const std::string& target, std::string& name) {
    os::TemporaryNameFor(target, name);
}

AtomicFileWriter::AtomicFileWriter(const std::string& target, const char* what, CaptureFileSync* sync)
    : m_target(target), m_what(what), m_sync(sync) {
    // Refused before anything is written: a long capture is not made only to be thrown away.
    if (const int error = os::PrepareReplace(target, m_replaced))
        Fail(error, "replace");
    m_buffer.reset(new char[kBufferSize]);
    // The temporary file is beside the resolved path, not the name as given, so the rename at
    // Commit stays within one folder and therefore one file system.
    m_fd = os::CreateTemporaryBeside(m_replaced.path, m_path);
    if (m_fd < 0) {
        // errno is read at once, before anything else can change it.
        const int error = errno;
        m_path.clear();
        Fail(error, "create");
    }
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
    // The count is the file's length so far, because the file only grows by appending;
    // StartWriteBack uses it as an offset.
    m_written += size;
}

void AtomicFileWriter::Flush() {
    if (m_used > 0) {
        const size_t used = m_used;
        // Emptied before the write, so bytes whose write threw are not written a second time by a
        // later Flush.
        m_used = 0;
        WriteThrough(m_buffer.get(), used);
    }
}

void AtomicFileWriter::Write(const void* data, size_t size) {
    if (m_committed)
        return;
    // Written as a subtraction so that m_used + size cannot overflow. With m_used 60000, a write
    // of 5000 fits in the 5536 bytes left.
    if (size <= kBufferSize - m_used) {
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
        return;
    }
    Flush();
    // The buffer is empty here. With m_used 60000 and a write of 10000, the 60000 bytes go out and
    // the 10000 bytes start a new buffer.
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
    // Only the range not yet requested is asked for: with 300000 written and 131072 already
    // requested, the range starts at 131072 and is 168928 bytes long.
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
    // The file to replace may have changed while this one was written.
    if (const int error = os::RecheckReplace(m_replaced))
        Fail(error, "replace");
    os::KeepAttributes(m_fd, m_replaced);
    // On disk before the rename, so a crash cannot leave the target empty or cut short.
    if (m_sync) {
        // ok and errno are preset so that a SyncFiles that reports a failure without setting errno
        // fails with EIO.
        bool ok = true;
        errno = 0;
        m_sync->SyncFiles(&m_fd, 1, &ok);
        if (!ok)
            Fail(errno != 0 ? errno : EIO, "write");
    } else if (fsync(m_fd) != 0) {
        Fail(errno, "write");
    }
    const int fd = m_fd;
    // Cleared before close, so the destructor never closes the descriptor a second time, even when
    // close fails.
    m_fd = -1;
    if (close(fd) != 0)
        Fail(errno, "write");
    if (rename(m_path.c_str(), m_replaced.path.c_str()) != 0)
        Fail(errno, "replace");
    // Set as soon as the rename succeeds, because the temporary name is gone: the destructor must
    // not unlink it, even if the folder's flush then throws.
    m_committed = true;
    // The new name on disk too: only then does the file survive a power cut.
    if (m_sync ? !m_sync->SyncFolder(FolderOf(m_replaced.path)) : !os::SyncFolderOf(m_replaced.path))
        throw KyEFolderNotFlushed(m_what, m_target, static_cast<int32_t>(os::GetLastError()));
}
