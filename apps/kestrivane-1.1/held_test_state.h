// The test the main window holds: the facade's status image, configuration images and event log,
// which the pages show and Save Data and Export To CSV write. HeldTest is the one place that knows
// where they come from and whether the configuration holds the user's edits; the commands that read
// from the device ask it what they must read, tell it what they did, and a read that fails puts
// back what it replaced through it.
//
// The configuration is the device's own (read from it or written to it over the present link,
// with or without the user's edits), or to be read first: from the start, after Load Data, once
// the link has closed, the images may hold another test's. The status and the log each come from
// the device's current test as the present link reaches it, its previous test (replaced by a start
// over this link), a test read over a link since closed, a loaded test data file, or nowhere yet.
//
// The commands tell it each table they read from the device, one by one: ConfigFromDevice, the
// configuration (read, or written to it); StatusRead, the status; LogRead, the log, which Read
// reads by itself once the status held is the device's (it reads that status first where it is
// not). The main program 2.0's HeldTest has TestRead where this one has LogRead: there the log
// comes with the configuration and the status, told together.
#pragma once

#include "device/layouts.h"

class Kvan;

namespace kestrivane11 {

class HeldTest {
public:
    enum class From {
        Nothing,     // nothing read or loaded yet, or the log emptied until the next Read
        Device,      // the device's current test, as the present link reaches it
        Previous,    // the device's test before a start over the present link replaced it
        ClosedLink,  // the device's, read over a link since closed
        File,        // a loaded test data file
    };

    // The configuration is to be read from the device before the device's status stands beside
    // it. Otherwise it is the device's own, or the user's edits of it.
    bool ConfigToBeRead() const { return m_configToBeRead; }
    // The test configuration dialog's modified mark: edits neither written to the device nor saved
    // to a file.
    bool ConfigEdited() const;
    // The status held is the device's current test's.
    bool StatusIsDevices() const { return m_status == From::Device; }
    // The log held is another test's than the device's current one: a status read from the device
    // empties it.
    bool LogIsOthers() const { return m_log != From::Nothing && m_log != From::Device; }
    bool HoldsStatus() const { return m_status != From::Nothing; }
    bool HoldsLog() const { return m_log != From::Nothing; }

    // What the commands did.
    void FileLoaded();  // status, configuration and log of a test data file
    void LinkClosed();  // the next link may reach another device, or a test restarted meanwhile
    // What the test control sent, and how the device answered it: it took it, it refused it, or
    // no answer came that tells (a time-out, a damaged reply, a link that failed).
    enum class Command { Start, Stop };
    enum class Answer { Taken, Refused, Unknown };
    // A start or stop was sent to the device. A start it took, or may have taken, replaced its
    // test: the status and log held of it are its previous test's.
    void TestCommandSent(Command command, Answer answer);
    void ConfigFromDevice();  // read from the device or written to it over the present link
    void StatusRead();        // the device's status, over the present link
    void LogRead();           // the device's log, over the present link
    void LogCleared();

    // The images a read from the device replaces, and their putting back when it fails: the test
    // held is then whole again, and nothing else of it has changed (what the commands tell it
    // changes only once everything was read).
    struct Images {
        TestStatus status;
        TestConfig config;
        TestDescriptions names;
    };
    static Images Take(Kvan& device);
    static void PutBack(Kvan& device, const Images& images);

private:
    From m_status = From::Nothing;
    From m_log = From::Nothing;
    bool m_configToBeRead = true;
};

}  // namespace kestrivane11
