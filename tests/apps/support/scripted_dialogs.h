// A dialog hook for the program tests: records every message box and file dialog a window asks
// for and answers from scripts. Without a scripted answer a message box is closed with No, Cancel
// or OK (whichever it has, in that order) and a file dialog is cancelled.
#pragma once

#include <deque>
#include <ostream>
#include <vector>

#include <QStringList>

#include "appcommon/dialogs.h"

class ScriptedDialogs : public kyapp::DialogHook {
public:
    ScriptedDialogs() : m_previous(kyapp::SetDialogHook(this)) {}
    ~ScriptedDialogs() override { kyapp::SetDialogHook(m_previous); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    QMessageBox::StandardButton Message(const kyapp::MessageRequest& request) override {
        messages.push_back(request);
        if (!messageAnswers.empty()) {
            const QMessageBox::StandardButton answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        }
        for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
            if (request.buttons & b)
                return b;
        return QMessageBox::NoButton;
    }

    QString File(const kyapp::FileRequest& request) override {
        files.push_back(request);
        if (fileAnswers.empty())
            return QString();
        const QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    QStringList MessageTexts() const {
        QStringList texts;
        for (const auto& m : messages)
            texts << m.text;
        return texts;
    }
    void Clear() {
        messages.clear();
        files.clear();
    }

    std::vector<kyapp::MessageRequest> messages;
    std::vector<kyapp::FileRequest> files;
    std::deque<QMessageBox::StandardButton> messageAnswers;
    std::deque<QString> fileAnswers;

private:
    kyapp::DialogHook* m_previous;
};

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
