/*
 * Builds the Config page as a page title above a vertically scrolling copy of the shared
 * configuration editor, and passes every page call straight to that editor. The constructor fills
 * the editor's options, including getters and setters for the results and configuration folders
 * that go through the settings. It then passes the editor's three device signals on as the page's
 * own. All configuration state lives in the editor; the page keeps only its widget pointers.
 */
#include "config_page.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_settings.h"
#include "appcommon/config_editor.h"

namespace kestrivane {

ConfigPage::ConfigPage(Kvan* kvan, AppSettings* settings, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ConfigPage"));
    kyapp::ConfigEditorOptions options;
    options.context = "ConfigPage";
    options.resultsFolder = true;
    options.configLoadedFlag = true;
    options.focusDescriptionOnPrefill = true;
    // The folder callbacks capture the settings pointer, so the settings object must outlive the
    // editor. Each call reads or writes the settings at that moment.
    options.resultsDir = [settings] { return settings->GetResultsDir(); };
    options.setResultsDir = [settings](const QString& dir) { settings->SetResultsDir(dir); };
    options.configDir = [settings] { return settings->GetConfigDir(); };
    options.setConfigDir = [settings](const QString& dir) { settings->SetConfigDir(dir); };

    auto* layout = new QVBoxLayout(this);
    m_pageTitle = new QLabel(QCoreApplication::translate("ConfigPage", "Config"), this);
    m_pageTitle->setObjectName(QStringLiteral("pageTitle"));
    QFont font = m_pageTitle->font();
    font.setPointSize(16);
    m_pageTitle->setFont(font);
    layout->addWidget(m_pageTitle);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is resizable and the horizontal bar is off, so the editor is stretched to the
    // viewport's width and scrolls only vertically.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The options are moved into the editor and must not be used after this line. setWidget then
    // makes the editor the scroll area's content.
    m_editor = new kyapp::ConfigEditor(kvan, std::move(options), m_scrollArea);
    m_scrollArea->setWidget(m_editor);
    connect(m_editor, &kyapp::ConfigEditor::DeviceCommandFailed, this, &ConfigPage::DeviceCommandFailed);
    connect(m_editor, &kyapp::ConfigEditor::ConfigurationReadFromDevice, this,
            &ConfigPage::ConfigurationReadFromDevice);
    connect(m_editor, &kyapp::ConfigEditor::ConfigurationWrittenToDevice, this,
            &ConfigPage::ConfigurationWrittenToDevice);
    // Stretch factor 1 gives the scroll area all the height that the title does not use.
    layout->addWidget(m_scrollArea, 1);
}

void ConfigPage::WriteToDevice() {
    m_editor->WriteToDevice();
}

void ConfigPage::RefreshFromTables() {
    m_editor->RefreshFromTables();
}

void ConfigPage::ShowReadConfiguration() {
    m_editor->RefreshFromTables();
    m_editor->ClearUnsavedMark();
}

void ConfigPage::SetConnected(bool connected) {
    m_editor->SetConnected(connected);
}

void ConfigPage::SetProcessingMode(bool pc) {
    m_editor->SetProcessingMode(pc);
}

bool ConfigPage::HasUnsavedChanges() const {
    return m_editor->HasUnsavedChanges();
}

bool ConfigPage::CheckGeneralNumbers() {
    return m_editor->CheckGeneralNumbers();
}

void ConfigPage::AddCategoryFromEvent(int durationUs, double chargeUAs) {
    m_editor->AddCategoryFromEvent(durationUs, chargeUAs);
}

}  // namespace kestrivane
