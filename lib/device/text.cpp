/*
 * Converts between UTF-8 and UTF-16 through the os layer and formats printf-style text. The unit
 * formatters all write through Emit, which switches to the C locale and cuts the text to the
 * caller's buffer. Each formatter picks the unit from the value's size before formatting.
 */
#include "device/text.h"

#include <cstdio>
#include <vector>

#include "device/c_locale.h"
#include "os/codepage.h"

std::u16string WidenString(const std::string& text) {
    // Empty input returns at once, without calling the converter.
    if (text.empty())
        return std::u16string();
    return os::Utf8ToUtf16(text);
}

std::string NarrowString(const char16_t* text, size_t count) {
    // A null pointer or a count of 0 gives empty text.
    if (!text || count == 0)
        return std::string();
    return os::Utf16ToUtf8(text, count);
}

std::string NarrowString(const std::u16string& text) {
    return NarrowString(text.data(), text.size());
}

std::string FormatStringV(const char* format, va_list args) {
    if (!format)
        return std::string();
    // vsnprintf reports the length it needs; measure first, then format into a string of that size.
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0)
        return std::string();  // empty result, or an encoding error
    // One extra byte is needed because vsnprintf counts its terminating zero in the size it is
    // given.
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    va_list write;
    va_copy(write, args);
    const int written = std::vsnprintf(&out[0], out.size(), format, write);
    va_end(write);
    // Drops that extra byte; a second pass that fails or reports more than the first measured
    // gives empty text.
    out.resize(written > 0 && written <= needed ? static_cast<size_t>(written) : 0);
    return out;
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatStringV(format, args);
    va_end(args);
    return out;
}

namespace {

char* Emit(char* buffer, size_t size, const char* format, ...) KY_PRINTF(3, 4);

char* Emit(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0)
        return buffer;
    // Cleared first so the buffer reads empty if vsnprintf writes nothing.
    buffer[0] = '\0';
    const ScopedCLocale point;  // unit texts keep the decimal point in every locale
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);  // cuts to size and terminates
    va_end(args);
    return buffer;
}

}  // namespace

char* FormatVoltage(double volts, char* buffer, size_t size) {
    return Emit(buffer, size, "%.3f V", volts);
}

char* FormatCurrent(double x, char* buffer, size_t size) {
    // The unit is chosen by magnitude, so -2500 gives "-2.500 mA", the same unit as 2500.
    const double m = x < 0 ? -x : x;
    // Below one microampere the value is shown as whole nanoamperes: 0.25 gives "250 nA".
    if (m < 1)
        return Emit(buffer, size, "%.0f nA", x * 1000);
    if (m < 1000)
        return Emit(buffer, size, "%.3f uA", x);
    if (m < 1000000)
        return Emit(buffer, size, "%.3f mA", x / 1000);
    return Emit(buffer, size, "%.3f A", x / 1000000);
}

char* FormatCharge(double x, char* buffer, size_t size) {
    // The unit is chosen by the value itself: 0.5 gives "500 nA*sec", 2500 gives "2.500 mA*sec".
    if (x < 1)
        return Emit(buffer, size, "%.0f nA*sec", x * 1000);
    if (x < 1000)
        return Emit(buffer, size, "%.3f uA*sec", x);
    if (x < 1000000)
        return Emit(buffer, size, "%.3f mA*sec", x / 1000);
    return Emit(buffer, size, "%.3f A*sec", x / 1000000);
}

char* FormatTime(int32_t x, char* buffer, size_t size) {
    // Below a millisecond the value is an integer count: 999 gives "999 usec" and 1500 gives
    // "1.500 msec".
    if (x < 1000)
        return Emit(buffer, size, "%i usec", x);
    if (x < 1000000)
        return Emit(buffer, size, "%.3f msec", x / 1000.0);
    return Emit(buffer, size, "%.3f sec", x / 1000000.0);
}

char* FormatTenths(uint32_t tenths, char* buffer, size_t size) {
    return Emit(buffer, size, "%u.%u", tenths / 10, tenths % 10);
}

char* FormatElapsedTime(int32_t x, char* buffer, size_t size) {
    if (x < 60)
        return Emit(buffer, size, "%i sec", x);
    // Hours are taken within the day, so the days branch shows only the remainder: 90061 gives "1
    // days 1:01:01", and 3725 gives "1:02:05".
    const int32_t hours = (x % 86400) / 3600;
    const int32_t minutes = (x % 3600) / 60;
    const int32_t seconds = x % 60;
    if (x < 86400)
        return Emit(buffer, size, "%i:%02d:%02d", hours, minutes, seconds);
    return Emit(buffer, size, "%i days %i:%02d:%02d", x / 86400, hours, minutes, seconds);
}
