#include "appcommon/dialogs.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace kyapp {
namespace {

// The real dialogs. Texts are shown as plain text: they may carry device or exception text.
class RealDialogs : public DialogHook {
public:
    QMessageBox::StandardButton Message(const MessageRequest& request) override {
        QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
        box.setTextFormat(Qt::PlainText);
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

QString AskFile(FileDialogKind kind, QWidget* parent, const QString& caption, const QString& directory,
                const QString& filter) {
    FileRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = caption;
    request.directory = directory;
    request.filter = filter;
    return g_hook->File(request);
}

}  // namespace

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
    MessageRequest request;
    request.icon = icon;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    request.parent = parent;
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

}  // namespace kyapp
