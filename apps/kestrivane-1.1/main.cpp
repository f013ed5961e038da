// kestrivane-1.1: the main program 1.1.
//
//   kestrivane-1.1 [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the main window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then closes the window.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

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

    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1000, qApp, [screenshot, quitAfterScreenshot] {
            QWidget* window = kestrivane11::SDIAppForm->Peer();
            if (window->grab().save(screenshot, "PNG"))
                std::printf("screenshot: %s\n", screenshot.toLocal8Bit().constData());
            else
                std::fprintf(stderr, "kestrivane-1.1: could not save the screenshot to %s\n",
                             screenshot.toLocal8Bit().constData());
            std::fflush(stdout);
            if (quitAfterScreenshot)
                kestrivane11::SDIAppForm->Close();
        });
    }
    Application->Run();
    return 0;
}
