// The event filter built from the two test configuration tables, and the pages that name what
// they show by them.
#include <cstring>

#include "kvan/kvan.h"
#include "main_form.h"
#include "page_texts.h"

namespace kestrivane11 {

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
    if (m_held.HoldsStatus())
        ShowCategoryRows();
    // The list shown is the one the filter now selects, under the names the tables give; a reader
    // that runs shows it when it completes.
    if (m_held.HoldsLog() && !WorkerRunning()) {
        if (data.mt303.GetCount() != 0)
            EventFilterCBChange(this);
        UpdateSummary();
    }
}

void TSDIAppForm::OnConfigTransferred() {
    if (Connected == 1)
        m_held.ConfigFromDevice();
    FollowConfigTables();
}

}  // namespace kestrivane11
