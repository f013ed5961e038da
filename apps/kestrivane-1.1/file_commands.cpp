// The File menu: test data files (.tst), the CSV report and test configuration files (.cfg), all in
// the library's formats, so the main programs 1.1 and 2.0 read each other's files. None of them
// touches the device.
#include "device/text.h"
#include "main_form.h"
#include "test_config_dlg.h"
#include "testdata/kvan.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

namespace {

std::string PathOf(const TOpenDialog* dialog) {
    return NarrowString(ToUtf16(dialog->FileName()));
}

}  // namespace

void TSDIAppForm::LoadData1Click(TObject*) {
    if (WorkerRunning() || !OpenDialog->Execute())
        return;
    try {
        // A file that does not check out changes nothing the facade holds.
        Device->LoadTestData(PathOf(OpenDialog));
        m_logFromFile = true;
        FillEventFilter();
        ShowStatus();
        OnLogReadComplete();
    } catch (...) {
        ShowMessage(QStringLiteral("Error loading data"));
    }
}

void TSDIAppForm::SaveData1Click(TObject*) {
    if (WorkerRunning() || !SaveDialog->Execute())
        return;
    try {
        Device->SaveTestData(PathOf(SaveDialog), false);
    } catch (...) {
        ShowMessage(QStringLiteral("Error saving data"));
    }
}

void TSDIAppForm::ExportToCSV1Click(TObject*) {
    if (WorkerRunning() || !ExportSaveDialog->Execute())
        return;
    try {
        Device->ExportCsv(true, true, PathOf(ExportSaveDialog));
    } catch (...) {
        ShowMessage(QStringLiteral("Error exporting data"));
    }
}

void TSDIAppForm::LoadConfig1Click(TObject*) {
    if (!OpenConfigDialog->Execute())
        return;
    // The 1.1 programs keep no test directory in a configuration file.
    if (!Device->LoadConfig(PathOf(OpenConfigDialog), false)) {
        ShowMessage(QStringLiteral("Error loading test configuration."));
        return;
    }
    TestConfigDlg->RefreshFromTables();
    // The load is what the dialog now holds; edits made in this showing are unsaved ones.
    TestConfigDlg->SetModified(false);
    TestConfigDlg->ShowModal();
}

void TSDIAppForm::SaveConfig1Click(TObject*) {
    if (!SaveConfigDialog->Execute())
        return;
    try {
        Device->SaveConfig(PathOf(SaveConfigDialog), false);
    } catch (const std::exception& e) {
        // The file is left as it was and the edits still count as unsaved.
        Application->MessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK);
        return;
    }
    TestConfigDlg->SetModified(false);
}

}  // namespace kestrivane11
