// The About box: logo, product name, version and the maker's line. One class for both 1.1
// programs; the capture program's form differs in its caption, the logo's size, two positions and
// a further label (Label1), chosen by forms11::CurrentProgram() when the box is made. It closes on
// OK, Enter or the close box; Esc does nothing (it has no Cancel button).
#pragma once

#include "vcl/vcl.h"

namespace forms11 {

using namespace vcl;

class TAboutBox : public TForm {
public:
    TPanel* Panel1;
    TButton* OKButton;
    TImage* ProgramIcon;
    TLabel* ProductName;
    TLabel* Version;
    TLabel* Copyright;
    TLabel* Label1;  // the capture program's only; null in the main program

    explicit TAboutBox(TComponent* Owner);

private:
    void BuildForm();
};

extern TAboutBox* AboutBox;

}  // namespace forms11
