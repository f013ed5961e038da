/*
 * Exercises RegistryKey against a registry kept in a file for the test: reading, writing, deleting
 * and listing values under a user key, and refusing to create machine keys. Each test points
 * KESTRIVANE_REGISTRY at a file in its own temporary directory, so every test starts from its own
 * file. The Raw helper writes values with os::reg directly, so the way RegistryKey converts each
 * stored type can be checked. Failures surface as exceptions, and their messages and categories
 * are compared through Thrown and Catch.
 */
#include <gtest/gtest.h>

#include <functional>

#include "device/errors.h"
#include "device/registry_key.h"
#include "support/caught.h"
#include "support/temp_dir.h"

namespace {

const char kPath[] = "Software\\Quillmarsh\\Kestrivane";

class RegistryKeyTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv env{"KESTRIVANE_REGISTRY", dir.File("registry.reg")};

    // Stores a raw value through the stand-in, as another program might have written it.
    void Raw(const std::u16string& name, uint32_t type, std::vector<uint8_t> data) {
        HKEY key = nullptr;
        ASSERT_EQ(os::reg::CreateKey(HKEY_CURRENT_USER, u"Software\\Quillmarsh\\Kestrivane", &key), 0);
        ASSERT_EQ(os::reg::SetValue(key, name, type, data.data(), uint32_t(data.size())), 0);
        os::reg::CloseKey(key);
    }
};

// Opened read-only, a missing key is not created. Reads with a default return the default, and
// reads without one throw Unknown key. Listing values gives nothing, while subkey checks and
// deletes need an open key.
TEST_F(RegistryKeyTest, MissingKeyReadOnlyStaysClosedAndGivesDefaults) {
    RegistryKey key(HKEY_CURRENT_USER, kPath, true);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.GetString("Connection Type", "usb"), "usb");
    EXPECT_EQ(Thrown([&] { key.GetString("Connection Type"); }), "Unknown key: Connection Type");
    EXPECT_TRUE(key.GetValueNames().empty());
    EXPECT_EQ(Thrown([&] { key.HasSubKey("Connections"); }), "Registry not open");
    EXPECT_EQ(Thrown([&] { key.DeleteValue("x"); }), "Registry not open");
}

TEST_F(RegistryKeyTest, ReadsEveryStoredForm) {
    Raw(u"Dword", os::reg::kRegDword, {1, 0, 0, 0});
    // All bits set reads back signed, as -1.
    Raw(u"Minus", os::reg::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF});
    // Big-endian 00 00 00 01 reads as 1.
    Raw(u"Big", os::reg::kRegDwordBigEndian, {0, 0, 0, 1});
    // Eight bytes stored as a DWORD are refused with Integer sized wrong.
    Raw(u"Wide", os::reg::kRegDword, {1, 0, 0, 0, 0, 0, 0, 0});
    Raw(u"WithNul", os::reg::kRegSz, {'C', 0, 'O', 0, 'M', 0, '1', 0, 0, 0});
    // The terminating nul is optional: both forms read as COM1.
    Raw(u"WithoutNul", os::reg::kRegSz, {'C', 0, 'O', 0, 'M', 0, '1', 0});
    Raw(u"Empty", os::reg::kRegSz, {});
    Raw(u"Expand", os::reg::kRegExpandSz, {'C', 0, 'O', 0, 'M', 0, '2', 0, 0, 0});
    // What is not text never reads as characters: "/root" as bytes would read as two others.
    Raw(u"Binary", os::reg::kRegBinary, {0x2f, 0x72, 0x6f, 0x6f, 0x74});
    Raw(u"List", os::reg::kRegMultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
    Raw(u"Quad", os::reg::kRegQword, {1, 0, 0, 0, 0, 0, 0, 0});
    Raw(u"EmptyBinary", os::reg::kRegBinary, {});
    // 400 UTF-16 characters plus the terminator make 802 bytes, and GetString must return all 400
    // characters.
    std::vector<uint8_t> longText;
    for (int i = 0; i < 400; ++i)
        longText.insert(longText.end(), {uint8_t('a' + i % 26), 0});
    longText.insert(longText.end(), {0, 0});
    Raw(u"Long", os::reg::kRegSz, longText);

    RegistryKey key(HKEY_CURRENT_USER, kPath, true);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.GetString("Dword"), "1");
    EXPECT_EQ(key.GetString("Minus"), "-1");
    EXPECT_EQ(key.GetString("Big"), "1");
    EXPECT_EQ(Thrown([&] { key.GetString("Wide"); }), "Integer sized wrong");
    EXPECT_EQ(key.GetString("WithNul"), "COM1");
    EXPECT_EQ(key.GetString("WithoutNul"), "COM1");
    EXPECT_EQ(key.GetString("Empty", "x"), "");
    EXPECT_EQ(key.GetString("Expand"), "COM2");
    // Binary, multi-string and 64-bit values throw Value is not text in the registry category,
    // whether or not a default is given.
    for (const char* name : {"Binary", "List", "Quad"}) {
        EXPECT_EQ(Thrown([&] { key.GetString(name); }), "Value is not text") << name;
        EXPECT_EQ(Catch([&] { key.GetString(name, "x"); }).category, kCategoryRegistry) << name;
    }
    // An empty binary value reads as an empty string, not as the default.
    EXPECT_EQ(key.GetString("EmptyBinary", "x"), "");
    EXPECT_EQ(key.GetString("Long").size(), 400u);
    EXPECT_EQ(key.GetString("Dword"), "1");  // the grown buffer serves later reads
}

// The Connections key and its Recent IP List child are created through writable keys. The block
// ends so both are closed before reading back.
TEST_F(RegistryKeyTest, WritesDeletesAndEnumerates) {
    {
        RegistryKey key(HKEY_CURRENT_USER, std::string(kPath) + "\\Connections", false);
        key.SetString("Connection Type", "tcp");
        key.SetString("Last COM Port", "/dev/ttyUSB0");
        RegistryKey recent;
        recent.OpenSubKey(key, "Recent IP List");
        recent.SetString("0", "127.0.0.1");
    }
    RegistryKey root(HKEY_CURRENT_USER, kPath, false);
    // Subkey names and value names match without regard to case.
    EXPECT_TRUE(root.HasSubKey("connections"));
    EXPECT_FALSE(root.HasSubKey("File"));
    EXPECT_EQ(root.GetSubKeyNames(), std::vector<std::string>{"Connections"});

    RegistryKey key(HKEY_CURRENT_USER, std::string(kPath) + "\\Connections", false);
    EXPECT_EQ(key.GetValueNames(), (std::vector<std::string>{"Connection Type", "Last COM Port"}));
    EXPECT_EQ(key.GetString("connection type"), "tcp");
    key.DeleteValue("Last COM Port");
    // Deleting a value that is already gone raises the registry error with code 2.
    EXPECT_EQ(Thrown([&] { key.DeleteValue("Last COM Port"); }), "Error using Windows registry: 2");
    EXPECT_EQ(key.GetValueNames(), std::vector<std::string>{"Connection Type"});

    RegistryKey readOnly(HKEY_CURRENT_USER, std::string(kPath) + "\\Connections", true);
    ASSERT_TRUE(readOnly.IsOpen());
    // A key opened read-only refuses writes even though it exists.
    EXPECT_EQ(Thrown([&] { readOnly.SetString("Connection Type", "usb"); }), "Registry object is readonly");
}

// Machine keys come only from text loaded with LoadMachineTree. Creating one under
// HKEY_LOCAL_MACHINE fails with code 5, while reading a loaded one works. The tree is reset so
// later tests do not see it.
TEST_F(RegistryKeyTest, MachineKeysCannotBeCreated) {
    os::reg::LoadMachineTree(
        "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"\\\\Device\\\\Serial0\"=\"COM1\"\n");
    EXPECT_EQ(Thrown([] { RegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", false); }),
              "Error using Windows registry: 5");
    RegistryKey ports(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", true);
    EXPECT_EQ(ports.GetString("\\Device\\Serial0"), "COM1");
    os::reg::ResetMachineTree();
}

}  // namespace
