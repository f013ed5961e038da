#include "event_page.h"

#include "pc_test_engine.h"
#include "testdata/kvan.h"

namespace kestrivane {

EventPage::EventPage(Kvan* kvan, ConfigPage* configPage, PcTestEngine* processing, QWidget* parent)
    : QWidget(parent), m_kvan(kvan), m_configPage(configPage), m_processing(processing) {
    connect(m_processing, &PcTestEngine::UpdateEvents, this, &EventPage::UpdateEvents);
}

void EventPage::RefreshEvents() {
    m_kvan->BuildLogData();
}

void EventPage::SetConnected(bool connected) {
    m_connected = connected;
}

void EventPage::SetProcessingMode(unsigned char mode) {
    m_mode = mode;
}

void EventPage::UpdateEvents() {
    if (m_mode != 1)
        return;
    try {
        RefreshEvents();
    } catch (...) {
        // The next record refreshes again.
    }
}

}  // namespace kestrivane
