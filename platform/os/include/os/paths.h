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

// Writes data to a temporary file next to path and renames it over path; false (last error set,
// nothing left behind) when any step fails.
bool WriteFileAtomically(const std::string& path, const std::string& data);

}  // namespace os
