// pellicorn: the capture program 1.1.
//
//   pellicorn [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the capture window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then closes the window.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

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
    QString screenshot;
    bool quitAfterScreenshot = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--quit") == 0)
            quitAfterScreenshot = true;
    }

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

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1000, qApp, [screenshot, quitAfterScreenshot] {
            QWidget* window = pellicorn::CaptureForm->Peer();
            if (window->grab().save(screenshot, "PNG"))
                std::printf("screenshot: %s\n", screenshot.toLocal8Bit().constData());
            else
                std::fprintf(stderr, "pellicorn: could not save the screenshot to %s\n",
                             screenshot.toLocal8Bit().constData());
            std::fflush(stdout);
            if (quitAfterScreenshot)
                pellicorn::CaptureForm->Close();
        });
    }
    Application->Run();
    return 0;
}
