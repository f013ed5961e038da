/*
 * Passes a KyException's text to the application's message box with OK and Cancel buttons.
 */
#include "shared_forms.h"

#include "device/errors.h"
#include "vcl/vcl.h"

namespace forms11 {

void ShowErrorBox(const KyException& e) {
    vcl::Application->MessageBox(vcl::ToUnicode(e.What()), QStringLiteral("Error"), vcl::MB_OKCANCEL);
}

}  // namespace forms11
