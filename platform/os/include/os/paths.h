// Per-user folders of the stand-ins.
#pragma once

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

// Writes data to a temporary file next to path, flushes it to disk, renames it over path and
// makes the rename durable (SyncFolderOf); false (last error set) when any step fails, with
// nothing left behind when a step before the rename failed.
bool WriteFileAtomically(const std::string& path, const std::string& data);

// Makes the folder's entries durable (fsync of the folder), so that a file just renamed into place
// there survives a power cut under its new name; false (last error set) when that fails.
bool SyncFolder(const std::string& folder);
// The same for the folder that holds `path`.
bool SyncFolderOf(const std::string& path);

// For tests: called with each folder SyncFolder is about to flush (null: none).
void SetFolderSyncObserver(void (*observer)(const std::string& folder));

}  // namespace os
