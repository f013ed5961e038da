// The look of the 2.0 programs: the "Fusion" style, a dark palette for every colour group and the
// application style sheet (tool tips in blue, disabled buttons, check boxes and combo boxes gray,
// menu separators a gray line).
#pragma once

namespace kyapp {

enum class Look {
    // Disabled entries (the Mode menu while connected) read gray in every text role, without the
    // light etch under them that made them look brighter than the enabled ones.
    MainProgram,
    // The Disabled group's Light role transparent and its Text gray; the style sheet also greys
    // disabled radio buttons.
    CaptureProgram,
};

void ApplyDarkLook(Look look);

}  // namespace kyapp
