// kestrivane-1.1: the main program 1.1.
//
//   kestrivane-1.1 [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the main window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then closes the window.
#include "appcommon/termination.h"
#include "main_form.h"
#include "main_start.h"
#include "shared_forms.h"

using namespace vcl;

int main(int argc, char** argv) {
    const forms11::StartOptions options = forms11::ParseStartOptions(argc, argv);

    ApplicationScope scope(argc, argv);
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        kestrivane11::CreateForms();
    } catch (const std::exception& e) {
        // Nothing runs yet: say why the program cannot start, and stop.
        Application->MessageBox(QString::fromUtf8(e.what()), Application->Title(), MB_OK | MB_ICONERROR);
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP end the program as its close does, without questions.
    kyapp::TerminationWatch watch;
    kestrivane11::EndOnSignals(watch);
    forms11::ScheduleScreenshot(kestrivane11::SDIAppForm, options, "kestrivane-1.1");
    Application->Run();
    return 0;
}
