// The AES-128 key of the firmware images: a setting shared by the programs and the simulated
// device, so both check images with the same key.
//
// Looked up at each use, first match wins:
//   1. the environment variable KESTRIVANE_FIRMWARE_KEY, 32 hex digits;
//   2. the string value "Firmware Key" under HKEY_CURRENT_USER\Software\Quillmarsh\Kestrivane,
//      32 hex digits;
//   3. the key compiled in.
// A value that is not 32 hex digits (blanks around it allowed) is passed over. The key is secret:
// nothing here, nor any caller, writes it to a log, a message or the screen.
//
// Depends only on platform/os, so the simulator can use it too (library kyfirmwarekey).
#pragma once

#include <array>
#include <cstdint>
#include <string>

using FirmwareKey = std::array<uint8_t, 16>;

enum class FirmwareKeySource { kEnvironment, kRegistry, kBuiltIn };

constexpr char kFirmwareKeyVariable[] = "KESTRIVANE_FIRMWARE_KEY";
constexpr char kFirmwareKeyRegistryPath[] = "Software\\Quillmarsh\\Kestrivane";
constexpr char kFirmwareKeyValueName[] = "Firmware Key";

// The key in use, and where it came from when source is given.
FirmwareKey LoadFirmwareKey(FirmwareKeySource* source = nullptr);

// The key compiled in.
const FirmwareKey& BuiltInFirmwareKey();

// 32 hex digits, blanks around them allowed; false (key unchanged) otherwise.
bool ParseFirmwareKey(const std::string& text, FirmwareKey* key);
