// The numeric edit: exact values set by code, typed values read back, limits at focus-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>

#include "support/comma_locale.h"
#include "vcl/testing.h"

namespace {

using namespace vcl;
using namespace vcl::testing;

class EditNumTest : public VclTest {
protected:
    EditNumTest() : form(new TForm(Application)) {
        edit = New<TrEditNum>(form, form, QStringLiteral("LowEdit"));
        other = New<TEdit>(form, form, QStringLiteral("Other"));
        other->SetTop(40);
        form->Show();
    }
    TForm* form;
    TrEditNum* edit;
    TEdit* other;
};

TEST_F(EditNumTest, ValuesSetByCodeStayExactAndShowAsTheyAre) {
    struct Case {
        TrEditNumKind kind;
        long double value;
        const char* text;
    };
    const Case cases[] = {
        {enFloat, 1.0015L, "1.0015"},
        {enFloat, 0.001L, "0.001"},
        {enFloat, 123.4567L, "123.4567"},
        {enInteger, 250, "250"},
        {enInteger, 2.5L, "3"},
        {enInteger, 70000, "70000"},  // outside the limits: code values are never clamped
    };
    edit->SetMinValue(100);
    edit->SetMaxValue(500);
    for (const Case& c : cases) {
        edit->SetKind(c.kind);
        edit->SetValue(c.value);
        EXPECT_EQ(edit->Value(), c.value) << c.text;
        EXPECT_EQ(edit->Text(), c.text);
    }
}

TEST_F(EditNumTest, TypedValuesAreReadInTheCLocaleAndClampedWhenLeaving) {
    struct Case {
        TrEditNumKind kind;
        long double min;
        long double max;
        const char* typed;
        const char* shown;
        long double value;
    };
    const Case cases[] = {
        {enFloat, 0, 0, "1.0015", "1.0015", 1.0015L},
        {enFloat, 0, 0, "1,5", "15", 15},  // no comma or group separators
        {enInteger, 0, 0, "12.7", "127", 127},
        {enInteger, 0, 0, "-3", "-3", -3},
        {enInteger, 100, 500, "-3", "100", 100},  // below the minimum at focus-out
        {enInteger, 100, 500, "9999", "500", 500},
        {enInteger, 100, 500, "abc", "500", 500},  // letters are refused: the text stays
    };
    int changes = 0;
    edit->OnChange = [&](TObject*) { ++changes; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit->SetKind(c.kind);
        edit->SetMinValue(c.min);
        edit->SetMaxValue(c.max);
        Type(edit, QString::fromLatin1(c.typed));
        other->SetFocus();
        QApplication::processEvents();
        EXPECT_EQ(edit->Text(), c.shown);
        EXPECT_EQ(edit->Value(), c.value);
    }
    EXPECT_GT(changes, 0);
    edit->SetText(QStringLiteral("anything"));  // code may set any text
    EXPECT_EQ(edit->Text(), "anything");
}

// A user whose locale writes "0,5": the comma typed (or pasted) is the decimal mark, taken as the
// point the edit holds and shows, never dropped (which read "0,5" as 5); the point works as well.
// Both ways a program meets that locale: the C library's, which a Qt program takes from the user's
// environment at start-up, and Qt's default locale.
class EditNumCommaTest : public EditNumTest {
protected:
    void ExpectTheCommaTakenAsThePoint() {
        struct Case {
            TrEditNumKind kind;
            const char* typed;
            const char* shown;
            long double value;
        };
        const Case cases[] = {
            {enFloat, "0,5", "0.5", 0.5L},    {enFloat, "1,0015", "1.0015", 1.0015L},
            {enFloat, "0.25", "0.25", 0.25L}, {enFloat, ",5", ".5", 0.5L},
            {enFloat, "1,5,", "1.5", 1.5L},   // a second decimal mark is refused, as a second point
            {enInteger, "12,7", "127", 127},  // an integer takes no decimal mark
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            edit->SetKind(c.kind);
            Type(edit, QString::fromLatin1(c.typed));
            EXPECT_EQ(edit->Text(), c.shown);
            EXPECT_TRUE(edit->HoldsNumber());
            EXPECT_EQ(edit->Value(), c.value);
        }
        edit->SetKind(enFloat);
        edit->SetValue(2.5L);
        EXPECT_EQ(edit->Text(), "2.5");  // what code shows keeps the point
    }
};

TEST_F(EditNumCommaTest, WhereTheLocaleWritesADecimalCommaATypedCommaIsThePoint) {
    // Elsewhere the comma is no decimal mark: refused, as before.
    edit->SetKind(enFloat);
    Type(edit, QStringLiteral("0,5"));
    EXPECT_EQ(edit->Text(), "05");

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ExpectTheCommaTakenAsThePoint();
    QLocale::setDefault(QLocale::c());

    CommaLocale comma;
    KY_NEED_COMMA_LOCALE(comma);
    ExpectTheCommaTakenAsThePoint();
}

// A click elsewhere takes the focus as a real one does: the typed value is clamped before the
// clicked control's handler runs.
TEST_F(EditNumTest, AClickElsewhereClampsTheTypedValueFirst) {
    auto* button = New<TButton>(form, form, QStringLiteral("Button"));
    button->SetTop(80);
    auto* box = New<TCheckBox>(form, form, QStringLiteral("Box"));
    box->SetTop(120);
    long double seen = 0;
    button->OnClick = [&](TObject*) { seen = edit->Value(); };
    box->OnClick = [&](TObject*) { seen = edit->Value(); };
    edit->SetMinValue(100);
    edit->SetMaxValue(500);
    for (TControl* target : std::initializer_list<TControl*>{button, box, other}) {
        SCOPED_TRACE(target->Name().toStdString());
        seen = 0;
        Type(edit, QStringLiteral("9999"));
        Click(target);
        EXPECT_TRUE(static_cast<TWinControl*>(target)->Focused());
        EXPECT_EQ(edit->Text(), "500");
        if (target != other) {
            EXPECT_EQ(seen, 500);
        }
    }
    // An empty field is left empty: there is nothing to clamp.
    Type(edit, QStringLiteral("1"));
    PressKey(form, Qt::Key_Backspace);
    Click(button);
    EXPECT_EQ(edit->Text(), "");
    EXPECT_FALSE(edit->HoldsNumber());
    EXPECT_EQ(seen, 0);
}

}  // namespace
