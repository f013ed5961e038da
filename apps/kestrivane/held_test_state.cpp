/*
 * Keeps the held test's bookkeeping in a few enum and flag fields, which each notifier method
 * resets in its own way, and answers the window's questions from them. Reads of the device build
 * on one another: TestRead marks the log and the configuration, then calls StatusRead, which calls
 * RunningStateRead. So each wider read also clears whatever the narrower ones clear.
 */
#include "held_test_state.h"

namespace kestrivane {

HeldTest::BeforeStatus HeldTest::BeforeStatusRead() const {
    // A configuration still to be read takes precedence over a pending reread. Over another test's
    // images that carry the user's edits, the user is asked first; otherwise the configuration is
    // simply read.
    if (m_configToBeRead)
        return ConfigEdited() ? BeforeStatus::AskOverOthers : BeforeStatus::ReadConfig;
    return m_configReread ? BeforeStatus::RereadConfig : BeforeStatus::Nothing;
}

bool HeldTest::HoldsDeviceTest() const {
    // Nothing counts as the device's own here, so an empty window holds the device test.
    return !IsOthers(m_status) && !IsOthers(m_log);
}

bool HeldTest::OthersBesideDeviceConfig() const {
    // Only while the device's configuration is held. ClosedLink, File and PcTest count; Previous
    // and Nothing do not.
    return !m_configToBeRead && (UnderOtherConfig(m_status) || UnderOtherConfig(m_log));
}

void HeldTest::FileLoaded() {
    m_status = From::File;
    m_log = From::File;
    m_configToBeRead = true;
    m_configJustRead = false;
    m_onNoDisk = false;
    m_pcOutcomePending = false;
}

void HeldTest::LinkClosed() {
    // File and PcTest images are left as they are; only what the closed link brought in is marked
    // again.
    if (m_status == From::Device || m_status == From::Previous)
        m_status = From::ClosedLink;
    if (m_log == From::Device || m_log == From::Previous)
        m_log = From::ClosedLink;
    m_configToBeRead = true;
    m_configJustRead = false;
    m_device = TestState::Unknown;
}

void HeldTest::TestCommandSent(Command command, Answer answer) {
    const bool start = command == Command::Start;
    // The configuration a start runs under is read again with the next status, unless it was read
    // right before the start: the same tables twice.
    if (start && !m_configJustRead)
        m_configReread = true;
    m_configJustRead = false;
    // A refused command has already updated both configuration flags above, but it leaves the
    // images and the device state untouched.
    if (answer == Answer::Refused)
        return;
    if (start) {
        if (m_status == From::Device)
            m_status = From::Previous;
        if (m_log == From::Device)
            m_log = From::Previous;
    }
    // A start with an unknown answer still marks the images Previous above. For example, a start
    // that timed out turns Device images into Previous and leaves the state Unknown.
    m_device = answer == Answer::Unknown ? TestState::Unknown
               : start                   ? TestState::Running
                                         : TestState::Stopped;
}

void HeldTest::PcTestStarted() {
    m_status = From::PcTest;
    m_log = From::PcTest;
    m_configToBeRead = true;
    m_configJustRead = false;
    m_onNoDisk = false;
    m_pcOutcomePending = true;
}

void HeldTest::PcTestSaved(bool saved) {
    m_pcOutcomePending = false;
    m_onNoDisk = !saved;
}

void HeldTest::ConfigFromDevice() {
    m_configToBeRead = false;
    m_configReread = false;
    m_configJustRead = true;
}

void HeldTest::ConfigEditsKept() {
    m_configReread = false;
}

void HeldTest::RunningStateRead(bool running) {
    m_device = running ? TestState::Running : TestState::Stopped;
    m_configJustRead = false;
}

void HeldTest::StatusRead(bool running) {
    m_status = From::Device;
    m_onNoDisk = false;
    m_pcOutcomePending = false;
    RunningStateRead(running);
}

void HeldTest::StatusCleared() {
    m_status = From::Nothing;
    m_onNoDisk = false;
    m_pcOutcomePending = false;
}

void HeldTest::TestRead(bool running) {
    m_log = From::Device;
    m_configToBeRead = false;
    m_configReread = false;
    StatusRead(running);
}

void HeldTest::LogCleared() {
    m_log = From::Nothing;
    m_onNoDisk = false;
    m_pcOutcomePending = false;
}

void HeldTest::Saved() {
    m_onNoDisk = false;
}

}  // namespace kestrivane
