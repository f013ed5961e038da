// The forms the two 1.1 programs share (About box, test configuration, calibration), built once
// in the library kyforms11. Each program names itself before it creates them, and the forms take
// their per-program texts and commands from that.
#pragma once

class KyException;

namespace forms11 {

enum class Program {
    Main,     // the main program 1.1 (kestrivane-1.1)
    Capture,  // the capture program 1.1 (pellicorn)
};

void SetProgram(Program program);
Program CurrentProgram();

// The dialogs' error box: caption "Error", OK and Cancel (the answer is not used), the exception's
// message whole.
void ShowErrorBox(const KyException& e);

}  // namespace forms11
