/*
 * Creates controls on a form through New, naming each from a Latin-1 string, then places and
 * captions it; AddOkCancel builds its two buttons with AddButton and hands them back through its
 * reference arguments.
 */
#include "form_build.h"

namespace forms11 {

using namespace vcl;

TLabel* AddLabel(TForm* form, TWinControl* parent, const char* name, int left, int top,
                 const QString& caption, const QString& hint) {
    TLabel* label = New<TLabel>(form, parent, QString::fromLatin1(name));
    label->SetBounds(left, top, 0, 0);
    label->SetCaption(caption);
    label->SetHint(hint);
    return label;
}

TButton* AddButton(TForm* form, TWinControl* parent, const char* name, int left, int top, int width,
                   const QString& caption, int tabOrder) {
    TButton* button = New<TButton>(form, parent, QString::fromLatin1(name));
    button->SetBounds(left, top, width, 25);
    button->SetCaption(caption);
    button->SetTabOrder(tabOrder);
    return button;
}

void AddOkCancel(TForm* form, int left, TButton*& ok, TButton*& cancel) {
    // OK sits at top 8 and Cancel at 39, so with the fixed height 25 there is a 6-pixel gap
    // between them; tab orders 0 and 1 put OK first.
    ok = AddButton(form, form, "OKBtn", left, 8, 75, QStringLiteral("OK"), 0);
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    cancel = AddButton(form, form, "CancelBtn", left, 39, 75, QStringLiteral("Cancel"), 1);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
}

}  // namespace forms11
