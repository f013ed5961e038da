// pellicorn: the capture program 1.1.
//
//   pellicorn [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the capture window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then closes the window.
#include "appcommon/termination.h"
#include "capture_form.h"
#include "capture_start.h"
#include "shared_forms.h"

using namespace vcl;

int main(int argc, char** argv) {
    const forms11::StartOptions options = forms11::ParseStartOptions(argc, argv);

    ApplicationScope scope(argc, argv);
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        pellicorn::CreateForms();
    } catch (const std::exception& e) {
        // Nothing runs yet: say why the program cannot start, and stop.
        Application->MessageBox(QString::fromUtf8(e.what()), Application->Title(), MB_OK | MB_ICONERROR);
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP end the program as its close does, without questions.
    kyapp::TerminationWatch watch;
    pellicorn::EndOnSignals(watch);
    forms11::ScheduleScreenshot(pellicorn::CaptureForm, options, "pellicorn");
    Application->Run();
    return 0;
}
