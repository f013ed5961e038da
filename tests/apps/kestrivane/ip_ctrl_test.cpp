// The address editor: where the keyboard focus goes while a user types or pastes an address, and
// what the four fields hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "ip_ctrl.h"

namespace {

using kestrivane::IPCtrl;

class IpCtrlTest : public ::testing::Test {
protected:
    IpCtrlTest() {
        host.show();
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host, 30000));
        Field(0)->setFocus();
    }

    QLineEdit* Field(int i) const { return ctrl->Octet(i); }
    int FocusedField() const {
        for (int i = 0; i < 4; ++i)
            if (QApplication::focusWidget() == Field(i))
                return i;
        return -1;
    }
    // A key into the field that has the focus, as a user types, and what follows it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QApplication::processEvents();
    }
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k)
            Key(*k == '.' ? Qt::Key_Period : *k == ',' ? Qt::Key_Comma : Qt::Key(Qt::Key_0 + (*k - '0')));
    }
    QString Texts() const {
        return QStringList({Field(0)->text(), Field(1)->text(), Field(2)->text(), Field(3)->text()})
            .join('|');
    }

    QWidget host;
    IPCtrl* ctrl = new IPCtrl(&host);
};

TEST_F(IpCtrlTest, AThirdDigitOrAPointMovesOnAndSelectsTheNextField) {
    Field(1)->setText("5");
    Type("19");
    EXPECT_EQ(FocusedField(), 0);
    Type("2");
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(Field(1)->selectedText(), "5");
    Type("16");
    EXPECT_EQ(FocusedField(), 1);
    Type(",");
    EXPECT_EQ(FocusedField(), 2);
    Type("1.");
    EXPECT_EQ(FocusedField(), 3);
    Type("20");
    EXPECT_EQ(Texts(), "192|16|1|20");
    Type(".");  // nothing after the fourth field
    EXPECT_EQ(FocusedField(), 3);
    EXPECT_EQ(Texts(), "192|16|1|20");
    unsigned char address[4];
    ctrl->GetAddress(address);
    EXPECT_EQ(QString("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]),
              "192.16.1.20");
}

// A point typed right after a field moved on by itself (a third digit, a 0) stands for that move:
// typing an address over the one shown gives that address, never one with a field skipped.
TEST_F(IpCtrlTest, APointRightAfterAMoveOfItsOwnIsThatMove) {
    const struct {
        const char* typed;
        const char* over;
        const char* shown;
    } cases[] = {
        {"10.0.0.5", "192|168|1|20", "10|0|0|5"},
        {"172.16.254.1", "192|168|1|20", "172|16|254|1"},
        {"10.0.0.5", "|||", "10|0|0|5"},
        {"255,0,0,0", "255|255|255|0", "255|0|0|0"},
        {"192168120", "|||", "192|168|120|"},  // no points at all
        {"0..5", "|||", "0||5|"},              // a second point moves on as usual
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QStringList over = QString::fromLatin1(c.over).split('|');
        for (int i = 0; i < 4; ++i)
            Field(i)->setText(over[i]);
        Field(0)->setFocus();
        Field(0)->selectAll();
        Type(c.typed);
        EXPECT_EQ(Texts(), c.shown);
    }
}

// Only a key that changed a field can complete it: Ctrl, Ctrl+A, End or Shift in a full field
// leave the focus where it is.
TEST_F(IpCtrlTest, KeysThatChangeNothingDoNotMoveOn) {
    const unsigned char address[4] = {192, 168, 1, 20};
    ctrl->SetAddress(address);
    Field(0)->setFocus();
    Field(0)->setCursorPosition(3);
    Key(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(FocusedField(), 0);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(FocusedField(), 0);
    EXPECT_EQ(Field(0)->selectedText(), "192");
    Key(Qt::Key_End);
    Key(Qt::Key_Shift, Qt::ShiftModifier);
    Type("7");  // a fourth digit is refused, and stays where it was typed
    EXPECT_EQ(FocusedField(), 0);
    EXPECT_EQ(Texts(), "192|168|1|20");
    Type(".");
    EXPECT_EQ(FocusedField(), 1);
}

TEST_F(IpCtrlTest, ZeroFillsAnEmptyFieldAndOutOfRangeDigitsAreRefused) {
    Type("0");
    EXPECT_EQ(Field(0)->text(), "0");  // the keystroke itself would make "00" and is refused
    EXPECT_EQ(FocusedField(), 1);
    Type("25");
    Type("6");  // "256" is refused; the focus stays
    EXPECT_EQ(Field(1)->text(), "25");
    EXPECT_EQ(FocusedField(), 1);
    Type("0");  // "250"
    EXPECT_EQ(FocusedField(), 2);
    EXPECT_EQ(Texts(), "0|250||");
}

TEST_F(IpCtrlTest, BackspaceLeftAndRightAtTheEdgesMoveBetweenFields) {
    const unsigned char address[4] = {10, 0, 0, 1};
    ctrl->SetAddress(address);
    EXPECT_EQ(Texts(), "10|0|0|1");

    Field(2)->setFocus();
    Field(2)->setCursorPosition(0);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(Field(1)->cursorPosition(), 1);
    EXPECT_FALSE(Field(1)->hasSelectedText());
    EXPECT_EQ(Texts(), "10|0|0|1");  // nothing before the third field's cursor to delete

    Field(1)->setCursorPosition(0);
    Key(Qt::Key_Left);
    EXPECT_EQ(FocusedField(), 0);
    EXPECT_EQ(Field(0)->cursorPosition(), 2);
    Key(Qt::Key_Right);  // at the end: on to the next field
    EXPECT_EQ(FocusedField(), 1);
    Field(1)->setCursorPosition(0);
    Key(Qt::Key_Right);  // within the text: the cursor moves, the focus stays
    EXPECT_EQ(FocusedField(), 1);
    Key(Qt::Key_Right);
    EXPECT_EQ(FocusedField(), 2);
    Field(0)->setFocus();
    Field(0)->setCursorPosition(0);
    Key(Qt::Key_Left);  // nothing before the first field
    EXPECT_EQ(FocusedField(), 0);

    ctrl->ClearAddress();
    EXPECT_EQ(Texts(), "|||");
    unsigned char read[4] = {9, 9, 9, 9};
    ctrl->GetAddress(read);
    EXPECT_EQ(read[0] + read[1] + read[2] + read[3], 0);  // empty fields are 0
}

TEST_F(IpCtrlTest, PastingAnOctetActsLikeTypingItAndAnythingElseIsRefused) {
    QApplication::clipboard()->setText("1.2.3.4");
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Field(0)->text(), "");
    QApplication::clipboard()->setText("300");
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Field(0)->text(), "");
    QApplication::clipboard()->setText("192");
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Field(0)->text(), "192");
    EXPECT_EQ(FocusedField(), 1);
    QApplication::clipboard()->setText("16");
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Field(1)->text(), "16");
    EXPECT_EQ(FocusedField(), 1);
}

}  // namespace
