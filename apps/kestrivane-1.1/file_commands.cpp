// The File menu: test data files (.tst), the CSV report and test configuration files (.cfg), all in
// the library's formats, so the main programs 1.1 and 2.0 read each other's files. None of them
// touches the device.
#include <exception>

#include "device/text.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

namespace {

std::string PathOf(const TOpenDialog* dialog) {
    return NarrowString(ToUtf16(dialog->FileName()));
}

// The command's own words, then on a line of its own what the writer said: the file and the reason.
QString FailureText(const char* words, const std::exception& e) {
    return QString::fromLatin1(words) + QLatin1Char('\n') + QString::fromUtf8(e.what());
}

// A file dialog offers next time the name (and so the folder) of the last command of its own that
// succeeded: one that failed or was refused gives back the name the dialog had before it.
class NameOnSuccess {
public:
    explicit NameOnSuccess(TOpenDialog* dialog) : m_dialog(dialog), m_before(dialog->FileName()) {}
    ~NameOnSuccess() {
        if (!m_succeeded)
            m_dialog->SetFileName(m_before);
    }
    NameOnSuccess(const NameOnSuccess&) = delete;
    NameOnSuccess& operator=(const NameOnSuccess&) = delete;
    void Succeeded() { m_succeeded = true; }

private:
    TOpenDialog* m_dialog;
    QString m_before;
    bool m_succeeded = false;
};

}  // namespace

void TSDIAppForm::LoadData1Click(TObject*) {
    if (WorkerRunning())
        return;
    NameOnSuccess name(OpenDialog);
    // The file's configuration replaces the images: edits not yet saved go only when the user
    // agrees; Cancel reads nothing.
    if (!OpenDialog->Execute() || !MayDropConfigEdits(QStringLiteral("load data")))
        return;
    try {
        // A file that does not check out changes nothing the facade holds.
        Device->LoadTestData(PathOf(OpenDialog));
        name.Succeeded();
        // The file's test is held: the device's status, when the user asks for it, comes with the
        // device's configuration and an empty log in place of the file's.
        m_held.FileLoaded();
        // The file stays shown: the automatic refresh ends, as Stop ends it, and the device's
        // status comes back only when the user asks for it.
        UpdateTimer->SetEnabled(false);
        UpdateButton->SetCaption(QStringLiteral("Update"));
        // The file's configuration replaced the images: the dialog shows them, so that its Write
        // sends what it shows, and the edits before are gone.
        TestConfigDlg->SetModified(false);
        TestConfigDlg->RefreshFromTables();
        FillEventFilter();
        ShowStatus();
        OnLogReadComplete();
    } catch (...) {
        ShowMessage(QStringLiteral("Error loading data"));
    }
}

void TSDIAppForm::SaveData1Click(TObject*) {
    if (WorkerRunning())
        return;
    NameOnSuccess name(SaveDialog);
    if (!SaveDialog->Execute())
        return;
    try {
        Device->SaveTestData(PathOf(SaveDialog), false);
        name.Succeeded();
    } catch (const std::exception& e) {
        ShowMessage(FailureText("Error saving data", e));
    } catch (...) {
        ShowMessage(QStringLiteral("Error saving data"));
    }
}

void TSDIAppForm::ExportToCSV1Click(TObject*) {
    if (WorkerRunning())
        return;
    NameOnSuccess name(ExportSaveDialog);
    if (!ExportSaveDialog->Execute())
        return;
    try {
        Device->ExportCsv(true, true, PathOf(ExportSaveDialog));
        name.Succeeded();
    } catch (const std::exception& e) {
        ShowMessage(FailureText("Error exporting data", e));
    } catch (...) {
        ShowMessage(QStringLiteral("Error exporting data"));
    }
}

void TSDIAppForm::LoadConfig1Click(TObject*) {
    NameOnSuccess name(OpenConfigDialog);
    if (!OpenConfigDialog->Execute() || !MayDropConfigEdits(QStringLiteral("load the configuration file")))
        return;
    // The dialog loads the file (the 1.1 programs keep no test directory in it) and says when it
    // could not; the load clears the modified mark: what a file holds is no unsaved edit, and edits
    // made in this showing are. The pages name what they show by it at once.
    if (!TestConfigDlg->LoadConfigFile(OpenConfigDialog->FileName()))
        return;
    name.Succeeded();
    FollowConfigTables();
    TestConfigDlg->ShowModal();
    FollowConfigTables();
}

void TSDIAppForm::SaveConfig1Click(TObject*) {
    NameOnSuccess name(SaveConfigDialog);
    if (!SaveConfigDialog->Execute())
        return;
    // A failed save is shown, leaves the file as it was and the edits still unsaved.
    if (TestConfigDlg->SaveConfigFile(SaveConfigDialog->FileName()))
        name.Succeeded();
}

}  // namespace kestrivane11
