// kestrivane-1.1: the main program 1.1.
//
//   kestrivane-1.1 [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the main window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then closes the window.
#include "about_box.h"
#include "cal_dialog.h"
#include "control_dlg.h"
#include "gen_config_dlg.h"
#include "main_form.h"
#include "progress_dialog.h"
#include "shared_forms.h"
#include "test_config_dlg.h"
#include "upgrade_dlg.h"

using namespace vcl;

int main(int argc, char** argv) {
    const forms11::StartOptions options = forms11::ParseStartOptions(argc, argv);

    ApplicationScope scope(argc, argv);
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        forms11::SetProgram(forms11::Program::Main);
        Application->CreateForm(kestrivane11::SDIAppForm);
        Application->CreateForm(forms11::AboutBox);
        Application->CreateForm(kestrivane11::GenConfigDlg);
        Application->CreateForm(kestrivane11::ControlDlg);
        Application->CreateForm(kestrivane11::UpgradeDlg);
        Application->CreateForm(kestrivane11::ProgressDialog);
        Application->CreateForm(forms11::TestConfigDlg);
        Application->CreateForm(forms11::CalDialog);
    } catch (const std::exception& e) {
        // Nothing runs yet: say why the program cannot start, and stop.
        Application->MessageBox(QString::fromUtf8(e.what()), Application->Title(), MB_OK | MB_ICONERROR);
        return 1;
    }

    forms11::ScheduleScreenshot(kestrivane11::SDIAppForm, options, "kestrivane-1.1");
    Application->Run();
    return 0;
}
