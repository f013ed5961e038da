#include "vcl/dialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>

#include "vcl/menus.h"
#include "vcl/messages.h"

namespace vcl {
namespace {

// The real dialogs.
class DefaultHook : public DialogHook {
public:
    int Message(const QString& caption, const QString& text, unsigned flags) override {
        QMessageBox box;
        box.setWindowTitle(caption);
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        if (flags & MB_ICONERROR)
            box.setIcon(QMessageBox::Critical);
        const bool okCancel = (flags & 0xF) == MB_OKCANCEL;
        box.setStandardButtons(okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(okCancel ? QMessageBox::Cancel : QMessageBox::Ok);
        // The window manager draws the caption in its title bar, beside the window's icon and
        // buttons and often in a larger bold font; a box only as wide as a short text cuts it to
        // "k...". The box is made wide enough for the whole caption in a bold font half as large
        // again as its own, and for the title bar's icon and buttons.
        QFont titleFont = box.font();
        titleFont.setBold(true);
        if (titleFont.pixelSize() > 0)
            titleFont.setPixelSize(titleFont.pixelSize() * 3 / 2);
        else
            titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
        constexpr int kTitleBarControls = 150;
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarControls;
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        const int answer = box.exec();
        return answer == QMessageBox::Ok ? IDOK : IDCANCEL;
    }

    std::optional<QString> File(FileDialogKind kind, const QString& title, const QString& filter,
                                const QString& defaultExt, const QString& fileName) override {
        QFileDialog dialog(nullptr, title);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave
                                                          : QFileDialog::AcceptOpen);
        dialog.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!filter.isEmpty())
            dialog.setNameFilters(ToNameFilters(filter).split(QStringLiteral(";;")));
        dialog.setDefaultSuffix(defaultExt);
        if (!fileName.isEmpty())
            dialog.selectFile(fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }

    TMenuItem* Popup(TPopupMenu* menu, const TPoint& at) override {
        QAction* chosen = menu->Menu()->exec(QPoint(at.X, at.Y));
        return TMenuItem::FromAction(chosen);
    }
};

// Nobody there to answer.
class UnattendedHook : public DialogHook {
public:
    int Message(const QString& caption, const QString& text, unsigned flags) override {
        fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
        return (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
    }
    std::optional<QString> File(FileDialogKind, const QString&, const QString&, const QString&,
                                const QString&) override {
        return std::nullopt;
    }
    TMenuItem* Popup(TPopupMenu*, const TPoint&) override { return nullptr; }
};

DefaultHook g_default;
UnattendedHook g_unattended;
DialogHook* g_hook = nullptr;
bool g_isUnattended = false;
int g_open = 0;  // boxes, file dialogs and popup menus open now

// What every box, file dialog and popup asks: the hook of the moment, counting what is open.
class CountingHook : public DialogHook {
public:
    int Message(const QString& caption, const QString& text, unsigned flags) override {
        const Open open;
        return Target()->Message(caption, text, flags);
    }
    std::optional<QString> File(FileDialogKind kind, const QString& title, const QString& filter,
                                const QString& defaultExt, const QString& fileName) override {
        const Open open;
        return Target()->File(kind, title, filter, defaultExt, fileName);
    }
    TMenuItem* Popup(TPopupMenu* menu, const TPoint& at) override {
        const Open open;
        return Target()->Popup(menu, at);
    }

private:
    struct Open {
        Open() { ++g_open; }
        ~Open() { --g_open; }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
    };
    static DialogHook* Target() {
        if (g_isUnattended)
            return &g_unattended;
        return g_hook ? g_hook : &g_default;
    }
};

CountingHook g_counting;

}  // namespace

void SetUnattended(bool unattended) {
    g_isUnattended = unattended;
    if (!unattended)
        return;
    // What is open now (each with its own event loop on the stack) returns as it would have.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            QAbstractButton* button = box->button(QMessageBox::Cancel);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
        } else if (auto* files = qobject_cast<QFileDialog*>(widget)) {
            files->reject();
        } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
            menu->close();
        }
    }
}

bool IsUnattended() {
    return g_isUnattended;
}

DialogHook* SetDialogHook(DialogHook* hook) {
    DialogHook* previous = g_hook;
    g_hook = hook;
    return previous;
}

DialogHook* CurrentDialogHook() {
    return &g_counting;
}

bool BoxOpen() {
    return g_open > 0;
}

QString ToNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& given = parts[i + 1];
        QString patterns = given;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already ends with its patterns in brackets ("Files (*.x)|*.x") names
        // them once; Qt reads the patterns from the last brackets, so they are given its way.
        QString shown = description;
        for (const QString& named : {given, patterns}) {
            const QString brackets = QStringLiteral("(%1)").arg(named);
            if (description.endsWith(brackets)) {
                shown.chop(brackets.size());
                shown = shown.trimmed();
                break;
            }
        }
        filters << (shown.isEmpty() ? QStringLiteral("(%1)").arg(patterns)
                                    : QStringLiteral("%1 (%2)").arg(shown, patterns));
    }
    return filters.join(QStringLiteral(";;"));
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
    const std::optional<QString> chosen =
        CurrentDialogHook()->File(Kind(), m_title, m_filter, m_defaultExt, m_fileName);
    if (!chosen || chosen->isEmpty())
        return false;
    QString path = *chosen;
    if (!m_defaultExt.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + m_defaultExt;
    m_fileName = path;
    return true;
}

}  // namespace vcl
