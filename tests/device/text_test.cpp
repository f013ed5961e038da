/*
 * Checks the formatters that write a current, charge, time, elapsed time, voltage or tenths value
 * into a caller's buffer, with the unit picked from the value's size. It also checks FormatString
 * and the conversions between narrow and wide text. Each formatter takes a buffer and its size and
 * returns that buffer, so the table cases wrap them in lambdas run through Format. Separate tests
 * pin the decimal point under a comma locale and cut the text to every buffer size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/text.h"
#include "support/comma_locale.h"

namespace {

using Formatter = std::function<char*(char*, size_t)>;

// Filling the buffer with '#' first makes any byte the formatter did not write show up in the
// returned string.
std::string Format(const Formatter& f) {
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    return f(buffer, sizeof buffer);
}

// Currents and charges come in uA and times in usec: 0.5 uA gives 500 nA, and 2500000 uA gives
// 2.500 A. 999.9996 is below 1000, so it stays in uA, and three decimals then round it to
// 1000.000. A negative charge stays in nA*sec even at -5000, while a negative current switches by
// size. 90061 s is 86400 + 3661, so 1 day 1:01:01. UINT32_MAX tenths prints whole.
TEST(UnitFormatters, ChooseUnitsAndFormats) {
    struct Case {
        Formatter f;
        const char* want;
    } cases[] = {
        {[](char* b, size_t n) { return FormatCurrent(0.5, b, n); }, "500 nA"},
        {[](char* b, size_t n) { return FormatCurrent(-2500, b, n); }, "-2.500 mA"},
        {[](char* b, size_t n) { return FormatCurrent(999.9996, b, n); }, "1000.000 uA"},
        {[](char* b, size_t n) { return FormatCurrent(-0.25, b, n); }, "-250 nA"},
        {[](char* b, size_t n) { return FormatCurrent(2500000, b, n); }, "2.500 A"},
        {[](char* b, size_t n) { return FormatCharge(-0.002, b, n); }, "-2 nA*sec"},
        {[](char* b, size_t n) { return FormatCharge(-5000, b, n); }, "-5000000 nA*sec"},
        {[](char* b, size_t n) { return FormatCharge(1000, b, n); }, "1.000 mA*sec"},
        {[](char* b, size_t n) { return FormatCharge(12.5, b, n); }, "12.500 uA*sec"},
        {[](char* b, size_t n) { return FormatCharge(1e6, b, n); }, "1.000 A*sec"},
        {[](char* b, size_t n) { return FormatTime(999, b, n); }, "999 usec"},
        {[](char* b, size_t n) { return FormatTime(1000, b, n); }, "1.000 msec"},
        {[](char* b, size_t n) { return FormatTime(1000000, b, n); }, "1.000 sec"},
        {[](char* b, size_t n) { return FormatTime(-5, b, n); }, "-5 usec"},
        {[](char* b, size_t n) { return FormatElapsedTime(59, b, n); }, "59 sec"},
        {[](char* b, size_t n) { return FormatElapsedTime(60, b, n); }, "0:01:00"},
        {[](char* b, size_t n) { return FormatElapsedTime(86399, b, n); }, "23:59:59"},
        {[](char* b, size_t n) { return FormatElapsedTime(90061, b, n); }, "1 days 1:01:01"},
        {[](char* b, size_t n) { return FormatVoltage(3.3, b, n); }, "3.300 V"},
        {[](char* b, size_t n) { return FormatTenths(0, b, n); }, "0.0"},
        {[](char* b, size_t n) { return FormatTenths(1234, b, n); }, "123.4"},
        {[](char* b, size_t n) { return FormatTenths(1000000000, b, n); }, "100000000.0"},
        {[](char* b, size_t n) { return FormatTenths(UINT32_MAX, b, n); }, "429496729.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.f), c.want);
}

// A Qt program takes the user's locale at start-up; the unit texts still read with a point.
TEST(UnitFormatters, KeepThePointInADecimalCommaLocale) {
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    // This assert shows the comma locale reaches FormatString. The checks after it show the unit
    // formatters still print a point.
    ASSERT_EQ(FormatString("%.1f", 2.5), "2,5") << "the locale is in effect";
    char b[64];
    EXPECT_STREQ(FormatCurrent(-2500, b, sizeof b), "-2.500 mA");
    EXPECT_STREQ(FormatCharge(12.5, b, sizeof b), "12.500 uA*sec");
    EXPECT_STREQ(FormatTime(1000, b, sizeof b), "1.000 msec");
    EXPECT_STREQ(FormatVoltage(3.3, b, sizeof b), "3.300 V");
    EXPECT_STREQ(FormatElapsedTime(90061, b, sizeof b), "1 days 1:01:01");
}

TEST(UnitFormatters, NeverWritePastTheBuffer) {
    // Every size from 0 up: the text is cut to size - 1 characters and terminated; the byte after
    // the buffer is never touched.
    const std::string full = "1 days 1:01:01";
    // Sizes run from 0 to two past the text length. At size 0 nothing is written, so buffer[0]
    // must still be '#'. Size 5 gives "1 da".
    for (size_t size = 0; size <= full.size() + 2; ++size) {
        char buffer[32];
        memset(buffer, '#', sizeof buffer);
        char* out = FormatElapsedTime(90061, buffer, size);
        EXPECT_EQ(out, buffer);
        EXPECT_EQ(buffer[size], '#') << size;
        if (size > 0) {
            EXPECT_EQ(std::string(buffer), full.substr(0, size - 1)) << size;
        }
    }
    // A null buffer of size 0 returns null.
    EXPECT_EQ(FormatCurrent(1, nullptr, 0), nullptr);
}

TEST(FormatString, FormatsTextOfAnyLength) {
    EXPECT_EQ(FormatString("%s", ""), "");
    EXPECT_EQ(FormatString("%i.%i", 2, 7), "2.7");
    const std::string big(100000, 'k');
    EXPECT_EQ(FormatString("<%s>", big.c_str()), "<" + big + ">");
    // Two 100000-character strings and a space make 200001 characters, which no fixed buffer
    // holds.
    EXPECT_EQ(FormatString("%s %s", big.c_str(), big.c_str()).size(), 200001u);
}

TEST(TextConversion, WidenAndNarrowAreInverse) {
    EXPECT_EQ(WidenString(""), u"");
    EXPECT_EQ(NarrowString(nullptr, 0), "");
    EXPECT_EQ(WidenString("Connections"), u"Connections");
    // The round trip keeps the two non-ASCII characters.
    EXPECT_EQ(NarrowString(WidenString("µA·s")), "µA·s");
}

}  // namespace
