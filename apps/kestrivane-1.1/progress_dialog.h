// The modeless progress window of the event-log read (caption "Reading. . .", no title bar
// buttons): one progress bar, 0 to 100.
#pragma once

#include "vcl/vcl.h"

namespace kestrivane11 {

using namespace vcl;

class TProgressDialog : public TForm {
public:
    TProgressBar* ProgressBar;

    explicit TProgressDialog(TComponent* Owner);

    // Moves the bar and repaints it at once.
    void SetProgress(int value);
};

extern TProgressDialog* ProgressDialog;

}  // namespace kestrivane11
