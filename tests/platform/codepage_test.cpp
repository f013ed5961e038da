/*
 * Checks the UTF-8 and UTF-16 conversions: text survives a round trip, each malformed UTF-8
 * sequence turns into U+FFFD replacement characters, a lone UTF-16 surrogate becomes the UTF-8
 * replacement sequence, and a byte prefix is cut back to whole characters.
 */
#include <gtest/gtest.h>

#include "os/codepage.h"

namespace {

TEST(Codepage, RoundTripsUtf8ThroughUtf16) {
    const std::string samples[] = {"", "COM7", "Grüße, µA", "日本語", "\xF0\x9F\x94\x8B battery"};
    // Streaming the sample into the failure message shows which input broke the round trip.
    for (const auto& s : samples)
        EXPECT_EQ(os::Utf16ToUtf8(os::Utf8ToUtf16(s)), s) << s;
    EXPECT_EQ(os::Utf8ToUtf16("\xF0\x9F\x94\x8B").size(), 2u);  // a surrogate pair
}

TEST(Codepage, MalformedInputBecomesReplacementCharacter) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong slash
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"x\xE2\x82", u"x\uFFFD\uFFFD"},          // cut at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::Utf8ToUtf16(c.in), c.out);
    // A lone high surrogate followed by 'b', passed through the pointer-and-count form of
    // Utf16ToUtf8.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_EQ(os::Utf16ToUtf8(lone, 3),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Codepage, PrefixNeverSplitsACharacter) {
    const std::string text =
        "ab\xC3\xBC"
        "c";  // a b ü c
    EXPECT_EQ(os::Utf8PrefixLength(text.data(), text.size(), 10), 5u);
    // The text is 5 bytes with ü in bytes 2 and 3, so a limit of 4 ends exactly after ü, while a
    // limit of 3 would split it and falls back to 2.
    EXPECT_EQ(os::Utf8PrefixLength(text.data(), text.size(), 4), 4u);
    EXPECT_EQ(os::Utf8PrefixLength(text.data(), text.size(), 3), 2u);
    EXPECT_EQ(os::Utf8PrefixLength(text.data(), text.size(), 0), 0u);
}

}  // namespace
