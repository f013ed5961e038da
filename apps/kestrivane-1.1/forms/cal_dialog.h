// The calibration dialog, as far as the main windows use it so far: they hand it the device
// facade. Its form and commands come with it later.
#pragma once

#include "vcl/vcl.h"

class Kvan;

namespace forms11 {

using namespace vcl;

class TCalDialog : public TForm {
public:
    explicit TCalDialog(TComponent* Owner);
    // The facade whose calibration operations the buttons call; never owned.
    void SetDevice(Kvan* device) { Device = device; }

    Kvan* Device = nullptr;
};

extern TCalDialog* CalDialog;

}  // namespace forms11
