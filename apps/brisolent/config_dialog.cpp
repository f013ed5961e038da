/*
 * Puts the shared configuration editor on the capture engine's facade and frames it with OK and
 * Cancel. The editor reaches the configuration folder through the settings, opens the link through
 * the engine's Connect and closes it on the facade's protocol. A show the program makes records
 * the configuration. OK closes only once the editor accepts the general numbers, and Cancel
 * restores the recorded configuration before closing.
 */
#include "config_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QShowEvent>

#include "appcommon/config_editor.h"
#include "capture.h"
#include "kvan/kvan.h"
#include "settings.h"

namespace brisolent {

ConfigDialog::ConfigDialog(Capture* capture, Settings* settings, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConfigDialog"));
    setWindowTitle(QCoreApplication::translate("ConfigDialog", "Continuous Measurement Test Config"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    kyapp::ConfigEditorOptions options;
    options.context = "ConfigDialog";
    options.resultsFolder = false;
    options.configLoadedFlag = false;
    options.focusDescriptionOnPrefill = false;
    options.discardQuestion = "You have unsaved test config changes.  Do you want to discard and %1?";
    options.configDir = [settings] { return settings->GetConfigDir(); };
    options.setConfigDir = [settings](const QString& dir) { settings->SetConfigDir(dir); };
    // Capture::Connect opens the link only when it is closed and never throws, so the editor gets
    // a plain true or false.
    options.openLink = [capture] { return capture->Connect(); };
    options.closeLink = [capture] { capture->GetKvan()->GetProtocol()->Close(); };
    m_editor = new kyapp::ConfigEditor(capture->GetKvan(), std::move(options), this);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_editor, 1);
    layout->addWidget(m_buttonBox);
}

bool ConfigDialog::HasUnsavedChanges() const {
    return m_editor->HasUnsavedChanges();
}

void ConfigDialog::AddCategoryFromEvent(int durationUs, double chargeUAs) {
    m_editor->AddCategoryFromEvent(durationUs, chargeUAs);
}

void ConfigDialog::showEvent(QShowEvent* event) {
    // The configuration Cancel returns to; a window restored from the task bar is no new opening.
    if (!event->spontaneous())
        m_editor->RememberConfiguration();
    QDialog::showEvent(event);
}

void ConfigDialog::accept() {
    // An exception from the check counts as a failed check: the dialog stays open instead of
    // closing on numbers it could not verify.
    try {
        // Event processing takes what the fields show, or the dialog stays open and says why.
        if (!m_editor->CheckGeneralNumbers())
            return;
    } catch (...) {
        return;
    }
    QDialog::accept();
}

void ConfigDialog::reject() {
    // A failing restore is swallowed so Cancel, Esc and the close box always close the dialog.
    try {
        m_editor->RestoreConfiguration();
    } catch (...) {
    }
    QDialog::reject();
}

}  // namespace brisolent
