#include "held_test.h"

#include "kvan/kvan.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

bool HeldTest::HoldsEdits() const {
    return m_configFileLoaded || (TestConfigDlg && TestConfigDlg->IsModified());
}

void HeldTest::ConfigFromDevice() {
    m_configToBeRead = false;
    m_configFileLoaded = false;
}

void HeldTest::TestFileLoaded() {
    // The file's configuration replaced the images: the test's, not the device's.
    m_source = Source::File;
    m_configToBeRead = true;
    m_configFileLoaded = false;
}

void HeldTest::LinkClosed() {
    // The next link may reach another device, or a test restarted meanwhile.
    if (m_source == Source::Device)
        m_source = Source::ClosedLink;
    m_configToBeRead = true;
}

HeldTest::Images HeldTest::Take(Kvan& device) {
    const KvanData& data = *device.GetData();
    return Images{data.mt302.Image(), data.mt304.Image(), data.mt305.Image()};
}

void HeldTest::PutBack(Kvan& device, const Images& images) {
    KvanData& data = *device.GetData();
    data.mt302.Image() = images.status;
    data.mt304.Image() = images.config;
    data.mt305.Image() = images.names;
}

}  // namespace kestrivane11
