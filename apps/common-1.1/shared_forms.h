// The forms the two 1.1 programs share (About box, test configuration, calibration), built once
// in the library kyforms11. Each program names itself before it creates them, and the forms take
// their per-program texts and commands from that.
#pragma once

#include <QString>

class KyException;

namespace vcl {
class TForm;
}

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

// The start-up options of both programs: `--screenshot FILE [--quit]` saves a picture of the main
// window once it is shown and laid out (for machines without a display, where the program runs
// under a virtual one); --quit then closes the window. Other arguments are ignored.
struct StartOptions {
    QString screenshot;
    bool quitAfterScreenshot = false;
};
StartOptions ParseStartOptions(int argc, char** argv);

// Arranges the screenshot of `mainForm` that `options` ask for, if any; `program` names the
// program in the message of a failed save.
void ScheduleScreenshot(vcl::TForm* mainForm, const StartOptions& options, const char* program);

}  // namespace forms11
