// The capture program's registry settings: first start, what Load makes of stored texts, and the
// round trip.
#include <gtest/gtest.h>

#include <QDir>

#include <fstream>
#include <string>

#include "device/registry_key.h"
#include "settings.h"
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

TEST_F(SettingsTest, MissingFoldersReadEmptyAndEmptyLabelsKeepTheirDefaults) {
    Write("File", "Waveform Dir", "/data/captures");
    Write("View", "Digital Label 2", "Radio");
    Write("View", "Digital Label 3", "");
    Settings settings;
    settings.Load();
    EXPECT_EQ(settings.GetConfigDir(), "");
    EXPECT_EQ(settings.GetWaveformDir(), "/data/captures");
    EXPECT_EQ(settings.GetDigitalLabel(1), "Radio");
    EXPECT_EQ(settings.GetDigitalLabel(2), "Digital 3");
    EXPECT_EQ(settings.GetSelectionScaleType(), 1);  // "View" without the numbers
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
    EXPECT_EQ(settings.GetConfigDir(), "");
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
