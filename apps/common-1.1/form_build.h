// Small helpers for building the 1.1 programs' forms from their tables.
#pragma once

#include "vcl/vcl.h"

namespace forms11 {

// A label at its place, sized to its caption, with an optional hint.
vcl::TLabel* AddLabel(vcl::TForm* form, vcl::TWinControl* parent, const char* name, int left, int top,
                      const QString& caption, const QString& hint = QString());
// A push button at its place (height 25) in the tab order.
vcl::TButton* AddButton(vcl::TForm* form, vcl::TWinControl* parent, const char* name, int left, int top,
                        int width, const QString& caption, int tabOrder);
// The OK and Cancel buttons a dialog has at its top right: OK the default button, Cancel the one
// Esc presses.
void AddOkCancel(vcl::TForm* form, int left, vcl::TButton*& ok, vcl::TButton*& cancel);

}  // namespace forms11
