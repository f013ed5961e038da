// The capture program's registry settings: first start, what Load makes of stored texts, the
// round trip, and what a save writes when two programs share the settings file.
#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "device/registry_key.h"
#include "os/paths.h"
#include "settings.h"
#include "support/caught.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace {

using brisolent::Settings;

const std::string kKey = "Software\\Quillmarsh\\Brisolent";

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")) {}

    static void Write(const std::string& subKey, const std::string& name, const std::string& value) {
        RegistryKey key(HKEY_CURRENT_USER, kKey + "\\" + subKey, false);
        key.SetString(name, value);
    }
    static std::string Read(const std::string& subKey, const std::string& name) {
        RegistryKey key(HKEY_CURRENT_USER, kKey + "\\" + subKey, true);
        return key.GetString(name, "<missing>");
    }
    std::string ReadFile() const {
        std::ifstream in(m_dir.File("registry.reg"), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    TempDir m_dir;
    ScopedEnv m_registry;
};

TEST_F(SettingsTest, FirstStartKeepsTheDefaults) {
    Settings settings;
    settings.Load();
    EXPECT_EQ(settings.GetSelectionScaleType(), 1);
    EXPECT_EQ(settings.GetVoltageScaleType(), 2);
    EXPECT_EQ(settings.GetVoltageRange(), 0);
    EXPECT_EQ(settings.GetConfigDir(), QDir::homePath());
    EXPECT_EQ(settings.GetWaveformDir(), QDir::homePath());
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(settings.GetDigitalLabel(line), QString("Digital %1").arg(line + 1));
    EXPECT_EQ(settings.GetDigitalLabel(4), "");
}

TEST_F(SettingsTest, LoadTakesOnlyTheTextsANumberMayHold) {
    struct Case {
        const char* selection;
        const char* voltage;
        const char* range;
        int selectionType, voltageType, voltageRange;
    };
    const Case cases[] = {
        {"0", "0", "1", 0, 0, 1},    {"1", "1", "0", 1, 1, 0},  {"2", "7", "2", 1, 2, 0},
        {"01", "02", "-1", 1, 2, 0}, {" 0", "1 ", "", 1, 2, 0}, {"x", "2", "1", 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selection) + "|" + c.voltage + "|" + c.range);
        Write("View", "Selection Scale Type", c.selection);
        Write("View", "Voltage Scale Type", c.voltage);
        Write("View", "Voltage Range", c.range);
        Settings settings;
        settings.Load();
        EXPECT_EQ(settings.GetSelectionScaleType(), c.selectionType);
        EXPECT_EQ(settings.GetVoltageScaleType(), c.voltageType);
        EXPECT_EQ(settings.GetVoltageRange(), c.voltageRange);
    }
}

// A folder the file lacks is the home folder, as at the first start; one held empty reads empty.
TEST_F(SettingsTest, MissingFoldersReadAsAtTheFirstStartAndEmptyLabelsKeepTheirDefaults) {
    Write("File", "Waveform Dir", "/data/captures");
    Write("View", "Digital Label 2", "Radio");
    Write("View", "Digital Label 3", "");
    Settings settings;
    settings.Load();
    EXPECT_EQ(settings.GetConfigDir(), QDir::homePath());
    EXPECT_EQ(settings.GetWaveformDir(), "/data/captures");
    EXPECT_EQ(settings.GetDigitalLabel(1), "Radio");
    EXPECT_EQ(settings.GetDigitalLabel(2), "Digital 3");
    EXPECT_EQ(settings.GetSelectionScaleType(), 1);  // "View" without the numbers

    Write("File", "Waveform Dir", "");
    Settings empty;
    empty.Load();
    EXPECT_EQ(empty.GetWaveformDir(), "");
}

// A value that cannot be read (binary data, a number of the wrong size) reads as a missing one:
// the program starts with the others.
TEST_F(SettingsTest, AValueThatCannotBeReadIsTakenAsMissing) {
    std::ofstream(m_dir.File("registry.reg"))
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Brisolent\\File]\n"
           "\"Config Dir\"=hex:2f,72,6f,6f,74\n"
           "\"Waveform Dir\"=\"/data/captures\"\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Brisolent\\View]\n"
           "\"Voltage Range\"=hex(4):01,00,00,00,00,00,00,00\n"
           "\"Digital Label 1\"=\"Radio\"\n";
    Settings settings;
    testing::internal::CaptureStderr();
    ASSERT_NO_THROW(settings.Load());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.GetConfigDir(), QDir::homePath());
    EXPECT_EQ(settings.GetWaveformDir(), "/data/captures");
    EXPECT_EQ(settings.GetVoltageRange(), 0);
    EXPECT_EQ(settings.GetDigitalLabel(0), "Radio");
}

TEST_F(SettingsTest, SaveThenLoadReproducesEveryValue) {
    Settings settings;
    settings.SetConfigDir(QString::fromUtf8("/data/Konfigurationen/Prüfstand"));
    settings.SetWaveformDir("/data/captures");
    settings.SetSelectionScaleType(0);
    settings.SetVoltageScaleType(1);
    settings.SetVoltageRange(1);
    const QString labels[4] = {"TX", QString::fromUtf8("Kanal β"), "", "Sync"};
    for (int line = 0; line < 4; ++line)
        settings.SetDigitalLabel(line, labels[line]);
    settings.SetDigitalLabel(4, "ignored");
    settings.Save();
    EXPECT_EQ(Read("View", "Voltage Scale Type"), "1");
    EXPECT_EQ(Read("File", "Config Dir"), "/data/Konfigurationen/Prüfstand");

    Settings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.GetConfigDir(), settings.GetConfigDir());
    EXPECT_EQ(loaded.GetWaveformDir(), "/data/captures");
    EXPECT_EQ(loaded.GetSelectionScaleType(), 0);
    EXPECT_EQ(loaded.GetVoltageScaleType(), 1);
    EXPECT_EQ(loaded.GetVoltageRange(), 1);
    EXPECT_EQ(loaded.GetDigitalLabel(0), "TX");
    EXPECT_EQ(loaded.GetDigitalLabel(1), labels[1]);
    EXPECT_EQ(loaded.GetDigitalLabel(2), "Digital 3");  // an empty label reads back as its default
    EXPECT_EQ(loaded.GetDigitalLabel(3), "Sync");
}

// Two capture programs on one settings file: a save writes what that program changed, over what
// the file holds then, and what the file lacks. A value neither could read or take (binary data, a
// text where a number belongs) stays as it is, and a change set back (a preview cancelled) is none.
TEST_F(SettingsTest, TwoProgramsOnOneFileKeepEachOthersValuesAndWhatTheyCouldNotRead) {
    std::ofstream(m_dir.File("registry.reg"))
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Brisolent\\File]\n"
           "\"Config Dir\"=hex:2f,72,6f,6f,74\n"
           "\"Waveform Dir\"=\"/data/captures\"\n\n"
           "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Brisolent\\View]\n"
           "\"Selection Scale Type\"=\"0\"\n"
           "\"Voltage Range\"=\"abc\"\n"
           "\"Digital Label 1\"=\"Radio\"\n";
    Settings first;
    Settings second;
    testing::internal::CaptureStderr();
    first.Load();
    second.Load();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.GetConfigDir(), QDir::homePath());
    EXPECT_EQ(first.GetVoltageRange(), 0);

    first.SetVoltageScaleType(0);
    first.SetDigitalLabel(1, "Clock");
    first.SetDigitalLabel(0, "Radio");  // what it holds already
    first.Save();
    second.SetWaveformDir("/second/captures");
    second.SetVoltageScaleType(1);
    second.SetVoltageScaleType(2);  // set back: no change
    second.SetSelectionScaleType(1);
    second.Save();

    const std::string file = ReadFile();
    EXPECT_NE(file.find("\"Config Dir\"=hex:2f,72,6f,6f,74"), std::string::npos) << file;
    EXPECT_EQ(Read("View", "Voltage Range"), "abc");
    EXPECT_EQ(Read("View", "Voltage Scale Type"), "0");
    EXPECT_EQ(Read("View", "Selection Scale Type"), "1");
    EXPECT_EQ(Read("View", "Digital Label 1"), "Radio");
    EXPECT_EQ(Read("View", "Digital Label 2"), "Clock");
    EXPECT_EQ(Read("View", "Digital Label 3"), "Digital 3");  // lacking: written as shown
    EXPECT_EQ(Read("File", "Waveform Dir"), "/second/captures");

    // Saving again with nothing changed since writes nothing, whoever saved in between.
    Settings third;
    testing::internal::CaptureStderr();
    third.Load();
    testing::internal::GetCapturedStderr();
    third.SetVoltageRange(1);
    third.Save();
    const std::string text = ReadFile();
    first.Save();
    second.Save();
    EXPECT_EQ(ReadFile(), text);
    EXPECT_EQ(Read("View", "Voltage Range"), "1");
}

// With no settings file, what a program starts with is no change: a program that changed nothing
// writes nothing over what another saved. A save writes what the file lacks as the program shows
// it, so every start shows what the first one showed.
TEST_F(SettingsTest, AFirstStartWritesWhatItShowsAndNothingOverWhatAnotherChose) {
    Settings first;
    Settings second;
    first.Load();
    second.Load();
    first.SetVoltageRange(1);
    first.SetWaveformDir("/data/captures");
    first.Save();
    second.Save();
    EXPECT_EQ(Read("View", "Voltage Range"), "1");
    EXPECT_EQ(Read("File", "Waveform Dir"), "/data/captures");
    EXPECT_EQ(Read("File", "Config Dir"), QDir::homePath().toStdString());
    EXPECT_EQ(Read("View", "Digital Label 4"), "Digital 4");

    Settings next;
    next.Load();
    EXPECT_EQ(next.GetConfigDir(), QDir::homePath());
    EXPECT_EQ(next.GetWaveformDir(), "/data/captures");
    EXPECT_EQ(next.GetVoltageRange(), 1);
    EXPECT_EQ(next.GetVoltageScaleType(), 2);
    EXPECT_EQ(next.GetDigitalLabel(3), "Digital 4");
}

// A settings file that cannot be written is named with the reason, as every save of a file does,
// and is left as it was.
TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenIsNamedWithTheReason) {
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0777), 0);
    Write("View", "Voltage Range", "0");
    const std::string file = m_dir.File("registry.reg");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    unlink((file + ".lock").c_str());  // made again by the user who saves
    const std::string stored = ReadFile();
    const OtherUserRun run = RunAsOtherUser(m_dir.Path(), [&] {
        Settings settings;
        settings.Load();
        settings.SetVoltageRange(1);
        return Thrown([&] { settings.Save(); });
    });
    ASSERT_TRUE(run.ran) << "a save as a user who is not root cannot run here: " << run.why;
    EXPECT_EQ(run.result,
              "Could not replace settings file '" + file + "'. System Error: 5 (Permission denied)");
    EXPECT_EQ(ReadFile(), stored);
}

// A save that replaces the file but cannot flush its folder after it says that the system could not
// confirm the file is stored, not that it was not replaced: the file holds every value the save
// wrote, and the next save has nothing left to write.
TEST_F(SettingsTest, ASettingsFileReplacedWhoseFolderIsNotFlushedIsNotCalledNotReplaced) {
    Write("View", "Voltage Range", "0");
    const std::string file = m_dir.File("registry.reg");
    Settings settings;
    settings.Load();
    settings.SetVoltageRange(1);
    settings.SetWaveformDir("/data/captures");
    settings.SetDigitalLabel(2, "Trigger");
    os::SetFolderSyncFailure(EIO);
    const std::string said = Thrown([&] { settings.Save(); });
    // Nothing left to write: no file to flush either.
    const std::string again = Thrown([&] { settings.Save(); });
    os::SetFolderSyncFailure(0);
    EXPECT_EQ(said, "Could not confirm that settings file '" + file +
                        "' is stored. System Error: 1F (Input/output error)");
    EXPECT_EQ(Read("File", "Waveform Dir"), "/data/captures");
    EXPECT_EQ(Read("View", "Voltage Range"), "1");
    EXPECT_EQ(Read("View", "Digital Label 3"), "Trigger");
    EXPECT_EQ(again, kNothingThrown);
}

TEST_F(SettingsTest, NumberSettersStoreOnlyValuesLoadTakesAndSignal) {
    Settings settings;
    int emitted = 0;
    QObject::connect(&settings, &Settings::SignalSettingsUpdate, [&] { ++emitted; });
    settings.SetSelectionScaleType(5);
    EXPECT_EQ(settings.GetSelectionScaleType(), 1);
    settings.SetVoltageScaleType(3);
    EXPECT_EQ(settings.GetVoltageScaleType(), 2);
    settings.SetVoltageRange(2);
    EXPECT_EQ(settings.GetVoltageRange(), 1);
    settings.SetVoltageRange(-1);
    EXPECT_EQ(settings.GetVoltageRange(), 0);
    EXPECT_EQ(emitted, 4);
    settings.SetConfigDir("/x");
    settings.SetDigitalLabel(0, "y");
    EXPECT_EQ(emitted, 4);
}

}  // namespace
