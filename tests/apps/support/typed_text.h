// Typing into a line edit as a user does, so that the edit's validator and its handlers see it.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>

// Types over the whole text of the edit; the empty text deletes it.
inline void TypeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
