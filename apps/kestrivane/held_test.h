// The test the main window holds: the facade's status image, configuration images and event log,
// which the pages show and Save Data and Export write together, so they must be one test's.
// HeldTest is the one place that knows where each of them comes from and whether the configuration
// holds the user's edits; the commands ask it instead of keeping flags of their own, and tell it
// what they brought.
//
// The configuration is either the device's own (read from it over the present link, or the user's
// edits of that) or marked to be read first: after start-up, a loaded file, a closed link, a test
// start, a PC Processing test, the images may hold another test's. The status and the log each come
// from the device's current test as the present link reaches it, a loaded test data file, the PC's
// own test, the device as it was (over a link since closed, or before a start replaced its test),
// or nowhere yet.
#pragma once

#include <functional>

namespace kestrivane {

class HeldTest {
public:
    enum class From {
        Nothing,  // nothing yet, or cleared
        Device,   // the device's current test, as the present link reaches it
        File,     // a loaded test data file
        PcTest,   // the PC's own test (PC Processing)
        Past,     // the device's, over a link since closed or before a start replaced its test
    };

    // What a command that needs the device's status does before it reads it.
    enum class BeforeStatus {
        Nothing,     // the configuration is the device's (edited or not): the status is read alone
        ReadConfig,  // the device's configuration is read first
        Ask,         // the configuration held is another test's with the user's edits: a command
                     // the user gave asks before it reads the device's over them; a refresh reads
                     // nothing
    };

    From StatusFrom() const { return m_status; }
    From LogFrom() const { return m_log; }
    bool ConfigToBeRead() const { return m_configToBeRead; }
    // The Config page's unsaved mark: edits not yet written to the device or to a file.
    bool ConfigEdited() const { return m_edited && m_edited(); }
    void SetEditsMark(std::function<bool()> edited) { m_edited = std::move(edited); }

    BeforeStatus BeforeStatusRead() const;
    // The status and the log held are the device's current test (or nothing): a read of the
    // device's configuration needs nothing more to stay one test.
    bool HoldsDeviceTest() const;
    // The log held is another test's than the device's current one: a status read from the device
    // empties it.
    bool LogIsOthers() const { return IsOthers(m_log); }
    // Another test's status or log held beside the device's configuration: what a status read that
    // failed after that configuration was read clears.
    bool OthersBesideDeviceConfig() const;

    // What the commands brought.
    void FileLoaded();         // status, configuration and log of a test data file
    void LinkClosed();         // the next link may reach another device, or another test
    void ConfigMarked();       // a test start is asked for: the device's configuration is read next
    void DeviceTestStarted();  // the device took a start: its status is the old test's
    void PcTestStarted();      // the engine's own status and log
    void ConfigRead();         // the device's configuration, over the present link
    void StatusRead();         // the device's status, over the present link
    void StatusCleared();
    void LogRead();  // the device's log, read with its configuration and status
    void LogCleared();

private:
    static bool IsOthers(From from) { return from != From::Nothing && from != From::Device; }

    From m_status = From::Nothing;
    From m_log = From::Nothing;
    bool m_configToBeRead = true;
    std::function<bool()> m_edited;
};

}  // namespace kestrivane
