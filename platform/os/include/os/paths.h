// Per-user folders of the stand-ins.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace os {

// The per-user runtime folder for sockets and announcements: $XDG_RUNTIME_DIR when it is set and
// is a folder, else /tmp/kestrivane-<uid> (created with mode 0700; refused when another user owns
// it). Empty when no usable folder exists.
std::string RuntimeDir();

// The per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config.
std::string ConfigDir();

// Creates a folder and its missing parents with the given mode; true when it exists afterwards.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

// ---- Replacing a file by a new one written beside it ------------------------------------------
//
// The writers never write a file in place: they write a temporary file in the target's folder and
// rename it over the target. The replacement keeps to what writing in place would do: a symbolic
// link stays and the file it leads to is replaced; a file the user may not write is refused with
// the reason writing it in place would be refused with; a replaced file keeps its permission bits
// (and, where the system allows it, its owner and group).

// The longest name of a folder entry, in bytes.
constexpr size_t kMaxNameBytes = 255;

// What a replacement stands for.
struct FileToReplace {
    std::string path;     // where the new file goes: the target, or the file its links lead to
    bool exists = false;  // a file is there now
    mode_t mode = 0;      // its permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

// Finds where the new file for `target` goes (following symbolic links, also to a file that does
// not exist yet) and whether it may replace what is there. Returns 0, or the errno that refuses
// it: that of writing the file in place (EACCES, EROFS, ...), ELOOP for links that lead round in
// circles. A target that cannot be looked at (a missing folder, say) counts as a new file, so that
// creating the temporary file tells why it cannot be written.
int PrepareReplace(const std::string& target, FileToReplace& file);
// Looks at file.path again (its permission bits and owner may have changed while the new file was
// written) and checks again that it may be replaced. Returns 0 or the errno that refuses it.
int RecheckReplace(FileToReplace& file);
// Gives the new file open at fd the permission bits of the file it replaces and, where the system
// allows it, its owner and group. Nothing for a new file.
void KeepAttributes(int fd, const FileToReplace& file);

// A name for a new temporary file beside `path`: the path, cut where its last component would not
// leave room (at a UTF-8 character boundary, so that the name keeps kMaxNameBytes whatever the
// target's length), then ".tmp" and six random characters, distinct across calls of a process and
// across processes. Written into `name`, whose storage is reused.
void TemporaryNameFor(const std::string& path, std::string& name);
// Creates a new, empty file under a name of TemporaryNameFor(path), mode 0666 less the umask as for
// any file the user saves, trying other names while one is taken. Returns its descriptor, with its
// name in `name`, or -1 with errno set.
int CreateTemporaryBeside(const std::string& path, std::string& name);

// Writes data to a temporary file next to path, flushes it to disk, renames it over path and
// makes the rename durable (SyncFolderOf); false (last error set) when any step fails, with
// nothing left behind when a step before the rename failed. Replaces as described above. When
// only the folder's flush failed, the new file is at path all the same, though the system could
// not confirm that it is stored: *placed (when given) tells that case apart from a file not put
// in place.
bool WriteFileAtomically(const std::string& path, const std::string& data, bool* placed = nullptr);

// Makes the folder's entries durable (fsync of the folder), so that a file just renamed into place
// there survives a power cut under its new name; false (last error set) when that fails.
bool SyncFolder(const std::string& folder);
// The same for the folder that holds `path`.
bool SyncFolderOf(const std::string& path);

// For tests: called with each folder SyncFolder is about to flush (null: none).
void SetFolderSyncObserver(void (*observer)(const std::string& folder));
// For tests: a disk whose folders cannot be flushed. While errnum is not 0, SyncFolder fails with
// it (after the observer has seen the folder).
void SetFolderSyncFailure(int errnum);

}  // namespace os
