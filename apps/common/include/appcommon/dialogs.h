// Message boxes and file dialogs of the 2.0 programs, through one replaceable hook.
//
// Windows never build a QMessageBox or call the QFileDialog functions themselves: they call the
// functions below, which hand the request to the installed hook. The default hook shows the real
// dialogs; tests install one of their own that records what was asked and answers it.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kyapp {

// A message box: icon, title, text and buttons. Message boxes carry no parent window unless a
// window asks with its own (the main window's exit question).
struct MessageRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
};

enum class FileDialogKind { Open, Save, Folder };

// A file dialog: an existing file to open, a file name to save to, or an existing folder.
struct FileRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QWidget* parent = nullptr;
    QString caption;
    QString directory;
    QString filter;  // empty for folders
};

class DialogHook {
public:
    virtual ~DialogHook() = default;
    // The button the user chose (QMessageBox::NoButton or Escape's button when closed otherwise).
    virtual QMessageBox::StandardButton Message(const MessageRequest& request) = 0;
    // The chosen path; empty when the user cancelled.
    virtual QString File(const FileRequest& request) = 0;
};

// Installs a hook (nullptr: the real dialogs again) and returns the one it replaces.
DialogHook* SetDialogHook(DialogHook* hook);
DialogHook* CurrentDialogHook();

QMessageBox::StandardButton ShowMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                        QWidget* parent = nullptr);

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter);
// A file name typed without an extension (no "." in the name) gets the filter's (DefaultSuffix),
// so the file is listed where the programs look for it; the real dialog adds it before it asks
// whether to replace an existing file.
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                        const QString& filter);
// The extension a save dialog gives: the first pattern "*.ext" with a plain extension in the
// filter ("Test Files (*.tst)" gives "tst"); empty when there is none ("All Files (*)").
QString DefaultSuffix(const QString& filter);
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& directory);

// A message box or file dialog asked for through the functions above is open (it runs the event
// loop until it is answered, whoever answers it), or a modal dialog is: what runs from the event
// loop meanwhile (a timer's periodic read) waits for it.
bool DialogOpen();

}  // namespace kyapp
