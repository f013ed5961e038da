#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "appcommon/app_settings.h"
#include "device/registry_key.h"
#include "os/paths.h"
#include "support/caught.h"
#include "support/other_user.h"
#include "support/temp_dir.h"

namespace {

using kyapp::AppSettings;

const std::string kKey = "Software\\Quillmarsh\\Kestrivane";

class AppSettingsTest : public ::testing::Test {
protected:
    AppSettingsTest() : m_registry("KESTRIVANE_REGISTRY", m_dir.File("registry.reg")) {}

    static void Write(const std::string& subKey, const std::string& name, const std::string& value) {
        RegistryKey key(HKEY_CURRENT_USER, kKey + (subKey.empty() ? "" : "\\" + subKey), false);
        key.SetString(name, value);
    }
    static std::vector<std::string> Values(const std::string& subKey) {
        RegistryKey key(HKEY_CURRENT_USER, kKey + "\\" + subKey, true);
        return key.IsOpen() ? key.GetValueNames() : std::vector<std::string>();
    }
    static std::string Read(const std::string& subKey, const std::string& name) {
        RegistryKey key(HKEY_CURRENT_USER, kKey + "\\" + subKey, true);
        return key.GetString(name, "<missing>");
    }

    std::string ReadFile() const {
        std::ifstream in(m_dir.File("registry.reg"), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteFile(const std::string& text) const { std::ofstream(m_dir.File("registry.reg")) << text; }
    void RemoveFile() const { std::remove(m_dir.File("registry.reg").c_str()); }

    // How often a text occurs in another.
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    TempDir m_dir;
    ScopedEnv m_registry;
};

TEST_F(AppSettingsTest, FirstRunKeepsDefaultsAndValidatesNothing) {
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetConnectionType(), "");  // the connection bar then selects USB
    EXPECT_EQ(settings.GetLastComPort(), "");
    EXPECT_TRUE(settings.GetRecentIps().empty());
    EXPECT_EQ(settings.GetConfigDir(), QDir::homePath());
    EXPECT_EQ(settings.GetDataDir(), QDir::homePath());
    EXPECT_EQ(settings.GetResultsDir(), "");
}

TEST_F(AppSettingsTest, SaveThenLoadRoundTripsEveryValue) {
    AppSettings settings;
    settings.SetConnectionType("Socket");
    settings.SetLastComPort("COM7 <USB Serial Port>");
    settings.AddRecentIp("10.0.0.2");
    settings.AddRecentIp("192.168.1.57");
    settings.SetConfigDir("/data/configs");
    settings.SetDataDir(QString::fromUtf8("/data/tests/Prüfung"));
    settings.SetResultsDir("/data/results");
    settings.Save();

    AppSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.GetConnectionType(), "Socket");
    EXPECT_EQ(loaded.GetLastComPort(), "COM7 <USB Serial Port>");
    EXPECT_EQ(loaded.GetRecentIps(), (std::vector<std::string>{"192.168.1.57", "10.0.0.2"}));
    EXPECT_EQ(loaded.GetConfigDir(), "/data/configs");
    EXPECT_EQ(loaded.GetDataDir(), QString::fromUtf8("/data/tests/Prüfung"));
    EXPECT_EQ(loaded.GetResultsDir(), "/data/results");
    EXPECT_EQ(Read("Connections\\Recent IP List", "IP0"), "192.168.1.57");
}

TEST_F(AppSettingsTest, ConnectionTypesOtherThanTheThreeNamesBecomeSerial) {
    const std::pair<const char*, const char*> cases[] = {
        {"serial", "Serial"}, {"usb", "Serial"},    {"Socket ", "Serial"}, {"", "Serial"},
        {"USB", "USB"},       {"Socket", "Socket"}, {"Serial", "Serial"},
    };
    for (const auto& c : cases) {
        Write("Connections", "Connection Type", c.first);
        AppSettings settings;
        settings.Load();
        EXPECT_EQ(settings.GetConnectionType(), c.second) << "stored: '" << c.first << "'";
    }
}

TEST_F(AppSettingsTest, RecentListKeepsDottedAddressesInOrderAndStopsAtAGap) {
    Write("Connections\\Recent IP List", "IP0", "192.168.1.10");
    Write("Connections\\Recent IP List", "IP1", "kestrivane.local");
    Write("Connections\\Recent IP List", "IP2", "10.1.2.3");
    Write("Connections\\Recent IP List", "IP3", "fe80::1");
    Write("Connections\\Recent IP List", "IP5", "10.9.9.9");  // beyond the five read
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetRecentIps(), (std::vector<std::string>{"192.168.1.10", "10.1.2.3"}));

    RegistryKey key(HKEY_CURRENT_USER, kKey + "\\Connections\\Recent IP List", false);
    key.DeleteValue("IP1");
    AppSettings gap;
    gap.Load();
    EXPECT_EQ(gap.GetRecentIps(), (std::vector<std::string>{"192.168.1.10"}));
}

TEST_F(AppSettingsTest, RecentListIsCutToFiveNewestFirstAndKeepsRepeats) {
    AppSettings settings;
    for (int i = 1; i <= 6; ++i)
        settings.AddRecentIp("10.0.0." + std::to_string(i));
    EXPECT_EQ(settings.GetRecentIps(),
              (std::vector<std::string>{"10.0.0.6", "10.0.0.5", "10.0.0.4", "10.0.0.3", "10.0.0.2"}));
    settings.AddRecentIp("10.0.0.6");
    EXPECT_EQ(settings.GetRecentIps()[0], "10.0.0.6");
    EXPECT_EQ(settings.GetRecentIps()[1], "10.0.0.6");
}

// The main program 2.0 lists each address once: one used again moves to the top, also over a
// list that the main program 1.1 left with repeats.
TEST_F(AppSettingsTest, PuttingAnAddressFirstMovesItUpInsteadOfListingItTwice) {
    AppSettings settings;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3"})
        settings.AddRecentIp(address);
    settings.PutRecentIpFirst("10.0.0.1");
    EXPECT_EQ(settings.GetRecentIps(), (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.2"}));
    for (int i = 0; i < 5; ++i)
        settings.PutRecentIpFirst("127.0.0.1");
    EXPECT_EQ(settings.GetRecentIps(),
              (std::vector<std::string>{"127.0.0.1", "10.0.0.1", "10.0.0.3", "10.0.0.2"}));
    for (int i = 4; i <= 7; ++i)
        settings.PutRecentIpFirst("10.0.0." + std::to_string(i));
    EXPECT_EQ(settings.GetRecentIps(),
              (std::vector<std::string>{"10.0.0.7", "10.0.0.6", "10.0.0.5", "10.0.0.4", "127.0.0.1"}));
}

// A value of the wrong type or size in the settings file reads as a missing one, with one line on
// stderr naming it and the file: the others are read, and a save leaves the bad values as they are
// until their setting is changed (it adds what the file lacks).
TEST_F(AppSettingsTest, AValueThatCannotBeReadIsTakenAsMissingAndKept) {
    const std::string stored =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\File]\n"
        "\"Config Dir\"=hex:2f,72,6f,6f,74\n"
        "\"Data Dir\"=\"/data/tests\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections]\n"
        "\"Connection Type\"=hex(4):01,02\n"
        "\"Last COM Port\"=\"COM3 <USB Serial Port>\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections\\Recent IP List]\n"
        "\"IP0\"=\"10.0.0.1\"\n"
        "\"IP1\"=hex(5):00,00,00,00,00,00,00,01\n"
        "\"IP2\"=\"10.0.0.3\"\n";
    for (const AppSettings::Form form : {AppSettings::Form::Main20, AppSettings::Form::Main11}) {
        WriteFile(stored);
        AppSettings settings(form);
        testing::internal::CaptureStderr();
        settings.Load();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings.GetConnectionType(), "");  // as a missing one: the window shows USB
        EXPECT_EQ(settings.GetLastComPort(), "COM3 <USB Serial Port>");
        // Passed over: the address after it is kept.
        EXPECT_EQ(settings.GetRecentIps(), (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
        const std::string file = m_dir.File("registry.reg");
        EXPECT_NE(said.find("\"Connection Type\" in " + file), std::string::npos) << said;
        if (form == AppSettings::Form::Main20) {
            EXPECT_EQ(settings.GetConfigDir(), QDir::homePath());
            EXPECT_EQ(settings.GetDataDir(), "/data/tests");
            EXPECT_NE(said.find("\"Config Dir\" in " + file), std::string::npos) << said;
        }
        // The window's type is no change; only what the file lacks is added.
        settings.StartWithConnectionType("USB");
        settings.Save();
        const std::string text = ReadFile();
        if (form == AppSettings::Form::Main11) {
            EXPECT_EQ(text, stored);
            continue;
        }
        // The file lacked the results folder: that is added, the values that could not be read stay.
        EXPECT_EQ(Read("File", "Results Dir"), "");
        for (const char* kept :
             {"\"Config Dir\"=hex:2f,72,6f,6f,74\n", "\"Data Dir\"=\"/data/tests\"\n",
              "\"Connection Type\"=hex(4):01,02\n", "\"IP1\"=hex(5):00,00,00,00,00,00,00,01\n"})
            EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
    }
    AppSettings changed;
    testing::internal::CaptureStderr();
    changed.Load();
    testing::internal::GetCapturedStderr();
    changed.SetConfigDir("/data/configs");
    changed.Save();
    EXPECT_EQ(Read("File", "Config Dir"), "/data/configs");
    EXPECT_NE(ReadFile().find("\"Connection Type\"=hex(4):01,02"), std::string::npos);  // not changed
}

// A recent address that cannot be read is passed over with one line, once, and the addresses after
// it are kept in their order, also when a program adds one and writes the list back; only a
// missing value (a gap) ends the list, and an empty text is no address, as a host name is none.
TEST_F(AppSettingsTest, AnUnreadableRecentAddressIsPassedOverAndTheOthersKept) {
    const std::string head =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Quillmarsh\\Kestrivane\\Connections\\Recent IP List]\n";
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"\"IP0\"=hex:31,30,2e,30\n\"IP1\"=\"10.0.0.1\"\n\"IP2\"=\"10.0.0.2\"\n", {"10.0.0.1", "10.0.0.2"}},
        {"\"IP0\"=\"10.0.0.1\"\n\"IP1\"=hex(4):01\n\"IP2\"=hex(7):00,00\n\"IP3\"=\"10.0.0.2\"\n",
         {"10.0.0.1", "10.0.0.2"}},
        {"\"IP0\"=\"\"\n\"IP1\"=\"10.0.0.1\"\n", {"10.0.0.1"}},
        {"\"IP0\"=hex:00\n\"IP2\"=\"10.0.0.2\"\n", {}},  // IP1 missing: the list ends there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        WriteFile(head + c.first);
        AppSettings settings;
        testing::internal::CaptureStderr();
        settings.Load();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings.GetRecentIps(), c.second);
        EXPECT_EQ(Count(said, "\n"), Count(c.first, "hex")) << said;
    }

    // Two main programs loaded on the damaged list: each shows the good addresses, and each one's
    // connect puts its address over them, without a second word.
    WriteFile(head + cases[0].first);
    AppSettings main20;
    AppSettings main11(AppSettings::Form::Main11);
    testing::internal::CaptureStderr();
    main20.Load();
    main11.Load();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(said, "\"IP0\" in " + m_dir.File("registry.reg")), 2u) << said;  // one line each
    EXPECT_EQ(main11.GetRecentIps(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    testing::internal::CaptureStderr();
    main20.PutRecentIpFirst("10.0.0.9");
    main20.Save();
    main11.PutRecentIpFirst("10.0.0.8");
    main11.Save();
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    const std::vector<std::string> recent{"10.0.0.8", "10.0.0.9", "10.0.0.1", "10.0.0.2"};
    EXPECT_EQ(main11.GetRecentIps(), recent);
    AppSettings loaded;
    testing::internal::CaptureStderr();
    loaded.Load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(loaded.GetRecentIps(), recent);
}

// A shorter list leaves no stale entries: an address added to a list whose other entries the
// program does not take (host names the main program 1.1 stored) is saved with the dotted ones,
// and the values beyond them go.
TEST_F(AppSettingsTest, SavingAShorterListDeletesTheStaleEntries) {
    const char* const stored[] = {"10.0.0.1", "host-a", "10.0.0.3", "host-b", "10.0.0.5"};
    for (int i = 0; i < 5; ++i)
        Write("Connections\\Recent IP List", "IP" + std::to_string(i), stored[i]);
    AppSettings settings;
    settings.Load();
    settings.PutRecentIpFirst("10.0.0.9");
    settings.Save();
    auto names = Values("Connections\\Recent IP List");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IP0", "IP1", "IP2", "IP3"}));
    AppSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.GetRecentIps(),
              (std::vector<std::string>{"10.0.0.9", "10.0.0.1", "10.0.0.3", "10.0.0.5"}));
}

// Two main programs on one settings file, both loaded before either saves: each save writes what
// that program changed, over what the file holds then (and what the file lacks), and the recent
// list takes each program's own additions on top of the other's.
TEST_F(AppSettingsTest, TwoProgramsOnOneFileKeepWhatTheOtherSaved) {
    Write("Connections", "Connection Type", "USB");
    Write("Connections\\Recent IP List", "IP0", "10.0.0.1");
    Write("File", "Data Dir", "/data/tests");
    AppSettings first;
    AppSettings second(AppSettings::Form::Main11);
    first.Load();
    second.Load();

    first.SetConnectionType("Socket");
    first.PutRecentIpFirst("10.0.0.2");
    first.SetConfigDir("/first/configs");
    first.Save();
    second.SetLastComPort("COM4 <USB Serial Port>");
    second.PutRecentIpFirst("10.0.0.3");
    second.PutRecentIpFirst("10.0.0.1");
    second.SetConnectionType("USB");  // what it holds already: no change
    second.Save();
    const std::vector<std::string> recent{"10.0.0.1", "10.0.0.3", "10.0.0.2"};
    EXPECT_EQ(second.GetRecentIps(), recent);

    AppSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.GetConnectionType(), "Socket");
    EXPECT_EQ(loaded.GetLastComPort(), "COM4 <USB Serial Port>");
    EXPECT_EQ(loaded.GetRecentIps(), recent);
    EXPECT_EQ(loaded.GetConfigDir(), "/first/configs");
    EXPECT_EQ(loaded.GetDataDir(), "/data/tests");

    // Saving again with nothing changed since writes nothing, whoever saved in between.
    loaded.SetDataDir("/loaded/data");
    loaded.Save();
    const std::string text = ReadFile();
    first.Save();
    second.Save();
    EXPECT_EQ(ReadFile(), text);
}

// What a program sets by itself at start-up is no change: with no settings file, the type the
// window starts with (USB) is not written over the type another program's user chose, nor are the
// folders it starts in over those another chose (where the file lacks them, they are written); a
// change set back to what was read is none either.
TEST_F(AppSettingsTest, WhatAProgramStartsWithIsNoChange) {
    AppSettings first;
    AppSettings second;
    AppSettings main11(AppSettings::Form::Main11);
    for (AppSettings* settings : {&first, &second, &main11}) {
        settings->Load();
        settings->StartWithConnectionType("USB");
        EXPECT_EQ(settings->GetConnectionType(), "USB");
    }
    first.SetConnectionType("Socket");
    first.Save();
    second.SetConfigDir("/second/configs");
    second.Save();
    main11.SetConnectionType("Serial");
    main11.SetConnectionType("USB");  // back to what it started with
    main11.Save();
    AppSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.GetConnectionType(), "Socket");
    EXPECT_EQ(loaded.GetConfigDir(), "/second/configs");
    EXPECT_EQ(Read("File", "Data Dir"), QDir::homePath().toStdString());

    // Chosen, the type is written as any change is.
    second.SetConnectionType("Serial");
    second.Save();
    EXPECT_EQ(Read("Connections", "Connection Type"), "Serial");
}

// A settings file that cannot be written is named with the reason, as every save of a file does,
// and is left as it was; nothing written counts as written.
TEST_F(AppSettingsTest, ASettingsFileThatCannotBeWrittenIsNamedWithTheReason) {
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0777), 0);
    Write("File", "Data Dir", "/data/tests");
    const std::string file = m_dir.File("registry.reg");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    unlink((file + ".lock").c_str());  // made again by the user who saves
    const std::string stored = ReadFile();
    // No file yet, in a folder the program may not write.
    const std::string closed = m_dir.File("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0555), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    const OtherUserRun run = RunAsOtherUser(m_dir.Path(), [&] {
        AppSettings settings;
        settings.Load();
        settings.SetDataDir("/lost/data");
        settings.PutRecentIpFirst("10.0.0.1");
        std::string said = Thrown([&] { settings.Save(); });
        // Still to be written: the next save tries again.
        said += "\n" + Thrown([&] { settings.Save(); });
        ScopedEnv elsewhere("KESTRIVANE_REGISTRY", closed + "/registry.reg");
        AppSettings first(AppSettings::Form::Main11);
        first.SetConnectionType("Socket");
        return said + "\n" + Thrown([&] { first.Save(); });
    });
    ASSERT_TRUE(run.ran) << "a save as a user who is not root cannot run here: " << run.why;
    const std::string refused =
        "Could not replace settings file '" + file + "'. System Error: 5 (Permission denied)";
    EXPECT_EQ(run.result, refused + "\n" + refused + "\nCould not create settings file '" + closed +
                              "/registry.reg'. System Error: 5 (Permission denied)");
    EXPECT_EQ(ReadFile(), stored);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(FolderEntries(closed), std::vector<std::string>{});
}

// On a read-only file system (a write-protected medium) the box says so, as the other file boxes
// do, not "Permission denied"; the file stays as it was.
TEST_F(AppSettingsTest, ASettingsFileOnAReadOnlyFileSystemIsNamedWithThatReason) {
    Write("File", "Data Dir", "/data/tests");
    const std::string file = m_dir.File("registry.reg");
    unlink((file + ".lock").c_str());  // the lock file cannot be made there either
    const std::string stored = ReadFile();
    const OtherUserRun run = RunOnReadOnlyFolder(m_dir.Path(), [&] {
        AppSettings settings;
        settings.Load();
        settings.SetDataDir("/lost/data");
        return Thrown([&] { settings.Save(); });
    });
    ASSERT_TRUE(run.ran) << "a read-only file system cannot be had here: " << run.why;
    EXPECT_EQ(run.result,
              "Could not replace settings file '" + file + "'. System Error: 5 (Read-only file system)");
    EXPECT_EQ(ReadFile(), stored);
}

// A save that replaces the file but cannot flush its folder after it: the file holds every value
// the save had to write, and the failure says that the system could not confirm it is stored, not
// that the file was not replaced. What was written counts as written: the next save has nothing to
// write. So for both programs that keep these settings.
TEST_F(AppSettingsTest, ASettingsFileReplacedWhoseFolderIsNotFlushedIsNotCalledNotReplaced) {
    const std::string file = m_dir.File("registry.reg");
    const struct {
        const char* program;
        AppSettings::Form form;
        const char* dataDir;  // as the file holds it after the save
    } cases[] = {{"main program 2.0", AppSettings::Form::Main20, "/data/new"},
                 {"main program 1.1", AppSettings::Form::Main11, "/data/tests"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        RemoveFile();
        Write("File", "Data Dir", "/data/tests");
        AppSettings settings(c.form);
        settings.Load();
        settings.SetConnectionType("Socket");
        settings.PutRecentIpFirst("10.0.0.1");
        settings.SetDataDir("/data/new");
        os::SetFolderSyncFailure(EIO);
        const std::string said = Thrown([&] { settings.Save(); });
        // Nothing left to write: no file to flush either.
        const std::string again = Thrown([&] { settings.Save(); });
        os::SetFolderSyncFailure(0);
        EXPECT_EQ(said, "Could not confirm that settings file '" + file +
                            "' is stored. System Error: 1F (Input/output error)");
        EXPECT_EQ(Read("Connections", "Connection Type"), "Socket");
        EXPECT_EQ(Read("Connections\\Recent IP List", "IP0"), "10.0.0.1");
        EXPECT_EQ(Read("File", "Data Dir"), c.dataDir);
        EXPECT_EQ(again, kNothingThrown);
    }
}

// A value the file lacks reads as at a first run, whichever program wrote the file: no type (the
// window shows USB, never Serial), the home folder. What the file holds, an empty text too, is
// taken as before.
TEST_F(AppSettingsTest, AValueTheFileLacksReadsAsAtTheFirstRun) {
    const QString home = QDir::homePath();
    struct Case {
        std::vector<std::pair<std::string, std::string>> stored;  // "subkey|name" and value
        const char* type;
        QString configDir, dataDir, resultsDir;
    };
    const Case cases[] = {
        {{{"File|Data Dir", "/data/tests"}}, "", home, "/data/tests", ""},
        {{{"File|Config Dir", "/cfg"}, {"File|Results Dir", "/res"}}, "", "/cfg", home, "/res"},
        {{{"Connections|Last COM Port", "COM3 <USB Serial Port>"}}, "", home, home, ""},
        {{{"Connections\\Recent IP List|IP0", "10.0.0.1"}}, "", home, home, ""},
        {{{"Connections|Connection Type", "Socket"}, {"File|Data Dir", ""}}, "Socket", home, "", ""},
        {{{"Connections|Connection Type", ""}}, "Serial", home, home, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.front().first);
        RemoveFile();
        for (const auto& [where, value] : c.stored) {
            const size_t bar = where.find('|');
            Write(where.substr(0, bar), where.substr(bar + 1), value);
        }
        for (const AppSettings::Form form : {AppSettings::Form::Main20, AppSettings::Form::Main11}) {
            AppSettings settings(form);
            settings.Load();
            EXPECT_EQ(settings.GetConnectionType(), c.type);
            if (form == AppSettings::Form::Main20) {
                EXPECT_EQ(settings.GetConfigDir(), c.configDir);
                EXPECT_EQ(settings.GetDataDir(), c.dataDir);
                EXPECT_EQ(settings.GetResultsDir(), c.resultsDir);
            }
        }
    }
}

// A save writes what the file lacks as the program holds it, so every start shows what the first
// one showed, in either main program: the type the window started with (never an empty one), the
// folders it started in. What the file holds stays.
TEST_F(AppSettingsTest, ASaveWritesWhatTheFileLacks) {
    AppSettings first;
    first.Load();
    first.StartWithConnectionType("USB");
    first.SetDataDir("/data/tests");
    first.Save();
    EXPECT_EQ(Read("Connections", "Connection Type"), "USB");
    EXPECT_EQ(Read("Connections", "Last COM Port"), "");
    EXPECT_EQ(Read("File", "Config Dir"), QDir::homePath().toStdString());
    EXPECT_EQ(Read("File", "Results Dir"), "");
    for (const AppSettings::Form form : {AppSettings::Form::Main20, AppSettings::Form::Main11}) {
        AppSettings next(form);
        next.Load();
        EXPECT_EQ(next.GetConnectionType(), "USB");
        if (form == AppSettings::Form::Main20) {
            EXPECT_EQ(next.GetConfigDir(), QDir::homePath());
            EXPECT_EQ(next.GetDataDir(), "/data/tests");
        }
    }

    // A program that holds no type writes none. One loaded before another program saved writes
    // only what the file still lacks.
    RemoveFile();
    AppSettings bare(AppSettings::Form::Main11);
    bare.Load();
    bare.Save();
    EXPECT_EQ(Read("Connections", "Connection Type"), "<missing>");
    RemoveFile();
    AppSettings late;
    late.Load();
    late.StartWithConnectionType("USB");
    Write("Connections", "Connection Type", "Serial");
    Write("File", "Data Dir", "/other/data");
    late.Save();
    EXPECT_EQ(Read("Connections", "Connection Type"), "Serial");
    EXPECT_EQ(Read("File", "Config Dir"), QDir::homePath().toStdString());
    EXPECT_EQ(Read("File", "Data Dir"), "/other/data");
}

TEST_F(AppSettingsTest, TheMain11FormKeepsNoFoldersAndLeavesThe20ValuesAlone) {
    AppSettings main20;
    main20.SetConnectionType("Socket");
    main20.AddRecentIp("10.0.0.2");
    main20.SetConfigDir("/data/configs");
    main20.SetDataDir("/data/tests");
    main20.SetResultsDir("/data/results");
    main20.Save();

    AppSettings main11(AppSettings::Form::Main11);
    EXPECT_EQ(main11.GetConfigDir(), "");
    main11.Load();
    EXPECT_EQ(main11.GetConnectionType(), "Socket");
    EXPECT_EQ(main11.GetRecentIps(), (std::vector<std::string>{"10.0.0.2"}));
    EXPECT_EQ(main11.GetConfigDir(), "");  // "File" is not read
    main11.SetConnectionType("Serial");
    main11.SetLastComPort("/dev/ttyUSB0 <USB serial>");
    main11.AddRecentIp("10.0.0.3");
    main11.SetDataDir("/elsewhere");  // never written in this form
    main11.Save();

    EXPECT_EQ(Read("File", "Data Dir"), "/data/tests");
    AppSettings again20;
    again20.Load();
    EXPECT_EQ(again20.GetConnectionType(), "Serial");
    EXPECT_EQ(again20.GetLastComPort(), "/dev/ttyUSB0 <USB serial>");
    EXPECT_EQ(again20.GetRecentIps(), (std::vector<std::string>{"10.0.0.3", "10.0.0.2"}));
    EXPECT_EQ(again20.GetConfigDir(), "/data/configs");
    EXPECT_EQ(again20.GetDataDir(), "/data/tests");
    EXPECT_EQ(again20.GetResultsDir(), "/data/results");
}

TEST_F(AppSettingsTest, TheMain11FormCreatesNoFileSubkey) {
    AppSettings main11(AppSettings::Form::Main11);
    main11.Load();
    EXPECT_EQ(main11.GetConnectionType(), "");
    main11.SetConnectionType("USB");
    main11.Save();
    RegistryKey key(HKEY_CURRENT_USER, kKey, true);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.GetSubKeyNames(), (std::vector<std::string>{"Connections"}));
    EXPECT_EQ(Read("Connections", "Connection Type"), "USB");
}

}  // namespace
