// Text conversion, printf-style formatting and the unit formatters.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/printf_format.h"

// Narrow text is UTF-8 (the programs' code page); wide text is UTF-16.
std::u16string WidenString(const std::string& text);
std::string NarrowString(const char16_t* text, size_t count);
std::string NarrowString(const std::u16string& text);

// printf-style formatting into a string of any length.
std::string FormatString(const char* format, ...) KY_PRINTF(1, 2);
std::string FormatStringV(const char* format, va_list args) KY_PRINTF(1, 0);

// Unit formatters: each empties the buffer, formats into it cut to size (always terminated when
// size > 0) and returns it. The decimal separator is a point whatever the locale.
char* FormatVoltage(double volts, char* buffer, size_t size);
char* FormatCurrent(double microamperes, char* buffer, size_t size);
char* FormatCharge(double microampereSeconds, char* buffer, size_t size);
char* FormatTime(int32_t microseconds, char* buffer, size_t size);
char* FormatElapsedTime(int32_t seconds, char* buffer, size_t size);
// A record's time, kept in tenths of a second, as seconds with the tenth ("%u.%u", no unit):
// 1234 gives "123.4", 1000000000 "100000000.0". Exact at any magnitude.
char* FormatTenths(uint32_t tenths, char* buffer, size_t size);
