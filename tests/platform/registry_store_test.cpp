/*
 * Tests the file-backed registry store, whose file the fixture points at a fresh temporary folder
 * through KESTRIVANE_REGISTRY. Values of every type written through one handle must read back from
 * a copy of the file. Key paths and value names match regardless of case. Size queries report what
 * they need. Read-only handles and the loaded machine tree refuse writes. A file replaced by
 * another program is read again, an unparsable one is moved aside, and two processes writing at
 * once lose nothing.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <fstream>

#include "os/codepage.h"
#include "os/error.h"
#include "os/registry.h"
#include "support/temp_dir.h"

// Passed to posix_spawn so the writer processes inherit this process's environment,
// KESTRIVANE_REGISTRY included.
extern char** environ;

namespace {

using namespace os::reg;

// Narrows each int to a byte, so byte tables like {0xde, 0xad} need no casts.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Copies the UTF-16 units as raw bytes, two per unit, in the machine's byte order; no terminator
// is added, so callers append u'\0' where the value should carry one.
std::vector<uint8_t> WideBytes(const std::u16string& text) {
    std::vector<uint8_t> out(text.size() * 2);
    memcpy(out.data(), text.data(), out.size());
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writing to a ".new" file and renaming it over the path means the store never sees a half-written
// file. The ASSERT inside this void helper only returns from the helper, not from the test.
void WriteFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    std::ofstream(temp) << text;
    ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
}

class RegistryStore : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv env{"KESTRIVANE_REGISTRY", dir.File("registry.reg")};

    HKEY Create(const std::u16string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, path, &key), 0);
        return key;
    }
    // Two-call pattern: a null buffer first asks for the size, then the vector is sized and read;
    // false if either call fails.
    bool Query(HKEY key, const std::u16string& name, uint32_t& type, std::vector<uint8_t>& data) {
        uint32_t size = 0;
        if (QueryValue(key, name, &type, nullptr, &size) != 0)
            return false;
        data.resize(size);
        return QueryValue(key, name, &type, data.data(), &size) == 0;
    }
};

TEST_F(RegistryStore, TypedValuesSurviveTheFile) {
    struct Case {
        std::u16string name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        {u"Text", kRegSz, WideBytes(std::u16string(u"COM7 <Kestrivane>") + u'\0')},
        {u"NoNul", kRegSz, WideBytes(u"abc")},
        {u"Multi line", kRegSz, WideBytes(std::u16string(u"a\nb \"q\" \\") + u'\0')},
        {u"Empty", kRegSz, {}},
        {u"Dword", kRegDword, Bytes({1, 0, 0, 0})},
        {u"BigEndian", kRegDwordBigEndian, Bytes({0, 0, 0, 1})},
        {u"WideDword", kRegDword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {u"Binary", kRegBinary, Bytes({0xde, 0xad, 0xbe, 0xef})},
        {u"Qword", kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {u"", kRegSz, WideBytes(std::u16string(u"default") + u'\0')},
    };
    // Created in this casing and reopened below in a different one.
    HKEY key = Create(u"Software\\Quillmarsh\\Kestrivane\\Connections");
    for (const auto& c : cases)
        ASSERT_EQ(SetValue(key, c.name, c.type, c.data.data(), uint32_t(c.data.size())), 0);
    CloseKey(key);

    // A second file with the same text must give the same values: the store reads what it wrote.
    std::ofstream(dir.File("copy.reg")) << ReadFile(dir.File("registry.reg"));
    // Set only after the copy is written, so every later call reads copy.reg instead of
    // registry.reg.
    ScopedEnv copy("KESTRIVANE_REGISTRY", dir.File("copy.reg"));
    // The path differs in case from the one created, so key lookup ignores case.
    ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"software\\QUILLMARSH\\kestrivane\\connections", false, &key), 0);
    for (const auto& c : cases) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        ASSERT_TRUE(Query(key, c.name, type, data)) << os::Utf16ToUtf8(c.name);
        EXPECT_EQ(type, c.type) << os::Utf16ToUtf8(c.name);
        EXPECT_EQ(data, c.data) << os::Utf16ToUtf8(c.name);
    }
    char16_t name[260];
    // chars is in and out: capacity on the way in, name length on the way out, so it is reset
    // before each call.
    uint32_t chars = 260;
    ASSERT_EQ(EnumValue(key, 0, name, &chars), 0);
    EXPECT_EQ(std::u16string(name, chars), u"Text");  // order of creation, case kept
    chars = 260;
    // The index equals the number of values written (10), one past the last, so the enumeration
    // reports no more items.
    EXPECT_EQ(EnumValue(key, uint32_t(std::size(cases)), name, &chars), int(os::kErrorNoMoreItems));
    CloseKey(key);
    EXPECT_NE(ReadFile(dir.File("copy.reg")).find("\"Text\"=\"COM7 <Kestrivane>\""), std::string::npos);
}

TEST_F(RegistryStore, QueryReportsTheSizeItNeeds) {
    HKEY key = Create(u"Software\\A");
    // 300 characters plus the terminator make 602 bytes, more than the 256-byte buffer, so
    // QueryValue reports kErrorMoreData and sets size to 602.
    const auto data = WideBytes(std::u16string(300, u'x') + u'\0');
    ASSERT_EQ(SetValue(key, u"Long", kRegSz, data.data(), uint32_t(data.size())), 0);
    uint8_t small[256];
    uint32_t size = sizeof small, type = 0;
    EXPECT_EQ(QueryValue(key, u"Long", &type, small, &size), long(os::kErrorMoreData));
    EXPECT_EQ(size, data.size());
    // A missing name fails with kErrorFileNotFound both as the return value and as the last error.
    EXPECT_EQ(QueryValue(key, u"Missing", &type, small, &size), long(os::kErrorFileNotFound));
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    // The lower-case name removes "Long", so the second delete finds nothing.
    EXPECT_EQ(DeleteValue(key, u"long"), 0);
    EXPECT_EQ(DeleteValue(key, u"Long"), long(os::kErrorFileNotFound));
    CloseKey(key);
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Missing", false, &key), long(os::kErrorFileNotFound));
    // A failed OpenKey leaves the output handle null.
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryStore, ReadOnlyHandlesRefuseWrites) {
    CloseKey(Create(u"Software\\B"));
    HKEY key = nullptr;
    // false asks for a read-only handle, on which SetValue returns kErrorAccessDenied.
    ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\B", false, &key), 0);
    const auto data = Bytes({1, 0});
    EXPECT_EQ(SetValue(key, u"x", kRegSz, data.data(), 2), long(os::kErrorAccessDenied));
    CloseKey(key);
}

TEST_F(RegistryStore, SeesChangesMadeByAnotherProgram) {
    HKEY key = Create(u"Software\\C");
    // The file is replaced while the key is open; the query still finds Port, so the store rereads
    // the file instead of keeping what it saw when the key was opened.
    WriteFile(
        dir.File("registry.reg"),
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\C]\n\"Port\"=\"COM3\"\n");
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Query(key, u"Port", type, data));
    EXPECT_EQ(data, WideBytes(std::u16string(u"COM3") + u'\0'));
    CloseKey(key);
}

TEST_F(RegistryStore, UnparsableFileIsKeptAsideAndTreatedAsEmpty) {
    WriteFile(dir.File("registry.reg"), "[HKEY_CURRENT_USER\\Software\\D]\n\"Port\"=garbage\n");
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    // The second line holds an unquoted value, so the whole file is dropped and the key is not
    // found.
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\D", false, &key), long(os::kErrorFileNotFound));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not be parsed (line 2"), std::string::npos) << err;
    // Exactly one line on stderr: the failure is reported once.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    // Counts the entries whose names start with the corrupt-file prefix; exactly one must exist.
    int aside = 0;
    DIR* d = opendir(dir.Path().c_str());
    while (dirent* e = readdir(d))
        aside += std::string(e->d_name).find("registry.reg.corrupt-") == 0;
    closedir(d);
    EXPECT_EQ(aside, 1);
    // The store starts afresh and can be written again.
    key = Create(u"Software\\D");
    const auto data = WideBytes(std::u16string(u"ok") + u'\0');
    EXPECT_EQ(SetValue(key, u"Port", kRegSz, data.data(), uint32_t(data.size())), 0);
    CloseKey(key);
}

// Follows /proc/self/exe and keeps the part before the last slash; if readlink fails, n is not
// positive and the result is empty. readlink adds no NUL, so the string is built from n bytes.
std::string SelfDir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? size_t(n) : 0);
    return self.substr(0, self.find_last_of('/'));
}

TEST_F(RegistryStore, TwoProgramsWritingAtOnceLoseNothing) {
    const std::string writer = SelfDir() + "/ky_registry_writer";
    const int count = 150;
    pid_t pids[2];
    const char* prefixes[2] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        std::string countText = std::to_string(count);
        // The writer is given a prefix and the count as text; countText stays alive until
        // posix_spawn returns within the same iteration.
        char* argv[] = {const_cast<char*>(writer.c_str()), const_cast<char*>(prefixes[i]), &countText[0],
                        nullptr};
        ASSERT_EQ(posix_spawn(&pids[i], writer.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Each writer must exit normally with status 0 before the values are checked.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Stress", false, &key), 0);
    // All 2 × 150 names must be present, so one writer's save must not overwrite what the other
    // added.
    for (const char* prefix : prefixes) {
        for (int i = 0; i < count; ++i) {
            uint32_t type = 0, size = 0;
            EXPECT_EQ(QueryValue(key, os::Utf8ToUtf16(prefix + std::to_string(i)), &type, nullptr, &size), 0)
                << prefix << i;
        }
    }
    CloseKey(key);
}

class MachineRegistry : public ::testing::Test {
protected:
    // Resetting after every test keeps a loaded tree from leaking into the next one.
    void TearDown() override { ResetMachineTree(); }
};

TEST_F(MachineRegistry, LoadedTreeIsReadOnly) {
    // In C++ source "\\\\Device" gives the text \\Device, which the .reg parser reads as \Device,
    // the name enumerated below.
    ASSERT_TRUE(
        LoadMachineTree("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
                        "\"\\\\Device\\\\Serial0\"=\"COM1\"\n"
                        "\"\\\\Device\\\\Serial1\"=\"COM2\"\n"));
    HKEY key = nullptr;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", true, &key),
              long(os::kErrorAccessDenied));
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\X", &key), long(os::kErrorAccessDenied));
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"hardware\\devicemap\\serialcomm", false, &key), 0);
    char16_t name[260];
    uint32_t chars = 260;
    // Index 1 is the second value in the order loaded.
    ASSERT_EQ(EnumValue(key, 1, name, &chars), 0);
    EXPECT_EQ(std::u16string(name, chars), u"\\Device\\Serial1");
    const auto data = Bytes({0, 0});
    EXPECT_EQ(SetValue(key, u"x", kRegSz, data.data(), 2), long(os::kErrorAccessDenied));
    CloseKey(key);
    // Text for HKEY_CURRENT_USER is rejected as a machine tree.
    EXPECT_FALSE(LoadMachineTree("[HKEY_CURRENT_USER\\Software]\n"));
}

TEST_F(MachineRegistry, AnnouncedPortsJoinTheSerialList) {
    TempDir runtime;
    // The announcement is made while XDG_RUNTIME_DIR points at this test's fresh folder.
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
    ASSERT_TRUE(AnnounceSerialPort("\\Device\\KestrivaneSim0", "/dev/pts/42"));
    HKEY key = nullptr;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", false, &key), 0);
    uint32_t type = 0, size = 64;
    uint8_t data[64];
    ASSERT_EQ(QueryValue(key, u"\\Device\\KestrivaneSim0", &type, data, &size), 0);
    // size is in bytes: for "/dev/pts/42", 11 units plus the terminator make 24 bytes, and 24 / 2
    // − 1 gives 11 characters.
    EXPECT_EQ(os::Utf16ToUtf8(reinterpret_cast<char16_t*>(data), size / 2 - 1), "/dev/pts/42");
    CloseKey(key);

    // After the port is withdrawn, a newly opened key no longer lists it.
    WithdrawSerialPort("\\Device\\KestrivaneSim0");
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", false, &key), 0);
    EXPECT_EQ(QueryValue(key, u"\\Device\\KestrivaneSim0", &type, nullptr, &size),
              long(os::kErrorFileNotFound));
    CloseKey(key);
}

}  // namespace
