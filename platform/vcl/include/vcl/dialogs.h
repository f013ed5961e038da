// Message boxes, file dialogs and popup menus through one replaceable hook, and the file dialog
// components.
//
// Every box (Application->MessageBox, ShowMessage, the exception report), every file dialog and
// every popup menu asks the installed DialogHook. The default shows the real ones (texts as plain
// text, a non-native file dialog without an overwrite question); tests install their own to read
// what was asked and answer it.
#pragma once

#include <QString>

#include <optional>

#include "vcl/system.h"

namespace vcl {

class TMenuItem;
class TPopupMenu;

enum class FileDialogKind { Open, Save };

class DialogHook {
public:
    virtual ~DialogHook() = default;
    // flags: MB_OK or MB_OKCANCEL, maybe with MB_ICONERROR; the answer is IDOK or IDCANCEL.
    virtual int Message(const QString& caption, const QString& text, unsigned flags) = 0;
    // filter: "description|pattern" pairs as the component holds them. The chosen path, or none.
    virtual std::optional<QString> File(FileDialogKind kind, const QString& title, const QString& filter,
                                        const QString& defaultExt, const QString& fileName) = 0;
    // The item the user chose in the popup menu shown at a screen point, or null.
    virtual TMenuItem* Popup(TPopupMenu* menu, const TPoint& screenPoint) = 0;
};

// Installs a hook (null: the real dialogs again) and returns the one it replaces.
DialogHook* SetDialogHook(DialogHook* hook);
// What a box, a file dialog or a popup asks: the installed hook (while unattended, one that
// answers by itself), chosen when it is asked.
DialogHook* CurrentDialogHook();
// Whether a box, a file dialog or a popup menu is open now. Each runs an event loop of its own, in
// which timers tick and posted messages arrive: work that must wait until the user has answered
// (a refresh of what the window shows) asks this.
bool BoxOpen();

// While set (a program ending on a signal, with nobody there to answer), every box answers at
// once without being shown, Cancel when it offers it, else OK, its caption and text written to
// the standard error; file dialogs and popup menus are cancelled. Setting it also closes the
// boxes, file dialogs and popup menus open now, with those answers.
void SetUnattended(bool unattended);
bool IsUnattended();

// "Test Files (*.tst)|*.tst|All|*" as Qt name filters ("Test Files (*.tst);;All (*)"): each
// description with its patterns in brackets, once, also when the description already ends with
// them; a pattern list "*.a;*.b" becomes "*.a *.b".
QString ToNameFilters(const QString& filter);

// The open and save dialogs. Execute asks the hook; on a choice FileName holds the path (with
// DefaultExt appended to a name without an extension) and is offered again next time.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& filter) { m_filter = filter; }
    QString DefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const QString& ext) { m_defaultExt = ext; }
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& name) { m_fileName = name; }
    QString Title() const { return m_title; }
    void SetTitle(const QString& title) { m_title = title; }
    bool Execute();

protected:
    virtual FileDialogKind Kind() const { return FileDialogKind::Open; }

private:
    QString m_filter;
    QString m_defaultExt;
    QString m_fileName;
    QString m_title;
};

class TSaveDialog : public TOpenDialog {
public:
    using TOpenDialog::TOpenDialog;

protected:
    FileDialogKind Kind() const override { return FileDialogKind::Save; }
};

}  // namespace vcl
