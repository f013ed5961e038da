// The two test configuration tables read from the device, and the event filter built from them.
#include "kvan/kvan.h"
#include "main_form.h"
#include "page_texts.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

void TSDIAppForm::ReadConfigTables() {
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
        FillEventFilter();
        // The configuration dialog shows, and its Write sends, what the device holds now.
        TestConfigDlg->RefreshFromTables();
    } catch (...) {
        ShowMessage(QStringLiteral("Config read failed"));
    }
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
}

}  // namespace kestrivane11
