// The look of the 2.0 programs: the "Fusion" style, a dark palette for every colour group and the
// application style sheet (tool tips in blue, disabled buttons, check boxes and combo boxes gray).
#pragma once

namespace kyapp {

// grayDisabledText: the capture program also gives the Disabled group a transparent Light role and
// gray Text.
void ApplyDarkLook(bool grayDisabledText);

}  // namespace kyapp
