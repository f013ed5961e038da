// The registry, as the programs use it, on Linux.
//
// HKEY_CURRENT_USER is one per-user text file in the .reg format, shared by all programs:
// $KESTRIVANE_REGISTRY when set, else $XDG_CONFIG_HOME/kestrivane/registry.reg (~/.config when
// XDG_CONFIG_HOME is unset). The file is re-read whenever it changed, and every change is made
// under an exclusive lock on a companion ".lock" file: re-read, apply, write a temporary file,
// rename it over the original. Two programs therefore never lose each other's values. A change
// whose file was put in place but whose folder could not be flushed after it is made all the same
// (TakeUnconfirmedChange tells of it). A file that cannot be parsed is renamed aside
// (".corrupt-<time>") and treated as empty, with one line on stderr.
//
// HKEY_LOCAL_MACHINE is read-only and made up at each open: HARDWARE\DEVICEMAP\SERIALCOMM lists
// the machine's serial devices (/sys/class/tty) and the ports that simulators announced with
// AnnounceSerialPort. Tests can load a tree of their own instead (LoadMachineTree).
//
// Names of keys and values compare case-insensitively (ASCII) and keep their case.
// Functions return Windows error numbers (os/error.h) and also set the last error on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {
namespace reg {

struct KeyObject;

}  // namespace reg
}  // namespace os

using HKEY = os::reg::KeyObject*;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

namespace os {
namespace reg {

enum ValueType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegDwordBigEndian = 5,
    kRegMultiSz = 7,
    kRegQword = 11,
};

// Opens an existing key below parent (a root or an open key). Write access is refused on
// HKEY_LOCAL_MACHINE (kErrorAccessDenied).
long OpenKey(HKEY parent, const std::u16string& path, bool write, HKEY* result);
// Opens a key below HKEY_CURRENT_USER or one of its keys, creating the missing levels.
long CreateKey(HKEY parent, const std::u16string& path, HKEY* result);
long CloseKey(HKEY key);

// Reads a value. With data null or *size too small, *size receives the size needed and the
// result is kErrorMoreData (kErrorSuccess when data was null). The empty name is the default value.
long QueryValue(HKEY key, const std::u16string& name, uint32_t* type, uint8_t* data, uint32_t* size);
long SetValue(HKEY key, const std::u16string& name, uint32_t type, const uint8_t* data, uint32_t size);
long DeleteValue(HKEY key, const std::u16string& name);

// Enumerates value or subkey names by index. name receives at most *nameChars characters
// (without terminator); a longer name gives kErrorMoreData. Past the end: kErrorNoMoreItems.
long EnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars);
long EnumKey(HKEY key, uint32_t index, char16_t* name, uint32_t* nameChars);

// The file that holds HKEY_CURRENT_USER.
std::string CurrentUserFile();

// Whether a change this thread made to HKEY_CURRENT_USER since the last call put the file in place
// but could not flush its folder after it: the change is in the file and was made (its call
// succeeded), but the system could not confirm that the file is stored. When so, the last error
// becomes that flush's (the first since the last call). Clears what it tells.
bool TakeUnconfirmedChange();

// Replaces HKEY_LOCAL_MACHINE by the tree in regText (.reg format, keys written below
// "HKEY_LOCAL_MACHINE\"). Returns false, changing nothing, when the text does not parse.
bool LoadMachineTree(const std::string& regText);
// Goes back to the tree made from the machine.
void ResetMachineTree();

// Adds a serial port to HARDWARE\DEVICEMAP\SERIALCOMM for as long as this process runs (or
// until WithdrawSerialPort): deviceName is the value name, portName the port (its data).
bool AnnounceSerialPort(const std::string& deviceName, const std::string& portName);
void WithdrawSerialPort(const std::string& deviceName);

}  // namespace reg
}  // namespace os
