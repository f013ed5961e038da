// Strings and conversions of the look-alike's base.
#include <gtest/gtest.h>

#include "vcl/system.h"

namespace {

using namespace vcl;

TEST(StrToIntTest, AcceptsOnlyAnOptionallySignedDecimalInt32) {
    // Leading spaces and a plus sign are accepted, and both ends of the int32 range must parse.
    const std::pair<const char*, int> good[] = {
        {"0", 0},
        {"42", 42},
        {"  -17", -17},
        {"+8", 8},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : good)
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.first)), c.second) << c.first;
    // A fraction, hex, a trailing space, a bare or doubled sign, and values one past either int32
    // end must each throw.
    const char* bad[] = {"", " ", "1.5", "0x10", "12a", "1 ", "--1", "2147483648", "-2147483649", "+"};
    for (const char* text : bad) {
        try {
            StrToInt(QString::fromLatin1(text));
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            // For "12a" the message reads '12a' is not a valid integer value.
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

TEST(StringsTest, CodePageTextRoundTripsAndStringListsReportBadIndices) {
    const std::string ansi = "Prüfstand Ω 10 µA";
    EXPECT_EQ(ToAnsi(ToUnicode(ansi)), ansi);
    EXPECT_EQ(ToUnicode(ansi.c_str()), QString::fromUtf8(ansi.c_str()));
    EXPECT_EQ(ToUtf16(QStringLiteral("µ")), std::u16string(u"µ"));

    int changes = 0;
    // The two Adds and the Insert make three calls, and deleting a missing index makes none.
    TStringList list([&] { ++changes; });
    list.Add(QStringLiteral("USB"));
    list.Add(QStringLiteral("Serial"));
    list.Insert(0, QStringLiteral("Socket"));
    // Every entry, the last included, ends with CR LF.
    EXPECT_EQ(list.Text(), "Socket\r\nUSB\r\nSerial\r\n");
    // Matching ignores case. "USB" is at index 1 because the Insert at 0 moved it down.
    EXPECT_EQ(list.IndexOf(QStringLiteral("usb")), 1);
    list.Delete(7);  // a missing index: nothing
    EXPECT_EQ(list.Count(), 3);
    EXPECT_THROW(list.Strings(3), EListError);
    EXPECT_EQ(changes, 3);
}

}  // namespace
