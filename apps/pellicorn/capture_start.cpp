/*
 * Makes the capture program's forms and ties the termination watch to the capture window; the
 * shared forms learn their program before any form exists, and EndOnSignals needs CaptureForm to
 * have been made.
 */
#include "capture_start.h"

#include "about_box.h"
#include "appcommon/termination.h"
#include "cal_dialog.h"
#include "capture_form.h"
#include "export_dlg.h"
#include "processing_dlg.h"
#include "shared_forms.h"
#include "test_config_dlg.h"
#include "trigger_dlg.h"

namespace pellicorn {

void CreateForms() {
    using vcl::Application;
    forms11::SetProgram(forms11::Program::Capture);
    Application->CreateForm(CaptureForm);
    Application->CreateForm(TriggerDlg);
    Application->CreateForm(forms11::AboutBox);
    Application->CreateForm(forms11::CalDialog);
    Application->CreateForm(forms11::TestConfigDlg);
    Application->CreateForm(ProcessingDlg);
    Application->CreateForm(ExportDlg);
}

void EndOnSignals(kyapp::TerminationWatch& watch) {
    QObject::connect(&watch, &kyapp::TerminationWatch::Requested, &watch, [] {
        // Without the capture window, a request does nothing.
        if (CaptureForm)
            vcl::Invoke(CaptureForm, [] { CaptureForm->EndOnSignal(); });
    });
}

}  // namespace pellicorn
