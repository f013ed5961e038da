/*
 * Keeps where the held status and log came from and whether the configuration must be read again.
 * Each command call just sets these fields, and the queries combine them.
 */
#include "held_test.h"

namespace kestrivane {

HeldTest::BeforeStatus HeldTest::BeforeStatusRead() const {
    if (!m_configToBeRead)
        return BeforeStatus::Nothing;
    // Ask arises only while the configuration is still to be read and the edits mark reports
    // edits, for example after FileLoaded with unsaved edits.
    return ConfigEdited() ? BeforeStatus::Ask : BeforeStatus::ReadConfig;
}

bool HeldTest::HoldsDeviceTest() const {
    return !IsOthers(m_status) && !IsOthers(m_log);
}

bool HeldTest::OthersBesideDeviceConfig() const {
    return !m_configToBeRead && (IsOthers(m_status) || IsOthers(m_log));
}

void HeldTest::FileLoaded() {
    m_status = From::File;
    m_log = From::File;
    m_configToBeRead = true;
}

void HeldTest::LinkClosed() {
    // Only the device's current data becomes Past; data from a file or from a PC test keeps its
    // source.
    if (m_status == From::Device)
        m_status = From::Past;
    if (m_log == From::Device)
        m_log = From::Past;
    m_configToBeRead = true;
}

void HeldTest::ConfigMarked() {
    m_configToBeRead = true;
}

void HeldTest::DeviceTestStarted() {
    // The log keeps its source; only the status becomes the old test's.
    if (m_status == From::Device)
        m_status = From::Past;
    m_configToBeRead = true;
}

void HeldTest::PcTestStarted() {
    m_status = From::PcTest;
    m_log = From::PcTest;
    m_configToBeRead = true;
}

void HeldTest::ConfigRead() {
    m_configToBeRead = false;
}

void HeldTest::StatusRead() {
    m_status = From::Device;
}

void HeldTest::StatusCleared() {
    m_status = From::Nothing;
}

void HeldTest::LogRead() {
    m_status = From::Device;
    m_log = From::Device;
    // The log is read together with its configuration and status, so nothing is left to be read.
    m_configToBeRead = false;
}

void HeldTest::LogCleared() {
    m_log = From::Nothing;
}

}  // namespace kestrivane
