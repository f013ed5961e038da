// The two test configuration tables read from the device, the event filter built from them, and
// the pages that name what they show by them.
#include <cstring>

#include "device/errors.h"
#include "identification.h"
#include "kvan/kvan.h"
#include "main_form.h"
#include "page_texts.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

bool TSDIAppForm::ReadConfigTables() {
    KvanData& data = *Device->GetData();
    // A read that fails part way leaves both images as the configuration dialog shows them, so
    // that its Write, Save Config and Save Data never take half of the device's tables.
    const TestConfig config = data.mt304.Image();
    const TestDescriptions names = data.mt305.Image();
    try {
        try {
            data.mt304.Read();
            data.mt305.Read();
        } catch (...) {
            data.mt304.Image() = config;
            data.mt305.Image() = names;
            throw;
        }
        ConfigTablesStale = 0;
        // The device's tables replaced whatever the images held: nothing of it is left to save or
        // write (a read that would replace a configuration not yet written asked first).
        m_configNotWritten = false;
        TestConfigDlg->SetModified(false);
        ShowConfigTables();
        // The configuration dialog shows, and its Write sends, what the device holds now.
        TestConfigDlg->RefreshFromTables();
        m_configReadLostLink = false;
        return true;
    } catch (const KyException& e) {
        m_configReadLostLink = IsLinkFailure(e);
    } catch (...) {
        m_configReadLostLink = false;
    }
    ShowMessage(QStringLiteral("Config read failed"));
    return false;
}

void TSDIAppForm::FillEventFilter() {
    const KvanData& data = *Device->GetData();
    const TestDescriptions& descriptions = data.mt305.Image();
    std::vector<int> categories = NamedCategories(data.mt304.Image(), descriptions);

    EventFilterCB->Items->Clear();
    for (const char* item :
         {"Show Scheduled Events", "Show Triggered Events", "Show All Current Events", "Uncategorized"})
        EventFilterCB->Items->Add(QString::fromLatin1(item));
    for (int k : categories)
        EventFilterCB->Items->Add(QString::fromStdString(CategoryName(descriptions, k)));
    // An unnamed category has no item, so the items after it are found through this table.
    categories.insert(categories.begin(), 0);
    m_filterCategories = std::move(categories);
    EventFilterCB->SetItemIndex(2);
    m_filterFilled = true;
    m_filterCount = data.mt304.Image().num_event_types;
    std::memcpy(m_filterNames, descriptions.description, sizeof m_filterNames);
}

void TSDIAppForm::FollowConfigTables() {
    const KvanData& data = *Device->GetData();
    if (m_filterFilled && m_filterCount == data.mt304.Image().num_event_types &&
        std::memcmp(m_filterNames, data.mt305.Image().description, sizeof m_filterNames) == 0)
        return;
    ShowConfigTables();
}

void TSDIAppForm::ShowConfigTables() {
    const KvanData& data = *Device->GetData();
    FillEventFilter();
    if (m_statusShown)
        ShowCategoryRows();
    // The list shown is the one the filter now selects, under the names the tables give; a reader
    // that runs shows it when it completes.
    if (m_eventFilterUsable && !WorkerRunning()) {
        if (data.mt303.GetCount() != 0)
            EventFilterCBChange(this);
        UpdateSummary();
    }
}

bool TSDIAppForm::NeedsDeviceConfig() const {
    return ConfigTablesStale != 0 || (TestConfigDlg && TestConfigDlg->IsModified());
}

bool TSDIAppForm::HoldsUnwrittenConfig() const {
    return m_configNotWritten || (TestConfigDlg && TestConfigDlg->IsModified());
}

bool TSDIAppForm::MayReplaceConfig(const QString& title, const QString& question) {
    if (!HoldsUnwrittenConfig())
        return true;
    return Application->MessageBox(question, title, MB_OKCANCEL) == IDOK;
}

void TSDIAppForm::NoteConfigEdits() {
    if (!TestConfigDlg || !TestConfigDlg->IsModified())
        return;
    ConfigTablesStale = 1;
    m_configNotWritten = true;
}

void TSDIAppForm::OnConfigTransferred() {
    if (Connected == 1)
        ConfigTablesStale = 0;
    m_configNotWritten = false;
    FollowConfigTables();
}

}  // namespace kestrivane11
