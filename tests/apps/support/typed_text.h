// Typing into a line edit as a user does, so that the edit's validator and its handlers see it.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWindow>

// Types over the whole text of the edit; the empty text deletes it.
inline void TypeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Types at the end of the edit's text as the window system delivers keys: to the top-level window
// the edit is in, which hands them to its focus widget.
inline void TypeThroughWindow(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->end(false);
    for (const QChar c : text)
        QTest::keyClick(edit->window()->windowHandle(), c.toLatin1());
}
