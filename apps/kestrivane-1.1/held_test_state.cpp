/*
 * Keeps where the held status and log come from, and whether the configuration must be read first,
 * as the commands report loads, reads, starts and a closed link. Take copies the status,
 * configuration and names images out of the facade; PutBack assigns them back after a read that
 * failed.
 */
#include "held_test_state.h"

#include "kvan/kvan.h"
#include "test_config_dlg.h"

namespace kestrivane11 {

using forms11::TestConfigDlg;

bool HeldTest::ConfigEdited() const {
    return TestConfigDlg && TestConfigDlg->IsModified();
}

void HeldTest::FileLoaded() {
    // The file's configuration replaced the images: the test's, not the device's.
    m_status = From::File;
    m_log = From::File;
    m_configToBeRead = true;
}

void HeldTest::LinkClosed() {
    // Only the device's current or previous test becomes ClosedLink; a file's status, or none,
    // stays as it is.
    if (m_status == From::Device || m_status == From::Previous)
        m_status = From::ClosedLink;
    if (m_log == From::Device || m_log == From::Previous)
        m_log = From::ClosedLink;
    m_configToBeRead = true;
}

void HeldTest::TestCommandSent(Command command, Answer answer) {
    // Taken and Unknown both count as a start that replaced the device's test.
    if (command != Command::Start || answer == Answer::Refused)
        return;
    if (m_status == From::Device)
        m_status = From::Previous;
    if (m_log == From::Device)
        m_log = From::Previous;
}

void HeldTest::ConfigFromDevice() {
    m_configToBeRead = false;
}

void HeldTest::StatusRead() {
    m_status = From::Device;
}

void HeldTest::LogRead() {
    m_log = From::Device;
}

void HeldTest::LogCleared() {
    m_log = From::Nothing;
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
