// pellicorn: the capture program 1.1.
//
//   pellicorn [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the capture window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then closes the window.
#include "about_box.h"
#include "cal_dialog.h"
#include "capture_form.h"
#include "export_dlg.h"
#include "processing_dlg.h"
#include "shared_forms.h"
#include "test_config_dlg.h"
#include "trigger_dlg.h"

using namespace vcl;

int main(int argc, char** argv) {
    const forms11::StartOptions options = forms11::ParseStartOptions(argc, argv);

    ApplicationScope scope(argc, argv);
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        forms11::SetProgram(forms11::Program::Capture);
        Application->CreateForm(pellicorn::CaptureForm);
        Application->CreateForm(pellicorn::TriggerDlg);
        Application->CreateForm(forms11::AboutBox);
        Application->CreateForm(forms11::CalDialog);
        Application->CreateForm(forms11::TestConfigDlg);
        Application->CreateForm(pellicorn::ProcessingDlg);
        Application->CreateForm(pellicorn::ExportDlg);
    } catch (const std::exception& e) {
        // Nothing runs yet: say why the program cannot start, and stop.
        Application->MessageBox(QString::fromUtf8(e.what()), Application->Title(), MB_OK | MB_ICONERROR);
        return 1;
    }

    forms11::ScheduleScreenshot(pellicorn::CaptureForm, options, "pellicorn");
    Application->Run();
    return 0;
}
