/*
 * Creates the main program's forms, the main window first, and routes a termination request to
 * that window so the program ends as its close does. CreateForms has to run before EndOnSignals,
 * which does nothing while SDIAppForm is still null.
 */
#include "main_start.h"

#include "about_box.h"
#include "appcommon/termination.h"
#include "cal_dialog.h"
#include "control_dlg.h"
#include "gen_config_dlg.h"
#include "main_form.h"
#include "progress_dialog.h"
#include "shared_forms.h"
#include "test_config_dlg.h"
#include "upgrade_dlg.h"

namespace kestrivane11 {

void CreateForms() {
    using vcl::Application;
    forms11::SetProgram(forms11::Program::Main);
    Application->CreateForm(SDIAppForm);
    Application->CreateForm(forms11::AboutBox);
    Application->CreateForm(GenConfigDlg);
    Application->CreateForm(ControlDlg);
    Application->CreateForm(UpgradeDlg);
    Application->CreateForm(ProgressDialog);
    Application->CreateForm(forms11::TestConfigDlg);
    Application->CreateForm(forms11::CalDialog);
}

void EndOnSignals(kyapp::TerminationWatch& watch) {
    TSDIAppForm* form = SDIAppForm;
    // With no main window yet, the watch stays unconnected and a signal is not handled here.
    if (!form)
        return;
    // Through the window's handler boundary; the connection goes with the window.
    QObject::connect(&watch, &kyapp::TerminationWatch::Requested, form->Peer(),
                     [form] { vcl::Invoke(form, [form] { form->EndOnSignal(); }); });
}

}  // namespace kestrivane11
