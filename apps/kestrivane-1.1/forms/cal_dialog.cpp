/*
 * Creates the calibration dialog's window with a fixed dialog border, centred on the screen, with
 * a 516 by 333 client area.
 */
#include "cal_dialog.h"

namespace forms11 {

TCalDialog* CalDialog = nullptr;

TCalDialog::TCalDialog(TComponent* Owner) : TForm(Owner, QStringLiteral("TCalDialog")) {
    SetCaption(QStringLiteral("Calibration"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(516);
    SetClientHeight(333);
}

}  // namespace forms11
