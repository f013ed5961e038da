// The numeric fields: what the validator accepts while the user types, and how field texts become
// the device's integer units, in the C locale whatever the user's locale is.
#include <gtest/gtest.h>

#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QtTest/QTest>

#include <cmath>
#include <limits>
#include <memory>

#include "appcommon/numeric_input.h"
#include "support/comma_locale.h"

namespace {

using kyapp::MyDoubleValidator;

struct ValidatorCase {
    double bottom;
    double top;
    const char* input;
    QValidator::State expected;
};

const ValidatorCase kValidatorCases[] = {
    {1, 2000, "", QValidator::Intermediate},
    {1, 2000, "-", QValidator::Intermediate},
    {1, 2000, "0", QValidator::Invalid},  // below the bottom: refused, not intermediate
    {1, 2000, "1", QValidator::Acceptable},
    {1, 2000, "1.", QValidator::Acceptable},
    {1, 2000, "1999.999", QValidator::Acceptable},
    {1, 2000, "1999.9995", QValidator::Invalid},  // a fourth decimal
    {1, 2000, "2000", QValidator::Acceptable},
    {1, 2000, "2000.1", QValidator::Invalid},
    {1, 2000, "1,5", QValidator::Invalid},    // the point is the only decimal separator
    {1, 2000, "1,000", QValidator::Invalid},  // and there are no group separators
    {1, 2000, "abc", QValidator::Invalid},
    {1, 2000, "nan", QValidator::Invalid},
    {1, 2000, "inf", QValidator::Invalid},
    {100, 5000, "2", QValidator::Invalid},  // the first digit of 2500 is below a bottom of 100
    {100, 5000, "2500", QValidator::Acceptable},
    {0.001, 1000000, "0.001", QValidator::Acceptable},
    {0.001, 1000000, "0.0005", QValidator::Invalid},
};

void ExpectCases() {
    for (const auto& c : kValidatorCases) {
        MyDoubleValidator validator(c.bottom, c.top, 3, nullptr);
        QString input = QString::fromLatin1(c.input);
        int position = input.size();
        EXPECT_EQ(validator.validate(input, position), c.expected)
            << "\"" << c.input << "\" in " << c.bottom << ".." << c.top;
    }
}

TEST(NumericInput, ValidatorAcceptsNumbersInRangeWithAtMostItsDecimals) {
    ExpectCases();
}

// Keeping numbers below the bottom that more digits can still bring into range: everything else
// is judged as before.
TEST(NumericInput, ValidatorCanKeepTheBeginningOfANumberBelowItsBottom) {
    const ValidatorCase cases[] = {
        {0.001, 4000000, "0", QValidator::Intermediate},  // on the way to "0.6"
        {0.001, 4000000, "0.", QValidator::Intermediate},
        {0.001, 4000000, ".", QValidator::Intermediate},
        {0.001, 4000000, "0.00", QValidator::Intermediate},
        {0.001, 4000000, "00", QValidator::Intermediate},
        {0.001, 4000000, "0.000", QValidator::Intermediate},  // kept as typed, refused when taken
        {0.001, 4000000, "0.0005", QValidator::Invalid},
        {0.001, 4000000, "0.6", QValidator::Acceptable},
        {0.001, 4000000, ".6", QValidator::Acceptable},
        {0.001, 4000000, "4000000.1", QValidator::Invalid},
        {0.001, 4000000, "0x", QValidator::Invalid},
        {0.001, 4000000, "1,5", QValidator::Invalid},
        {0.001, 4000000, "-1", QValidator::Invalid},
        {0.001, 4000000, "1e3", QValidator::Acceptable},  // as the plain validator reads it
        {0.001, 4000000, "0e", QValidator::Invalid},
        {100, 5000, "2", QValidator::Intermediate},  // 2500 begins with it
        {100, 150, "16", QValidator::Intermediate},
        {100, 5000, "99.", QValidator::Intermediate},  // refusing the point would make 995 of 99.5
        {100, 5000, "99.5", QValidator::Intermediate},
        {100, 5000, "99.5555", QValidator::Invalid},  // more decimals than the field keeps
        {100, 150, "151", QValidator::Invalid},       // above the top: the keystroke is refused
        {1, 2000, "0.9", QValidator::Intermediate},
        {1, 2000, "0..", QValidator::Invalid},
    };
    for (const auto& c : cases) {
        MyDoubleValidator validator(c.bottom, c.top, 3, nullptr,
                                    MyDoubleValidator::BelowBottom::Intermediate);
        QString input = QString::fromLatin1(c.input);
        int position = input.size();
        EXPECT_EQ(validator.validate(input, position), c.expected)
            << "\"" << c.input << "\" in " << c.bottom << ".." << c.top;
    }
}

// A program started by a user whose locale writes "1,5" (a Qt program takes it as its default).
class DecimalCommaLocale : public ::testing::Test {
protected:
    DecimalCommaLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~DecimalCommaLocale() override { QLocale::setDefault(QLocale::c()); }

    // A comma typed into a decimal field is the locale's decimal mark: the field takes it as the
    // point it holds, never drops it ("0,5" became "05", which is 5); the point works as well.
    static void ExpectTheCommaTakenAsThePoint() {
        const struct {
            const char* typed;
            const char* shown;
        } typed[] = {
            {"0,5", "0.5"},      {"0.5", "0.5"},  {"1999,999", "1999.999"},
            {",25", ".25"},      {"1,5,", "1.5"},  // a second decimal mark is refused, as a second point
            {"0,0005", "0.000"},                   // a fourth decimal is refused
        };
        for (const auto& t : typed) {
            QLineEdit field;
            field.setValidator(
                new MyDoubleValidator(0.001, 2000, 3, &field, MyDoubleValidator::BelowBottom::Intermediate));
            QTest::keyClicks(&field, QString::fromLatin1(t.typed));
            EXPECT_EQ(field.text(), t.shown) << t.typed;
        }
        MyDoubleValidator validator(1, 2000, 3, nullptr);
        QString pasted = QStringLiteral("12,5");
        int position = 0;
        EXPECT_EQ(validator.validate(pasted, position), QValidator::Acceptable);
        EXPECT_EQ(pasted, "12.5");
        EXPECT_EQ(kyapp::NumberOrZero(pasted), 12.5);

        // Integers take no decimal mark, nor group separators; what is formatted keeps the point.
        std::unique_ptr<QIntValidator> integers(kyapp::MakeIntValidator(0, 65535, nullptr));
        for (const char* grouped : {"1.000", "1,000"}) {
            QString input = QString::fromLatin1(grouped);
            EXPECT_EQ(integers->validate(input, position), QValidator::Invalid) << grouped;
        }
        EXPECT_EQ(kyapp::FormatGeneral(0.298), "0.298");
    }
};

TEST_F(DecimalCommaLocale, ACommaTypedIsTheDecimalMarkAndFieldsKeepThePoint) {
    ASSERT_EQ(QLocale().toString(1.5), "1,5") << "the locale is in effect";
    EXPECT_TRUE(kyapp::LocaleHasDecimalComma());
    ExpectTheCommaTakenAsThePoint();
}

// The same where the C library's numeric locale writes the comma, as a Qt program's does when its
// user's environment says so.
TEST_F(DecimalCommaLocale, TheCLibrarysLocaleCountsToo) {
    QLocale::setDefault(QLocale::c());
    EXPECT_FALSE(kyapp::LocaleHasDecimalComma());
    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    EXPECT_TRUE(kyapp::LocaleHasDecimalComma());
    ExpectTheCommaTakenAsThePoint();
}

TEST(NumericInput, TextsThatAreNotNumbersCountAsZero) {
    for (const char* text : {"", "-", "abc", "nan", "inf", "1e999"}) {
        double value = -1;
        EXPECT_FALSE(kyapp::ParseNumber(text, &value)) << text;
        EXPECT_EQ(value, 0) << text;
    }
    EXPECT_EQ(kyapp::UnsignedOrZero(""), 0u);
    EXPECT_EQ(kyapp::UnsignedOrZero("-1"), 0u);
    EXPECT_EQ(kyapp::UnsignedOrZero("70000", 65535), 65535u);
    EXPECT_EQ(kyapp::UnsignedOrZero("4294967295"), 4294967295u);
    EXPECT_EQ(kyapp::UnsignedOrZero("4294967296"), 4294967295u);
}

TEST(NumericInput, UnitsAreRoundedToNearestAndHeldInRange) {
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    const struct {
        double value;
        double factor;
        int64_t lo;
        int64_t hi;
        int64_t expected;
    } cases[] = {
        {1.001, 1000, kMin, kMax, 1001},             // truncating would give 1000
        {(0.3 + 0.6) * 0.5, 1000, kMin, kMax, 450},  // just below 450 in double arithmetic
        {250, 1000, kMin, kMax, 250000},
        {2000, 1000000, kMin, kMax, 2000000000},
        {3000, 1000000, kMin, kMax, kMax},
        {-1, 1000, 0, 4294967295, 0},
        {4000000, 1000, 0, 4294967295, 4000000000},
        {1e300, 1000, kMin, kMax, kMax},
        {-1e300, 1000, kMin, kMax, kMin},
        {std::nan(""), 1000, kMin, kMax, 0},
        {std::nan(""), 1000, 10, 20, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyapp::ToUnits(c.value, c.factor, c.lo, c.hi), c.expected) << c.value << " x " << c.factor;
}

}  // namespace
