// The test the main window holds: the facade's status image, configuration images and event log,
// which the pages show and Save Data and Export write together, so they must be one test's.
// HeldTest is the one place that knows where each of them comes from, whether the configuration
// holds the user's edits, what the device's test does as the present link last told, and whether
// the test held is a PC test's that is on no disk; the commands ask it instead of keeping flags of
// their own, and tell it what they did.
//
// The configuration is the device's own (read from it or written to it over the present link,
// with or without the user's edits), or marked to be read first: after start-up, a loaded file, a
// closed link, a PC Processing test, the images may hold another test's. The device's own is read
// again at the status read after a start was sent, unless it was read right before the start (the
// user's edits of it stay where the user keeps them). The status and the log each come from the
// device's current test as the present link reaches it, its previous test (replaced by a start
// sent over this link), a test read over a link since closed, a loaded test data file, the PC's
// own test, or nowhere yet.
//
// The commands tell it what they read from the device: ConfigFromDevice, the configuration (read,
// or written to it); StatusRead, the status; RunningStateRead, only whether its test runs (read
// into a table of the Status page's own, so the images keep what they held); TestRead, the log,
// which the Events page's Read brings together with the configuration and the status of its test,
// never alone. The main program 1.1's HeldTest has LogRead where this one has TestRead: its Read
// reads the log by itself.
#pragma once

#include <functional>

namespace kestrivane {

class HeldTest {
public:
    enum class From {
        Nothing,     // nothing yet, or cleared
        Device,      // the device's current test, as the present link reaches it
        Previous,    // the device's test before a start sent over the present link replaced it
        ClosedLink,  // the device's, read over a link since closed
        File,        // a loaded test data file
        PcTest,      // the PC's own test (PC Processing)
    };

    // What a read of the device's status does first.
    enum class BeforeStatus {
        Nothing,        // the configuration is the device's (edited or not): the status is read alone
        ReadConfig,     // another test's may be held, without edits: the device's is read first, and
                        // without it no status is read
        RereadConfig,   // the device's own, read again after a start: where the user has edits of it
                        // the user is asked, and No keeps them; the status is read whatever came of it
        AskOverOthers,  // another test's with the user's edits: a command the user gave asks before it
                        // reads the device's over them, and No reads nothing; a refresh reads nothing
    };

    // The device's test as last read or commanded over the present link.
    enum class TestState { Unknown, Stopped, Running };
    enum class Command { Start, Stop };

    // The Config page's unsaved mark: edits not yet written to the device or saved to a file.
    bool ConfigEdited() const { return m_edited && m_edited(); }
    void SetEditsMark(std::function<bool()> edited) { m_edited = std::move(edited); }
    BeforeStatus BeforeStatusRead() const;
    // The status and the log held are the device's current test (or nothing): a read of the
    // device's configuration needs nothing more to stay one test.
    bool HoldsDeviceTest() const;
    // The log held is another test's than the device's current one: a status read from the device
    // empties it.
    bool LogIsOthers() const { return IsOthers(m_log); }
    // A status or log held beside the device's configuration that came under another configuration
    // (a file's, a PC test's, one read over a closed link): a status read that fails clears them.
    bool OthersBesideDeviceConfig() const;
    TestState DeviceTestState() const { return m_device; }
    // The held test is a PC test's whose results.tst could not be written: the only copy.
    bool OnNoDisk() const { return m_onNoDisk; }
    // The held test is a PC test's whose end is not known yet: whether its results reached the
    // disk is told once the engine has finished it (PcTestSaved).
    bool PcTestOutcomePending() const { return m_pcOutcomePending; }

    // What the commands did.
    void FileLoaded();  // status, configuration and log of a test data file
    void LinkClosed();  // the next link may reach another device, or another test
    // How the device answered a start or stop: it took it, it refused it, or no answer came that
    // tells (a time-out, a damaged reply, a link that failed).
    enum class Answer { Taken, Refused, Unknown };
    // A start or stop was sent to the device. A start it took, or may have taken, replaced its
    // test: the status and log held of it are its previous test's. After any start the
    // configuration is read again at the next status read, unless it was read right before it.
    void TestCommandSent(Command command, Answer answer);
    void PcTestStarted();                 // the engine's own status and log, its end to come
    void PcTestSaved(bool saved);         // whether the PC test's results reached its results.tst
    void ConfigFromDevice();              // read from the device or written to it over the present link
    void ConfigEditsKept();               // the user kept edits of the device's own over its read again
    void RunningStateRead(bool running);  // whether the device's test runs, over the present link
    void StatusRead(bool running);        // the device's status alone, over the present link
    void StatusCleared();
    void TestRead(bool running);  // the device's log, read with its configuration and status
    void LogCleared();
    void Saved();  // Save Data wrote the test held

private:
    static bool IsOthers(From from) { return from != From::Nothing && from != From::Device; }
    static bool UnderOtherConfig(From from) {
        return from == From::ClosedLink || from == From::File || from == From::PcTest;
    }

    From m_status = From::Nothing;
    From m_log = From::Nothing;
    bool m_configToBeRead = true;
    bool m_configReread = false;
    // The configuration was read from (or written to) the device, and nothing was read or sent
    // since: a start now runs under it.
    bool m_configJustRead = false;
    TestState m_device = TestState::Unknown;
    bool m_onNoDisk = false;
    bool m_pcOutcomePending = false;
    std::function<bool()> m_edited;
};

}  // namespace kestrivane
