#include "appcommon/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdio>

#include "appcommon/termination.h"

namespace kyapp {
namespace {

constexpr QChar kBreak(0x200B);  // zero width space: a place where a line may break

// A message box wraps its text at blanks only, so a path longer than a line ran off its right
// edge. Each word wider than `widest` pixels gets places to break: after each folder separator, and
// between any two characters of a piece that is still too wide. Words that fit stay as they are.
QString Breakable(const QString& text, const QFontMetrics& metrics, int widest) {
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString out;
    int done = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(done, match.capturedStart() - done);
        done = match.capturedEnd();
        const QString w = match.captured();
        if (metrics.horizontalAdvance(w) <= widest) {
            out += w;
            continue;
        }
        int start = 0;
        while (start < w.size()) {
            int end = start;
            while (end < w.size() && w[end] != QLatin1Char('/') && w[end] != QLatin1Char('\\'))
                ++end;
            end = std::min(end + 1, int(w.size()));  // with its separator
            const QString piece = w.mid(start, end - start);
            if (start > 0)
                out += kBreak;
            if (metrics.horizontalAdvance(piece) <= widest) {
                out += piece;
            } else {
                QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
                int from = 0;
                for (int at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
                    if (from > 0)
                        out += kBreak;
                    out += piece.mid(from, at - from);
                    from = at;
                }
            }
            start = end;
        }
    }
    return out + text.mid(done);
}

// The real dialogs. Texts are shown as plain text: they may carry device or exception text.
class RealDialogs : public DialogHook {
public:
    QMessageBox::StandardButton Message(const MessageRequest& request) override {
        QMessageBox box(request.icon, request.title, QString(), request.buttons, request.parent);
        box.setTextFormat(Qt::PlainText);
        // The box is at least as wide as half the screen or 500 pixels, whichever is less; a piece
        // of half that always fits one line of its text.
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const int narrowest = std::min(screen ? screen->availableGeometry().width() / 2 : 500, 500);
        box.setText(Breakable(request.text, box.fontMetrics(), narrowest / 2));
        if (request.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(request.defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QString File(const FileRequest& request) override {
        switch (request.kind) {
            case FileDialogKind::Open:
                return QFileDialog::getOpenFileName(request.parent, request.caption, request.directory,
                                                    request.filter);
            case FileDialogKind::Save: {
                QFileDialog dialog(request.parent, request.caption, request.directory, request.filter);
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setDefaultSuffix(DefaultSuffix(request.filter));
                if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                    return QString();
                return dialog.selectedFiles().constFirst();
            }
            case FileDialogKind::Folder:
                return QFileDialog::getExistingDirectory(request.parent, request.caption, request.directory,
                                                         QFileDialog::ShowDirsOnly);
        }
        return QString();
    }
};

RealDialogs g_realDialogs;
DialogHook* g_hook = &g_realDialogs;
bool g_unattended = false;
int g_open = 0;  // boxes and file dialogs asked for and not answered yet

// Counts a box or file dialog as open while the hook has it.
struct OpenDialog {
    OpenDialog() { ++g_open; }
    ~OpenDialog() { --g_open; }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
};

// What a box answers while nobody is there: the answer that keeps what the user has.
QMessageBox::StandardButton UnattendedAnswer(QMessageBox::StandardButtons buttons) {
    for (QMessageBox::StandardButton b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
        if (buttons & b)
            return b;
    for (uint b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1)
        if (buttons & b)
            return QMessageBox::StandardButton(b);
    return QMessageBox::NoButton;
}

QString AskFile(FileDialogKind kind, QWidget* parent, const QString& caption, const QString& directory,
                const QString& filter) {
    if (g_unattended)
        return QString();
    FileRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    const OpenDialog open;
    return g_hook->File(request);
}

}  // namespace

void SetUnattended(bool unattended) {
    g_unattended = unattended;
    if (!unattended)
        return;
    // The boxes and dialogs open now (each with its own event loop on the stack) return as they
    // would have.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            QAbstractButton* button = box->button(UnattendedAnswer(box->standardButtons()));
            if (button)
                button->click();
            else
                box->reject();
        } else if (auto* files = qobject_cast<QFileDialog*>(widget)) {
            files->reject();
        }
    }
}

bool IsUnattended() {
    return g_unattended;
}

DialogHook* SetDialogHook(DialogHook* hook) {
    DialogHook* previous = g_hook;
    g_hook = hook ? hook : &g_realDialogs;
    return previous == &g_realDialogs ? nullptr : previous;
}

DialogHook* CurrentDialogHook() {
    return g_hook == &g_realDialogs ? nullptr : g_hook;
}

QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton, QWidget* parent) {
    if (g_unattended) {
        fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
        return UnattendedAnswer(buttons);
    }
    MessageRequest request;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.parent = parent;
    const OpenDialog open;
    return g_hook->Message(request);
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter) {
    return AskFile(FileDialogKind::Open, parent, caption, directory, filter);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter) {
    const QString path = AskFile(FileDialogKind::Save, parent, caption, directory, filter);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString suffix = DefaultSuffix(filter);
    if (name.isEmpty() || name.contains(QLatin1Char('.')) || suffix.isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString DefaultSuffix(const QString& filter) {
    static const QRegularExpression plain(QStringLiteral("^\\*\\.([A-Za-z0-9_]+)$"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& nameFilter : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        // The patterns stand between the parentheses, or make up the whole filter.
        QString patterns = nameFilter;
        const int open = nameFilter.lastIndexOf(QLatin1Char('('));
        const int close = nameFilter.lastIndexOf(QLatin1Char(')'));
        if (open >= 0 && close > open)
            patterns = nameFilter.mid(open + 1, close - open - 1);
        for (const QString& pattern : patterns.split(space, Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = plain.match(pattern);
            if (match.hasMatch())
                return match.captured(1);
        }
    }
    return QString();
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& directory) {
    return AskFile(FileDialogKind::Folder, parent, caption, directory, QString());
}

bool DialogOpen() {
    return g_open > 0 || QApplication::activeModalWidget() != nullptr;
}

}  // namespace kyapp
