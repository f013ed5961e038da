#include "config_page.h"

#include <QString>

#include "app_settings.h"
#include "appcommon/dialogs.h"
#include "device/errors.h"
#include "testdata/kvan.h"

namespace kestrivane {

ConfigPage::ConfigPage(Kvan* kvan, AppSettings* settings, QWidget* parent)
    : QWidget(parent), m_kvan(kvan), m_settings(settings) {
    m_kvan->SetTestDirectory(m_settings->GetResultsDir().toUtf8().toStdString());
}

void ConfigPage::ReadFromDevice() {
    try {
        m_kvan->GetData()->mt304.Read();
        m_kvan->GetData()->mt305.Read();
        m_kvan->SetConfigLoaded(true);
    } catch (const KyException& e) {
        kyapp::ShowMessage(QMessageBox::Critical, QStringLiteral("Error"), QString::fromStdString(e.What()));
    }
}

void ConfigPage::SetConnected(bool connected) {
    m_connected = connected;
}

void ConfigPage::SetProcessingMode(bool pc) {
    m_pcMode = pc;
}

}  // namespace kestrivane
