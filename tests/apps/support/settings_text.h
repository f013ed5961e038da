// Settings files (.reg text) as the main programs' tests write them.
#pragma once

namespace apptest {

// The main programs' settings with "Socket" chosen and a recent list whose first address ("IP0") is
// stored as binary data, followed by two good ones, 10.0.0.1 and 10.0.0.2.
inline constexpr const char kUnreadableFirstRecentAddress[] =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections]\n"
    "\"Connection Type\"=\"Socket\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections\\Recent IP List]\n"
    "\"IP0\"=hex:31,30,2e,30,2e,30,2e,39\n"
    "\"IP1\"=\"10.0.0.1\"\n"
    "\"IP2\"=\"10.0.0.2\"\n";

}  // namespace apptest
