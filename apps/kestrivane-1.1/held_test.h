// The test the main window holds: the facade's status image, configuration images and event log,
// which the pages show and Save Data and Export To CSV write. HeldTest knows where they come from
// and whether the configuration holds the user's edits; the commands that read from the device ask
// it what they must read, and a read that fails puts back what it replaced through it.
#pragma once

#include "device/layouts.h"

class Kvan;

namespace kestrivane11 {

class HeldTest {
public:
    // Where the status and the log come from.
    enum class Source {
        Nothing,     // nothing read or loaded yet
        Device,      // the device's current test, as the present link reaches it
        File,        // a loaded test data file
        ClosedLink,  // read over a link since closed
    };
    Source StatusSource() const { return m_source; }
    bool IsDevicesCurrentTest() const { return m_source == Source::Device; }

    // The configuration is to be read from the device before the device's status stands beside
    // it: it may be another test's (from the start, after Load Data, once the link has closed).
    // Otherwise it is the device's own, or the user's edits of it.
    bool ConfigToBeRead() const { return m_configToBeRead; }
    // The configuration holds the user's edits: the test configuration dialog's unsaved mark, or a
    // configuration file loaded and neither written to the device nor replaced by a read since.
    bool HoldsEdits() const;

    // What the window did.
    void StatusReadFromDevice() { m_source = Source::Device; }
    // Read from the device over the present link, or written to it: the device's own.
    void ConfigFromDevice();
    void ConfigFileLoaded() { m_configFileLoaded = true; }
    void TestFileLoaded();
    void LinkClosed();
    void MarkConfigToBeRead() { m_configToBeRead = true; }

    // The images a read from the device replaces, and their putting back when it fails: the test
    // held is then whole again, and nothing else of it has changed (the marks and the edits change
    // only once everything was read).
    struct Images {
        TestStatus status;
        TestConfig config;
        TestDescriptions names;
    };
    static Images Take(Kvan& device);
    static void PutBack(Kvan& device, const Images& images);

private:
    Source m_source = Source::Nothing;
    bool m_configToBeRead = true;
    bool m_configFileLoaded = false;
};

}  // namespace kestrivane11
