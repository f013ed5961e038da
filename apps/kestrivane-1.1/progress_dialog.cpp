/*
 * Builds the 396 by 41 progress window with its single bar; SetProgress repaints the bar
 * immediately rather than waiting for a later paint.
 */
#include "progress_dialog.h"

namespace kestrivane11 {

TProgressDialog* ProgressDialog = nullptr;

TProgressDialog::TProgressDialog(TComponent* Owner) : TForm(Owner, QStringLiteral("TProgressDialog")) {
    SetCaption(QStringLiteral("Reading. . ."));
    SetBorderIcons(biMinimize | biMaximize);
    SetPosition(poMainFormCenter);
    SetClientWidth(396);
    SetClientHeight(41);
    ProgressBar = New<TProgressBar>(this, this, QStringLiteral("ProgressBar"));
    ProgressBar->SetBounds(8, 8, 380, 17);
}

void TProgressDialog::SetProgress(int value) {
    ProgressBar->SetPosition(value);
    ProgressBar->Repaint();
}

}  // namespace kestrivane11
