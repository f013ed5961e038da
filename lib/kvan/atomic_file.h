// Writing a file so that it is never left half written.
//
// The bytes go to a new file under a name of its own in the target's folder; Commit flushes it to
// disk, closes it, renames it over the target and flushes the folder, so that the new name too is
// on disk when Commit returns. Until then the target keeps its old contents,
// and a writer destroyed without Commit (an error, an exception) removes its file. Every step is
// checked: a failure throws KyESystemException "Could not <create|write|replace> <what> '<path>'"
// followed by the system error, and leaves nothing behind; except when only the folder's flush
// after the rename failed: the new file is in place then, and the failure says so by its type and
// its message (KyEFolderNotFlushed, device/errors.h: "Could not confirm that <what> '<path>' is
// stored").
//
// The replacement keeps to what writing the file in place would do (os::PrepareReplace): a target
// that is a symbolic link stays one, and the file it leads to is replaced; a file the user may not
// write is refused at once, before anything is written ("Could not replace ..." with the system's
// reason, such as "Permission denied"), and again at Commit should it have become so meanwhile; a
// replaced file keeps its permission bits (and, where allowed, its owner and group). The temporary
// name fits whatever the length of the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/errors.h"
#include "os/paths.h"

class CaptureFileSync;

// A name for a temporary file beside target: the target's name (cut when it is too long to take
// more), ".tmp" and six random characters, distinct across writers of one process and across
// processes. Written into `name`, whose storage is reused.
void TemporaryFileName(const std::string& target, std::string& name);

// Writes all of data to the descriptor, going on after short writes and interruptions; false on
// a failure (errno tells which; a write that takes nothing sets ENOSPC).
bool WriteToFile(int fd, const void* data, size_t size);

class AtomicFileWriter {
public:
    // Creates the temporary file next to target. `what` names the kind of file in messages
    // ("test data file") and must outlive the writer. sync: how Commit gets the file and its
    // folder to disk (its SyncFiles and SyncFolder, which must outlive the writer; a stand-in for
    // a slow disk in benchmarks); null: fsync of both.
    AtomicFileWriter(const std::string& target, const char* what, CaptureFileSync* sync = nullptr);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends bytes. Small writes are gathered in a buffer; large ones go straight to the file.
    void Write(const void* data, size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }

    // Starts the disk's write of what has been written so far, in the background: the flush of
    // Commit then has only the rest to wait for. For a writer whose bytes take long to make, so
    // that the disk works while it makes the next ones. Only a request: a file system that does
    // not take it changes nothing.
    void StartWriteBack();

    // Writes what is buffered, flushes the file to disk, renames it over the target and flushes
    // the target's folder. A failure of that last flush throws too, though the new file is in
    // place by then: as KyEFolderNotFlushed.
    void Commit();

private:
    void Flush();
    void WriteThrough(const void* data, size_t size);
    [[noreturn]] void Fail(int error, const char* action);

    std::string m_target;  // as given: the messages name it
    const char* m_what;
    CaptureFileSync* m_sync;
    os::FileToReplace m_replaced;  // where the new file goes, and what it replaces
    std::string m_path;            // the temporary file
    int m_fd = -1;
    bool m_committed = false;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    uint64_t m_written = 0;      // bytes handed to the file
    uint64_t m_writtenBack = 0;  // of those, the bytes whose write to disk has been started
};
